#include <gtest/gtest.h>

#include <cmath>

#include "fx_test_support.hpp"
#include "instruments/fx/fx_option.hpp"
#include "instruments/fx/fx_pair_market.hpp"
#include "maths/normal_distribution.hpp"
#include "market/fx_delta_conversions.hpp"
#include "market/fx_sabr_surface.hpp"
#include "market/garman_kohlhagen.hpp"

namespace zadezozad::instruments {
namespace {

using namespace testing;
using market::DeltaConvention;
constexpr auto EUR = time::Currency::of("EUR");
constexpr auto USD = time::Currency::of("USD");

const Date kToday = ymd(2026, 1, 9);
const Date kSpot = ymd(2026, 1, 13);
const Date k6M = ymd(2026, 7, 13);
const Date k1Y = ymd(2027, 1, 13);

FxMarketInputs market_with(std::vector<std::vector<double>> vols, std::vector<double> indexes,
                           DeltaConvention convention = DeltaConvention::Forward) {
    FxMarketInputs in{kToday,
                      {{CollateralSpec::collateralized("EUR", "USD"), sloped(kToday, 0.021, 0.004)},
                       {CollateralSpec::cash("USD"), sloped(kToday, 0.036, -0.003)}},
                      {{EUR, USD, 1.0875}}};
    in.surface = FxMarketInputs::DeltaSurface{EUR, USD, {k6M, k1Y}, std::move(indexes), std::move(vols), convention};
    return in;
}
FxMarketInputs flat_market(double vol, DeltaConvention convention = DeltaConvention::Forward) {
    return market_with({{vol}, {vol}}, {0.5}, convention);
}
FxMarketInputs smile_market() {
    return market_with({{0.098, 0.091, 0.105}, {0.101, 0.094, 0.109}}, {0.25, 0.5, 0.75});
}

FxOption option(FxStrike strike, bool call = true, Date expiry = k6M) {
    return FxOption::create(EUR, USD, 1e6, call, expiry, std::move(strike), expiry, std::nullopt).value();
}

double df(const MarketContext& ctx, const char* ccy, Date d) {
    return ctx.resolve_discount(CollateralSpec::collateralized(ccy, "USD")).value()->discount(d).value();
}

TEST(FxOption, GarmanKohlhagenAtTodaysRateOnAPillar) {
    const auto ctx = smile_market().context();
    for (bool call : {true, false}) {
        for (double K : {1.05, 1.10, 1.16}) {
            const auto opt = option(K, call);
            const auto record = opt.diagnostics(ctx).value();
            // Delivery on the pillar: the vol time is calendar time.
            EXPECT_DOUBLE_EQ(record.expiry_years, (k6M - kToday) / 365.0);
            const double today_rate = 1.0875 * df(ctx, "USD", kSpot) / df(ctx, "EUR", kSpot);
            const double gk = market::analytic::garman_kohlhagen(ActiveReal(today_rate), K, ActiveReal(record.vol),
                                                                 record.expiry_years, ActiveReal(df(ctx, "USD", k6M)),
                                                                 ActiveReal(df(ctx, "EUR", k6M)), call)
                                  .value();
            EXPECT_NEAR(opt.npv(ctx, USD)->value(), 1e6 * gk, 1e-12 * 1e6) << K << call;
        }
    }
}

TEST(FxOption, PutCallParity) {
    const auto ctx = smile_market().context();
    const double K = 1.11;
    const auto call = option(K, true).diagnostics(ctx).value();
    const auto put = option(K, false).diagnostics(ctx).value();
    EXPECT_NEAR(call.premium.value() - put.premium.value(), 1e6 * df(ctx, "USD", k6M) * (call.forward - K), 1e-8);
    EXPECT_GT(call.delta, 0.0);
    EXPECT_LT(put.delta, 0.0);
}

TEST(FxOption, AtmStrikeOnAFlatSurface) {
    for (auto convention : {DeltaConvention::Forward, DeltaConvention::Spot, DeltaConvention::SpotPremiumAdjusted,
                            DeltaConvention::ForwardPremiumAdjusted}) {
        const auto ctx = flat_market(0.1, convention).context();
        const auto record = option(std::string("atm")).diagnostics(ctx).value();
        const bool adjusted = convention == DeltaConvention::SpotPremiumAdjusted ||
                              convention == DeltaConvention::ForwardPremiumAdjusted;
        const double half = 0.5 * 0.01 * record.expiry_years;
        EXPECT_NEAR(record.strike, record.forward * std::exp(adjusted ? -half : half), 1e-14);
    }
}

TEST(FxOption, LabelsSolveToTheirDelta) {
    const auto ctx = smile_market().context();
    const auto atm = option(std::string("  ATM_Delta ")).diagnostics(ctx).value();
    EXPECT_EQ(atm.strike, option(std::string("atm")).diagnostics(ctx)->strike);
    // Delta-neutral: the call's forward delta is one half less the put's.
    EXPECT_NEAR(atm.delta - option(std::string("atm"), false).diagnostics(ctx)->delta, 1.0, 1e-12);

    for (const char* label : {"25d", "-25d", "10D", "-35.5d"}) {
        const auto record = option(std::string(label)).diagnostics(ctx).value();
        const double target = std::stod(label) / 100.0;
        // The label's strike gives back its delta under the surface convention.
        const bool call = target > 0.0;
        const double sd = record.vol * std::sqrt(record.expiry_years);
        const double d1 = (std::log(record.forward / record.strike) + 0.5 * sd * sd) / sd;
        const double w = call ? 1.0 : -1.0;
        EXPECT_NEAR(w * maths::norm_cdf(w * d1), target, 1e-10) << label;
    }
    EXPECT_EQ(option(std::string("25D")).diagnostics(ctx)->strike, option(std::string("25d")).diagnostics(ctx)->strike);

    for (const char* label : {"0d", "100d", "-100d", "25", "25 d", "d", "1.2.3d"}) {
        const auto error = option(std::string(label)).npv(ctx, USD).error();
        EXPECT_EQ(error.display(), std::string("unparseable FX option strike label \"") + label +
                                       "\"; expected \"25d\", \"-25d\", or \"atm_delta\"");
    }
}

TEST(FxOption, ImpliedVolReturnsTheSurfaceVol) {
    const auto ctx = smile_market().context();
    const auto opt = option(1.12);
    const double premium = opt.npv(ctx, USD)->value();
    EXPECT_NEAR(opt.implied_vol(ctx, premium).value(), opt.diagnostics(ctx)->vol, 1e-10);
    EXPECT_EQ(opt.implied_vol(ctx, 1e9).error().display(),
              "implied vol of premium 1000000000 lies outside the vols [1e-9, 5]: no vol in the bracket reprices it");
    EXPECT_EQ(opt.implied_vol(ctx, -1.0).error().kind, FxInstrumentError::Kind::ImpliedVol);
}

TEST(FxOption, ResolveStrikeKeepsTheTerms) {
    const auto ctx = smile_market().context();
    const auto labelled = option(std::string("-25d"), false);
    const auto fixed = labelled.resolve_strike(ctx).value();
    EXPECT_EQ(std::get<double>(fixed.strike()), labelled.diagnostics(ctx)->strike);
    EXPECT_NEAR(fixed.npv(ctx, USD)->value(), labelled.npv(ctx, USD)->value(), 1e-9);
    EXPECT_EQ(fixed.delivery(), labelled.delivery());
}

TEST(FxOption, ExpiringTodayIsDecidedByTheDaysFixingElseTheForwardWithoutAVolSurface) {
    // No vol enters: the same values with the surface and without it.
    auto bare = smile_market();
    bare.surface.reset();
    const auto today = FxOption::create(EUR, USD, 1e6, true, kToday, 1.08, std::nullopt, std::nullopt).value();
    EXPECT_EQ(today.delivery(), kSpot);
    for (const auto& in : {smile_market(), bare}) {
        const auto ctx = in.context();
        const auto record = today.diagnostics(ctx).value();
        EXPECT_EQ(record.expiry_years, 0.0);
        EXPECT_EQ(record.delta, 1.0);
        EXPECT_NEAR(record.premium.value(), 1e6 * (record.forward - 1.08) * df(ctx, "USD", kSpot), 1e-8);
        EXPECT_EQ(today.npv(ctx, USD)->value(), record.premium.value());
        // The forward (about 1.0875) is in the money, today's fixing is not.
        auto fixed = in;
        fixed.fixings.emplace_back("FX-EURUSD", kToday, 1.0790);
        EXPECT_EQ(today.npv(fixed.context(), USD)->value(), 0.0);
        EXPECT_EQ(today.diagnostics(fixed.context())->delta, 0.0);
        // A put struck there is exercised at the fixing, out of the money on the forward.
        const auto put = FxOption::create(EUR, USD, 1e6, false, kToday, 1.08, std::nullopt, std::nullopt).value();
        EXPECT_NEAR(put.npv(fixed.context(), USD)->value(), -1e6 * (record.forward - 1.08) * df(ctx, "USD", kSpot),
                    1e-8);
    }
    EXPECT_EQ(today.implied_vol(bare.context(), 1000.0).error().kind, FxInstrumentError::Kind::Invalid);
    expect_risk_matches_bumps(bare, [&](const MarketContext& c) { return today.npv(c, USD).value(); });
}

// Expired on the 7th, delivering on the 12th: the exercise decided at the
// stored fixing left a forward at the strike, or nothing, whatever the
// forward has done since.
const Date kExpired = ymd(2026, 1, 7);
const Date kDelivery = ymd(2026, 1, 12);

FxOption expired(bool call, FxStrike strike, Date delivery = kDelivery) {
    return FxOption::create(EUR, USD, 1e6, call, kExpired, std::move(strike), delivery, std::nullopt).value();
}

FxMarketInputs fixed_at(double fixing, const char* index = "FX-EURUSD") {
    auto in = smile_market();
    in.fixings.emplace_back(index, kExpired, fixing);
    return in;
}

double forward_to_delivery(const MarketContext& ctx) {
    return FxPairMarket::resolve(ctx, EUR, USD, "USD")->forward(kDelivery).value();
}

TEST(FxOption, BetweenExpiryAndDeliveryTheExerciseLeavesAForward) {
    struct Case {
        bool call;
        double strike;
        double fixing;
        bool exercised;
    };
    // The forward to delivery is about 1.0875: an option that expired out of
    // the money stays worthless where the forward has since moved in.
    for (const Case c : {Case{true, 1.08, 1.09, true}, Case{true, 1.07, 1.06, false}, Case{false, 1.10, 1.09, true},
                         Case{false, 1.09, 1.095, false}, Case{true, 1.09, 1.09, false}}) {
        const auto ctx = fixed_at(c.fixing).context();
        const auto option = expired(c.call, c.strike);
        const double w = c.call ? 1.0 : -1.0;
        const double expected =
            c.exercised ? 1e6 * w * (forward_to_delivery(ctx) - c.strike) * df(ctx, "USD", kDelivery) : 0.0;
        EXPECT_NEAR(option.npv(ctx, USD)->value(), expected, 1e-9) << c.call << " " << c.strike;
        const auto record = option.diagnostics(ctx).value();
        EXPECT_EQ(record.premium.value(), option.npv(ctx, USD)->value());
        EXPECT_EQ(record.delta, c.exercised ? w : 0.0);
        EXPECT_EQ(record.expiry_years, 0.0);
    }
    // A fixing stored under the reversed pair reads as its inverse.
    EXPECT_NEAR(expired(true, 1.08).npv(fixed_at(1.0 / 1.09, "FX-USDEUR").context(), USD)->value(),
                expired(true, 1.08).npv(fixed_at(1.09).context(), USD)->value(), 1e-9);
    // On and after delivery nothing is left.
    const auto ctx = fixed_at(1.09).context();
    EXPECT_EQ(expired(true, 1.08, kToday).npv(ctx, USD)->value(), 0.0);
    EXPECT_EQ(expired(true, 1.08, ymd(2026, 1, 8)).npv(ctx, USD)->value(), 0.0);
    // The exercised forward carries the pair's curve and FX risk.
    const auto option = expired(true, 1.08);
    expect_risk_matches_bumps(fixed_at(1.09), [&](const MarketContext& c) { return option.npv(c, USD).value(); });
}

TEST(FxOption, AnExpiryWithoutAFixingIsRefusedUnlessProjected) {
    auto ctx = smile_market().context();
    const auto option = expired(true, 1.08);
    const std::string missing = "no published FX fixing for index FX-EURUSD on elapsed fixing date 2026-01-07";
    for (const auto& error : {option.npv(ctx, USD).error(), option.diagnostics(ctx).error()}) {
        EXPECT_NE(error.display().find(missing), std::string::npos) << error.display();
    }
    // Projected, the exercise is decided on the forward to delivery (about 1.0875).
    ctx.allow_projected_past_resets = true;
    EXPECT_NEAR(option.npv(ctx, USD)->value(), 1e6 * (forward_to_delivery(ctx) - 1.08) * df(ctx, "USD", kDelivery),
                1e-9);
    EXPECT_EQ(expired(true, 1.09).npv(ctx, USD)->value(), 0.0);

    // A label is solved against the day's market: after expiry nothing solves it.
    const std::string label = "the EUR/USD option expired on 2026-01-07 with its strike still the label \"25d\"";
    const auto labelled = expired(true, std::string("25d"));
    for (const auto& error : {labelled.npv(ctx, USD).error(), labelled.resolve_strike(ctx).error()}) {
        EXPECT_NE(error.display().find(label), std::string::npos) << error.display();
    }
    EXPECT_EQ(option.implied_vol(ctx, 1000.0).error().kind, FxInstrumentError::Kind::Invalid);
}

TEST(FxOption, ADeliveryBeforeTheCurvesDateIsRefusedByEveryPath) {
    const auto ctx = curves_dated_later(smile_market(), ymd(2026, 1, 12));
    const auto option = FxOption::create(EUR, USD, 1e6, true, kToday, 1.0, ymd(2026, 1, 10), std::nullopt).value();
    const std::string expected = "the option's delivery date 2026-01-10 cannot be read on the EUR discount curve";
    const auto npv = option.npv(ctx, USD);
    ASSERT_FALSE(npv.has_value());
    EXPECT_NE(npv.error().display().find(expected), std::string::npos) << npv.error().display();
    const auto diagnostics = option.diagnostics(ctx);
    ASSERT_FALSE(diagnostics.has_value());
    EXPECT_EQ(diagnostics.error().display(), npv.error().display());
}

TEST(FxOption, RefusesBadTermsAndMissingSurfaces) {
    EXPECT_EQ(FxOption::create(EUR, USD, 1e6, true, k6M, -1.0, std::nullopt, std::nullopt).error().display(),
              "the EUR/USD option's strike -1 must be a positive finite rate");
    EXPECT_EQ(FxOption::create(EUR, USD, INFINITY, true, k6M, 1.0, std::nullopt, std::nullopt).error().kind,
              FxInstrumentError::Kind::Invalid);
    auto in = smile_market();
    in.surface.reset();
    EXPECT_EQ(option(1.1).npv(in.context(), USD).error().kind, FxInstrumentError::Kind::Pricing);
}

TEST(FxOption, SabrSurfacePricesWithoutVega) {
    auto ctx = smile_market().context();
    const double F = option(1.1).diagnostics(ctx)->forward;
    auto smile = market::FxSabrSmile::create(0.1, 1.0, -0.2, 0.4, F, 0.5).value();
    ctx.pin_fx_vols("EUR", "USD",
                    market::AnyFxVolSurface{std::make_shared<const market::FxSabrSurface>(
                        market::FxSabrSurface::create(kToday, {{k6M, smile}}).value())});
    const auto record = option(1.15).diagnostics(ctx).value();
    EXPECT_NEAR(record.vol, smile.with_expiry((k6M - kToday) / 365.0).lognormal_vol(1.15).value(), 1e-15);
    // Forward delta on a SABR surface: the "25d" strike has forward delta 0.25.
    const auto labelled = option(std::string("25d")).diagnostics(ctx).value();
    EXPECT_NEAR(labelled.delta, 0.25, 1e-10);
}

TEST(FxOption, RiskRowsMatchBumps) {
    const auto opt = option(1.11);
    expect_risk_matches_bumps(smile_market(), [&](const MarketContext& ctx) { return opt.npv(ctx, EUR).value(); });
    const auto put = option(1.07, false, ymd(2026, 10, 13));  // between the pillars
    expect_risk_matches_bumps(smile_market(), [&](const MarketContext& ctx) { return put.npv(ctx, USD).value(); });
}

}  // namespace
}  // namespace zadezozad::instruments
