// European and Bermudan swaptions against QuantLib 1.42.1 on the same dates and
// curves (figures in quantlib_swaptions.inc, written by
// tools/swaptions/quantlib_reference.py), and their edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../rate_test_support.hpp"
#include "swaption_curves.hpp"
#include "cashflows/any_cashflow.hpp"
#include "instruments/rates/swaps/bermudan_swaption.hpp"
#include "instruments/rates/swaps/european_swaption.hpp"
#include "market/market_context.hpp"
#include "models/hull_white.hpp"
#include "../../../designed_text.hpp"

namespace zadezozad::instruments {
namespace {

using namespace testing;
using namespace zadezozad::testing::swaptions;



constexpr double kNotional = 1'000'000.0;

SharedUnderlying underlying(const std::vector<const char*>& fixed, const std::vector<const char*>& floating,
                            std::optional<std::string> collateral = std::nullopt, double notional = kNotional) {
    const auto legs = SwapLegs::create(dates(fixed), dates(floating), dcf("30/360"), dcf("ACT/360"), std::nullopt,
                                       SwapSide::Payer, std::nullopt, notional, ibor("EUR-EURIBOR-6M"))
                          .value();
    VanillaSwap swap(legs, "EUR", ibor("EUR-EURIBOR-6M"), day(fixed.front()), day(fixed.back()));
    swap.collateral = std::move(collateral);
    return underlying_of(std::move(swap));
}

market::SwaptionVolSurface flat_vols(double vol, market::VolConvention convention) {
    return market::SwaptionVolSurface::create({1.0}, {1.0}, {{vol}}, convention).value();
}

models::HullWhite1F hull_white(double a, double sigma = 0.01) { return models::HullWhite1F::create(a, sigma).value(); }

BermudanSwaption bermudan(const SharedUnderlying& u, std::vector<Date> exercises, double strike, bool payer) {
    return BermudanSwaption::create(std::move(exercises), u, strike, payer ? SwapSide::Payer : SwapSide::Receiver)
        .value();
}

std::vector<Date> all_but_maturity(const std::vector<const char*>& fixed) {
    auto out = dates(fixed);
    out.pop_back();
    return out;
}

TEST(EuropeanSwaption, MatchesQuantLibBlackAndBachelier) {
    const auto u = underlying(kFixedDates, kFloatDates);
    for (const auto& c : kEuropeanCases) {
        const auto convention = c.lognormal ? market::VolConvention::Lognormal : market::VolConvention::Normal;
        const EuropeanSwaption option(u, c.strike, day(kFixedDates[0]), c.payer ? SwapSide::Payer : SwapSide::Receiver);
        const double npv = option.value_with(discount(), &projection(), flat_vols(c.vol, convention)).value().value();
        EXPECT_NEAR(npv / kNotional, c.npv / kNotional, 1e-10) << c.strike << " " << c.payer << " " << c.lognormal;
        if (c.strike == kAtmRate) {
            // Without a strike the option is struck at the par rate of the valuation.
            const EuropeanSwaption atm(u, std::nullopt, option.expiry(), option.side());
            EXPECT_NEAR(atm.value_with(discount(), &projection(), flat_vols(c.vol, convention)).value().value() /
                            kNotional,
                        c.npv / kNotional, 1e-10);
        }
    }
}

TEST(EuropeanSwaption, PayerLessReceiverIsTheForwardSwapUnderEitherConvention) {
    const auto u = underlying(kFixedDates, kFloatDates);
    const double forward = u->par_rate_with(discount(), &projection(), nullptr).value().value();
    const double annuity = u->bpv_with(discount()).value() * 1e4;
    for (auto convention : {market::VolConvention::Normal, market::VolConvention::Lognormal}) {
        const auto vols = flat_vols(convention == market::VolConvention::Normal ? 0.009 : 0.3, convention);
        for (double strike : {0.0, 0.03, 0.05}) {
            const auto value = [&](SwapSide side) {
                return EuropeanSwaption(u, strike, day(kFixedDates[0]), side)
                    .value_with(discount(), &projection(), vols)
                    .value()
                    .value();
            };
            EXPECT_NEAR(value(SwapSide::Payer) - value(SwapSide::Receiver), annuity * (forward - strike), 1e-8 * kNotional)
                << strike;
        }
    }
}

TEST(EuropeanSwaption, ExpiryTodayIsIntrinsicAndPastExpiryIsWorthNothing) {
    const auto u = underlying(kFixedDates, kFloatDates);
    const auto vols = flat_vols(0.01, market::VolConvention::Normal);
    const double forward = u->par_rate_with(discount(), &projection(), nullptr).value().value();
    const double annuity = u->bpv_with(discount()).value() * 1e4;
    const EuropeanSwaption today(u, 0.03, kRef, SwapSide::Payer);
    EXPECT_NEAR(today.value_with(discount(), &projection(), vols).value().value(), annuity * (forward - 0.03), 1e-6);
    const EuropeanSwaption lapsed(u, 0.03, kRef.add_days(-1).value(), SwapSide::Payer);
    EXPECT_EQ(lapsed.value_with(discount(), &projection(), vols).value().value(), 0.0);
}

// Expiring the day after the close into a swap whose first coupon fixed
// before it: the coupon's print enters the forward, so payer less receiver,
// the forward swap's value, moves by the coupon's discounted accrual per unit
// of print, and without the print the coupon projects.
TEST(EuropeanSwaption, ACouponFixedBeforeTheCloseEntersTheForwardAtItsPrint) {
    const auto u = underlying({"2024-01-16", "2025-01-16", "2026-01-16"},
                              {"2024-01-16", "2024-07-16", "2025-01-16", "2025-07-16", "2026-01-16"});
    const auto& first = std::get<cashflows::IborCoupon>(vanilla_of(*u)->legs.floating().coupons().items().front());
    ASSERT_EQ(first.fixing_date, day("2024-01-12"));
    const auto vols = flat_vols(0.01, market::VolConvention::Normal);
    const auto forward_swap = [&](const market::FixingSource* fixings) {
        const auto value = [&](SwapSide side) {
            return EuropeanSwaption(u, 0.03, day("2024-01-16"), side)
                .value_with(discount(), &projection(), vols, fixings)
                .value()
                .value();
        };
        return value(SwapSide::Payer) - value(SwapSide::Receiver);
    };
    const auto stored = [&](double print) {
        market::FixingStore store;
        store.insert(first.index, *first.fixing_date, print, market::FixingProvenance::Published);
        return store;
    };
    const auto low = stored(0.04), high = stored(0.05);
    const double annuity = u->bpv_with(discount()).value() * 1e4;
    EXPECT_NEAR(forward_swap(&low), annuity * (u->par_rate_with(discount(), &projection(), &low)->value() - 0.03),
                1e-8 * kNotional);
    EXPECT_NEAR(forward_swap(&high) - forward_swap(&low),
                kNotional * 0.01 * 182.0 / 360.0 * discount().discount(day("2024-07-16")).value(), 1e-8 * kNotional);
    EXPECT_GT(std::abs(forward_swap(nullptr) - forward_swap(&low)), 1e-4 * kNotional);
}

TEST(EuropeanSwaption, BlackRefusesAForwardOrStrikeWhereTheLognormalModelHasNoMeaning) {
    const auto u = underlying(kFixedDates, kFloatDates);
    const auto black = flat_vols(0.2, market::VolConvention::Lognormal);
    const auto refused = EuropeanSwaption(u, -0.001, day(kFixedDates[0]), SwapSide::Payer)
                             .value_with(discount(), &projection(), black);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display().substr(0, 73),
              "swaption expiring 2025-01-15: Black-76 needs a positive forward and a non");
    // A negative forward: curves whose discount factors rise.
    const auto rising = curve(kRef, {{"2026-01-15", 1.01}, {"2035-01-15", 1.08}});
    EXPECT_FALSE(EuropeanSwaption(u, 0.01, day(kFixedDates[0]), SwapSide::Payer)
                     .value_with(rising, nullptr, black)
                     .has_value());
    // The normal model takes both.
    EXPECT_TRUE(EuropeanSwaption(u, -0.001, day(kFixedDates[0]), SwapSide::Payer)
                    .value_with(rising, nullptr, flat_vols(0.01, market::VolConvention::Normal))
                    .has_value());
}

TEST(EuropeanSwaption, ContextResolvesDiscountProjectionAndSurfaceInThatOrder) {
    const auto u = underlying(kFixedDates, kFloatDates, "USD");
    const EuropeanSwaption option(u, 0.03, day(kFixedDates[0]), SwapSide::Payer);
    market::MarketContext ctx(kRef);
    EXPECT_TRUE(testing_support::shows_designed_text(option.npv(ctx).error().display(),
                                                    "no discount curve pinned for collateral EUR-in-USD"));
    ctx.pin_discount_arc(recipes::CollateralSpec::collateralized("EUR", "USD"),
                         std::make_shared<curves::PiecewiseDiscountCurve>(discount()));
    EXPECT_EQ(option.npv(ctx).error().kind, market::PricingError::Kind::MissingProjection);
    ASSERT_TRUE(ctx.pin_projection("EUR-EURIBOR-6M", std::make_shared<curves::PiecewiseDiscountCurve>(projection())));
    EXPECT_EQ(option.npv(ctx).error().display(),
              "no swaption vol surface pinned for EUR \u2014 pin one with pin_swaption_vols");
    ctx.swaption_vols["EUR"] =
        std::make_shared<const market::SwaptionVolSurface>(flat_vols(0.0085, market::VolConvention::Normal));
    EXPECT_NEAR(option.npv(ctx).value().value(),
                option.value_with(discount(), &projection(), flat_vols(0.0085, market::VolConvention::Normal))
                    .value()
                    .value(),
                1e-9);
}

TEST(BermudanSwaption, MatchesQuantLibFiniteDifferencesAndTree) {
    const auto u = underlying(kFixedDates, kFloatDates);
    for (const auto& c : kBermudanCases) {
        const auto option = bermudan(u, all_but_maturity(kFixedDates), kSingleCurveAtm, c.payer);
        const double at50 = option.hull_white_npv(hull_white(c.a), discount(), nullptr, 50).value().value();
        EXPECT_NEAR(at50, c.fd, 3e-3 * c.fd) << "a " << c.a << " payer " << c.payer;
        EXPECT_NEAR(at50, c.tree_same_count, 2e-3 * c.tree_same_count) << "a " << c.a << " payer " << c.payer;
        EXPECT_NEAR(at50, c.tree_on_our_levels, 2e-3 * c.tree_on_our_levels) << "a " << c.a << " payer " << c.payer;
        if (c.a == 0.03) {
            const double at200 = option.hull_white_npv(hull_white(c.a), discount(), nullptr, 200).value().value();
            EXPECT_NEAR(at200, c.fd, 1e-3 * c.fd) << "payer " << c.payer;
        }
    }
}

const curves::PiecewiseDiscountCurve& wide_projection() {
    static const auto c = curve(kRef, kWideProjection);
    return c;
}

const curves::PiecewiseDiscountCurve& flat_basis_projection() {
    static const auto c = curve(kRef, kFlatBasisProjection);
    return c;
}

TEST(BermudanSwaption, CarriesTheBasisAsADeterministicSpreadOnEveryCoupon) {
    // Every fixing 50 bp above the discount curve's forward over its accrual
    // period: QuantLib's finite differences on one curve with a 50 bp spread
    // on the floating leg value the same option.
    const auto u = underlying(kFixedDates, kFloatDates);
    for (const auto& c : kAdditiveBasisCases) {
        const auto option = bermudan(u, all_but_maturity(kFixedDates), c.strike, c.payer);
        const auto value = [&](std::uint32_t steps) {
            return option.hull_white_npv(hull_white(c.a), discount(), &flat_basis_projection(), steps).value().value();
        };
        EXPECT_NEAR(value(50), c.fd, 3e-3 * c.fd) << "a " << c.a << " strike " << c.strike << " payer " << c.payer;
        EXPECT_NEAR(value(200), c.fd, 1e-3 * c.fd) << "a " << c.a << " strike " << c.strike << " payer " << c.payer;
    }
}

TEST(BermudanSwaption, OnTwoCurvesMeetsQuantLibsTwoModelFiniteDifferences) {
    // QuantLib projects the index at each node with a second model on its
    // curve, which scales the discount curve's gross forward by a fixed
    // factor rather than adding a fixed spread: the two agree exactly without
    // volatility, and at sigma 1% a 50 bp basis puts ours 0.15–0.4% below.
    const auto u = underlying(kFixedDates, kFloatDates);
    for (const auto& c : kTwoCurveCases) {
        const auto option = bermudan(u, all_but_maturity(kFixedDates), c.strike, c.payer);
        const auto value = [&](std::uint32_t steps) {
            return option.hull_white_npv(hull_white(c.a, c.sigma), discount(), &wide_projection(), steps)
                .value()
                .value();
        };
        if (c.sigma < 1e-4) {
            EXPECT_NEAR(value(50), c.fd, 1e-6 * kNotional)
                << "a " << c.a << " strike " << c.strike << " payer " << c.payer;
            continue;
        }
        const double ours = value(200);
        EXPECT_LT(ours, c.fd) << "a " << c.a << " strike " << c.strike << " payer " << c.payer;
        EXPECT_NEAR(ours, c.fd, 4e-3 * c.fd) << "a " << c.a << " strike " << c.strike << " payer " << c.payer;
    }
}

TEST(BermudanSwaption, OneCurveAndABasislessProjectionAgree) {
    // The discount curve passed again as projection carries no basis, and a
    // distinct projection moves the value.
    const auto u = underlying(kFixedDates, kFloatDates);
    const auto option = bermudan(u, all_but_maturity(kFixedDates), 0.03, true);
    const auto model = hull_white(0.03);
    const double single = option.hull_white_npv(model, discount(), nullptr, 50).value().value();
    EXPECT_EQ(option.hull_white_npv(model, discount(), &discount(), 50).value().value(), single);
    EXPECT_GT(option.hull_white_npv(model, discount(), &wide_projection(), 50).value().value(), single * 1.2);
}

TEST(BermudanSwaption, OneExerciseDateMatchesJamshidian) {
    const auto u = underlying(kLateFixedDates, kLateFloatDates);
    const auto option = bermudan(u, {day(kLateFixedDates[0])}, kLateAtm, true);
    const double npv = option.hull_white_npv(hull_white(0.03), discount(), nullptr, 50).value().value();
    EXPECT_NEAR(npv, kLateJamshidian, 2e-3 * kLateJamshidian);
}

TEST(BermudanSwaption, ConstructionNamesTheFirstFailingDate) {
    const auto u = underlying(kFixedDates, kFloatDates);
    const auto refusal = [&](std::vector<Date> d) {
        return BermudanSwaption::create(std::move(d), u, 0.03, SwapSide::Payer).error().display();
    };
    EXPECT_EQ(refusal({}), "bermudan swaption has no exercise dates");
    EXPECT_EQ(refusal({day("2034-01-16"), day("2027-02-01")}),
              "exercise date 2034-01-16 is at or after the underlying's maturity 2034-01-16");
    EXPECT_EQ(refusal({day("2027-01-15"), day("2027-02-01")}),
              "exercise date 2027-02-01 is not an accrual date of the underlying's fixed leg");
    // The fixed leg's start is an accrual date; order and repeats are kept.
    const auto kept = BermudanSwaption::create({day("2027-01-15"), day("2025-01-15"), day("2027-01-15")}, u, 0.03,
                                               SwapSide::Receiver);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->exercise_dates(), (std::vector<Date>{day("2027-01-15"), day("2025-01-15"), day("2027-01-15")}));
}

