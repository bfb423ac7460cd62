#include "models/hull_white.hpp"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "core/debug_f64.hpp"
#include "maths/normal_distribution.hpp"

namespace zadezozad::models {
namespace {

constexpr double kDaysPerYear = 365.0;

// Search of the critical short rate: the first bracket, the widest one, and
// a bound on the halvings. The zero-bond strikes at the root must sum to the
// strike for a call less a put to be the bond less the strike, so the search
// halves to the last double rather than to a tolerance.
constexpr double kFirstBracket = 2.0;
constexpr double kWidestBracket = 1024.0;
constexpr int kMaxBisections = 200;

// Below this total volatility a zero-bond option is worth its intrinsic value.
constexpr double kIntrinsicVolatility = 1e-13;

double years(Date from, Date to) { return static_cast<double>(to - from) / kDaysPerYear; }

std::expected<void, HullWhiteError> check_not_before(Date date, Date reference) {
    if (curves::is_before_reference(date, reference)) {
        return std::unexpected(HullWhiteError::from_curve(curves::CurveError::before_reference_date(date, reference)));
    }
    return {};
}

std::expected<void, HullWhiteError> check_finite(const char* name, double value) {
    if (!std::isfinite(value)) return std::unexpected(HullWhiteError::non_finite(name, value));
    return {};
}

// Today's value of the option on the zero bond worth `bond` today, struck at
// `strike` paid on a date worth `expiry_discount` today (the expiry, or a
// settlement after it), with total volatility `vol` of the bond's forward
// price to that date.
ActiveReal zero_option_value(const ActiveReal& bond, const ActiveReal& expiry_discount, double strike, double vol,
                             bool is_call) {
    const ActiveReal struck = expiry_discount * strike;
    if (vol < kIntrinsicVolatility) {
        return is_call ? max(bond - struck, ActiveReal(0.0)) : max(struck - bond, ActiveReal(0.0));
    }
    const ActiveReal h = log(bond / struck) / vol + 0.5 * vol;
    if (is_call) return bond * maths::norm_cdf_ad(h) - struck * maths::norm_cdf_ad(h - vol);
    return struck * maths::norm_cdf_ad(vol - h) - bond * maths::norm_cdf_ad(-h);
}

struct CouponTerms {
    double b;       // B(τi) from the expiry to the pay date, less the strike's
    double factor;  // Ai, the bond's value at the expiry when the short rate is 0, over the strike's
};

// g(r) = Σ ci·Ai·e^(−Bi·r) − strike: falls as r rises for positive coupons.
double bond_less_strike(std::span<const CouponTerms> terms, std::span<const double> coupons, double strike,
                        double r) {
    double sum = 0.0;
    for (std::size_t i = 0; i < terms.size(); ++i) sum += coupons[i] * terms[i].factor * std::exp(-terms[i].b * r);
    return sum - strike;
}

std::expected<double, HullWhiteError> critical_rate(std::span<const CouponTerms> terms,
                                                    std::span<const double> coupons, double strike) {
    const auto g = [&](double r) { return bond_less_strike(terms, coupons, strike, r); };
    double lo = -kFirstBracket;
    double hi = kFirstBracket;
    double g_lo = g(lo);
    double g_hi = g(hi);
    // Widen until the bracket holds a sign change, so that the answer is
    // always a root inside it and never an edge of a bracket without one.
    while (std::isfinite(g_lo) && std::isfinite(g_hi) && (g_lo > 0.0) == (g_hi > 0.0)) {
        if (hi >= kWidestBracket) return std::unexpected(HullWhiteError::no_critical_rate(strike, lo, hi));
        lo *= 2.0;
        hi *= 2.0;
        g_lo = g(lo);
        g_hi = g(hi);
    }
    if (!std::isfinite(g_lo) || !std::isfinite(g_hi)) {
        return std::unexpected(HullWhiteError::no_critical_rate(strike, lo, hi));
    }
    for (int count = 0;; ++count) {
        const double mid = 0.5 * (lo + hi);
        if (count == kMaxBisections) return mid;
        const double g_mid = g(mid);
        if (!std::isfinite(g_mid)) return std::unexpected(HullWhiteError::no_critical_rate(strike, lo, hi));
        if (g_mid == 0.0 || mid == lo || mid == hi) return mid;
        // The sign of g at lo is kept, so the bracket never loses the root.
        if ((g_mid > 0.0) == (g_lo > 0.0)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
}

// inst_fwd for callers that already hold the curve's reference date.
std::expected<ActiveReal, HullWhiteError> forward_at(const curves::YieldCurve& curve, Date ref, Date t) {
    if (auto ok = check_not_before(t, ref); !ok) return std::unexpected(ok.error());
    const auto right = t.add_days(7);
    if (!right) return std::unexpected(HullWhiteError::date_overflow(t.to_string()));
    // t is at least the reference date, so t − 7 days exists whenever it is
    // after the reference date.
    const Date left = t - ref > 7 ? t.add_days(-7).value() : ref;
    const double span = years(left, *right);
    return -(log(curve.discount(*right)) - log(curve.discount(left))) / span;
}

}  // namespace

std::expected<HullWhite1F, HullWhiteError> HullWhite1F::create(double a, double sigma) {
    if (auto ok = check_finite("Hull-White a", a); !ok) return std::unexpected(ok.error());
    if (auto ok = check_finite("Hull-White sigma", sigma); !ok) return std::unexpected(ok.error());
    return HullWhite1F(a, sigma);
}

std::expected<HullWhite1F, HullWhiteError> HullWhite1F::pinned(double a, double sigma) {
    auto model = create(a, sigma);
    if (model && !(sigma > 0.0)) return std::unexpected(HullWhiteError::not_positive("Hull-White sigma", sigma));
    return model;
}

double HullWhite1F::b(double tau) const {
    if (std::fabs(a_) < kSmallMeanReversion) return tau;
    return -std::expm1(-a_ * tau) / a_;
}

double HullWhite1F::v(double s) const {
    if (std::fabs(a_) < kSmallMeanReversion) return s;
    return -std::expm1(-2.0 * a_ * s) / (2.0 * a_);
}

std::string HullWhite1F::debug() const {
    return fmt::format("HullWhite1F {{ a: {}, sigma: {} }}", core::debug_f64(a_), core::debug_f64(sigma_));
}

std::expected<ActiveReal, HullWhiteError> inst_fwd(const curves::YieldCurve& curve, Date t) {
    return forward_at(curve, curve.reference_date(), t);
}

std::expected<ActiveReal, HullWhiteError> discount_bond(const HullWhite1F& model, const curves::YieldCurve& curve,
                                                        Date t, Date maturity, const ActiveReal& r) {
    const Date ref = curve.reference_date();
    if (auto ok = check_not_before(maturity, ref); !ok) return std::unexpected(ok.error());
    const auto forward = forward_at(curve, ref, t);
    if (!forward) return std::unexpected(forward.error());
    const double b = model.b(years(t, maturity));
    const double sigma = model.sigma();
    const double convexity = 0.5 * sigma * sigma * b * b * model.v(years(ref, t));
    return curve.discount(maturity) / curve.discount(t) * exp(b * (*forward - r) - convexity);
}

std::expected<ActiveReal, HullWhiteError> zero_bond_option(const HullWhite1F& model,
                                                           const curves::YieldCurve& curve, Date expiry,
                                                           Date maturity, double strike, bool is_call) {
    if (auto ok = check_finite("strike", strike); !ok) return std::unexpected(ok.error());
    const Date ref = curve.reference_date();
    if (auto ok = check_not_before(expiry, ref); !ok) return std::unexpected(ok.error());
    if (auto ok = check_not_before(maturity, ref); !ok) return std::unexpected(ok.error());
    // The model's variance depends on σ² only, so a negative σ is the same
    // model as its magnitude rather than a reason to drop the time value.
    const double vol =
        std::fabs(model.sigma()) * std::sqrt(model.v(years(ref, expiry))) * model.b(years(expiry, maturity));
    return zero_option_value(curve.discount(maturity), curve.discount(expiry), strike, vol, is_call);
}

std::expected<ActiveReal, HullWhiteError> coupon_bond_option_npv(const HullWhite1F& model,
                                                                 const curves::YieldCurve& curve, Date expiry,
                                                                 std::span<const Date> pay_dates,
                                                                 std::span<const double> coupons, double strike,
                                                                 double scale, bool is_call) {
    return coupon_bond_option_npv(model, curve, expiry, expiry, pay_dates, coupons, strike, scale, is_call);
}

std::expected<ActiveReal, HullWhiteError> coupon_bond_option_npv(const HullWhite1F& model,
                                                                 const curves::YieldCurve& curve, Date expiry,
                                                                 Date strike_paid, std::span<const Date> pay_dates,
                                                                 std::span<const double> coupons, double strike,
                                                                 double scale, bool is_call) {
    if (coupons.size() != pay_dates.size()) return std::unexpected(HullWhiteError::length_mismatch());
    if (auto ok = check_finite("strike", strike); !ok) return std::unexpected(ok.error());
    if (auto ok = check_finite("scale", scale); !ok) return std::unexpected(ok.error());
    for (std::size_t i = 0; i < coupons.size(); ++i) {
        if (!std::isfinite(coupons[i])) {
            return std::unexpected(HullWhiteError::non_finite(fmt::format("coupon {}", i), coupons[i]));
        }
    }
    const Date ref = curve.reference_date();
    if (auto ok = check_not_before(expiry, ref); !ok) return std::unexpected(ok.error());
    if (strike_paid < expiry) {
        return std::unexpected(HullWhiteError::out_of_order("the strike paid", strike_paid, "the expiry", expiry));
    }
    for (Date pay : pay_dates) {
        if (auto ok = check_not_before(pay, ref); !ok) return std::unexpected(ok.error());
        // A coupon paid before the strike would rise with the short rate
        // against it, and the decomposition needs the bond to fall.
        if (pay < strike_paid) {
            return std::unexpected(HullWhiteError::out_of_order("a coupon paid", pay, "the strike paid", strike_paid));
        }
    }
    if (coupons.empty()) return ActiveReal(0.0);

    const double ve = model.v(years(ref, expiry));
    const auto forward = forward_at(curve, ref, expiry);
    if (!forward) return std::unexpected(forward.error());
    const double fe = forward->value();
    const ActiveReal pe = curve.discount(expiry);
    const double sigma = model.sigma();
    // P(T, t) = A·e^(−B(T, t)·r) at the expiry T. Measured against the bond
    // paying the strike at Ts, each coupon's bond is the forward price
    // P(T, t)/P(T, Ts) = (A/As)·e^(−(B − Bs)·r): still falling in r for t
    // after Ts, and lognormal with volatility σ·(B − Bs)·√V(T). At Ts = T
    // these are the bond prices themselves.
    const auto at_expiry = [&](Date pay, const ActiveReal& p) {
        const double b = model.b(years(expiry, pay));
        return CouponTerms{b, p.value() / pe.value() * std::exp(b * fe - 0.5 * sigma * sigma * ve * b * b)};
    };
    const ActiveReal ps = strike_paid == expiry ? pe : curve.discount(strike_paid);
    const CouponTerms struck = at_expiry(strike_paid, ps);

    std::vector<CouponTerms> terms;
    std::vector<ActiveReal> bonds;
    terms.reserve(coupons.size());
    bonds.reserve(coupons.size());
    for (Date pay : pay_dates) {
        const ActiveReal p = curve.discount(pay);
        const CouponTerms bond = at_expiry(pay, p);
        terms.push_back({bond.b - struck.b, bond.factor / struck.factor});
        bonds.push_back(p);
    }
    const auto r_star = critical_rate(terms, coupons, strike);
    if (!r_star) return std::unexpected(r_star.error());

    const double vol_scale = std::fabs(sigma) * std::sqrt(ve);
    ActiveReal sum(0.0);
    for (std::size_t i = 0; i < terms.size(); ++i) {
        const double zero_strike = terms[i].factor * std::exp(-terms[i].b * *r_star);
        sum += coupons[i] * zero_option_value(bonds[i], ps, zero_strike, vol_scale * terms[i].b, is_call);
    }
    return scale * sum;
}

}  // namespace zadezozad::models
