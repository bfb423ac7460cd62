// The coupons of a compiled swap the factor tables do not serve, valued on
// the pool under a recording with their derivatives taken by hand: d value
// / d factor into the chunk's row, d value / d fixing by the fixing's place
// (or listed), each owed only once the trade's whole value is known to be
// usable. What cannot be is recorded later, on the calling thread. Reads
// the pass's plan, the walk, the fixing tables and the seasoned coupons.
#pragma once

namespace zadezozad::analytics::compiled {

struct PassWork;

// With a recording: the trades' coupons whose fixing is known and the
// coupons the walk left, valued by hand on the pool where they can be
// (`w.by_hand`), each trade's first seasoned overnight coupon's realised
// days compounded there for the calling thread otherwise (`w.realised`).
void value_rest_recorded(PassWork& w);

}  // namespace zadezozad::analytics::compiled