TEST(BermudanSwaption, LapsedDatesTodayAndRepeats) {
    const auto u = underlying(kFixedDates, kFloatDates);
    const auto model = hull_white(0.03);
    // On a curve dated after every exercise date, nothing is left: 0.
    const auto late = curve(day("2033-06-01"), {{"2034-01-16", 0.98}});
    EXPECT_EQ(bermudan(u, {day("2025-01-15"), day("2033-01-17")}, 0.03, true).hull_white_npv(model, late, nullptr, 50)->value(),
              0.0);
    // Only today's date left: the swap's value now when positive, its
    // floating coupons projected over the index's own periods.
    const auto on_date = curve(day("2033-01-17"), {{"2034-01-16", 0.95}});
    const double accrual = dcf("30/360").year_fraction(day("2033-01-17"), day("2034-01-16"));
    double floating_now = 0.0;
    for (const auto& item : vanilla_of(*u)->legs.floating().coupons().items()) {
        if (cashflows::accrual_period(item)->first < on_date.reference_date()) continue;
        floating_now += cashflows::amount(item, &on_date, nullptr).value() *
                        on_date.discount(cashflows::payment_date(item)).value();
    }
    const double swap_now = floating_now - kNotional * 0.03 * accrual * 0.95;
    EXPECT_NEAR(swap_now, kNotional * (1.0 - 0.95 - 0.03 * accrual * 0.95), 10.0);  // near the par floater
    EXPECT_NEAR(bermudan(u, {day("2025-01-15"), day("2033-01-17")}, 0.03, true).hull_white_npv(model, on_date, nullptr, 50)->value(),
                swap_now, 1e-6);
    EXPECT_EQ(bermudan(u, {day("2033-01-17")}, 0.03, false).hull_white_npv(model, on_date, nullptr, 50)->value(), 0.0);
    // Today's date among later ones is the lattice's root level: the option is
    // worth at least exercising now and at least the option without today.
    const auto on_start = curve(day("2025-01-15"), {{"2026-01-15", 0.97}, {"2034-01-16", 0.75}});
    auto all = all_but_maturity(kFixedDates);
    const double with_today = bermudan(u, all, 0.02, true).hull_white_npv(model, on_start, nullptr, 50)->value();
    const double now = bermudan(u, {all[0]}, 0.02, true).hull_white_npv(model, on_start, nullptr, 50)->value();
    const double later = bermudan(u, {all.begin() + 1, all.end()}, 0.02, true).hull_white_npv(model, on_start, nullptr, 50)->value();
    EXPECT_GT(now, 0.0);
    EXPECT_GE(with_today, std::max(now, later));
    // Repeated dates are one exercise right; a receiver is worth at least 0.
    const auto once = bermudan(u, {day("2027-01-15")}, 0.03, false).hull_white_npv(model, discount(), nullptr, 50)->value();
    const auto twice =
        bermudan(u, {day("2027-01-15"), day("2027-01-15")}, 0.03, false).hull_white_npv(model, discount(), nullptr, 50)->value();
    EXPECT_EQ(once, twice);
    const auto listed = [&](std::vector<Date> dates) {
        return bermudan(u, std::move(dates), 0.03, false).hull_white_npv(model, discount(), nullptr, 50)->value();
    };
    EXPECT_EQ(listed({day("2031-01-15"), day("2027-01-15"), day("2029-01-15"), day("2027-01-15"), day("2031-01-15")}),
              listed({day("2027-01-15"), day("2029-01-15"), day("2031-01-15")}));
    EXPECT_GE(bermudan(u, {day("2027-01-15")}, 0.10, true).hull_white_npv(model, discount(), nullptr, 50)->value(), 0.0);
}

