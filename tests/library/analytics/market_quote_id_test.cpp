#include <gtest/gtest.h>

#include "analytics/market_quote_id.hpp"

namespace zadezozad::analytics {
namespace {

using curves::CurveRole;
using K = CurveRole::Kind;

TEST(MarketQuoteId, LabelNamesTheCurveThenTheMaturity) {
    const Date maturity = Date::from_ymd(2030, 1, 2).value();
    const std::pair<CurveRole, const char*> cases[] = {
        {CurveRole::discount(), "discount:2030-01-02"},
        {{K::Discount, "ignored"}, "discount:2030-01-02"},  // a discount role's name is not part of its key
        {CurveRole::forward("USD-SOFR"), "USD-SOFR:2030-01-02"},
        {{K::Credit, "ACME"}, "credit:ACME:2030-01-02"},
        {{K::Repo, "UST-10Y"}, "repo:UST-10Y:2030-01-02"},
        {{K::SecuritySpread, "A-RATHER-LONG-ISSUER-NAME"}, "sec_spread:A-RATHER-LONG-ISSUER-NAME:2030-01-02"},
        {{K::Inflation, "US-CPI"}, "inflation:US-CPI:2030-01-02"},
    };
    for (const auto& [role, text] : cases) EXPECT_EQ((MarketQuoteId{role, maturity}.label()), text) << role.debug();
}

}  // namespace
}  // namespace zadezozad::analytics
