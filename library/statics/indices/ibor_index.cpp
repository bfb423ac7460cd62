#include "statics/indices/ibor_index.hpp"

#include "statics/calendars/lookup.hpp"

namespace zadezozad::indices::term {

IborIndex ibor(std::string_view name, const time::Currency& currency, std::int32_t tenor_months,
               time::DayCountFraction day_count, std::string_view calendar_code,
               std::uint16_t fixing_lag, bool end_of_month) {
    IborIndex index;
    index.name = std::string(name);
    index.currency = currency.to_string();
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
