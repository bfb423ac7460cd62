#include "curves/repo_quote_curve.hpp"

#include <fmt/format.h>

#include <cmath>

#include "curves/debug_format.hpp"
#include "curves/rate_laws.hpp"
#include "curves/step_day_nodes.hpp"

namespace zadezozad::curves {

std::expected<RepoQuoteCurve, CurveError> RepoQuoteCurve::create(Date reference_date,
                                                                 std::span<const std::pair<Date, double>> quotes,
                                                                 RepoQuoteInterp mode, Interpolation interp) {
    if (!interpolates_values(interp)) {
        return std::unexpected(CurveError::scheme_cannot_reproduce(std::string(code(interp)), "repo curve"));
    }
    if (quotes.empty()) return std::unexpected(CurveError::no_pillars());
    if (quotes.size() > kMaxPillars) return std::unexpected(CurveError::too_many_pillars(quotes.size()));
    RepoQuoteCurve curve;
    Date previous = reference_date;
    for (const auto& [date, quote] : quotes) {
        if (date <= previous) return std::unexpected(CurveError::not_ascending());
        if (!std::isfinite(quote)) return std::unexpected(CurveError::non_finite_at("repo quote", date, quote));
        const double days = static_cast<double>(date - reference_date);
        if (!(1.0 + quote * days / 360.0 > 0.0)) return std::unexpected(CurveError::non_positive_discount());
        curve.dates_.push_back(date);
        curve.tau_curve_.push_back(days / 365.0);
        curve.tau_simple_.push_back(days / 360.0);
        curve.quotes_.emplace_back(quote);
        previous = date;
    }
    curve.mode_ = mode;
    curve.interp_ = interp;
    curve.cubic_moments_ = CubicMoments::for_kind(interp, curve.tau_curve_);
    curve.reference_date_ = reference_date;
    return curve;
}

CachedOrdinates RepoQuoteCurve::ordinates() const {
    return derived_cache_.get_or_compute([&] {
        std::vector<ActiveReal> list;
        list.reserve(quotes_.size());
        for (std::size_t i = 0; i < quotes_.size(); ++i) {
            const ActiveReal a = quotes_[i] * ActiveReal(tau_simple_[i]) + ActiveReal(1.0);
            if (mode_ == RepoQuoteInterp::Continuous) {
                list.push_back(log(a) * ActiveReal(1.0 / tau_curve_[i]));
            } else {
                list.push_back(-log(a));
            }
        }
        return derived_ordinates(std::move(list), interp_, cubic_moments_, tau_curve_);
    });
}

ActiveReal RepoQuoteCurve::discount(Date date) const {
    if (quotes_.empty()) return ActiveReal(1.0);
    const double tau = days_over_365(reference_date_, date);
    const CachedOrdinates ords = ordinates();
    // Before the first quote both encodings hold its zero rate, so the curve
    // discounts its own date by 1 as every curve does.
    if (mode_ == RepoQuoteInterp::SimpleAct360 && tau < tau_curve_.front()) {
        return exp(ords->values.front() * ActiveReal(tau / tau_curve_.front()));
    }
    const ActiveReal v = read_derived(interp_, cubic_moments_, tau_curve_, *ords, tau);
    if (mode_ == RepoQuoteInterp::Continuous) return exp(v * ActiveReal(-tau));
    return exp(v);
}

std::vector<Date> RepoQuoteCurve::node_dates() const { return step_day_nodes(dates_, interp_); }

bool RepoQuoteCurve::log_linear_between_nodes() const {
    return (mode_ == RepoQuoteInterp::SimpleAct360 && interp_ == Interpolation::LogLinear) || is_step_scheme(interp_);
}

std::vector<ActiveReal> RepoQuoteCurve::register_pillars_as_inputs() {
    if (quotes_.empty()) return {};
    Tape& tape = active_tape();
    for (ActiveReal& quote : quotes_) quote = register_fresh(tape, quote);
    derived_cache_.bump();
    return quotes_;
}

RiskRows RepoQuoteCurve::risk_contributions(const Tape& tape) const {
    if (quotes_.empty() || !quotes_.front().has_slot()) return std::nullopt;
    std::vector<PillarRiskRow> rows;
    rows.reserve(quotes_.size());
    for (std::size_t i = 0; i < quotes_.size(); ++i) rows.push_back({i, dates_.at(i), adjoint_of(tape, quotes_[i])});
    return rows;
}

std::string RepoQuoteCurve::debug() const {
    return fmt::format(
        "RepoQuoteCurve {{ dates: {}, tau_curve: {}, tau_simple: {}, quotes: {}, mode: {}, interp: {}, "
        "cubic_moments: {}, derived_cache: {}, reference_date: {} }}",
        debug_date_list(dates_), debug_f64_list(tau_curve_), debug_f64_list(tau_simple_), debug_active_list(quotes_),
        mode_ == RepoQuoteInterp::Continuous ? "Continuous" : "SimpleAct360", debug_name(interp_),
        debug_option(cubic_moments_), derived_cache_.debug(), reference_date_.to_string());
}

}  // namespace zadezozad::curves
