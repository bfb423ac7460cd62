#pragma once

#include <optional>

#include "cashflows/cashflow_items.hpp"
#include "cashflows/projection.hpp"
#include "curves/yield_curve.hpp"
#include "market/fixing_source.hpp"

namespace zadezozad::cashflows {

// The rate of a term coupon: gearing x index + spread, the index read from
// the fixing source when the reset has happened (or was materialised) and the
// source holds it, projected otherwise. Without a projection curve the index
// is 0 and the source is not asked.
RateWithCarry rate_with_carry(const IborCoupon& coupon, const curves::YieldCurve* projection,
                              const market::FixingSource* fixings, const std::optional<Carry>& carry);

// notional x ((1 + r)^tau - 1) compounded, r x tau simple, exp(r tau) - 1
// continuous.
ActiveReal amount(const ZeroFixedRateCoupon& coupon);

// The growth over the accrual period: the discount-factor ratio where the
// sub-periods tile it and no fixing is due, else the product of the
// sub-periods' (1 + rate x weight).
ActiveReal growth(const ZeroIborCoupon& coupon, const curves::YieldCurve* projection,
                  const market::FixingSource* fixings);
ActiveReal amount(const ZeroIborCoupon& coupon, const curves::YieldCurve* projection,
                  const market::FixingSource* fixings);

}  // namespace zadezozad::cashflows
