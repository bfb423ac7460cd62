#include "curves/credit/survival_roll_layers.hpp"

#include <vector>

#include "curves/credit/carried_hazard_curve.hpp"
#include "curves/credit/rolled_survival_curve.hpp"
#include "curves/credit/shocked_survival_curve.hpp"

namespace zadezozad::curves {

namespace {

// The layers of a moved survival curve, from the top.
struct Layers {
    std::vector<const ShockedSurvivalCurve*> shifts;  // laid since the last move, top first
    std::int64_t roll_days = 0;
    bool rolled = false;
    const CarriedHazardCurve* outer = nullptr;  // between the roll and the conditioning
    const RolledSurvivalCurve* conditioning = nullptr;
    const CarriedHazardCurve* inner = nullptr;  // under the conditioning, or the only one
    const DefaultTermStructure* core = nullptr;
};

const RolledSurvivalCurve* conditioning_of(const DefaultTermStructure* curve) {
    const auto* rolled = dynamic_cast<const RolledSurvivalCurve*>(curve);
    return rolled != nullptr && rolled->shift_days() == 0 ? rolled : nullptr;
}

Layers peel(const DefaultTermStructure& curve) {
    Layers layers;
    const DefaultTermStructure* at = &curve;
    while (const auto* shocked = dynamic_cast<const ShockedSurvivalCurve*>(at)) {
        layers.shifts.push_back(shocked);
        at = &shocked->base();
    }
    if (const auto* rolled = dynamic_cast<const RolledSurvivalCurve*>(at); rolled != nullptr && rolled->shift_days() != 0) {
        layers.rolled = true;
        layers.roll_days = rolled->shift_days();
        at = &rolled->base();
    }
    if (const auto* carried = dynamic_cast<const CarriedHazardCurve*>(at)) {
        if (conditioning_of(&carried->base()) == nullptr) {
            layers.inner = carried;
            layers.core = &carried->base();
            return layers;
        }
        layers.outer = carried;
        at = &carried->base();
    }
    if (const auto* conditioning = conditioning_of(at)) {
        layers.conditioning = conditioning;
        at = &conditioning->base();
        if (const auto* carried = dynamic_cast<const CarriedHazardCurve*>(at)) {
            layers.inner = carried;
            at = &carried->base();
        }
    }
    layers.core = at;
    return layers;
}

// The carried shifts of `below`, then `above`, then the shifts laid on top
// (read `roll_days` later, as the roll above them reads its base).
CarriedHazardShifts carried(const CarriedHazardCurve* below, const CarriedHazardCurve* above,
                            const std::vector<const ShockedSurvivalCurve*>& shifts, std::int64_t roll_days) {
    CarriedHazardShifts sum;
    if (below != nullptr) sum.lay(below->shifts());
    if (above != nullptr) sum.lay(above->shifts());
    for (auto shift = shifts.rbegin(); shift != shifts.rend(); ++shift) sum.lay(**shift, roll_days);
    return sum;
}

OwnedDefaultCurve over(OwnedDefaultCurve base, CarriedHazardShifts shifts) {
    if (shifts.empty()) return base;
    return std::make_unique<CarriedHazardCurve>(std::move(base), std::move(shifts));
}

std::expected<OwnedDefaultCurve, CreditCurveError> boxed(std::expected<RolledSurvivalCurve, CreditCurveError> curve) {
    if (!curve) return std::unexpected(std::move(curve.error()));
    return std::make_unique<RolledSurvivalCurve>(std::move(*curve));
}

}  // namespace

std::expected<OwnedDefaultCurve, CreditCurveError> layered_conditional(const DefaultTermStructure& curve,
                                                                       Date reference_date) {
    const Layers layers = peel(curve);
    // S(d - s) / S(r - s) under a roll by s: the base conditioned on r - s,
    // every shift beneath the conditioning, which drops what each adds there.
    auto anchor = reference_date.add_days(-layers.roll_days);
    if (!anchor) {
        return std::unexpected(CreditCurveError::before_reference("RolledSurvivalCurve::conditional", reference_date,
                                                                  curve.reference_date()));
    }
    CarriedHazardShifts shifts = carried(layers.inner, layers.outer, layers.shifts, layers.roll_days);
    auto conditioned = boxed(RolledSurvivalCurve::conditional(over(layers.core->clone_box(), std::move(shifts)), *anchor));
    if (!conditioned || !layers.rolled) return conditioned;
    return boxed(RolledSurvivalCurve::in_tenor(std::move(*conditioned), reference_date));
}

std::expected<OwnedDefaultCurve, CreditCurveError> layered_in_tenor(const DefaultTermStructure& curve,
                                                                    Date reference_date) {
    const Layers layers = peel(curve);
    if (layers.conditioning != nullptr) {
        // The shifts above the conditioning stay above it: it would otherwise
        // divide them out where it reads the base.
        CarriedHazardShifts outer = carried(nullptr, layers.outer, layers.shifts, layers.roll_days);
        return boxed(RolledSurvivalCurve::in_tenor(over(layers.conditioning->clone_box(), std::move(outer)), reference_date));
    }
    CarriedHazardShifts inner = carried(layers.inner, nullptr, layers.shifts, layers.roll_days);
    return boxed(RolledSurvivalCurve::in_tenor(over(layers.core->clone_box(), std::move(inner)), reference_date));
}

}  // namespace zadezozad::curves
