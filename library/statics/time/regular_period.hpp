#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "statics/calendars/calendar.hpp"
#include "statics/time/date.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::time {

// A coupon schedule's own cycle: where its regular periods fall. Every reader
// of "one regular period" (generated and stated schedules, the day count's
// reference period, the checks a stated schedule passes) asks here, so a
// month-end note's 31 August to 29 February is one period wherever it is read.

// The date `count` tenors from `anchor`, each step taken from the anchor:
// months clamped to the target month's end, and on an end-of-month cycle
// (`end_of_month` set and `anchor` its month's last day) that month's last
// day. None when the step leaves the date range.
std::optional<Date> step_on_cycle(Date anchor, std::int64_t count, const Period& tenor, bool end_of_month);

// The dates a bond's regular coupons fall on. For tenors of months, a day of
// the month, clamped in shorter months (the 31st is every month's end), in
// the months the cycle pays (15 February and 15 August, never 15 November,
// for a half-yearly cycle); for tenors of days or weeks, the maturity and
// whole tenors from it.
//
// A generated schedule's cycle is the maturity it steps back from. A stated
// schedule's is read from its coupon dates and maturity, so the same dates
// pay the same stated or generated; its first date only chooses among the
// cycles they all fit, and its months are read from the coupons before the
// maturity, which a last stub may end in any month. A cycle fits the dates
// only through one roll (Following, Modified Following or Preceding, on the
// calendar the bond settles on): a day that reads one date as rolled forward
// and another as rolled back is not the bond's cycle. A coupon date that a
// holiday's coupon rolled onto (either way, once the cycle is chosen) stands
// for the cycle date it rolled from: the schedule accrues between those
// cycle dates, and only the payment falls on the date as stated. A
// schedule's first date is where accrual starts, never a roll: a first
// period starting off the cycle is a stub, even on the business day after a
// cycle date.
class CouponCycle {
public:
    // Stepping back from `maturity`: its day of the month, or month ends
    // when the bond is flagged end of month and matures on one, in the
    // months whole tenors from the maturity's.
    static CouponCycle generated(Date maturity, const Period& tenor, bool end_of_month);
    // Read from `boundaries` after the first (the last being the maturity):
    // a day of the month (or of a tenor of days) that each of them is,
    // clamped, or rolls from on `calendar`, all through one roll. Of several,
    // month ends on a bond flagged end of month; else those each date
    // reaches on the cycle or as its Following roll (as the bond pays) come
    // before those needing a date rolled back, the coupons before a last stub
    // counting where no cycle reaches the maturity so; then one the first
    // date is on, clamped; else the one most of them are on as stated, the
    // latest of equals. With none fitting the maturity, one fitting the
    // coupons before it (a last stub). With none fitting them either (a
    // coupon paid off every roll of its date), the one most of the coupons,
    // the maturity included, are on or roll from as the bond pays (on a bond
    // flagged end of month, a coupon paid the business day before a closed
    // month end counts for it), its months those of the coupons it reaches,
    // ties broken as above: a date no roll reaches from it is a boundary of
    // its own, and putting it back on its roll changes how no other date is
    // read. Where none reaches two, the maturity's, as a generated
    // schedule's.
    static CouponCycle stated(std::span<const Date> boundaries, const Period& tenor, bool end_of_month,
                              const calendars::Calendar& calendar);
    // Every cycle `stated` chooses among, earliest first: those each of
    // `boundaries` after the first is on or rolled from through one roll,
    // else those fitting the coupons before the maturity so; where no cycle
    // fits them, the one `stated` reads.
    static std::vector<CouponCycle> fitting(std::span<const Date> boundaries, const Period& tenor,
                                            bool end_of_month, const calendars::Calendar& calendar);

    // The cycle date `date` stands for: itself on the cycle, or the one a
    // holiday rolled onto it on `calendar` (the one before it, Following,
    // where both are); none when it is off the cycle, as a day of the cycle's
    // month in a month the cycle does not pay is.
    std::optional<Date> cycle_date(Date date, const calendars::Calendar& calendar) const;
    // The accrual boundaries a stated schedule stands for: its first date as
    // stated (where accrual starts), each later one the cycle date it
    // stands for, or itself off the cycle. Of two dates standing for one
    // cycle date, one rolled forward and one back, the one rolled as the
    // schedule's other dates are (forward where they say nothing) stands for
    // it; the other stands for the next cycle date that roll reaches from
    // it, or is a boundary of its own. Dates that would still not rise are
    // all kept as stated.
    std::vector<Date> accrual_dates(std::span<const Date> boundaries, const calendars::Calendar& calendar) const;
    // `count` tenors from the cycle date `date` stands for, on the cycle; from
    // a date off it, months clamped (step_on_cycle). None out of range.
    std::optional<Date> step(Date date, std::int64_t count, const calendars::Calendar& calendar) const;

