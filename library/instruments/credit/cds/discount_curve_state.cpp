/*
 * Remembers what a discount curve's factors depend on and later tells whether a curve handed in is
 * still in that state. One walk peels shifts and rolls off a curve from the top down to its
 * piecewise base: remembering copies each layer on the way, comparing checks each against its
 * copy. A match needs the same addresses and the same contents. Comparing does not follow the kept
 * addresses, so the remembered curve need not still exist by then.
 */
#include "instruments/credit/cds/discount_curve_state.hpp"

#include "curves/rolled_curve.hpp"
#include "curves/shocked_curve.hpp"

namespace zadezozad::instruments::credit {

namespace {

// Slots count as well as values, since a number equal in value but recorded elsewhere carries its
// derivatives to another place on the tape. The comparison is exact, and a NaN never matches, not
// even itself.
bool same_numbers(const std::vector<ActiveReal>& kept, const std::vector<ActiveReal>& now) {
    if (kept.size() != now.size()) return false;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].value() != now[i].value() || kept[i].slot() != now[i].slot()) return false;
    }
    return true;
}

// Walks a curve's layers from `top` (past any handle), handing each shift
// and roll to `visit` (which stops the walk by returning false), to the
// piecewise curve beneath them; none where a layer is of another kind or the
// walk was stopped.
template <class Visit>
const curves::PiecewiseDiscountCurve* walk(const curves::YieldCurve* top, Visit&& visit) {
    const curves::YieldCurve* at = top;
    for (std::size_t depth = 0;; ++depth) {
        if (const auto* piecewise = dynamic_cast<const curves::PiecewiseDiscountCurve*>(at)) return piecewise;
        if (const auto* shocked = dynamic_cast<const curves::ShockedCurve*>(at)) {
            // A shift passes zero days and itself; a roll passes its days and null, which is how a
            // visitor tells the two apart.
            if (!visit(depth, *at, shocked->reference_date(), std::int64_t(0), shocked)) return nullptr;
            at = &curves::unwrap_handles(shocked->base());
        } else if (const auto* rolled = dynamic_cast<const curves::RolledCurve*>(at)) {
            if (!visit(depth, *at, rolled->reference_date(), rolled->shift_days(), nullptr)) return nullptr;
            at = &curves::unwrap_handles(rolled->base());
        } else {
            return nullptr;
        }
    }
}

}  // namespace

bool PiecewiseCurveState::same_curve(const curves::PiecewiseDiscountCurve& c) const {
    return &c == curve_ && c.reference_date() == reference_ && c.interp() == interp_ &&
           c.extrapolation() == extrapolation_ && c.tau_anchor().day_count == day_count_ && c.dates() == dates_ &&
           same_numbers(log_dfs_, c.log_dfs());
}

void PiecewiseCurveState::remember(const curves::PiecewiseDiscountCurve& c) {
    curve_ = &c;
    reference_ = c.reference_date();
    interp_ = c.interp();
    extrapolation_ = c.extrapolation();
    day_count_ = c.tau_anchor().day_count;
    dates_ = c.dates();
    log_dfs_ = c.log_dfs();
}

const curves::PiecewiseDiscountCurve* DiscountCurveState::base_of(const curves::YieldCurve& c) {
    return walk(&curves::unwrap_handles(c), [](auto&&...) { return true; });
}

bool DiscountCurveState::same_curve(const curves::YieldCurve& c) const {
    const curves::YieldCurve* top = &curves::unwrap_handles(c);
    if (top != curve_ || top->reference_date() != reference_) return false;
    std::size_t seen = 0;
    const auto* base = walk(top, [&](std::size_t depth, const curves::YieldCurve& layer, Date reference,
                                   std::int64_t shift_days, const curves::ShockedCurve* shocked) {
        // The stack may now be deeper than the one kept; this stops the walk before layers_ is
        // read past its end.
        if (depth >= layers_.size()) return false;
        const Layer& kept = layers_[depth];
        ++seen;
        if (&layer != kept.curve || reference != kept.reference || shift_days != kept.shift_days) return false;
        if (shocked == nullptr) return kept.taus.empty() && kept.magnitudes.empty();
        return shocked->taus() == kept.taus && same_numbers(kept.magnitudes, shocked->magnitudes());
    });
    // Fewer layers than kept would pass every check made on the way, so the count is compared too:
    // with two kept and one now walked, seen is 1 and the curve is refused.
    return base != nullptr && seen == layers_.size() && base_.same_curve(*base);
}

void DiscountCurveState::remember(const curves::YieldCurve& c) {
    curve_ = &curves::unwrap_handles(c);
    reference_ = curve_->reference_date();
    layers_.clear();
    const auto* base = walk(curve_, [&](std::size_t, const curves::YieldCurve& layer, Date reference,
                                   std::int64_t shift_days, const curves::ShockedCurve* shocked) {
        Layer& kept = layers_.emplace_back();
        kept.curve = &layer;
        kept.reference = reference;
        kept.shift_days = shift_days;
        if (shocked != nullptr) {
            kept.taus = shocked->taus();
            kept.magnitudes = shocked->magnitudes();
        }
        return true;
    });
    if (base != nullptr) base_.remember(*base);
}

}  // namespace zadezozad::instruments::credit
