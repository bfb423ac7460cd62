#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "analytics/positions.hpp"
#include "per_trade_book.hpp"
#include "statics/calendars/lookup.hpp"
#include "quantlib_book_context.hpp"

namespace zadezozad::analytics {
namespace {

using namespace testing;

// QuantLib's trades many times over, both sides, notionals from 1 to 40
// million, seasoned SOFR and EURIBOR swaps among them, and every 37th a
// EURIBOR FRA traded today (which has no compiled form).
Book mixed_book(std::size_t n) {
    Book book("mixed", "USD");
    for (std::size_t k = 0; k < n; ++k) {
        const QlTrade& t = kQlTrades[k % std::size(kQlTrades)];
        const double rate = t.rate + 0.0001 * double(k % 7);
        auto builder = product(t.code, t.years, rate);
        Date traded = day(t.trade_date);
        if (k % 37 == 5) {
            auto fra = std::make_shared<products::ProductBuilder>(
                templates::registry::lookup("EUR-EURIBOR-6M-FRA").value().value(),
                time::Period(6, time::PeriodEnum::Month));
            fra->fixed_rate = rate;
            builder = fra;
            traded = kRef;
        }
        const auto side = k % 3 ? instruments::SwapSide::Payer : instruments::SwapSide::Receiver;
        EXPECT_TRUE(book.add_trade(
            Trade::create("T" + std::to_string(k), "", traded, side, 1e6 * double(1 + k % 40), builder).value()));
    }
    return book;
}

void expect_same_pass(const ForwardPass& compiled, const ForwardPass& oracle, const Book& book,
                      const std::string& label) {
    ASSERT_EQ(compiled.rows.size(), oracle.rows.size()) << label;
    auto trade = book.trades().begin();
    for (std::size_t k = 0; k < oracle.rows.size(); ++k, ++trade) {
        const double scale = std::abs(trade->notional());
        EXPECT_EQ(compiled.rows[k].trade_id, oracle.rows[k].trade_id);
        EXPECT_EQ(compiled.rows[k].ccy, oracle.rows[k].ccy);
        EXPECT_NEAR(compiled.rows[k].npv_local.value(), oracle.rows[k].npv_local.value(), 1e-12 * scale)
            << label << " " << oracle.rows[k].trade_id;
        EXPECT_NEAR(compiled.rows[k].npv_base.value(), oracle.rows[k].npv_base.value(), 2e-12 * scale)
            << label << " " << oracle.rows[k].trade_id;
    }
    EXPECT_NEAR(compiled.total.value(), oracle.total.value(), 1e-12 * 40e6 * double(book.trades().size())) << label;
}

void expect_same_risk(const ValuationResult& compiled, const ValuationResult& oracle, const std::string& label) {
    ASSERT_EQ(compiled.risk.size(), oracle.risk.size()) << label;
    // Rows that nearly cancel across the book carry its rounding, not theirs.
    double largest = 0.0;
    for (const auto& row : oracle.risk) largest = std::max(largest, std::abs(row.value));
    for (std::size_t i = 0; i < oracle.risk.size(); ++i) {
        EXPECT_EQ(compiled.risk[i].id, oracle.risk[i].id) << label << " " << oracle.risk[i].id.debug();
        const double expected = oracle.risk[i].value;
        EXPECT_NEAR(compiled.risk[i].value, expected, 1e-10 * std::abs(expected) + 1e-14 * largest)
            << label << " " << oracle.risk[i].id.debug();
    }
}

// Contexts the pass must read as the per-trade path does: today's, one where
// the store holds no fixings but past resets may be projected, and one rolled
// a week on (resets of the week materialised off today's curves).
std::vector<std::pair<std::string, MarketContext>> contexts() {
    std::vector<std::pair<std::string, MarketContext>> out;
    out.emplace_back("today", ql_context());
    MarketContext projected = ql_context(false);
    projected.allow_projected_past_resets = true;
    out.emplace_back("projected past resets", std::move(projected));
    out.emplace_back("rolled", ql_context().roll_to(day("2025-11-26"), market::RollMode::Rigid).value());
    return out;
}

TEST(CompiledBook, ValuesAndRiskRowsEqualThePerTradePath) {
    const Book book = mixed_book(400);
    const PerTradeBook oracle(book);
    for (const auto& [label, ctx] : contexts()) {
        const auto compiled = book.forward(ctx);
        const auto expected = oracle.forward(ctx);
        ASSERT_TRUE(compiled) << label << ": " << compiled.error().display();
        ASSERT_TRUE(expected) << label << ": " << expected.error().display();
        expect_same_pass(*compiled, *expected, book, label);
        // The NPV alone builds no rows and gives the pass's total to the last bit.
        EXPECT_EQ(book.npv(ctx).value().value(), compiled->total.value()) << label;
        const auto risk = book.value(ctx);
        const auto oracle_risk = value(oracle, ctx);
        ASSERT_TRUE(risk) << label << ": " << risk.error().display();
        ASSERT_TRUE(oracle_risk) << label;
        EXPECT_EQ(risk->npv, compiled->total.value()) << label;
        expect_same_risk(*risk, *oracle_risk, label);
    }
}

TEST(CompiledBook, SmallBooksAndSingleTradesTakeTheSamePath) {
    const MarketContext ctx = ql_context();
    for (std::size_t n : {1u, 2u, 15u, 63u, 64u}) {
        const Book book = mixed_book(n);
        const auto compiled = book.forward(ctx).value();
        expect_same_pass(compiled, PerTradeBook(book).forward(ctx).value(), book, std::to_string(n));
        expect_same_risk(book.value(ctx).value(), value(PerTradeBook(book), ctx).value(), std::to_string(n));
    }
}

// Three trades in four removed, singly and in batches, scattered over the
// book: what is left values, with risk, bit for bit as a book booked with
// the survivors alone, and so does a portfolio holding it.
TEST(CompiledBook, ABookThinnedByRemovalsValuesAsTheBookOfItsSurvivors) {
    const MarketContext ctx = ql_context();
    const auto removed = [](std::size_t k) { return k % 4 != 1; };
    Book thinned = mixed_book(400);
    std::set<std::string, std::less<>> batch;
    for (std::size_t k = 0; k < 400; ++k) {
        const std::size_t at = (k * 7919) % 400;
        if (!removed(at)) continue;
        const std::string id = "T" + std::to_string(at);
        if (k % 3) {
            ASSERT_TRUE(thinned.remove_trade(id));
        } else {
            batch.insert(id);
        }
        if (batch.size() == 25) {
            ASSERT_EQ(thinned.remove_trades(batch), 25u);
            batch.clear();
        }
    }
    ASSERT_EQ(thinned.remove_trades(batch), batch.size());
    const Book whole = mixed_book(400);
    Book survivors("mixed", "USD");
    std::size_t k = 0;
    for (const Trade& trade : whole.trades()) {
        if (!removed(k++)) ASSERT_TRUE(survivors.add_trade(trade));
    }
    ASSERT_EQ(thinned.trades().size(), 100u);

    const auto pass = thinned.forward(ctx).value();
    const auto expected = survivors.forward(ctx).value();
    ASSERT_EQ(pass.rows.size(), expected.rows.size());
    for (std::size_t r = 0; r < pass.rows.size(); ++r) {
        EXPECT_EQ(pass.rows[r].trade_id, expected.rows[r].trade_id);
        EXPECT_EQ(pass.rows[r].npv_base.value(), expected.rows[r].npv_base.value()) << pass.rows[r].trade_id;
    }
    EXPECT_EQ(pass.total.value(), expected.total.value());
    const auto valued = thinned.value(ctx).value();
    EXPECT_EQ(valued.npv, expected.total.value());
    EXPECT_EQ(valued.risk, survivors.value(ctx).value().risk);

    Portfolio holding, plain;
    holding.books = {thinned, mixed_book(3)};
    plain.books = {survivors, mixed_book(3)};
    EXPECT_EQ(holding.npv(ctx)->value(), plain.npv(ctx)->value());
}

// What a pass derives from the fixing store is kept for later passes only
// while the store is as it was: a fixing written, changed or added in
// between is read by the next pass, which values and risks as a context
// holding it from the start, and a copy written apart leaves the original's
// values as they were.
// A pass reusing the pass before it: each compiled swap notes the curve keys
// its discount and projection curves resolve through, as a trade valued one
// by one notes what it asks for; a trade given a row takes it over, neither
// walked nor valued, and every other row is the pass's to the bit.
TEST(CompiledBook, AKeptRowIsTakenOverAndEveryTradeNotesTheCurvesItReads) {
    const Book book = mixed_book(200);
    const MarketContext ctx = ql_context();
    std::vector<CurveKeys> reads;
    const ForwardPass first = book.forward_reusing(ctx, PassReuse{{}, nullptr, &reads}).value();
    ASSERT_EQ(reads.size(), first.rows.size());
    for (std::size_t t = 0; t < reads.size(); ++t) {
        ASSERT_TRUE(reads[t]) << first.rows[t].trade_id;
        EXPECT_TRUE(std::ranges::any_of(*reads[t], [](const std::string& key) { return key.starts_with("discount "); }))
            << first.rows[t].trade_id;
    }
    // The SOFR swaps read the SOFR projection and the EURIBOR ones theirs.
    EXPECT_TRUE(std::ranges::any_of(reads, [](const auto& r) {
        return std::ranges::find(*r, std::string("projection SOFR")) != r->end();
    }));
    std::vector<std::uint8_t> keep(first.rows.size(), 0);
    std::vector<TradeAttribution> previous = first.rows;
    for (std::size_t t = 0; t < keep.size(); t += 2) {
        keep[t] = 1;
        previous[t].npv_base = ActiveReal(1000.0 + double(t));
    }
    std::vector<std::vector<std::string>> noted;
    for (const auto& r : reads) noted.push_back(*r);
    const ForwardPass second = book.forward_reusing(ctx, PassReuse{keep, &previous, &reads}).value();
    ASSERT_EQ(second.rows.size(), first.rows.size());
    double total = 0.0;
    for (std::size_t t = 0; t < keep.size(); ++t) {
        const double expected = keep[t] ? 1000.0 + double(t) : first.rows[t].npv_base.value();
        EXPECT_EQ(second.rows[t].npv_base.value(), expected) << first.rows[t].trade_id;
        EXPECT_EQ(second.rows[t].trade_id, first.rows[t].trade_id);
        total += second.rows[t].npv_base.value();
    }
    EXPECT_EQ(second.total.value(), total);
    ASSERT_EQ(reads.size(), noted.size());
    for (std::size_t t = 0; t < reads.size(); ++t) {
        ASSERT_TRUE(reads[t]);
        EXPECT_EQ(*reads[t], noted[t]) << first.rows[t].trade_id;
    }
}

TEST(CompiledBook, APassReadsTheFixingStoreAsItStandsNow) {
    const Book book = mixed_book(400);
    const auto sofr = fixing_key("USD-SOFR");
    const Date last = day(kQlSofrFixings.back().first);  // the seasoned coupons' latest realised day
    const double stored = kQlSofrFixings.back().second;
    struct Write {
        const char* label;
        Date date;
        double value;
    };
    for (const Write& write : {Write{"a realised day changed", last, stored + 0.01},
                               Write{"today's fixing added", kRef, 0.0391}}) {
        MarketContext ctx = ql_context();
        const double npv_before = book.npv(ctx).value().value();
        const ValuationResult value_before = book.value(ctx).value();
        const MarketContext kept = ctx;  // shares the store until one of them writes
        ASSERT_TRUE(ctx.fixings_mut().write(sofr, write.date, write.value, market::FixingProvenance::Published));
        MarketContext fresh = ql_context();
        ASSERT_TRUE(fresh.fixings_mut().write(sofr, write.date, write.value, market::FixingProvenance::Published));

        const double npv_after = book.npv(ctx).value().value();
        EXPECT_NE(npv_after, npv_before) << write.label;
        EXPECT_EQ(npv_after, book.npv(fresh).value().value()) << write.label;
        const ValuationResult value_after = book.value(ctx).value();
        const ValuationResult value_fresh = book.value(fresh).value();
        EXPECT_EQ(value_after.npv, value_fresh.npv) << write.label;
        ASSERT_EQ(value_after.risk.size(), value_fresh.risk.size()) << write.label;
        for (std::size_t i = 0; i < value_fresh.risk.size(); ++i) {
            EXPECT_EQ(value_after.risk[i].id, value_fresh.risk[i].id) << write.label;
            EXPECT_EQ(value_after.risk[i].value, value_fresh.risk[i].value)
                << write.label << " " << value_fresh.risk[i].id.debug();
        }
        expect_same_pass(book.forward(ctx).value(), PerTradeBook(book).forward(ctx).value(), book, write.label);

        EXPECT_EQ(book.npv(kept).value().value(), npv_before) << write.label;
        EXPECT_EQ(book.value(kept).value().npv, value_before.npv) << write.label;

        // A roll that synthesizes the week's fixings writes a store of its own.
        const Date week_on = day("2025-11-26");
        const MarketContext rolled = ctx.roll_to(week_on, market::RollMode::Implied).value();
        EXPECT_NE(rolled.fixings->generation(), ctx.fixings->generation()) << write.label;
        const MarketContext rolled_fresh = fresh.roll_to(week_on, market::RollMode::Implied).value();
        EXPECT_EQ(book.npv(rolled).value().value(), book.npv(rolled_fresh).value().value()) << write.label;
        EXPECT_EQ(book.value(rolled).value().npv, book.value(rolled_fresh).value().npv) << write.label;
    }
}

TEST(CompiledBook, AnyThreadCountGivesIdenticalTotalsAndRows) {
    const Book book = mixed_book(3000);
    const MarketContext ctx = ql_context();
    std::optional<ForwardPass> first_pass;
    std::optional<ValuationResult> first_value;
    for (int threads : {1, 2, 8}) {
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        auto forwarded = book.forward(ctx);
        auto computed = book.value(ctx);
        ASSERT_TRUE(forwarded) << forwarded.error().display();
        ASSERT_TRUE(computed) << computed.error().display();
        auto pass = std::move(*forwarded);
        auto valued = std::move(*computed);
        if (!first_pass) {
            first_pass = std::move(pass);
            first_value = std::move(valued);
            continue;
        }
        EXPECT_EQ(pass.total.value(), first_pass->total.value()) << threads;
        EXPECT_EQ(book.npv(ctx).value().value(), first_pass->total.value()) << threads;
        EXPECT_EQ(valued.npv, first_value->npv) << threads;
        EXPECT_EQ(valued.risk, first_value->risk) << threads;
        for (std::size_t k = 0; k < pass.rows.size(); ++k) {
            EXPECT_EQ(pass.rows[k].npv_base.value(), first_pass->rows[k].npv_base.value()) << threads;
        }
    }
}

// A portfolio's pass taking over rows: each book's rows still sum in trade
// order and the books' sums in book order, so rows taken over unchanged,
// whichever they are (a book's first or last, a whole book's), give the
// full pass's rows and total to the bit; a `keep` of another size keeps none.
TEST(CompiledBook, RowsTakenOverAcrossBooksGiveTheFullPassToTheBit) {
    Book thinned = mixed_book(900);
    for (std::size_t k = 0; k < 900; k += 4) ASSERT_TRUE(thinned.remove_trade("T" + std::to_string(k)));
    Portfolio portfolio;
    portfolio.books = {thinned, Book("empty", "USD"), mixed_book(70)};
    const MarketContext ctx = ql_context();
    const ForwardPass full = portfolio.forward(ctx).value();
    const std::size_t n = full.rows.size();
    const std::size_t first_of_last = n - 70;
    const std::vector<std::pair<std::string, std::function<bool(std::size_t)>>> patterns = {
        {"every other", [](std::size_t t) { return t % 2 == 0; }},
        {"book edges", [&](std::size_t t) { return t == 0 || t + 1 == first_of_last || t == first_of_last || t + 1 == n; }},
        {"the last book", [&](std::size_t t) { return t >= first_of_last; }},
        {"all", [](std::size_t) { return true; }},
    };
    for (int threads : {1, 8}) {
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        for (const auto& [name, kept] : patterns) {
            std::vector<std::uint8_t> keep(n, 0);
            for (std::size_t t = 0; t < n; ++t) keep[t] = kept(t) ? 1 : 0;
            std::vector<TradeAttribution> previous = full.rows;
            const ForwardPass pass = portfolio.forward_reusing(ctx, PassReuse{keep, &previous, nullptr}).value();
            EXPECT_EQ(pass.total.value(), full.total.value()) << name << " " << threads;
            ASSERT_EQ(pass.rows.size(), n) << name;
            for (std::size_t t = 0; t < n; ++t) {
                ASSERT_EQ(pass.rows[t].trade_id, full.rows[t].trade_id) << name;
                ASSERT_EQ(pass.rows[t].npv_base.value(), full.rows[t].npv_base.value()) << name << " " << t;
            }
        }
        std::vector<std::uint8_t> short_keep(n - 1, 1);
        std::vector<TradeAttribution> previous = full.rows;
        for (TradeAttribution& row : previous) row.npv_base = ActiveReal(1.0);
        const ForwardPass pass = portfolio.forward_reusing(ctx, PassReuse{short_keep, &previous, nullptr}).value();
        EXPECT_EQ(pass.total.value(), full.total.value()) << threads;
    }
}

// A portfolio whose first book spans several thousand slots with a third of
// them emptied, then an empty book, then a small one: on any number of
// threads its rows are the books' live trades in order, and its rows, total
// and risk (with rows or without) are those of one thread to the last bit.
TEST(CompiledBook, APortfolioOfThinnedBooksGivesIdenticalRowsOnAnyThreadCount) {
    Book thinned = mixed_book(4500);
    for (std::size_t k = 0; k < 4500; k += 3) ASSERT_TRUE(thinned.remove_trade("T" + std::to_string(k)));
    Portfolio portfolio;
    portfolio.books = {thinned, Book("empty", "USD"), mixed_book(70)};
    std::vector<std::string> ids;
    for (const Book& book : portfolio.books) {
        for (const Trade& trade : book.trades()) ids.push_back(trade.id());
    }
    const MarketContext ctx = ql_context();
    std::optional<ForwardPass> first_pass;
    std::optional<ValuationResult> first_value;
    for (int threads : {1, 3, 8}) {
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        auto pass = portfolio.forward(ctx).value();
        auto valued = portfolio.value(ctx).value();
        ASSERT_EQ(pass.rows.size(), ids.size()) << threads;
        for (std::size_t k = 0; k < ids.size(); ++k) ASSERT_EQ(pass.rows[k].trade_id, ids[k]) << threads;
        EXPECT_EQ(portfolio.npv(ctx).value().value(), pass.total.value()) << threads;
        EXPECT_EQ(valued.npv, pass.total.value()) << threads;
        // Risk alone, with no row built, is the valuation's to the last bit.
        const RiskFrame frame = risk(portfolio, ctx).value();
        EXPECT_EQ(frame.npv, valued.npv) << threads;
        EXPECT_EQ(frame.risk, valued.risk) << threads;
        if (!first_pass) {
            first_pass = std::move(pass);
            first_value = std::move(valued);
            continue;
        }
        EXPECT_EQ(pass.total.value(), first_pass->total.value()) << threads;
        EXPECT_EQ(valued.risk, first_value->risk) << threads;
        for (std::size_t k = 0; k < ids.size(); ++k) {
            EXPECT_EQ(pass.rows[k].npv_local.value(), first_pass->rows[k].npv_local.value()) << ids[k];
            EXPECT_EQ(pass.rows[k].npv_base.value(), first_pass->rows[k].npv_base.value()) << ids[k];
            EXPECT_EQ(valued.by_trade[k].npv_base.value(), first_pass->rows[k].npv_base.value()) << ids[k];
        }
    }
}

// The store a desk has after the morning: today's EURIBOR fixing is published.
MarketContext with_todays_euribor(double fixing = 0.0231) {
    MarketContext ctx = ql_context();
    EXPECT_TRUE(ctx.fixings_mut().write(fixing_key("EUR-EURIBOR-6M"), kRef, fixing, market::FixingProvenance::Published));
    return ctx;
}

// The live trades: those booked today, each long, short by side and short
// by notional, and the seasoned ones.
Book held_every_way() {
    Book book("today", "USD");
    for (const QlTrade& t : kQlTrades) {
        if (day(t.maturity) <= kRef) continue;
        const Trade long_trade = trade_of(t);
        EXPECT_TRUE(book.add_trade(long_trade));
        if (std::string_view(t.trade_date) != kQlReference) continue;
        const auto side = long_trade.side() == instruments::SwapSide::Payer ? instruments::SwapSide::Receiver
                                                                              : instruments::SwapSide::Payer;
        const auto terms = product(t.code, t.years, t.rate);
        EXPECT_TRUE(book.add_trade(
            Trade::create(std::string(t.id) + "-SIDE", "", day(t.trade_date), side, t.notional, terms).value()));
        EXPECT_TRUE(book.add_trade(Trade::create(std::string(t.id) + "-NOTIONAL", "", day(t.trade_date),
                                                 long_trade.side(), -t.notional, terms)
                                       .value()));
    }
    return book;
}

std::optional<double> row_of(const ValuationResult& result, const market::MarketInputId& id) {
    for (const auto& row : result.risk) {
        if (row.id == id) return row.value;
    }
    return std::nullopt;
}

// A coupon resetting today reads the day's stored fixing on the compiled
// tables in a recorded pass too: each trade, alone in a book or among the
// others, values and risks as the trade valued by itself, the fixing's row
// included; a short is minus the long to the last bit; the fixing's row is
// the derivative the value shows when the fixing moves; and any thread count
// gives the same rows.
TEST(CompiledBook, CouponsResettingTodayReadTheDaysStoredFixingWithItsRisk) {
    const MarketContext ctx = with_todays_euribor();
    const Book book = held_every_way();
    const market::MarketInputId today_fixing{market::MarketInputId::Fixing{fixing_key("EUR-EURIBOR-6M"), kRef}};
    std::map<std::string, ValuationResult, std::less<>> alone_values;
    for (const Trade& trade : book.trades()) {
        // A trade values in its own currency, and so does a book of it alone.
        const ValuationResult expected = trade.value(ctx).value();
        Book alone("alone", expected.by_trade.at(0).ccy.to_string());
        ASSERT_TRUE(alone.add_trade(trade));
        const ValuationResult compiled = alone.value(ctx).value();
        EXPECT_NEAR(compiled.npv, expected.npv, 1e-12 * std::abs(trade.notional())) << trade.id();
        expect_same_risk(compiled, expected, trade.id());
        const bool resets_today = trade.id().starts_with("E6M") && trade.trade_date() == kRef;
        EXPECT_EQ(row_of(compiled, today_fixing).has_value(), resets_today) << trade.id();
        alone_values.emplace(trade.id(), compiled);
    }

    const ValuationResult valued = book.value(ctx).value();
    expect_same_pass(book.forward(ctx).value(), PerTradeBook(book).forward(ctx).value(), book, "today's fixing");
    expect_same_risk(valued, value(PerTradeBook(book), ctx).value(), "today's fixing");
    std::map<std::string, double, std::less<>> rows;
    for (const auto& row : valued.by_trade) rows.emplace(row.trade_id, row.npv_base.value());
    for (const auto& [id, short_value] : alone_values) {
        for (const std::string_view form : {"-SIDE", "-NOTIONAL"}) {
            if (!id.ends_with(form)) continue;
            const std::string long_id = id.substr(0, id.size() - form.size());
            EXPECT_EQ(rows.at(id), -rows.at(long_id)) << id;
            const ValuationResult& long_value = alone_values.at(long_id);
            EXPECT_EQ(short_value.npv, -long_value.npv) << id;
            ASSERT_EQ(short_value.risk.size(), long_value.risk.size()) << id;
            for (std::size_t i = 0; i < long_value.risk.size(); ++i) {
                EXPECT_EQ(short_value.risk[i].value, -long_value.risk[i].value)
                    << id << " " << long_value.risk[i].id.debug();
            }
        }
    }

    // The value is linear in the fixing: a basis point moves it by the row.
    const double by_fixing = row_of(valued, today_fixing).value();
    const double moved = book.npv(with_todays_euribor(0.0231 + 1e-4)).value().value();
    EXPECT_NEAR(moved - valued.npv, by_fixing * 1e-4, 1e-9 * std::abs(by_fixing * 1e-4));

    const Book large = mixed_book(3000);
    std::optional<ValuationResult> one_thread;
    for (int threads : {1, 8}) {
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        ValuationResult large_value = large.value(ctx).value();
        ASSERT_TRUE(row_of(large_value, today_fixing).has_value());
        if (!one_thread) {
            one_thread = std::move(large_value);
            continue;
        }
        EXPECT_EQ(large_value.npv, one_thread->npv);
        EXPECT_EQ(large_value.risk, one_thread->risk);
        for (std::size_t k = 0; k < large_value.by_trade.size(); ++k) {
            EXPECT_EQ(large_value.by_trade[k].npv_base.value(), one_thread->by_trade[k].npv_base.value());
        }
    }
}

// EURIBOR swaps booked on every few days of the last two years, so each
// one's current coupon reset before today, and a few SOFR swaps among them;
// with `shorts`, each also short by side and short by notional.
Book booked_over_two_years(bool shorts) {
    Book book("seasoned", "USD");
    for (int k = 0; k < 240; ++k) {
        const bool euribor = k % 6 != 5;
        const Date traded = kRef.add_days(-(1 + 3 * k)).value();
        const auto terms = product(euribor ? "EUR-EURIBOR-6M-IRS" : "USD-SOFR-OIS", 3 + k % 8,
                                   (euribor ? 0.022 : 0.036) + 0.0001 * double(k % 9));
        const std::string id = "S" + std::to_string(k);
        const double notional = 1e6 * double(1 + k % 20);
        using instruments::SwapSide;
        const SwapSide side = k % 2 ? SwapSide::Payer : SwapSide::Receiver;
        const SwapSide other = k % 2 ? SwapSide::Receiver : SwapSide::Payer;
        EXPECT_TRUE(book.add_trade(Trade::create(id, "", traded, side, notional, terms).value()));
        if (!shorts) continue;
        EXPECT_TRUE(book.add_trade(Trade::create(id + "-SIDE", "", traded, other, notional, terms).value()));
        EXPECT_TRUE(book.add_trade(Trade::create(id + "-NOTIONAL", "", traded, side, -notional, terms).value()));
    }
    return book;
}

// QuantLib's curves with a EURIBOR print on every weekday of the last three
// years, each day's its own (shifted by `shift`), and SOFR's; with `gap`,
// every fifth day's EURIBOR print is missing, and every eleventh's SOFR, so
// the missing days fall on every weekday.
MarketContext two_year_history(double shift = 0.0, bool gap = false) {
    MarketContext ctx = ql_context(false);
    const auto euribor = fixing_key("EUR-EURIBOR-6M");
    const auto sofr = fixing_key("USD-SOFR");
    for (Date d = kRef.add_days(-3 * 366).value(); d < kRef; d = d.add_days(1).value()) {
        const int serial = d.serial();
        if (d.is_weekend()) continue;
        if (!gap || serial % 11 != 3) {
            EXPECT_TRUE(ctx.fixings_mut().write(sofr, d, 0.039 + 1e-5 * double(serial % 11),
                                                market::FixingProvenance::Published));
        }
        if (gap && serial % 5 == 0) continue;
        const double fixing = 0.02 + 1e-5 * double(serial % 13) + shift;
        EXPECT_TRUE(ctx.fixings_mut().write(euribor, d, fixing, market::FixingProvenance::Published));
    }
    return ctx;
}

// A coupon whose reset lies before today reads its stored fixing on the
// compiled tables: npv, rows and risk (every past fixing's row included) are
// those of the trades valued one by one, on a full history, today's fixing
// added (EURIBOR's, or SOFR's), resets of the weeks ahead materialised, a
// history with gaps projected and a market rolled a day or onto a day SOFR is
// not published (risk on the longs alone,
// where no row cancels); a short is minus the long to the last
// bit; the fixings' rows are the value's move when
// every print moves; a gap the context may not project is refused as the
// per-trade path refuses it.
TEST(CompiledBook, SeasonedCouponsReadTheirStoredFixingsOnTheTables) {
    const Book book = booked_over_two_years(true);
    const Book longs = booked_over_two_years(false);
    const PerTradeBook oracle(book);
    std::vector<std::pair<std::string, MarketContext>> markets;
    markets.emplace_back("history", two_year_history());
    MarketContext desk = two_year_history();
    EXPECT_TRUE(desk.fixings_mut().write(fixing_key("EUR-EURIBOR-6M"), kRef, 0.0231,
                                         market::FixingProvenance::Published));
    markets.emplace_back("rolled", desk.roll_to(kRef.add_days(1).value(), market::RollMode::Implied).value());
    // Thanksgiving: a valuation date on which SOFR is not published.
    markets.emplace_back("rolled to a holiday", desk.roll_to(day("2025-11-27"), market::RollMode::Implied).value());
    markets.emplace_back("today's fixing", std::move(desk));
    // Today's SOFR print stored too: a seasoned coupon's realised days then run through today.
    MarketContext sofr_today = two_year_history();
    EXPECT_TRUE(sofr_today.fixings_mut().write(fixing_key("USD-SOFR"), kRef, 0.0391, market::FixingProvenance::Published));
    markets.emplace_back("today's SOFR", std::move(sofr_today));
    // Resets of the weeks ahead materialised, one day in three left out: a
    // coupon resetting on a materialised day reads it, one resetting on a day
    // left out or after the last is projected.
    MarketContext ahead = two_year_history();
    for (int k = 1; k <= 40; ++k) {
        if (k % 3 == 0) continue;
        EXPECT_TRUE(ahead.fixings_mut().write(fixing_key("EUR-EURIBOR-6M"), kRef.add_days(k).value(), 0.0262 + 1e-5 * k,
                                              market::FixingProvenance::Materialized));
    }
    markets.emplace_back("resets ahead materialised", std::move(ahead));
    MarketContext gaps = two_year_history(0.0, true);
    const auto refused = book.npv(gaps);
    const auto oracle_refused = oracle.forward(gaps);
    ASSERT_FALSE(refused);
    ASSERT_FALSE(oracle_refused);
    EXPECT_EQ(refused.error().display(), oracle_refused.error().display());
    gaps.allow_projected_past_resets = true;
    markets.emplace_back("gaps projected", std::move(gaps));

    for (const auto& [label, ctx] : markets) {
        const auto compiled = book.forward(ctx);
        ASSERT_TRUE(compiled) << label << ": " << compiled.error().display();
        expect_same_pass(*compiled, oracle.forward(ctx).value(), book, label);
        EXPECT_EQ(book.npv(ctx).value().value(), compiled->total.value()) << label;
        const ValuationResult valued = book.value(ctx).value();
        // The recorded pass reads each curve's discount factors as weights
        // summed by day over the book's trades, so its total is the plain
        // pass's to rounding, which the days the trades pay on decide.
        EXPECT_NEAR(valued.npv, compiled->total.value(), 1e-15 * std::abs(compiled->total.value())) << label;
        // Rolled a day, a coupon paid on the new valuation date leaves the
        // per-trade path a fixing row of about 1e-10 that the pass, which
        // skips the coupon, does not list: rows and totals are compared there.
        if (!label.starts_with("rolled")) {
            expect_same_risk(longs.value(ctx).value(), value(PerTradeBook(longs), ctx).value(), label);
        }
        std::map<std::string, double, std::less<>> rows;
        for (const auto& row : valued.by_trade) rows.emplace(row.trade_id, row.npv_base.value());
        for (const auto& [id, long_value] : rows) {
            if (id.find('-') != std::string::npos) continue;
            EXPECT_EQ(rows.at(id + "-SIDE"), -long_value) << label << " " << id;
            EXPECT_EQ(rows.at(id + "-NOTIONAL"), -long_value) << label << " " << id;
        }
    }

    const MarketContext& history = markets.front().second;
    // The materialised resets ahead are read, not projected over.
    const auto materialised = std::ranges::find(markets, std::string("resets ahead materialised"),
                                         &std::pair<std::string, MarketContext>::first);
    EXPECT_NE(longs.npv(materialised->second).value().value(), longs.npv(history).value().value());

    // The value is linear in the past prints: moving them all moves it by
    // the sum of their rows.
    const ValuationResult valued = longs.value(history).value();
    double by_fixings = 0.0;
    std::size_t fixing_rows = 0;
    for (const auto& row : valued.risk) {
        const auto* fixing = std::get_if<market::MarketInputId::Fixing>(&row.id.value);
        if (fixing == nullptr || fixing->index != fixing_key("EUR-EURIBOR-6M")) continue;
        by_fixings += row.value;
        ++fixing_rows;
    }
    EXPECT_GT(fixing_rows, 100u);
    const double moved = longs.npv(two_year_history(1e-4)).value().value();
    EXPECT_NEAR(moved - valued.npv, by_fixings * 1e-4, 1e-9 * std::abs(by_fixings * 1e-4));
}

// SOFR swaps effective on every fourth day of the last fourteen months, so
// seasoned coupons open on every weekday (and on weekends), with a print on
// every publication day of SOFR's calendar, less `missing`.
Book sofr_swaps(bool shorts) {
    Book book("sofr", "USD");
    for (int k = 0; k < 110; ++k) {
        auto terms = std::make_shared<products::ProductBuilder>(*product("USD-SOFR-OIS", 1 + k % 5, 0.036 + 1e-4 * (k % 7)));
        terms->effective_date = kRef.add_days(-(5 + 4 * k)).value();
        const std::string id = "O" + std::to_string(k);
        const double notional = 1e6 * double(1 + k % 20);
        const auto side = k % 2 ? instruments::SwapSide::Payer : instruments::SwapSide::Receiver;
        const Date traded = terms->effective_date->add_days(-2).value();
        EXPECT_TRUE(book.add_trade(Trade::create(id, "", traded, side, notional, terms).value()));
        if (shorts) EXPECT_TRUE(book.add_trade(Trade::create(id + "-NOTIONAL", "", traded, side, -notional, terms).value()));
    }
    return book;
}

MarketContext sofr_history(const std::set<Date>& missing, bool single_curve = false) {
    MarketContext ctx = ql_context(false);
    if (single_curve) EXPECT_TRUE(ctx.pin_projection("USD-SOFR", ctx.discount.at(CollateralSpec::cash("USD"))));
    const auto calendar = calendars::lookup::center("USNY.SOFR");
    for (Date d = kRef.add_days(-500).value(); d < kRef; d = d.add_days(1).value()) {
        if (!calendar->is_business_day(d) || missing.contains(d)) continue;
        EXPECT_TRUE(ctx.fixings_mut().write(fixing_key("USD-SOFR"), d, 0.039 + 1e-5 * double(d.serial() % 11),
                                            market::FixingProvenance::Published));
    }
    ctx.allow_projected_past_resets = true;
    return ctx;
}

// A history a late feed left gaps in, projected: a seasoned coupon compounds
// its stored prints on the pass's running products and projects the days
// missing, as the trades valued one by one (which walk every day) do, in
// value and in risk (the projected days' curve rows), whatever the gap's
// shape; the stored prints' rows are the value's move when they all move.
// Refused as the per-trade path refuses, when past resets may not be projected.
TEST(CompiledBook, SeasonedCouponsProjectOnlyTheDaysTheHistoryLacks) {
    const Book book = sofr_swaps(true);
    const Book longs = sofr_swaps(false);
    const PerTradeBook oracle(book);
    const auto days = [](Date first, int count) {
        std::set<Date> out;
        for (int k = 0; k < count; ++k) out.insert(first.add_days(k).value());
        return out;
    };
    struct Shape {
        std::string label;
        std::set<Date> missing;
        bool single_curve = false;
    };
    const std::vector<Shape> shapes = {
        {"one day", {day("2025-10-15")}},
        {"a week", days(day("2025-10-20"), 7)},
        {"a window's first day", {day("2025-11-14")}},
        {"a window's last day", {day("2025-11-18")}},
        {"across Veterans Day", {day("2025-11-10"), day("2025-11-12")}},
        {"several gaps", {day("2024-12-24"), day("2025-03-03"), day("2025-06-18"), day("2025-09-02"), day("2025-11-13")}},
        {"a week, single curve", days(day("2025-10-20"), 7), true},
    };
    for (const Shape& shape : shapes) {
        MarketContext ctx = sofr_history(shape.missing, shape.single_curve);
        const auto compiled = book.forward(ctx);
        ASSERT_TRUE(compiled) << shape.label << ": " << compiled.error().display();
        expect_same_pass(*compiled, oracle.forward(ctx).value(), book, shape.label);
        EXPECT_EQ(book.npv(ctx).value().value(), compiled->total.value()) << shape.label;
        EXPECT_EQ(book.value(ctx).value().npv, compiled->total.value()) << shape.label;
        expect_same_risk(longs.value(ctx).value(), value(PerTradeBook(longs), ctx).value(), shape.label);
        for (const auto& row : compiled->rows) {
            if (row.trade_id.find('-') != std::string::npos) continue;
            const auto shorted = std::ranges::find(compiled->rows, row.trade_id + "-NOTIONAL", &TradeAttribution::trade_id);
            EXPECT_EQ(shorted->npv_base.value(), -row.npv_base.value()) << shape.label << " " << row.trade_id;
        }
        ctx.allow_projected_past_resets = false;
        const auto refused = book.npv(ctx);
        ASSERT_FALSE(refused) << shape.label;
        EXPECT_EQ(refused.error().display(), oracle.forward(ctx).error().display()) << shape.label;
    }
    // Moving every stored print a little moves the value by the sum of
    // their rows (compounding is linear in a print to first order).
    const std::set<Date> week = days(day("2025-10-20"), 7);
    const MarketContext ctx = sofr_history(week);
    const ValuationResult valued = longs.value(ctx).value();
    double by_fixings = 0.0;
    for (const auto& row : valued.risk) {
        if (std::holds_alternative<market::MarketInputId::Fixing>(row.id.value)) by_fixings += row.value;
    }
    MarketContext moved = ctx;
    for (const auto& [key, dates] : ctx.fixings->fixings()) {
        for (const auto& [date, stored] : dates) {
            EXPECT_TRUE(moved.fixings_mut().write(key, date, stored.value + 1e-6, market::FixingProvenance::Published));
        }
    }
    EXPECT_NEAR(longs.npv(moved).value().value() - valued.npv, by_fixings * 1e-6, 1e-5 * std::abs(by_fixings * 1e-6));
}

TEST(CompiledBook, RefusalsAreThoseOfThePerTradePathInTradeOrder) {
    const Book book = mixed_book(200);
    MarketContext no_euro = ql_context();
    no_euro.discount.erase(CollateralSpec::cash("EUR"));
    MarketContext no_fx = ql_context();
    no_fx.fx = {};
    const std::vector<std::pair<std::string, MarketContext>> cases = {
        {"past resets without fixings", ql_context(false)},
        {"no EUR discount curve", no_euro},
        {"no EUR/USD rate", no_fx},
    };
    for (const auto& [label, ctx] : cases) {
        const auto compiled = book.forward(ctx);
        const auto expected = PerTradeBook(book).forward(ctx);
        ASSERT_FALSE(expected) << label;
        ASSERT_FALSE(compiled) << label;
        EXPECT_EQ(compiled.error().display(), expected.error().display()) << label;
        ASSERT_FALSE(book.npv(ctx)) << label;
        EXPECT_EQ(book.npv(ctx).error().display(), expected.error().display()) << label;
        ASSERT_FALSE(book.value(ctx)) << label;
        EXPECT_EQ(book.value(ctx).error().display(), value(PerTradeBook(book), ctx).error().display()) << label;
    }
}

TEST(CompiledBook, PortfoliosValueTheirBooksInOnePassAsIfOneAfterAnother) {
    const MarketContext ctx = ql_context();
    const Book all = mixed_book(300);
    Portfolio portfolio;
    for (const auto& [name, first, last] : {std::tuple{"a", 0, 40}, {"empty", 40, 40}, {"b", 40, 300}}) {
        Book& book = portfolio.books.emplace_back(name, "USD");
        for (int k = first; k < last; ++k) ASSERT_TRUE(book.add_trade(*all.find("T" + std::to_string(k))));
    }
    const auto pass = portfolio.forward(ctx).value();
    double expected = 0.0;
    std::size_t row = 0;
    for (const Book& book : portfolio.books) {
        const auto alone = book.forward(ctx).value();
        expected += alone.total.value();
        for (const auto& r : alone.rows) EXPECT_EQ(pass.rows.at(row++).npv_base.value(), r.npv_base.value());
    }
    EXPECT_EQ(row, pass.rows.size());
    EXPECT_EQ(pass.total.value(), expected);
    EXPECT_EQ(portfolio.npv(ctx).value().value(), expected);
    const auto valued = portfolio.value(ctx).value();
    EXPECT_EQ(valued.npv, expected);
    expect_same_risk(valued, value(PerTradeBook(all), ctx).value(), "portfolio");

    // A book in another currency is refused after the books before it are valued.
    portfolio.books.emplace_back("eur", "EUR");
    EXPECT_EQ(portfolio.forward(ctx).error().debug(), R"(MixedBaseCurrency { first: "USD", other: "EUR" })");
    EXPECT_EQ(portfolio.npv(ctx).error().debug(), R"(MixedBaseCurrency { first: "USD", other: "EUR" })");
    portfolio.books.insert(portfolio.books.begin(), Book("broken", "USD"));
    ASSERT_TRUE(portfolio.books.front().add_trade(trade_of(ql_trade("SOFR-S1-5Y-R"))));
    EXPECT_EQ(portfolio.forward(ql_context(false)).error().display(),
              PerTradeBook(portfolio.books.front()).forward(ql_context(false)).error().display());
    EXPECT_EQ(portfolio.npv(ql_context(false)).error().display(),
              portfolio.forward(ql_context(false)).error().display());
}

}  // namespace
}  // namespace zadezozad::analytics
