/*
 * Finds where an overnight index's published rates stop on a valuation date, and builds index
 * records from a few arguments plus fixed conventions. The calendar and lag stored in a record are
 * the kind of inputs the date calculation takes.
 */
#include "statics/indices/overnight_index.hpp"

#include <algorithm>

#include "statics/calendars/lookup.hpp"

namespace zadezozad::indices {

Date first_unpublished_day(const calendars::Calendar& calendar, std::uint16_t publication_lag,
                           Date valuation) {
    if (publication_lag == 0) return valuation;
    auto last_open = calendar.previous_business_day(valuation);
    if (!last_open) return valuation;
    // With lag 1 and a Saturday valuation after an open Thursday and Friday, this steps from
    // Friday to Thursday, so Friday is the first unpublished day.
    auto last_published = calendar.add_business_days(*last_open, -std::int64_t{publication_lag});
    if (!last_published) return valuation;
    auto after = last_published->add_days(1);
    return after ? std::min(*after, valuation) : valuation;
}

namespace overnight {

OvernightIndex rfr(std::string_view name, const time::Currency& currency,
                   time::DayCountFraction day_count, std::string_view calendar_code,
                   std::uint16_t publication_lag) {
    OvernightIndex index;
    index.name = std::string(name);
    index.currency = currency.to_string();
    // Indices sharing a name need this key replaced afterwards, or their fixings would share one
    // series.
    index.fixing_key = index.name;
    index.fixing_calendar = calendars::lookup::center(calendar_code);
    index.publication_lag = publication_lag;
    index.end_of_month = false;
    index.business_day_convention = time::BusinessDayConvention::ModifiedFollowing;
    index.day_count = day_count;
    return index;
}

}  // namespace overnight

}  // namespace zadezozad::indices
