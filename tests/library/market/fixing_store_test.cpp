#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/recording_tape.hpp"
#include "market/fixing_store.hpp"
#include "market/recording_fixing_source.hpp"
#include "statics/indices/index_registry.hpp"

namespace zadezozad::market {
namespace {

using P = FixingProvenance;

Date ymd(int y, unsigned m, unsigned d) { return *Date::from_ymd(y, m, d); }
const Date kDay = ymd(2024, 3, 15);
// kDay moved by n calendar days.
Date day(std::int64_t n) { return *kDay.add_days(n); }

// Fifty days of SONIA prints up to kDay and a SOFR print on it: a history
// whose copies share their series.
FixingStore sonia_history_and_a_sofr_print() {
    FixingStore store;
    for (int k = 0; k < 50; ++k) store.insert("GBP-SONIA", day(-k), 0.04, P::Published);
    store.insert(indices::registry::canonical_fixing_key("USD-SOFR"), kDay, 0.05, P::Published);
    return store;
}

// Whether two stores share the series they hold under `key`, neither having written it since.
bool shared(const FixingStore& a, const FixingStore& b, const std::string& key) {
    return a.fixings().at(key).same_as(b.fixings().at(key));
}

// A reader keeps what it derived from a store under its generation: every
// write draws a number no state of any store had before, and a copy keeps
// its source's only until either of them writes.
TEST(FixingStore, EveryWriteDrawsAGenerationNoStoreHadBefore) {
    std::vector<std::uint64_t> seen;
    const auto fresh = [&](std::uint64_t generation) {
        const bool unseen = std::find(seen.begin(), seen.end(), generation) == seen.end();
        seen.push_back(generation);
        return unseen;
    };
    FixingStore store;
    FixingStore other;
    EXPECT_TRUE(fresh(store.generation()));
    EXPECT_TRUE(fresh(other.generation()));
    store.insert("SOFR", kDay, 0.05, P::Published);
    EXPECT_TRUE(fresh(store.generation()));
    store.insert("SOFR", kDay, 0.05, P::Published);  // the same value again
    EXPECT_TRUE(fresh(store.generation()));
    ASSERT_TRUE(store.write("SOFR", day(1), 0.051, P::Published));
    EXPECT_TRUE(fresh(store.generation()));
    ASSERT_TRUE(store.set_synthesized("SOFR", day(2), 0.052));
    EXPECT_TRUE(fresh(store.generation()));
    // A refused write and a rolled fixing that leaves a published one in place change nothing.
    const std::uint64_t unchanged = store.generation();
    EXPECT_FALSE(store.write("SOFR", day(3), 5.0, P::Published));
    ASSERT_TRUE(store.set_synthesized("SOFR", kDay, 0.06));
    EXPECT_EQ(store.generation(), unchanged);
    EXPECT_EQ(store.get("SOFR", kDay), 0.05);

    FixingStore copy = store;
    EXPECT_EQ(copy.generation(), store.generation());
    copy.insert("SOFR", day(4), 0.053, P::Published);
    EXPECT_TRUE(fresh(copy.generation()));
    EXPECT_EQ(store.generation(), unchanged);
    FixingStore second = store;
    store.insert("SOFR", day(5), 0.054, P::Published);
    EXPECT_TRUE(fresh(store.generation()));
    EXPECT_EQ(second.generation(), unchanged);
    FixingStore assigned;
    assigned = second;
    EXPECT_EQ(assigned.generation(), unchanged);
}

// What plain reads gave may be kept only while they would give it again. A
// user index makes no read repeatable, and a registration lasts the process,
// so whichever test ran before, the checks run in a child of their own.
TEST(FixingStore, PlainReadsRepeatUnlessWatchedOrWrittenWhileArmed) {
    EXPECT_EXIT(
        {
            EXPECT_FALSE(indices::registry::has_user_indices());
            FixingStore store;
            store.insert("SOFR", kDay, 0.05, P::Published);
            EXPECT_TRUE(store.plain_reads_repeat());
            FixingStore armed = store;
            armed.register_fixings_as_inputs();
            EXPECT_TRUE(armed.plain_reads_repeat());
            armed.insert("SOFR", day(1), 0.051, P::Published);
            EXPECT_FALSE(armed.plain_reads_repeat());
            EXPECT_TRUE(store.plain_reads_repeat());
            FixingStore watched = store;
            watched.watch_synthesized_reads();
            EXPECT_FALSE(watched.plain_reads_repeat());
            EXPECT_FALSE(FixingStore(watched).plain_reads_repeat());
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FixingStore, CanonicalFallbackOnlyForFixing) {
    FixingStore store;
    store.insert("SOFR", kDay, 0.0531, P::Materialized);
    for (const char* text : {"SOFR", "USD-SOFR", "usd-sofr", "sofr"}) {
        const auto hit = store.fixing(text, kDay);
        ASSERT_TRUE(hit.has_value()) << text;
        EXPECT_EQ(hit->value(), 0.0531);
        EXPECT_FALSE(hit->has_slot());
    }
    // get and is_materialized read the exact key only.
    EXPECT_FALSE(store.get("USD-SOFR", kDay).has_value());
    EXPECT_FALSE(store.is_materialized("USD-SOFR", kDay));
    EXPECT_TRUE(store.is_materialized("SOFR", kDay));
    EXPECT_FALSE(store.fixing("SOFR", day(1)).has_value());
    EXPECT_FALSE(store.fixing("usd_sofr", kDay).has_value());
    EXPECT_FALSE(FixingStore().fixing("USD-SOFR", kDay).has_value());
}

TEST(FixingStore, ProvenanceRulesOfWriters) {
    struct Case {
        std::optional<P> before;
        bool synthesized_wins;
    };
    const Case cases[] = {
        {std::nullopt, true}, {P::Published, false}, {P::Synthesized, true}, {P::Materialized, true}};
    for (const Case& c : cases) {
        FixingStore store;
        if (c.before) store.insert("SOFR", kDay, 0.01, *c.before);
        ASSERT_TRUE(store.set_synthesized("usd-sofr", kDay, 0.02).has_value());
        const bool replaced = store.get("SOFR", kDay) == 0.02;
        EXPECT_EQ(replaced, c.synthesized_wins);
        EXPECT_FALSE(store.get("usd-sofr", kDay).has_value()) << "synthesized fixings use the canonical key";
        EXPECT_EQ(store.is_materialized("SOFR", kDay), c.before == P::Materialized && !c.synthesized_wins);
        // insert replaces whatever is stored.
        store.insert("SOFR", kDay, 0.03, P::Materialized);
        EXPECT_EQ(store.get("SOFR", kDay), 0.03);
        EXPECT_TRUE(store.is_materialized("SOFR", kDay));
    }
}

TEST(FixingStore, MaterializedEntriesSurviveReplacementsOfOthers) {
    FixingStore store;
    store.insert("SOFR", kDay, 0.01, P::Materialized);
    store.insert("SOFR", day(1), 0.01, P::Materialized);
    store.insert("SOFR", kDay, 0.02, P::Materialized);
    store.insert("SOFR", day(1), 0.02, P::Published);
    EXPECT_TRUE(store.is_materialized("SOFR", kDay));
    EXPECT_FALSE(store.is_materialized("SOFR", day(1)));
    FixingStore copy = store;
    copy.insert("SOFR", kDay, 0.03, P::Synthesized);
    EXPECT_FALSE(copy.is_materialized("SOFR", kDay));
    EXPECT_TRUE(store.is_materialized("SOFR", kDay));
    copy.insert("EUR-EURIBOR-6M", kDay, 0.03, P::Materialized);
    EXPECT_TRUE(copy.is_materialized("EUR-EURIBOR-6M", kDay));
}

// A series found once answers every day as the store does, through the
// canonical key for `holds` and the exact key for `is_materialized`.
TEST(FixingStore, SeriesAnswersAsTheStore) {
    FixingStore store;
    const StoredSeries none = store.series("SOFR");
    EXPECT_FALSE(none.holds(kDay));
    EXPECT_FALSE(none.is_materialized(kDay));
    store.insert("SOFR", kDay, 0.05, P::Published);
    store.insert("SOFR", day(1), 0.05, P::Materialized);
    store.insert("usd-sofr", day(2), 0.05, P::Published);
    store.insert("EUR-EURIBOR-6M", day(3), 0.03, P::Materialized);
    for (const char* key : {"SOFR", "USD-SOFR", "usd-sofr", "EUR-EURIBOR-6M", "EUR-ESTR", "nothing"}) {
        const StoredSeries series = store.series(key);
        for (int n = -1; n <= 4; ++n) {
            EXPECT_EQ(series.holds(day(n)), store.holds(key, day(n))) << key << " " << n;
            EXPECT_EQ(series.is_materialized(day(n)), store.is_materialized(key, day(n))) << key << " " << n;
        }
    }
    EXPECT_TRUE(store.series("USD-SOFR").holds(day(1)));
    EXPECT_FALSE(store.series("USD-SOFR").is_materialized(day(1)));
}

// Copies share every series; a write copies the one series it writes, so
// the other store sees none of it and keeps sharing the rest, whichever of
// the two writes, and an armed store keeps the values it was armed with.
TEST(FixingStore, AWriteCopiesOnlyTheSeriesItWrites) {
    const std::string sofr = indices::registry::canonical_fixing_key("USD-SOFR");
    const std::string estr = indices::registry::canonical_fixing_key("EUR-ESTR");
    FixingStore store = sonia_history_and_a_sofr_print();
    FixingStore copy = store;

    ASSERT_TRUE(copy.set_synthesized(sofr, day(1), 0.051));
    EXPECT_TRUE(shared(copy, store, "GBP-SONIA"));
    EXPECT_FALSE(shared(copy, store, sofr));
    EXPECT_FALSE(store.get(sofr, day(1)));
    EXPECT_EQ(copy.get(sofr, kDay), 0.05);

    // A series new to the copy, and a write back into the source.
    copy.insert(estr, kDay, 0.02, P::Published);
    EXPECT_FALSE(store.fixings().contains(estr));
    store.insert("GBP-SONIA", day(1), 0.041, P::Published);
    EXPECT_FALSE(copy.get("GBP-SONIA", day(1)));
    EXPECT_EQ(copy.fixings().at("GBP-SONIA").size(), 50u);
    EXPECT_FALSE(shared(copy, store, "GBP-SONIA"));

    // Dropping a copy's last rolled print of a series drops the series from
    // the copy alone.
    FixingStore rolled = store;
    ASSERT_TRUE(rolled.set_synthesized(estr, kDay, 0.02));
    rolled.drop_synthesized(estr, kDay);
    EXPECT_FALSE(rolled.fixings().contains(estr));
    EXPECT_TRUE(shared(rolled, store, sofr));

    // Written after arming, an armed series still reads the values it was armed with.
    with_recording_tape([&](Tape&) {
        FixingStore armed = store;
        armed.register_fixings_as_inputs();
        armed.insert(sofr, kDay, 0.06, P::Published);
        EXPECT_EQ(armed.fixing(sofr, kDay)->value(), 0.05);
        EXPECT_EQ(armed.get(sofr, kDay), 0.06);
        EXPECT_EQ(store.get(sofr, kDay), 0.05);
    }).value();
}

// What a roll writes into a history it shares with its base (a print before
// and amid the history, a rolled print then published over, a rolled print
// dropped, an FX pair's day under both keys) reads as in a store filled
// afresh with the same prints, by every read; the base reads as it did.
TEST(FixingStore, WritesIntoASharedHistoryReadAsAStoreFilledAfresh) {
    const std::string sofr = indices::registry::canonical_fixing_key("USD-SOFR");
    FixingStore base;
    for (int k = 1; k <= 2610; ++k) {
        base.insert(sofr, day(-k), 0.04, P::Published);
        base.insert("FX-EURUSD", day(-k), 1.08, P::Published);
        base.insert("FX-USDEUR", day(-k), 1.0 / 1.08, P::Published);
    }
    ASSERT_TRUE(base.set_synthesized(sofr, day(-3000), 0.039));
    const std::string before = base.debug();

    FixingStore rolled = base;
    ASSERT_TRUE(rolled.set_synthesized(sofr, kDay, 0.041));          // today's print
    ASSERT_TRUE(rolled.set_synthesized(sofr, day(-5000), 0.038));    // before the whole history
    ASSERT_TRUE(rolled.set_synthesized(sofr, day(-1500), 0.05));     // a published day stays published
    ASSERT_TRUE(rolled.set_synthesized(sofr, day(1), 0.042));
    rolled.insert(sofr, day(1), 0.043, P::Published);                // published over the rolled one
    rolled.drop_synthesized(sofr, day(-3000));                       // the base's own rolled print
    rolled.drop_synthesized(sofr, day(-2000));                       // a published one is kept
    rolled.drop_published(sofr, day(-2001));
    ASSERT_TRUE(rolled.set_synthesized("FX-EURUSD", kDay, 1.09));
    ASSERT_TRUE(rolled.set_synthesized("FX-USDEUR", kDay, 1.0 / 1.09));
    rolled.insert("FX-USDEUR", day(-10), 0.9, P::Materialized);

    FixingStore afresh;
    for (const auto& [key, series] : rolled.fixings()) {
        for (const auto& [date, stored] : series) afresh.insert(key, date, stored.value, stored.provenance);
    }
    EXPECT_EQ(rolled.debug(), afresh.debug());
    EXPECT_EQ(base.debug(), before);
    const auto sorted = [](std::vector<KeyedFixing> entries) {
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return std::tie(a.index, a.date) < std::tie(b.index, b.date); });
        return entries;
    };
    EXPECT_EQ(sorted(rolled.synthesized_entries()), sorted(afresh.synthesized_entries()));
    const std::vector<KeyedFixing> rolled_prints = {
        {"FX-EURUSD", kDay, 1.09}, {"FX-USDEUR", kDay, 1.0 / 1.09}, {sofr, day(-5000), 0.038}, {sofr, kDay, 0.041}};
    EXPECT_EQ(sorted(rolled.synthesized_entries()), sorted(rolled_prints));
    for (const std::string& key : {sofr, std::string("USD-SOFR"), std::string("FX-EURUSD"), std::string("FX-USDEUR")}) {
        for (const int n : {-5000, -3000, -2611, -2610, -2001, -2000, -1500, -10, -1, 0, 1, 2}) {
            const Date d = day(n);
            EXPECT_EQ(rolled.get(key, d), afresh.get(key, d)) << key << " " << n;
            EXPECT_EQ(rolled.holds(key, d), afresh.holds(key, d)) << key << " " << n;
            EXPECT_EQ(rolled.is_published(key, d), afresh.is_published(key, d)) << key << " " << n;
            EXPECT_EQ(rolled.is_materialized(key, d), afresh.is_materialized(key, d)) << key << " " << n;
            EXPECT_EQ(rolled.series(key).value(d), afresh.series(key).value(d)) << key << " " << n;
        }
        EXPECT_EQ(rolled.series(key).last_materialized(), afresh.series(key).last_materialized()) << key;
    }
    EXPECT_TRUE(rolled.is_published(sofr, day(1)));
    EXPECT_EQ(rolled.get(sofr, day(-1500)), 0.04);
    EXPECT_FALSE(rolled.holds(sofr, day(-3000)));
    EXPECT_TRUE(rolled.holds(sofr, day(-2000)));
    EXPECT_FALSE(rolled.holds(sofr, day(-2001)));
    EXPECT_EQ(rolled.series("FX-USDEUR").last_materialized(), day(-10));
    EXPECT_TRUE(rolled.has_materialized());
    EXPECT_FALSE(base.has_materialized());
}

// Laying another store's published and materialised prints over a store
// ends as inserting them one by one would, while a series both hold alike
// stays shared and a series only the other holds is taken over whole.
TEST(FixingStore, InsertingAnotherStoresPrintsWritesOnlyWhatDiffers) {
    const std::string sofr = indices::registry::canonical_fixing_key("USD-SOFR");
    const std::string estr = indices::registry::canonical_fixing_key("EUR-ESTR");
    const std::string euribor = indices::registry::canonical_fixing_key("EUR-EURIBOR-6M");
    const FixingStore base = sonia_history_and_a_sofr_print();
    FixingStore target = base;
    FixingStore carried = base;
    ASSERT_TRUE(carried.set_synthesized(sofr, day(1), 0.051));
    ASSERT_TRUE(carried.set_synthesized(sofr, day(2), 0.052));
    target.insert(sofr, day(1), 0.053, P::Published);
    ASSERT_TRUE(target.set_synthesized(sofr, day(3), 0.054));
    target.insert(estr, kDay, 0.02, P::Published);
    target.insert(estr, day(1), 0.021, P::Materialized);
    target.insert(euribor, kDay, 0.03, P::Published);
    ASSERT_TRUE(target.set_synthesized(euribor, day(1), 0.031));

    FixingStore one_by_one = carried;
    for (const auto& [index, series] : target.fixings()) {
        for (const auto& [date, stored] : series) {
            if (stored.provenance != P::Synthesized) one_by_one.insert(index, date, stored.value, stored.provenance);
        }
    }
    FixingStore laid = carried;
    laid.insert_unsynthesized(target);
    for (const std::string& key : {std::string("GBP-SONIA"), sofr, estr, euribor}) {
        for (int n = -51; n <= 4; ++n) {
            EXPECT_EQ(laid.get(key, day(n)), one_by_one.get(key, day(n))) << key << " " << n;
            EXPECT_EQ(laid.is_published(key, day(n)), one_by_one.is_published(key, day(n))) << key << " " << n;
            EXPECT_EQ(laid.is_materialized(key, day(n)), one_by_one.is_materialized(key, day(n))) << key << " " << n;
        }
    }
    EXPECT_EQ(laid.synthesized_entries(), one_by_one.synthesized_entries());
    EXPECT_TRUE(shared(laid, base, "GBP-SONIA"));
    EXPECT_TRUE(shared(laid, target, estr));
    EXPECT_FALSE(shared(laid, target, euribor));
    EXPECT_FALSE(laid.get(euribor, day(1)));

    // Nothing that differs: no series is copied, and the store reads as before.
    FixingStore same = base;
    const std::uint64_t generation = same.generation();
    same.insert_unsynthesized(base);
    FixingStore rebuilt = base;
    rebuilt.insert(sofr, kDay, 0.05, P::Published);
    same.insert_unsynthesized(rebuilt);
    EXPECT_TRUE(shared(same, base, sofr));
    EXPECT_EQ(same.generation(), generation);
}

TEST(FixingStore, SynthesizedEntriesListOnlyRolledFixings) {
    FixingStore store;
    store.insert("SOFR", kDay, 0.01, P::Published);
    ASSERT_TRUE(store.set_synthesized("SOFR", day(1), 0.02).has_value());
    ASSERT_TRUE(store.set_synthesized("EUR-EURIBOR-6M", kDay, 0.03).has_value());
    store.insert("SOFR", day(2), 0.04, P::Materialized);
    auto entries = store.synthesized_entries();
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    const std::vector<KeyedFixing> expected = {{"EUR-EURIBOR-6M", kDay, 0.03}, {"SOFR", day(1), 0.02}};
    EXPECT_EQ(entries, expected);
}

TEST(FixingStore, WritersCanonicaliseAndRefuseBadInput) {
    FixingStore store;
    ASSERT_TRUE(store.write("usd-sofr", kDay, -0.001, P::Published).has_value());
    EXPECT_EQ(store.get("SOFR", kDay), -0.001);

    struct Refusal {
        const char* index;
        double value;
        const char* text;
    };
    const Refusal refusals[] = {
        {"SOFR", std::nan(""), "fixing of \"SOFR\" on 2024-03-15 must be a finite number, got nan"},
        {"SOFR", HUGE_VAL, "fixing of \"SOFR\" on 2024-03-15 must be a finite number, got inf"},
        {"", 0.01, "fixing index key is empty: \"\""},
        {" \t", 0.01, "fixing index key is empty: \" \\t\""},
        // A price index's prints are index levels: a rate's zero or negative value is no print.
        {"US-CPI-U", 0.0, "fixing of \"US-CPI-U\" on 2024-03-15 is a price-index print and must be positive, got 0.0"},
        {"us-cpi-u", -310.2,
         "fixing of \"us-cpi-u\" on 2024-03-15 is a price-index print and must be positive, got -310.2"},
        {"US-CPI-U", std::nan(""), "fixing of \"US-CPI-U\" on 2024-03-15 must be a finite number, got nan"},
        {"euribor", 0.01,
         "index name \"euribor\" is shared by several indices; name one by its code: EUR-EURIBOR-3M, "
         "EUR-EURIBOR-1M, EUR-EURIBOR-6M"},
    };
    for (const Refusal& r : refusals) {
        const auto written = store.write(r.index, kDay, r.value, P::Published);
        ASSERT_FALSE(written.has_value()) << r.index;
        EXPECT_EQ(written.error().display(), r.text);
        const auto synthesized = store.set_synthesized(r.index, kDay, r.value);
        ASSERT_FALSE(synthesized.has_value()) << r.index;
        EXPECT_EQ(synthesized.error().display(), r.text);
    }
    EXPECT_EQ(store.fixings().size(), 1u);
    EXPECT_EQ(store.get("SOFR", kDay), -0.001);
    ASSERT_TRUE(store.write("US-CPI-U", kDay, 310.2, P::Published).has_value());
}

TEST(FixingStore, RegistersInputsInKeyThenDateOrder) {
    FixingStore store;
    store.insert("USD-SOFR", kDay, 0.05, P::Published);
    store.insert("EUR-EURIBOR-3M", day(1), 0.031, P::Published);
    store.insert("EUR-EURIBOR-3M", kDay, 0.03, P::Synthesized);
    store.insert("EUR-ESTR", kDay, 0.02, P::Published);
    FixingStore untouched = store;

    with_recording_tape([&](Tape& tape) {
        tape.register_input();  // an input registered before the fixings
        store.register_fixings_as_inputs();
        const std::vector<std::pair<std::string, Date>> order = {
            {"EUR-ESTR", kDay}, {"EUR-EURIBOR-3M", kDay}, {"EUR-EURIBOR-3M", day(1)}, {"USD-SOFR", kDay}};
        for (std::uint32_t i = 0; i < order.size(); ++i) {
            const auto input = store.fixing(order[i].first, order[i].second);
            ASSERT_TRUE(input.has_value());
            EXPECT_EQ(input->slot(), i + 1) << order[i].first;
            EXPECT_EQ(input->value(), store.get(order[i].first, order[i].second));
        }
        // A pair stored after arming answers its plain value; get never answers the input.
        store.insert("USD-SOFR", day(1), 0.051, P::Published);
        EXPECT_FALSE(store.fixing("USD-SOFR", day(1))->has_slot());

        // Risk rows: zero adjoints are left out, NaN is kept, rows sorted.
        tape.set_adjoint(1, 2.0);
        tape.set_adjoint(2, 0.0);
        tape.set_adjoint(3, std::nan(""));
        tape.set_adjoint(4, -1.5);
        const auto rows = store.risk_contributions(tape);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0], (KeyedFixing{"EUR-ESTR", kDay, 2.0}));
        EXPECT_EQ(rows[1].index, "EUR-EURIBOR-3M");
        EXPECT_EQ(rows[1].date, day(1));
        EXPECT_TRUE(std::isnan(rows[1].value));
        EXPECT_EQ(rows[2], (KeyedFixing{"USD-SOFR", kDay, -1.5}));
    }).value();
    EXPECT_TRUE(untouched.armed().empty());
    EXPECT_TRUE(untouched.risk_contributions(Tape()).empty());

