#pragma once

#include <cstdint>
#include <utility>

#include "statics/calendars/business_day_grid.hpp"
#include "statics/calendars/calendar.hpp"

namespace zadezozad::calendars {

// A calendar whose business days over a horizon are one precomputed grid:
// inside it a test reads one bit and a count two ranks, whatever the rules
// behind the grid cost; outside it the calendar's own rules answer.
class GridCalendar : public Calendar {
public:
    bool is_business_day(Date date) const final {
        const int bit = grid_.test(date);
        return bit >= 0 ? bit == 1 : open_outside(date);
    }
    // Inside the horizon two ranks answer; the rest lives out of line so that
    // this path stays a leaf call.
    std::int64_t business_days_between(Date start, Date end) const final {
        if (!(start < end)) return 0;
        if (auto within = grid_.count_within(start, end)) return *within;
        return count_across_horizon(start, end);
    }

    const BusinessDayGrid& grid() const { return grid_; }

protected:
    explicit GridCalendar(BusinessDayGrid grid) : grid_(std::move(grid)) {}

    // Whether a date outside the horizon is a business day.
    virtual bool open_outside(Date date) const = 0;
    // Business days in [a, b), a before b, for a stretch outside the horizon.
    virtual std::int64_t count_outside(Date a, Date b) const = 0;

private:
    // Business days in [start, end), start before end, where the range leaves
    // the horizon: the grid's share plus the stretches on either side.
    std::int64_t count_across_horizon(Date start, Date end) const;

    BusinessDayGrid grid_;
};

}  // namespace zadezozad::calendars