// The holder is the buyer: on a negative notional the option is sold, and
// worth exactly minus the bought one, on the lattice, with only today's
// exercise left, and in every recorded row.
TEST(BermudanSwaption, ANegativeNotionalIsTheOptionSold) {
    const auto bought = underlying(kFixedDates, kFloatDates);
    const auto sold = underlying(kFixedDates, kFloatDates, std::nullopt, -kNotional);
    const auto model = hull_white(0.03);
    const auto zeros = zero_pillars(kRef, 0.03, 0.01, 14);
    const auto on_date = curve(day("2033-01-17"), {{"2034-01-16", 0.95}});
    for (bool payer : {true, false}) {
        const auto value = [&](const SharedUnderlying& u, const curves::YieldCurve& c) {
            const curves::YieldCurve* two_curves = c.reference_date() == kRef ? &projection() : nullptr;
            return bermudan(u, all_but_maturity(kFixedDates), 0.03, payer).hull_white_npv(model, c, two_curves, 25);
        };
        const double long_value = value(bought, discount())->value();
        EXPECT_GT(long_value, 0.0);
        EXPECT_EQ(value(sold, discount())->value(), -long_value);
        EXPECT_EQ(value(sold, on_date)->value(), -value(bought, on_date)->value());
        const auto rows = [&](const SharedUnderlying& u) {
            return recorded_zero_deltas(kRef, zeros,
                                        [&](const curves::PiecewiseDiscountCurve& c) { return *value(u, c); });
        };
        auto negated = rows(bought);
        for (double& row : negated) row = -row;
        EXPECT_EQ(rows(sold), negated);
    }
}

