/*
 * Multiplies a base curve's discount factors by an exponential of zero-rate shocks interpolated at
 * the date's time. The term function checks the nodes and builds the curve, and parallel goes
 * through it with a single node. Both discount and log_discount take the shift from log_shift,
 * while discount_run repeats that arithmetic on plain doubles. Times, magnitudes and labels sit in
 * three vectors matched by index. Registration has to come before scenario_shock_contributions can
 * report rows, because the rows are adjoints read through the shocks' tape slots.
 */
#include "curves/shocked_curve.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/debug_quote.hpp"
#include "curves/debug_format.hpp"
#include "curves/interpolation.hpp"
#include "curves/rate_laws.hpp"

namespace zadezozad::curves {

std::expected<ShockedCurve, CurveError> ShockedCurve::parallel(CurveBox base, std::string label, double magnitude) {
    std::vector<ShockNode> nodes;
    // The time of 1.0 does not affect any read: with one node log_shift skips the times, and
    // node_dates adds no date for it.
    nodes.push_back({1.0, std::move(label), magnitude});
    return term(std::move(base), std::move(nodes));
}

std::expected<ShockedCurve, CurveError> ShockedCurve::term(CurveBox base, std::vector<ShockNode> nodes) {
    if (nodes.empty()) return std::unexpected(CurveError::no_pillars());
    if (nodes.size() > kMaxPillars) return std::unexpected(CurveError::too_many_pillars(nodes.size()));
    ShockedCurve curve;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (!std::isfinite(nodes[k].tau)) return std::unexpected(CurveError::non_finite("shock node time", nodes[k].tau));
        // Equal times are refused as well as falling ones, since two nodes at one time would leave
        // an interval of zero width to interpolate over.
        if (k > 0 && !(nodes[k].tau > nodes[k - 1].tau)) return std::unexpected(CurveError::not_ascending());
        if (!std::isfinite(nodes[k].magnitude)) {
            return std::unexpected(CurveError::non_finite("shock " + core::debug_quote(nodes[k].label), nodes[k].magnitude));
        }
        curve.taus_.push_back(nodes[k].tau);
        curve.magnitudes_.emplace_back(nodes[k].magnitude);
        curve.labels_.push_back(std::move(nodes[k].label));
    }
    // The anchor must be read before the base is moved into the curve two lines down; shock times
    // are measured from it.
    curve.reference_date_ = base->reference_date();
    curve.tau_anchor_ = time::TauAnchor::days_over_365(curve.reference_date_);
    curve.base_ = std::move(base);
    return curve;
}

bool term_shift_bends(std::span<const ActiveReal> magnitudes) {
    if (magnitudes.size() < 2) return false;
    // The first magnitude answers for the others, because registration leaves every one of them
    // with a slot.
    if (magnitudes.front().has_slot()) return true;
    return std::any_of(magnitudes.begin(), magnitudes.end(),
                       [&](const ActiveReal& m) { return m.value() != magnitudes.front().value(); });
}

ActiveReal ShockedCurve::log_shift(Date date) const {
    const double tau = tau_anchor_.time(date);
    ActiveReal s;
    if (magnitudes_.size() == 1) {
        s = magnitudes_[0];
    } else {
        // The weight w belongs to the later node, i + 1. With nodes at 1 and 2 years shocked by
        // 0.01 and 0.03, a time of 1.25 gives w = 0.25 and s = 0.75 x 0.01 + 0.25 x 0.03 = 0.015.
        const auto [i, w] = interp::bracket(taus_, tau);
        const std::array<double, 2> weights{1.0 - w, w};
        s = weighted_sum(std::span(magnitudes_).subspan(i, 2), weights);
    }
    // At the reference date the time is 0, so the shift vanishes whatever the shocks and the
    // base's own factor stands.
    return s * ActiveReal(-tau);
}

ActiveReal ShockedCurve::discount(Date date) const {
    const ActiveReal df = base_->discount(date);
    if (magnitudes_.empty()) return df;
    return df * exp(log_shift(date));
}

