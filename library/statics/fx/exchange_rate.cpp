#include "statics/fx/exchange_rate.hpp"

#include <cmath>

namespace zadezozad::fx {

std::expected<ExchangeRate, FxError> ExchangeRate::create(time::Currency source, time::Currency target, double rate) {
    if (source == target) return std::unexpected(FxError{FxError::Kind::SelfPair, source.to_string(), {}});
    // A rate at or below zero converts into nonsense (and has no inverse worth the name).
    if (!std::isfinite(rate) || !(rate > 0.0)) {
        return std::unexpected(FxError{FxError::Kind::InvalidRate, source.to_string(), target.to_string(), rate});
    }
    return ExchangeRate{source, target, ActiveReal(rate)};
}

std::expected<ExchangeRate, FxError> ExchangeRate::inverse() const {
    const ActiveReal reciprocal = ActiveReal(1.0) / rate;
    if (!std::isfinite(reciprocal.value())) {
        return std::unexpected(
            FxError{FxError::Kind::InvalidRate, target.to_string(), source.to_string(), reciprocal.value()});
    }
    return ExchangeRate{target, source, reciprocal};
}

}  // namespace zadezozad::fx
