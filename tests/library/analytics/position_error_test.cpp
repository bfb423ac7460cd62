/*
 * Pins the two text forms of PositionError: display(), a sentence for a reader, and debug(), a
 * nested constructor-like form with its strings quoted. The errors come from factory functions,
 * and some wrap an error of a lower area whose own text ends up inside the result. One table feeds
 * one loop, so a further kind of error is covered by adding a row.
 */
#include <gtest/gtest.h>

#include "analytics/position_error.hpp"

namespace zadezozad::analytics {
namespace {

// Stands in for a lower area's error, which is carried by its two texts.
struct LowerError {
    std::string display() const { return "unsupported template group: FX-SWAP"; }
    // The wrapper's debug() puts this text between the parentheses of Build(...) or BondTrs(...),
    // while the display() text follows a prefix and a colon.
    std::string debug() const { return R"(UnsupportedTemplate("FX-SWAP"))"; }
};

TEST(PositionError, DisplayAndDebugForms) {
    using K = PositionError::Kind;
    // The texts are compared whole, so a change of wording or escaping in either form fails here.
    // A trade id given to build_of_trade shows in display() but leaves debug() the same as for
    // build(). The pricing row takes its inner texts from market::PricingError itself and so pins
    // just the wrapping around them.
    const struct {
        PositionError error;
        std::string display;
        std::string debug;
    } cases[] = {
        {PositionError::build(LowerError{}), "trade build failed: unsupported template group: FX-SWAP",
         R"(Build(UnsupportedTemplate("FX-SWAP")))"},
        {PositionError::build_of_trade("T7", LowerError{}),
         R"(trade build failed for trade "T7": unsupported template group: FX-SWAP)",
         R"(Build(UnsupportedTemplate("FX-SWAP")))"},
        {PositionError::pricing(market::PricingError::keyed(market::PricingError::Kind::MissingProjection, "SOFR")),
         "trade pricing failed: " +
             market::PricingError::keyed(market::PricingError::Kind::MissingProjection, "SOFR").display(),
         "Pricing(" + market::PricingError::keyed(market::PricingError::Kind::MissingProjection, "SOFR").debug() + ")"},
        {PositionError::fx({fx::FxError::Kind::NoPath, "JPY", "USD"}),
         "book FX translation failed: no FX conversion path from JPY to USD",
         R"(Fx(NoPath { from: "JPY", to: "USD" }))"},
        {PositionError::with_text(K::Currency, "usd"), "invalid reporting currency: usd", R"(Currency("usd"))"},
        {PositionError::mixed_base_currency("USD", "EUR"),
         "portfolio spans distinct base currencies (USD vs EUR); cross-book multi-currency aggregation is out of "
         "scope",
         R"(MixedBaseCurrency { first: "USD", other: "EUR" })"},
        {PositionError::with_text(K::DuplicateTradeId, "T\"1"),
         R"(trade id "T\"1" already exists in this book; ids are distinct within a book)",
         R"(DuplicateTradeId("T\"1"))"},
        {PositionError::with_text(K::FxIndex, "pair"), "fx index mismatch: pair", R"(FxIndex("pair"))"},
        {PositionError::with_text(K::FxInstrument, "x"), "fx instrument failure: x", R"(FxInstrument("x"))"},
        {PositionError::with_text(K::UnresolvedStrike, "25D"),
         "cannot risk an FX option struck at the delta label \"25D\": the strike re-solves from the market at every "
         "valuation, so its risk is degenerate \u2014 fix the strike first with FxOption::resolve_strike(ctx)",
         R"(UnresolvedStrike { label: "25D" })"},
        {PositionError::with_text(K::TradeNotFound, "T9"), R"(no trade with id "T9" in this book)",
         R"(TradeNotFound("T9"))"},
        {PositionError::bond_trs(LowerError{}), "bond TRS pricing failed: unsupported template group: FX-SWAP",
         R"(BondTrs(UnsupportedTemplate("FX-SWAP")))"},
        {PositionError::missing_booking_field("trade_id", "with_id"),
         "Book.book: no trade_id \u2014 build the product with with_id",
         R"(MissingBookingField { field: "trade_id", remedy: "with_id" })"},
    };
    // EXPECT lets the loop run on after a mismatch, so one run reports each row that differs, and
    // the printed texts tell which row it was.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.debug(), c.debug);
    }
}

}  // namespace
}  // namespace zadezozad::analytics