TEST(BermudanSwaption, RefusesZeroStepsOversizedLatticesAndAMissingModel) {
    const auto u = underlying(kFixedDates, kFloatDates);
    const auto option = bermudan(u, all_but_maturity(kFixedDates), 0.03, true);
    EXPECT_EQ(option.hull_white_npv(hull_white(0.03), discount(), nullptr, 0).error().display(),
              "bermudan swaption: steps_per_year must be at least 1, got 0");
    const auto huge = option.hull_white_npv(hull_white(0.0), discount(), nullptr, 2000);
    ASSERT_FALSE(huge.has_value());
    EXPECT_NE(huge.error().display().find("at 2000 steps a year to 2033-01-17"), std::string::npos);

    // Discount, projection, then the model, as the context resolves them.
    market::MarketContext ctx(kRef);
    ctx.pin_discount_arc(recipes::CollateralSpec::cash("EUR"), std::make_shared<curves::PiecewiseDiscountCurve>(discount()));
    ctx.swaption_vols["EUR"] =
        std::make_shared<const market::SwaptionVolSurface>(flat_vols(0.0085, market::VolConvention::Normal));
    EXPECT_TRUE(testing_support::shows_designed_text(option.npv(ctx, 50).error().display(),
                                                   "no projection curve pinned for index EUR-EURIBOR-6M"));
    ASSERT_TRUE(ctx.pin_projection("EUR-EURIBOR-6M", std::make_shared<curves::PiecewiseDiscountCurve>(projection())));
    EXPECT_EQ(option.npv(ctx, 50).error().display(),
              "no Hull-White parameters pinned for EUR \u2014 a callable bond prices on the lattice; pin them with "
              "pin_hull_white");
    ctx.hull_white.insert_or_assign("EUR", hull_white(0.03));
    EXPECT_EQ(option.npv(ctx, 50)->value(),
              option.hull_white_npv(hull_white(0.03), discount(), &projection(), 50)->value());
}

