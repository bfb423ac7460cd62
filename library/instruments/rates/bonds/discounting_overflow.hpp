#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "cashflows/cashflow.hpp"
#include "curves/yield_curve.hpp"
#include "instruments/rates/bonds/bond_error.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::instruments {

// Why a bond's figure `value` (`term` names it: "npv", "dirty price"), the
// sum of `flows` discounted on `discount`, is not finite when the flows
// themselves sum to a finite amount: the discounting, not the bond's terms,
// carried it out of the doubles. Names the discount factor of the first
// payment on or after `from` that overflows, as a swap names it, else the
// discounting as a whole. Nothing when the flows' own sum leaves the
// doubles: their terms carry it, and the caller names those.
std::optional<BondError> discounting_overflow(std::string_view bond, std::string_view term, double value,
                                              std::span<const cashflows::Cashflow> flows,
                                              const curves::YieldCurve& discount, Date from);

// `value` refused as check_finite_value refuses it, save that a value whose
// flows are finite is refused naming the discounting that overflows.
std::expected<void, BondError> check_discounted_value(std::string_view bond, std::string_view term, double value,
                                                      std::span<const cashflows::Cashflow> flows,
                                                      const curves::YieldCurve& discount, Date from);

}  // namespace zadezozad::instruments
