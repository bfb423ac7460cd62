#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "statics/recipes/pillar_family.hpp"
#include "statics/recipes/pillar_quote.hpp"

namespace zadezozad::recipes {
namespace {

using time::Period;
using time::PeriodEnum;

TEST(PillarQuote, LocatorIsAnIsoDateElseAPeriod) {
    const auto tenor = pillar_quote("OIS", "USD-SOFR-OIS", "2Y", 0.04);
    ASSERT_TRUE(tenor.has_value());
    EXPECT_EQ(*tenor, (PillarQuote{"OIS", "USD-SOFR-OIS", Period(2, PeriodEnum::Year), 0.04, 0.0}));
    const auto dated = pillar_quote("RateFuture", "USD-SOFR-3M-FUT", "2027-12-15", 96.1, 0.0002);
    ASSERT_TRUE(dated.has_value());
    EXPECT_EQ(dated->locator, PillarLocator{*Date::from_ymd(2027, 12, 15)});
    EXPECT_EQ(dated->convexity_adjustment, 0.0002);
    EXPECT_EQ(parse_quote_locator(" 18m "), PillarLocator{Period(18, PeriodEnum::Month)});
    // Not a whole-text date, so read as a period, and refused as one.
    for (const char* text : {"2027-12-15 ", "2027-2-15", "2027-02-30", "DEC27", ""}) {
        EXPECT_FALSE(parse_quote_locator(text).has_value()) << text;
    }
    EXPECT_EQ(pillar_quote("RateFuture", "X", "DEC27", 96.0).error().display(), "invalid period: DEC27");
    EXPECT_EQ(pillar_quote("OIS", "X", " 2027-13-01 ", 0.0).error().display(), "invalid period: 2027-13-01");
}

TEST(PillarQuote, NonFiniteNumbersAreRefusedNamingTheRow) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(pillar_quote("OIS", "USD-SOFR-OIS", "2Y", nan).error().display(),
              R"(quote ("OIS", "USD-SOFR-OIS", "2Y") has a non-finite value: nan)");
    EXPECT_EQ(pillar_quote("RateFuture", "USD-SOFR-3M-FUT", "2027-12-15", 96.0, -inf).error().display(),
              R"(quote ("RateFuture", "USD-SOFR-3M-FUT", "2027-12-15") has a non-finite convexity adjustment: -inf)");
    // The locator is checked first.
    EXPECT_EQ(pillar_quote("OIS", "X", "soon", inf).error().display(), "invalid period: soon");
}

TEST(PillarQuote, AuthoredLocatorsTakeContractLabelsAsWritten) {
    EXPECT_EQ(parse_authored_locator("dec27"), AuthoredLocator{ImmLabel{"dec27"}});
    EXPECT_EQ(parse_authored_locator("XYZ99"), AuthoredLocator{ImmLabel{"XYZ99"}});
    EXPECT_EQ(parse_authored_locator("2030-01-15"), AuthoredLocator{*Date::from_ymd(2030, 1, 15)});
    EXPECT_EQ(parse_authored_locator("6M"), AuthoredLocator{Period(6, PeriodEnum::Month)});
    EXPECT_EQ(parse_authored_locator("DEC2027").error().display(), "invalid period: DEC2027");
}

TEST(PillarQuote, LocatorsPrintWithoutNormalising) {
    EXPECT_EQ(locator_str(Period(12, PeriodEnum::Month)), "12M");
    EXPECT_EQ(locator_str(Period(1, PeriodEnum::Term)), "1T");
    EXPECT_EQ(locator_str(Period(3, PeriodEnum::Day)), "3D");
    EXPECT_EQ(locator_str(*Date::from_ymd(2030, 1, 5)), "2030-01-05");
}

TEST(PillarFamily, FromTheTemplateKind) {
    const std::pair<const char*, const char*> families[] = {
        {"USD-SOFR-OIS", "OIS"},           {"usd-sofr-meetingois", "MeetingOis"},
        {"EUR-EURIBOR-6M-IRS", "IRS"},     {"TRY-USD-CCS", "Xccy"},
        {"USD-EUR-FXSWAP", "FxSwap"},      {"USD-SOFR-DEPO", "MoneyMarket"},
        {"USD-SOFR-3M-FUT", "RateFuture"}, {"EUR-EURIBOR-3M-FRA", "FRA"},
        {"EUR-ESTR-EURIBOR-BASIS", "TenorBasis"},
    };
    for (const auto& [code, family] : families) EXPECT_EQ(inferred_family(code), family) << code;
    for (const char* code : {"EUR-EURIBOR-3M-ZCS", "CDS-STANDARD", "TRS-FIXED-FUNDING", "BOND-UST",
                             "USD-SOFR-SWAPTION"}) {
        EXPECT_EQ(inferred_family(code).error().display(),
                  std::string("template ") + code +
                      " is not a curve-pillar family (its group has no tagged-quote kind)");
    }
    EXPECT_EQ(inferred_family("NOPE").error().display(), "unknown template code: NOPE");
}

}  // namespace
}  // namespace zadezozad::recipes