TEST(BermudanSwaption, RecordedDeltasMatchBumpsWithTheLatticeRefitted) {
    const auto u = underlying(kFixedDates, kFloatDates);
    const auto zeros = zero_pillars(kRef, 0.03, 0.01, 14);
    for (bool payer : {true, false}) {
        const auto option = bermudan(u, all_but_maturity(kFixedDates), 0.035, payer);
        const auto value = [&](const curves::PiecewiseDiscountCurve& c) {
            return option.hull_white_npv(hull_white(0.03), c, nullptr, 25).value();
        };
        const auto recorded = recorded_zero_deltas(kRef, zeros, value);
        const auto bumped = bumped_zero_deltas(kRef, zeros, [&](const auto& c) { return value(c).value(); });
        expect_rows_match(recorded, bumped, 1e-6);
    }
}

// Days before the first exercise, where each node's payoff is averaged over
// its cell, the recorded deltas are still the exact slope of the value: alone
// and ahead of later exercises, in and out of the money.
TEST(BermudanSwaption, RecordedDeltasMatchBumpsDaysBeforeTheFirstExercise) {
    const auto u = underlying(kFixedDates, kFloatDates);
    const std::vector<Date> all = all_but_maturity(kFixedDates);
    for (const char* today : {"2025-01-14", "2025-01-08", "2024-12-16"}) {
        const Date reference = day(today);
        const auto zeros = zero_pillars(reference, 0.035, 0.01, 14);
        for (const auto& exercises : {std::vector<Date>{all.front()}, all}) {
            for (double strike : {0.04, 0.046}) {
                for (bool payer : {true, false}) {
                    const auto option = bermudan(u, exercises, strike, payer);
                    const auto value = [&](const curves::PiecewiseDiscountCurve& c) {
                        return option.hull_white_npv(hull_white(0.03), c, nullptr, kDefaultStepsPerYear).value();
                    };
                    SCOPED_TRACE(::testing::Message() << today << " exercises " << exercises.size() << " strike "
                                                      << strike << (payer ? " payer" : " receiver"));
                    expect_rows_match(recorded_zero_deltas(reference, zeros, value),
                                      bumped_zero_deltas(reference, zeros,
                                                         [&](const auto& c) { return value(c).value(); }),
                                      1e-6);
                }
            }
        }
    }
}

