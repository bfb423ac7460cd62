/*
 * Checks the path from a three-letter code to a Currency, on to its settlement centre, and from
 * there to a calendar. Parsing is strict and reports the rejected text, while a valid currency may
 * still have no centre. The Money test covers the guard that compares the currencies of two
 * amounts.
 */
#include "statics/time/currency.hpp"

#include <gtest/gtest.h>

#include "core/recording_tape.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/time/money.hpp"

namespace zadezozad::time {
namespace {

TEST(Currency, AcceptsExactlyThreeUpperCaseLetters) {
    EXPECT_EQ(Currency::from_str("USD")->code(), "USD");
    EXPECT_EQ(Currency::from_str("XAU")->to_string(), "XAU");
    // Nothing is trimmed or upper-cased. The last entry starts with a two-byte UTF-8 letter, so it
    // shows three characters but holds four bytes.
    for (const char* bad : {"usd", " USD", "USD ", "US", "USDT", "", "U$D", "\xc3\x9cSD"}) {
        const auto c = Currency::from_str(bad);
        ASSERT_FALSE(c.has_value()) << bad;
        EXPECT_EQ(c.error().display(), std::string("invalid currency code: ") + bad);
    }
    // Being a static_assert, this also requires Currency::of and the comparison to work at compile
    // time.
    static_assert(Currency::of("EUR") != Currency::of("USD"));
}

TEST(Currency, SettlementCentres) {
    const std::pair<const char*, const char*> table[] = {
        {"USD", "USNY"}, {"EUR", "EUTA"}, {"GBP", "GBLO"}, {"JPY", "JPTO"}, {"CNH", "HKHK"},
        {"HKD", "HKHK"}, {"CNY", "CNSH"}, {"BRL", "BRBD"}, {"UAH", "UAKI"}, {"TWD", "TWTA"},
    };
    for (const auto& [ccy, centre] : table) {
        EXPECT_EQ(Currency::from_str(ccy)->settlement_center(), std::optional<std::string_view>(centre)) << ccy;
    }
    // Both codes are well formed, so a missing centre is reported as nullopt and not as a parse
    // error.
    EXPECT_EQ(Currency::of("XAU").settlement_center(), std::nullopt);
    EXPECT_EQ(Currency::of("RUB").settlement_center(), std::nullopt);
}

// Every listed currency settles at a built-in business centre that the
// calendar lookup resolves, so an FX pair of any two of them gets a real
// joint calendar.
TEST(Currency, EverySettlementCentreIsACalendar) {
    const std::string_view currencies =
        "USD EUR GBP JPY CHF CAD AUD NZD SEK NOK DKK SGD HKD INR KRW CZK HUF PLN "
        "THB TRY CLP BRL CNY CNH MXN ZAR SAR ILS ARS BWP IDR ISK RON TWD UAH";
    // Each step of 4 skips three letters and one space, so the joined literals need the space
    // after PLN. The last code, UAH, starts at 136 and has no space after it.
    for (std::size_t i = 0; i < currencies.size(); i += 4) {
        const auto ccy = Currency::from_str(currencies.substr(i, 3));
        ASSERT_TRUE(ccy.has_value()) << currencies.substr(i, 3);
        const auto centre = ccy->settlement_center();
        ASSERT_TRUE(centre.has_value()) << ccy->code();
        EXPECT_TRUE(calendars::lookup::lookup(*centre).has_value()) << *centre;
    }
}

TEST(Money, RequireSameNamesBothCurrenciesInOrder) {
    const Money usd{ActiveReal(100.0), Currency::of("USD")};
    const Money eur{ActiveReal(90.0), Currency::of("EUR")};
    EXPECT_TRUE(Money::require_same(usd, Money{ActiveReal(1.0), Currency::of("USD")}).has_value());
    const auto mismatch = Money::require_same(usd, eur);
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error().display(), "currency mismatch: USD vs EUR (convert through a rate first)");
    EXPECT_EQ(Money::require_same(eur, usd).error().display(),
              "currency mismatch: EUR vs USD (convert through a rate first)");
}

}  // namespace
}  // namespace zadezozad::time
