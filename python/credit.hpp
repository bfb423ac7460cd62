#pragma once

#include <nanobind/nanobind.h>

#include <optional>
#include <string_view>

#include "instruments/rates/swaps/swap_side.hpp"
#include "statics/templates/cds_template.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::py {

// A SwapSide member; a code string or anything else is a TypeError naming `name`.
instruments::SwapSide side_member_arg(nanobind::handle obj, std::string_view name);
// None (or omitted) gives nullopt, else a float.
std::optional<double> optional_recovery_arg(nanobind::handle obj, std::string_view name);
// The built-in template of "CDX.NA.IG" or "ITRAXX.EUROPE", byte for byte;
// anything else raises KorvaneError naming the known families.
templates::CreditIndexTemplate family_template(std::string_view name);
// A whole number of years for a standard credit contract: 0 is refused.
std::uint32_t tenor_years_arg(nanobind::handle obj, std::string_view name);

}  // namespace zadezozad::py
