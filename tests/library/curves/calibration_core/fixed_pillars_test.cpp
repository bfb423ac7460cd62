#include "curves/calibration_core/fixed_pillars.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "curves/piecewise_discount_curve.hpp"
#include "test_rate_helpers.hpp"

namespace zadezozad::curves {
namespace {

using testing::ymd;
using Pattern = std::vector<std::vector<std::size_t>>;

// Three consecutive unknowns from each of 0 .. columns - 3: one slot's smoothing rows.
Pattern band(std::size_t columns) {
    Pattern rows;
    for (std::size_t j = 0; j + 2 < columns; ++j) rows.push_back({j, j + 1, j + 2});
    return rows;
}

Pattern with(Pattern rows, const Pattern& more) {
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

// Rows `from` .. `to` of a pattern, held flat.
RowPattern flat(const Pattern& rows, std::size_t from, std::size_t to) {
    RowPattern out;
    for (std::size_t r = from; r < to; ++r) {
        out.entries.insert(out.entries.end(), rows[r].begin(), rows[r].end());
        out.close_row();
    }
    return out;
}

TEST(CalibrationFixedPillars, TheFreeUnknownsAreThoseAnUnmatchedOneReaches) {
    struct Case {
        std::string name;
        Pattern rows;
        std::size_t columns;
        std::optional<std::size_t> free;
    };
    const Case cases[] = {
        {"no rows", {}, 2, 0},
        {"each unknown read alone", {{1}, {0}}, 2, std::nullopt},
        {"two quotes on the first of two", {{0}, {0}}, 2, 1},
        {"one row reading both: both free", {{0, 1}}, 2, 0},
        {"a second row reading one of them", {{0, 1}, {1}}, 2, std::nullopt},
        {"a third unknown no row reads", {{0, 1}, {1}}, 3, 2},
        // Two rows over three unknowns, chained: the null space reaches all three.
        {"a chain shorter than its unknowns", {{0, 1}, {1, 2}}, 3, 0},
        {"three rows on one of two", {{0}, {0}, {0}}, 2, 1},
        // The smoothing's band leaves two directions: quotes on two distinct
        // unknowns fix them, quotes on one only fixes that one.
        {"the band alone", band(5), 5, 0},
        {"the band and two quotes apart", with(band(5), {{0}, {4}}), 5, std::nullopt},
        {"the band and two quotes on one unknown", with(band(5), {{0}, {0}}), 5, 1},
        {"the band and one quote reading two", with(band(5), {{1, 3}}), 5, 0},
        // A block the quotes fix beside one they leave free.
        {"a fixed block before a free one", {{0}, {1}, {2, 3}}, 4, 2},
    };
    for (const Case& c : cases) {
        const std::size_t n = c.rows.size();
        EXPECT_EQ(first_free_column(flat(c.rows, 0, n), c.columns), c.free) << c.name;
        // The same rows handed over in two parts.
        const RowPattern head = flat(c.rows, 0, n / 2);
        const RowPattern tail = flat(c.rows, n / 2, n);
        EXPECT_EQ(first_free_column(head, c.columns, &tail), c.free) << c.name << ", in two parts";
    }
}

TEST(CalibrationFixedPillars, ReadsOfRatiosAloneLeaveTheLevelOfWhatTheyTieFree) {
    struct Read {
        std::vector<std::size_t> parameters;
        bool level;
    };
    using Smoothed = std::vector<std::pair<std::size_t, std::size_t>>;
    struct Case {
        std::string name;
        std::vector<Read> reads;
        Smoothed smoothed;
        std::size_t columns;
        std::optional<std::size_t> free;
    };
    const Case cases[] = {
        // Forwards between later pillars: scaling all three factors alike moves none.
        {"forwards alone", {{{0, 1}, false}, {{1, 2}, false}, {{0, 2}, false}}, {}, 3, 0},
        // A deposit reads the curve's start: the level of all it is tied to.
        {"forwards and a deposit", {{{0, 1}, false}, {{1, 2}, false}, {{0}, true}}, {}, 3, std::nullopt},
        {"the deposit read first", {{{0}, true}, {{0, 1}, false}, {{1, 2}, false}}, {}, 3, std::nullopt},
        // Two groups: the second's level no read reaches.
        {"a forward apart", {{{0}, true}, {{1, 2}, false}}, {}, 3, 1},
        // The smoothing reads every pillar's zero rate, so the level.
        {"forwards, smoothed", {{{0, 1}, false}, {{1, 2}, false}}, Smoothed{{0, 3}}, 3, std::nullopt},
        // A second curve's forwards are a level of their own.
        {"a second curve's forwards", {{{0, 1}, true}, {{2, 3}, false}}, Smoothed{{0, 2}}, 4, 2},
    };
    for (const Case& c : cases) {
        LevelTies ties(c.columns);
        for (const Read& read : c.reads) ties.tie(read.parameters, read.level);
        for (const auto& [first, count] : c.smoothed) ties.tie_smoothed(first, count);
        EXPECT_EQ(ties.first_free(), c.free) << c.name;
    }
}

TEST(CalibrationFixedPillars, ADateReadsThePillarsItsSchemeReadsThereAndPastTheLastOne) {
    const Date ref = ymd(2026, 3, 16);
    const std::vector<std::pair<Date, double>> nodes{
        {ymd(2027, 3, 16), 0.96}, {ymd(2028, 3, 16), 0.92}, {ymd(2031, 3, 17), 0.82}};
    const auto curve = [&](Interpolation scheme) {
        return PiecewiseDiscountCurve::from_discount_factors(ref, nodes, scheme).value();
    };
    using Read = std::vector<std::size_t>;
    const PiecewiseDiscountCurve log_linear = curve(Interpolation::LogLinear);
    EXPECT_EQ(log_linear.pillars_read_at(ref), Read{});
    EXPECT_EQ(log_linear.pillars_read_at(ymd(2026, 9, 16)), Read{0});
    EXPECT_EQ(log_linear.pillars_read_at(ymd(2028, 3, 16)), Read{1});
    EXPECT_EQ(log_linear.pillars_read_at(ymd(2029, 3, 16)), (Read{1, 2}));
    // Past the last pillar a discount-factor scheme carries its last segment's
    // forward on; a zero-rate scheme holds its last zero rate.
    EXPECT_EQ(log_linear.pillars_read_at(ymd(2035, 3, 16)), (Read{1, 2}));
    EXPECT_EQ(curve(Interpolation::LinearZero).pillars_read_at(ymd(2035, 3, 16)), Read{2});
    EXPECT_EQ(curve(Interpolation::LinearZero).with_extrapolation(Extrapolation::Continue).pillars_read_at(
                  ymd(2035, 3, 16)),
              (Read{1, 2}));
    EXPECT_EQ(curve(Interpolation::ForwardFlat).pillars_read_at(ymd(2029, 3, 16)), Read{1});
    // A zero-rate scheme holds its first zero rate back to the anchor; inside
    // the grid a spline reads every pillar.
    EXPECT_EQ(curve(Interpolation::NaturalCubic).pillars_read_at(ymd(2026, 9, 16)), Read{0});
    EXPECT_EQ(curve(Interpolation::NaturalCubic).pillars_read_at(ymd(2027, 9, 16)), (Read{0, 1, 2}));
    // Monotone convex reads its neighbours' pillars through knot forwards its
    // positivity bound can hold: at every value, only its own segment's.
    const PiecewiseDiscountCurve convex = curve(Interpolation::ConvexMonotone);
    EXPECT_EQ(convex.pillars_read_at(ymd(2026, 9, 16)), (Read{0, 1}));
    EXPECT_EQ(convex.pillars_read_at(ymd(2026, 9, 16), OrdinateReads::Direct), Read{0});
    EXPECT_EQ(convex.pillars_read_at(ymd(2029, 3, 16)), (Read{0, 1, 2}));
    EXPECT_EQ(convex.pillars_read_at(ymd(2029, 3, 16), OrdinateReads::Direct), (Read{1, 2}));
    EXPECT_EQ(convex.pillars_read_at(ymd(2028, 3, 16), OrdinateReads::Direct), Read{1});
}


// A helper that declares the dates its value reads and reads nothing else.
class DeclaredReads final : public testing::TestHelper {
public:
    DeclaredReads(Date pillar, std::vector<Date> dates, bool ratios_only)
        : TestHelper(pillar, 0.0, CurveRole::discount()), dates_(std::move(dates)), ratios_only_(ratios_only) {}
    ActiveReal implied_quote(const HelperCurves& c) const override { return c.discount_curve().discount(pillar_); }
    CurveReads curve_reads(const HelperCurves&) const override {
        CurveReads reads;
        reads.discount = dates_;
        reads.ratios_only = ratios_only_;
        return reads;
    }

private:
    std::vector<Date> dates_;
    bool ratios_only_;
};

// A bootstrap's list: one pillar per helper at its own pillar date, solved on one slot.
struct OwnPillarList {
    std::vector<CurveSlot> slots;
    std::vector<SharedHelper> helpers;
    std::vector<HelperPlaces> places;

    OwnPillarList(Date ref, const std::vector<std::pair<Date, std::vector<Date>>>& reads, bool ratios_only,
                  Interpolation scheme) {
        std::vector<std::pair<Date, double>> nodes;
        for (const auto& [pillar, dates] : reads) {
            nodes.emplace_back(pillar, 0.9);
            helpers.push_back(std::make_shared<DeclaredReads>(pillar, dates, ratios_only));
        }
        slots.push_back({PiecewiseDiscountCurve::from_discount_factors(ref, nodes, scheme).value(),
                         CurveRole::discount(), "discount"});
        places.assign(helpers.size(), HelperPlaces{CurvePlace::of_slot(0), CurvePlace::absent(), {}});
    }
    bool each_fixes() const { return each_fixes_its_own_pillar(slots.front(), helpers, places, SolveContext{}); }
    std::optional<BootstrapError> refusal() const {
        return unfixed_pillar_refusal(slots, helpers, places, SolveContext{}, false, false);
    }
};

TEST(CalibrationFixedPillars, EachHelperReadingItsOwnPillarShowsNothingIsFree) {
    const Date ref = ymd(2026, 3, 16);
    const Date spot = ymd(2026, 3, 18);
    const Date y1 = ymd(2027, 3, 18), y1_paid = ymd(2027, 3, 22), y2 = ymd(2028, 3, 20), y3 = ymd(2029, 3, 19);
    struct Case {
        std::string name;
        std::vector<std::pair<Date, std::vector<Date>>> reads;
        bool ratios_only;
        bool each_fixes;
        std::optional<Date> refused_at;
    };
    const Case cases[] = {
        {"swaps from spot, each to its own pillar", {{y1, {spot, y1}}, {y2, {spot, y1, y2}}, {y3, {spot, y2, y3}}}, true,
         true, std::nullopt},
        // The one-period swap's payment cancels: its accrual end, short of
        // its pillar, still reads that pillar between the ones around it.
        {"a swap's last read short of its pillar", {{y1_paid, {spot, y1}}, {y2, {spot, y1_paid, y2}}}, true, true,
         std::nullopt},
        // Ratios of the later pillars alone: the first helper reads its own,
        // the later ones tie to the level only through it (a fact the full
        // reading finds, not the shortcut).
        {"forward ratios past the first pillar", {{y1, {spot, y1}}, {y2, {y1, y2}}, {y3, {y2, y3}}}, true, false,
         std::nullopt},
        {"a helper that stops a pillar early", {{y1, {spot, y1}}, {y2, {spot, y1}}, {y3, {spot, y3}}}, true, false, y2},
        {"a ratio of one pillar's factor alone", {{y1, {y1}}, {y2, {spot, y2}}}, true, false, y1},
        {"a level read with no date before the first pillar", {{y1, {y1}}, {y2, {y2}}}, false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        const OwnPillarList list(ref, c.reads, c.ratios_only, Interpolation::LogLinear);
        EXPECT_EQ(list.each_fixes(), c.each_fixes) << c.name;
        const auto refusal = list.refusal();
        ASSERT_EQ(refusal.has_value(), c.refused_at.has_value()) << c.name;
        if (refusal) EXPECT_NE(refusal->display().find(c.refused_at->to_string()), std::string::npos) << c.name;
    }
}

// Every scheme a slot may be solved on.
const Interpolation kSchemes[] = {Interpolation::LogLinear,   Interpolation::LinearZero, Interpolation::ForwardFlat,
                                  Interpolation::ConvexMonotone, Interpolation::LogCubic, Interpolation::NaturalCubic};

// One to five distinct days after a reference date, ascending: a random list's pillars.
std::vector<int> random_pillar_days(std::mt19937& rng) {
    const std::size_t n = 1 + rng() % 5;
    std::vector<int> days;
    while (days.size() < n) {
        const int d = 10 + static_cast<int>(rng() % 3000);
        if (std::find(days.begin(), days.end(), d) == days.end()) days.push_back(d);
    }
    std::sort(days.begin(), days.end());
    return days;
}

// A par rate's reads: payments discounted, period dates projected, and
// whether the value is zero wherever every projected factor is one.
class DeclaredParReads final : public testing::TestHelper {
public:
    DeclaredParReads(Date pillar, std::vector<Date> pays, std::vector<Date> projected, bool zero_where_flat)
        : TestHelper(pillar, 0.0, CurveRole::discount()), pays_(std::move(pays)), projected_(std::move(projected)),
          zero_where_flat_(zero_where_flat) {}
    ActiveReal implied_quote(const HelperCurves& c) const override { return c.discount_curve().discount(pillar_); }
    CurveReads curve_reads(const HelperCurves&) const override {
        CurveReads reads;
        reads.discount = pays_;
        reads.projection = projected_;
        reads.ratios_only = true;
        reads.zero_where_projection_flat = zero_where_flat_;
        return reads;
    }

private:
    std::vector<Date> pays_;
    std::vector<Date> projected_;
    bool zero_where_flat_;
};

TEST(CalibrationFixedPillars, AParRateWhoseProjectionReadsOneFactorReadsNoPillar) {
    // Pillars at the two swaps' last payments. The short swap projects on
    // dates a step scheme reads at one factor: its floating leg is zero and so
    // is its value, and the long swap's one row leaves a pillar free.
    const Date ref = ymd(2026, 3, 16);
    const Date p1 = ymd(2031, 3, 19), p2 = ymd(2033, 3, 21);
    const std::vector<Date> before_p1 = {ymd(2026, 3, 18), ymd(2029, 3, 19), ymd(2031, 3, 18)};
    const std::vector<Date> inside_p1 = {ymd(2031, 3, 20), ymd(2032, 3, 18), ymd(2033, 3, 18)};
    const std::vector<Date> across = {ymd(2026, 3, 18), ymd(2032, 3, 18), ymd(2033, 3, 18)};
    const std::vector<std::pair<Date, double>> base_nodes = {{ymd(2040, 3, 16), 0.6}};
    const std::vector<std::pair<Date, double>> nodes = {{p1, 0.97}, {p2, 0.96}};
    const PiecewiseDiscountCurve base =
        PiecewiseDiscountCurve::from_discount_factors(ref, base_nodes, Interpolation::LogLinear).value();
    struct Case {
        std::string name;
        Interpolation scheme;
        std::vector<Date> short_projection;
        bool zero_where_flat;
        const YieldCurve* base;
        bool refused;
    };
    const Case cases[] = {
        {"step, projected before the first pillar", Interpolation::ForwardFlat, before_p1, true, nullptr, true},
        {"step, projected inside one step", Interpolation::ForwardFlat, inside_p1, true, nullptr, true},
        {"backward step, projected inside one step", Interpolation::BackwardFlat, before_p1, true, nullptr, true},
        {"step, projected across a pillar", Interpolation::ForwardFlat, across, true, nullptr, false},
        {"log-linear reads the first pillar from the anchor", Interpolation::LogLinear, before_p1, true, nullptr,
         false},
        {"a value not zero where its projection is flat", Interpolation::ForwardFlat, before_p1, false, nullptr, false},
        {"over a base the projected ratios are not one", Interpolation::ForwardFlat, before_p1, true, &base, false},
    };
    for (const Case& c : cases) {
        std::vector<CurveSlot> slots;
        slots.push_back({PiecewiseDiscountCurve::from_discount_factors(ref, nodes, c.scheme).value(),
                         CurveRole::discount(), "discount"});
        const Date short_pay = c.short_projection == inside_p1 ? p2 : p1;
        const std::vector<SharedHelper> helpers = {
            std::make_shared<DeclaredParReads>(short_pay, std::vector<Date>{ymd(2027, 3, 19), short_pay},
                                               c.short_projection, c.zero_where_flat),
            std::make_shared<DeclaredParReads>(p2, std::vector<Date>{ymd(2027, 3, 19), p1, p2}, across, true)};
        const std::vector<HelperPlaces> places(2, HelperPlaces{CurvePlace::of_slot(0), CurvePlace::absent(), {}});
        SolveContext context;
        context.base = c.base;
        const auto refusal = unfixed_pillar_refusal(slots, helpers, places, context, false, false);
        EXPECT_EQ(refusal.has_value(), c.refused) << c.name;
    }
}

TEST(CalibrationFixedPillars, WhereEachHelperReadsItsOwnPillarTheWholeReadingFindsNothingFree) {
    // Random lists on every scheme: the shortcut never claims a list the whole reading refuses.
    const Date ref = ymd(2026, 3, 16);
    std::mt19937 rng(7);
    int claimed = 0;
    for (int trial = 0; trial < 600; ++trial) {
        const std::vector<int> days = random_pillar_days(rng);
        std::vector<std::pair<Date, std::vector<Date>>> reads;
        for (const int d : days) {
            std::vector<Date> dates;
            for (std::size_t k = 1 + rng() % 3; k-- > 0;) dates.push_back(ref.add_days(static_cast<int>(rng() % (d + 200)) - 5).value());
            reads.emplace_back(ref.add_days(d).value(), std::move(dates));
        }
        const OwnPillarList list(ref, reads, rng() % 4 != 0, kSchemes[trial % 6]);
        if (!list.each_fixes()) continue;
        ++claimed;
        EXPECT_FALSE(list.refusal().has_value()) << "trial " << trial;
    }
    EXPECT_GT(claimed, 50);
}

TEST(CalibrationFixedPillars, WhereEveryPillarHasAHelperOfItsOwnTheWholeReadingReadsAndFixesEveryOne) {
    // Random lists of more helpers than pillars, each helper's dates drawn at
    // random, on every scheme: where the shortcut claims one, the whole
    // reading reads every pillar and refuses none, with or without a smoothing.
    const Date ref = ymd(2026, 3, 16);
    std::mt19937 rng(11);
    int claimed = 0;
    int declined = 0;
    for (int trial = 0; trial < 900; ++trial) {
        const std::vector<int> days = random_pillar_days(rng);
        const std::size_t n = days.size();
        std::vector<std::pair<Date, double>> nodes;
        for (const int d : days) nodes.emplace_back(ref.add_days(d).value(), 0.9);
        std::vector<CurveSlot> slots;
        slots.push_back({PiecewiseDiscountCurve::from_discount_factors(ref, nodes, kSchemes[trial % 6]).value(),
                         CurveRole::discount(), "discount"});
        std::vector<SharedHelper> helpers;
        const bool ratios_only = rng() % 4 != 0;
        for (std::size_t h = n + rng() % 4; h-- > 0;) {
            std::vector<Date> dates;
            for (std::size_t k = 1 + rng() % 3; k-- > 0;) {
                dates.push_back(ref.add_days(static_cast<int>(rng() % (days.back() + 200)) - 5).value());
            }
            const Date latest = *std::max_element(dates.begin(), dates.end());
            helpers.push_back(std::make_shared<DeclaredReads>(latest, std::move(dates), ratios_only));
        }
        const std::vector<HelperPlaces> places(helpers.size(),
                                               HelperPlaces{CurvePlace::of_slot(0), CurvePlace::absent(), {}});
        if (!quotes_fix_every_pillar(slots.front(), helpers, places, SolveContext{})) {
            ++declined;
            continue;
        }
        ++claimed;
        const QuoteReads reads = quote_reads(slots, helpers, places, SolveContext{});
        std::vector<char> read(n, 0);
        for (const std::size_t p : reads.rows.entries) read[p] = 1;
        EXPECT_EQ(std::count(read.begin(), read.end(), 1), static_cast<std::ptrdiff_t>(n)) << "trial " << trial;
        for (const bool smoothed : {false, true}) {
            EXPECT_FALSE(unfixed_pillar_refusal(slots, helpers, places, SolveContext{}, smoothed, false).has_value())
                << "trial " << trial << (smoothed ? " smoothed" : "");
        }
    }
    EXPECT_GT(claimed, 50);
    EXPECT_GT(declined, 50);
}

}  // namespace
}  // namespace zadezozad::curves
