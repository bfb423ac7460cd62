/*
 * Evaluates a parametric discount curve whose betas can be tape inputs while its decays stay plain
 * numbers. A flat parameter vector is checked and turned into one of three variant alternatives,
 * and dates become years from the reference date before evaluation. Nelson-Siegel and Svensson
 * compute a zero rate and derive the discount from it; the splines compute the discount and derive
 * the zero rate from that. For sensitivities the betas must be registered before values are
 * computed, so that the adjoints read back afterwards belong to their slots.
 */
#include "models/fitted_curve.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/number_text.hpp"
#include "curves/rate_laws.hpp"

namespace zadezozad::models {

DecayLoadings decay_loadings(double t, double decay) {
    const double x = t / decay;
    // At x = 0 the quotient below would be 0/0, and near it 1 - e loses its digits, so the limits
    // are returned. For t = decay, x is 1 and the loadings are about 0.632, 0.264 and 0.368.
    if (std::fabs(x) < 1e-10) return {1.0, 0.0};
    const double e = std::exp(-x);
    const double slope = (1.0 - e) / x;
    return {slope, slope - e, x * e};
}

ActiveReal sum_betas(std::span<const ActiveReal> betas) {
    ActiveReal total = 0.0;
    for (const ActiveReal& b : betas) total = total + b;
    return total;
}

std::expected<FittedCurve, std::string> FittedCurve::curve_at(Date reference, const FittedForm& form,
                                                              std::span<const double> p) {
    auto constants = [](std::span<const double> values) {
        return std::vector<ActiveReal>(values.begin(), values.end());
    };
    if (std::holds_alternative<fitted::NelsonSiegel>(form)) {
        // Decays arrive as logarithms, so p[3] = 0 means lambda = 1. A vector that is too short
        // gets 0 here and meets the same refusal, which also guards p.first(3); the negated test
        // refuses NaN too.
        const double lambda = p.size() >= 4 ? std::exp(p[3]) : 0.0;
        if (!(lambda > 0.0) || !std::isfinite(lambda)) return std::unexpected("Nelson-Siegel decay must be positive");
        return FittedCurve(reference, NelsonSiegelCurve{constants(p.first(3)), lambda});
    }
    if (std::holds_alternative<fitted::Svensson>(form)) {
        const double l1 = p.size() >= 6 ? std::exp(p[4]) : 0.0;
        const double l2 = p.size() >= 6 ? std::exp(p[5]) : 0.0;
        if (!(l1 > 0.0) || !(l2 > 0.0) || !std::isfinite(l1) || !std::isfinite(l2)) {
            return std::unexpected("Svensson decays must be positive");
        }
        return FittedCurve(reference, SvenssonCurve{constants(p.first(4)), l1, l2});
    }
    if (p.size() < 3) return std::unexpected("exponential splines need ≥ 2 basis weights");
    // The basis count comes from the vector's length, not from the form's basis: four entries give
    // three weights and ln alpha in p[3].
    const std::size_t k = p.size() - 1;
    const double alpha = std::exp(p[k]);
    if (!(alpha > 0.0) || !std::isfinite(alpha)) return std::unexpected("exponential-splines decay must be positive");
    std::vector<ActiveReal> weights = constants(p.first(k));
    const ActiveReal total = sum_betas(weights);
    // The sum divides every spline discount away from t = 0, so a near-zero one is refused, and
    // the negated comparison refuses NaN as well.
    if (!(std::fabs(total.value()) > 1e-12)) return std::unexpected("exponential-splines weights must not sum to zero");
    return FittedCurve(reference, ExponentialSplinesCurve{std::move(weights), alpha, total});
}

// Works for whichever alternative is held because each names its vector betas; a new form needs
// that member too.
std::vector<ActiveReal>& FittedCurve::betas() {
    return std::visit([](auto& f) -> std::vector<ActiveReal>& { return f.betas; }, form_);
}
const std::vector<ActiveReal>& FittedCurve::betas() const {
    return std::visit([](const auto& f) -> const std::vector<ActiveReal>& { return f.betas; }, form_);
}

ActiveReal FittedCurve::discount_in_years(const ActiveReal& t) const {
    if (const auto* es = std::get_if<ExponentialSplinesCurve>(&form_)) {
        // The quotient is 1 at t = 0 whatever the weights, so a constant avoids rounding and
        // records no dependence on them.
        if (t.value() == 0.0) return ActiveReal(1.0);
        ActiveReal total = 0.0;
        for (std::size_t j = 0; j < es->betas.size(); ++j) {
            total += es->betas[j] * exp(-ActiveReal(static_cast<double>(j + 1) * es->alpha) * t);
        }
        return total / es->beta_sum;
    }
    return exp(-parametric_zero(t) * t);
}

ActiveReal FittedCurve::parametric_zero(const ActiveReal& t) const {
    if (const auto* ns = std::get_if<NelsonSiegelCurve>(&form_)) {
        // The times are dates' and the decays fixed: only the betas record.
        const DecayLoadings l = decay_loadings(t.value(), ns->lambda);
        return ns->betas[0] + ns->betas[1] * l.slope + ns->betas[2] * l.curvature;
    }
    const auto& sv = std::get<SvenssonCurve>(form_);
    const DecayLoadings l1 = decay_loadings(t.value(), sv.lambda1);
    const DecayLoadings l2 = decay_loadings(t.value(), sv.lambda2);
    return sv.betas[0] + sv.betas[1] * l1.slope + sv.betas[2] * l1.curvature + sv.betas[3] * l2.curvature;
}

double FittedCurve::discount_at(double t) const { return discount_in_years(ActiveReal(t)).value(); }

ActiveReal FittedCurve::discount(Date date) const {
    return discount_in_years(ActiveReal(curves::days_over_365(reference_date_, date)));
}

ActiveReal FittedCurve::zero_rate(Date date) const {
    const ActiveReal t(curves::days_over_365(reference_date_, date));
    if (std::holds_alternative<ExponentialSplinesCurve>(form_)) {
        const auto& es = std::get<ExponentialSplinesCurve>(form_);
        // -log(D) / t has no value at t = 0, so its limit is used, also for earlier dates. Weights
        // 1 and 1 with alpha 0.1 give (0.1 + 0.2) / 2 = 0.15.
        if (t.value() <= 0.0) {
            // The short rate: -D'(0) = sum_j w_j j alpha / sum_j w_j.
            ActiveReal total = 0.0;
            for (std::size_t j = 0; j < es.betas.size(); ++j) {
                total += es.betas[j] * ActiveReal(static_cast<double>(j + 1) * es.alpha);
            }
            return total / es.beta_sum;
        }
        return -log(discount_in_years(t)) / t;
    }
    return parametric_zero(t);
}

ActiveReal FittedCurve::forward_rate(Date start, Date end) const {
    return curves::forward_rate_from_discount(*this, start, end);
}

std::vector<ActiveReal> FittedCurve::register_pillars_as_inputs() {
    std::vector<ActiveReal>& weights = betas();
    // Needs an active tape. Each beta keeps its value and is replaced in place, so only values
    // computed afterwards depend on the new slots.
    for (ActiveReal& b : weights) b = ActiveReal::on_slot(b.value(), active_tape().register_input());
    // The stored sum was built from the old betas; without recomputing it the denominator would
    // carry no sensitivity to the new inputs.
    if (auto* es = std::get_if<ExponentialSplinesCurve>(&form_)) es->beta_sum = sum_betas(es->betas);
    return weights;
}

curves::RiskRows FittedCurve::risk_contributions(const Tape& tape) const {
    const std::vector<ActiveReal>& weights = betas();
    // Registration gives slots to all betas together, so the first one tells whether there is
    // anything to read.
    if (weights.empty() || !weights.front().has_slot()) return std::nullopt;
    std::vector<curves::PillarRiskRow> rows;
    for (std::size_t k = 0; k < weights.size(); ++k) {
        // Rows are told apart by the beta's index, since they all carry the reference date.
        rows.push_back({k, reference_date_, tape.adjoint(weights[k].slot())});
    }
    return rows;
}

std::vector<std::pair<std::string, double>> FittedCurve::parameters() const {
    std::vector<std::pair<std::string, double>> out;
    if (const auto* ns = std::get_if<NelsonSiegelCurve>(&form_)) {
        for (std::size_t k = 0; k < 3; ++k) out.emplace_back(fmt::format("beta{}", k), ns->betas[k].value());
        out.emplace_back("lambda", ns->lambda);
    } else if (const auto* sv = std::get_if<SvenssonCurve>(&form_)) {
        for (std::size_t k = 0; k < 4; ++k) out.emplace_back(fmt::format("beta{}", k), sv->betas[k].value());
        out.emplace_back("lambda1", sv->lambda1);
        out.emplace_back("lambda2", sv->lambda2);
    } else {
        const auto& es = std::get<ExponentialSplinesCurve>(form_);
        // Spline weights are named from beta1, matching j in the exponent, while the other forms
        // start at beta0.
        for (std::size_t k = 0; k < es.betas.size(); ++k) out.emplace_back(fmt::format("beta{}", k + 1), es.betas[k].value());
        out.emplace_back("alpha", es.alpha);
    }
    return out;
}

std::string FittedCurve::debug() const {
    std::string text = std::holds_alternative<NelsonSiegelCurve>(form_) ? "NelsonSiegel"
                       : std::holds_alternative<SvenssonCurve>(form_)   ? "Svensson"
                                                                        : "ExponentialSplines";
    text += "(reference_date: " + reference_date_.to_string();
    for (const auto& [name, value] : parameters()) text += ", " + name + ": " + core::plain_decimal(value);
    return text + ")";
}

}  // namespace zadezozad::models
