#pragma once

// The Python template objects: each holds one library template record, copied
// out by whatever builds from it (products, calibration helpers). Every object
// is immutable; the with_* methods return new ones.

#include <string>
#include <string_view>
#include <vector>

#include "statics/templates/any_template.hpp"

namespace zadezozad::py {

struct PyOisTemplate {
    templates::OisTemplate value;
};

struct PySwapTemplate {
    templates::SwapTemplate value;
};

struct PyZcsTemplate {
    templates::ZcsTemplate value;
};

// A template of a family without a class of its own, with the code exactly as
// the caller spelled it.
struct PyProductTemplate {
    std::string code;
    templates::AnyTemplate value;
};

// The three calibration-side families carry their registry code as listed
// (an FX swap template's own name is in entry-name style, not a code).
struct PyTenorBasisTemplate {
    std::string code;
    templates::TenorBasisTemplate value;
};

struct PyFxSwapTemplate {
    std::string code;
    templates::FxSwapTemplate value;
};

struct PyBondTemplate {
    templates::BondTemplate value;  // its name is its registry code
};

// The library template a code names: the credit index families
// "ITRAXX.EUROPE" and "CDX.NA.IG" in exactly that spelling, else the
// registry, ASCII case ignored. An unknown code raises KorvaneError
// "unknown template code: {code}".
templates::AnyTemplate template_from_code(std::string_view code);

// The registry is static, so a type checker can be told what each code
// gives: per family, the stub type of its template object, the stub type of
// the instrument its products build (empty for the families the product
// builder refuses) and its listed codes as a `typing.Literal[...]`, in
// registry order.
struct TypedCodeFamily {
    std::string template_type;
    std::string instrument_type;
    std::string literal;
};
const std::vector<TypedCodeFamily>& typed_code_families();

// What a product built from a bond template or a BondRef may be: the
// securities master decides the bond's kind, a forward start makes it a
// bond forward.
inline constexpr const char* kBondInstrumentTypes =
    "FixedRateBond | CallableBond | FloatingRateBond | PaymentInKindBond | InflationLinkedBond | BondForward";

}  // namespace zadezozad::py
