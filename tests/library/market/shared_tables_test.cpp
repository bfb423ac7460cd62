#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "market/shock_record.hpp"
#include "market/text_map.hpp"
#include "market/triangulated_curve_cache.hpp"

namespace zadezozad::market {
namespace {

using Map = TextMap<int>;

std::vector<std::pair<std::string, int>> sorted(const Map& map) {
    std::vector<std::pair<std::string, int>> rows;
    for (const auto* entry : in_key_order(map)) rows.emplace_back(entry->first, entry->second);
    return rows;
}

Map three() {
    Map map;
    for (int k = 0; k < 3; ++k) map[std::string(1, static_cast<char>('a' + k))] = k;
    return map;
}

// Every way of writing a map, each applied to one of two maps that share a
// table: the other must keep every entry it had.
const std::vector<std::pair<const char*, std::function<void(Map&)>>> kWrites = {
    {"subscript", [](Map& m) { m["a"] = 10; }},
    {"insert new", [](Map& m) { m.insert_or_assign("z", 26); }},
    {"assign existing", [](Map& m) { m.insert_or_assign("b", 11); }},
    {"emplace", [](Map& m) { m.try_emplace("y", 25); }},
    {"erase", [](Map& m) { m.erase("a"); }},
    {"clear", [](Map& m) { m.clear(); }},
    {"found and written", [](Map& m) { m.find("c")->second = 12; }},
    {"at", [](Map& m) { m.at("b") = 13; }},
    {"iterated and written", [](Map& m) { for (auto& [key, value] : m) value = -value - 1; }},
    {"grown past a rehash", [](Map& m) { for (int k = 0; k < 40; ++k) m[std::to_string(k)] = k; }},
};

TEST(SharedTables, AWriteToOneCopyNeverReachesTheOther) {
    for (const auto& [name, write] : kWrites) {
        SCOPED_TRACE(name);
        const auto before = sorted(three());
        Map source = three();
        Map copy = source;
        write(copy);
        EXPECT_EQ(sorted(source), before);
        Map written = source;
        write(source);
        EXPECT_EQ(sorted(written), before);
        EXPECT_EQ(sorted(source), sorted(copy));
        // The written map still finds each of its keys.
        for (const auto& [key, value] : sorted(source)) EXPECT_EQ(source.at(key), value);
    }
}

TEST(SharedTables, AnEmptyMapIteratesAndFindsNothingWithoutATable) {
    Map empty;
    EXPECT_EQ(empty.begin(), empty.end());
    EXPECT_EQ(empty.find("a"), empty.end());
    EXPECT_EQ(std::as_const(empty).find("a"), std::as_const(empty).end());
    EXPECT_FALSE(empty.contains("a"));
    EXPECT_EQ(empty.erase("a"), 0u);
    EXPECT_THROW((void)std::as_const(empty).at("a"), std::out_of_range);
}

// A context's copy starts from the source's derived curves, sharing their
// table; the threads of one pass then look them up at once under a shared
// lock, so a lookup must leave the shared table as it is. A lookup that took
// a table of its own would race the other readers' and corrupt the heap
// within a few hundred rounds (at once under the thread sanitizer).
TEST(SharedTables, ReadersOfACopiedDerivedCurveCacheAllFindTheSourcesEntries) {
    TriangulatedCurveCache source;
    std::vector<recipes::CollateralSpec> keys;
    std::vector<TriangulatedCurveCache::SharedEntry> entries;
    for (const char* ccy : {"TRY", "ZAR", "MXN", "BRL", "PLN"}) {
        keys.push_back(recipes::CollateralSpec::collateralized(ccy, "USD"));
        entries.push_back(std::make_shared<const TriangulatedCurveCache::Entry>());
        source.store(keys.back(), entries.back());
    }
    constexpr int kReaders = 4;
    for (int round = 0; round < 500; ++round) {
        const TriangulatedCurveCache copy = source;
        std::latch start(kReaders);
        std::vector<std::vector<TriangulatedCurveCache::SharedEntry>> found(kReaders);
        std::vector<std::jthread> readers;
        for (int r = 0; r < kReaders; ++r) {
            readers.emplace_back([&, r] {
                start.arrive_and_wait();
                for (const auto& key : keys) found[r].push_back(copy.find(key));
            });
        }
        readers.clear();
        for (const auto& seen : found) ASSERT_EQ(seen, entries) << "round " << round;
    }
    const TriangulatedCurveCache copy = source;
    source.store(keys.front(), nullptr);
    EXPECT_EQ(copy.find(keys.front()), entries.front());
}

std::vector<std::string> labels(const ShockRecord& record) {
    std::vector<std::string> out;
    for (const std::string_view label : record.labels()) out.emplace_back(label);
    return out;
}

TEST(ShockRecord, BranchesShareTheirPastAndNeverSeeEachOther) {
    ShockRecord root;
    EXPECT_TRUE(root.empty());
    root.push_back("USD parallel +1bp");
    ShockRecord left = root;
    ShockRecord right = root;
    left.push_back("EUR parallel +2bp");
    right.push_back("ACME hazard +3bp");
    right.push_back("USD parallel +1bp");
    EXPECT_EQ(labels(root), std::vector<std::string>{"USD parallel +1bp"});
    EXPECT_EQ(labels(left), (std::vector<std::string>{"USD parallel +1bp", "EUR parallel +2bp"}));
    EXPECT_EQ(labels(right), (std::vector<std::string>{"USD parallel +1bp", "ACME hazard +3bp", "USD parallel +1bp"}));
    EXPECT_EQ(right.size(), 3u);
    EXPECT_TRUE(left.contains("EUR parallel +2bp"));
    EXPECT_FALSE(right.contains("EUR parallel +2bp"));
}

TEST(ShockRecord, AMillionStepsAreFreedWhileABranchStillReadsHalfOfThem) {
    std::optional<ShockRecord> record(std::in_place);
    ShockRecord half;
    for (int k = 0; k < 1'000'000; ++k) {
        record->push_back("step");
        if (k == 499'999) half = *record;
    }
    EXPECT_EQ(record->size(), 1'000'000u);
    record.reset();
    EXPECT_EQ(half.size(), 500'000u);
    EXPECT_EQ(half.labels().size(), 500'000u);
}

}  // namespace
}  // namespace zadezozad::market
