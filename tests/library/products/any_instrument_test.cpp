/*
 * Checks that AnyInstrument, a variant over the instrument types, behaves like the member it holds
 * when priced or asked for its currency, dates and risk factors. build() makes single-currency
 * products from template codes, and Market supplies a context with the discount and projection
 * curves needed to price them. Members that can be priced from a single curve must match their
 * direct price exactly. The rest must be refused with a message naming the call to use instead,
 * and that is tested on a context without curves to show that the refusal comes first.
 */
#include <gtest/gtest.h>

#include <memory>

#include "../instruments/financing/financing_test_support.hpp"
#include "../instruments/rates/rate_test_support.hpp"
#include "products/product_builder.hpp"
#include "statics/fx/exchange_rate.hpp"
#include "statics/templates/template_registry.hpp"

namespace zadezozad::products {
namespace {

using namespace instruments::testing;

const Date kToday = day("2025-03-12");

// The context given to the builder holds only a date, so products that need market data at build
// time cannot come through here. A contract count is set only for codes ending in FUT. rate goes
// into the same field for each product, including the future's 96.1.
AnyInstrument build(std::string_view code, std::string_view tenor, double rate = 0.03) {
    ProductBuilder b(templates::registry::lookup(code).value().value(), into_start_tenor(tenor)->second);
    b.fixed_rate = rate;
    b.contracts = code.ends_with("FUT") ? std::optional(3.0) : std::nullopt;
    b.notional = 1e6;
    return b.build_in(market::MarketContext(kToday)).value();
}

struct Market {
    market::MarketContext ctx{kToday};
    // Discount curves are keyed by collateral and projection curves by index name. A pin that
    // fails is recorded with EXPECT_TRUE, because ASSERT macros return from the enclosing function
    // and cannot be used in a constructor.
    Market() {
        auto usd = std::make_shared<curves::PiecewiseDiscountCurve>(zero_curve(kToday, 0.04, -0.005));
        auto eur = std::make_shared<curves::PiecewiseDiscountCurve>(zero_curve(kToday, 0.022, 0.008));
        ctx.pin_discount_arc(recipes::CollateralSpec::cash("USD"), usd);
        ctx.pin_discount_arc(recipes::CollateralSpec::cash("EUR"), eur);
        for (const char* index : {"USD-SOFR", "EUR-EURIBOR-3M", "EUR-EURIBOR-6M"}) {
            EXPECT_TRUE(ctx.pin_projection(index, std::make_shared<curves::PiecewiseDiscountCurve>(
                                                      zero_curve(kToday, 0.03, 0.005))));
        }
    }
};

// The context's price of the family member is the member's own, bit for bit.
TEST(AnyInstrument, ContextPricesEachMemberAsItself) {
    Market m;
    for (const auto& [code, tenor, rate] :
         {std::tuple{"USD-SOFR-OIS", "10Y", 0.0375}, std::tuple{"EUR-EURIBOR-6M-IRS", "5y5y", 0.025},
          std::tuple{"EUR-EURIBOR-3M-ZCS", "7Y", 0.02}, std::tuple{"EUR-EURIBOR-3M-FRA", "3m3m", 0.027},
          std::tuple{"USD-SOFR-3M-FUT", "3M", 96.1}}) {
        const AnyInstrument instrument = build(code, tenor, rate);
        const auto value = m.ctx.npv(instrument);
        // Stops the test here on failure, because the lines below dereference value.
        ASSERT_TRUE(value) << code << ": " << value.error().display();
        std::visit(
            [&](const auto& member) {
                // The visitor is instantiated for each type in the variant, including those the
                // context cannot price directly, so the call must sit behind if constexpr to
                // compile. For such a member nothing is compared, so the list above has to hold
                // priceable products.
                if constexpr (market::Priceable<std::decay_t<decltype(member)>>) {
                    EXPECT_EQ(value->value(), m.ctx.npv(member)->value()) << code;
                }
            },
            instrument.member());
        // Keeps the equality above from being met by two zeros.
        EXPECT_NE(value->value(), 0.0) << code;
    }
}

TEST(AnyInstrument, AnswersItsCurrencyMaturityAndFloatingSchedule) {
    const AnyInstrument irs = build("EUR-EURIBOR-6M-IRS", "2Y");
    EXPECT_EQ(irs.currency(), "EUR");
    // Two years of six-month periods make four periods and five dates, since the schedule includes
    // the start date.
    EXPECT_EQ(irs.float_schedule().size(), 5u);
    EXPECT_EQ(irs.maturity_date(), irs.float_schedule().back());
    const AnyInstrument fra = build("EUR-EURIBOR-3M-FRA", "3M");
    // A forward rate agreement has a single period, so it reports no floating schedule and takes
    // its maturity from its own end date.
    EXPECT_TRUE(fra.float_schedule().empty());
    EXPECT_EQ(fra.maturity_date(), fra.as<instruments::ForwardRateAgreement>()->end);
    const auto factors = irs.risk_factors().value();
    EXPECT_EQ(factors.collateral, recipes::CollateralSpec::cash("EUR"));
    EXPECT_EQ(factors.projection_index, "EUR-EURIBOR-6M");
    EXPECT_FALSE(factors.credit_entity);
}

// Unlike build(), this gives the builder a context with a EUR/USD spot rate, because the swap has
// a leg in each currency.
AnyInstrument xccy_swap() {
    market::MarketContext ctx(kToday);
    ctx.fx.add(fx::ExchangeRate::create(time::Currency::of("EUR"), time::Currency::of("USD"), 1.08).value());
    ProductBuilder b(templates::registry::lookup("EUR-USD-ESTR-SOFR-BASIS").value().value(),
                     into_start_tenor("2Y")->second);
    return b.build_in(ctx).value();
}

InflationLinkedBondMember linker() { return instruments::InflationLinkedBond::try_from_static(tips_static()).value(); }

// Members priced only by their own whole-context valuation are refused
// before any curve is resolved (the context here holds none).
TEST(AnyInstrument, MembersThatAreNotSingleCurvePriceableAreRefused) {
    const market::MarketContext empty(kToday);
    const AnyInstrument european = build("EUR-EURIBOR-6M-SWAPTION", "1y5y");
    // A reference into the swaption held by european, which must stay alive while the reference is
    // used in the checks further down.
    const auto& underlying = european.as<instruments::EuropeanSwaption>()->underlying();
    // The Bermudan shares the European's underlying swap, so one set of expected currency and
    // maturity values serves both. Its single exercise date is the second date of the fixed
    // schedule.
    const AnyInstrument bermudan = instruments::BermudanSwaption::create({underlying.fixed_schedule()[1]},
                                                                         european.as<instruments::EuropeanSwaption>()
                                                                             ->shared_underlying(),
                                                                         0.03, instruments::SwapSide::Payer)
                                       .value();
    // Order matters here: the checks after the loop pick the total return swap as cases[1] and the
    // bond forward as cases[2].
    const std::pair<AnyInstrument, const char*> cases[] = {
        {xccy_swap(), "cross-currency swap is not single-curve priceable; use CrossCurrencySwap.npv(ctx)"},
        {instruments::BondTotalReturnSwap::create(treasury(), trs_terms(dates({"2025-03-12", "2025-06-12"}))).value(),
         "bond TRS is not single-curve priceable; use BondTotalReturnSwap.npv(ctx)"},
        {forward_on(treasury(), "2025-09-12"), "bond forward is not single-curve priceable; use BondForward.npv(ctx)"},
        {linker(),
         "an inflation-linked bond is not single-curve priceable; use InflationLinkedBond.npv(ctx) with an "
         "inflation curve pinned via pin_inflation"},
        {instruments::BondOption(treasury(), {instruments::StrikeBasis::Clean, 100.0}, day("2025-06-12"), true),
         "a bond option is not single-curve priceable; use BondOption.npv(ctx) with a surface pinned via "
         "pin_bond_yield_vols"},
        {european,
         "a swaption is not single-curve priceable; use EuropeanSwaption.npv(ctx) with a pinned swaption vol surface"},
        {bermudan,
         "a bermudan swaption is not single-curve priceable; use BermudanSwaption.npv(ctx, steps_per_year) with pinned "
         "Hull-White parameters"},
    };
    for (const auto& [instrument, text] : cases) {
        EXPECT_EQ(empty.npv(instrument).error().display(), text);
        // Risk factors are refused along with the price, so a caller cannot get a partial answer
        // for these members.
        EXPECT_EQ(instrument.risk_factors().error().kind, market::PricingError::Kind::UnsupportedForProduct);
    }
    // These numbers pin the order of the variant's alternatives, with the Bermudan last at index
    // 18 of 19. Adding or moving an alternative has to be matched here.
    EXPECT_EQ(std::variant_size_v<InstrumentVariant>, 19u);
    EXPECT_EQ(bermudan.member().index(), 18u);
    EXPECT_EQ(european.member().index(), 17u);
    // Swaptions answer for their underlying: its currency and last fixed date.
    for (const AnyInstrument* option : {&european, &bermudan}) {
        EXPECT_EQ(option->currency(), "EUR");
        EXPECT_EQ(option->maturity_date(), underlying.fixed_schedule().back());
        EXPECT_TRUE(option->float_schedule().empty());
    }
    EXPECT_EQ(cases[1].first.currency(), "USD");
    EXPECT_EQ(cases[1].first.maturity_date(), day("2025-06-12"));
    // Both dates passed to trs_terms come back as the schedule, and the last of them is the
    // maturity checked above.
    EXPECT_EQ(cases[1].first.float_schedule().size(), 2u);
    // The forward matures on its own date, the one passed to forward_on, and has no floating leg
    // to report.
    EXPECT_EQ(cases[2].first.maturity_date(), day("2025-09-12"));
    EXPECT_TRUE(cases[2].first.float_schedule().empty());
}

}  // namespace
}  // namespace zadezozad::products
