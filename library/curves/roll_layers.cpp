#include "curves/roll_layers.hpp"

#include <optional>
#include <vector>

#include "curves/carried_shock_curve.hpp"
#include "curves/rolled_curve.hpp"
#include "curves/shocked_curve.hpp"
#include "curves/translated_curve.hpp"

namespace zadezozad::curves {

namespace {

// The layers of a moved curve, from the top.
struct Layers {
    std::vector<const ShockedCurve*> shocks;  // laid since the last move, top first
    std::int64_t roll_days = 0;
    bool rolled = false;
    const CarriedShockCurve* outer = nullptr;  // between the roll and the translation
    const TranslatedCurve* translation = nullptr;
    const CarriedShockCurve* inner = nullptr;  // under the translation, or the only one
    const YieldCurve* core = nullptr;
};

Layers peel(const YieldCurve& curve) {
    Layers layers;
    const YieldCurve* at = &unwrap_handles(curve);
    while (const auto* shocked = dynamic_cast<const ShockedCurve*>(at)) {
        layers.shocks.push_back(shocked);
        at = &unwrap_handles(shocked->base());
    }
    if (const auto* rolled = dynamic_cast<const RolledCurve*>(at)) {
        layers.rolled = true;
        layers.roll_days = rolled->shift_days();
        at = &unwrap_handles(rolled->base());
    }
    if (const auto* carried = dynamic_cast<const CarriedShockCurve*>(at)) {
        const YieldCurve* below = &unwrap_handles(carried->base());
        if (dynamic_cast<const TranslatedCurve*>(below) == nullptr) {
            layers.inner = carried;
            layers.core = below;
            return layers;
        }
        layers.outer = carried;
        at = below;
    }
    if (const auto* translated = dynamic_cast<const TranslatedCurve*>(at)) {
        layers.translation = translated;
        at = &unwrap_handles(translated->base());
        if (const auto* carried = dynamic_cast<const CarriedShockCurve*>(at)) {
            layers.inner = carried;
            at = &unwrap_handles(carried->base());
        }
    }
    layers.core = at;
    return layers;
}

// The carried shocks of `below`, then `above`, then the shocks laid on top
// (read `roll_days` later, as the roll above them reads its base).
CarriedShocks carried(const CarriedShockCurve* below, const CarriedShockCurve* above,
                      const std::vector<const ShockedCurve*>& shocks, std::int64_t roll_days) {
    CarriedShocks sum;
    if (below != nullptr) sum.lay(below->shocks());
    if (above != nullptr) sum.lay(above->shocks());
    for (auto shock = shocks.rbegin(); shock != shocks.rend(); ++shock) sum.lay(**shock, roll_days);
    return sum;
}

CurveBox over(CurveBox base, CarriedShocks shocks) {
    if (shocks.empty()) return base;
    return std::make_unique<CarriedShockCurve>(std::move(base), std::move(shocks));
}

}  // namespace

CurveBox layered_roll(const YieldCurve& curve, std::int64_t shift_days, Date reference_date) {
    const Layers layers = peel(curve);
    const std::int64_t shift = layers.roll_days + shift_days;
    if (layers.translation != nullptr) {
        // The shocks above the translation stay above it: its anchor would
        // otherwise subtract them where it reads the base.
        CarriedShocks outer = carried(nullptr, layers.outer, layers.shocks, layers.roll_days);
        return std::make_unique<RolledCurve>(over(layers.translation->clone_box(), std::move(outer)), shift,
                                             reference_date);
    }
    CarriedShocks inner = carried(layers.inner, nullptr, layers.shocks, layers.roll_days);
    return std::make_unique<RolledCurve>(over(layers.core->clone_box(), std::move(inner)), shift, reference_date);
}

std::expected<CurveBox, CurveError> layered_translation(const YieldCurve& curve, Date reference_date) {
    const Layers layers = peel(curve);
    // DF(d - s) / DF(r - s) under a roll by s: the base translated to r - s,
    // every shock beneath the translation, which drops what each adds there.
    auto anchor = reference_date.add_days(-layers.roll_days);
    if (!anchor) return std::unexpected(CurveError::before_reference_date(reference_date, curve.reference_date()));
    CarriedShocks shocks = carried(layers.inner, layers.outer, layers.shocks, layers.roll_days);
    auto translated = TranslatedCurve::create(over(layers.core->clone_box(), std::move(shocks)), *anchor);
    if (!translated) return std::unexpected(std::move(translated.error()));
    CurveBox moved = std::make_unique<TranslatedCurve>(std::move(*translated));
    if (!layers.rolled) return moved;
    return std::make_unique<RolledCurve>(std::move(moved), layers.roll_days, reference_date);
}

std::optional<ShocksOverCore> shocks_over_core(const YieldCurve& curve) {
    const Layers layers = peel(curve);
    if (layers.rolled || layers.translation != nullptr) return std::nullopt;
    return ShocksOverCore{layers.core, carried(layers.inner, nullptr, layers.shocks, 0)};
}

}  // namespace zadezozad::curves
