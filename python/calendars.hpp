#pragma once

// The Python class Calendar over a shared library calendar, for the bindings
// that take or return calendars (index conventions, schedules, year fractions).

#include <string_view>

#include <nanobind/nanobind.h>

#include "statics/calendars/calendar.hpp"

namespace zadezozad::py {

// The object behind a Python Calendar: one shared handle, never null.
struct PyCalendar {
    calendars::CalendarHandle handle;
};

// A new Calendar object sharing the handle.
nanobind::object calendar_object(calendars::CalendarHandle handle);

// The handle of a Calendar argument; TypeError naming the argument for any
// other object (a code string included).
calendars::CalendarHandle calendar_arg(nanobind::handle obj, std::string_view name);

}  // namespace zadezozad::py