    // An empty store registers nothing.
    FixingStore empty;
    with_recording_tape([&](Tape& tape) {
        empty.register_fixings_as_inputs();
        EXPECT_EQ(tape.slot_count(), 0u);
    }).value();
}

TEST(FixingStore, DebugForm) {
    FixingStore store;
    EXPECT_EQ(store.debug(), "FixingStore { fixings: {}, armed: {} }");
    store.insert("SOFR", day(1), 0.05, P::Published);
    store.insert("SOFR", kDay, 1.0, P::Materialized);
    store.insert("EUR-ESTR", kDay, 0.02, P::Synthesized);
    EXPECT_EQ(store.debug(),
              "FixingStore { fixings: {\"EUR-ESTR\": {2024-03-15: StoredFixing { value: 0.02, provenance: "
              "Synthesized }}, \"SOFR\": {2024-03-15: StoredFixing { value: 1.0, provenance: Materialized }, "
              "2024-03-16: StoredFixing { value: 0.05, provenance: Published }}}, armed: {} }");
}

TEST(RecordingFixingSource, RecordsTheFirstPastMissOnly) {
    FixingStore store;
    store.insert("SOFR", day(-5), 0.05, P::Published);
    {
        RecordingFixingSource recorder(store, kDay);
        EXPECT_FALSE(recorder.take_first_past_miss().has_value());
        EXPECT_TRUE(recorder.fixing("USD-SOFR", day(-5)).has_value());  // a hit records nothing
        EXPECT_FALSE(recorder.fixing("SOFR", kDay).has_value());          // on as_of: not past
        EXPECT_FALSE(recorder.take_first_past_miss().has_value());
        EXPECT_FALSE(recorder.fixing("SOFR", day(-1)).has_value());
        EXPECT_FALSE(recorder.fixing("EUR-ESTR", day(-2)).has_value());
        EXPECT_EQ(recorder.take_first_past_miss(), (FixingMiss{"SOFR", day(-1)}));
        EXPECT_FALSE(recorder.take_first_past_miss().has_value());
        // After a take a further miss is recorded again.
        EXPECT_FALSE(recorder.fixing("EUR-ESTR", day(-3)).has_value());
        EXPECT_EQ(recorder.take_first_past_miss(), (FixingMiss{"EUR-ESTR", day(-3)}));
    }
    store.insert("SOFR", day(3), 0.06, P::Materialized);
    RecordingFixingSource recorder(store, kDay);
    EXPECT_TRUE(recorder.is_materialized("SOFR", day(3)));
    EXPECT_FALSE(recorder.is_materialized("SOFR", day(-5)));
}

