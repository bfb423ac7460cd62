#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "curves/carried_shocks.hpp"
#include "curves/yield_curve.hpp"

namespace zadezozad::curves {

// A curve moved day after day, with scenario shocks laid on it between the
// moves, is kept in one shape however long the chain: a roll in time to
// maturity over the shocks laid since a translation, over that translation,
// over the shocks laid before it, over the curve the first move started
// from. Each move carries the shocks laid on top down into that shape (a
// translation drops the constant a shock adds at its new anchor, a roll
// reads the shock at the earlier day it came from), so a read costs what a
// read after one move and one shock does.

// The curve rolled by `shift_days` in time to maturity, anchored at
// `reference_date`.
CurveBox layered_roll(const YieldCurve& curve, std::int64_t shift_days, Date reference_date);
// The curve translated to `reference_date`, which the caller has checked the
// curve can read.
std::expected<CurveBox, CurveError> layered_translation(const YieldCurve& curve, Date reference_date);

// A curve read as the scenario shocks laid straight over the curve beneath
// them, with no move between: that curve, and the shocks summed as one
// carried layer reads them. None where a roll or a translation lies between,
// whose move a curve laid again under the shocks would lose.
struct ShocksOverCore {
    const YieldCurve* core = nullptr;
    CarriedShocks shocks;
};
std::optional<ShocksOverCore> shocks_over_core(const YieldCurve& curve);

}  // namespace zadezozad::curves
