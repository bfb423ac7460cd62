/*
 * Puts the turns quoted among a list of helpers onto a discount curve, and works out which date
 * each helper's pillar solves. Each entry point reduces the helpers to turn windows kept in list
 * order. The curve judges whether it can carry them, and its errors come back as helper refusals
 * dated by a pillar.
 */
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
    // The binary search below needs the dates ascending.
    if (!std::is_sorted(others.begin(), others.end())) std::sort(others.begin(), others.end());
    // Only pillars of helpers without a turn are searched, so two turns ending on one day do not
    // mark each other.
    for (TurnWindow& turn : turns) turn.shares_end = std::binary_search(others.begin(), others.end(), turn.end);
    return turns;
}

// A refusal of one turn names it; one of the curve's scheme, the first.
BootstrapError turn_refusal(const CurveError& error, std::span<const TurnWindow> turns) {
    // A default date means the error names no turn of its own. The fallback reads the first turn,
    // so callers must rule out an empty list beforehand.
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

std::vector<Date> solved_pillar_dates(std::span<const SharedHelper> helpers) {
    std::vector<Date> dates;
    dates.reserve(helpers.size());
    for (const SharedHelper& helper : helpers) dates.push_back(helper->pillar_date());
    const std::vector<TurnWindow> turns = helper_windows(helpers);
    if (std::none_of(turns.begin(), turns.end(), [](const TurnWindow& t) { return t.shares_end; })) return dates;
    // A sorted copy, because the walk below pairs `turns` with the helpers by position.
    std::vector<TurnWindow> by_end = turns;
    std::sort(by_end.begin(), by_end.end(), [](const TurnWindow& a, const TurnWindow& b) { return a.end < b.end; });
    // The turn ending on `date` that shares it with no other helper: the
    // curve's chain of back-to-back turns runs through it.
    const auto chained_into = [&](Date date) -> const TurnWindow* {
        // Finds the first turn ending on the date; one whose end is shared stops the chain there.
        const auto at = std::lower_bound(by_end.begin(), by_end.end(), date,
                                         [](const TurnWindow& t, Date d) { return t.end < d; });
        return at != by_end.end() && at->end == date && !at->shares_end ? &*at : nullptr;
    };
    // helper_windows lists the turns in the helpers' order.
    std::size_t t = 0;
    for (std::size_t i = 0; i < helpers.size(); ++i) {
        if (!helpers[i]->turn_start()) continue;
        // The counter advances for every turn helper, before the shared-end test, or later helpers
        // would read another's window.
        const TurnWindow& turn = turns[t++];
        if (!turn.shares_end) continue;
        // With turns 28 to 30 December and 30 December to 2 January, and a deposit pillar on 2
        // January, the second turn steps back from 30 to 28 December and solves there, while the
        // first keeps 30 December. The walk ends because each turn is taken to start before its
        // end.
        Date first = turn.start;
        while (const TurnWindow* before = chained_into(first)) first = before->start;
        dates[i] = first;
    }
    return dates;
}

}  // namespace zadezozad::curves
