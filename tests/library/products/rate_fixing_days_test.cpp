#include <gtest/gtest.h>

#include <algorithm>

#include "../instruments/rates/rate_test_support.hpp"
#include "market/market_context.hpp"
#include "products/market_data/market_data_request.hpp"
#include "products/market_data/rate_fixing_days.hpp"
#include "products/product_builder.hpp"
#include "statics/templates/template_registry.hpp"

namespace zadezozad::products {
namespace {

using namespace instruments::testing;

const Date kToday = day("2025-09-17");

AnyInstrument build(std::string_view code, std::string_view tenor, const char* effective) {
    ProductBuilder b(templates::registry::lookup(code).value().value(), into_start_tenor(tenor)->second);
    b.fixed_rate = 0.03;
    b.effective_date = day(effective);
    return b.build_in(market::MarketContext(kToday)).value();
}

std::vector<Date> every_day(Date from, Date to, int step = 1) {
    std::vector<Date> out;
    for (Date d = from; d < to; d = d.add_days(step).value()) out.push_back(d);
    return out;
}

std::vector<Date> listed(const AnyInstrument& instrument, Date as_of,
                         indices::RatesRead rates = indices::RatesRead::Due) {
    std::vector<Date> out;
    for (const FixingNeed& need : rate_fixings_read(instrument, as_of, rates)) out.push_back(need.date);
    std::ranges::sort(out);
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// On every valuation date from before a leg's first reset to after its last,
// the days it is asked about that it reads are those rate_fixings_read lists:
// term resets (a FRA's before its start), overnight observations only once
// published (a lag-one index's Friday rate on Monday, SOFR's closures) or,
// read when stored, to the valuation date's own, each asked among every day
// or among a sparse few.
TEST(RateFixingDays, ReadsWhatTheFixingListingListsOnEveryDate) {
    const std::vector<std::pair<const char*, AnyInstrument>> instruments = {
        {"seasoned EURIBOR 3M swap", build("EUR-EURIBOR-3M-IRS", "2Y", "2025-03-18")},
        {"EURIBOR 6M swap", build("EUR-EURIBOR-6M-IRS", "3Y", "2025-09-19")},
        {"FRA", build("EUR-EURIBOR-3M-FRA", "6M", "2025-10-01")},
        {"zero-coupon swap", build("EUR-EURIBOR-3M-ZCS", "2Y", "2025-06-18")},
        {"SOFR OIS", build("USD-SOFR-OIS", "18M", "2025-03-18")},
        {"ESTR OIS", build("EUR-ESTR-OIS", "2Y", "2025-06-02")},
        {"SONIA OIS", build("GBP-SONIA-OIS", "1Y", "2025-08-29")},
        {"EFFR OIS", build("USD-EFFR-OIS", "1Y", "2025-04-15")},
    };
    const std::vector<Date> days = every_day(day("2024-12-01"), day("2029-01-01"));
    const std::vector<Date> sparse = every_day(day("2024-12-01"), day("2029-01-01"), 5);
    for (const auto& [name, instrument] : instruments) {
        const auto reads = RateFixingDays::of(instrument);
        ASSERT_TRUE(reads) << name;
        EXPECT_EQ(reads->index(), instrument.risk_factors()->projection_index.value()) << name;
        const std::vector<Date> all = listed(instrument, day("2028-12-31"));
        ASSERT_FALSE(all.empty()) << name;
        EXPECT_LE(reads->first().value(), all.front()) << name;
        for (Date as_of = all.front().add_days(-4).value(); as_of <= all.back().add_days(4).value();
             as_of = as_of.add_days(1).value()) {
            for (const auto rates : {indices::RatesRead::Due, indices::RatesRead::WhenStored}) {
                const std::vector<Date> expected = listed(instrument, as_of, rates);
                std::vector<Date> read;
                reads->read_among(days, reads->read_until(as_of, rates), read);
                ASSERT_EQ(read, expected) << name << " on " << as_of.to_string();
                std::vector<Date> expected_sparse;
                std::ranges::set_intersection(expected, sparse, std::back_inserter(expected_sparse));
                read.clear();
                reads->read_among(sparse, reads->read_until(as_of, rates), read);
                ASSERT_EQ(read, expected_sparse) << name << " on " << as_of.to_string();
            }
        }
    }
}

TEST(RateFixingDays, TellsWhichLegsShareAReadingHorizon) {
    const auto estr = RateFixingDays::of(build("EUR-ESTR-OIS", "2Y", "2025-06-02")).value();
    const auto longer = RateFixingDays::of(build("EUR-ESTR-OIS", "10Y", "2024-06-03")).value();
    const auto sofr = RateFixingDays::of(build("USD-SOFR-OIS", "1Y", "2025-03-18")).value();
    const auto term = RateFixingDays::of(build("EUR-EURIBOR-3M-IRS", "2Y", "2025-03-18")).value();
    const auto fra = RateFixingDays::of(build("EUR-EURIBOR-3M-FRA", "6M", "2025-10-01")).value();
    EXPECT_TRUE(estr.same_horizon(longer));
    EXPECT_FALSE(estr.same_horizon(sofr));
    EXPECT_FALSE(estr.same_horizon(term));
    EXPECT_TRUE(term.same_horizon(fra));
}

// Reads whose days depend on more than the valuation date's reach are left
// to the listing: an option's on its exercise, a future's on its period.
TEST(RateFixingDays, LeavesOtherShapesToTheListing) {
    ProductBuilder future(templates::registry::lookup("EUR-EURIBOR-3M-FUT").value().value(),
                          into_start_tenor("3M")->second);
    future.fixed_rate = 97.0;
    future.contracts = 10.0;
    future.effective_date = day("2025-09-01");
    EXPECT_FALSE(RateFixingDays::of(future.build_in(market::MarketContext(kToday)).value()));
    EXPECT_FALSE(RateFixingDays::of(build("EUR-EURIBOR-6M-SWAPTION", "5Y", "2025-09-22")));
}

}  // namespace
}  // namespace zadezozad::products
