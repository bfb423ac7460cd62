#pragma once

#include <expected>
#include <span>
#include <string>

#include "core/active_real.hpp"
#include "curves/yield_curve.hpp"
#include "models/hull_white_error.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::models {

// The one-factor Hull-White short-rate model dr = (θ(t) − a·r) dt + σ dW, with
// θ fitted implicitly to whichever discount curve a closed form is given.
// Times are calendar days over 365 from the curve's reference date. Neither
// parameter is recorded on the tape: sensitivities flow through the curve's
// discount factors (and the short rate for discount_bond).
class HullWhite1F {
public:
    // Below this mean reversion, B and V take their a → 0 limits.
    static constexpr double kSmallMeanReversion = 1e-10;

    // Both parameters must be finite; no range is imposed beyond that.
    static std::expected<HullWhite1F, HullWhiteError> create(double a, double sigma);
    // The parameters a market pins for its lattices: a finite mean reversion
    // and a positive, finite volatility (a zero or negative sigma is a typo,
    // not a model).
    static std::expected<HullWhite1F, HullWhiteError> pinned(double a, double sigma);

    double a() const { return a_; }
    double sigma() const { return sigma_; }

    // B(τ) = (1 − e^(−aτ))/a, or τ for |a| below kSmallMeanReversion.
    double b(double tau) const;
    // V(s) = (1 − e^(−2as))/(2a), or s on the same test as B: σ²V(s) is the
    // variance of the short rate accumulated up to time s.
    double v(double s) const;

    // "HullWhite1F { a: 0.03, sigma: 0.01 }".
    std::string debug() const;

    friend bool operator==(const HullWhite1F&, const HullWhite1F&) = default;

private:
    HullWhite1F(double a, double sigma) : a_(a), sigma_(sigma) {}
    double a_;
    double sigma_;
};

// The curve's instantaneous forward rate at t, by a central difference over
// [t − 7 days, t + 7 days]; the left end stops at the reference date, so the
// curve is never asked for an earlier date. Dates before the reference date
// are refused.
std::expected<ActiveReal, HullWhiteError> inst_fwd(const curves::YieldCurve& curve, Date t);

// The price at t of the zero-coupon bond maturing at `maturity` when the
// short rate at t is r.
std::expected<ActiveReal, HullWhiteError> discount_bond(const HullWhite1F& model, const curves::YieldCurve& curve,
                                                        Date t, Date maturity, const ActiveReal& r);

// Today's value of a European option, exercised at `expiry`, to buy (call) or
// sell (put) at `strike` the zero-coupon bond maturing at `maturity`.
std::expected<ActiveReal, HullWhiteError> zero_bond_option(const HullWhite1F& model,
                                                           const curves::YieldCurve& curve, Date expiry,
                                                           Date maturity, double strike, bool is_call);

// Today's value of a European option, exercised at `expiry`, to buy (call) or
// sell (put) at `strike` the bond paying coupons[i] at pay_dates[i]; coupons
// and strike are per unit of `scale`. Jamshidian's decomposition: the critical
// short rate r* at which the bond is worth the strike splits the option into
// options on zero-coupon bonds. r* is searched on [−2, 2] first and the
// bracket widened when the root lies outside; a coupon stream that never
// crosses the strike is an error. Only the curve's discount factors are
// recorded on the tape; the search runs on plain doubles.
std::expected<ActiveReal, HullWhiteError> coupon_bond_option_npv(const HullWhite1F& model,
                                                                 const curves::YieldCurve& curve, Date expiry,
                                                                 std::span<const Date> pay_dates,
                                                                 std::span<const double> coupons, double strike,
                                                                 double scale, bool is_call);

// The same option with the strike paid at `strike_paid`, on or after the
// expiry, against the coupons paid after it (a bond bought at the expiry for
// later settlement): each zero-coupon option is then on the bond's forward
// price to `strike_paid`, so a call less a put is the coupons less the strike,
// both discounted to today. A strike paid before the expiry, or a coupon paid
// before the strike, is refused.
std::expected<ActiveReal, HullWhiteError> coupon_bond_option_npv(const HullWhite1F& model,
                                                                 const curves::YieldCurve& curve, Date expiry,
                                                                 Date strike_paid, std::span<const Date> pay_dates,
                                                                 std::span<const double> coupons, double strike,
                                                                 double scale, bool is_call);

}  // namespace zadezozad::models
