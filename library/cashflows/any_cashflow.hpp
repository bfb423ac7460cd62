#pragma once

#include <optional>
#include <utility>

#include "cashflows/cashflow_items.hpp"
#include "curves/yield_curve.hpp"
#include "market/fixing_source.hpp"

namespace zadezozad::cashflows {

// The payment date of any item.
Date payment_date(const AnyCashflow& item);
// The accrual period of a coupon; none for stored amounts and indexed flows.
std::optional<std::pair<Date, Date>> accrual_period(const AnyCashflow& item);

// The undiscounted amount: floating rates projected on `projection` (0
// without one), realised ones read from `fixings`.
ActiveReal amount(const AnyCashflow& item, const curves::YieldCurve* projection, const market::FixingSource* fixings);

// amount x discount factor at the payment date, which must not precede the
// discount curve's reference date; legs leave paid items out before asking.
ActiveReal npv(const AnyCashflow& item, const curves::YieldCurve& discount, const curves::YieldCurve* projection,
               const market::FixingSource* fixings);

// (rate, amount) for coupons; none for stored amounts and indexed flows.
std::optional<std::pair<ActiveReal, ActiveReal>> rate_and_amount(const AnyCashflow& item,
                                                                 const curves::YieldCurve* projection,
                                                                 const market::FixingSource* fixings);

// (notional, accrual year fraction) for coupons; none for the other four.
std::optional<std::pair<ActiveReal, double>> nominal_and_year_fraction(const AnyCashflow& item);

// The accrual fraction of a coupon under its effective day count.
double accrual_fraction(const IborCoupon& coupon);
double accrual_fraction(const OvernightCompoundedCoupon& coupon);

}  // namespace zadezozad::cashflows
