#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "statics/bonds/bond_static.hpp"
#include "statics/bonds/static_error.hpp"
#include "statics/calendars/calendar.hpp"
#include "statics/time/date.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "statics/time/frequency.hpp"
#include "statics/time/regular_period.hpp"

namespace zadezozad::bonds {

// Data no bond has, refused wherever a static is made (constructor, builder,
// document): an empty identifier or blank master key, maturity on or before
// issue, a face (or base index) that is not positive, a schedule override
// of fewer than two dates, unsorted, repeated, outside issue to maturity or not ending on the
// maturity, a day-step chain longer than any schedule may be, explicit
// ex-dividend dates that name no coupon, repeat one or fall after it, and
// calls outside issue to maturity or at a negative price. A static that
// contradicts itself is refused too: under an ACT/ACT.ICMA coupon or accrued
// basis a stated schedule whose middle periods are not the declared frequency
// (irregular_icma_period), an explicit ex-dividend date on or before the
// start of its coupon's period, and an ex-dividend rule whose period reaches
// back past the previous coupon date. The first problem found is
// named with the offending value.
std::expected<void, StaticError> check_static(const BondStatic& bond);
// A regular period pays coupon/frequency under ACT/ACT.ICMA whatever its
// days, so a stated schedule whose middle periods are not one period of the
// declared frequency would pay the wrong coupon: quarterly dates on a
// half-yearly bond pay a half-year's coupon every quarter. The description of
// the first such period (or of several periods on a bond paying once), for
// every door that takes a stated schedule to name; none when the schedule
// fits. The periods are read as the bond reads them (time::CouponCycle on
// `calendar`, the settlement centre's): each end standing for a cycle date,
// rolled either way or off every roll within a week of it, read as that date;
// ends may also sit a few days off on any other calendar.
std::optional<std::string> irregular_icma_period(const std::vector<Date>& dates, time::Frequency frequency,
                                                 bool end_of_month, const calendars::Calendar& calendar);
// The same, reading the stated schedule's cycle into `read` where it is empty
// and the check needs it, so a caller building the bond reads it once.
std::optional<std::string> irregular_icma_period(const std::vector<Date>& dates, time::Frequency frequency,
                                                 bool end_of_month, const calendars::Calendar& calendar,
                                                 std::optional<time::CouponCycle>& read);
// An ex-dividend period is shorter than a coupon period: one reaching back to
// the previous coupon date would make a buyer settling between them forgo a
// coupon the seller was never paid either. Each coupon is measured against
// the regular period it ends: one tenor back on the schedule's `cycle`
// (a coupon rolled over a holiday steps back from the date it rolled from,
// on `calendar`), or one step of a day-step chain. A `stated` schedule's
// coupons after the first are measured to the coupon before them as stated,
// since a short last stub has no cycle date a tenor back that it follows.
// A first period's coupon is measured to its notional start: a short first
// stub simply has no ex period before its start rather than being refused.
// The refusal, naming the rule, `name`, the frequency and the coupon it
// reaches past, for every door that takes a rule or a schedule; none when it
// fits.
std::optional<std::string> ex_rule_reach(std::string_view name, const ExDivRule& rule,
                                         const std::vector<Date>& boundaries, time::Frequency frequency,
                                         const std::optional<std::uint16_t>& step_days,
                                         const std::optional<time::CouponCycle>& cycle, bool stated,
                                         const calendars::Calendar& calendar);
// Whether ACT/ACT.ICMA counts a bond's coupons or, where one is set, its
// accrued: its periods are then judged regular or not, and a stated schedule
// must fit the frequency (irregular_icma_period).
bool counts_icma(time::DayCountFraction coupon, std::optional<time::DayCountFraction> accrued);
std::expected<void, StaticError> check_static(const FloatingBondStatic& bond);
std::expected<void, StaticError> check_static(const InflationBondStatic& bond);

}  // namespace zadezozad::bonds
