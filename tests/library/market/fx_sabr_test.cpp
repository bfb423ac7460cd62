/*
 * Checks SABR volatilities for one expiry and across a surface of expiries. The smile tests
 * compare lognormal and normal vols with reference rows and with closed forms worked out in place,
 * then feed a smile's own vols back through the fit. The surface tests build on those smiles:
 * expected vols are put together by hand from the pillars, or read off a surface built afresh on
 * the roll date. Refusals come back as error values, and where a test matches the message, a
 * change of wording breaks it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "market/fx_sabr_smile.hpp"
#include "market/fx_sabr_surface.hpp"

namespace zadezozad::market {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

FxSabrSmile sabr(double alpha, double beta, double rho, double nu, double forward, double expiry) {
    return FxSabrSmile::create(alpha, beta, rho, nu, forward, expiry).value();
}

// The rows of sabr_vols.inc fill these fields by position, so their order here must stay the
// column order there.
struct SabrRow {
    double alpha, beta, rho, nu, forward, expiry, strike, lognormal, normal;
};

TEST(FxSabrSmile, MatchesQuantLibSabrVolatilityToRounding) {
    // The include is expanded inside the braces, so that file can hold nothing but initialiser
    // rows for SabrRow.
    const std::vector<SabrRow> rows = {
#include "reference/sabr_vols.inc"
    };
    for (const SabrRow& r : rows) {
        const FxSabrSmile s = sabr(r.alpha, r.beta, r.rho, r.nu, r.forward, r.expiry);
        // The tolerance scales with the reference value, so small normal vols are held to the same
        // relative accuracy as large lognormal ones.
        EXPECT_NEAR(s.lognormal_vol(r.strike).value(), r.lognormal, 1e-12 * r.lognormal)
            << "beta " << r.beta << " rho " << r.rho << " nu " << r.nu << " K " << r.strike;
        EXPECT_NEAR(s.normal_vol(r.strike).value(), r.normal, 1e-12 * r.normal)
            << "beta " << r.beta << " rho " << r.rho << " nu " << r.nu << " K " << r.strike;
    }
}

TEST(FxSabrSmile, LimitsOfTheExpansion) {
    const double a = 0.1, b = 0.5, r = -0.2, n = 0.4, f = 1.1, t = 1.0;
    const FxSabrSmile s = sabr(a, b, r, n, f, t);
    const double p = std::pow(f, 1.0 - b);
    // The at-the-money formula, written out apart from the class. Here p is sqrt(1.1), about
    // 1.04881, so a / p is about 0.09535; the time correction adds about 1.17%, giving a vol near
    // 0.09646.
    const double atm = a / p * (1.0 + t * (a * b * r * n / (4.0 * p) + a * a * (1 - b) * (1 - b) / (24.0 * p * p) +
                                           n * n * (2.0 - 3.0 * r * r) / 24.0));
    EXPECT_NEAR(s.lognormal_vol(f).value(), atm, 1e-16);
    // Within a relative 1e-10 of the forward the at-the-money branch holds,
    // which moves only with (F K)^((1 - beta) / 2).
    for (double bump : {5e-11, -5e-11}) {
        // A bump of 5e-11 is half the branch's threshold, so both strikes stay inside it. At k =
        // f, h equals p and this is the formula above.
        const double k = f * (1.0 + bump);
        const double h = std::pow(f * k, (1.0 - b) / 2.0);
        const double branch = a / h * (1.0 + t * (a * b * r * n / (4.0 * h) + a * a * (1 - b) * (1 - b) / (24.0 * h * h) +
                                                  n * n * (2.0 - 3.0 * r * r) / 24.0));
        EXPECT_NEAR(s.lognormal_vol(k).value(), branch, 1e-16);
    }
    // With nu at zero the smile goes flat, and rho drops out with it. Beta 1 leaves a constant
    // lognormal vol equal to alpha, beta 0 a constant normal vol equal to alpha, whatever the
    // strike.
    for (double k : {0.8, 1.0, 1.4}) {
        EXPECT_NEAR(sabr(0.15, 1.0, 0.3, 0.0, f, 2.0).lognormal_vol(k).value(), 0.15, 1e-15);
        EXPECT_NEAR(sabr(0.007, 0.0, 0.3, 0.0, 0.03, 2.0).normal_vol(k * 0.03).value(), 0.007, 1e-15);
    }
}

TEST(FxSabrSmile, RefusesParametersInOrder) {
    struct Case {
        double alpha, beta, rho, nu, forward, expiry;
        const char* text;
    };
    // The second row breaks both alpha and beta and must report alpha, which fixes the order of
    // those two checks. NaN must fail the positivity check, so that check cannot be written as a
    // plain alpha <= 0, which NaN would pass. Infinity is non-negative, so nu needs a finiteness
    // check of its own.
    const Case cases[] = {
        {0.0, 0.5, 0.0, 0.3, 1.1, 1.0, "alpha must be positive"},
        {0.0, 1.5, 0.0, 0.3, 1.1, 1.0, "alpha must be positive"},
        {0.1, 1.5, 0.0, 0.3, 1.1, 1.0, "beta must lie in [0, 1]"},
        {0.1, 0.5, -1.0, 0.3, 1.1, 1.0, "rho must lie in (-1, 1)"},
        {0.1, 0.5, 0.0, -0.1, 1.1, 1.0, "nu must be non-negative"},
        {0.1, 0.5, 0.0, 0.3, 0.0, 1.0, "forward must be positive"},
        {0.1, 0.5, 0.0, 0.3, 1.1, 0.0, "expiry must be positive"},
        {NAN, 0.5, 0.0, 0.3, 1.1, 1.0, "alpha must be positive"},
        {0.1, 0.5, 0.0, HUGE_VAL, 1.1, 1.0, "nu must be finite"},
    };
    for (const Case& c : cases) {
        const auto s = FxSabrSmile::create(c.alpha, c.beta, c.rho, c.nu, c.forward, c.expiry);
        ASSERT_FALSE(s.has_value()) << c.text;
        EXPECT_EQ(s.error().display(), std::string("invalid SABR parameters: ") + c.text);
    }
}

TEST(FxSabrSmile, FitRecoversTheSmileThatMadeItsQuotes) {
    const FxSabrSmile truth = sabr(0.1, 0.5, -0.2, 0.4, 1.1, 1.0);
    std::vector<std::pair<double, double>> quotes;
    for (double k : {0.9, 1.0, 1.1, 1.2, 1.3}) quotes.emplace_back(k, truth.lognormal_vol(k).value());
    // Pins the quotes themselves. Without this, an error in lognormal_vol could go unseen, since
    // the fit would match the wrong vols with the same wrong formula.
    EXPECT_NEAR(quotes[0].second, 0.11702, 5e-6);
    EXPECT_NEAR(quotes[4].second, 0.09375, 5e-6);
    const auto fitted = FxSabrSmile::fit(quotes, 0.5, 1.1, 1.0);
    ASSERT_TRUE(fitted.has_value()) << fitted.error().display();
    EXPECT_NEAR(fitted->alpha(), 0.1, 1e-11);
    EXPECT_NEAR(fitted->rho(), -0.2, 1e-10);
    EXPECT_NEAR(fitted->nu(), 0.4, 1e-10);
    // Beta is an input of the fit, not an unknown, so it must come back exactly; alpha, rho and nu
    // are searched for and get a tolerance.
    EXPECT_EQ(fitted->beta(), 0.5);
}

TEST(FxSabrSmile, FitFailuresAreLoud) {
    // Vols that jump between 0.12 and 0.08 have no smile near them. A flat 0.104 would leave a
    // root-sum-square misfit of about 0.044, and the fit gets no lower than about 0.039.
    const std::vector<std::pair<double, double>> zigzag{{0.9, 0.12}, {1.0, 0.08}, {1.1, 0.12}, {1.2, 0.08}, {1.3, 0.12}};
    const auto failed = FxSabrSmile::fit(zigzag, 0.5, 1.1, 1.0);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, FxVolError::Kind::SabrFitFailure);
    EXPECT_NEAR(failed.error().value, 0.039, 0.0005);
    // Just the leading digits and the exponent are matched, since the later digits depend on where
    // the search stops.
    EXPECT_TRUE(failed.error().display().starts_with("SABR fit did not converge (residual norm 3.9")) << failed.error().display();
    EXPECT_TRUE(failed.error().display().ends_with("e-2)")) << failed.error().display();

    // Three unknowns are fitted, so two quotes cannot determine them.
    EXPECT_EQ(FxSabrSmile::fit({{1.0, 0.1}, {1.1, 0.1}}, 0.5, 1.1, 1.0).error().display(),
              "invalid SABR parameters: need at least three quotes to fit; got 2");
    const auto bad_beta = FxSabrSmile::fit({{1.0, 0.1}, {1.1, 0.1}, {1.2, 0.1}}, 1.2, 1.1, 1.0);
    ASSERT_FALSE(bad_beta.has_value());
    // A quote no smile can meet is refused before the search, naming it.
    const auto nan = FxSabrSmile::fit({{1.0, 0.1}, {1.1, NAN}, {1.2, 0.1}}, 0.5, 1.1, 1.0);
    ASSERT_FALSE(nan.has_value());
    // Quotes are counted from zero in the message, so quote 1 is the second pair.
    EXPECT_EQ(nan.error().display(),
              "invalid SABR parameters: quote 1 has strike 1.1 and vol NaN; both must be positive and finite");
}

TEST(FxSabrSurface, ForwardsAndVariancesInterpolateInWeightedTime) {
    const Date ref = ymd(2025, 1, 1);
    const FxSabrSmile a = sabr(0.1, 0.5, -0.2, 0.4, 1.0, 0.25);
    const FxSabrSmile b = sabr(0.11, 0.5, -0.1, 0.3, 1.21, 1.0);
    const FxSabrSurface s = FxSabrSurface::create(ref, {{ymd(2025, 3, 1), a}, {ymd(2025, 4, 30), b}}).value();
    const Date mid = ymd(2025, 3, 31);  // 30 of the 60 days between the pillars
    // Halfway between the pillars the forward is the geometric mean, sqrt(1.0 * 1.21) = 1.1; a
    // straight line would give 1.105. Outside the pillars the nearest forward is held flat.
    EXPECT_NEAR(s.forward_at(mid), 1.1, 1e-15);
    EXPECT_EQ(s.forward_at(ymd(2025, 2, 1)), 1.0);
    EXPECT_EQ(s.forward_at(ymd(2026, 2, 1)), 1.21);
    // Pillar smiles read at their pillar's weighted time, whatever expiry they were given.
    const double ta = 59.0 / 365.0, tb = 119.0 / 365.0, t = 89.0 / 365.0;
    const FxSabrSmile pa = sabr(0.1, 0.5, -0.2, 0.4, 1.0, ta);
    const FxSabrSmile pb = sabr(0.11, 0.5, -0.1, 0.3, 1.21, tb);
    EXPECT_NEAR(s.vol_from_strike(ymd(2025, 3, 1), 1.05).value(), pa.lognormal_vol(1.05).value(), 1e-16);
    EXPECT_NEAR(s.vol_from_strike(ymd(2025, 2, 1), 1.05).value(), pa.lognormal_vol(1.05).value(), 1e-16);
    EXPECT_NEAR(s.vol_from_strike(ymd(2026, 2, 1), 1.3).value(), pb.lognormal_vol(1.3).value(), 1e-16);
    // Each pillar is read at the same ratio of strike to forward, not at the same strike: 1.15 /
    // 1.1 is about 1.04545, so the strikes are about 1.04545 and 1.265.
    const double m = 1.15 / 1.1;
    const double va = pa.lognormal_vol(m * 1.0).value(), vb = pb.lognormal_vol(m * 1.21).value();
    const double w = (t - ta) / (tb - ta);
    // Total variance, tau times vol squared, is what runs linearly in time. Here w is 30 / 60 =
    // 0.5, and dividing by t before the root turns the blend back into a vol.
    EXPECT_NEAR(s.vol_from_strike(mid, 1.15).value(), std::sqrt(((1 - w) * ta * va * va + w * tb * vb * vb) / t), 1e-15);
    // No time has passed on the reference date, so the quoted vol is exactly 0 instead of a
    // division by zero.
    EXPECT_EQ(s.quoted_vol_from_strike(ref, 1.1).value(), 0.0);
    EXPECT_NEAR(s.quoted_vol_from_strike(mid, 1.15).value(), s.vol_from_strike(mid, 1.15).value(), 1e-15);  // unweighted

    const FxSabrSurface one = FxSabrSurface::create(ref, {{ymd(2025, 6, 1), a}}).value();
    for (const Date d : {ymd(2025, 2, 1), ymd(2026, 1, 1)}) EXPECT_EQ(one.forward_at(d), 1.0);
}

TEST(FxSabrSurface, RollsStickyInExpiry) {
    const Date ref = ymd(2025, 1, 1);
    const FxSabrSmile a = sabr(0.1, 0.5, -0.2, 0.4, 1.0, 0.25);
    const FxSabrSmile b = sabr(0.11, 0.5, -0.1, 0.3, 1.21, 1.0);
    // The first weekend of 2025 carries no weight, so weighted time falls behind calendar time in
    // every span that covers it.
    const TimeWeights weekend = TimeWeights::create({{ymd(2025, 1, 4), 0.0}, {ymd(2025, 1, 5), 0.0}}).value();
    const FxSabrSurface s = FxSabrSurface::create(ref, {{ymd(2025, 3, 1), a}, {ymd(2025, 4, 30), b}}, weekend).value();
    // Rolled, it is the same smiles with the same weights anchored on the new date; a smile expired by
    // then is gone, and with none left there is no surface.
    for (const auto& [date, kept] : std::vector<std::pair<Date, std::vector<std::pair<Date, FxSabrSmile>>>>{
             {ymd(2025, 1, 3), {{ymd(2025, 3, 1), a}, {ymd(2025, 4, 30), b}}},
             {ymd(2025, 3, 1), {{ymd(2025, 4, 30), b}}}}) {
        // The outer value() is the success of the roll, the inner one the surface, which may be
        // absent.
        const auto rolled = s.rolled_to(date).value().value();
        const auto fresh = FxSabrSurface::create(date, kept, weekend).value();
        EXPECT_EQ(rolled.reference_date(), date);
        // Exact equality is meant here and below: a rolled surface must give the very numbers of a
        // fresh one, not merely close ones.
        EXPECT_EQ(rolled.taus(), fresh.taus());
        for (const Date d : {ymd(2025, 3, 20), ymd(2025, 6, 1)}) {
            EXPECT_EQ(rolled.expiry_tau(d), fresh.expiry_tau(d));
            EXPECT_EQ(rolled.vol_from_strike(d, 1.12).value(), fresh.vol_from_strike(d, 1.12).value());
        }
    }
    // Rolling onto the last expiry succeeds but yields no surface, because a smile expiring on the
    // new date counts as expired.
    EXPECT_FALSE(s.rolled_to(ymd(2025, 4, 30)).value().has_value());
    // A smile with no business time left before its expiry has accrued all its variance: rolled to the
    // Saturday, the Sunday smile drops out, and the later one reads as on a surface built that day.
    const FxSabrSurface sunday = FxSabrSurface::create(ref, {{ymd(2025, 1, 5), a}, {ymd(2025, 3, 1), b}}, weekend).value();
    // One calendar day is left from 4 to 5 January, but it has zero weight. Comparing dates alone
    // would keep the Sunday smile with a weighted time of zero.
    const auto rolled = sunday.rolled_to(ymd(2025, 1, 4)).value().value();
    const auto fresh = FxSabrSurface::create(ymd(2025, 1, 4), {{ymd(2025, 3, 1), b}}, weekend).value();
    EXPECT_EQ(rolled.expiries(), fresh.expiries());
    EXPECT_EQ(rolled.taus(), fresh.taus());
    EXPECT_EQ(rolled.vol_from_strike(ymd(2025, 2, 1), 1.12).value(), fresh.vol_from_strike(ymd(2025, 2, 1), 1.12).value());
}

TEST(FxSabrSurface, RefusesBadExpiries) {
    const Date ref = ymd(2025, 1, 1);
    const FxSabrSmile a = sabr(0.1, 0.5, -0.2, 0.4, 1.0, 0.25);
    // Three ways to fail: no smiles, a repeated expiry, and an expiry on the reference date
    // itself. As expiries must ascend strictly, testing the first against the reference date
    // covers the rest.
    EXPECT_EQ(FxSabrSurface::create(ref, {}).error().display(), "invalid surface expiries: at least one smile is required");
    EXPECT_EQ(FxSabrSurface::create(ref, {{ymd(2025, 3, 1), a}, {ymd(2025, 3, 1), a}}).error().display(),
              "invalid surface expiries: expiries must be strictly ascending; 2025-03-01 does not follow 2025-03-01");
    EXPECT_EQ(FxSabrSurface::create(ref, {{ref, a}}).error().display(),
              "invalid surface expiries: first expiry 2025-01-01 is on or before the reference date 2025-01-01");
}

}  // namespace
}  // namespace zadezozad::market
