#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "market/curve_keys_read.hpp"
#include "market/fixing_store.hpp"
#include "market/market_context.hpp"
#include "market/security_prices.hpp"

namespace zadezozad::market {
namespace {

using P = FixingProvenance;

const Date kDay = *Date::from_ymd(2026, 3, 23);

// A price is filed under the security id as given, never under an index, and
// only when it is a positive finite number; a refusal writes nothing.
TEST(SecurityPrices, WritesRefuseIndexNamesAndPricesThatAreNotPositive) {
    FixingStore store;
    ASSERT_TRUE(write_security_price(store, "UST425", kDay, 101.25, P::Published));
    EXPECT_EQ(store.get("UST425", kDay), 101.25);
    for (const char* id : {"SOFR", "USD-SOFR", "usd-sofr", "EURIBOR", "FX-EURUSD"}) {
        const auto refused = write_security_price(store, id, kDay, 101.0, P::Published);
        ASSERT_FALSE(refused) << id;
        EXPECT_EQ(refused.error().kind, FixingError::Kind::SecurityNamesIndex) << id;
    }
    for (const double price : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        const auto refused = write_security_price(store, "UST425", kDay, price, P::Published);
        ASSERT_FALSE(refused) << price;
        EXPECT_EQ(refused.error().kind, FixingError::Kind::NotPositivePrice);
    }
    EXPECT_EQ(store.get("UST425", kDay), 101.25);
    EXPECT_EQ(store.fixings().size(), 1u);
}

TEST(SecurityPrices, SynthesizedPricesNeverReplaceAPublishedOne) {
    FixingStore store;
    ASSERT_TRUE(write_security_price(store, "UST425", kDay, 101.25, P::Published));
    ASSERT_TRUE(synthesize_security_price(store, "UST425", kDay, 99.0));
    EXPECT_EQ(store.fixings().at("UST425").find(kDay)->value, 101.25);
    const Date next = *kDay.add_days(1);
    ASSERT_TRUE(synthesize_security_price(store, "UST425", next, 99.0));
    ASSERT_TRUE(synthesize_security_price(store, "UST425", next, 99.5));
    EXPECT_EQ(store.fixings().at("UST425").find(next)->value, 99.5);
    EXPECT_EQ(store.fixings().at("UST425").find(next)->provenance, P::Synthesized);
    EXPECT_FALSE(synthesize_security_price(store, "UST425", next, -1.0));
}

// A read is noted among the fixings a watched valuation reads, found or not.
TEST(SecurityPrices, ReadsAreNotedUnderTheSecurityId) {
    MarketContext ctx(kDay);
    ctx.keys_read = std::make_shared<CurveKeysRead>();
    ASSERT_TRUE(write_security_price(ctx.fixings_mut(), "UST425", kDay, 101.25, P::Published));
    EXPECT_EQ(read_security_price(ctx, "UST425", kDay)->value(), 101.25);
    EXPECT_FALSE(read_security_price(ctx, "BUND", kDay));
    EXPECT_EQ(ctx.keys_read->keys(), (std::set<std::string>{fixing_read_key("BUND"), fixing_read_key("UST425")}));
}

}  // namespace
}  // namespace zadezozad::market
