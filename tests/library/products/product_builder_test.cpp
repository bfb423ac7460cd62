#include <gtest/gtest.h>

#include <cmath>

#include "../instruments/rates/rate_test_support.hpp"
#include "products/product_builder.hpp"
#include "statics/templates/template_registry.hpp"

namespace zadezozad::products {
namespace {

using namespace instruments::testing;
using time::Period;
using time::PeriodEnum;

const Date kToday = day("2025-03-12");

ProductBuilder builder(std::string_view code, std::string_view tenor = "10Y") {
    auto [start, length] = into_start_tenor(tenor).value();
    ProductBuilder b(templates::registry::lookup(code).value().value(), length);
    b.start_tenor = start;
    return b;
}

std::string failure(const ProductBuilder& b) {
    auto built = b.build_in(market::MarketContext(kToday));
    return built ? std::string("built") : built.error().display();
}

TEST(IntoStartTenor, ParsesOneOrTwoPeriods) {
    using Result = std::pair<std::optional<Period>, Period>;
    EXPECT_EQ(into_start_tenor("5Y").value(), (Result{std::nullopt, Period(5, PeriodEnum::Year)}));
    EXPECT_EQ(into_start_tenor("  5y5y ").value(), (Result{Period(5, PeriodEnum::Year), Period(5, PeriodEnum::Year)}));
    EXPECT_EQ(into_start_tenor("1y10y").value(), (Result{Period(1, PeriodEnum::Year), Period(10, PeriodEnum::Year)}));
    EXPECT_EQ(into_start_tenor(" 10Y ").value(), (Result{std::nullopt, Period(10, PeriodEnum::Year)}));
    EXPECT_EQ(into_start_tenor("-5Y").value(), (Result{std::nullopt, Period(-5, PeriodEnum::Year)}));
    for (const char* text : {"5y5", "5y5y5y", "-1y5y", "10", "", "  ", "Y", "5X"}) {
        EXPECT_EQ(into_start_tenor(text).error().display(), std::string("invalid tenor: ") + text) << text;
    }
}

TEST(ProductBuilder, RefusalsInTheirDesignedOrder) {
    auto conflicting = builder("USD-SOFR-OIS", "5y5y");
    conflicting.forward_start = Period(1, PeriodEnum::Year);
    auto with_date = builder("USD-SOFR-OIS");
    with_date.effective_date = kToday;
    with_date.forward_start = Period(1, PeriodEnum::Year);
    auto unknown_party = builder("USD-SOFR-OIS");
    unknown_party.counterparty = "ACME";
    auto cln = builder("USD-SOFR-OIS");
    cln.cln = true;
    auto swaption = builder("USD-SOFR-SWAPTION", "1y5y");
    swaption.contracts = 3.0;
    swaption.exercise_dates = std::vector<Date>{kToday};
    auto ois_contracts = builder("USD-SOFR-OIS");
    ois_contracts.contracts = 1.0;
    auto no_contracts = builder("USD-SOFR-3M-FUT", "3M");
    no_contracts.fixed_rate = 96.0;
    auto no_price = builder("USD-SOFR-3M-FUT", "3M");
    no_price.contracts = 2.0;
    auto nan_notional = builder("USD-SOFR-OIS");
    nan_notional.notional = NAN;
    auto inf_rate = builder("EUR-EURIBOR-6M-IRS");
    inf_rate.fixed_rate = -INFINITY;
    auto nan_contracts = builder("USD-SOFR-3M-FUT", "3M");
    nan_contracts.contracts = NAN;
    auto meeting = builder("USD-SOFR-MeetingOIS");
    auto late_meeting = builder("USD-SOFR-MeetingOIS");
    late_meeting.meeting = MeetingOrdinal{500};
    auto not_a_meeting = builder("USD-SOFR-MeetingOIS");
    not_a_meeting.meeting = MeetingOnDate{day("2025-03-13")};
    const std::pair<const ProductBuilder*, std::string> cases[] = {
        {&conflicting, "effective date, forward-start, and a forward-start tenor are mutually exclusive"},
        {&with_date, "effective date, forward-start, and a forward-start tenor are mutually exclusive"},
        {&unknown_party, "unknown counterparty acronym: ACME"},
        {&cln, "invalid credit build: as_cln requires a CDS template; USD-SOFR-OIS is an ois template"},
        {&swaption,
         "invalid build: with_contracts requires a rate-future template; USD-SOFR-SWAPTION is a swaption template"},
        {&ois_contracts,
         "invalid build: with_contracts requires a rate-future template; USD-SOFR-OIS is an ois template"},
        {&no_contracts, "rate-future build is missing a required field: contracts"},
        {&no_price, "rate-future build is missing a required field: fixed_rate"},
        {&nan_notional, "invalid build: notional nan is not finite"},
        {&inf_rate, "invalid build: fixed_rate -inf is not finite"},
        {&nan_contracts, "invalid build: contracts nan is not finite"},
        {&meeting, "meeting-date OIS build is missing its meeting locator"},
        {&late_meeting, "meeting locator could not be resolved against the seeded schedule"},
        {&not_a_meeting, "meeting locator could not be resolved against the seeded schedule"},
    };
    for (const auto& [b, text] : cases) EXPECT_EQ(failure(*b), text);
    // An explicit collateral wins: the counterparty is not looked up.
    auto collateralised = builder("USD-SOFR-OIS");
    collateralised.counterparty = "ACME";
    collateralised.collateral = "EUR";
    const auto built = collateralised.build_in(market::MarketContext(kToday)).value();
    EXPECT_EQ(built.as<instruments::OvernightIndexedSwap>()->collateral, "EUR");
    // Zero and negative sizes stay.
    auto zero = builder("USD-SOFR-OIS");
    zero.notional = 0.0;
    EXPECT_EQ(failure(zero), "built");
}

// The family Python cannot build, as it gives no meeting locator: a step left
// at the value the product takes without it builds, a step another family
// reads is refused naming both.
TEST(ProductBuilder, AMeetingSwapRefusesTheStepsOfOtherFamilies) {
    auto meeting = builder("USD-SOFR-MeetingOIS", "1M");
    meeting.meeting = MeetingOrdinal{1};
    meeting.upfront = 0.0;
    meeting.index_factor = 1.0;
    EXPECT_EQ(failure(meeting), "built");
    meeting.recovery = 0.4;
    EXPECT_EQ(failure(meeting),
              "invalid build: with_recovery requires a CDS or credit-index template; USD-SOFR-MeetingOIS is a "
              "meeting-ois template");
}

TEST(ProductBuilder, TemplatesWithoutAProductBuildNameTheirCode) {
    for (const char* code : {"USD-EUR-FXSWAP", "USD-SOFR-DEPO", "EUR-EURIBOR-6M-3M-BASIS"}) {
        const auto t = templates::registry::lookup(code).value();
        if (!t) continue;
        ProductBuilder b(*t, Period(5, PeriodEnum::Year));
        EXPECT_EQ(failure(b), "unsupported template group: " + std::string(code)) << code;
    }
}

TEST(ProductBuilder, ZeroCouponSwapsNeedACurrencyCode) {
    auto t = std::get<templates::ZcsTemplate>(templates::registry::lookup("EUR-EURIBOR-3M-ZCS").value().value());
    t.float_index.currency = "EURO";
    ProductBuilder b(t, Period(5, PeriodEnum::Year));
    EXPECT_EQ(failure(b), "invalid build: index EUR-EURIBOR-3M has currency EURO, which is no currency code");
}

// A meeting-dated OIS takes its fixed rate as a decimal, as every swap family does.
TEST(ProductBuilder, AMeetingOisRateInPercentIsRefused) {
    auto b = builder("USD-SOFR-MeetingOIS", "1M");
    b.fixed_rate = 4.0;
    b.meeting = MeetingWindow{day("2025-04-01"), day("2025-05-01")};
    EXPECT_EQ(failure(b), "invalid build: fixed rate 4: rates are decimals (0.04 is 4%)");
}

TEST(ProductBuilder, NonPositiveAndOutOfRangeTenorsNameTheTenor) {
    // The FRA, the future and the meeting OIS take their ends from the index,
    // the contract and the meeting window, but refuse a bad length all the same.
    for (const char* code : {"USD-SOFR-OIS", "EUR-EURIBOR-6M-IRS", "EUR-EURIBOR-3M-ZCS", "EUR-EURIBOR-3M-FRA",
                             "USD-SOFR-3M-FUT", "USD-SOFR-MeetingOIS"}) {
        for (const char* tenor : {"-5Y", "-3M", "0D", "9999Y"}) {
            auto b = builder(code, tenor);
            const bool future = std::string_view(code).ends_with("FUT");
            if (future) b.contracts = 2.0;
            b.fixed_rate = future ? 96.0 : 0.03;  // a future's traded price, else a decimal rate
            b.meeting = MeetingWindow{day("2025-04-01"), day("2025-05-01")};
            EXPECT_EQ(failure(b), std::string("invalid tenor: ") + tenor) << code;
        }
    }
    // Spot itself can leave the date range: said as such, not as a bad tenor.
    auto at_the_end = builder("USD-SOFR-OIS", "1Y").build_in(market::MarketContext(day("9999-12-30")));
    ASSERT_FALSE(at_the_end);
    EXPECT_TRUE(at_the_end.error().display().starts_with(
        "invalid build: the spot date of a trade on 9999-12-30 with spot lag 2D overflows the date range"))
        << at_the_end.error().display();
    auto far_fra = builder("EUR-EURIBOR-3M-FRA", "3M");
    far_fra.forward_start = Period(9999, PeriodEnum::Year);
    EXPECT_EQ(failure(far_fra), "invalid tenor: 9999Y");
}

// A window is taken as given; it is tagged with its meeting only when it starts on one.
TEST(ProductBuilder, MeetingWindowsBuildTaggedOnlyOnAMeeting) {
    auto window = builder("USD-SOFR-MeetingOIS");
    window.meeting = MeetingWindow{day("2025-04-01"), day("2025-05-01")};
    const auto untagged = window.build_in(market::MarketContext(kToday)).value();
    const auto& swap = *untagged.as<instruments::OvernightIndexedSwap>();
    EXPECT_EQ(swap.legs.fixed_dates(), dates({"2025-04-01", "2025-05-01"}));
    EXPECT_FALSE(swap.meeting);
    auto on_date = builder("USD-SOFR-MeetingOIS");
    on_date.meeting = MeetingOrdinal{2};
    const auto second = on_date.build_in(market::MarketContext(kToday)).value();
    const Date meeting = second.as<instruments::OvernightIndexedSwap>()->start;
    auto by_date = builder("USD-SOFR-MeetingOIS");
    by_date.meeting = MeetingOnDate{meeting};
    const auto same = by_date.build_in(market::MarketContext(kToday)).value();
    EXPECT_EQ(same.as<instruments::OvernightIndexedSwap>()->legs.fixed_dates(),
              second.as<instruments::OvernightIndexedSwap>()->legs.fixed_dates());
    EXPECT_EQ(same.as<instruments::OvernightIndexedSwap>()->meeting->date, meeting);
}

TEST(ProductBuilder, StartsAtSpotForwardOrOnTheEffectiveDate) {
    const auto usny = calendars::lookup::lookup("USNY").value();
    const Date spot = usny->add_business_days(kToday, 2).value();
    const auto spot_swap = builder("USD-SOFR-OIS").build_in(market::MarketContext(kToday)).value();
    EXPECT_EQ(spot_swap.as<instruments::OvernightIndexedSwap>()->start, spot);
    const auto forward = builder("USD-SOFR-OIS", "5y5y").build_in(market::MarketContext(kToday)).value();
    const Date start =
        usny->advance(spot, 5, PeriodEnum::Year, time::BusinessDayConvention::ModifiedFollowing, false).value();
    EXPECT_EQ(forward.as<instruments::OvernightIndexedSwap>()->start, start);
    // A Saturday effective date is kept; the maturity is still adjusted.
    auto saturday = builder("USD-SOFR-OIS", "1Y");
    saturday.effective_date = day("2025-03-15");
    const auto on_saturday = saturday.build_in(market::MarketContext(kToday)).value();
    EXPECT_EQ(on_saturday.as<instruments::OvernightIndexedSwap>()->start, day("2025-03-15"));
    EXPECT_EQ(on_saturday.maturity_date(), day("2026-03-16"));
}

TEST(ProductBuilder, AFutureHeldAtANotionalScalesItsContracts) {
    auto future = builder("USD-SOFR-3M-FUT", "3M");
    future.fixed_rate = 96.0;
    future.contracts = 3.0;
    const double own = future.own_notional();
    EXPECT_EQ(own, 3e6);
    struct Case {
        double held;
        double contracts;
    };
    // At its own notional it holds its contracts, at minus it exactly their opposite.
    for (const Case c : {Case{own, 3.0}, Case{-own, -3.0}, Case{2.0 * own, 6.0}, Case{own / 3.0, 1.0}, Case{0.0, 0.0}}) {
        auto held = ProductBuilder(future).held_at(c.held).value();
        EXPECT_EQ(held.contracts, c.contracts) << c.held;
        EXPECT_EQ(held.notional, c.held);
    }
    // Any other product takes the notional itself.
    auto swap = builder("USD-SOFR-OIS");
    swap.notional = 5e6;
    EXPECT_EQ(swap.own_notional(), 5e6);
    EXPECT_EQ(ProductBuilder(swap).held_at(-5e6).value().notional, -5e6);
    // Without contracts the future builds refused, its notional its own.
    auto unsized = builder("USD-SOFR-3M-FUT", "3M");
    unsized.notional = 7.0;
    EXPECT_EQ(unsized.own_notional(), 7.0);
    EXPECT_FALSE(ProductBuilder(unsized).held_at(-7.0).value().contracts);
    // No contracts scale to no notional but 0.
    future.contracts = 0.0;
    EXPECT_EQ(ProductBuilder(future).held_at(0.0).value().contracts, 0.0);
    EXPECT_EQ(ProductBuilder(future).held_at(1e6).error().display(),
              "invalid build: a future of 0.0 contracts (a notional of 0.0) cannot be held at a notional of 1000000.0");
    future.contracts = 1e-300;
    EXPECT_TRUE(ProductBuilder(future).held_at(1e18).error().display().starts_with("invalid build: a future of 1e-300"));
}

}  // namespace
}  // namespace zadezozad::products
