#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "curves/derived_curve.hpp"
#include "models/fitted_form.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::models {

// Time in a fitted curve: days from its reference date / 365.
struct NelsonSiegelCurve {
    std::vector<ActiveReal> betas;  // beta0 (level), beta1 (slope), beta2 (curvature)
    double lambda = 1.0;            // decay, a time scale in years
};
struct SvenssonCurve {
    std::vector<ActiveReal> betas;  // beta0 .. beta3
    double lambda1 = 1.0;
    double lambda2 = 1.0;
};
// D(t) = sum_j w_j exp(-j alpha t) / sum_j w_j.
struct ExponentialSplinesCurve {
    std::vector<ActiveReal> betas;  // the weights w_1 .. w_k
    double alpha = 0.1;             // rate per year
    ActiveReal beta_sum;
};

// A parametric discount curve fitted to bond prices. Its tape inputs are its
// linear parameters (the betas); the decays are fixed.
class FittedCurve final : public curves::YieldCurve {
public:
    using Form = std::variant<NelsonSiegelCurve, SvenssonCurve, ExponentialSplinesCurve>;

    // The curve of a parameter vector in the fit's layout: NS (b0, b1, b2,
    // ln lambda); Svensson (b0..b3, ln lambda1, ln lambda2); splines (w1..wk,
    // ln alpha). A decay that is not positive, fewer than two spline weights
    // or weights summing to zero are refused with the builder's message.
    static std::expected<FittedCurve, std::string> curve_at(Date reference, const FittedForm& form,
                                                            std::span<const double> parameters);

    const Form& form() const { return form_; }
    // (name, value) of every parameter: betas as fitted, decays positive.
    std::vector<std::pair<std::string, double>> parameters() const;
    // The discount factor at t years, on plain numbers.
    double discount_at(double t) const;

    std::string debug() const override;
    Date reference_date() const override { return reference_date_; }
    ActiveReal discount(Date date) const override;
    ActiveReal zero_rate(Date date) const override;
    ActiveReal forward_rate(Date start, Date end) const override;
    std::vector<ActiveReal> register_pillars_as_inputs() override;
    curves::RiskRows risk_contributions(const Tape& tape) const override;
    curves::CurveBox clone_box() const override { return std::make_unique<FittedCurve>(*this); }

private:
    FittedCurve(Date reference, Form form) : form_(std::move(form)), reference_date_(reference) {}
    ActiveReal discount_in_years(const ActiveReal& t) const;
    // Nelson-Siegel and Svensson: the zero rate at t years.
    ActiveReal parametric_zero(const ActiveReal& t) const;
    std::vector<ActiveReal>& betas();
    const std::vector<ActiveReal>& betas() const;

    Form form_;
    Date reference_date_;
};

// The Nelson-Siegel loadings at t years of one decay: (1 - e^-x) / x and that
// less e^-x, x = t / decay, with their limits 1 and 0 at x = 0; and x e^-x,
// by which the curvature's move with ln decay falls short of the curvature
// (d slope / d ln decay = curvature, d curvature / d ln decay = curvature - x e^-x).
struct DecayLoadings {
    double slope;
    double curvature;
    double decay_shortfall = 0.0;
};
DecayLoadings decay_loadings(double t, double decay);

// Sum of the weights, recorded as a chain of unit-weight additions on a tape.
ActiveReal sum_betas(std::span<const ActiveReal> betas);

}  // namespace zadezozad::models
