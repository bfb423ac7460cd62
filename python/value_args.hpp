#pragma once

#include <nanobind/nanobind.h>

#include <string_view>

#include "statics/time/date.hpp"

namespace zadezozad::py {

// Plain value arguments taken as handles, so that the TypeError names the
// parameter: a datetime.date (a datetime is taken by its date) and a float
// (anything Python converts to float: an int, an object with __float__).
Date date_arg(nanobind::handle obj, std::string_view name);
double float_arg(nanobind::handle obj, std::string_view name);

}  // namespace zadezozad::py
