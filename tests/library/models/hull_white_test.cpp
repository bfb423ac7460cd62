/*
 * Checks closed-form one-factor Hull-White pricing against tabulated reference values, limit
 * formulas written out by hand, and the pricing functions' own mutual consistency. Times are given
 * as day offsets that after() turns into dates from kRef, and curves come from the shared
 * flat_curve() or from zero_curve() on a fresh pillar list. The case structs stand ahead of the
 * .inc include because its tables are read through their fields by three of the tests. Prices are
 * compared first, then limits and refused inputs, then the number of curve queries. The last test
 * compares derivatives recorded on a tape with repricing under bumped inputs, which works only if
 * the pillars are registered before the price is computed.
 */
#include "models/hull_white.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "curves/flat_forward_curve.hpp"
#include "curves/piecewise_discount_curve.hpp"

namespace zadezozad::models {
namespace {

// t and maturity are days after kRef, while r is the short rate seen at t. The test scales its
// tolerance by value, so a reference value has to be positive.
struct DiscountBondCase {
    double a;
    int t;
    int maturity;
    double r;
    double value;
};
// The expected value is per unit of face, compared with an absolute tolerance of 1e-13 because far
// out-of-the-money options can be close to zero.
struct BondOptionCase {
    double a;
    int expiry;
    int maturity;
    double strike;
    bool is_call;
    double value;
};
// amounts holds the fixed coupons without the principal, which the test adds to the last one.
// pay_days and amounts must therefore be non-empty and equally long, or the coupon stream no
// longer matches its dates.
struct SwaptionCase {
    double a;
    int expiry;
    bool payer;
    std::vector<int> pay_days;
    std::vector<double> amounts;
    double value;
};

#include "hull_white_reference.inc"

// Default volatility of model(). The limit formula for the discount bond uses it too, so the two
// stay in step if it changes.
constexpr double kSigma = 0.01;

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

const Date kRef = ymd(2024, 1, 15);

// Negative offsets are allowed and give dates before the reference date, which the error tests
// rely on.
Date after(int days) { return kRef.add_days(days).value(); }

HullWhite1F model(double a, double sigma = kSigma) { return HullWhite1F::create(a, sigma).value(); }

// Built once on first use and shared by reference. Tests that register pillars on a tape use a
// curve of their own instead, since registration is a non-const operation.
const curves::FlatForwardCurve& flat_curve() {
    static const auto curve = curves::FlatForwardCurve::continuous(kRef, 0.03).value();
    return curve;
}

// Returned by value so that a test can shift one pillar in its copy and leave the base rates
// unchanged.
std::vector<std::pair<Date, double>> zero_pillars() {
    return {{ymd(2024, 7, 15), 0.031}, {ymd(2025, 1, 15), 0.033}, {ymd(2027, 1, 15), 0.036},
            {ymd(2031, 1, 15), 0.038}, {ymd(2036, 1, 15), 0.039}};
}

curves::PiecewiseDiscountCurve zero_curve(const std::vector<std::pair<Date, double>>& pillars) {
    return curves::PiecewiseDiscountCurve::from_zero_rates(kRef, pillars, curves::Interpolation::LogLinear).value();
}

TEST(HullWhite, ParametersMustBeFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(HullWhite1F::create(nan, 0.01).error().display(), "Hull-White a must be a finite number, got nan");
    EXPECT_EQ(HullWhite1F::create(0.03, -inf).error().display(),
              "Hull-White sigma must be a finite number, got -inf");
    // Whole numbers keep a decimal point in the debug text: zero prints as 0.0, not 0.
    EXPECT_EQ(model(0.03, 0.01).debug(), "HullWhite1F { a: 0.03, sigma: 0.01 }");
    EXPECT_EQ(model(0.0, 0.0).debug(), "HullWhite1F { a: 0.0, sigma: 0.0 }");
}

TEST(HullWhite, SmallMeanReversionSwitchesBothFactorsToTheirLimits) {
    // Both signs of a are tried because the switch depends on its magnitude. Equality is exact: in
    // the limit both factors are simply τ, with no rounding to allow for.
    for (double a : {0.0, 9.99e-11, -9.99e-11}) {
        EXPECT_EQ(model(a).b(10.0), 10.0) << a;
        EXPECT_EQ(model(a).v(10.0), 10.0) << a;
    }
    // 1e-10 itself takes the regular form, which differs from the limit.
    EXPECT_LT(model(1e-10).b(10.0), 10.0);
    // At a = 1e-10 and τ = 10 the leading corrections are aτ²/2 = 5e-9 for b and aτ² = 1e-8 for v.
    // Both are far above double spacing near 10, so a strict comparison can tell the two forms
    // apart.
    EXPECT_LT(model(1e-10).v(10.0), 10.0);
    // Just above the switch the regular form keeps full precision (a plain
    // 1 − e^(−aτ) loses about half the digits here).
    for (double a : {1e-10, 1e-9, 1e-7}) {
        const double tau = 7.0;
        // Taylor series of (1 − e^(−aτ))/a and, on the next line, of (1 − e^(−2aτ))/(2a). The
        // first term dropped is of order a³τ⁴, below 1e-18 even at a = 1e-7 and τ = 7, so
        // truncation does not use up the 1e-15·τ tolerance.
        const double series_b = tau - a * tau * tau / 2 + a * a * tau * tau * tau / 6;
        const double series_v = tau - a * tau * tau + 2 * a * a * tau * tau * tau / 3;
        EXPECT_NEAR(model(a).b(tau), series_b, 1e-15 * tau) << a;
        EXPECT_NEAR(model(a).v(tau), series_v, 1e-15 * tau) << a;
    }
}

TEST(HullWhite, InstantaneousForward) {
    // Offsets 0 and 3 fall in the one-sided region, and 7 is the first date whose lower leg lands
    // exactly on the reference date. A flat curve must give 3% on either side of that change.
    for (int days : {0, 3, 7, 100, 3650}) {
        EXPECT_NEAR(inst_fwd(flat_curve(), after(days)).value().value(), 0.03, 1e-14) << days;
    }
    // Within a week of the reference date the difference starts at the
    // reference date: the curve is never asked for an earlier date.
    const auto curve = zero_curve(zero_pillars());
    for (int days : {0, 4}) {
        // With the lower leg held at the reference date, where the discount factor is 1, only the
        // upper leg remains. For day 4 that leg is day 11, so the divisor is 11 days rather than
        // 14.
        const double expected = -std::log(curve.discount(after(days + 7)).value()) * 365.0 / (days + 7);
        EXPECT_NEAR(inst_fwd(curve, after(days)).value().value(), expected, 1e-15) << days;
    }
    // Away from the reference date the difference is central, a week to each side: day 100 uses
    // days 93 and 107, 14 days apart.
    const double expected = -std::log(curve.discount(after(107)).value() / curve.discount(after(93)).value()) * 365.0 / 14;
    EXPECT_NEAR(inst_fwd(curve, after(100)).value().value(), expected, 1e-15);

    EXPECT_EQ(inst_fwd(flat_curve(), after(-1)).error().display(),
              curves::CurveError::before_reference_date(after(-1), kRef).display());
    // The reference date is three days before the last representable date, so the leg a week ahead
    // cannot be formed. The result is an error of its own kind, not a curve error.
    const auto far = curves::FlatForwardCurve::continuous(Date::max().add_days(-3).value(), 0.03).value();
    EXPECT_EQ(inst_fwd(far, far.reference_date()).error().kind, HullWhiteError::Kind::DateOverflow);
}

TEST(HullWhite, DiscountBondMatchesQuantLib) {
    for (const auto& c : kDiscountBondCases) {
        const auto value = discount_bond(model(c.a), flat_curve(), after(c.t), after(c.maturity), c.r);
        EXPECT_NEAR(value.value().value(), c.value, 1e-10 * c.value) << c.a << " " << c.t << " " << c.maturity;
    }
}

TEST(HullWhite, DiscountBondWithoutMeanReversionIsTheLimitForm) {
    const auto curve = zero_curve(zero_pillars());
    const Date t = after(400);
    const Date maturity = after(2000);
    // τ is the bond's remaining life, 1600 days, and s the 400 days from the reference date to t.
    // With a = 0 both model factors reduce to plain time, which gives the convexity term σ²τ²s/2.
    const double tau = 1600 / 365.0;
    const double s = 400 / 365.0;
    const double f = inst_fwd(curve, t).value().value();
    const double r = 0.045;
    const double expected = curve.discount(maturity).value() / curve.discount(t).value() *
                            std::exp(tau * f - 0.5 * kSigma * kSigma * tau * tau * s - tau * r);
    EXPECT_NEAR(discount_bond(model(0.0), curve, t, maturity, r).value().value(), expected, 1e-15);

    // On the reference date, the forward short rate reproduces the curve.
    const double f0 = inst_fwd(curve, kRef).value().value();
    // At the reference date the convexity term vanishes because no time has passed. Taking r from
    // inst_fwd makes the forward and rate terms cancel, leaving the curve's own discount factor.
    EXPECT_NEAR(discount_bond(model(0.05), curve, kRef, maturity, f0).value().value(),
                curve.discount(maturity).value(), 1e-15);
    EXPECT_EQ(discount_bond(model(0.05), curve, kRef, after(-2), f0).error().kind, HullWhiteError::Kind::Curve);
}

TEST(HullWhite, ZeroBondOptionMatchesQuantLib) {
    for (const auto& c : kBondOptionCases) {
        const auto value =
            zero_bond_option(model(c.a), flat_curve(), after(c.expiry), after(c.maturity), c.strike, c.is_call);
        EXPECT_NEAR(value.value().value(), c.value, 1e-13)
            << c.a << " " << c.expiry << " " << c.maturity << " " << c.strike << " " << c.is_call;
    }
}

TEST(HullWhite, SwaptionsMatchQuantLibJamshidian) {
    for (const auto& c : kSwaptionCases) {
        std::vector<Date> pays;
        for (int d : c.pay_days) pays.push_back(after(d));
        std::vector<double> coupons = c.amounts;
        // The swap's fixed leg becomes a bond by adding the unit principal to the last payment:
        // {0.03, 0.03} turns into {0.03, 1.03}. Struck at par, the right to pay fixed is a put on
        // that bond, hence !c.payer for is_call.
        coupons.back() += 1.0;
        const auto value =
            coupon_bond_option_npv(model(c.a), flat_curve(), after(c.expiry), pays, coupons, 1.0, 1.0, !c.payer);
        EXPECT_NEAR(value.value().value(), c.value, 1e-5) << c.a << " " << c.expiry << " " << c.payer;
    }
}

// One coupon of 1: the decomposition is the zero-bond option itself, also
// where the critical rate lies far outside the first bracket [−2, 2].
TEST(HullWhite, CriticalRateOutsideTheFirstBracket) {
    const auto hw = model(0.03, 0.012);
    const auto curve = zero_curve(zero_pillars());
    const Date expiry = after(365);
    const Date pay = after(365 * 6);
    const std::vector<Date> pays{pay};
    const std::vector<double> one{1.0};
    for (double r_star : {-2.5, 0.5, 2.5, 4.0}) {
        // Using the bond's price at r_star as the strike makes r_star the critical rate by
        // construction. At −2.5 the strike is of the order of 1e5, which is why the tolerance
        // below scales with it.
        const double strike = discount_bond(hw, curve, expiry, pay, r_star).value().value();
        for (bool is_call : {true, false}) {
            const double zero = zero_bond_option(hw, curve, expiry, pay, strike, is_call).value().value();
            // The notional of 2 must come through as a plain factor, so the result is compared
            // with twice the zero-bond option.
            const double coupon = coupon_bond_option_npv(hw, curve, expiry, pays, one, strike, 2.0, is_call).value().value();
            EXPECT_NEAR(coupon, 2.0 * zero, 1e-11 * std::max(strike, 1.0)) << r_star << " " << is_call;
        }
    }
    // No short rate makes a bond worth a negative strike, or a bond without
    // coupons worth a positive one.
    const std::vector<double> nothing{0.0};
    for (const auto& [coupon, strike] : {std::pair{one, -1.0}, std::pair{nothing, 1.0}}) {
        const auto none = coupon_bond_option_npv(hw, curve, expiry, pays, coupon, strike, 1.0, false);
        ASSERT_FALSE(none.has_value()) << strike;
        EXPECT_EQ(none.error().kind, HullWhiteError::Kind::NoCriticalRate);
    }
    // Built directly, without pricing, to fix the wording and the number format: 1e6 prints as
    // 1000000.
    EXPECT_EQ(HullWhiteError::no_critical_rate(1e6, -1024, 1024).display(),
              "no critical short rate in [-1024, 1024]: the coupon stream's value does not cross the strike 1000000 "
              "there");
}

TEST(HullWhite, DegenerateOptions) {
    const auto curve = zero_curve(zero_pillars());
    const std::vector<Date> pays{after(500), after(865), after(1230)};
    const std::vector<double> coupons{0.04, 0.04, 1.04};
    // Value today of the whole stream, about 0.995 on this curve. The 0.98 call and the 1.2 put
    // below are therefore both in the money, and neither check passes merely by returning zero.
    const double bond = 0.04 * curve.discount(pays[0]).value() + 0.04 * curve.discount(pays[1]).value() +
                        1.04 * curve.discount(pays[2]).value();
    // Expiry today: no volatility left, the option is worth its intrinsic value.
    EXPECT_NEAR(coupon_bond_option_npv(model(0.03), curve, kRef, pays, coupons, 0.98, 1.0, true).value().value(),
                std::max(bond - 0.98, 0.0), 1e-11);
    EXPECT_NEAR(coupon_bond_option_npv(model(0.03), curve, kRef, pays, coupons, 1.2, 1.0, false).value().value(),
                std::max(1.2 - bond, 0.0), 1e-11);
    // No volatility: intrinsic on the forward bond.
    const Date expiry = after(200);
    const double pe = curve.discount(expiry).value();
    // The expected value needs no max(): with the expiry discount near 0.983 the strike leg is
    // about 0.885, well below the bond.
    EXPECT_NEAR(coupon_bond_option_npv(model(0.03, 0.0), curve, expiry, pays, coupons, 0.9, 1.0, true).value().value(),
                bond - 0.9 * pe, 1e-12);
    // An empty stream is worth exactly zero and returns before any strike could matter. It is not
    // treated like a stream of zero coupons, which fails for lack of a critical rate.
    EXPECT_EQ(coupon_bond_option_npv(model(0.03), curve, expiry, {}, {}, 1.0, 1.0, true).value().value(), 0.0);
    // The strike paid on a settlement after the expiry is discounted from there.
    const Date settled = after(203);
    const double ps = curve.discount(settled).value();
    EXPECT_NEAR(coupon_bond_option_npv(model(0.03, 0.0), curve, expiry, settled, pays, coupons, 0.9, 1.0, true)
                    .value()
                    .value(),
                bond - 0.9 * ps, 1e-12);
    // The settlement date has to lie between the expiry and the first coupon. This case is one day
    // too early (199 against 200), and the next is one day past the first coupon (501 against
    // 500).
    EXPECT_EQ(coupon_bond_option_npv(model(0.03), curve, expiry, after(199), pays, coupons, 1.0, 1.0, true)
                  .error()
                  .display(),
              "the strike paid on 2024-08-01 is before the expiry on 2024-08-02");
    EXPECT_EQ(coupon_bond_option_npv(model(0.03), curve, expiry, after(501), pays, coupons, 1.0, 1.0, true)
                  .error()
                  .display(),
              "a coupon paid on 2025-05-29 is before the strike paid on 2025-05-30");
    // The sign of sigma does not change the model.
    EXPECT_EQ(coupon_bond_option_npv(model(0.03, -0.01), curve, expiry, pays, coupons, 1.0, 1.0, true).value().value(),
              coupon_bond_option_npv(model(0.03, 0.01), curve, expiry, pays, coupons, 1.0, 1.0, true).value().value());
    EXPECT_EQ(zero_bond_option(model(0.03, -0.01), curve, expiry, pays[2], 0.9, false).value().value(),
              zero_bond_option(model(0.03, 0.01), curve, expiry, pays[2], 0.9, false).value().value());

    const std::vector<double> two{0.04, 1.04};
    EXPECT_EQ(coupon_bond_option_npv(model(0.03), curve, expiry, pays, two, 1.0, 1.0, true).error().display(),
              "coupons must match pay dates");
    // The index in the message counts from zero, so the NaN in second place is reported as coupon
    // 1.
    const std::vector<double> nan_coupon{0.04, std::nan(""), 1.04};
    EXPECT_EQ(coupon_bond_option_npv(model(0.03), curve, expiry, pays, nan_coupon, 1.0, 1.0, true).error().display(),
              "coupon 1 must be a finite number, got nan");
    EXPECT_EQ(coupon_bond_option_npv(model(0.03), curve, after(-1), pays, coupons, 1.0, 1.0, true).error().kind,
              HullWhiteError::Kind::Curve);
}

// A flat curve that counts the questions it is asked.
class CountingCurve final : public curves::YieldCurve {
public:
    // The counters are mutable because the curve interface asks its questions through const
    // methods.
    mutable int reference_calls = 0;
    mutable int discount_calls = 0;
    std::string debug() const override { return "CountingCurve"; }
    Date reference_date() const override {
        ++reference_calls;
        return kRef;
    }
    ActiveReal discount(Date date) const override {
        ++discount_calls;
        return flat_curve().discount(date);
    }
    // This and forward_rate are passed on without counting, so the totals cover only discount
    // factors and the reference date.
    ActiveReal zero_rate(Date date) const override { return flat_curve().zero_rate(date); }
    ActiveReal forward_rate(Date start, Date end) const override { return flat_curve().forward_rate(start, end); }
    std::vector<ActiveReal> register_pillars_as_inputs() override { return {}; }
    curves::RiskRows risk_contributions(const Tape&) const override { return std::nullopt; }
    curves::CurveBox clone_box() const override { return std::make_unique<CountingCurve>(*this); }
};

TEST(HullWhite, CouponOptionAsksTheCurveOncePerDate) {
    CountingCurve curve;
    const std::vector<Date> pays{after(800), after(1165), after(1530)};
    const std::vector<double> coupons{0.03, 0.03, 1.03};
    ASSERT_TRUE(coupon_bond_option_npv(model(0.03), curve, after(400), pays, coupons, 1.0, 1.0, false).has_value());
    EXPECT_EQ(curve.reference_calls, 1);
    // Three pay dates plus three further lookups. The search for the critical rate must reuse
    // these discount factors: asking the curve again at each trial rate would push the count past
    // six.
    EXPECT_EQ(curve.discount_calls, 3 + 3);
}

// Central differences at h and h/2 combined so that the h² term cancels.
template <class F>
double richardson(double h, F&& f) {
    // The wide error is c·h² and the narrow one c·h²/4, so 4·narrow − wide cancels it. For f = x³
    // at 0 the two quotients are h² and h²/4, and the result is the true derivative, 0.
    const double wide = (f(h) - f(-h)) / (2 * h);
    const double narrow = (f(h / 2) - f(-h / 2)) / h;
    return (4 * narrow - wide) / 3;
}

// Recorded sensitivities to the curve's pillar zero rates (and the short
// rate) against central bump-and-reprice.
TEST(HullWhite, RecordedPartialsMatchBumpAndReprice) {
    const auto hw = model(0.05, 0.011);
    const Date expiry = after(700);
    const std::vector<Date> pays{after(1065), after(1430), after(1795), after(2160)};
    const std::vector<double> coupons{0.035, 0.035, 0.035, 1.035};
    const double r0 = 0.02;
    using Price = std::function<ActiveReal(const curves::YieldCurve&, const ActiveReal&)>;
    // One signature for four pricers lets a single loop test them. Only the discount bond depends
    // on the short rate; the others ignore that argument.
    const Price prices[] = {
        [&](const curves::YieldCurve& c, const ActiveReal& r) {
            return discount_bond(hw, c, after(300), after(2500), r).value();
        },
        [&](const curves::YieldCurve& c, const ActiveReal&) {
            return zero_bond_option(hw, c, expiry, pays.back(), 0.85, true).value();
        },
        [&](const curves::YieldCurve& c, const ActiveReal&) {
            return coupon_bond_option_npv(hw, c, expiry, pays, coupons, 1.0, 1.0, false).value();
        },
        [&](const curves::YieldCurve& c, const ActiveReal&) {
            return coupon_bond_option_npv(hw, c, expiry, pays, coupons, 0.97, 100.0, true).value();
        },
    };
    const auto base = zero_pillars();
    for (std::size_t p = 0; p < std::size(prices); ++p) {
        auto curve = zero_curve(base);
        double r_adjoint = 0.0;
        std::vector<curves::PillarRiskRow> rows;
        ASSERT_TRUE(with_recording_tape([&](Tape& tape) {
                        // Registration has to come before pricing, so that the discount factors
                        // used there are linked to inputs on this tape. The curve is rebuilt for
                        // each price, so no registration carries over from the previous tape.
                        curve.register_pillars_as_inputs();
                        const ActiveReal r = ActiveReal::input(r0);
                        ActiveReal value = prices[p](curve, r);
                        seed_and_sweep(tape, value);
                        // Adjoints are copied into outer variables while the tape is still at
                        // hand, and only after the sweep has filled them.
                        rows = curve.risk_contributions(tape).value();
                        r_adjoint = tape.adjoint(r.slot());
                    }).has_value());
        ASSERT_EQ(rows.size(), base.size());
        // The critical rate stops at a residual of 1e-12, which a smaller bump
        // would magnify into the difference quotient.
        const double h = 1e-4;
        for (std::size_t k = 0; k < base.size(); ++k) {
            // Each evaluation bumps a fresh copy of the pillars and reprices outside the
            // recording, so the four calls made by richardson() do not accumulate shifts.
            const double fd = richardson(h, [&](double bump) {
                auto shifted = base;
                shifted[k].second += bump;
                return prices[p](zero_curve(shifted), r0).value();
            });
            // The 1e-3 floor keeps the tolerance at 1e-10 or more when a pillar has little or no
            // influence and a purely relative bound would shrink to nothing.
            EXPECT_NEAR(rows[k].value, fd, 1e-7 * std::max(std::fabs(fd), 1e-3)) << p << " pillar " << k;
        }
        // For the three option prices the bump has no effect, so this also checks that an unused
        // input gets a zero adjoint.
        const double fd_r = richardson(h, [&](double bump) { return prices[p](curve, r0 + bump).value(); });
        EXPECT_NEAR(r_adjoint, fd_r, 1e-7 * std::max(std::fabs(fd_r), 1e-3)) << p;
    }
}

}  // namespace
}  // namespace zadezozad::models
