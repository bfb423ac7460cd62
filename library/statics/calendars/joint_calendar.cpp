#include "statics/calendars/joint_calendar.hpp"

#include <algorithm>

#include "core/panic.hpp"
#include "statics/calendars/data_calendar.hpp"

namespace zadezozad::calendars {
namespace {

// The weekend of a calendar read off one week: weekends are fixed weekdays for
// every calendar kind of the library. 2101-01-03 is a Monday past every
// built-in horizon.
std::uint8_t weekend_of(const Calendar& c) {
    static const Date monday = *Date::from_ymd(2101, 1, 3);
    std::uint8_t mask = 0;
    for (int i = 0; i < 7; ++i) {
        if (c.is_weekend(*monday.add_days(i))) mask |= static_cast<std::uint8_t>(1u << i);
    }
    return mask;
}

}  // namespace

std::expected<JointCalendar, CalendarError> JointCalendar::create(std::vector<CalendarHandle> given) {
    // A joint member contributes its own members: the union is the same, and
    // a test outside the horizon then asks each plain calendar once instead
    // of once per path through nested joints (which grows as members^depth).
    std::size_t total = 0;
    for (const auto& m : given) {
        if (!m) panic("joint calendar member is a calendar");
        const auto* joint = dynamic_cast<const JointCalendar*>(m.get());
        total += joint ? joint->members_.size() : 1;
    }
    if (total > kMaxMembers) {
        return std::unexpected(CalendarError{CalendarError::Kind::TooManyMembers, std::to_string(total)});
    }
    std::vector<CalendarHandle> members;
    members.reserve(total);
    for (auto& m : given) {
        if (const auto* joint = dynamic_cast<const JointCalendar*>(m.get())) {
            members.insert(members.end(), joint->members_.begin(), joint->members_.end());
        } else {
            members.push_back(std::move(m));
        }
    }
    std::uint8_t weekend = 0;
    for (const auto& m : members) weekend |= weekend_of(*m);
    if (weekend == 0x7f) {
        return std::unexpected(CalendarError{CalendarError::Kind::AllDaysClosed, "the joint members' weekends"});
    }
    const Date start = horizon_start();
    const auto day_count = static_cast<std::uint32_t>(horizon_last() - start + 1);
    auto grid = BusinessDayGrid::from_test(start, day_count, [&](Date d) {
        return std::all_of(members.begin(), members.end(), [d](const CalendarHandle& m) { return m->is_business_day(d); });
    });
    return JointCalendar(std::move(members), std::move(grid));
}

bool JointCalendar::is_weekend(Date date) const {
    return std::any_of(members_.begin(), members_.end(), [date](const CalendarHandle& m) { return m->is_weekend(date); });
}

bool JointCalendar::open_outside(Date date) const {
    return std::all_of(members_.begin(), members_.end(),
                       [date](const CalendarHandle& m) { return m->is_business_day(date); });
}

std::expected<LinkedCalendar, CalendarError> LinkedCalendar::create(CalendarHandle business,
                                                                    CalendarHandle settlement) {
    if (!business || !settlement) panic("linked calendar parts are calendars");
    if ((weekend_of(*business) | weekend_of(*settlement)) == 0x7f) {
        return std::unexpected(
            CalendarError{CalendarError::Kind::AllDaysClosed, "the linked business and settlement weekends"});
    }
    return LinkedCalendar(std::move(business), std::move(settlement));
}

}  // namespace zadezozad::calendars
