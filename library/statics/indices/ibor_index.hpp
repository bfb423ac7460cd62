#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "statics/calendars/calendar.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::indices {

// A term rate such as EURIBOR 3M. The tenors of one family share the name.
struct IborIndex {
    std::string name;
    std::string currency;
    // The series its fixings are stored under (see OvernightIndex::fixing_key):
    // EURIBOR 1M, 3M and 6M are different rates and never share one.
    std::string fixing_key;
    time::Period tenor;
    calendars::CalendarHandle fixing_calendar;
    std::uint16_t fixing_lag = 0;  // business days from fixing to period start
    bool end_of_month = false;
    time::BusinessDayConvention business_day_convention = time::BusinessDayConvention::ModifiedFollowing;
    time::DayCountFraction day_count = time::DayCountFraction::Act360;
};

// A term index's tenor runs from one day to a century; anything else (0D,
// -3M, 2147483647Y) is a typing error, refused where the index is built.
struct IndexTenorError {
    time::Period tenor;
    std::string display() const;
};
std::expected<void, IndexTenorError> check_term_tenor(const time::Period& tenor);

// The period a fixing of `index` on `fixing_date` is the rate for: from the
// fixing lag's business days after that day, one tenor on the fixing
// calendar under the index's convention and end-of-month rule.
struct FixingWindow {
    Date start;
    Date end;
};
std::expected<FixingWindow, calendars::CalendarError> fixing_window(const IborIndex& index, Date fixing_date);

// The end of a period of `index` that starts on `start`: one tenor on the
// fixing calendar under the index's convention and end-of-month rule. A
// fixing's own window and a coupon's fixing period end by this one rule.
std::expected<Date, calendars::CalendarError> fixing_period_end(const IborIndex& index, Date start);

namespace term {

IborIndex ibor(std::string_view name, const time::Currency& currency, std::int32_t tenor_months,
               time::DayCountFraction day_count, std::string_view calendar_code,
               std::uint16_t fixing_lag, bool end_of_month);

}  // namespace term

}  // namespace zadezozad::indices
