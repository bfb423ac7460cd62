/*
 * Builds term-rate indices and dates the period that a fixing covers. The factory fills an index
 * from plain values, and fixing_window then steps from the fixing date to the period's start and
 * on to its end, taking the end from fixing_period_end. A separate check bounds the tenor.
 */
#include "statics/indices/ibor_index.hpp"

#include <fmt/format.h>

#include "statics/calendars/lookup.hpp"

namespace zadezozad::indices {

std::string IndexTenorError::display() const {
    return fmt::format("a term (IBOR) index tenor must be positive and at most 100 years; got {}", tenor.to_string());
}

std::expected<void, IndexTenorError> check_term_tenor(const time::Period& tenor) {
    constexpr std::int64_t kMaxMonths = 1200;
    constexpr std::int64_t kMaxDays = 36525;  // a century of Julian years
    // The sign test is needed because 0D or -3M would pass both upper limits. A tenor with no
    // month or day equivalent counts as 0 in that test, leaving the other limit to decide: 1200
    // months pass and 1201 fail, 36525 days pass and 36526 fail.
    const bool within = tenor.multiplier() > 0 &&
                        tenor.in_months().value_or(0) <= kMaxMonths && tenor.in_days().value_or(0) <= kMaxDays;
    if (!within) return std::unexpected(IndexTenorError{tenor});
    return {};
}

std::expected<Date, calendars::CalendarError> fixing_period_end(const IborIndex& index, Date start) {
    return index.fixing_calendar->advance(start, index.tenor.multiplier(), index.tenor.unit(),
                                          index.business_day_convention, index.end_of_month);
}

std::expected<FixingWindow, calendars::CalendarError> fixing_window(const IborIndex& index, Date fixing_date) {
    // For EUR-EURIBOR-3M the lag is 2, so without holidays a Monday fixing starts its period on
    // Wednesday, and the three months run from there.
    auto start = index.fixing_calendar->add_business_days(fixing_date, index.fixing_lag);
    if (!start) return std::unexpected(start.error());
    auto end = fixing_period_end(index, *start);
    if (!end) return std::unexpected(end.error());
    return FixingWindow{*start, *end};
}

}  // namespace zadezozad::indices

namespace zadezozad::indices::term {

IborIndex ibor(std::string_view name, const time::Currency& currency, std::int32_t tenor_months,
               time::DayCountFraction day_count, std::string_view calendar_code,
               std::uint16_t fixing_lag, bool end_of_month) {
    IborIndex index;
    index.name = std::string(name);
    index.currency = currency.to_string();
    // The bare name is only a default; tenors of one family need the caller to set distinct keys
    // afterwards, as build_term does.
    index.fixing_key = index.name;
    index.tenor = time::Period{tenor_months, time::PeriodEnum::Month};
    index.fixing_calendar = calendars::lookup::center(calendar_code);
    index.fixing_lag = fixing_lag;
    index.end_of_month = end_of_month;
    index.business_day_convention = time::BusinessDayConvention::ModifiedFollowing;
    index.day_count = day_count;
    return index;
}

}  // namespace zadezozad::indices::term
