#pragma once

// The dates a helper quoting a ratio of its legs' values reads, from the
// legs' own terms.

#include <optional>
#include <span>
#include <vector>

#include "cashflows/coupon_leg_terms.hpp"
#include "curves/calibration_core/rate_helper.hpp"

namespace zadezozad::calibration {

// The dates a floating leg's coupons paid after `reference` project on, from
// their terms: an overnight coupon whose daily factors telescope reads its
// first window's start and its last window's end, a term coupon its fixing
// period (its accrual period where it has none). None where a coupon reads
// otherwise (averaged, looked back or locked out, its spread compounded day
// by day, already in its period, or no coupon of these kinds): its
// valuation then tells (valued_reads).
std::optional<std::vector<Date>> projected_dates(const cashflows::CouponLeg& leg, Date reference);

// The first of projected_dates(leg, reference) and the bounds of them all,
// without listing them; none where it gives none or an empty list.
struct ProjectedSpan {
    Date first;
    curves::DateBounds bounds;
};
std::optional<ProjectedSpan> projected_span(const cashflows::CouponLeg& leg, Date reference);

// The payment dates of a floating leg's flows.
std::vector<Date> floating_pay_dates(const cashflows::CouponLeg& leg);

// `reads` with the payment date left out of its discount reads where every
// flow of every leg paid after the reference date is paid on that one date:
// a value that is one leg's over another's (a par rate over its annuity, a
// spread over its leg's annuity) carries that date's discount factor on
// both sides alone, and it cancels. A single-period overnight swap reads its
// accrual start and end, not its payment date.
curves::CurveReads without_shared_payment(curves::CurveReads reads, std::span<const Date> pay_dates, Date reference);

// The same for reads its valuation tells: valued_reads with the helper's
// projection apart from its discount curve (so that a projection read on a
// payment date is told from the payment), less a shared payment date; the
// ratio of legs reads only ratios of each curve's factors.
curves::CurveReads valued_ratio_reads(const curves::RateHelper& helper, const curves::HelperCurves& view,
                                      std::span<const Date> pay_dates);

}  // namespace zadezozad::calibration
