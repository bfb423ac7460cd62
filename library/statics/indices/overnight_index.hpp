#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "statics/calendars/calendar.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/day_count_fraction.hpp"

namespace zadezozad::indices {

// An overnight (risk-free) rate such as SOFR. It fixes on its own observation
// day, so it has neither tenor nor fixing lag.
struct OvernightIndex {
    std::string name;        // the index's own name, "SOFR"
    std::string currency;    // three letters
    // The series its fixings are stored under. It is the name, except where
    // several built-in indices share a name and each needs a series of its own.
    std::string fixing_key;
    calendars::CalendarHandle fixing_calendar;
    std::uint16_t publication_lag = 0;  // business days of the fixing calendar after the day a rate is for
    bool end_of_month = false;
    time::BusinessDayConvention business_day_convention = time::BusinessDayConvention::ModifiedFollowing;
    time::DayCountFraction day_count = time::DayCountFraction::Act360;
};

// The first day whose rate is not yet due at the close of `valuation`: the
// rate for a day is published `publication_lag` business days of `calendar`
// after it, so on a close the index does not publish (a holiday of its own
// calendar) the previous business day's rate of a lag-one index is still to
// come. Rates of earlier days are due; from this day on a rate is read when
// stored and otherwise projected, as the valuation date's own is. Where the
// calendar cannot step back (the start of the date range) it is `valuation`.
Date first_unpublished_day(const calendars::Calendar& calendar, std::uint16_t publication_lag,
                           Date valuation);

// Which rates a list of the days read on a valuation date takes: those due by
// its close (the fixings a request asks for), or also those still to be
// published, which the valuation reads as today's when they are stored (the
// prints a roll to that date keeps for a trade at its base's value).
enum class RatesRead : std::uint8_t { Due, WhenStored };

namespace overnight {

// The calendar code is one of the library's own; a code that does not resolve
// is a broken table, not a user error.
OvernightIndex rfr(std::string_view name, const time::Currency& currency,
                   time::DayCountFraction day_count, std::string_view calendar_code,
                   std::uint16_t publication_lag);

}  // namespace overnight

}  // namespace zadezozad::indices
