// The credit members of the instrument family: what they tell a market
// context they need, and how MarketContext::npv resolves and refuses.
#include <gtest/gtest.h>

#include <memory>

#include "../instruments/rates/rate_test_support.hpp"
#include "curves/credit/flat_hazard_curve.hpp"
#include "instruments/credit/index/index_cds.hpp"
#include "products/product_builder.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/templates/credit_templates.hpp"
#include "../designed_text.hpp"

namespace zadezozad::products {
namespace {

using namespace instruments::testing;

const Date kToday = day("2026-03-12");

// A single name is named by its reference entity, an index by its series.
void name_the_credit(ProductBuilder& b) {
    if (std::holds_alternative<templates::CdsTemplate>(b.template_record)) {
        b.reference_entity = "ACME";
    } else {
        b.series = 44;
    }
}

AnyInstrument build(templates::AnyTemplate t, std::optional<std::pair<double, double>> tranche = {},
                    std::optional<double> recovery = {}, bool cln = false) {
    ProductBuilder b(std::move(t), time::Period(5, time::PeriodEnum::Year));
    name_the_credit(b);
    b.tranche = tranche;
    b.recovery = recovery;
    b.cln = cln;
    b.fixed_rate = 0.01;
    b.notional = 1e7;
    return b.build_in(market::MarketContext(kToday)).value();
}

TEST(CreditMembers, AnswerTheFamilysFourQuestions) {
    const auto cds = build(templates::credit::cds_standard());
    const auto index = build(templates::credit::cdx_na_ig());
    const auto tranche = build(templates::credit::cdx_na_ig(), std::pair{0.03, 0.07});
    const auto note = build(templates::credit::cds_standard(), {}, 0.4, true);
    // The single names mature on the trade date's standard date; series 44 (launched 20 March 2025) on its own.
    EXPECT_EQ(cds.maturity_date(), day("2030-12-20"));
    EXPECT_EQ(note.maturity_date(), day("2030-12-20"));
    EXPECT_EQ(index.maturity_date(), day("2030-06-20"));
    EXPECT_EQ(tranche.maturity_date(), day("2030-06-20"));
    for (const AnyInstrument* i : {&cds, &index, &tranche, &note}) {
        EXPECT_EQ(i->currency(), "USD");
        EXPECT_TRUE(i->float_schedule().empty());
        EXPECT_FALSE(i->risk_factors()->projection_index);
    }
    EXPECT_EQ(*cds.risk_factors()->credit_entity, "ACME");
    EXPECT_TRUE(cds.risk_factors()->recovery_required);
    EXPECT_EQ(*index.risk_factors()->credit_entity, "CDX.NA.IG.44");
    EXPECT_TRUE(tranche.risk_factors()->correlation_required);
    EXPECT_FALSE(note.risk_factors()->recovery_required);  // booked with a fixed recovery
    EXPECT_FALSE(cds.risk_factors()->correlation_required);
}

TEST(CreditMembers, CashSettlesOnTheTemplatesCalendar) {
    // Traded Thursday 2 April 2026: three weekdays on is Tuesday the 7th; a template on TARGET (closed on Good
    // Friday and Easter Monday) settles on Thursday the 9th, for a single name and an index alike.
    const auto booked = [](templates::AnyTemplate t) {
        ProductBuilder b(std::move(t), time::Period(5, time::PeriodEnum::Year));
        name_the_credit(b);
        b.notional = 1e7;
        return b.build_in(market::MarketContext(day("2026-04-02"))).value();
    };
    const auto settles = [](const AnyInstrument& i) {
        if (const auto* cds = i.as<instruments::credit::CdsStatic>()) return cds->cash_settlement_date;
        return i.as<instruments::credit::IndexCdsStatic>()->cds.cash_settlement_date;
    };
    templates::CdsTemplate target = templates::credit::cds_standard();
    target.calendar = calendars::lookup::center("EUTA");
    templates::CreditIndexTemplate index = templates::credit::cdx_na_ig();
    EXPECT_EQ(settles(booked(templates::credit::cds_standard())), day("2026-04-07"));
    EXPECT_EQ(settles(booked(index)), day("2026-04-07"));
    EXPECT_EQ(settles(booked(target)), day("2026-04-09"));
    index.cds = target;
    EXPECT_EQ(settles(booked(index)), day("2026-04-09"));
}

TEST(CreditMembers, ContextResolvesAndRefusesInOrder) {
    market::MarketContext ctx(kToday);
    ctx.pin_discount_arc(recipes::CollateralSpec::cash("USD"),
                         std::make_shared<curves::PiecewiseDiscountCurve>(zero_curve(kToday, 0.03, 0.0)));
    const auto cds = build(templates::credit::cds_standard());
    EXPECT_TRUE(testing_support::shows_designed_text(ctx.npv(cds).error().display(),
                                                    "no survival curve pinned for reference entity ACME"));
    ctx.credit.curves.insert_or_assign(std::string("ACME"),
                                       std::make_shared<curves::FlatHazardCurve>(
                                           curves::FlatHazardCurve::create(kToday, 0.02).value()));
    EXPECT_EQ(ctx.npv(cds).error().kind, market::PricingError::Kind::MissingRecovery);
    EXPECT_TRUE(ctx.npv(build(templates::credit::cds_standard(), {}, 0.4)));  // fixed recovery
    ctx.credit.default_recovery = 0.4;
    EXPECT_TRUE(ctx.npv(cds));
    const auto tranche = build(templates::credit::cdx_na_ig(), std::pair{0.0, 0.03});
    ctx.credit.curves.insert_or_assign(std::string("CDX.NA.IG.44"), *ctx.credit.get("ACME"));
    EXPECT_EQ(ctx.npv(tranche).error().display(),
              "no base-correlation curve pinned for CDX.NA.IG.44; pin one with pin_base_correlation");
}

TEST(CreditMembers, ANoteIsHeldOnTheSideItsProductNames) {
    // A note that names no side is the investor's; one naming the payer is
    // the issuer's side of it, exactly its negative. A CDS naming none stays
    // the protection buyer's.
    market::MarketContext ctx(kToday);
    ctx.pin_discount_arc(recipes::CollateralSpec::cash("USD"),
                         std::make_shared<curves::PiecewiseDiscountCurve>(zero_curve(kToday, 0.04, 0.0)));
    ctx.credit.curves.insert_or_assign(
        std::string("ACME"),
        std::make_shared<curves::FlatHazardCurve>(curves::FlatHazardCurve::create(kToday, 0.016).value()));
    ctx.credit.default_recovery = 0.4;
    const auto held = [](std::optional<instruments::SwapSide> side, bool cln) {
        ProductBuilder b(templates::credit::cds_standard(), time::Period(5, time::PeriodEnum::Year));
        b.reference_entity = "ACME";
        b.cln = cln;
        b.side = side;
        b.fixed_rate = 0.03;
        b.notional = 1e7;
        return b.build_in(market::MarketContext(kToday)).value();
    };
    const auto side_of = [](const AnyInstrument& i) {
        if (const auto* note = i.as<instruments::credit::CreditLinkedNote>()) return note->cds.side;
        return i.as<instruments::credit::CdsStatic>()->side;
    };
    using instruments::SwapSide;
    const auto investor = held(std::nullopt, true);
    const auto issuer = held(SwapSide::Payer, true);
    EXPECT_EQ(side_of(investor), SwapSide::Receiver);
    EXPECT_EQ(side_of(held(SwapSide::Receiver, true)), SwapSide::Receiver);
    EXPECT_EQ(side_of(issuer), SwapSide::Payer);
    EXPECT_EQ(side_of(held(std::nullopt, false)), SwapSide::Payer);
    const double value = ctx.npv(investor)->value();
    EXPECT_GT(value, 0.0);
    EXPECT_EQ(ctx.npv(issuer)->value(), -value);
}

}  // namespace
}  // namespace zadezozad::products
