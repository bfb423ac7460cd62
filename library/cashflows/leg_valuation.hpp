#pragma once

#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "cashflows/cashflow.hpp"
#include "cashflows/cashflow_detail.hpp"
#include "cashflows/cashflow_items.hpp"
#include "cashflows/discount_memo.hpp"
#include "cashflows/leg_error.hpp"
#include "cashflows/period_schedules.hpp"
#include "curves/yield_curve.hpp"
#include "market/fixing_source.hpp"

namespace zadezozad::cashflows {

// The fixing convention a report dates its resets by: `lag` business days
// (negative looks back) from the accrual boundary `reset` names.
struct FixingSpec {
    calendars::CalendarHandle calendar;
    std::int64_t lag = 0;
    ResetBasis reset = ResetBasis::AccrualStart;
};

namespace primitives {

// Σ amount x DF(date) over the cashflows dated strictly after `as_of`, on the
// curve's own discount factors; one dot-product statement when recording.
ActiveReal discounted_sum_as_of(std::span<const Cashflow> cashflows, const curves::YieldCurve& discount, Date as_of);

// Σ tau x notional x DF(pay) over the first `periods` periods paid on or after
// the curve's reference date (one paid on it counts with DF 1), recorded as
// one weighted-dot statement: the annuity of the fixed and floating legs.
ActiveReal period_annuity(std::span<const double> taus, std::span<const ActiveReal> notionals,
                          std::span<const Date> pay_dates, std::size_t periods, const curves::YieldCurve& discount);

}  // namespace primitives

namespace legs {

// The two valuation paths of the coupon legs over the items paid strictly
// after the discount curve's reference date. Coupons take their rates in list
// order, each handing its projection end's discount factor to the next; any
// other item is discounted as it stands. With a constant notional the
// coupons' own notional fields are not read. The plain path sums doubles;
// the recorded path records the coupons as one weighted-dot statement (a
// constant notional) or one sum (any other notional form). The plain path
// also keeps the coupons' payment discount factors in `memo` when given.
ActiveReal unarmed_leg_npv(std::span<const AnyCashflow> items, const NotionalSchedule& notionals,
                           const curves::YieldCurve& discount, const curves::YieldCurve* projection,
                           const market::FixingSource* fixings, double sign, DiscountMemo* memo = nullptr);
ActiveReal armed_leg_npv(std::span<const AnyCashflow> items, const NotionalSchedule& notionals,
                         const curves::YieldCurve& discount, const curves::YieldCurve* projection,
                         const market::FixingSource* fixings, double sign);
// The path the calling thread's tape decides; the projection curve defaults
// to the discount curve.
ActiveReal leg_npv(std::span<const AnyCashflow> items, const NotionalSchedule& notionals,
                   const curves::YieldCurve& discount, const curves::YieldCurve* projection,
                   const market::FixingSource* fixings, double sign, DiscountMemo* memo = nullptr);

}  // namespace legs

namespace product_surface {

// Σ notional x year fraction x DF(payment) over the coupons not yet paid
// (payment on or after the reference date; one on it counts with DF 1). The
// leg's sign is not applied.
ActiveReal annuity(std::span<const AnyCashflow> items, const curves::YieldCurve& discount);
// The same over the coupons a leg value counts: payment strictly after the
// reference date.
ActiveReal counted_annuity(std::span<const AnyCashflow> items, const curves::YieldCurve& discount);
// (target - value) / the annuity of the coupons the value counts; refused
// when no coupon is left to carry a spread.
std::expected<ActiveReal, LegError> par_spread(std::span<const AnyCashflow> items, const ActiveReal& value, const ActiveReal& target,
                      const curves::YieldCurve& discount);
// One row per coupon, in item order; stored amounts and indexed flows give none.
std::vector<CashflowDetail> cashflow_details(std::span<const AnyCashflow> items, const curves::YieldCurve* discount,
                                             const curves::YieldCurve* projection,
                                             const market::FixingSource* fixings,
                                             const std::optional<FixingSpec>& spec);

}  // namespace product_surface

}  // namespace zadezozad::cashflows
