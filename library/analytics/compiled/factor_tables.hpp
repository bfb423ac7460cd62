// The discount factors of a compiled pass: one per (curve, day) a route's
// trades may read, evaluated plain on the pool before the walk. A list that
// reads few of those days marks the days it reads first and evaluates only
// those. Reads the pass's plan and the coupon walk's view of what a trade
// reads.
#pragma once

namespace zadezozad::analytics::compiled {

struct PassWork;

// Sizes every curve's table from its reference date to the last day a
// trade reads, places it in the pass's sensitivity arrays (`w.days` in
// all), and fills it.
void evaluate_factor_tables(PassWork& w);

}  // namespace zadezozad::analytics::compiled
