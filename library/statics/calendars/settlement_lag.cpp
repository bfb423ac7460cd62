#include "statics/calendars/settlement_lag.hpp"

#include <limits>

#include "core/panic.hpp"
#include "statics/calendars/joint_calendar.hpp"

namespace zadezozad::calendars {

std::expected<Date, CalendarError> SettlementLag::apply(Date trade_date) const {
    if (!calendar) panic("settlement lag has a calendar");
    Date base = trade_date;
    if (calendar_days) {
        auto stepped = trade_date.add_days(days);
        if (days == std::numeric_limits<std::int32_t>::min() || !stepped) {
            return std::unexpected(CalendarError{CalendarError::Kind::SettlementLagOverflow, {}});
        }
        base = *stepped;
    } else {
        auto stepped = calendar->add_business_days(trade_date, days);
        if (!stepped) return stepped;
        base = *stepped;
    }
    if (!settlement_calendar) return calendar->adjust_settlement(base, convention);
    // The linked calendar lives for this one roll only.
    auto linked = LinkedCalendar::create(calendar, settlement_calendar);
    if (!linked) return std::unexpected(std::move(linked.error()));
    return linked->adjust_settlement(base, convention);
}

}  // namespace zadezozad::calendars
