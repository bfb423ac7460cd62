#pragma once

#include <expected>

#include "core/active_real.hpp"
#include "statics/fx/fx_error.hpp"
#include "statics/time/currency.hpp"

namespace zadezozad::fx {

// One quoted FX rate: one unit of `source` is worth `rate` units of `target`.
struct ExchangeRate {
    time::Currency source;
    time::Currency target;
    ActiveReal rate;

    // Equal currencies are refused first, then a rate that is NaN, infinite
    // or zero (no rate converts anything through it). A negative rate is
    // stored. The rate carries no tape slot.
    static std::expected<ExchangeRate, FxError> create(time::Currency source, time::Currency target, double rate);

    // The reverse quote, 1 / rate; refused when the reciprocal overflows.
    std::expected<ExchangeRate, FxError> inverse() const;
};

}  // namespace zadezozad::fx
