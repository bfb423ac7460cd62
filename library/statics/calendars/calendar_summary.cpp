/*
 * Builds a calendar's printed summary by walking down its structure: joint and linked calendars
 * recurse into their parts, and any other kind contributes its own name.
 */
#include "statics/calendars/calendar_summary.hpp"

#include "statics/calendars/joint_calendar.hpp"

namespace zadezozad::calendars {
namespace {

std::string centres(const Calendar& calendar) {
    if (const auto* joint = dynamic_cast<const JointCalendar*>(&calendar)) {
        std::string out;
        for (const CalendarHandle& member : joint->members()) {
            if (!out.empty()) out += "+";
            out += centres(*member);
        }
        // A joint calendar with no members leaves the text empty and prints as Calendar(Null).
        return out.empty() ? std::string("Null") : out;
    }
    if (const auto* linked = dynamic_cast<const LinkedCalendar*>(&calendar)) {
        return centres(*linked->business()) + " settling " + centres(*linked->settlement());
    }
    return std::string(calendar.name());
}

}  // namespace

std::string describe(const Calendar& calendar) { return "Calendar(" + centres(calendar) + ")"; }

}  // namespace zadezozad::calendars
