#include "instruments/rates/bonds/bond_error.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/debug_f64.hpp"
#include "core/number_text.hpp"

namespace zadezozad::instruments {

using core::plain_decimal;

BondError BondError::invalid(std::string_view bond, std::string_view what) {
    return {Kind::Invalid, fmt::format("{}: {}", bond, what)};
}

std::expected<void, BondError> check_face_amount(std::string_view bond, double face, bool may_be_negative) {
    if (!std::isfinite(face) || face == 0.0 || (!may_be_negative && face < 0.0)) {
        return std::unexpected(BondError::invalid(
            bond, fmt::format("face amount {} must be {}", core::debug_f64(face),
                              may_be_negative ? "finite and non-zero" : "a positive finite number")));
    }
    if (std::fabs(face) < std::numeric_limits<double>::min()) {
        return std::unexpected(BondError::invalid(
            bond, fmt::format("face amount {} is too small to price: 100 / face leaves the range of doubles",
                              core::debug_f64(face))));
    }
    return {};
}

std::expected<void, BondError> check_finite_value(std::string_view bond, std::string_view term, double value) {
    if (std::isfinite(value)) return {};
    return std::unexpected(BondError::invalid(
        bond, fmt::format("the {} is {}: the bond's terms carry it outside the range of doubles", term,
                          core::debug_f64(value))));
}

BondError BondError::unreachable(std::string_view bond, std::string_view search, double target, double low,
                                 double high, double bracket_low, double bracket_high, std::string_view variable) {
    return {Kind::Unreachable,
            fmt::format("{}: {} target {} is outside the reachable range [{}, {}] of {}s in [{}, {}]", bond, search,
                        plain_decimal(target), plain_decimal(low), plain_decimal(high), variable,
                        plain_decimal(bracket_low), plain_decimal(bracket_high))};
}

BondError BondError::no_flows(std::string_view bond, std::string_view measure, Date settlement, Date due, Date paid) {
    if (due <= settlement && settlement < paid) {
        return {Kind::NoFlows, fmt::format("{}: no {}: its redemption is due on {} (paid {}), on or before the "
                                           "settlement date {}",
                                           bond, measure, due.to_string(), paid.to_string(), settlement.to_string())};
    }
    return {Kind::NoFlows,
            fmt::format("{}: no {}: nothing is paid after the settlement date {}", bond, measure, settlement.to_string())};
}

BondError BondError::settles_before_curve(std::string_view bond, Date settlement, Date curve_date) {
    return {Kind::SettlesBeforeCurve,
            fmt::format("{}: settlement {} is before the curve's reference date {}", bond, settlement.to_string(),
                        curve_date.to_string())};
}

BondError BondError::yield_out_of_range(std::string_view bond, double yield, std::string_view basis,
                                        std::string_view why) {
    return {Kind::YieldOutOfRange, fmt::format("{}: yield {} ({}) {}", bond, yield, basis, why)};
}

BondError BondError::curve_unreadable(std::string_view bond, std::string_view curve_role, Date date,
                                      std::string_view why) {
    return {Kind::CurveUnreadable,
            fmt::format("{}: the {} curve cannot be read at {}: {}", bond, curve_role, date.to_string(), why)};
}

}  // namespace zadezozad::instruments