TEST(BermudanSwaption, RecordedDeltasOnBothCurvesMatchBumps) {
    const auto u = underlying(kFixedDates, kFloatDates);
    const auto discount_zeros = zero_pillars(kRef, 0.03, 0.01, 14);
    const auto projection_zeros = zero_pillars(kRef, 0.035, 0.011, 14);
    const auto fixed_discount = zero_curve(kRef, discount_zeros);
    const auto fixed_projection = zero_curve(kRef, projection_zeros);
    for (bool payer : {true, false}) {
        const auto option = bermudan(u, all_but_maturity(kFixedDates), 0.038, payer);
        const auto value = [&](const curves::YieldCurve& d, const curves::YieldCurve& p) {
            return option.hull_white_npv(hull_white(0.03), d, &p, 25).value();
        };
        const auto on_discount = [&](const curves::PiecewiseDiscountCurve& c) { return value(c, fixed_projection); };
        const auto on_projection = [&](const curves::PiecewiseDiscountCurve& c) { return value(fixed_discount, c); };
        expect_rows_match(recorded_zero_deltas(kRef, discount_zeros, on_discount),
                          bumped_zero_deltas(kRef, discount_zeros, [&](const auto& c) { return on_discount(c).value(); }),
                          1e-6);
        expect_rows_match(
            recorded_zero_deltas(kRef, projection_zeros, on_projection),
            bumped_zero_deltas(kRef, projection_zeros, [&](const auto& c) { return on_projection(c).value(); }), 1e-6);
    }
}

