/*
 * Works out which curve dates a floating leg depends on from its coupon terms, without valuing it.
 * projected_dates and projected_span share one walk over the coupons and differ only in what they
 * keep of each start and end; when the walk gives up, both return nothing. For quotes that are a
 * ratio of legs, without_shared_payment trims the discount reads, and valued_ratio_reads applies
 * it to reads found by a valuation.
 */
#include "calibration/leg_reads.hpp"

#include <algorithm>
#include <variant>

#include "cashflows/any_cashflow.hpp"

namespace zadezozad::calibration {

namespace {

// Whether an overnight coupon's projected daily factors telescope into the
// ratio of the discount factors at its observations' first start and last end.
bool telescopes(const cashflows::OvernightCompoundedCoupon& coupon) {
    if (coupon.spread_compounding == cashflows::SpreadCompounding::Straight) return false;
    const auto& method = coupon.fixing_method;
    if (std::holds_alternative<cashflows::fixing::Average>(method)) return false;
    // With zero days, each day keeps its own rate and weight, so the product still collapses; one
    // shifted or frozen day would break the chain.
    if (const auto* l = std::get_if<cashflows::fixing::RfrLookback>(&method)) return l->days == 0;
    if (const auto* l = std::get_if<cashflows::fixing::RfrLockout>(&method)) return l->days == 0;
    return true;
}

// Hands each coupon paid after `reference` its projected start and end, in
// the leg's order, to `add`; false where a coupon's valuation must tell.
template <class Add>
bool for_each_projection(const cashflows::CouponLeg& leg, Date reference, Add&& add) {
    for (const auto& item : leg.items()) {
        if (!(reference < cashflows::payment_date(item))) continue;
        if (const auto* on = std::get_if<cashflows::OvernightCompoundedCoupon>(&item)) {
            // Giving up here can come after earlier coupons were already handed to `add`, so a
            // caller must discard what it collected when the walk returns false.
            if (on->accrual_start < reference || !telescopes(*on)) return false;
            if (const auto* grid = std::get_if<cashflows::ObservationGrid>(&on->observations)) {
                if (grid->observations.empty()) continue;
                // The first observation window can open before the accrual does, so it needs its
                // own test against the reference date.
                if (grid->observations.front().window_start < reference) return false;
                add(grid->observations.front().window_start, grid->observations.back().window_end);
            } else {
                const auto& rule = std::get<cashflows::DailyObservationRule>(on->observations);
                // With no first day, or one not before the window's end, there is nothing to
                // project: the coupon is skipped and the walk goes on.
                if (!rule.first || *rule.first >= rule.window_end) continue;
                if (*rule.first < reference) return false;
                add(*rule.first, rule.window_end);
            }
        } else if (const auto* term = std::get_if<cashflows::IborCoupon>(&item)) {
            if (term->accrual_start < reference) return false;
            add(term->fixing_period ? term->fixing_period->start : term->accrual_start,
                term->fixing_period ? term->fixing_period->end : term->accrual_end);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::vector<Date>> projected_dates(const cashflows::CouponLeg& leg, Date reference) {
    std::vector<Date> dates;
    dates.reserve(leg.items().size() + 1);
    // A coupon usually starts where the one before it ended: that date once.
    const auto add = [&](Date start, Date end) {
        // Periods Jan-Apr and Apr-Jul give Jan, Apr, Jul, hence the reserve of one more than the
        // coupons. Only the last date is compared, so the list is neither sorted nor free of
        // repeats in general.
        if (dates.empty() || dates.back() != start) dates.push_back(start);
        dates.push_back(end);
    };
    if (!for_each_projection(leg, reference, add)) return std::nullopt;
    return dates;
}

std::optional<ProjectedSpan> projected_span(const cashflows::CouponLeg& leg, Date reference) {
    std::optional<ProjectedSpan> span;
    const auto add = [&](Date start, Date end) {
        if (!span) {
            span = ProjectedSpan{start, curves::DateBounds{start, start}};
        }
        // Both ends are tested against both bounds, since nothing here requires the coupons to
        // come in date order.
        for (const Date date : {start, end}) {
            span->bounds.earliest = std::min(span->bounds.earliest, date);
            span->bounds.latest = std::max(span->bounds.latest, date);
        }
    };
    if (!for_each_projection(leg, reference, add)) return std::nullopt;
    return span;
}

std::vector<Date> floating_pay_dates(const cashflows::CouponLeg& leg) {
    std::vector<Date> dates;
    dates.reserve(leg.items().size());
    for (const auto& item : leg.items()) dates.push_back(cashflows::payment_date(item));
    return dates;
}

curves::CurveReads without_shared_payment(curves::CurveReads reads, std::span<const Date> pay_dates, Date reference) {
    std::optional<Date> only;
    for (const Date pay : pay_dates) {
        if (!(reference < pay)) continue;
        // Two different future payment dates leave two factors that do not cancel, so the reads go
        // back untouched.
        if (only && *only != pay) return reads;
        only = pay;
    }
    if (only) std::erase(reads.discount, *only);
    return reads;
}

curves::CurveReads valued_ratio_reads(const curves::RateHelper& helper, const curves::HelperCurves& view,
                                      std::span<const Date> pay_dates) {
    curves::HelperCurves apart = view;
    if (apart.projection == nullptr) apart.projection = apart.discount;
    curves::CurveReads reads = curves::valued_reads(helper, apart);
    reads.ratios_only = true;
    return without_shared_payment(std::move(reads), pay_dates, view.discount_curve().reference_date());
}

}  // namespace zadezozad::calibration
