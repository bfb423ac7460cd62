#include "curves/calibration_core/one_curve_calibration.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "curves/calibration_core/helper_order.hpp"
#include "curves/calibration_core/staged_bootstrap.hpp"

namespace zadezozad::curves {

std::expected<void, BootstrapError> refuse_peer_reads(std::span<const SharedHelper> helpers) {
    // The system's own rule, given nothing beside the one curve.
    const auto none = [](std::string_view) { return false; };
    for (const auto& helper : helpers) {
        if (auto reads = check_peer_reads(*helper, nullptr, none, false); !reads) return reads;
    }
    return {};
}

namespace {

bool takes_bootstrap(const OneCurveSettings& settings) {
    return !settings.fixings && !settings.pillars && !settings.smoothing && !settings.split && !settings.base &&
           settings.extrapolation != Extrapolation::Continue && settings.self_discounting.empty();
}

}  // namespace

std::expected<PiecewiseDiscountCurve, BootstrapError> calibrate_one_curve(Date reference_date,
                                                                          std::span<const SharedHelper> helpers,
                                                                          const OneCurveSettings& settings) {
    if (auto reads = refuse_peer_reads(helpers); !reads) return std::unexpected(reads.error());
    if (takes_bootstrap(settings)) {
        // The list is a set: read in its one canonical order.
        const std::vector<double> unit(helpers.size(), 1.0);
        std::vector<SharedHelper> ordered;
        ordered.reserve(helpers.size());
        for (const std::size_t i : canonical_helper_order(helpers, unit)) ordered.push_back(helpers[i]);
        return solve_curve(reference_date, ordered, settings.interpolation, Extrapolation::Flat, nullptr,
                           SolveContext{});
    }
    CalibrationSystem system(reference_date, settings.interpolation, settings.extrapolation);
    system.pillars = settings.pillars;
    system.smoothing = settings.smoothing;
    system.split = settings.split;
    system.base = settings.base;
    for (const auto& name : settings.self_discounting) system = std::move(system).with_self_discounting(name);
    // Every index reads the one curve: its helpers pin it, as the bootstrap
    // prices them, and no projection slot is solved beside it.
    for (const auto& helper : helpers) {
        const CurveRole role = helper->pillar_curve();
        if (role.kind == CurveRole::Kind::Forward) system = std::move(system).with_self_discounting(role.name);
    }
    if (settings.fixings) system = std::move(system).with_fixings(settings.fixings);
    for (const auto& helper : helpers) system.add_weighted_helper(helper, 1.0);
    auto solved = system.calibrate();
    if (!solved) return std::unexpected(std::move(solved.error()));
    // Every helper joined the discount list, so the bundle is its one slot.
    return std::move(solved->slots.front().curve);
}

}  // namespace zadezozad::curves
