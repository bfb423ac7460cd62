// Callable bonds on the Hull-White lattice against QuantLib 1.42.1's tree
// engine (figures in quantlib_callable.inc, written by
// tools/bonds/callable_reference.py), and their edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "../rate_test_support.hpp"
#include "quantlib_callables.hpp"
#include "analytics/positions.hpp"
#include "calibration/hw_calibration.hpp"
#include "core/recording_tape.hpp"
#include "instruments/rates/bonds/callable_bond.hpp"
#include "instruments/rates/bonds/callable_lattice_pricer.hpp"
#include "market/market_context.hpp"
#include "models/hull_white.hpp"
#include "products/any_instrument.hpp"
#include "statics/calendars/weekends_only.hpp"
#include "curves/flat_spread_curve.hpp"

namespace zadezozad::instruments {
namespace {

using namespace testing;

using namespace zadezozad::testing::callables;

const Date kRef = day(kCallableReference);

const curves::PiecewiseDiscountCurve& discount() {
    static const auto c = curve(kRef, kCallableCurve);
    return c;
}

std::vector<bonds::Callability> calls_from(int first_year, bonds::CallPrice price,
                                           bonds::CallabilityType kind = bonds::CallabilityType::Call) {
    std::vector<bonds::Callability> out;
    for (int y = first_year; y < 2034; ++y) {
        out.push_back({kind, Date::from_ymd(y, 1, 15).value(), price});
    }
    return out;
}

FixedRateBond host() {
    return FixedRateBond::create("USD", kRef, day("2034-01-15"), 0.05, time::Frequency::Annual, dcf("30/360"), 100.0)
        .value();
}

CallableBond ten_nc_three() { return CallableBond(host(), calls_from(2027, bonds::CleanPrice{100.0})); }

// Rights on Saturday 16 January 2027 and the Monday they are paid on, the
// host paying on weekdays: one lattice level, two dates.
CallableBond weekend_pair(bonds::CallabilityType saturday, double saturday_price, double monday_price,
                          double face = 100.0) {
    const auto other = saturday == bonds::CallabilityType::Call ? bonds::CallabilityType::Put
                                                                : bonds::CallabilityType::Call;
    return CallableBond(
        host().with_calendar(std::make_shared<calendars::WeekendsOnly>()).value().with_face_amount(face).value(),
        {{other, day("2027-01-18"), bonds::CleanPrice{monday_price}},
         {saturday, day("2027-01-16"), bonds::CleanPrice{saturday_price}}});
}

market::MarketContext context(double a = 0.03, double sigma = 0.01) {
    market::MarketContext ctx(kRef);
    ctx.pin_discount_arc(recipes::CollateralSpec::cash("USD"),
                         std::make_shared<curves::PiecewiseDiscountCurve>(discount()));
    ctx.hull_white.insert_or_assign("USD", models::HullWhite1F::create(a, sigma).value());
    return ctx;
}

double lattice_npv(const CallableBond& bond, std::uint32_t steps) {
    return CallableLatticePricer::create(bond, discount(), steps, 0.03, 0.01).value().roll(kRef, true, 0.0).value();
}

TEST(CallableBond, MatchesQuantLibTreeOnOurLevelsAndItsOwnGrid) {
    // QuantLib's tree takes the hard rule at each call level; ours averages
    // each node's exercise over its cell, so on the same levels the two part
    // by the averaging alone (0.0057, 0.0020 and 0.0007 per 100 at 25, 50 and
    // 100 steps a year), less at each doubling as both close in on one value.
    const CallableBond bond = ten_nc_three();
    double wider = 1.0;
    for (const auto& c : kCallableCases) {
        const double npv = lattice_npv(bond, static_cast<std::uint32_t>(c.steps));
        const double gap = std::fabs(npv - c.on_our_levels);
        EXPECT_LT(gap, 0.01) << c.steps;
        EXPECT_LT(gap, 0.5 * wider) << c.steps;
        wider = gap;
        EXPECT_NEAR(npv, c.on_quantlib_grid, 0.01) << c.steps;
    }
    // The whole-context value and a booked callable take 50 steps a year.
    const auto ctx = context();
    EXPECT_NEAR(bond.npv(ctx).value().value(), lattice_npv(bond, 50), 1e-12);
    const products::AnyInstrument booked(bond);
    EXPECT_NEAR(analytics::price_instrument(ctx, booked).value().value(), lattice_npv(bond, 50), 1e-12);
    // The single-curve contract still refuses it.
    EXPECT_EQ(ctx.npv(bond).error().kind, market::PricingError::Kind::UnsupportedForProduct);
}

TEST(CallableBond, SpreadMatchesQuantLibAndRoundTrips) {
    const CallableBond bond = ten_nc_three();
    const auto ctx = context();
    for (const auto& [clean, expected] : kCallableOas) {
        const double oas = bond.oas(ctx, clean).value();
        // QuantLib's spread on the same levels under the hard rule: the
        // averaged exercise moves the price by 0.002 per 100, 0.03 to 0.06bp.
        EXPECT_NEAR(oas, expected, 1e-5) << clean;
        EXPECT_NEAR(bond.price_from_oas(ctx, oas).value(), clean, 1e-7) << clean;  // bracket of 1e-10
    }
    // An independent bisection on the priced spread lands on the same spread.
    for (const auto& [clean, expected] : kCallableOas) {
        double lo = -0.9, hi = 5.0;
        while (hi - lo > 1e-13) {
            const double mid = 0.5 * (lo + hi);
            (bond.price_from_oas(ctx, mid).value() > clean ? lo : hi) = mid;
        }
        EXPECT_NEAR(bond.oas(ctx, clean).value(), 0.5 * (lo + hi), 1e-10) << clean;
    }
    // No spread in [-0.9, 5.0] reaches these: an error naming bond, target and reason, never a bracket end.
    for (double clean : {1e4, 0.001}) {
        const auto refused = bond.oas(ctx, clean);
        ASSERT_FALSE(refused.has_value()) << clean;
        const std::string text = refused.error().display();
        EXPECT_NE(text.find("bond USD 5% 2034-01-15"), std::string::npos) << text;
        EXPECT_NE(text.find("no option-adjusted spread in [-0.9, 5]"), std::string::npos) << text;
    }
}

TEST(CallableBond, OptionValueIsBulletLessCallableAndVanishesWithoutLiveRights) {
    const auto ctx = context();
    const CallableBond bond = ten_nc_three();
    const double option = bond.option_value(ctx, 0.0).value();
    EXPECT_GT(option, 0.0);
    // The bullet on the lattice reprices the curve: its value is the host's.
    const double bullet = host().npv_with(discount()).value().value();
    EXPECT_NEAR(bond.npv(ctx).value().value() + option, bullet, 1e-9);
    // Rights dated in the past or on maturity are never exercised; a make-whole-only schedule values as its host.
    std::vector<bonds::Callability> dead = {{bonds::CallabilityType::Call, day("2023-01-15"), bonds::CleanPrice{90.0}},
                                            {bonds::CallabilityType::Call, day("2034-01-15"), bonds::CleanPrice{90.0}}};
    const CallableBond lapsed(host(), dead);
    EXPECT_EQ(lapsed.option_value(ctx, 0.01).value(), 0.0);
    EXPECT_NEAR(lapsed.npv(ctx).value().value(), bullet, 1e-9);
    const CallableBond make_whole(host(), calls_from(2027, bonds::MakeWhole{"UST", 25.0}));
    EXPECT_EQ(make_whole.npv(ctx).value().value(), host().npv_with(discount()).value().value());
    EXPECT_NEAR(make_whole.oas(ctx, make_whole.price_from_oas(ctx, 0.004).value()).value(), 0.004, 1e-9);
}

TEST(CallableBond, ACallDaysAheadTakesFiftyStepsAndMeetsItsClosedForm) {
    // One call a week ahead at the rest of the bond's forward price: bullet
    // less callable is an at-the-money European call on the rest of the bond,
    // which Hull-White values in closed form. At 50 steps a year the week
    // would be one step.
    const Date call_date = day("2024-01-22");
    const FixedRateBond bullet = host();
    std::vector<Date> pay_dates;
    std::vector<double> amounts;
    double forward = 0.0;
    for (const auto& flow : bullet.compiled_cashflows()) {
        if (flow.date <= call_date) continue;
        pay_dates.push_back(flow.date);
        amounts.push_back(flow.amount.value() / 100.0);
        forward += amounts.back() * discount().discount(flow.date).value() / discount().discount(call_date).value();
    }
    const double clean = 100.0 * forward - bullet.accrued_amount(call_date);
    const CallableBond bond(host(), {{bonds::CallabilityType::Call, call_date, bonds::CleanPrice{clean}}});
    const auto pricer = CallableLatticePricer::create(bond, discount(), 50, 0.03, 0.01).value();
    EXPECT_EQ(pricer.lattice().grid().step_of(call_date), 51u);  // ⌈50·365/7⌉ = 2608 a year
    const double option = pricer.roll(kRef, false, 0.0).value() - pricer.roll(kRef, true, 0.0).value();
    const auto model = models::HullWhite1F::create(0.03, 0.01).value();
    const double closed =
        models::coupon_bond_option_npv(model, discount(), call_date, pay_dates, amounts, forward, 100.0, true)
            .value()
            .value();
    ASSERT_GT(closed, 0.2);
    EXPECT_NEAR(option, closed, 0.01 * closed);
}

TEST(CallableBond, ACouponDaysAheadKeepsTheBookedSteps) {
    // The first coupon three days ahead is one step at 50 a year; the first
    // call three years ahead has its levels already.
    const auto coupon_first =
        FixedRateBond::create("USD", day("2023-01-18"), day("2034-01-18"), 0.05, time::Frequency::Annual,
                              dcf("30/360"), 100.0)
            .value();
    std::vector<bonds::Callability> calls;
    for (int y = 2027; y < 2034; ++y) {
        calls.push_back({bonds::CallabilityType::Call, Date::from_ymd(y, 1, 18).value(), bonds::CleanPrice{100.0}});
    }
    const CallableBond bond(coupon_first, calls);
    const auto pricer = CallableLatticePricer::create(bond, discount(), 50, 0.03, 0.01).value();
    const auto& grid = pricer.lattice().grid();
    EXPECT_EQ(grid.step_of(day("2024-01-18")), 1u);
    std::vector<Date> mandatory;
    for (const auto& flow : coupon_first.compiled_cashflows()) mandatory.push_back(flow.date);
    for (const auto& call : calls) mandatory.push_back(call.date);
    const auto plain = models::TimeGrid::build_with_mandatory(kRef, day("2034-01-18"), 50, mandatory).value();
    EXPECT_EQ(grid.dates(), plain.dates());
    EXPECT_EQ(grid.times(), plain.times());
}

TEST(CallableBond, PutFloorsAndCallCapsTheValue) {
    const auto ctx = context();
    const Date first = day("2025-01-15");
    const CallableBond put(host(), {{bonds::CallabilityType::Put, first, bonds::CleanPrice{200.0}}});
    // Putting at 200 on the first coupon date beats every continuation there.
    const double floor = (200.0 + 5.0) * discount().discount(day("2025-01-15")).value();
    EXPECT_NEAR(put.npv(ctx).value().value(), floor, 1e-9);
    const CallableBond call(host(), {{bonds::CallabilityType::Call, first, bonds::DirtyPrice{60.0}}});
    EXPECT_NEAR(call.npv(ctx).value().value(), (60.0 + 5.0) * discount().discount(day("2025-01-15")).value(), 1e-9);
}

TEST(CallableBond, NoFlowLeftIsZeroAndItsSpreadOperationsAreErrors) {
    market::MarketContext ctx(day("2034-02-01"));
    ctx.pin_discount_arc(recipes::CollateralSpec::cash("USD"),
                         std::make_shared<curves::PiecewiseDiscountCurve>(
                             curve(day("2034-02-01"), {{"2035-02-01", 0.97}, {"2040-02-01", 0.85}})));
    ctx.hull_white.insert_or_assign("USD", models::HullWhite1F::create(0.03, 0.01).value());
    const CallableBond bond = ten_nc_three();
    EXPECT_EQ(bond.npv(ctx).value().value(), 0.0);
    for (const auto& error : {bond.oas(ctx, 100.0).error(), bond.price_from_oas(ctx, 0.0).error(),
                              bond.option_value(ctx, 0.0).error()}) {
        EXPECT_EQ(error.display(), "callable bond USD 5% 2034-01-15: no flow left after the valuation date 2034-02-01");
    }
}

TEST(CallableBond, RefusalsNameTheirInput) {
    const auto ctx = context();
    const CallableBond bond = ten_nc_three();
    for (double bump : {0.0, std::nan(""), HUGE_VAL}) {
        const auto refused = bond.effective_duration_convexity(ctx, 0.0, bump);
        ASSERT_FALSE(refused.has_value());
        EXPECT_NE(refused.error().display().find("bump must be finite and non-zero"), std::string::npos);
    }
    // Bumps too small for a second difference or too large for a market, and
    // spreads that take the lattice's discounting out of the doubles.
    const auto refusal_text = [](const auto& result) { return result ? std::string() : result.error().display(); };
    const std::pair<std::string, const char*> refusals[] = {
        {refusal_text(bond.effective_duration_convexity(ctx, 0.0, 200.0)),
         "bump 200 is outside [1e-6, 0.5] in size"},
        {refusal_text(bond.effective_duration_convexity(ctx, 0.0, -1e-300)),
         "bump -1e-300 is outside [1e-6, 0.5] in size"},
        {refusal_text(bond.effective_duration_convexity(ctx, 1e308, 1e-3)),
         "its price at oas 1e+308 is 0: no duration"},
        {refusal_text(bond.effective_duration_convexity(ctx, -1e3, 1e-3)),
         "oas -1000 takes the lattice's discounting out of the range of doubles: the dirty price is inf"},
        {refusal_text(bond.option_value(ctx, -1e308)),
         "spread -1e+308 takes the lattice's discounting out of the range of doubles"},
        {refusal_text(bond.price_from_oas(ctx, -1e308)),
         "spread -1e+308 takes the lattice's discounting out of the range of doubles: the dirty price is inf"},
    };
    for (const auto& [refused, text] : refusals) {
        EXPECT_NE(refused.find(text), std::string::npos) << text << " in: " << refused;
        EXPECT_EQ(refused.rfind("callable bond USD 5% 2034-01-15: ", 0), 0u) << refused;
    }
    // The bounds themselves and a spread far above any market are answered.
    for (double bump : {1e-6, -0.5}) {
        const auto risk = bond.effective_duration_convexity(ctx, 0.0, bump).value();
        EXPECT_TRUE(std::isfinite(risk.duration) && std::isfinite(risk.convexity)) << bump;
    }
    EXPECT_EQ(bond.option_value(ctx, 700.0).value(), 0.0);
    market::MarketContext bare(kRef);
    bare.pin_discount_arc(recipes::CollateralSpec::cash("USD"),
                          std::make_shared<curves::PiecewiseDiscountCurve>(discount()));
    EXPECT_EQ(bond.npv(bare).error().kind, market::PricingError::Kind::MissingHullWhite);
    EXPECT_EQ(bond.oas(bare, 100.0).error().kind, market::PricingError::Kind::MissingHullWhite);
    EXPECT_EQ(CallableLatticePricer::create(bond, discount(), 0, 0.03, 0.01).error().display(),
              "callable bond USD 5% 2034-01-15: steps_per_year must be at least 1, got 0");
}

TEST(CallableBond, EffectiveDurationOfARightlessBondIsTheCurvesShiftDerivative) {
    const auto ctx = context();
    const CallableBond callable = ten_nc_three();
    const auto risk = callable.effective_duration_convexity(ctx, 0.0, 1e-3).value();
    // Calls cap the price: shorter and less convex than the bullet.
    const CallableBond bullet(host(), {{bonds::CallabilityType::Call, day("2023-01-15"), bonds::CleanPrice{90.0}}});
    const auto plain = bullet.effective_duration_convexity(ctx, 0.0, 1e-3).value();
    EXPECT_LT(risk.duration, plain.duration);
    EXPECT_LT(risk.convexity, plain.convexity);
    // Without live rights the lattice reprices each shifted curve: the host's own curve prices give the same risk.
    const auto host_price = [](double shift) {
        const auto shifted = curves::FlatSpreadCurve::create(discount().clone_box(), shift);
        return host().npv_with(*shifted).value().value();
    };
    const double p0 = host_price(0.0), up = host_price(1e-3), down = host_price(-1e-3);
    EXPECT_NEAR(plain.duration, (down - up) / (2e-3 * p0), 1e-8);
    EXPECT_NEAR(plain.convexity, (up + down - 2.0 * p0) / (1e-6 * p0), 1e-3);
}

// A settlement inside an ex-dividend window: the dirty price at settlement
// leaves out the coupon gone ex, so clean = dirty − (negative) accrued is the
// host's own clean price when no right is alive.
TEST(CallableBond, SettlementInsideAnExWindowDropsTheDetachedCoupon) {
    bonds::BondStatic s;
    s.instrument_id = "XS-EX";
    s.currency = "USD";
    s.coupon_rate = 0.05;
    s.day_count = dcf("30/360");
    s.payment_frequency = time::Frequency::Annual;
    s.issue = kRef;
    s.maturity = day("2034-01-15");
    s.ex_div = bonds::ExDivRule{10, bonds::ExDivDayType::Calendar};
    s.call_put_schedule = {{bonds::CallabilityType::Call, day("2024-01-15"), bonds::CleanPrice{90.0}}};
    const CallableBond bond = CallableBond::try_from_static(s).value();
    const Date valuation = day("2025-01-10");
    ASSERT_TRUE(bond.bond().is_ex_div(valuation));
    const auto shifted = curve(valuation, {{"2026-01-15", 0.96}, {"2030-01-15", 0.84}, {"2035-01-15", 0.70}});
    market::MarketContext ctx(valuation);
    ctx.pin_discount_arc(recipes::CollateralSpec::cash("USD"),
                         std::make_shared<curves::PiecewiseDiscountCurve>(shifted));
    ctx.hull_white.insert_or_assign("USD", models::HullWhite1F::create(0.03, 0.01).value());
    const double accrued = bond.bond().accrued_amount(valuation);
    ASSERT_LT(accrued, 0.0);
    const double host_clean = bond.bond().dirty_per_100_on(shifted, nullptr, valuation).value() - accrued;
    EXPECT_NEAR(bond.price_from_oas(ctx, 0.0).value(), host_clean, 1e-9);
    // The valuation-date value still counts the coming coupon, as every flow after the valuation date counts.
    EXPECT_NEAR(bond.npv(ctx).value().value() - host_clean - accrued, 5.0 * shifted.discount(day("2025-01-15")).value(),
                1e-9);
}

TEST(CallableBond, RecordedDeltasMatchBumpsWithTheLatticeRefitted) {
    const auto zeros = zero_pillars(kRef, 0.03, 0.01, 14);
    const CallableBond put(host(), {{bonds::CallabilityType::Put, day("2027-01-15"), bonds::CleanPrice{101.0}}});
    // A put below a call on one date brackets the value in one exercise.
    const CallableBond both(host(), {{bonds::CallabilityType::Call, day("2027-01-15"), bonds::CleanPrice{103.0}},
                                     {bonds::CallabilityType::Put, day("2027-01-15"), bonds::CleanPrice{101.0}}});
    // Across a weekend: a Saturday put below a Monday call brackets the
    // value, a Saturday call below a Monday put redeems it at the call's
    // amount whatever the curve.
    const CallableBond bracketed = weekend_pair(bonds::CallabilityType::Put, 101.0, 103.0);
    const CallableBond redeemed = weekend_pair(bonds::CallabilityType::Call, 101.0, 103.0);
    for (const CallableBond& bond : {ten_nc_three(), put, both, bracketed, redeemed}) {
        const auto value = [&](const curves::PiecewiseDiscountCurve& c) {
            return CallableLatticePricer::create(bond, c, 25, 0.03, 0.01).value().roll(kRef, true, 0.0);
        };
        const auto recorded = recorded_zero_deltas(kRef, zeros, value);
        const auto bumped = bumped_zero_deltas(kRef, zeros, [&](const auto& c) { return value(c).value(); });
        expect_rows_match(recorded, bumped, 1e-6);
    }
}

// The issuer's call and the holder's put belong to the contract: a short
// position is the long negated to the last bit, and its per-100 analytics are
// the bond's.
TEST(CallableBond, AShortPositionIsExactlyMinusTheLong) {
    const auto ctx = context();
    const auto zeros = zero_pillars(kRef, 0.03, 0.01, 14);
    const FixedRateBond short_host = host().with_face_amount(-100.0).value();
    const auto check = [&](const CallableBond& held, const CallableBond& sold) {
        EXPECT_EQ(sold.npv(ctx).value().value(), -held.npv(ctx).value().value());
        EXPECT_EQ(sold.option_value(ctx, 0.002).value(), -held.option_value(ctx, 0.002).value());
        EXPECT_NE(held.option_value(ctx, 0.002).value(), 0.0);
        EXPECT_EQ(sold.oas(ctx, 101.0).value(), held.oas(ctx, 101.0).value());
        EXPECT_EQ(sold.price_from_oas(ctx, 0.01).value(), held.price_from_oas(ctx, 0.01).value());
        const auto risk = held.effective_duration_convexity(ctx, 0.0, 0.001).value();
        const auto short_risk = sold.effective_duration_convexity(ctx, 0.0, 0.001).value();
        EXPECT_EQ(short_risk.duration, risk.duration);
        EXPECT_EQ(short_risk.convexity, risk.convexity);
        const auto rows = [&](const CallableBond& bond) {
            return recorded_zero_deltas(kRef, zeros, [&](const curves::PiecewiseDiscountCurve& c) {
                return CallableLatticePricer::create(bond, c, 25, 0.03, 0.01).value().roll(kRef, true, 0.0);
            });
        };
        auto negated = rows(held);
        for (double& row : negated) row = -row;
        EXPECT_EQ(rows(sold), negated);
    };
    auto bracketed = calls_from(2027, bonds::CleanPrice{102.0});
    for (const auto& put : calls_from(2027, bonds::CleanPrice{99.0}, bonds::CallabilityType::Put)) {
        bracketed.push_back(put);
    }
    for (const auto& rights : {calls_from(2027, bonds::CleanPrice{100.0}),
                               calls_from(2027, bonds::CleanPrice{99.0}, bonds::CallabilityType::Put), bracketed}) {
        const CallableBond held(host(), rights);
        const CallableBond sold(short_host, rights);
        check(held, sold);
    }
    // A call and a put at one price redeem the bond: its deltas too are the
    // long's negated to the last bit, not only its value.
    const std::vector<bonds::Callability> redeemed{
        {bonds::CallabilityType::Call, day("2027-01-15"), bonds::CleanPrice{101.0}},
        {bonds::CallabilityType::Put, day("2027-01-15"), bonds::CleanPrice{101.0}}};
    check(CallableBond(host(), redeemed), CallableBond(short_host, redeemed));
    // Rights of a Saturday and its Monday, in the dates' order on either side.
    for (const auto saturday : {bonds::CallabilityType::Call, bonds::CallabilityType::Put}) {
        check(weekend_pair(saturday, 101.0, 103.0), weekend_pair(saturday, 101.0, 103.0, -100.0));
        check(weekend_pair(saturday, 103.0, 101.0), weekend_pair(saturday, 103.0, 101.0, -100.0));
    }
}

TEST(CallableBond, VegaRecalibratesOnTheCoTerminalStripOfItsExerciseDates) {
    namespace hw = calibration::hw;
    auto ctx = context();
    const auto surface = market::SwaptionVolSurface::create({1.0, 10.0}, {1.0, 10.0},
                                                            {{0.0085, 0.008}, {0.0078, 0.0075}},
                                                            market::VolConvention::Normal)
                             .value();
    ctx.swaption_vols.insert_or_assign("USD", std::make_shared<const market::SwaptionVolSurface>(surface));
    const CallableBond bond = ten_nc_three();
    const auto strip = hw::strip_from_callable(bond, kRef);
    ASSERT_EQ(strip.size(), 7u);  // 2027 … 2033; the maturity itself is no exercise
    EXPECT_DOUBLE_EQ(strip.front().expiry_years, 1096.0 / 365.0);
    EXPECT_DOUBLE_EQ(strip.front().tenor_years, 2557.0 / 365.0);
    const auto by_hand = [&](const market::SwaptionVolSurface& vols) {
        const auto fit = hw::calibrate_hull_white(discount(), vols, strip, 0.03).value();
        const auto pricer = CallableLatticePricer::create(bond, discount(), 50, fit.a, fit.sigma).value();
        return pricer.roll(kRef, true, 0.0).value();
    };
    const double vega = hw::callable_vega(bond, ctx, 0.03).value();
    EXPECT_EQ(vega, by_hand(surface.bumped(1e-4).value()) - by_hand(surface));
    EXPECT_LT(vega, 0.0);  // the issuer's call gains with volatility
    const CallableBond make_whole(host(), calls_from(2027, bonds::MakeWhole{"UST", 25.0}));
    EXPECT_EQ(hw::callable_vega(make_whole, market::MarketContext(kRef), 0.03).value(), 0.0);
    const CallableBond lapsed(host(), {{bonds::CallabilityType::Call, day("2023-01-15"), bonds::CleanPrice{90.0}}});
    EXPECT_EQ(hw::callable_vega(lapsed, ctx, 0.03).error().kind, hw::HwCalibrationError::Kind::EmptyStrip);
}

}  // namespace
}  // namespace zadezozad::instruments
