#pragma once

#include <expected>
#include <optional>

#include "cashflows/cashflow_items.hpp"
#include "cashflows/date_lag.hpp"
#include "cashflows/leg_error.hpp"
#include "cashflows/projection.hpp"
#include "curves/yield_curve.hpp"
#include "market/fixing_source.hpp"

namespace zadezozad::cashflows {

// One observation per business day of [start, end), laid out by the fixing
// method: an observation shift moves the whole period back, a lookback moves
// each window back from its accrual day, a lockout freezes the last windows.
// Fails only when a step leaves the representable date range.
std::expected<ObservationGrid, LegError> daily_observations(Date start, Date end,
                                                            const calendars::CalendarHandle& calendar,
                                                            DayCountFraction day_count,
                                                            const FixingMethod& fixing_method);

// Which of a coupon's days have their rate published at a reference date:
// a day before it whose rate is still to come (its publication lag reaches
// past the reference date) is read when stored and otherwise projected, as
// the reference date's own is. The calendar is asked once, on first need.
class PublicationCut {
public:
    PublicationCut(const OvernightCompoundedCoupon& coupon, Date reference) : coupon_(coupon), reference_(reference) {}
    // Whether the rate for `day` is published at the reference date, so due.
    bool published(Date day) const;

private:
    const OvernightCompoundedCoupon& coupon_;
    Date reference_;
    mutable std::optional<Date> first_unpublished_;
};

// The overnight rate over the window [a, b]: the stored fixing of a day on
// or before the projection curve's reference date (required of a published
// day, read when stored of one still to be published), else the projected
// forward; 0 without a projection curve. `cut` is the coupon's at the
// curve's reference date.
ActiveReal daily_rate(const OvernightCompoundedCoupon& coupon, Date a, Date b, const curves::YieldCurve* projection,
                      const market::FixingSource* fixings, const PublicationCut& cut);

// The forward a day's window [a, b] projects at when no print is read: both
// ends clamped to the curve's reference date, and a window wholly before it
// (a print still to be published, or one missing from the history) taken
// over as many days from the reference date, so the day never grows at 0.
ActiveReal projected_daily_rate(DayCountFraction day_count, Date a, Date b, const curves::YieldCurve& projection);

// The year fraction of the accrual days before the coupon's first
// observation day: a period that starts on a day the index is not published
// compounds nothing for them, yet its rate is annualised over the whole
// period, as the market compounds in arrears. Zero for a period that starts
// on a publication day (or whose observations are shifted before it).
double unobserved_lead(const OvernightCompoundedCoupon& coupon);

// The year fraction a compounded rate is annualised over: the unobserved
// lead and every observation's weight, so the rate times it is the growth.
double annualising_weight(const OvernightCompoundedCoupon& coupon);

// The coupon rate: averaged, compounded with the spread inside every daily
// factor (straight), or compounded and then geared and spread, the part after
// the reference date taken as one discount-factor ratio where the windows
// allow it.
RateWithCarry rate_with_carry(const OvernightCompoundedCoupon& coupon, const curves::YieldCurve* projection,
                              const market::FixingSource* fixings, const std::optional<Carry>& carry);

// Calls `visit(observation)` for every observation of the coupon in order,
// the daily rule stepped on its calendar.
template <class Visit>
void for_each_observation(const Observations& observations, Visit&& visit);

// The observation days of a daily rule, one step at a time.
class DailyRuleCursor {
public:
    explicit DailyRuleCursor(const DailyObservationRule& rule) : rule_(rule), day_(rule.first) {}
    // The next observation, or none once the window end is reached.
    std::optional<Observation> next();

private:
    const DailyObservationRule& rule_;
    std::optional<Date> day_;
};

template <class Visit>
void for_each_observation(const Observations& observations, Visit&& visit) {
    if (const auto* grid = std::get_if<ObservationGrid>(&observations)) {
        for (const Observation& o : grid->observations) visit(o);
        return;
    }
    DailyRuleCursor cursor(std::get<DailyObservationRule>(observations));
    while (auto o = cursor.next()) visit(*o);
}

}  // namespace zadezozad::cashflows
