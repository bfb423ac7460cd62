#pragma once

#include <nanobind/nanobind.h>

#include <string_view>
#include <variant>

#include "statics/time/date.hpp"
#include "statics/time/period.hpp"

// The Python class `Tenor` is bound directly over the library's Period, so
// any binding can take one with nanobind::isinstance<time::Period> and
// nanobind::cast<time::Period>.
namespace zadezozad::py {

// A new Tenor object holding the period as it is (not normalised).
nanobind::object tenor_object(const time::Period& period);

// MaturityArg: a maturity or termination given as a date (a datetime counts,
// its time ignored), a Tenor (passed unchanged) or a period text. Anything
// else is the string-extraction TypeError naming `name`; an unparsable text
// is KorvaneError "invalid period: {}". None is not accepted: callers with an
// optional maturity test for it first.
std::variant<Date, time::Period> maturity_arg(nanobind::handle obj, std::string_view name);

}  // namespace zadezozad::py
