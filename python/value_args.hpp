#pragma once

#include <nanobind/nanobind.h>

#include <optional>
#include <string_view>

#include "statics/time/date.hpp"

namespace zadezozad::py {

// Plain value arguments taken as handles, so that the TypeError names the
// parameter: a datetime.date (a datetime is taken by its date) and a float
// (anything Python converts to float: an int, an object with __float__).
Date date_arg(nanobind::handle obj, std::string_view name);
double float_arg(nanobind::handle obj, std::string_view name);

// Python's float() of `obj`, except that an int beyond the doubles reads as
// the infinity of its sign (where float() overflows), so that every door
// refuses it as it refuses inf, naming the argument; none, with no Python
// error left set, for anything float() does not take.
std::optional<double> number_value(nanobind::handle obj);

// number_value of a Python float or int (a bool included); none for any
// other type, however it converts.
std::optional<double> float_or_int_value(nanobind::handle obj);

}  // namespace zadezozad::py
