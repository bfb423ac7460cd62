/*
 * Keeps a stack of hazard shifts and answers their summed effect on the log survival and on the
 * hazard. Laying a new shift freezes the one that was live, so at most one shift keeps a tape slot
 * while the earlier ones become plain numbers. Frozen shifts go either into one running line in
 * the day serial or into slow_, and log_shift adds both to the live term. For risk, register_live
 * must run before live_rows has an adjoint to report.
 */
#include "curves/credit/carried_hazard_shifts.hpp"

#include <fmt/format.h>

#include "core/debug_f64.hpp"
#include "core/debug_quote.hpp"
#include "curves/credit/shocked_survival_curve.hpp"
#include "curves/debug_format.hpp"
#include "curves/tape_inputs.hpp"
#include "statics/time/year_fraction_kinks.hpp"

namespace zadezozad::curves {

void CarriedHazardShifts::lay(const ShockedSurvivalCurve& shocked, std::int64_t offset_days) {
    if (live_) freeze(*live_);
    live_ = Shift{shocked.tau_anchor(), offset_days, shocked.shift().passive(), shocked.label()};
}

// Shifts already here are frozen before those of `later` come in, as they lie beneath them. An
// empty `later` returns first, so it does not cost this object its live shift.
void CarriedHazardShifts::lay(const CarriedHazardShifts& later) {
    if (later.empty()) return;
    if (live_) freeze(*live_);
    // Needed when `later` has no live shift: the one just frozen would otherwise stay live too and
    // count twice.
    live_.reset();
    if (later.frozen_count_ > 0) {
        for (const Shift& slow : later.slow_) freeze(slow);
        if (later.basis_) {
            // Two lines in the day add as one, moved to this one's origin.
            if (!basis_) {
                basis_ = later.basis_;
                origin_ = later.origin_;
            }
            fixed_total_ += later.fixed_total_;
            weighted_ += later.weighted_ + later.fixed_total_ * static_cast<double>(later.origin_ - origin_);
            // Only the part of `later` on its line is added here, since freeze above has already
            // counted the slow shifts in both the total and the number.
            frozen_total_ += later.fixed_total_;
            frozen_count_ += later.frozen_count_ - later.slow_.size();
        }
    }
    if (later.live_) {
        live_ = later.live_;
        live_->magnitude = live_->magnitude.passive();
    }
}

void CarriedHazardShifts::freeze(const Shift& shift) {
    ++frozen_count_;
    const double m = shift.magnitude.value();
    frozen_total_ += m;
    // The first shift with a fast basis sets the basis of the line. One with another basis, or
    // with none, cannot share its divisor and is kept whole in slow_.
    if (!shift.tau.fast_basis || (basis_ && *basis_ != *shift.tau.fast_basis)) {
        slow_.push_back(Shift{shift.tau, shift.offset, m, shift.label});
        return;
    }
    // Moving the date forward by the offset equals moving the anchor back by it, so the offset
    // need not be kept for shifts on the line.
    const auto anchor = static_cast<std::int32_t>(shift.tau.reference_date.serial() - shift.offset);
    if (!basis_) {
        basis_ = shift.tau.fast_basis;
        origin_ = anchor;
    }
    fixed_total_ += m;
    // Shifts of 0.01 anchored at serial 100 and 0.02 at 110 give origin 100, total 0.03 and
    // weighted 0.2. At serial 120 the line reads 0.03 x 20 - 0.2 = 0.4, the same as 0.01 x 20 +
    // 0.02 x 10.
    weighted_ += m * static_cast<double>(anchor - origin_);
}

double CarriedHazardShifts::time_at(const Shift& shift, Date date) {
    if (shift.tau.fast_basis) {
        return static_cast<double>(date.serial() + shift.offset - shift.tau.reference_date.serial()) /
               *shift.tau.fast_basis;
    }
    // A day the offset takes off the calendar is one no valuation reads.
    const auto moved = date.add_days(shift.offset);
    // When the moved day does not exist, the time is read at the unmoved date instead of failing.
    return shift.tau.time(moved ? *moved : date);
}

ActiveReal CarriedHazardShifts::log_shift(Date date) const {
    double frozen = 0.0;
    if (basis_) frozen = -(fixed_total_ * static_cast<double>(date.serial() - origin_) - weighted_) / *basis_;
    for (const Shift& slow : slow_) frozen += slow.magnitude.value() * -time_at(slow, date);
    if (!live_) return ActiveReal(frozen);
    // Only this product can carry a tape slot; everything frozen enters as a constant.
    return ActiveReal(frozen) + live_->magnitude * ActiveReal(-time_at(*live_, date));
}

ActiveReal CarriedHazardShifts::hazard_shift() const {
    if (!live_) return ActiveReal(frozen_total_);
    return ActiveReal(frozen_total_) + live_->magnitude;
}

void CarriedHazardShifts::add_time_kinks(Date from, Date to, std::vector<Date>& out) const {
    const auto add = [&](const Shift& shift) {
        if (shift.tau.fast_basis) return;
        const auto moved_from = from.add_days(shift.offset);
        const auto moved_to = to.add_days(shift.offset);
        if (!moved_from || !moved_to) return;
        // Taken anew for each shift, so that its kinks are merged into all the dates gathered
        // before it.
        const std::size_t middle = out.size();
        time::year_fraction_kinks(shift.tau.day_count, shift.tau.reference_date, *moved_from, *moved_to, out);
        // Back to the days that read them; each lies within [from, to].
        for (std::size_t k = middle; k < out.size(); ++k) out[k] = out[k].add_days(-shift.offset).value();
        time::merge_appended(out, middle);
    };
    if (live_) add(*live_);
    for (const Shift& slow : slow_) add(slow);
}

std::vector<ActiveReal> CarriedHazardShifts::register_live(Tape& tape) {
    if (!live_) return {};
    // Always a fresh slot: one kept from an earlier recording would point at
    // an unrelated statement of the current one.
    live_->magnitude = register_fresh(tape, live_->magnitude);
    return {live_->magnitude};
}

std::optional<std::vector<ScenarioShockRow>> CarriedHazardShifts::live_rows(const Tape& tape) const {
    // Without a slot there is no adjoint to read, so a shift that was never registered gives none
    // instead of a zero row.
    if (!live_ || !live_->magnitude.has_slot()) return std::nullopt;
    return std::vector<ScenarioShockRow>{{live_->label, adjoint_of(tape, live_->magnitude)}};
}

CarriedHazardShifts CarriedHazardShifts::passive_copy() const {
    CarriedHazardShifts copy = *this;
    if (copy.live_) copy.live_->magnitude = copy.live_->magnitude.passive();
    return copy;
}

std::string CarriedHazardShifts::debug() const {
    std::string live = "None";
    if (live_) {
        live = fmt::format("Some({{ tau: {}, offset: {}, magnitude: {}, label: {} }})", live_->tau.debug(),
                           live_->offset, debug_active(live_->magnitude), core::debug_quote(live_->label));
    }
    return fmt::format("CarriedHazardShifts {{ live: {}, frozen: {}, frozen_total: {} }}", live, frozen_count_,
                       core::debug_f64(frozen_total_));
}

}  // namespace zadezozad::curves
