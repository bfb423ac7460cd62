/*
 * Checks trades, books and portfolios against stored QuantLib values, recorded passes,
 * bump-and-reprice slopes and a plain list model. A trade resolves its builder into an instrument,
 * keeps it when the build reads no market, and prices it on a market context; a book sums its
 * trades in its reporting currency. Plain passes go through forward(), while value() adds risk
 * rows and a snapshot of the book. The two must agree to the last bit, so many comparisons here
 * are exact. Pointer equality of instruments tells a reused build from a new one, which makes the
 * order of resolve() and cache checks part of a test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "analytics/positions.hpp"
#include "core/recording_tape.hpp"
#include "quantlib_book_context.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/templates/template_registry.hpp"

namespace zadezozad::analytics {
namespace {

using namespace testing;
using market::MarketContext;
using recipes::CollateralSpec;

// A TRY fixed against SOFR swap struck at 32 TRY a dollar.
std::shared_ptr<const products::ProductBuilder> struck_xccy() {
    // Works on a copy of the builder, so setting the rate leaves the one from product() as it was.
    // The rate is given as from, to, amount: one USD is 32 TRY.
    auto builder = std::make_shared<products::ProductBuilder>(*product("TRY-USD-CCS", 5, 0.3));
    builder->fx_rate = fx::ExchangeRate::create(time::Currency::of("USD"), time::Currency::of("TRY"), 32.0).value();
    return builder;
}

TEST(QuantLibBook, EveryTradeMatchesQuantLibAndTheBookIsTheirSum) {
    const MarketContext ctx = ql_context();
    Book book("USD", "USD");
    // Independent total of the book: the trades are priced one at a time and summed here, to be
    // compared below with the book's own pass.
    ActiveReal expected(0.0);
    double notionals = 0.0;
    for (const auto& t : kQlTrades) {
        notionals += t.notional;
        const Trade trade = trade_of(t);
        const auto pass = trade.forward(ctx);
        ASSERT_TRUE(pass) << t.id << ": " << pass.error().display();
        // The tolerance scales with the notional: for a notional of 1e6 the values may differ by
        // 1e-4 in the trade's own currency.
        EXPECT_NEAR(pass->total.value(), t.npv, 1e-10 * t.notional) << t.id;
        ASSERT_EQ(pass->rows.size(), 1u);
        // A trade priced alone has no reporting currency to translate into, so its base and local
        // amounts are the same number.
        EXPECT_EQ(pass->rows[0].npv_base.value(), pass->rows[0].npv_local.value());
        EXPECT_EQ(pass->rows[0].ccy.code(), t.ccy);
        EXPECT_EQ((*trade.resolve(ctx))->maturity_date(), day(t.maturity)) << t.id;
        const double local = pass->total.value();
        // The test trades not in USD are translated at the context's spot of 1.08, so a local
        // value of 100 adds 108 to the total.
        expected += std::string_view(t.ccy) == "USD" ? local : local * 1.08;
        ASSERT_TRUE(book.add_trade(trade));
    }
    // The book compounds seasoned coupons' realised days by running products,
    // a trade alone day by day: they agree to rounding.
    const auto total = book.forward(ctx).value();
    EXPECT_NEAR(total.total.value(), expected.value(), 1e-12 * notionals);
    const auto valued = book.value(ctx).value();
    // Exact on purpose: recording the pass for risk must not change the value.
    EXPECT_EQ(valued.npv, total.total.value());
    ASSERT_EQ(valued.by_trade.size(), std::size(kQlTrades));
    // Row order is booking order, so index 8 is the ninth trade of the table. It is one that needs
    // translation, and its base amount must be exactly the local one times the spot.
    EXPECT_EQ(valued.by_trade[8].npv_base.value(), valued.by_trade[8].npv_local.value() * 1.08);
    // The matured trade is worth exactly nothing.
    EXPECT_EQ(trade_of(ql_trade("E6M-S3-3Y-P")).forward(ctx)->total.value(), 0.0);
}

TEST(Book, FanOutOfLargeBooksMatchesTheRecordedSequentialPass) {
    const MarketContext ctx = ql_context();
    // The sizes lie just below, at and just above 64, so a pass that changes its way of working
    // around that size would show up as a difference in the totals.
    for (std::size_t n : {63u, 64u, 65u}) {
        Book book("b", "USD");
        for (std::size_t k = 0; k < n; ++k) {
            // The table is walked round and round to fill the book. The ids are numbered afresh
            // because a book refuses a second trade with the same id.
            ASSERT_TRUE(book.add_trade(trade_of(kQlTrades[k % std::size(kQlTrades)], "T" + std::to_string(k))));
        }
        const auto plain = book.forward(ctx).value();
        const auto recorded = book.value(ctx).value();
        // Floating-point sums depend on the order of addition, so exact equality requires the
        // plain pass to add its rows in the same order as the recorded one, however the pricing is
        // spread out.
        EXPECT_EQ(plain.total.value(), recorded.npv) << n;
        for (std::size_t k = 0; k < n; ++k) {
            EXPECT_EQ(plain.rows[k].npv_base.value(), recorded.by_trade[k].npv_base.value());
        }
        // The npv() shortcut must give the same bits as the full pass.
        EXPECT_EQ(book.npv(ctx)->value(), plain.total.value());
    }
}

// The book is fresh when the threads start: no trade has been resolved yet, so the threads meet
// while the instruments are still being built and cached.
TEST(Book, ThreadsValuingOneFreshBookAgreeAndShareOneBuildPerTrade) {
    const MarketContext ctx = ql_context();
    Book book("b", "USD");
    for (std::size_t k = 0; k < 100; ++k) {
        ASSERT_TRUE(book.add_trade(trade_of(kQlTrades[k % std::size(kQlTrades)], "T" + std::to_string(k))));
    }
    // One slot per thread. The vector is sized before the threads start and each thread writes its
    // own element, so the results need no lock.
    std::vector<double> totals(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < totals.size(); ++t) {
        // The index is captured by value because the loop changes it while threads run; the rest
        // is captured by reference and outlives them through the joins below. Odd threads take the
        // recorded pass and even ones the plain pass, so both kinds compete for the same trades.
        threads.emplace_back([&, t] { totals[t] = t % 2 ? book.value(ctx)->npv : book.forward(ctx)->total.value(); });
    }
    for (auto& thread : threads) thread.join();
    for (double total : totals) EXPECT_EQ(total, totals[0]);
    for (const auto& trade : book.trades()) {
        const auto cached = trade.cached_instrument();
        ASSERT_TRUE(cached);
        // Compares pointers: a later resolve must hand back the instrument the threads left in the
        // cache, not an equal one built again.
        EXPECT_EQ(trade.resolve(ctx).value(), cached);
    }
    // forward_values returns the total first, then pairs that start with the trade id, in booking
    // order; index 99 is the last of the 100 trades.
    const auto values = forward_values(book, ctx).value();
    EXPECT_EQ(values.first, totals[0]);
    EXPECT_EQ(values.second.at(99).first, "T99");
}

TEST(Trade, CacheableInstrumentsBuildOnceAndClonesShareThem) {
    const MarketContext ctx = ql_context();
    const Trade trade = trade_of(kQlTrades[0]);
    // Taken before the first resolve, to tell sharing a built instrument apart from sharing the
    // cache slot itself.
    const Trade unbuilt_clone = trade;
    EXPECT_FALSE(trade.cached_instrument());
    const auto first = trade.resolve(ctx).value();
    EXPECT_EQ(trade.resolve(ctx).value(), first);
    EXPECT_EQ(Trade(trade).cached_instrument(), first);
    // The id plays no part in the build, so a renamed trade takes over the instrument already
    // built.
    const Trade renamed = trade.with_id("T2");
    EXPECT_EQ(renamed.id(), "T2");
    EXPECT_EQ(renamed.cached_instrument(), first);
    EXPECT_EQ(renamed.resolve(ctx).value(), first);
    // Still empty although the original has been built since: a copy carries what was cached at
    // the moment of copying and does not see later builds.
    EXPECT_FALSE(unbuilt_clone.cached_instrument());
    EXPECT_FALSE(unbuilt_clone.with_id("T3").cached_instrument());
    EXPECT_FALSE(trade.depends_on_market());
    // A mark-to-market cross-currency swap reads FX rates when built:
    // rebuilt at every resolve, never cached (refused here: the context
    // quotes no CZK/EUR spot).
    const Trade mtm = Trade::create("X", "", kRef, instruments::SwapSide::Payer, 1e6,
                                    product("CZK-EUR-PRIBOR-EURIBOR-BASIS", 5, 0.001)).value();
    EXPECT_TRUE(mtm.depends_on_market());
    EXPECT_FALSE(mtm.resolve(ctx));
    // Pricing reports the failed build under the Build kind, not as a pricing error, and the
    // failure leaves nothing in the cache.
    EXPECT_EQ(mtm.forward(ctx).error().kind, PositionError::Kind::Build);
    EXPECT_FALSE(mtm.cached_instrument());
    // A constant-notional one carries the rate it was struck at, so its
    // build reads no market and is cached like any other.
    const Trade xccy = Trade::create("X", "", kRef, instruments::SwapSide::Payer, 1e6, struck_xccy()).value();
    EXPECT_FALSE(xccy.depends_on_market());
    const auto built = xccy.resolve(ctx).value();
    EXPECT_EQ(xccy.cached_instrument(), built);
    // The build is anchored at the trade date, not the pricing date.
    EXPECT_EQ(trade_of(ql_trade("SOFR-S1-5Y-R")).resolve(MarketContext(kRef))->get()->maturity_date(),
              day(ql_trade("SOFR-S1-5Y-R").maturity));
}

TEST(Trade, ATradeBuiltOnTheRatesIsRebuiltOnlyForRatesOrMastersItWasNotBuiltOn) {
    // Makes a separate context at each call, so two calls with the same number give contexts that
    // hold equal rates without being the same object.
    const auto with_spot = [](double czk_in_eur) {
        MarketContext ctx = ql_context();
        ctx.fx.add(fx::ExchangeRate::create(time::Currency::of("CZK"), time::Currency::of("EUR"), czk_in_eur).value());
        return ctx;
    };
    const MarketContext ctx = with_spot(0.04);
    const Trade mtm = Trade::create("X", "", kRef, instruments::SwapSide::Payer, 1e6,
                                    product("CZK-EUR-PRIBOR-EURIBOR-BASIS", 5, 0.001)).value();
    ASSERT_TRUE(mtm.depends_on_market());
    const auto first = mtm.resolve(ctx).value();
    // The build is kept for reuse, as the next checks show, yet cached_instrument() stays empty:
    // it reports just builds that hold for whatever market is given.
    EXPECT_FALSE(mtm.cached_instrument());
    // Served to every context holding the same rates and masters, whatever
    // copy of the trade asks.
    EXPECT_EQ(mtm.resolve(ctx).value(), first);
    EXPECT_EQ(Trade(mtm).resolve(MarketContext(ctx)).value(), first);
    // Both the trade and the context are new objects here. The match therefore rests on what the
    // context holds, not on which context it is.
    EXPECT_EQ(mtm.with_id("Y").resolve(with_spot(0.04)).value(), first);
    // Built again on other rates or another counterparty master.
    const MarketContext moved = with_spot(std::nextafter(0.04, 1.0));
    const auto on_moved = mtm.resolve(moved).value();
    EXPECT_NE(on_moved, first);
    EXPECT_EQ(mtm.resolve(moved).value(), on_moved);
    MarketContext other_master = ctx;
    // A copied master with one more entry, although the swap is not with that counterparty: the
    // build is matched on the master as a whole.
    auto counterparties = std::make_shared<bonds::Counterparties>(*ctx.counterparties);
    counterparties->insert("ACME", bonds::CounterpartyStatic{});
    other_master.counterparties = std::move(counterparties);
    EXPECT_NE(mtm.resolve(other_master).value(), first);
    // The first build is served again after two others were made, so a trade can keep more than
    // one. The test still holds the first pointer, so equality cannot come from a reused address.
    EXPECT_EQ(mtm.resolve(ctx).value(), first);
    // A recorded build reads the rates as inputs: never served from, nor kept for, a plain pass.
    std::shared_ptr<const products::AnyInstrument> recorded;
    (void)with_recording_tape([&](Tape&) {
        recorded = mtm.resolve(ctx).value();
        return ActiveReal(0.0);
    });
    // Checked in both directions: the recorded build is a new object, and the plain resolve after
    // it still gets the first one.
    EXPECT_NE(recorded, first);
    EXPECT_EQ(mtm.resolve(ctx).value(), first);
}

TEST(Trade, AConstantNotionalCrossCurrencySwapBooksOnlyWithTheFxRateItWasStruckAt) {
    // The refusal comes from create() itself, so such a trade never exists and cannot fail later
    // at pricing.
    const auto refused = Trade::create("X", "", kRef, instruments::SwapSide::Payer, 1e6, product("TRY-USD-CCS", 5, 0.3));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().display().find("trade build failed for trade \"X\": invalid build: a booked "
                                             "constant-notional cross-currency swap requires the FX rate it was "
                                             "struck at (with_fx_rate)"),
              std::string::npos)
        << refused.error().display();
    // The message also says where to find the missing rate, and this part is pinned apart from the
    // sentence above.
    EXPECT_NE(refused.error().display().find("the spot on the trade date's market"), std::string::npos);
    EXPECT_TRUE(Trade::create("X", "", kRef, instruments::SwapSide::Payer, 1e6, struck_xccy()));
}

TEST(Trade, AMeetingDatedSwapBooksOnlyWithTheRateItWasStruckAt) {
    // Built straight from the template because the meeting ordinal has to be set on the builder,
    // which is still without a fixed rate.
    auto unstruck = std::make_shared<products::ProductBuilder>(
        templates::registry::lookup("USD-SOFR-MeetingOIS").value().value(), time::Period(1, time::PeriodEnum::Month));
    unstruck->meeting = products::MeetingOrdinal{1};
    const auto refused = Trade::create("M", "", kRef, instruments::SwapSide::Payer, 1e6, unstruck);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().display().find(
                  "trade build failed for trade \"M\": invalid build: a booked swap requires an explicit fixed rate"),
              std::string::npos)
        << refused.error().display();
    // A copy that differs in the fixed rate alone, so the refusal above can be traced to the
    // missing rate and to nothing else.
    auto struck = std::make_shared<products::ProductBuilder>(*unstruck);
    struck->fixed_rate = 0.04;
    EXPECT_TRUE(Trade::create("M", "", kRef, instruments::SwapSide::Payer, 1e6, struck));
}

TEST(Trade, NonFiniteAndOverflowingNotionalsAreRefusedAtBooking) {
    // The last two values are finite but too large. Together with the accepted 1e18 below, they
    // place the limit on the absolute size at 1e18 or above, but under 1e19.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e19, -1e308}) {
        const auto refused = Trade::create("X", "", kRef, instruments::SwapSide::Payer, bad, product("USD-SOFR-OIS", 5, 0.03));
        ASSERT_FALSE(refused);
        // rfind with position 0 looks at the start of the text alone, so this is a starts-with
        // test and leaves the rest of the message free.
        EXPECT_EQ(refused.error().display().rfind(
                      R"(trade build failed for trade "X": invalid build: trade notional must be a finite number)", 0),
                  0u);
    }
    // Zero and negative notionals are accepted, and the largest sizes must still price without
    // overflowing to infinity.
    for (double fine : {0.0, -1e6, 1e18, -1e18}) {
        const auto trade = Trade::create("X", "", kRef, instruments::SwapSide::Payer, fine, product("USD-SOFR-OIS", 5, 0.03));
        ASSERT_TRUE(trade);
        const auto pass = trade->forward(ql_context());
        ASSERT_TRUE(pass);
        EXPECT_TRUE(std::isfinite(pass->total.value()));
    }
}

TEST(Trade, MarketDataNeedsComeFromAThrowAwayBuild) {
    const recipes::CurveRecipes recipes;
    const Trade seasoned = trade_of(ql_trade("SOFR-S1-5Y-R"));
    products::MarketDataRequest from_trade;
    ASSERT_TRUE(seasoned.add_market_data(from_trade, kRef, std::nullopt, recipes, std::nullopt));
    // Must stand before the resolve below, which fills the cache: it shows that collecting market
    // data needs leaves no instrument behind, even for a trade whose build could be cached.
    EXPECT_FALSE(seasoned.cached_instrument());
    products::MarketDataRequest from_instrument;
    ASSERT_TRUE(products::add_market_data(**seasoned.resolve(ql_context()), from_instrument, kRef, std::nullopt,
                                          recipes, std::nullopt));
    EXPECT_EQ(from_trade.quotes(), from_instrument.quotes());
    EXPECT_EQ(from_trade.fixings(), from_instrument.fixings());
    // Keeps the equality above from passing on two empty lists: a seasoned trade must ask for past
    // fixings.
    EXPECT_FALSE(from_trade.fixings().empty());
    EXPECT_LT(from_trade.fixings().back().date, kRef);  // the day's own SOFR is published tomorrow

    // A cross-currency trade needs no FX rate to declare its needs (its
    // notionals enter no request), and lists its pair.
    const Trade xccy = Trade::create("X", "", kRef, instruments::SwapSide::Payer, 1e6, struck_xccy()).value();
    products::MarketDataRequest from_xccy;
    const auto added = xccy.add_market_data(from_xccy, kRef, std::nullopt, recipes, std::nullopt);
    ASSERT_TRUE(added) << added.error().display();
    ASSERT_FALSE(from_xccy.fx().empty());
    // The pair runs from USD to TRY, the same direction as the struck rate.
    EXPECT_EQ(std::pair(from_xccy.fx().back().from, from_xccy.fx().back().to), std::pair(std::string("USD"), std::string("TRY")));
    EXPECT_FALSE(from_xccy.quotes().empty());
}

TEST(Book, DuplicateIdsAreRefusedAndLeaveTheBookUnchanged) {
    Book book("b", "USD");
    // The quote inside the id also checks that the refusal escapes it when it prints the id.
    ASSERT_TRUE(book.add_trade(trade_of(kQlTrades[0], "T\"1")));
    const auto refused = book.add_trade(trade_of(kQlTrades[1], "T\"1"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), R"(trade id "T\"1" already exists in this book; ids are distinct within a book)");
    EXPECT_EQ(book.trades().size(), 1u);
    // A valuation's snapshot keeps the book as it was valued.
    const MarketContext ctx = ql_context();
    const auto result = book.value(ctx).value();
    ASSERT_TRUE(book.add_trade(trade_of(kQlTrades[1], "T2")));
    EXPECT_EQ(book.trades().size(), 2u);
    // The snapshot held by the result still has one trade and reprices to the same number, though
    // the book itself has grown to two.
    EXPECT_EQ(result.valued->forward(ctx)->rows.size(), 1u);
    EXPECT_EQ(result.valued->forward(ctx)->total.value(), result.npv);
}

std::vector<std::string> ids_of(const Book& book) {
    std::vector<std::string> ids;
    for (const Trade& trade : book.trades()) ids.push_back(trade.id());
    return ids;
}

// The book against a plain list of its ids in booking order: the walk, the
// count and the lookup of every id, booked or not.
void expect_holds(const Book& book, const std::vector<std::string>& expected, const std::set<std::string>& gone,
                  const std::string& label) {
    // A failed ASSERT leaves this helper but not the calling test, so the label is what ties a
    // failure to its step.
    ASSERT_EQ(ids_of(book), expected) << label;
    EXPECT_EQ(book.trades().size(), expected.size()) << label;
    EXPECT_EQ(book.trades().empty(), expected.empty()) << label;
    for (const auto& id : expected) {
        const Trade* found = book.find(id);
        ASSERT_NE(found, nullptr) << label << " " << id;
        EXPECT_EQ(found->id(), id) << label;
    }
    // Lookups of removed ids catch an index entry that outlived its trade.
    for (const auto& id : gone) EXPECT_EQ(book.find(id), nullptr) << label << " " << id;
}

// Bookings, single and batch removals (absent ids among them) and
// re-bookings of removed ids in a scattered order, enough of them for the
// list to close up its gaps many times, checked after every edit against a
// plain list; copies taken along the way keep what they held.
TEST(Book, EditsKeepBookingOrderAndLookupThroughRemovalsAndCopies) {
    // Trades differ by id alone in this test, since nothing here is priced.
    const Trade base = trade_of(kQlTrades[0]);
    Book book("b", "USD");
    std::vector<std::string> model;
    // Holds the ids that must not be found. "absent" is in it from the start and is never booked,
    // so there is at least one such id at each check.
    std::set<std::string> gone{"absent"};
    std::vector<std::pair<Book, std::vector<std::string>>> copies;
    const auto id = [](std::size_t k) { return "T" + std::to_string(k); };
    std::size_t next = 0;
    std::uint64_t state = 12345;
    // A linear congruential generator modulo 2^64 with a fixed seed, so each run makes the same
    // edits. The upper bits are used because the low bits of such a generator repeat after short
    // periods. The bound must not be zero.
    const auto draw = [&](std::size_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::size_t(state >> 33) % n;
    };
    for (int step = 0; step < 3000; ++step) {
        // The book grows to a few hundred trades, then shrinks.
        const std::size_t op = draw(10), adds = step < 1500 ? 6 : 2;
        const std::string label = "step " + std::to_string(step);
        // An empty book forces a booking, which also keeps the later branches from drawing out of
        // an empty list.
        if (op < adds || model.empty()) {
            // A new id, or now and then one removed before.
            std::string fresh = gone.size() > 1 && op == 0 ? *std::next(gone.begin(), draw(gone.size())) : id(next++);
            // The draw from the removed ids can hit the reserved one, which must stay unbooked, so
            // a new number replaces it.
            if (fresh == "absent") fresh = id(next++);
            ASSERT_TRUE(book.add_trade(base.with_id(fresh))) << label;
            ASSERT_FALSE(book.add_trade(base.with_id(fresh))) << label;
            gone.erase(fresh);
            // A re-booked id goes to the end of the list, not back to its old place.
            model.push_back(fresh);
        } else if (op < 8) {
            const std::string victim = model[draw(model.size())];
            ASSERT_TRUE(book.remove_trade(victim)) << label;
            ASSERT_FALSE(book.remove_trade(victim)) << label;
            std::erase(model, victim);
            gone.insert(victim);
        } else if (op == 8) {
            // A set, so repeated draws collapse: drawing T3, T3 and T7 gives a batch of T3, T7 and
            // "absent", and remove_trades must return 2.
            std::set<std::string, std::less<>> batch{"absent"};
            for (int k = 0; k < 3; ++k) batch.insert(model[draw(model.size())]);
            std::size_t expected = 0;
            for (const auto& victim : batch) expected += std::erase(model, victim);
            ASSERT_EQ(book.remove_trades(batch), expected) << label;
            gone.insert(batch.begin(), batch.end());
        } else {
            ASSERT_FALSE(book.remove_trade("absent")) << label;
            // Stores the book with its list at the same step, for up to ten copies, to be compared
            // once the original has moved on.
            if (copies.size() < 10) copies.emplace_back(book, model);
        }
        expect_holds(book, model, gone, label);
    }
    // No removed ids are passed, because an id gone from the final book may still be held by an
    // earlier copy.
    for (const auto& [copy, held] : copies) expect_holds(copy, held, {}, "copy");
    // Emptied one by one, then booked again.
    for (const auto& victim : model) {
        ASSERT_TRUE(book.remove_trade(victim));
        gone.insert(victim);
    }
    expect_holds(book, {}, gone, "emptied");
    ASSERT_TRUE(book.add_trade(base.with_id("T0")));
    // T0 was booked at the first step and has been removed since, so it is among the gone ids;
    // that is why an empty set is passed here.
    expect_holds(book, {"T0"}, {}, "rebooked");
}

TEST(Trade, SeasonedTradeWithoutItsPastFixingsNamesTheFirstMissedReset) {
    // With false the context lacks the past fixings, which a seasoned trade needs for resets
    // before the pricing date.
    const auto refused = trade_of(ql_trade("SOFR-S1-5Y-R")).forward(ql_context(false));
    ASSERT_FALSE(refused);
    const std::string text = refused.error().display();
    EXPECT_EQ(text.rfind("trade pricing failed: no fixing for index ", 0), 0u) << text;
    EXPECT_NE(text.find("which is already past"), std::string::npos) << text;
    // On the same context a trade that needs no past fixing still prices, so the missing history
    // is reported just where it is used.
    EXPECT_TRUE(trade_of(ql_trade("SOFR-5Y-P")).forward(ql_context(false)));
}

TEST(Portfolio, BooksMustShareTheReportingCurrency) {
    const MarketContext ctx = ql_context();
    Portfolio portfolio;
    portfolio.books.emplace_back("a", "USD");
    portfolio.books.emplace_back("b", "EUR");
    ASSERT_TRUE(portfolio.books[0].add_trade(trade_of(kQlTrades[0])));
    ASSERT_TRUE(portfolio.books[1].add_trade(trade_of(kQlTrades[8])));
    EXPECT_EQ(portfolio.value(ctx).error().display(),
              "portfolio spans distinct base currencies (USD vs EUR); cross-book multi-currency aggregation is out of "
              "scope");
    // Cash rows concatenate whatever the books report in.
    EXPECT_EQ(portfolio.interval_cash(ctx, kRef, kRef)->size(), 2u);
    // With no books there is no currency to disagree on, and the value is zero, not an error.
    EXPECT_EQ(Portfolio{}.value(ctx)->npv, 0.0);
}

// The fixed payment dates of a booked swap.
std::vector<Date> fixed_payments(const Trade& trade, const MarketContext& ctx) {
    std::vector<Date> dates;
    // The local shared pointer keeps the instrument alive while its leg is read. The trade has to
    // resolve to an OvernightIndexedSwap, the one type asked for below.
    const auto instrument = trade.resolve(ctx).value();
    const auto* swap = instrument->as<instruments::OvernightIndexedSwap>();
    for (const auto& flow : swap->legs.fixed().cashflows()) dates.push_back(flow.date);
    return dates;
}

TEST(CashWindow, CountsFlowsPaidAfterTheStartUpToTheEnd) {
    const MarketContext ctx = ql_context();
    const Trade trade = trade_of(ql_trade("SOFR-S2-3Y-P"));
    const Date paid = fixed_payments(trade, ctx).at(1);  // the second annual payment, already past
    ASSERT_LT(paid, kRef);
    const Date before = paid.add_days(-1).value();
    // Two layers come back: the outer result tells whether the calculation failed, the inner
    // optional whether the trade is covered at all. This window is one day long and has the
    // payment on its end date.
    const auto on_end = trade.cash_in_window_local(ctx, before, paid).value();
    ASSERT_TRUE(on_end);
    EXPECT_NE(on_end->first, 0.0);
    EXPECT_TRUE(std::isfinite(on_end->first));
    EXPECT_EQ(on_end->second.code(), "USD");
    // The same payment on the start date is left out, so two windows that share a boundary day do
    // not count it twice.
    EXPECT_EQ(trade.cash_in_window_local(ctx, paid, paid.add_days(5).value()).value()->first, 0.0);
    // Past resets come from the store: without them the cash is refused, not projected.
    const auto refused = trade.cash_in_window_local(ql_context(false), before, paid);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().display().find("already past"), std::string::npos);

    // A rate future lists no dated flow (its value is its margin): it is not
    // covered, and the market is not read. An FRA is, and a window that does
    // not hold its settlement is worth nothing without reading the market.
    const auto product = [](const char* code, int months, std::optional<double> rate) {
        auto built = std::make_shared<products::ProductBuilder>(templates::registry::lookup(code).value().value(),
                                                                time::Period(months, time::PeriodEnum::Month));
        built->fixed_rate = rate;
        return built;
    };
    auto future = product("USD-SOFR-3M-FUT", 3, 96.0);
    future->contracts = 2;
    const Trade future_trade = Trade::create("U", "", kRef, instruments::SwapSide::Payer, 1.0, future).value();
    // The call succeeds and holds an empty optional, which means not covered and differs from a
    // cash amount of zero. The context has just a date, so a read of market data would fail.
    EXPECT_FALSE(future_trade.cash_in_window_local(MarketContext(kRef), before, paid).value());
    EXPECT_EQ(future_trade.interval_cash(MarketContext(kRef), before, paid).value(),
              (std::vector<IntervalCash>{{"U", std::nullopt}}));
    const Trade fra_trade =
        Trade::create("F", "", kRef, instruments::SwapSide::Payer, 1e6, product("EUR-EURIBOR-3M-FRA", 3, 0.02)).value();
    // Covered but with nothing in the window: the optional is filled and the amount is zero.
    EXPECT_EQ(fra_trade.cash_in_window_local(MarketContext(kRef), before, paid).value()->first, 0.0);

    // A book translates into its currency; with no FX path it fails.
    Book book("b", "EUR");
    ASSERT_TRUE(book.add_trade(trade));
    const auto rows = book.interval_cash(ctx, before, paid).value();
    // The spot is 1.08 USD per EUR, so 108 USD of cash become 100 EUR. The comparison allows a few
    // last-place units for the order of the conversion.
    EXPECT_DOUBLE_EQ(*rows[0].amount, on_end->first / 1.08);
    Book yen("y", "JPY");
    ASSERT_TRUE(yen.add_trade(trade));
    EXPECT_EQ(yen.interval_cash(ctx, before, paid).error().display(),
              "book FX translation failed: no FX conversion path from USD to JPY");
    // The reporting currency is checked even when the book has no trades to translate.
    EXPECT_EQ(Book("lower", "usd").interval_cash(ctx, before, paid).error().display(), "invalid reporting currency: usd");
}

// Central bump of one input of the context, repriced untaped.
double bumped(const Book& book, const market::MarketInputId& id) {
    // Starts from a new context at each call, so the up and down moves do not add up.
    const auto reprice = [&](double h) {
        // The shift reaches the spot just when the input is an FX one. A curve pillar would move
        // nothing here and give a slope of zero, so callers must leave pillars out.
        MarketContext ctx = ql_context(true, 1.08 + (std::holds_alternative<market::MarketInputId::FxSpot>(id.value) ? h : 0.0));
        if (const auto* fixing = std::get_if<market::MarketInputId::Fixing>(&id.value)) {
            const double v = ctx.fixings->fixing(fixing->index, fixing->date)->value();
            EXPECT_TRUE(ctx.fixings_mut().write(fixing->index, fixing->date, v + h, market::FixingProvenance::Published));
        }
        return book.forward(ctx)->total.value();
    };
    const double h = 1e-6;
    // Taking the difference on both sides cancels the second-order term, so the error left shrinks
    // with the square of h.
    return (reprice(h) - reprice(-h)) / (2 * h);
}

TEST(Value, FxAndFixingRowsOfASwapBookMatchBumpAndReprice) {
    Book book("b", "USD");
    for (const char* id : {"SOFR-S1-5Y-R", "E6M-S1-5Y-R", "E6M-5Y-R"}) ASSERT_TRUE(book.add_trade(trade_of(ql_trade(id))));
    const auto result = book.value(ql_context()).value();
    std::size_t checked = 0;
    for (const auto& row : result.risk) {
        // Pillar rows have their own test below, on curves given by zero rates.
        if (std::holds_alternative<market::MarketInputId::CurvePillar>(row.id.value)) continue;
        const double slope = bumped(book, row.id);
        // The relative part covers large slopes, and the small absolute part lets a slope of zero
        // match.
        EXPECT_NEAR(row.value, slope, 1e-6 * std::abs(slope) + 1e-9) << row.id.debug();
        ++checked;
    }
    // Guards against a pass with few or no rows compared: at least six must have been checked.
    EXPECT_GT(checked, 5u);
}


// QuantLib's curves as continuous zero rates, one pillar of one curve moved by h.
MarketContext zero_context(const market::MarketInputId::CurvePillar* bumped = nullptr, double h = 0.0) {
    MarketContext ctx = ql_context();
    const auto zeros = [&](const Nodes& nodes, const market::CurveId& id) {
        std::vector<std::pair<Date, double>> pillars;
        for (const auto& [d, df] : nodes) {
            // Inverts df = exp(-z * t) with t in days over 365: a factor of 0.95 at 365 days gives
            // z of about 0.0513. A node on the reference date itself would divide by zero.
            pillars.emplace_back(day(d), -std::log(df) / (static_cast<double>(day(d) - kRef) / 365.0));
        }
        // The node number in the risk row indexes the pillars in table order, so the node tables
        // must keep the order in which the curve numbers its pillars.
        if (bumped && bumped->curve == id) pillars[bumped->node].second += h;
        return std::make_shared<const curves::PiecewiseDiscountCurve>(
            curves::PiecewiseDiscountCurve::from_zero_rates(kRef, pillars, curves::Interpolation::LogLinear).value());
    };
    using market::CurveId;
    // The id handed to zeros must be the one the risk rows carry for that curve; otherwise the
    // bump matches no curve and the slope comes out as zero.
    ctx.discount[CollateralSpec::cash("USD")] = zeros(kQl_usd_disc, CurveId::discount(CollateralSpec::cash("USD")));
    ctx.discount[CollateralSpec::cash("EUR")] = zeros(kQl_eur_disc, CurveId::discount(CollateralSpec::cash("EUR")));
    const std::string sofr = fixing_key("USD-SOFR");
    const std::string euribor = fixing_key("EUR-EURIBOR-6M");
    EXPECT_TRUE(ctx.pin_projection(sofr, zeros(kQl_usd_sofr, CurveId::named(CurveId::Kind::Projection, sofr))));
    EXPECT_TRUE(ctx.pin_projection(euribor, zeros(kQl_eur_6m, CurveId::named(CurveId::Kind::Projection, euribor))));
    return ctx;
}

TEST(Value, PillarRowsOfASwapBookMatchZeroRateBumps) {
    Book book("b", "USD");
    for (const char* id : {"SOFR-S1-5Y-R", "SOFR-10Y-R", "E6M-S1-5Y-R", "E6M-30Y-R"}) {
        ASSERT_TRUE(book.add_trade(trade_of(ql_trade(id))));
    }
    // The base valuation uses the same zero-rate curves as the bumped ones, so its pillar rows are
    // slopes to zero rates and can be compared with the bumps.
    const auto result = book.value(zero_context()).value();
    std::set<std::string> curves;
    for (const auto& row : result.risk) {
        const auto* pillar = std::get_if<market::MarketInputId::CurvePillar>(&row.id.value);
        if (!pillar) continue;
        constexpr double h = 1e-6;
        // Pillar and step go into a new context for each side, while the book and its trades stay
        // the same.
        const double slope = (book.forward(zero_context(pillar, h))->total.value() -
                              book.forward(zero_context(pillar, -h))->total.value()) / (2 * h);
        EXPECT_NEAR(row.value, slope, 1e-6 * std::abs(slope) + 1e-6) << row.id.debug();
        curves.insert(pillar->curve.debug());
    }
    // Both discount curves and both projection curves must show up in the risk; a curve missing
    // from the rows would otherwise go unnoticed by the loop.
    EXPECT_EQ(curves.size(), 4u);
}

}  // namespace
}  // namespace zadezozad::analytics
