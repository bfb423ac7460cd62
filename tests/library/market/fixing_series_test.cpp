#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "market/fixing_series.hpp"

namespace zadezozad::market {
namespace {

using P = FixingProvenance;
using Model = std::map<std::int32_t, StoredFixing>;

Date ymd(int y, unsigned m, unsigned d) { return *Date::from_ymd(y, m, d); }
Date at(std::int32_t serial) { return *Date::from_serial(serial); }

bool same(const StoredFixing& a, const StoredFixing& b) { return a.value == b.value && a.provenance == b.provenance; }

// The series answers every read as the model: each day of `days` found or
// not with its print, its size, and every print once in date order.
void expect_holds(const FixingSeries& series, const Model& model, const std::vector<std::int32_t>& days) {
    EXPECT_EQ(series.size(), model.size());
    EXPECT_EQ(series.empty(), model.empty());
    for (const std::int32_t day : days) {
        const StoredFixing* found = series.find(at(day));
        const auto expected = model.find(day);
        ASSERT_EQ(found != nullptr, expected != model.end()) << at(day).to_string();
        if (found != nullptr) EXPECT_TRUE(same(*found, expected->second)) << at(day).to_string();
    }
    std::vector<std::pair<std::int32_t, StoredFixing>> listed;
    for (const auto& [date, stored] : series) listed.emplace_back(date.serial(), stored);
    ASSERT_EQ(listed.size(), model.size());
    auto expected = model.begin();
    for (const auto& [day, stored] : listed) {
        EXPECT_EQ(day, expected->first);
        EXPECT_TRUE(same(stored, expected->second)) << at(day).to_string();
        ++expected;
    }
    // The latest print that is no materialised reset, found walking back past those that are.
    std::optional<std::int32_t> latest;
    for (const auto& [day, stored] : model) {
        if (stored.provenance != P::Materialized) latest = day;
    }
    const auto found = series.last_where([](const StoredFixing& s) { return s.provenance != P::Materialized; });
    EXPECT_EQ(found ? std::optional(found->serial()) : std::nullopt, latest);
    EXPECT_EQ(series.latest_print(), found);
}

// Copies taken at every step of a random run of writes and removals, each
// copy written further: every version reads as its own history made it,
// whatever its copies wrote after. The days cluster in one year and reach
// the ends of the date range, across leaves and nodes of every level.
TEST(FixingSeries, EveryCopyReadsAsItsOwnWritesMadeIt) {
    const std::int32_t base = ymd(2026, 3, 13).serial();
    std::vector<std::int32_t> days = {Date::min().serial(), Date::min().serial() + 1, Date::max().serial(),
                                      Date::max().serial() - 63, ymd(1970, 1, 1).serial(), base - 20'000};
    for (int k = -400; k < 400; ++k) days.push_back(base + k);
    std::mt19937 random(7);
    struct Version {
        FixingSeries series;
        Model model;
    };
    std::vector<Version> versions(1);
    for (int step = 0; step < 3000; ++step) {
        // Write into a random earlier version through a copy, as a roll writes into its base's series.
        Version next = versions[random() % versions.size()];
        const std::int32_t day = days[random() % days.size()];
        if (random() % 4 == 0) {
            const auto removed = next.series.erase(at(day));
            const auto expected = next.model.find(day);
            ASSERT_EQ(removed.has_value(), expected != next.model.end());
            if (removed) EXPECT_TRUE(same(*removed, expected->second));
            next.model.erase(day);
        } else {
            const StoredFixing stored{0.01 * double(step), static_cast<P>(random() % 3)};
            const auto replaced = next.series.insert(at(day), stored);
            const auto expected = next.model.find(day);
            ASSERT_EQ(replaced.has_value(), expected != next.model.end());
            if (replaced) EXPECT_TRUE(same(*replaced, expected->second));
            next.model.insert_or_assign(day, stored);
        }
        versions.push_back(std::move(next));
    }
    for (const Version& version : versions) expect_holds(version.series, version.model, days);
}

// A history of daily prints taken over by a later context: a print written
// before all of it, one amid it, a replaced one and a removed one change the
// copy alone; emptied, the copy holds nothing and the history all it held.
TEST(FixingSeries, WritesIntoTheHistoryOfASharedSeriesLeaveTheHistoryAsItWas) {
    const Date today = ymd(2026, 3, 13);
    FixingSeries history;
    Model model;
    for (int k = 1; k <= 2610; ++k) {
        const Date day = *today.add_days(-k);
        history.insert(day, {0.04, P::Published});
        model[day.serial()] = {0.04, P::Published};
    }
    std::vector<std::int32_t> days;
    for (const auto& [day, stored] : model) days.push_back(day);
    days.push_back(today.serial());
    days.push_back(ymd(1990, 1, 2).serial());

    FixingSeries later = history;
    EXPECT_TRUE(later.same_as(history));
    Model rolled = model;
    const std::vector<std::pair<Date, StoredFixing>> writes = {
        {today, {0.041, P::Synthesized}},
        {ymd(1990, 1, 2), {0.05, P::Published}},
        {*today.add_days(-700), {0.042, P::Materialized}},
    };
    for (const auto& [day, stored] : writes) {
        later.insert(day, stored);
        rolled[day.serial()] = stored;
    }
    EXPECT_EQ(later.erase(*today.add_days(-1000))->value, 0.04);
    rolled.erase(today.add_days(-1000)->serial());
    EXPECT_FALSE(later.erase(*today.add_days(1)));
    EXPECT_FALSE(later.same_as(history));
    expect_holds(later, rolled, days);
    expect_holds(history, model, days);

    for (const auto& [day, stored] : rolled) later.erase(at(day));
    expect_holds(later, {}, days);
    EXPECT_EQ(later.begin(), later.end());
    expect_holds(history, model, days);
}

// Copies of one series written on many threads at once, each its own days:
// every copy ends with the history and its own prints, the history unchanged.
TEST(FixingSeries, CopiesWrittenOnManyThreadsShareOnlyWhatNoneWrote) {
    const Date today = ymd(2026, 3, 13);
    FixingSeries history;
    for (int k = 1; k <= 500; ++k) history.insert(*today.add_days(-k), {0.04, P::Published});
    constexpr int kThreads = 4;
    std::vector<FixingSeries> copies(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                FixingSeries mine = history;
                for (int k = 0; k < 30; ++k) mine.insert(*today.add_days(-1 - 17 * k - t), {0.05 + t, P::Synthesized});
                mine.erase(*today.add_days(-3 - t));
                copies[t] = std::move(mine);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(copies[t].size(), 499u);
        EXPECT_EQ(copies[t].find(*today.add_days(-1 - t))->value, 0.05 + t);
        EXPECT_FALSE(copies[t].contains(*today.add_days(-3 - t)));
        EXPECT_EQ(copies[t].find(*today.add_days(-500))->value, 0.04);
    }
    EXPECT_EQ(history.size(), 500u);
    for (const auto& [date, stored] : history) ASSERT_TRUE(same(stored, {0.04, P::Published})) << date.to_string();
}

}  // namespace
}  // namespace zadezozad::market
