#include "curves/calibration_core/bootstrap_error.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

#include "core/debug_quote.hpp"
#include "core/number_text.hpp"

namespace zadezozad::curves {

BootstrapError BootstrapError::resweep_miss(Date date, double miss) {
    BootstrapError e = dated(Kind::ResweepMiss, date);
    e.miss = miss;
    return e;
}

BootstrapError BootstrapError::not_bootstrappable(std::string scheme, std::string reason) {
    BootstrapError e = of(Kind::NotBootstrappable, std::move(reason));
    e.scheme = std::move(scheme);
    return e;
}

BootstrapError BootstrapError::calendar_not_bus252(std::string day_count_code) {
    BootstrapError e = of(Kind::CalendarNotBus252);
    e.scheme = std::move(day_count_code);
    return e;
}

BootstrapError BootstrapError::self_discounting(std::string index, std::string reason) {
    BootstrapError e = of(Kind::SelfDiscounting, std::move(reason));
    e.other = std::move(index);
    return e;
}

BootstrapError BootstrapError::under_determined(std::uint64_t helpers, std::uint64_t parameters) {
    BootstrapError e = of(Kind::UnderDetermined);
    e.helpers = helpers;
    e.parameters = parameters;
    return e;
}

BootstrapError BootstrapError::unfixed_pillar(Date pillar, bool smoothed, bool smoothing_fixes) {
    BootstrapError e = dated(Kind::UnfixedPillar, pillar);
    e.text = smoothed ? "neither a quote nor the smoothing fixes" : "no quote fixes";
    e.other = !smoothed && smoothing_fixes ? "add a quote that reads it or pass smoothing="
                                           : "add a quote that reads it or drop the pillar";
    return e;
}

BootstrapError BootstrapError::no_fx_path(std::string from, std::string to) {
    BootstrapError e = of(Kind::NoFxPath, std::move(from));
    e.other = std::move(to);
    return e;
}

std::string exponent_notation(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0.0) return std::signbit(value) ? "-0e0" : "0e0";
    // The fewest significant digits that read back to the same double.
    std::string text;
    for (int precision = 0; precision <= 17; ++precision) {
        text = fmt::format("{:.{}e}", value, precision);
        if (std::strtod(text.c_str(), nullptr) == value) break;
    }
    const auto e = text.find('e');
    const int exponent = std::atoi(text.c_str() + e + 1);
    return fmt::format("{}e{}", text.substr(0, e), exponent);
}

std::string BootstrapError::display() const {
    switch (kind) {
        case Kind::NoHelpers: return "bootstrap has no helpers";
        case Kind::UnsortedMaturities: return "helper maturities must be strictly ascending";
        case Kind::UnusableHelper: return text;
        case Kind::DuplicatePillar:
            return fmt::format(
                "two helpers pin the same pillar date {} — the exact-fit contract is one quote per pillar: {}",
                date.to_string(), text);
        case Kind::RepeatedInstrument:
            return fmt::format("{} — one instrument takes one quote in a calibration", text);
        case Kind::NotConverged: return fmt::format("pillar solve did not converge at {}", date.to_string());
        case Kind::ResweepMiss:
            return fmt::format(
                "calibration re-sweep did not reach exact fit: the helper at {} still misses its quote by {}",
                date.to_string(), exponent_notation(miss));
        case Kind::NotBootstrappable:
            return fmt::format("interpolation {} cannot be calibrated by the sequential bootstrap: {}", scheme, text);
        case Kind::CalendarNotBus252:
            return fmt::format("calendar= applies only to the BUS/252 day count; {} is not calendar-aware", scheme);
        case Kind::NoDiscountHelpers: return "multi-curve system has forward helpers but no discount helpers";
        case Kind::FixedDiscountRefused: return fmt::format("a fixed discount curve cannot be used here: {}", text);
        case Kind::MissingPeer: return fmt::format("required peer curve not found: {}", text);
        case Kind::InvalidPillars: return fmt::format("invalid pillars= list: {}", text);
        case Kind::SelfDiscounting:
            return fmt::format("index {} is declared self-discounting, but {}", core::debug_quote(other), text);
        case Kind::UnderDetermined:
            return fmt::format(
                "under-determined calibration: {} helper(s) for {} pillar parameter(s); pass smoothing= to make the "
                "least-squares solution unique",
                helpers, parameters);
        case Kind::UnfixedPillar:
            return fmt::format("under-determined calibration: {} the pillar at {}; {}", text, date.to_string(), other);
        case Kind::UnreadableBase:
            return fmt::format(
                "the base curve can be read only from {}, after the calibration's reference date {}: a layer over it "
                "cannot price the helpers",
                date.to_string(), text);
        case Kind::UnplacedOptimum:
            return fmt::format(
                "the least-squares optimum cannot be placed in double precision: a Gauss-Newton step from the best "
                "point reached still moves the pillar at {} beyond round-off",
                date.to_string());
        case Kind::UnscalableObjective:
            return fmt::format("the least-squares objective cannot be held in double precision: {}", text);
        case Kind::Recording: return text;
        case Kind::NoFxPath: return fmt::format("no FX conversion path from {} to {}", text, other);
        case Kind::NegativeHazard:
            return fmt::format("the pillar {} solved to the negative hazard {}: survival would rise on its segment",
                               date.to_string(), core::plain_decimal(miss));
    }
    return {};
}

}  // namespace zadezozad::curves
