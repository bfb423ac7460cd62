#include "curves/fx_implied_curve.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <utility>

#include "curves/debug_format.hpp"
#include "curves/rate_laws.hpp"
#include "curves/step_day_nodes.hpp"

namespace zadezozad::curves {

namespace {

CurveError invalid(std::string text) { return CurveError::of(CurveError::Kind::InvalidInput, std::move(text)); }

}  // namespace

std::expected<FxImpliedCurve, CurveError> FxImpliedCurve::create(CurveBox base, ActiveReal spot, Date reference_date,
                                                                 std::span<const std::pair<Date, ActiveReal>> forwards,
                                                                 Interpolation interp) {
    if (!interpolates_values(interp)) {
        return std::unexpected(CurveError::scheme_cannot_reproduce(std::string(code(interp)), "FX-implied curve"));
    }
    if (reference_date < base->reference_date()) {
        return std::unexpected(CurveError::before_reference_date(reference_date, base->reference_date()));
    }
    if (!std::isfinite(spot.value())) return std::unexpected(CurveError::non_finite("FX spot", spot.value()));
    if (!(spot.value() > 0.0)) {
        return std::unexpected(invalid(fmt::format("FX spot must be positive, got {}", spot.value())));
    }
    if (forwards.size() > kMaxPillars) return std::unexpected(CurveError::too_many_pillars(forwards.size()));
    FxImpliedCurve curve;
    curve.fwd_taus_.push_back(0.0);
    Date previous = reference_date;
    for (const auto& [date, forward] : forwards) {
        if (date <= reference_date) {
            return std::unexpected(invalid(fmt::format(
                "FX forward outright dated {} is not after the curve's anchor {} (the FX spot date): every "
                "outright must fall after it",
                date.to_string(), reference_date.to_string())));
        }
        if (date <= previous) return std::unexpected(CurveError::not_ascending());
        if (!std::isfinite(forward.value())) {
            return std::unexpected(CurveError::non_finite_at("FX forward outright", date, forward.value()));
        }
        if (!(forward.value() > 0.0)) {
            return std::unexpected(
                invalid(fmt::format("FX forward outright at {} must be positive, got {}", date.to_string(),
                                    forward.value())));
        }
        curve.fwd_taus_.push_back(days_over_365(reference_date, date));
        curve.forwards_.push_back(forward);
        previous = date;
    }
    curve.base_ = std::move(base);
    curve.spot_ = spot;
    curve.interp_ = interp;
    curve.cubic_moments_ = CubicMoments::for_kind(interp, curve.fwd_taus_);
    curve.reference_date_ = reference_date;
    return curve;
}

FxImpliedCurve::FxImpliedCurve(const FxImpliedCurve& other)
    : base_(other.base_->clone_box()),
      spot_(other.spot_),
      fwd_taus_(other.fwd_taus_),
      forwards_(other.forwards_),
      interp_(other.interp_),
      cubic_moments_(other.cubic_moments_),
      ordinates_cache_(other.ordinates_cache_),
      reference_date_(other.reference_date_),
      pair_(other.pair_) {}

FxImpliedCurve FxImpliedCurve::deep_clone() const { return FxImpliedCurve(*this); }

FxImpliedCurve FxImpliedCurve::with_pair(time::Currency base, time::Currency quote) && {
    pair_ = Pair{base, quote};
    return std::move(*this);
}

FxImpliedCurve FxImpliedCurve::reanchored(CurveBox base, Date reference_date) const {
    FxImpliedCurve moved(*this);
    moved.base_ = std::move(base);
    moved.reference_date_ = reference_date;
    return moved;
}

CachedOrdinates FxImpliedCurve::ordinates() const {
    return ordinates_cache_.get_or_compute([&] {
        std::vector<ActiveReal> list;
        list.reserve(forwards_.size() + 1);
        list.push_back(spot_);
        list.insert(list.end(), forwards_.begin(), forwards_.end());
        return derived_ordinates(std::move(list), interp_, cubic_moments_, fwd_taus_);
    });
}

ActiveReal FxImpliedCurve::fx_forward(Date date) const {
    const CachedOrdinates ords = ordinates();
    const double tau = days_over_365(reference_date_, date);
    if (tau < 0.0 && !forwards_.empty()) {
        // Before the spot date the first outright's carry runs back, as a
        // foreign curve at that implied rate would give: held at the spot,
        // a flow before it would earn the funding rate, not its own.
        return spot_ * pow(forwards_.front() / spot_, tau / fwd_taus_[1]);
    }
    return read_derived(interp_, cubic_moments_, fwd_taus_, *ords, tau);
}

ActiveReal FxImpliedCurve::discount(Date date) const {
    const ActiveReal forward = fx_forward(date);
    const ActiveReal base_d = base_->discount(date);
    const ActiveReal base_0 = base_->discount(reference_date_);
    return (base_d / base_0) * (spot_ / forward);
}

std::vector<Date> FxImpliedCurve::node_dates() const {
    // Outright times are whole days over 365 from the spot date (the first is the spot's).
    std::vector<Date> own;
    for (const double tau : fwd_taus_) {
        if (auto d = reference_date_.add_days(std::llround(tau * 365.0))) own.push_back(*d);
    }
    return union_of_dates({base_->node_dates(), step_day_nodes(own, interp_)});
}

bool FxImpliedCurve::forwards_keep_base_pieces() const { return forwards_.empty() || is_step_scheme(interp_); }

bool FxImpliedCurve::log_linear_between_nodes() const {
    return forwards_keep_base_pieces() && base_->log_linear_between_nodes();
}

bool FxImpliedCurve::log_linear_between_kinks() const {
    return forwards_keep_base_pieces() && base_->log_linear_between_kinks();
}

std::vector<ActiveReal> FxImpliedCurve::register_pillars_as_inputs() {
    std::vector<ActiveReal> inputs = base_->register_pillars_as_inputs();
    spot_ = register_fresh(spot_);
    ordinates_cache_.bump();
    inputs.push_back(spot_);
    return inputs;
}

std::string FxImpliedCurve::debug() const {
    return fmt::format(
        "FxImpliedCurve {{ base: {}, spot: {}, fwd_taus: {}, forwards: {}, interp: {}, cubic_moments: {}, "
        "ordinates_cache: {}, reference_date: {} }}",
        base_->debug(), debug_active(spot_), debug_f64_list(fwd_taus_), debug_active_list(forwards_),
        debug_name(interp_), debug_option(cubic_moments_), ordinates_cache_.debug(), reference_date_.to_string());
}

}  // namespace zadezozad::curves
