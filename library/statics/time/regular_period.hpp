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
// schedule is read on a cycle and one roll (none, Following, Modified
// Following or Preceding, on the calendar the bond settles on): the reading
// that leaves the fewest of its dates unexplained, a date being explained
// where it is one of the cycle's dates or that date rolled by the reading's
// convention (on a bond flagged end of month, the business day before a
// closed month end is explained by month ends whatever the roll). Every
// coupon date counts; the start and the maturity count only within a week of
// a cycle date (further away they end a stub). A weekly cycle never falls on
// a weekend day. A date off its roll can therefore change the reading, where
// another reading then leaves as few dates unexplained and wins the ties.
// Within the reading, a coupon date rolled either way from a cycle date
// stands for that date: the schedule accrues between cycle dates and only
// the payment falls on the date as stated. A coupon date no roll reaches is
// a boundary of its own (accrued runs to it, its holder receives the
// coupon), and where it lies within a week of the cycle date it stands
// beside, the periods it bounds pay what the cycle's own periods there pay:
// regular where the cycle's are, a first or last stub measured to that cycle
// date (period_dates). A schedule's first date is where accrual starts,
// never a roll: a first period starting off the cycle is a stub, even on the
// business day after a cycle date; a maturity off every roll ends a stub.
class CouponCycle {
public:
    // Stepping back from `maturity`: its day of the month, or month ends
    // when the bond is flagged end of month and matures on one, in the
    // months whole tenors from the maturity's.
    static CouponCycle generated(Date maturity, const Period& tenor, bool end_of_month);
    // Read from `boundaries` (the first the start, the last the maturity) as
    // the class comment says. Of readings leaving as few dates unexplained:
    // the roll none or Following (as the bond pays), then Modified
    // Following, then Preceding; then month ends on a bond flagged end of
    // month; then the one with more dates on its cycle unrolled; then the
    // one explaining the maturity; then the start; then the one on the
    // maturity's own day (as a generated schedule's; for tenors of days or
    // weeks, its weekday); then the earlier day. Where no reading explains a
    // date, the maturity's, as a generated schedule's.
    static CouponCycle stated(std::span<const Date> boundaries, const Period& tenor, bool end_of_month,
                              const calendars::Calendar& calendar);

    // The cycle date `date` stands for: itself on the cycle, or the one a
    // holiday rolled onto it on `calendar`, the reading's own roll first
    // where two are (Following for a generated cycle); none when it is off
    // the cycle, as a day of the cycle's month in a month the cycle does not
    // pay is.
    std::optional<Date> cycle_date(Date date, const calendars::Calendar& calendar) const;
    // The accrual boundaries a stated schedule stands for: its first date as
    // stated (where accrual starts), each later one the cycle date it
    // stands for, or itself off the cycle. Of two dates standing for one
    // cycle date, the one the reading's roll reaches stands for it (the one
    // rolled forward where it says nothing); the other stands for the cycle
    // date its other roll reaches, or is a boundary of its own; so is a
    // first coupon whose roll reaches back to the start or before it. Dates
    // that would still not rise are all kept as stated.
    std::vector<Date> accrual_dates(std::span<const Date> boundaries, const calendars::Calendar& calendar) const;
    // The dates the periods of a stated schedule are measured by, from its
    // `accrual` dates: the start as stated, a date on the cycle as itself, a
    // coupon date off it as the cycle date beside it where it lies within a
    // week of that date (within less than a tenor of days or weeks) between
    // the dates either side (the next after the date before it, else the
    // nearest), else as stated; the maturity as its accrual date.
    std::vector<Date> period_dates(std::span<const Date> accrual) const;
    // `count` tenors from the cycle date `date` stands for, on the cycle; from
    // a date off it, months clamped (step_on_cycle). None out of range.
    std::optional<Date> step(Date date, std::int64_t count, const calendars::Calendar& calendar) const;

    // Whether the first period, from its accrual start `start` (taken as it
    // is) to `end`, is one regular period: `end` read as the cycle date it
    // stands for.
    bool regular_first(Date start, Date end, const calendars::Calendar& calendar) const;
    // Whether a later period is one regular period, each end read as the
    // cycle date it stands for.
    bool regular_later(Date start, Date end, const calendars::Calendar& calendar) const;
    // regular_later of each period between consecutive `dates`, each date
    // split into its day and month once.
    std::vector<char> regular_periods(std::span<const Date> dates, const calendars::Calendar& calendar) const;

private:
    // regular_later with the ends already split (read for a cycle of a day
    // of the month only).
    bool regular_later(Date start, Date end, const YearMonthDay& from, const YearMonthDay& to,
                       const calendars::Calendar& calendar) const;
    CouponCycle(const Period& tenor, bool end_of_month, unsigned day, Date anchor)
        : tenor_(tenor), end_of_month_(end_of_month), day_(day), anchor_(anchor) {}
    // cycle_date through a roll of `convention` only.
    std::optional<Date> rolled_cycle_date(Date date, BusinessDayConvention convention,
                                          const calendars::Calendar& calendar) const;
    // The cycle date a roll of `convention` reaches `date` from, `date`
    // being off the cycle and in month `month` (month_index; read for a
    // cycle of a day of the month only).
    std::optional<Date> roll_reaching(Date date, std::int64_t month, BusinessDayConvention convention,
                                      const calendars::Calendar& calendar) const;
    // The first date of the cycle after `date`; none out of range.
    std::optional<Date> next_on_cycle(Date date) const;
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
    // The roll the schedule was read on: Following for a generated cycle
    // (as the bond pays), Modified Following or Preceding where a stated
    // schedule's dates say so.
    BusinessDayConvention roll_ = BusinessDayConvention::Following;
};

// Whether [start, end] is one regular period of `tenor` once each end is
// allowed to have rolled a few days on a calendar not known here: the test a
// stated schedule's middle periods pass, whatever centre it was rolled on.
bool about_one_regular_period(Date start, Date end, const Period& tenor);

}  // namespace zadezozad::time
