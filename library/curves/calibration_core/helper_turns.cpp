#include "curves/calibration_core/helper_turns.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "core/panic.hpp"

namespace zadezozad::curves {

namespace {

// The turns the helpers quote, each marked where its end is also the pillar
// of a helper of another kind.
std::vector<TurnWindow> helper_windows(std::span<const SharedHelper> helpers) {
    std::vector<TurnWindow> turns;
    std::vector<Date> others;
    others.reserve(helpers.size());
    for (const SharedHelper& helper : helpers) {
        if (const auto start = helper->turn_start()) {
            turns.push_back({*start, helper->pillar_date()});
        } else {
            others.push_back(helper->pillar_date());
        }
    }
    if (turns.empty()) return turns;
    if (!std::is_sorted(others.begin(), others.end())) std::sort(others.begin(), others.end());
    for (TurnWindow& turn : turns) turn.shares_end = std::binary_search(others.begin(), others.end(), turn.end);
    return turns;
}

// A refusal of one turn names it; one of the curve's scheme, the first.
BootstrapError turn_refusal(const CurveError& error, std::span<const TurnWindow> turns) {
    if (error.date != Date{}) return BootstrapError::unusable_helper(error.display(), error.date);
    const TurnWindow& first = turns.front();
    return BootstrapError::unusable_helper(
        fmt::format("the turn from {} to {}: {}", first.start.to_string(), first.end.to_string(), error.display()),
        first.end);
}

}  // namespace

std::expected<PiecewiseDiscountCurve, BootstrapError> with_helper_turns(PiecewiseDiscountCurve curve,
                                                                        std::span<const SharedHelper> helpers) {
    const std::vector<TurnWindow> turns = helper_windows(helpers);
    if (turns.empty()) return curve;
    auto turned = curve.with_turns(turns);
    if (!turned) return std::unexpected(turn_refusal(turned.error(), turns));
    return std::move(*turned);
}

std::expected<PiecewiseDiscountCurve, BootstrapError> seeded_with_helper_turns(Date reference_date,
                                                                               std::span<const Date> dates,
                                                                               std::span<const ActiveReal> log_dfs,
                                                                               Interpolation interpolation,
                                                                               std::span<const SharedHelper> helpers) {
    const std::vector<TurnWindow> turns = helper_windows(helpers);
    if (turns.empty()) panic("seeded_with_helper_turns: the helpers quote a turn");
    auto turned = PiecewiseDiscountCurve::assemble_with_turns(reference_date, dates, log_dfs, interpolation, turns);
    if (!turned) return std::unexpected(turn_refusal(turned.error(), turns));
    return std::move(*turned);
}

}  // namespace zadezozad::curves
