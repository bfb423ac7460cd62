#include "statics/bonds/calc_method_error.hpp"

#include <utility>

#include <fmt/format.h>

namespace zadezozad::bonds {

CalcMethodError CalcMethodError::not_curated(std::uint16_t code) {
    CalcMethodError e;
    e.kind = Kind::NotCurated;
    e.code = code;
    return e;
}

CalcMethodError CalcMethodError::retired(std::uint16_t code) {
    CalcMethodError e;
    e.kind = Kind::Retired;
    e.code = code;
    return e;
}

CalcMethodError CalcMethodError::wrong_static_type(std::uint16_t code, StaticKind convention, StaticKind booked) {
    CalcMethodError e;
    e.kind = Kind::WrongStaticType;
    e.code = code;
    e.convention = convention;
    e.booked = booked;
    return e;
}

CalcMethodError CalcMethodError::floor_with_interest_indexed(std::string linker) {
    CalcMethodError e;
    e.kind = Kind::FloorWithInterestIndexed;
    e.instrument = std::move(linker);
    return e;
}

CalcMethodError CalcMethodError::unsupported_declaration(std::string bond, std::string declaration) {
    CalcMethodError e;
    e.kind = Kind::UnsupportedDeclaration;
    e.instrument = std::move(bond);
    e.declaration = std::move(declaration);
    return e;
}

std::string CalcMethodError::display() const {
    switch (kind) {
        case Kind::NotCurated:
            return fmt::format(
                "vendor calc type {} is not in the curated registry (see the calc-type registry for known, "
                "retired, deferred, and excluded codes)",
                code);
        case Kind::Retired:
            return fmt::format("vendor calc type {} is retired (\"no longer in use\" per the vendor)", code);
        case Kind::WrongStaticType:
            return fmt::format(
                "vendor calc type {} is a {} convention; this static books a {} bond \u2014 use the matching "
                "static type",
                code, static_kind_text(convention), static_kind_text(booked));
        case Kind::FloorWithInterestIndexed:
            return fmt::format(
                "linker {}: a redemption floor cannot combine with the interest-indexed style \u2014 "
                "interest-indexed linkers redeem unindexed par",
                instrument);
        case Kind::UnsupportedDeclaration:
            return fmt::format(
                "bond {}: the static declares {}, which the pricing layer does not implement \u2014 refusing "
                "rather than pricing the cash-coupon instrument in its place. The declaration itself remains "
                "valid data and round-trips; wiring the capability is a separate change",
                instrument, declaration);
    }
    return {};
}

}  // namespace zadezozad::bonds