    // Whether the first period, from its accrual start `start` (taken as it
    // is) to `end`, is one regular period: `end` read as the cycle date it
    // stands for, or, off every roll, as the cycle date a tenor after a start
    // on the cycle where it lies within a holiday run of it (a coupon paid a
    // few days late or early).
    bool regular_first(Date start, Date end, const calendars::Calendar& calendar) const;
    // Whether a later period is one regular period, each end read as the
    // cycle date it stands for.
    bool regular_later(Date start, Date end, const calendars::Calendar& calendar) const;

private:
    // The cycles the coupon dates before the maturity fit through one roll
    // (as `fitting` reads them), those of them the maturity fits too through
    // that roll, and those that read the maturity as a date of theirs rolled
    // either way (a last period's end that was rolled back).
    struct Candidates {
        std::vector<CouponCycle> before_maturity;
        std::vector<CouponCycle> with_maturity;
        std::vector<CouponCycle> reading_maturity;
    };
    static Candidates candidates(std::span<const Date> boundaries, const Period& tenor, bool end_of_month,
                                 const calendars::Calendar& calendar);
    // `stated` from the candidates already read.
    static CouponCycle chosen(Candidates found, std::span<const Date> boundaries, const Period& tenor,
                              bool end_of_month, const calendars::Calendar& calendar);
    // The cycle `index` of those the tenor allows, earliest first: day
    // index + 1 of the month, or for a tenor of n days the one through
    // `maturity` minus n - 1 - index days; none out of range.
    static std::optional<CouponCycle> nth_cycle(const Period& tenor, bool end_of_month, Date maturity,
                                                std::int64_t index);
    // Where no cycle fits every coupon: those reaching the most of them (two
    // at least, the maturity included) on the cycle or as the bond pays (on
    // a bond flagged end of month, the business day before a closed month
    // end for that month end), each with the months of the coupons before
    // the maturity it reaches.
    static std::vector<CouponCycle> most_reached(std::span<const Date> boundaries, const Period& tenor,
                                                 bool end_of_month, const calendars::Calendar& calendar);
    // Whether every one of `dates` is on the cycle or the roll of one of its
    // dates through one convention (Following, Modified Following or
    // Preceding), the same for all of them.
    bool one_roll_reaches(std::span<const Date> dates, const calendars::Calendar& calendar) const;
    // cycle_date through a roll of `convention` only.
    std::optional<Date> rolled_cycle_date(Date date, BusinessDayConvention convention,
                                          const calendars::Calendar& calendar) const;
    CouponCycle(const Period& tenor, bool end_of_month, unsigned day, Date anchor)
        : tenor_(tenor), end_of_month_(end_of_month), day_(day), anchor_(anchor) {}
    // What the coupons before the maturity say of the cycle's months, read
    // as the cycle dates they stand for on any month: whether each after the
    // first is one, and the months they are in when those are one residue of
    // the tenor's months (none for coupons stepping irregularly, whose dates
    // are then read on the day of the month alone), and whether each after
    // the first is on the cycle or its Following roll. With `skip_off`,
    // coupons off the cycle are passed over and the months read from the
    // others.
    struct CouponMonths {
        bool fit = true;
        bool forward = true;
        std::optional<std::int64_t> months;
    };
    CouponMonths months_of(std::span<const Date> coupons, const calendars::Calendar& calendar,
                           bool skip_off = false) const;
    bool on_cycle(Date date) const;
    bool on_day(const YearMonthDay& date) const;    // for a cycle of a day of the month
    bool in_months(std::int64_t month) const;        // month_index, one the cycle pays

    Period tenor_;
    bool end_of_month_ = false;
    unsigned day_ = 0;  // the cycle's day of the month; 0 for tenors of days or weeks
    // The months the cycle pays: month_index modulo the tenor's months; none
    // for every month (a monthly cycle, or one whose months are not known).
    std::optional<std::int64_t> months_;
    Date anchor_;  // the maturity, from which tenors of days or weeks step
};

// Whether [start, end] is one regular period of `tenor` once each end is
// allowed to have rolled a few days on a calendar not known here: the test a
// stated schedule's middle periods pass, whatever centre it was rolled on.
bool about_one_regular_period(Date start, Date end, const Period& tenor);

}  // namespace zadezozad::time
