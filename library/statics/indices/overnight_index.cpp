#include "statics/indices/overnight_index.hpp"

#include "statics/calendars/lookup.hpp"

namespace zadezozad::indices::overnight {

OvernightIndex rfr(std::string_view name, const time::Currency& currency,
                   time::DayCountFraction day_count, std::string_view calendar_code,
                   std::uint16_t publication_lag) {
    OvernightIndex index;
    index.name = std::string(name);
    index.currency = currency.to_string();
    index.fixing_key = index.name;
    index.fixing_calendar = calendars::lookup::center(calendar_code);
    index.publication_lag = publication_lag;
    index.end_of_month = false;
    index.business_day_convention = time::BusinessDayConvention::ModifiedFollowing;
    index.day_count = day_count;
    return index;
}

}  // namespace zadezozad::indices::overnight
