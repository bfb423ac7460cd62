#include "instruments/rates/instrument_error.hpp"

#include <cmath>

#include <fmt/format.h>

namespace zadezozad::instruments {

std::expected<void, InstrumentError> check_finite(std::string_view subject, std::string_view field,
                                                  std::optional<double> value) {
    if (!value || std::isfinite(*value)) return {};
    return std::unexpected(InstrumentError::invalid(std::string(subject), fmt::format("{} {} is not finite", field, *value)));
}

InstrumentError InstrumentError::overflow(std::string subject, double notional) {
    return invalid(std::move(subject), fmt::format("notional {} overflows its valuation", notional));
}

std::string InstrumentError::display() const {
    switch (kind) {
        case Kind::Leg:
            return fmt::format("{} could not be built: {}", subject, text);
        case Kind::ZeroAnnuity:
            return fmt::format("{} has no fixed period left to pay: its annuity is zero, so it has no par rate",
                               subject);
        case Kind::NoParRate:
            return fmt::format("{} has no par rate: {}", subject, text);
        case Kind::Invalid:
            return fmt::format("{}: {}", subject, text);
        case Kind::Recording:
            break;
    }
    return text;
}

}  // namespace zadezozad::instruments
