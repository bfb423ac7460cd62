#include "curves/curve_summary.hpp"

#include <fmt/format.h>

#include <span>
#include <string_view>

#include "core/number_text.hpp"

namespace zadezozad::curves {
namespace {

// The dates hold the reference-date anchor first; the pillars are the rest.
std::string pillar_summary(std::string_view name, Date reference, std::span<const Date> dates,
                           std::string_view scheme) {
    const std::size_t anchors = !dates.empty() && dates.front() == reference ? 1 : 0;
    const std::size_t pillars = dates.size() - anchors;
    if (pillars == 0) return fmt::format("{}({}, no pillars, {})", name, reference.to_string(), scheme);
    return fmt::format("{}({}, {} pillar{}, {}, to {})", name, reference.to_string(), pillars,
                       pillars == 1 ? "" : "s", scheme, dates.back().to_string());
}

}  // namespace

std::string describe(const PiecewiseDiscountCurve& curve) {
    std::string scheme(code(curve.interp()));
    if (curve.split()) scheme += fmt::format(" then {}", code(curve.split()->second));
    return pillar_summary("DiscountCurve", curve.reference_date(), curve.pillar_dates(), scheme);
}

std::string describe(const SurvivalCurve& curve) {
    return pillar_summary("SurvivalCurve", curve.reference_date(), curve.dates(), code(curve.interp()));
}

std::string describe(const IsdaSurvivalCurve& curve) {
    // Piecewise-flat hazards between the pillars.
    return pillar_summary("IsdaSurvivalCurve", curve.reference_date(), curve.pillar_dates(), "flat hazard");
}

std::string describe(const CalibratedCurves& curves) {
    std::string labels;
    for (const CurveSlot& slot : curves.slots) labels += (labels.empty() ? "" : ", ") + slot.label;
    for (const std::string& index : curves.telescoping) labels += (labels.empty() ? "" : ", ") + index;
    if (curves.slots.empty()) return "CalibratedCurves(" + labels + ")";
    const PiecewiseDiscountCurve& first = curves.slots.front().curve;
    const std::string summary =
        pillar_summary("", first.reference_date(), first.pillar_dates(), code(first.interp()));
    return fmt::format("CalibratedCurves({}; {}", labels, summary.substr(1));  // summary: "(date, n pillars, ...)"
}

std::string describe(const FlatHazardCurve& curve) {
    return fmt::format("FlatHazardCurve({}, hazard {})", curve.reference_date().to_string(),
                       core::plain_decimal(curve.hazard().value()));
}

}  // namespace zadezozad::curves
