#pragma once

#include <vector>

#include "statics/calendars/business_day_grid.hpp"
#include "statics/calendars/grid_calendar.hpp"

namespace zadezozad::calendars {

// Closes a day when any member closes it. Inside 2000-2100 the joined
// business days are one precomputed grid, so tests and counts cost the same
// whatever the number of members; outside it the members are asked in order.
class JointCalendar final : public GridCalendar {
public:
    static constexpr std::size_t kMaxMembers = 64;

    // Any number of members up to kMaxMembers, none included (every day open).
    // A joint member is replaced by its own members, which count towards the
    // limit. Refused: members whose weekends together close all seven
    // weekdays.
    static std::expected<JointCalendar, CalendarError> create(std::vector<CalendarHandle> members);

    std::string_view name() const override { return "Joint"; }
    bool is_weekend(Date date) const override;
    bool is_holiday(Date date) const override { return !is_business_day(date) && !is_weekend(date); }

    const std::vector<CalendarHandle>& members() const { return members_; }

private:
    JointCalendar(std::vector<CalendarHandle> members, BusinessDayGrid grid)
        : GridCalendar(std::move(grid)), members_(std::move(members)) {}

    // Outside the horizon the members decide day by day; their own answers
    // there may still carry holidays of a caller-built member.
    bool open_outside(Date date) const override;
    std::int64_t count_outside(Date a, Date b) const override { return count_by_stepping(a, b); }

    std::vector<CalendarHandle> members_;
};

// A business calendar that answers every ordinary question, paired with a
// settlement calendar that only decides which days a settlement may land on.
class LinkedCalendar final : public Calendar {
public:
    // Refused when no weekday is open on both calendars (no settlement day
    // could ever be found).
    static std::expected<LinkedCalendar, CalendarError> create(CalendarHandle business, CalendarHandle settlement);

    std::string_view name() const override { return "Linked"; }
    bool is_weekend(Date date) const override { return business_->is_weekend(date); }
    bool is_holiday(Date date) const override { return business_->is_holiday(date); }
    bool is_business_day(Date date) const override {
        return !business_->is_weekend(date) && !business_->is_holiday(date);
    }
    bool is_settlement(Date date) const override { return settlement_->is_business_day(date); }

    std::int64_t business_days_between(Date start, Date end) const override {
        return business_->business_days_between(start, end);
    }
    std::int64_t business_days_between_inc(Date start, Date end, bool include_start,
                                           bool include_end) const override {
        return business_->business_days_between_inc(start, end, include_start, include_end);
    }

    const CalendarHandle& business() const { return business_; }
    const CalendarHandle& settlement() const { return settlement_; }

private:
    LinkedCalendar(CalendarHandle business, CalendarHandle settlement)
        : business_(std::move(business)), settlement_(std::move(settlement)) {}

    CalendarHandle business_;
    CalendarHandle settlement_;
};

}  // namespace zadezozad::calendars
