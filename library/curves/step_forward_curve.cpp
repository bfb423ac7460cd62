/*
 * Pairs a piecewise discount curve with one knot kind for each free pillar and leaves the
 * discounting to that inner curve. The checked route, from_calibrated, compares knots with pillars
 * date by date and then hands over to assemble, which keeps the kinds and builds the object. The
 * knots' own dates are not stored, so afterwards a kind belongs to its pillar by position alone.
 */
#include "curves/step_forward_curve.hpp"

#include <fmt/format.h>

#include "core/panic.hpp"
#include "curves/debug_format.hpp"

namespace zadezozad::curves {

std::expected<StepForwardCurve, CurveError> StepForwardCurve::from_calibrated(
    PiecewiseDiscountCurve curve, std::span<const time::KnottedDate> knots) {
    if (knots.empty()) return std::unexpected(CurveError::empty_knot_schedule());
    const std::vector<Date> dates = curve.pillar_dates();
    // Knots that exist but do not sit one to one on the pillars form no step
    // curve; that is a different fault from having no knots at all.
    if (knots.size() != dates.size()) {
        return std::unexpected(CurveError::of(
            CurveError::Kind::InvalidInput,
            fmt::format("{} step knots for {} pillars after the anchor: a step curve needs one knot on each pillar "
                        "after the anchor",
                        knots.size(), dates.size())));
    }
    // The counts agree by now, so dates[k] is in range. Order matters too: the right dates in
    // swapped places fail at the first one out of position.
    for (std::size_t k = 0; k < knots.size(); ++k) {
        if (knots[k].date != dates[k]) {
            return std::unexpected(CurveError::of(
                CurveError::Kind::InvalidInput,
                fmt::format("step knot {} does not fall on the curve's pillar {}: a step curve needs one knot on "
                            "each pillar after the anchor",
                            knots[k].date.to_string(), dates[k].to_string())));
        }
    }
    return assemble(std::move(curve), knots);
}

StepForwardCurve StepForwardCurve::assemble(PiecewiseDiscountCurve curve, std::span<const time::KnottedDate> knots) {
    std::vector<time::KnotKind> kinds;
    kinds.reserve(knots.size());
    for (const time::KnottedDate& knot : knots) kinds.push_back(knot.kind);
    const std::size_t free_pillars = curve.pillar_count();
    // Only counts are compared here, so a direct caller answers for the dates and their order.
    if (kinds.size() != free_pillars) {
        panic(fmt::format("StepForwardCurve: knot sidecar ({}) must align with free pillars ({})", kinds.size(),
                          free_pillars));
    }
    // Replaces whatever extrapolation the curve arrived with, and has to happen before the curve
    // is moved into the result.
    curve.set_extrapolation(Extrapolation::Continue);
    return StepForwardCurve(std::move(curve), std::move(kinds));
}

std::string StepForwardCurve::debug() const {
    return fmt::format("StepForwardCurve {{ inner: {}, knot_kinds: {} }}", inner_.debug(),
                       debug_list(knot_kinds_, [](const time::KnotKind& kind) { return kind.debug(); }));
}

}  // namespace zadezozad::curves
