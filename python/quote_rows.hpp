#pragma once

// The argument vocabulary of the calibration and recipe bindings: quote rows,
// pillar locators, meeting locators, dates and template arguments, read from
// Python objects into library values. Failures raise the Python exceptions the
// calibration functions document.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nanobind/nanobind.h>

#include "statics/recipes/pillar_quote.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::py {

// A (type, curve_id, locator, value) or (type, curve_id, locator, value,
// convexity_adjustment) tuple. A row that is no tuple is a TypeError naming
// `name`; a tuple of another length (or a five-tuple with a bad item) the
// ValueError "expected tuple of length 4, but got tuple of length {}".
recipes::PillarQuote pillar_quote_from_row(nanobind::handle row, std::string_view name);

// A datetime.date, or a text: a contract label, an ISO date or a tenor.
recipes::AuthoredLocator parse_locator_arg(nanobind::handle obj);

// One locator (a date or a text) or an iterable of them, in order.
std::vector<recipes::AuthoredLocator> locator_args(nanobind::handle obj);

struct MeetingWindow {
    Date start;
    Date end;
};

// The nth seeded meeting after the valuation date, a meeting date, or an
// explicit window taken as given.
using MeetingLocatorArg = std::variant<std::uint64_t, Date, MeetingWindow>;

MeetingLocatorArg parse_meeting_locator(nanobind::handle obj);

// A datetime.date or an ISO "YYYY-MM-DD" text.
Date date_arg(nanobind::handle obj);

// A template code text (not checked here), or the registry code an
// OisTemplate, SwapTemplate, TenorBasisTemplate, FxSwapTemplate or
// BondTemplate carries.
std::string template_code(nanobind::handle obj);

}  // namespace zadezozad::py
