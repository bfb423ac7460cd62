// OIS and IRS builds against QuantLib's MakeOIS and MakeVanillaSwap under the
// same conventions, on 250 valuation dates (figures in quantlib_schedules.inc,
// written by tools/products/quantlib_schedules.py).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "products/product_builder.hpp"
#include "statics/templates/template_registry.hpp"

namespace zadezozad::products {
namespace {

struct QlScheduleCase {
    const char* code;
    int today;
    const char* tenor;
    int start;
    int maturity;
    std::vector<int> fixed;
    std::vector<int> floating;
};

#include "quantlib_schedules.inc"

int number(Date d) { return d.year() * 10000 + static_cast<int>(d.month()) * 100 + static_cast<int>(d.day()); }

std::vector<int> numbers(const std::vector<Date>& dates) {
    std::vector<int> out;
    for (Date d : dates) out.push_back(number(d));
    return out;
}

TEST(QuantLibSchedules, BuildsMatchMakeOisAndMakeVanillaSwap) {
    ASSERT_EQ(kQlScheduleCases.size(), 1500u);
    for (const QlScheduleCase& c : kQlScheduleCases) {
        const Date today = Date::from_ymd(c.today / 10000, (c.today / 100) % 100, c.today % 100).value();
        const auto [start, tenor] = into_start_tenor(c.tenor).value();
        ProductBuilder builder(templates::registry::lookup(c.code).value().value(), tenor);
        builder.start_tenor = start;
        builder.fixed_rate = 0.03;
        const auto built = builder.build_in(market::MarketContext(today)).value();
        const instruments::SwapLegs& legs = built.as<instruments::OvernightIndexedSwap>()
                                                ? built.as<instruments::OvernightIndexedSwap>()->legs
                                                : built.as<instruments::VanillaSwap>()->legs;
        const std::string label = std::string(c.code) + " " + c.tenor + " on " + today.to_string();
        EXPECT_EQ(number(legs.fixed_dates().front()), c.start) << label;
        EXPECT_EQ(number(built.maturity_date()), c.maturity) << label;
        EXPECT_EQ(numbers(legs.fixed_dates()), c.fixed) << label;
        EXPECT_EQ(numbers(legs.float_dates()), c.floating) << label;
    }
}

}  // namespace
}  // namespace zadezozad::products
