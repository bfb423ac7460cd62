// The rows and totals of a compiled pass: the rows of the trades valued on
// the pool, then in trade order on the calling thread each book's sum, the
// coupons and trades left to record or report, and with a recording the one
// statement the total is recorded as. Reads every stage before it.
#pragma once

#include <expected>

#include "analytics/position_error.hpp"
#include "core/active_real.hpp"

namespace zadezozad::analytics::compiled {

struct PassWork;

// The rows of the trades the pass valued, on the pool: its value in the
// reporting currency when that is finite, its exchange rate known and
// nothing is left to record (`w.ready`).
void write_ready_rows(PassWork& w);

// In trade order on the calling thread: the total (`w.total`), and the
// coupons and trades the pass could not value, recorded or reported as the
// per-trade path does. A refusal is the pass's.
std::expected<void, PositionError> sum_rows(PassWork& w);

// With a recording, the total as one statement over each curve's weighted
// factors, the realised fixings owed, the exchange rates and what was
// recorded trade by trade.
ActiveReal recorded_total(PassWork& w);

}  // namespace zadezozad::analytics::compiled