TEST(RecordingFixingSource, AMonthTheCurveDoesNotReachIsAPastResetOnlyOnceItHasEnded) {
    FixingStore store;
    store.insert("CPURNSA", ymd(2024, 1, 1), 310.0, P::Published);
    const Date june = ymd(2024, 6, 1);
    RecordingFixingSource recorder(store, kDay);
    EXPECT_TRUE(recorder.due_before_curve("CPURNSA", ymd(2024, 1, 1), june).has_value());  // a print counts
    EXPECT_FALSE(recorder.take_first_past_miss().has_value());
    // April is still to come on 15 March: the curve, starting in June, does not reach it.
    EXPECT_FALSE(recorder.due_before_curve("CPURNSA", ymd(2024, 4, 1), june).has_value());
    const auto april = recorder.take_first_past_miss();
    ASSERT_TRUE(april.has_value());
    EXPECT_EQ(*april, (FixingMiss{"CPURNSA", ymd(2024, 4, 1), june}));
    EXPECT_EQ(april->error().display().substr(0, 69),
              "no level for index CPURNSA in April 2024, which is not yet past: the ");
    EXPECT_EQ(april->error().debug(),
              "IndexMonthBeforeCurve { index: \"CPURNSA\", month: 2024-04-01, curve_month: 2024-06-01 }");
    // March has begun but not ended on 15 March: no print of it can be out yet.
    EXPECT_FALSE(recorder.due_before_curve("CPURNSA", ymd(2024, 3, 1), june).has_value());
    EXPECT_EQ(recorder.take_first_past_miss(), (FixingMiss{"CPURNSA", ymd(2024, 3, 1), june}));
    // February ended before the valuation date: a past reset the store lacks.
    EXPECT_FALSE(recorder.due_before_curve("CPURNSA", ymd(2024, 2, 1), june).has_value());
    const auto february = recorder.take_first_past_miss();
    ASSERT_TRUE(february.has_value());
    EXPECT_EQ(february->error(), PricingError::missing_rate_fixing("CPURNSA", ymd(2024, 2, 1)));
}

TEST(RecordingFixingSource, OneMissAmongManyThreads) {
    FixingStore store;
    RecordingFixingSource recorder(store, kDay);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&recorder, t] {
            for (int i = 1; i <= 200; ++i) recorder.fixing("SOFR", day(-(t * 1000 + i)));
        });
    }
    for (auto& thread : threads) thread.join();
    const auto miss = recorder.take_first_past_miss();
    ASSERT_TRUE(miss.has_value());
    EXPECT_EQ(miss->index, "SOFR");
    EXPECT_EQ((kDay - miss->date) % 1000, 1) << "the first miss of whichever thread came first";
    EXPECT_FALSE(recorder.take_first_past_miss().has_value());
}

}  // namespace
}  // namespace zadezozad::market
