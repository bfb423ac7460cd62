#pragma once

#include <expected>

#include "core/active_real.hpp"
#include "market/delta_convention.hpp"
#include "market/delta_error.hpp"

// Conversions between FX option strikes and deltas under the four market
// delta conventions. A delta index is the absolute put delta: DF_for N(-d1)
// (spot), N(-d1) (forward), DF_for (K/F) N(-d2) and (K/F) N(-d2) for the
// premium-adjusted conventions; DF_for is the base-currency discount factor
// to delivery.
namespace zadezozad::market::fx_option {

std::expected<double, DeltaError> delta_index_of_strike(DeltaConvention convention, double strike, double forward,
                                                        double vol, double expiry_years, double df_for);

// The same index recorded with strike and forward as tape operands (vol,
// expiry and DF_for held fixed); inputs are those delta_index_of_strike
// accepted.
ActiveReal recorded_delta_index(DeltaConvention convention, const ActiveReal& strike, const ActiveReal& forward,
                                double vol, double expiry_years, double df_for);

// The index of delta_index_of_strike on plain numbers with its slope in the
// vol, for solvers that step on the vol; no checks, inputs are ones
// delta_index_of_strike accepted.
struct DeltaIndexSlope {
    double index;
    double per_vol;
};
DeltaIndexSlope delta_index_with_vol_slope(DeltaConvention convention, double strike, double forward, double vol,
                                           double expiry_years, double df_for);

// The strike of a signed delta (positive for a call, negative for a put).
// Unadjusted conventions invert in closed form; premium-adjusted ones bisect
// in log strike, calls on the falling branch above the delta's maximum.
std::expected<double, DeltaError> strike_from_delta(DeltaConvention convention, double delta, double forward,
                                                    double vol, double expiry_years, double df_for);

}  // namespace zadezozad::market::fx_option
