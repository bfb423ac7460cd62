// A book's CDS valued name by name against the per-trade path.

#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "analytics/positions.hpp"
#include "curves/credit/flat_hazard_curve.hpp"
#include "curves/credit/isda_survival_curve.hpp"
#include "per_trade_book.hpp"
#include "quantlib_book_context.hpp"

namespace zadezozad::analytics {
namespace {

using namespace testing;

curves::SharedDefaultCurve isda(double level) {
    std::vector<double> hazards;
    std::vector<Date> pillars;
    for (const char* d : {"2026-06-20", "2026-12-20", "2027-12-20", "2029-12-20", "2032-12-20", "2035-12-20"}) {
        hazards.push_back(level * (1.0 + 0.25 * double(hazards.size() % 3)));
        pillars.push_back(day(d));
    }
    return std::make_shared<const curves::IsdaSurvivalCurve>(curves::IsdaSurvivalCurve::create(kRef, hazards, pillars).value());
}

// QuantLib's rate curves, three names on ISDA hazard curves and one on a flat
// hazard curve (which the pass leaves to the per-trade path), recoveries
// pinned for all but one name.
MarketContext credit_context() {
    MarketContext ctx = ql_context();
    const char* names[] = {"ALPHA", "BETA", "GAMMA"};
    for (std::size_t k = 0; k < std::size(names); ++k) {
        ctx.credit.curves.insert_or_assign(std::string(names[k]), isda(0.004 + 0.015 * double(k)));
        ctx.credit.recoveries.insert_or_assign(std::string(names[k]), 0.4 - 0.05 * double(k));
    }
    ctx.credit.curves.insert_or_assign(
        std::string("FLAT"),
        std::make_shared<const curves::FlatHazardCurve>(curves::FlatHazardCurve::create(kRef, 0.02).value()));
    ctx.credit.recoveries.insert_or_assign(std::string("FLAT"), 0.4);
    ctx.credit.curves.insert_or_assign(std::string("NORECOVERY"), isda(0.01));
    return ctx;
}

std::shared_ptr<const products::ProductBuilder> cds(const char* entity, int years, std::size_t k) {
    auto builder = std::make_shared<products::ProductBuilder>(templates::registry::lookup("CDS-STANDARD").value().value(),
                                                              time::Period(years, time::PeriodEnum::Year));
    builder->reference_entity = entity;
    if (k % 5 == 1) builder->currency = "EUR";
    if (k % 4 == 2) builder->fixed_rate = 0.05;
    if (k % 7 == 3) builder->upfront = 0.02;
    if (k % 11 == 4) builder->recovery = 0.25;
    return builder;
}

// Many trades on each name: tenors 1 to 10 years, both sides, notionals 1 to
// 20 million, in USD and EUR, traded today or up to two years ago (some
// matured), coupons of 100 and 500 bp, upfronts and own recoveries.
Book credit_book(std::size_t n, bool with_others = true) {
    Book book("credit", "USD");
    const char* names[] = {"ALPHA", "BETA", "GAMMA", "FLAT"};
    for (std::size_t k = 0; k < n; ++k) {
        const char* name = names[k % (with_others ? 4 : 3)];
        const int years = 1 + int(k % 10);
        const Date traded = k % 3 == 0 ? kRef.add_days(-int(200 + 37 * (k % 17))).value() : kRef;
        const auto side = k % 2 ? instruments::SwapSide::Payer : instruments::SwapSide::Receiver;
        EXPECT_TRUE(book.add_trade(Trade::create("C" + std::to_string(k), "", traded, side, 1e6 * double(1 + k % 20),
                                                 cds(name, years, k))
                                       .value()));
    }
    if (with_others) {
        // A swap between them: its compiled form and the CDS pass share one pass.
        EXPECT_TRUE(book.add_trade(trade_of(kQlTrades[0], "SWAP")));
    }
    return book;
}

void expect_same(const Book& book, const MarketContext& ctx, const std::string& label) {
    const PerTradeBook oracle(book);
    const auto compiled = book.forward(ctx);
    const auto expected = oracle.forward(ctx);
    ASSERT_TRUE(compiled) << label << ": " << compiled.error().display();
    ASSERT_TRUE(expected) << label << ": " << expected.error().display();
    ASSERT_EQ(compiled->rows.size(), expected->rows.size());
    auto trade = book.trades().begin();
    double total_scale = 0.0;
    for (std::size_t k = 0; k < expected->rows.size(); ++k, ++trade) {
        const double scale = std::abs(trade->notional());
        total_scale += scale;
        EXPECT_EQ(compiled->rows[k].trade_id, expected->rows[k].trade_id);
        EXPECT_EQ(compiled->rows[k].ccy, expected->rows[k].ccy);
        EXPECT_NEAR(compiled->rows[k].npv_local.value(), expected->rows[k].npv_local.value(), 1e-12 * scale)
            << label << " " << expected->rows[k].trade_id;
        EXPECT_NEAR(compiled->rows[k].npv_base.value(), expected->rows[k].npv_base.value(), 2e-12 * scale)
            << label << " " << expected->rows[k].trade_id;
    }
    EXPECT_NEAR(compiled->total.value(), expected->total.value(), 1e-12 * total_scale) << label;
    EXPECT_EQ(book.npv(ctx).value().value(), compiled->total.value()) << label;

    const auto risk = book.value(ctx);
    const auto oracle_risk = value(oracle, ctx);
    ASSERT_TRUE(risk) << label << ": " << risk.error().display();
    ASSERT_TRUE(oracle_risk) << label;
    ASSERT_EQ(risk->risk.size(), oracle_risk->risk.size()) << label;
    double largest = 0.0;
    for (const auto& row : oracle_risk->risk) largest = std::max(largest, std::abs(row.value));
    for (std::size_t i = 0; i < oracle_risk->risk.size(); ++i) {
        EXPECT_EQ(risk->risk[i].id, oracle_risk->risk[i].id) << label;
        const double want = oracle_risk->risk[i].value;
        // Rows that nearly cancel across the book carry its rounding, not theirs.
        EXPECT_NEAR(risk->risk[i].value, want, 1e-10 * std::abs(want) + 1e-14 * largest)
            << label << " " << oracle_risk->risk[i].id.debug();
    }
}

TEST(CompiledCds, ValuesAndRiskRowsEqualThePerTradePath) {
    const MarketContext ctx = credit_context();
    expect_same(credit_book(600), ctx, "today");
    // A week on: the survival curves, dated before the valuation, still read.
    expect_same(credit_book(600), ctx.roll_to(kRef.add_days(7).value(), market::RollMode::Rigid).value(), "rolled");
    // Curves rolled past the trades' own step-in dates, and a lone trade.
    expect_same(credit_book(1), ctx, "one trade");
}

TEST(CompiledCds, AnyThreadCountGivesIdenticalTotalsRowsAndRisk) {
    const Book book = credit_book(2000);
    const MarketContext ctx = credit_context();
    std::optional<ForwardPass> first_pass;
    std::optional<ValuationResult> first_value;
    for (int threads : {1, 2, 8}) {
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        auto pass = book.forward(ctx);
        auto valued = book.value(ctx);
        ASSERT_TRUE(pass) << pass.error().display();
        ASSERT_TRUE(valued) << valued.error().display();
        if (!first_pass) {
            first_pass = std::move(*pass);
            first_value = std::move(*valued);
            continue;
        }
        EXPECT_EQ(pass->total.value(), first_pass->total.value()) << threads;
        EXPECT_EQ(valued->npv, first_value->npv) << threads;
        EXPECT_EQ(valued->risk, first_value->risk) << threads;
        for (std::size_t k = 0; k < pass->rows.size(); ++k) {
            EXPECT_EQ(pass->rows[k].npv_base.value(), first_pass->rows[k].npv_base.value()) << threads;
        }
    }
}

// A trade the pass cannot value (no curve, no recovery) is refused as the
// per-trade path refuses it, and the first in trade order is the one reported.
TEST(CompiledCds, RefusalsAreThoseOfThePerTradePath) {
    const MarketContext ctx = credit_context();
    for (const char* missing : {"NOCURVE", "NORECOVERY"}) {
        Book book = credit_book(40, false);
        ASSERT_TRUE(book.add_trade(Trade::create("BAD", "", kRef, instruments::SwapSide::Payer, 1e6, cds(missing, 5, 0)).value()));
        const auto compiled = book.forward(ctx);
        const auto expected = PerTradeBook(book).forward(ctx);
        ASSERT_FALSE(compiled) << missing;
        ASSERT_FALSE(expected) << missing;
        EXPECT_EQ(compiled.error().display(), expected.error().display());
        EXPECT_EQ(book.npv(ctx).error().display(), expected.error().display());
    }
}

}  // namespace
}  // namespace zadezozad::analytics
