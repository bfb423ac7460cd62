#include "statics/calendars/grid_calendar.hpp"

#include <algorithm>

namespace zadezozad::calendars {

std::int64_t GridCalendar::count_across_horizon(Date start, Date end) const {
    auto n = static_cast<std::int64_t>(grid_.count_in_horizon(start, end));
    if (start < grid_.start()) n += count_outside(start, std::min(grid_.start(), end));
    const std::int64_t after = grid_.end_serial();
    if (after < end.serial()) {
        // The horizon ends inside the date range here, since end lies beyond it.
        n += count_outside(*Date::from_serial(std::max<std::int64_t>(start.serial(), after)), end);
    }
    return n;
}

}  // namespace zadezozad::calendars