TEST(EuropeanSwaption, HullWhiteValueCarriesTheBasisAndMatchesTheOneDateLattice) {
    const auto u = underlying(kFixedDates, kFloatDates);
    const auto model = hull_white(0.03);
    for (bool payer : {true, false}) {
        const auto side = payer ? SwapSide::Payer : SwapSide::Receiver;
        const EuropeanSwaption european(u, kWideAtm + 0.002, day(kFixedDates[1]), side);
        const auto lattice = bermudan(u, {day(kFixedDates[1])}, kWideAtm + 0.002, payer);
        const double closed = european.hull_white_value(model, discount(), &wide_projection()).value().value();
        EXPECT_NEAR(closed, lattice.hull_white_npv(model, discount(), &wide_projection(), 200).value().value(),
                    1e-3 * closed);
    }
    // With no volatility it is the forward swap's value when positive.
    const auto flat = models::HullWhite1F::create(0.03, 1e-9).value();
    const auto strike = kWideAtm - 0.004;
    const double forward = u->par_rate_with(discount(), &wide_projection(), nullptr).value().value();
    const double annuity = u->bpv_with(discount()).value() * 1e4;
    EXPECT_NEAR(EuropeanSwaption(u, strike, day(kFixedDates[0]), SwapSide::Payer)
                    .hull_white_value(flat, discount(), &wide_projection())
                    .value()
                    .value(),
                annuity * (forward - strike), 1e-9 * kNotional);
}

