#include "curves/calibration_core/helper_turns.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace zadezozad::curves {

std::expected<PiecewiseDiscountCurve, BootstrapError> with_helper_turns(PiecewiseDiscountCurve curve,
                                                                        std::span<const SharedHelper> helpers) {
    std::vector<TurnWindow> turns;
    for (const SharedHelper& helper : helpers) {
        const auto start = helper->turn_start();
        if (!start) continue;
        const Date end = helper->pillar_date();
        const bool shared = std::any_of(helpers.begin(), helpers.end(), [&](const SharedHelper& other) {
            return !other->turn_start() && other->pillar_date() == end;
        });
        turns.push_back({*start, end, shared});
    }
    if (turns.empty()) return curve;
    auto turned = curve.with_turns(turns);
    if (!turned) {
        // A refusal of one turn names it; one of the curve's scheme, the first.
        if (turned.error().date != Date{}) {
            return std::unexpected(BootstrapError::unusable_helper(turned.error().display(), turned.error().date));
        }
        const TurnWindow& first = turns.front();
        return std::unexpected(BootstrapError::unusable_helper(
            fmt::format("the turn from {} to {}: {}", first.start.to_string(), first.end.to_string(),
                        turned.error().display()),
            first.end));
    }
    return std::move(*turned);
}

}  // namespace zadezozad::curves
