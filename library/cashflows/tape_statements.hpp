#pragma once

#include <span>

#include "core/active_real.hpp"

namespace zadezozad::cashflows::statements {

// Multi-operand expressions recorded as one tape statement each, so that a
// leg of any length adds a fixed number of statements. Without an active tape
// they are plain sums; with one, only operands that carry slots become
// operations of the statement.

// Σ a_i b_i.
ActiveReal dot(std::span<const ActiveReal> a, std::span<const ActiveReal> b);
// Σ w_i a_i b_i with double weights.
ActiveReal weighted_dot(std::span<const double> w, std::span<const ActiveReal> a, std::span<const ActiveReal> b);
// Σ a_i.
ActiveReal sum(std::span<const ActiveReal> a);

}  // namespace zadezozad::cashflows::statements