ActiveReal ShockedCurve::log_discount(Date date) const {
    const ActiveReal log_df = base_->log_discount(date);
    if (magnitudes_.empty()) return log_df;
    return log_df + log_shift(date);
}

void ShockedCurve::discount_run(Date first, std::span<double> out) const {
    // The base's run shares its work across the days; the shock is
    // discount()'s arithmetic on plain values, so each factor equals
    // discount() exactly.
    base_->discount_run(first, out);
    if (magnitudes_.empty()) return;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const double tau = tau_anchor_.time(first.add_days(std::int64_t(k)).value());
        double s = 0.0;
        if (magnitudes_.size() == 1) {
            s = magnitudes_[0].value();
        } else {
            const auto [i, w] = interp::bracket(taus_, tau);
            // Keep the order of these steps: floating-point sums round, so a regrouped one could
            // differ from discount in the last digits.
            s += (1.0 - w) * magnitudes_[i].value();
            s += w * magnitudes_[i + 1].value();
        }
        out[k] *= std::exp(s * -tau);
    }
}

std::vector<ActiveReal> ShockedCurve::register_pillars_as_inputs() {
    Tape& tape = active_tape();
    for (ActiveReal& shock : magnitudes_) {
        // A shock already holding a slot stays on it, so a second call returns the same shock
        // inputs instead of making new ones.
        if (!shock.has_slot()) shock = register_fresh(tape, shock);
    }
    std::vector<ActiveReal> inputs = magnitudes_;
    std::vector<ActiveReal> more = base_->register_pillars_as_inputs();
    inputs.insert(inputs.end(), more.begin(), more.end());
    return inputs;
}

std::optional<std::vector<ScenarioShockRow>> ShockedCurve::scenario_shock_contributions(const Tape& tape) const {
    if (magnitudes_.empty()) return std::vector<ScenarioShockRow>{};
    // Having no shocks yields an empty list, whereas unregistered shocks yield nullopt, as there
    // is no slot to read an adjoint from.
    if (!magnitudes_.front().has_slot()) return std::nullopt;
    std::vector<ScenarioShockRow> rows;
    rows.reserve(magnitudes_.size());
    for (std::size_t i = 0; i < magnitudes_.size(); ++i) rows.push_back({labels_[i], adjoint_of(tape, magnitudes_[i])});
    return rows;
}

std::vector<Date> ShockedCurve::node_dates() const {
    std::vector<Date> dates = base_->node_dates();
    if (!term_shift_bends(magnitudes_)) return dates;
    // Node times are whole days over 365 from the reference date.
    std::vector<Date> own;
    for (const double tau : taus_) {
        // Rounding undoes the division by 365: a product landing just under 91 must still give day
        // 91, where truncation would give 90. A node whose date cannot be formed is left out.
        if (auto d = reference_date_.add_days(std::llround(tau * 365.0))) own.push_back(*d);
    }
    return union_of_dates({dates, own});
}

CurveBox ShockedCurve::clone_box() const {
    // The default constructor is private, so std::make_unique could not call it.
    auto copy = std::unique_ptr<ShockedCurve>(new ShockedCurve());
    copy->base_ = base_->clone_box();
    copy->reference_date_ = reference_date_;
    copy->taus_ = taus_;
    for (const ActiveReal& shock : magnitudes_) copy->magnitudes_.push_back(shock.passive());
    copy->labels_ = labels_;
    copy->tau_anchor_ = tau_anchor_;
    return copy;
}

std::string ShockedCurve::debug() const {
    return fmt::format(
        "ShockedCurve {{ base: {}, reference_date: {}, taus: {}, magnitudes: {}, labels: {}, tau_anchor: {} }}",
        base_->debug(), reference_date_.to_string(), debug_f64_list(taus_), debug_active_list(magnitudes_),
        debug_list(labels_, [](const std::string& label) { return core::debug_quote(label); }),
        tau_anchor_.debug());
}

}  // namespace zadezozad::curves