TEST(Swaptions, WithoutVolatilityALaggedSwapIsWorthItsBestExerciseOnOneCurveAndTwo) {
    // SOFR swap paying two business days after each accrual end: both legs'
    // coupons are weights at their pay dates, so the closed form and the
    // lattice give the forward swap's own value, and the Bermudan the best of
    // its exercises as the swap's records value them.
    const cashflows::DateLag lag{calendars::lookup::lookup("USNY").value(), 2, time::BusinessDayConvention::Following,
                                 cashflows::LagUnit::BusinessDays};
    const auto legs = SwapLegs::create(dates(kFixedDates), dates(kFixedDates), dcf("ACT/360"), dcf("ACT/360"),
                                       std::nullopt, SwapSide::Payer, lag, kNotional, overnight("USD-SOFR"))
                          .value();
    const auto u = underlying_of(OvernightIndexedSwap(legs, "USD", overnight("USD-SOFR"), day(kFixedDates.front()),
                                                      day(kFixedDates.back())));
    const auto flat = models::HullWhite1F::create(0.03, 1e-9).value();
    const auto exercises = all_but_maturity(kFixedDates);
    for (const curves::YieldCurve* projection : {static_cast<const curves::YieldCurve*>(nullptr),
                                                 static_cast<const curves::YieldCurve*>(&wide_projection())}) {
        const double atm = u->par_rate_with(discount(), projection, nullptr).value().value();
        for (const double strike : {atm - 0.003, atm + 0.003}) {
            const auto rows =
                legs.with_fixed_rate(strike).cashflow_details(discount(), projection, std::nullopt).value();
            const auto swap_from = [&](Date start) {
                double value = 0.0;
                for (const auto& row : rows) {
                    if (row.accrual_start >= start) value += row.pv.value();
                }
                return value;
            };
            for (const bool payer : {true, false}) {
                const double sign = payer ? 1.0 : -1.0;
                const auto side = payer ? SwapSide::Payer : SwapSide::Receiver;
                const double first = std::max(sign * swap_from(exercises.front()), 0.0);
                EXPECT_NEAR(EuropeanSwaption(u, strike, exercises.front(), side)
                                .hull_white_value(flat, discount(), projection)
                                .value()
                                .value(),
                            first, 1e-9 * kNotional);
                double best = 0.0;
                for (Date d : exercises) best = std::max(best, sign * swap_from(d));
                const auto option = bermudan(u, exercises, strike, payer);
                EXPECT_NEAR(option.hull_white_npv(flat, discount(), projection, 50)->value(), best, 1e-9 * kNotional)
                    << "strike " << strike << " payer " << payer;
            }
        }
    }
}

TEST(EuropeanSwaption, RefusesANegativeVolFromABumpedSurface) {
    const auto u = underlying(kFixedDates, kFloatDates);
    const auto bumped = flat_vols(0.001, market::VolConvention::Normal).bumped(-0.002).value();
    const auto refused = EuropeanSwaption(u, 0.03, day(kFixedDates[0]), SwapSide::Payer)
                             .value_with(discount(), &projection(), bumped);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(),
              "swaption expiring 2025-01-15: the surface gives a negative vol -0.001 at expiry 1.0027397260273974y, "
              "tenor 9.008219178082191y");
}

}  // namespace
}  // namespace zadezozad::instruments
