/*
 * Looks up, extends and hands on the curves a calibration solved. CalibratedCurves finds a curve
 * by its role in the slot list. PeerCurves copies those curves into maps keyed by currency and
 * index name, where the helpers of a later calibration find them. The with_ methods consume the
 * object they are called on, so calls chain on temporaries.
 */
#include "curves/calibration_core/calibrated_curves.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/panic.hpp"
#include "statics/recipes/pillar_quote.hpp"

namespace zadezozad::curves {

std::string DroppedPillar::display() const {
    // The curve name "discount" is a fixed word here; another name such as X reads "X's forward
    // curve".
    const std::string whose = curve == "discount" ? std::string("the discount curve") : curve + "'s forward curve";
    return fmt::format("pillar {} {} {} of {} was dropped: the later-declared pillar {} {} {} falls on the same "
                       "date, {} (later pillar wins)",
                       dropped.kind, dropped.curve_id, recipes::locator_str(dropped.locator), whose, covering.kind,
                       covering.curve_id, recipes::locator_str(covering.locator), date.to_string());
}

const PiecewiseDiscountCurve& CalibratedCurves::discount() const {
    for (const auto& slot : slots) {
        if (slot.role.is_discount()) return slot.curve;
    }
    // Holds only while there is exactly one slot: with two slots and no discount role among them,
    // the call panics.
    if (slots.size() == 1) return slots.front().curve;
    panic("CalibratedCurves has a discount slot or a single self-discounting slot");
}

const PiecewiseDiscountCurve* CalibratedCurves::forward(std::string_view index) const {
    for (const auto& slot : slots) {
        if (slot.role.is_forward_of(index)) return &slot.curve;
    }
    // Slots are searched first, so a solved forward curve wins over a telescoping entry of the
    // same name.
    if (std::find(telescoping.begin(), telescoping.end(), index) != telescoping.end()) return &discount();
    return nullptr;
}

CalibratedCurves CalibratedCurves::with_forward_slot(std::string_view index, PiecewiseDiscountCurve curve) && {
    // Growing the vector can move the slots, so references taken earlier from discount() or
    // forward() must not be used after this.
    slots.push_back({std::move(curve), CurveRole::forward(std::string(index)), std::string(index)});
    return std::move(*this);
}

PeerCurves PeerCurves::from_calibrated(time::Currency currency, const CalibratedCurves& curves) {
    PeerCurves peers;
    peers.discounts_.insert_or_assign(currency, curves.discount());
    // Only forward slots are copied; a telescoping name gets no entry of its own.
    for (const auto& slot : curves.slots) {
        if (slot.role.kind == CurveRole::Kind::Forward) peers.forwards_.insert_or_assign(slot.role.name, slot.curve);
    }
    return peers;
}

PeerCurves PeerCurves::with_forward(std::string_view index, PiecewiseDiscountCurve curve) && {
    forwards_.insert_or_assign(std::string(index), std::move(curve));
    return std::move(*this);
}

PeerCurves PeerCurves::with_discount(time::Currency currency, PiecewiseDiscountCurve curve) && {
    discounts_.insert_or_assign(currency, std::move(curve));
    return std::move(*this);
}

const PiecewiseDiscountCurve* PeerCurves::forward(std::string_view index) const {
    // The map's transparent comparator lets a string_view be looked up without building a string.
    const auto it = forwards_.find(index);
    return it == forwards_.end() ? nullptr : &it->second;
}

const PiecewiseDiscountCurve* PeerCurves::discount(time::Currency currency) const {
    const auto it = discounts_.find(currency);
    return it == discounts_.end() ? nullptr : &it->second;
}

std::vector<ActiveReal> BaseComposed::register_pillars_as_inputs() {
    panic("the calibration overlay is read-only; pillars register on the layer");
}

// A copy would hold the same two borrowed pointers and could outlive the curves behind them.
CurveBox BaseComposed::clone_box() const { panic("the calibration overlay is ephemeral and never cloned"); }

}  // namespace zadezozad::curves
