#pragma once

#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "cashflows/cashflow.hpp"
#include "cashflows/cashflow_detail.hpp"
#include "cashflows/floating_rate_leg.hpp"
#include "cashflows/leg_error.hpp"
#include "cashflows/leg_valuation.hpp"
#include "curves/yield_curve.hpp"

namespace zadezozad::cashflows {

// Every period's projected coupon on its pay date, paid or not:
// notional x (gearing x (DF(start) / DF(end) - 1) + spread x tau), both ends
// clamped to the curve's reference date, so a period wholly in the past pays
// its spread alone.
std::vector<Cashflow> projected_coupons(const FloatingRateLeg& leg, const curves::YieldCurve& curve);

// A report of the leg's periods dated by `spec`, with the caller's gearing and
// spread in place of the leg's own: each index rate is `realized[k]` when
// given, else projected on `projection` from the later of the accrual start
// and its reference date (0 when tau is not positive); the notional is the
// first period's. Rows paid before the discount curve's reference date carry
// no discount factor and no present value.
std::expected<std::vector<CashflowDetail>, LegError> floating_leg_report(
    const FloatingRateLeg& leg, const curves::YieldCurve& projection, const curves::YieldCurve& discount,
    const FixingSpec& spec, std::span<const std::optional<double>> realized, double gearing, double spread);

}  // namespace zadezozad::cashflows
