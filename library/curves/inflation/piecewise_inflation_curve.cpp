#include "curves/inflation/piecewise_inflation_curve.hpp"

#include <fmt/format.h>

#include <cmath>

#include "curves/debug_format.hpp"
#include "curves/interpolation.hpp"
#include "curves/rate_laws.hpp"
#include "curves/tape_inputs.hpp"

namespace zadezozad::curves {

PiecewiseInflationCurve::PiecewiseInflationCurve(Date reference_date, LevelInterpolation interp)
    : reference_date_(reference_date), tau_anchor_(time::TauAnchor::days_over_365(reference_date)), interp_(interp) {}

std::expected<PiecewiseInflationCurve, InflationCurveError> PiecewiseInflationCurve::create(
    Date reference_date, const std::vector<std::pair<Date, double>>& nodes, LevelInterpolation interp) {
    using Kind = InflationCurveError::Kind;
    if (nodes.empty()) return std::unexpected(InflationCurveError{Kind::Empty});
    PiecewiseInflationCurve curve(reference_date, interp);
    curve.dates_.reserve(nodes.size());
    curve.taus_.reserve(nodes.size());
    curve.levels_.reserve(nodes.size());
    for (const auto& [date, level] : nodes) {
        if (!curve.dates_.empty() && date <= curve.dates_.back()) {
            return std::unexpected(InflationCurveError{Kind::NonAscending});
        }
        // Every node is checked, the first included; written so a NaN fails.
        if (!(level > 0.0)) return std::unexpected(InflationCurveError{Kind::NonPositiveLevel});
        if (!std::isfinite(level)) return std::unexpected(InflationCurveError{Kind::NonFiniteLevel});
        curve.dates_.push_back(date);
        curve.taus_.push_back(days_over_365(reference_date, date));
        curve.levels_.emplace_back(level);
    }
    return curve;
}

std::expected<PiecewiseInflationCurve, InflationCurveError> PiecewiseInflationCurve::with_seasonality(
    const std::vector<double>& factors) const {
    if (factors.size() != 12) return std::unexpected(InflationCurveError{InflationCurveError::Kind::SeasonalityLength});
    Seasonality seasonality{};
    for (std::size_t m = 0; m < 12; ++m) {
        if (!(factors[m] > 0.0) || !std::isfinite(factors[m])) {
            return std::unexpected(InflationCurveError{InflationCurveError::Kind::SeasonalityFactor});
        }
        seasonality[m] = factors[m];
    }
    PiecewiseInflationCurve copy(*this);
    copy.seasonality_ = seasonality;
    return copy;
}

ActiveReal PiecewiseInflationCurve::index_level(Date date) const {
    const double t = tau_anchor_.time(date);
    const std::size_t n = levels_.size();
    if (n > 1 && t > taus_[n - 1]) {
        // Beyond the last node the level grows at the last segment's rate:
        // L(t) = L_b (L_b / L_a)^((t - t_b) / (t_b - t_a)), whatever the
        // interpolation between nodes (positive, and continuous at the node).
        const double power = (t - taus_[n - 1]) / (taus_[n - 1] - taus_[n - 2]);
        const ActiveReal& la = levels_[n - 2];
        const ActiveReal& lb = levels_[n - 1];
        ActiveReal level;
        if (!la.has_slot() && !lb.has_slot()) {
            level = ActiveReal(std::exp(-power * std::log(la.value()) + (1.0 + power) * std::log(lb.value())));
        } else {
            const std::array<ActiveReal, 2> logs{log(la), log(lb)};
            const std::array<double, 2> weights{-power, 1.0 + power};
            level = exp(weighted_sum(logs, weights));
        }
        if (seasonality_) level = level * ActiveReal((*seasonality_)[date.month() - 1]);
        return level;
    }
    const interp::Bracket bracket = interp::bracket(taus_, t);
    const std::size_t i = bracket.index;
    const double w = bracket.weight;
    const bool single = levels_.size() == 1;
    // weighted_sum opens a statement whenever a tape is active; a curve that
    // was never armed must not add statements to a recording it takes no part in.
    const bool recorded = !single && (levels_[i].has_slot() || levels_[i + 1].has_slot());
    ActiveReal level;
    if (interp_ == LevelInterpolation::Linear) {
        if (single) {
            level = levels_[0];
        } else if (!recorded) {
            level = ActiveReal((1.0 - w) * levels_[i].value() + w * levels_[i + 1].value());
        } else {
            const std::array<double, 2> weights{1.0 - w, w};
            level = weighted_sum(std::span(levels_).subspan(i, 2), weights);
        }
    } else if (single || w == 0.0 || w == 1.0) {
        // On a node the level is the node's own, so a curve reads back the
        // prints it was built through to the last digit.
        level = levels_[single || w == 0.0 ? i : i + 1];
    } else if (!recorded) {
        level = ActiveReal(
            std::exp((1.0 - w) * std::log(levels_[i].value()) + w * std::log(levels_[i + 1].value())));
    } else {
        // Only the two neighbours enter; the other nodes' logarithms would
        // receive zero adjoints anyway.
        const std::array<ActiveReal, 2> logs{log(levels_[i]), log(levels_[i + 1])};
        const std::array<double, 2> weights{1.0 - w, w};
        level = exp(weighted_sum(logs, weights));
    }
    if (seasonality_) level = level * ActiveReal((*seasonality_)[date.month() - 1]);
    return level;
}

std::unique_ptr<InflationCurve> PiecewiseInflationCurve::clone_box() const {
    return std::make_unique<PiecewiseInflationCurve>(*this);
}

std::vector<ActiveReal> PiecewiseInflationCurve::register_nodes_as_inputs() {
    Tape& tape = active_tape();
    for (ActiveReal& level : levels_) level = register_fresh(tape, level);
    return levels_;
}

std::string PiecewiseInflationCurve::debug() const {
    return fmt::format(
        "PiecewiseInflationCurve {{ reference_date: {}, dates: {}, taus: {}, levels: {}, tau_anchor: {}, interp: {}, "
        "seasonality: {} }}",
        reference_date_.to_string(), debug_date_list(dates_), debug_f64_list(taus_), debug_active_list(levels_),
        tau_anchor_.debug(), debug_name(interp_),
        seasonality_ ? fmt::format("Some({})", debug_f64_list(*seasonality_)) : std::string("None"));
}

}  // namespace zadezozad::curves
