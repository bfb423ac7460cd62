#pragma once

// The Python template objects: each holds one library template record, copied
// out by whatever builds from it (products, calibration helpers). Every object
// is immutable; the with_* methods return new ones.

#include <string>
#include <string_view>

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

}  // namespace zadezozad::py
