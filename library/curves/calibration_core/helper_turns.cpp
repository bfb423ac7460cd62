#include "curves/calibration_core/helper_turns.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace zadezozad::curves {

std::expected<PiecewiseDiscountCurve, BootstrapError> with_helper_turns(PiecewiseDiscountCurve curve,
                                                                        std::span<const SharedHelper> helpers) {
    std::vector<TurnWindow> turns;
    std::vector<Date> others;
    for (const SharedHelper& helper : helpers) {
        if (const auto start = helper->turn_start()) {
            turns.push_back({*start, helper->pillar_date()});
        } else {
            others.push_back(helper->pillar_date());
        }
    }
    std::sort(others.begin(), others.end());
    for (TurnWindow& turn : turns) turn.shares_end = std::binary_search(others.begin(), others.end(), turn.end);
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
