#include "curves/piecewise_spread_curve.hpp"

#include <fmt/format.h>

#include <cmath>

#include "curves/debug_format.hpp"
#include "curves/rate_laws.hpp"
#include "curves/step_day_nodes.hpp"

namespace zadezozad::curves {

std::expected<PiecewiseSpreadCurve, CurveError> PiecewiseSpreadCurve::create(
    CurveBox base, std::span<const std::pair<Date, double>> pillars, Interpolation interp) {
    if (!interpolates_values(interp)) {
        return std::unexpected(CurveError::scheme_cannot_reproduce(std::string(code(interp)), "spread curve"));
    }
    if (pillars.size() > kMaxPillars) return std::unexpected(CurveError::too_many_pillars(pillars.size()));
    PiecewiseSpreadCurve curve;
    curve.reference_date_ = base->reference_date();
    curve.tau_anchor_ = time::TauAnchor::days_over_365(curve.reference_date_);
    for (std::size_t k = 0; k < pillars.size(); ++k) {
        const auto& [date, spread] = pillars[k];
        if (k > 0 && date <= pillars[k - 1].first) return std::unexpected(CurveError::not_ascending());
        if (!std::isfinite(spread)) return std::unexpected(CurveError::non_finite_at("spread", date, spread));
        curve.dates_.push_back(date);
        curve.taus_.push_back(days_over_365(curve.reference_date_, date));
        curve.spreads_.emplace_back(spread);
    }
    curve.base_ = std::move(base);
    curve.interp_ = interp;
    curve.cubic_moments_ = CubicMoments::for_kind(interp, curve.taus_);
    if (curve.cubic_moments_) {
        curve.spline_ = spline_moments(interp, *curve.cubic_moments_, curve.taus_, curve.spreads_, false);
    }
    return curve;
}

ActiveReal PiecewiseSpreadCurve::spread_at(Date date) const {
    if (spreads_.empty()) return ActiveReal(0.0);
    const double t = days_over_365(reference_date_, date);
    if (cubic_moments_) return interpolate_spline(interp_, *cubic_moments_, taus_, spreads_, spline_, t);
    return interpolate_with(interp_, nullptr, taus_, spreads_, t);
}

ActiveReal PiecewiseSpreadCurve::discount(Date date) const {
    const ActiveReal df = base_->discount(date);
    if (spreads_.empty()) return df;
    return df * exp(spread_at(date) * ActiveReal(-days_over_365(reference_date_, date)));
}

ActiveReal PiecewiseSpreadCurve::log_discount(Date date) const {
    const ActiveReal log_df = base_->log_discount(date);
    if (spreads_.empty()) return log_df;
    return log_df + spread_at(date) * ActiveReal(-days_over_365(reference_date_, date));
}

std::vector<ActiveReal> PiecewiseSpreadCurve::register_pillars_as_inputs() {
    std::vector<ActiveReal> inputs = base_->register_pillars_as_inputs();
    if (spreads_.empty()) return inputs;
    Tape& tape = active_tape();
    for (ActiveReal& spread : spreads_) {
        spread = register_fresh(tape, spread);
        inputs.push_back(spread);
    }
    if (cubic_moments_) spline_ = spline_moments(interp_, *cubic_moments_, taus_, spreads_, true);
    return inputs;
}

RiskRows PiecewiseSpreadCurve::risk_contributions(const Tape& tape) const {
    // The base is held as it was when the spread was laid on it.
    RiskRows rows = without_origin(base_->risk_contributions(tape));
    if (!rows) return std::nullopt;
    if (spreads_.empty() || !spreads_.front().has_slot()) return rows;
    std::vector<PillarRiskRow> own;
    own.reserve(spreads_.size());
    for (std::size_t i = 0; i < spreads_.size(); ++i) own.push_back({i, dates_[i], adjoint_of(tape, spreads_[i])});
    std::vector<RiskRows> parts;
    parts.push_back(std::move(rows));
    parts.push_back(std::move(own));
    return merge_risk_rows(std::move(parts));
}

std::vector<Date> PiecewiseSpreadCurve::node_dates() const {
    return union_of_dates({base_->node_dates(), step_day_nodes(dates_, interp_)});
}

bool PiecewiseSpreadCurve::spread_keeps_base_pieces() const {
    // A stepped spread is one value between its jump days, which are nodes,
    // and so is each pillar's share of it; a single pillar is one value
    // everywhere. Equal spreads at several pillars are not enough: the
    // factors are flat-forward, but a pillar's own move is its interpolation
    // weight times time, and risk reads that too.
    return is_step_scheme(interp_) || spreads_.size() < 2;
}

bool PiecewiseSpreadCurve::log_linear_between_nodes() const {
    return spread_keeps_base_pieces() && base_->log_linear_between_nodes();
}

bool PiecewiseSpreadCurve::log_linear_between_kinks() const {
    return spread_keeps_base_pieces() && base_->log_linear_between_kinks();
}

CurveBox PiecewiseSpreadCurve::clone_box() const {
    auto copy = std::unique_ptr<PiecewiseSpreadCurve>(new PiecewiseSpreadCurve());
    copy->base_ = base_->clone_box();
    copy->dates_ = dates_;
    copy->taus_ = taus_;
    copy->spreads_ = spreads_;
    copy->interp_ = interp_;
    copy->cubic_moments_ = cubic_moments_;
    copy->spline_ = spline_;
    copy->reference_date_ = reference_date_;
    copy->tau_anchor_ = tau_anchor_;
    return copy;
}

std::string PiecewiseSpreadCurve::debug() const {
    return fmt::format(
        "PiecewiseSpreadCurve {{ base: {}, dates: {}, taus: {}, spreads: {}, interp: {}, cubic_moments: {}, "
        "reference_date: {}, tau_anchor: {} }}",
        base_->debug(), debug_date_list(dates_), debug_f64_list(taus_), debug_active_list(spreads_), debug_name(interp_),
        debug_option(cubic_moments_), reference_date_.to_string(), tau_anchor_.debug());
}

}  // namespace zadezozad::curves
