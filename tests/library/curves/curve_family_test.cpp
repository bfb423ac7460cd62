// Every derived curve against finite differences: its risk rows must be the
// derivatives of its discount factors with respect to the inputs it reports,
// found by bumping one input and rebuilding the whole curve.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/panic.hpp"
#include "curves/composed_discount_curve.hpp"
#include "curves/discount_ratio_curve.hpp"
#include "curves/flat_forward_curve.hpp"
#include "curves/flat_spread_curve.hpp"
#include "curves/fx_implied_curve.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "curves/piecewise_spread_curve.hpp"
#include "curves/repo_quote_curve.hpp"
#include "curves/rolled_curve.hpp"
#include "curves/shocked_curve.hpp"
#include "curves/spread_overlay.hpp"
#include "curves/step_forward_curve.hpp"
#include "curves/translated_curve.hpp"
#include "market/risk_collectors.hpp"

namespace zadezozad::curves {
namespace {

// Builds small curves from fixed dates and rates and checks their prices, risk rows, node dates
// and error values. A table of named builders turns a flat input vector into a curve, and several
// tests walk it, so one new entry is picked up by all of them. Risk checks follow one path: build,
// register the inputs on a recording tape, discount a date, sweep backwards, read the rows, then
// compare with rebuilt curves whose inputs were bumped. That order matters, because a factor
// computed before registration has no link to the input slots. Fixtures unwrap results with
// value(), so a bad fixture fails loudly instead of giving a wrong number.
Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

// Anchor of the fixtures. Tests count days from it, so moving it shifts which pillars the query
// dates fall between and breaks the date texts written out in expected messages.
const Date kRef = ymd(2024, 3, 15);
// Strictly ascending, and five long. The zero-rate vectors, the slicing of joined inputs and the
// expected row counts all rest on this size.
const std::vector<Date> kPillars{ymd(2024, 9, 16), ymd(2025, 3, 17), ymd(2026, 3, 16), ymd(2029, 3, 15),
                                 ymd(2034, 3, 15)};

// Pairs rates with the pillars by position, so it needs at least five rates and ignores later
// ones. The concrete type is returned, not a CurveBox, so callers can also use methods such as
// with_interpolation_split; it still converts to a CurveBox where one is wanted.
std::unique_ptr<PiecewiseDiscountCurve> zero_curve(std::span<const double> zeros,
                                                   Interpolation scheme = Interpolation::LogLinear) {
    std::vector<std::pair<Date, double>> pillars;
    for (std::size_t k = 0; k < kPillars.size(); ++k) pillars.emplace_back(kPillars[k], zeros[k]);
    return std::make_unique<PiecewiseDiscountCurve>(PiecewiseDiscountCurve::from_zero_rates(kRef, pillars, scheme).value());
}

// A curve family: how to build it from a flat list of inputs, the inputs, and
// the query dates. Risk rows are reported in input order.
struct Family {
    // Labels failures and is also the key into the table of expected log-linearity further down,
    // so a new family needs an entry there too.
    std::string name;
    // Must depend on its argument alone and return a fresh curve each time. Finite differences
    // rebuild through it twice per input and query, and a curve shared between calls would carry
    // registration from one into the next.
    std::function<CurveBox(const std::vector<double>&)> build;
    // Flat list in the order of the curve's risk rows: row k is compared with a bump of element k.
    std::vector<double> inputs;
};

// Takes the first list by value and appends to that copy, so the shared constants stay unchanged.
// The order of the arguments decides the order of the risk rows.
std::vector<double> concat(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One rate per pillar. Joined inputs are cut back into blocks of this length, so a list of another
// size would hand rates to the wrong component.
const std::vector<double> kZerosA{0.031, 0.033, 0.035, 0.037, 0.038};
const std::vector<double> kZerosB{0.004, 0.005, 0.0055, 0.006, 0.0062};
const std::vector<double> kZerosC{0.021, 0.022, 0.026, 0.028, 0.03};

// Returns block number index of a joined input list: with five pillars, index 1 covers elements 5
// to 9. The list must reach the end of that block, since subspan does not check. The result
// borrows the vector and is valid only as long as it lives.
std::span<const double> part(const std::vector<double>& x, std::size_t index) {
    return std::span(x).subspan(index * kPillars.size(), kPillars.size());
}

// Values written inside a builder are constants of that family; only what arrives through x counts
// as an input and must come back as a risk row. For example, the flat spread of 0.0125 is fixed,
// so that family has five rows, not six.
std::vector<Family> families() {
    std::vector<Family> out;
    out.push_back({"piecewise (hermite)", [](const auto& x) -> CurveBox { return zero_curve(x, Interpolation::Hermite); },
                   kZerosA});
    // Ten inputs: the first component reads elements 0 to 4 and the second 5 to 9, so the merged
    // rows must number the second component's pillars from 5.
    out.push_back({"composed",
                   [](const auto& x) -> CurveBox {
                       return std::make_unique<ComposedDiscountCurve>(zero_curve(part(x, 0)),
                                                                      zero_curve(part(x, 1), Interpolation::LogCubic));
                   },
                   concat(kZerosA, kZerosB)});
    // Fifteen inputs for three component curves. The third uses another interpolation scheme, so
    // the rows are checked across a mix of schemes and not just where all parts behave alike.
    out.push_back({"ratio",
                   [](const auto& x) -> CurveBox {
                       return std::make_unique<DiscountRatioCurve>(
                           DiscountRatioCurve::create(zero_curve(part(x, 0)), zero_curve(part(x, 1)),
                                                      zero_curve(part(x, 2), Interpolation::LinearZero))
                               .value());
                   },
                   concat(concat(kZerosA, kZerosB), kZerosC)});
    out.push_back({"flat spread",
                   [](const auto& x) -> CurveBox {
                       return std::make_unique<FlatSpreadCurve>(FlatSpreadCurve::create(zero_curve(x), 0.0125).value());
                   },
                   kZerosA});
    // The first date is also a pillar of the base and the others are not, so both shared and
    // separate dates are covered. The list is captured by value below because the builder outlives
    // this function.
    const std::vector<Date> spread_dates{ymd(2025, 3, 17), ymd(2027, 3, 15), ymd(2031, 3, 17)};
    out.push_back({"piecewise spread",
                   [spread_dates](const auto& x) -> CurveBox {
                       std::vector<std::pair<Date, double>> spreads;
                       // The spreads follow the five base rates, so they are elements 5, 6 and 7
                       // of an eight-element list; part(x, 0) picks out the base rates alone.
                       for (std::size_t k = 0; k < 3; ++k) spreads.emplace_back(spread_dates[k], x[kPillars.size() + k]);
                       return std::make_unique<PiecewiseSpreadCurve>(
                           PiecewiseSpreadCurve::create(zero_curve(part(x, 0)), spreads, Interpolation::LogCubic).value());
                   },
                   concat(kZerosA, {0.002, 0.0035, 0.003})});
    // Spot and outrights are constants here, so the rows are those of the base curve's five zero
    // rates. The derivative to the spot is checked in a separate test.
    out.push_back({"fx implied",
                   [](const auto& x) -> CurveBox {
                       std::vector<std::pair<Date, ActiveReal>> forwards{
                           {ymd(2024, 6, 17), 1.0851}, {ymd(2025, 3, 17), 1.0912}, {ymd(2027, 3, 15), 1.1105}};
                       return std::make_unique<FxImpliedCurve>(
                           FxImpliedCurve::create(zero_curve(x), 1.0823, ymd(2024, 3, 19), forwards).value());
                   },
                   kZerosA});
    out.push_back({"fx implied (log cubic)",
                   [](const auto& x) -> CurveBox {
                       std::vector<std::pair<Date, ActiveReal>> forwards{{ymd(2024, 6, 17), 1.0851},
                                                                         {ymd(2025, 3, 17), 1.0912},
                                                                         {ymd(2026, 3, 16), 1.0987},
                                                                         {ymd(2027, 3, 15), 1.1105}};
                       return std::make_unique<FxImpliedCurve>(FxImpliedCurve::create(
                           zero_curve(x), 1.0823, ymd(2024, 3, 19), forwards, Interpolation::LogCubic).value());
                   },
                   kZerosA});
    // No base curve: the quotes themselves are the inputs, so row k is the derivative to quote k.
    // The last of the four quotes is in 2029, which makes the 2030 and 2038 queries extrapolate.
    out.push_back({"repo continuous (log cubic)",
                   [](const auto& x) -> CurveBox {
                       std::vector<std::pair<Date, double>> quotes;
                       for (std::size_t k = 0; k < 4; ++k) quotes.emplace_back(kPillars[k], x[k]);
                       return std::make_unique<RepoQuoteCurve>(
                           RepoQuoteCurve::create(kRef, quotes, RepoQuoteInterp::Continuous, Interpolation::LogCubic)
                               .value());
                   },
                   {0.051, 0.049, 0.047, 0.048}});
    // Both encodings run on the same three quotes. The mode is captured by value, since the loop
    // variable is gone by the time the builder is called.
    for (RepoQuoteInterp mode : {RepoQuoteInterp::Continuous, RepoQuoteInterp::SimpleAct360}) {
        out.push_back({mode == RepoQuoteInterp::Continuous ? "repo continuous" : "repo simple",
                       [mode](const auto& x) -> CurveBox {
                           std::vector<std::pair<Date, double>> quotes;
                           for (std::size_t k = 0; k < 3; ++k) quotes.emplace_back(kPillars[k], x[k]);
                           return std::make_unique<RepoQuoteCurve>(RepoQuoteCurve::create(kRef, quotes, mode).value());
                       },
                       {0.051, 0.049, 0.047}});
    }
    // The source curve is a temporary that is destroyed at the end of the return statement, so the
    // step curve must hold its own values. Its rows are still expected per unit of the source's
    // zero rates, as these are what the bumps move.
    out.push_back({"step forward",
                   [](const auto& x) -> CurveBox {
                       std::vector<time::KnottedDate> knots;
                       for (Date d : kPillars) knots.push_back({time::KnotKind{time::KnotKind::Anonymous{}}, d});
                       return std::make_unique<StepForwardCurve>(StepForwardCurve::from_calibrated(*zero_curve(x), knots).value());
                   },
                   kZerosA});
    // Rolls by 31 days and keeps factors by time to maturity, so a date reads the base curve 31
    // days earlier. The new reference date lies before the earliest risk query, 1 May 2024, so no
    // query falls before the curve starts.
    out.push_back({"rolled",
                   [](const auto& x) -> CurveBox {
                       return std::make_unique<RolledCurve>(RolledCurve::roll_to(zero_curve(x), ymd(2024, 4, 15)));
                   },
                   kZerosA});
    // Same new date as the rolled family, but calendar dates keep their meaning: factors are
    // restated so that the new reference date has factor 1. Rows therefore depend on the base at
    // two dates, the query and the new start.
    out.push_back({"translated",
                   [](const auto& x) -> CurveBox {
                       return std::make_unique<TranslatedCurve>(
                           TranslatedCurve::create(zero_curve(x), ymd(2024, 4, 15)).value());
                   },
                   kZerosA});
    // The shock sizes are constants here, so the rows are the base pillars' alone; the shocks' own
    // derivatives come through a separate method with its own test.
    out.push_back({"shocked",
                   [](const auto& x) -> CurveBox {
                       std::vector<ShockNode> nodes{{1.0, "1Y", 0.001}, {5.0, "5Y", -0.0005}};
                       return std::make_unique<ShockedCurve>(ShockedCurve::term(zero_curve(x), nodes).value());
                   },
                   kZerosA});
    return out;
}

// Reads a plain number: the curve is built anew and never registered. The temporary curve lives
// until the end of the expression, long enough for value() to be taken from its result.
double discount_at(const Family& family, const std::vector<double>& inputs, Date date) {
    return family.build(inputs)->discount(date).value();
}

TEST(CurvesFamily, RiskRowsMatchFiniteDifferences) {
    // One date in each kind of region: before the first pillar, between the second and third,
    // between the fourth and fifth, and past the last one.
    const Date queries[] = {ymd(2024, 5, 1), ymd(2025, 11, 20), ymd(2030, 7, 7), ymd(2038, 1, 1)};
    for (const Family& family : families()) {
        for (Date query : queries) {
            // Declared outside the recording because the comparison runs after the tape's work is
            // done, and rebuilding curves there keeps the bumps off the tape.
            std::vector<PillarRiskRow> rows;
            auto ok = with_recording_tape([&](Tape& tape) {
                CurveBox curve = family.build(family.inputs);
                curve->register_pillars_as_inputs();
                ActiveReal df = curve->discount(query);
                // Seeds the discount factor and propagates adjoints back to the registered inputs.
                // The rows are read from the tape after this; before the sweep there would be no
                // derivatives to read.
                seed_and_sweep(tape, df);
                rows = curve->risk_contributions(tape).value();
            });
            ASSERT_TRUE(ok.has_value());
            ASSERT_EQ(rows.size(), family.inputs.size()) << family.name;
            for (std::size_t k = 0; k < rows.size(); ++k) {
                EXPECT_EQ(rows[k].index, k) << family.name;
                // Central difference with a step of a hundredth of a basis point: 0.031 becomes
                // 0.031001 and 0.030999. Rounding contributes about 1e-16 / 1e-6 = 1e-10, well
                // inside the tolerance, and the error of the formula shrinks with the square of
                // the step.
                const double h = 1e-6;
                auto up = family.inputs, down = family.inputs;
                up[k] += h;
                down[k] -= h;
                // Pillar rows are per unit zero rate of the discount pillar; the
                // chain rule of the base discount factor is already inside.
                const double fd = (discount_at(family, up, query) - discount_at(family, down, query)) / (2 * h);
                // The tolerance is absolute for derivatives up to 1 and relative above. A
                // derivative of -0.3 may be off by 1e-7, one of -8 by 8e-7.
                EXPECT_NEAR(rows[k].value, fd, 1e-7 * std::max(1.0, std::fabs(fd)))
                    << family.name << " at " << query.to_string() << " input " << k;
            }
        }
    }
}

TEST(CurvesFamily, RunsOfDaysEqualTheFactorsOneByOne) {
    // Every derived curve, and shocks stacked on a shock (a scenario moving
    // one curve twice), read over forty years of days from their first day.
    std::vector<std::pair<std::string, CurveBox>> curves;
    for (const Family& family : families()) curves.emplace_back(family.name, family.build(family.inputs));
    // Adds 0.0025 to each zero rate. It is the inner layer of the stacked curve below, which works
    // on a clone of it.
    auto parallel = ShockedCurve::parallel(zero_curve(kZerosA), "up", 0.0025).value();
    // A tent: the shift is zero at two years, falls linearly to -0.001 at four and returns to zero
    // at six, so three years gets -0.0005. Stacked on the parallel shift, the four-year rate moves
    // by 0.0025 - 0.001 = 0.0015 in total.
    std::vector<ShockNode> tent{{2.0, "2Y", 0.0}, {4.0, "4Y", -0.001}, {6.0, "6Y", 0.0}};
    curves.emplace_back("stacked", std::make_unique<ShockedCurve>(
                                       ShockedCurve::term(parallel.clone_box(), tent).value()));
    // Rolled on with its factors kept by time to maturity, a day and a week.
    for (const std::int64_t days : {1, 7}) {
        // The roll length and the new reference date are separate arguments; both come from the
        // same days value here so that they agree.
        curves.emplace_back("rolled " + std::to_string(days),
                            std::make_unique<RolledCurve>(zero_curve(kZerosA), days, kRef.add_days(days).value()));
    }
    for (const auto& [name, curve] : curves) {
        // Taken from each curve, since the rolled and translated ones start later than kRef.
        const Date first = curve->reference_date();
        // 14,600 consecutive days, reaching early 2064. That crosses the pillars and continues
        // some thirty years past the last one, so a run is tested inside segments, across their
        // borders and in extrapolation.
        std::vector<double> run(40 * 365);
        curve->discount_run(first, run);
        for (std::size_t k = 0; k < run.size(); ++k) {
            // Compared for exact equality, so a faster path for runs has to round exactly as the
            // single read does. The assertion ends the test at the first difference instead of
            // reporting thousands of days.
            ASSERT_EQ(run[k], curve->discount(first.add_days(std::int64_t(k)).value()).value()) << name << " day " << k;
        }
    }
}

TEST(CurvesFamily, ShocksAndSpotReportTheirOwnDerivatives) {
    // About 3.47 years after the reference date, between the two shock nodes, so both have weight:
    // roughly 0.38 for the one-year node and 0.62 for the five-year node. A date outside them
    // would leave one derivative at zero.
    const Date query = ymd(2027, 9, 1);
    // Shock rows carry labels and per-unit-shift derivatives.
    auto shocked = [&](double s1, double s5) {
        std::vector<ShockNode> nodes{{1.0, "1Y", s1}, {5.0, "5Y", s5}};
        return ShockedCurve::term(zero_curve(kZerosA), nodes).value();
    };
    auto ok = with_recording_tape([&](Tape& tape) {
        auto curve = shocked(0.001, -0.0005);
        // Before registration the result is absent, which a caller can tell apart from shocks with
        // zero sensitivity.
        EXPECT_FALSE(curve.scenario_shock_contributions(tape).has_value());
        curve.register_pillars_as_inputs();
        const auto slots = curve.magnitudes();
        curve.register_pillars_as_inputs();  // shocks keep their first slots
        EXPECT_EQ(curve.magnitudes()[0].slot(), slots[0].slot());
        ActiveReal df = curve.discount(query);
        seed_and_sweep(tape, df);
        const auto rows = curve.scenario_shock_contributions(tape).value();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1].label, "5Y");
        // These bumped curves are built while recording but never registered, and the rows have
        // already been read, so they cannot change the values being checked. The divisor 2e-6 is
        // twice the step.
        const double fd1 = (shocked(0.001 + 1e-6, -0.0005).discount(query).value() -
                            shocked(0.001 - 1e-6, -0.0005).discount(query).value()) / 2e-6;
        // Purely relative tolerance, which works because the query date gives the one-year shock a
        // derivative well away from zero.
        EXPECT_NEAR(rows[0].value, fd1, 1e-7 * std::fabs(fd1));
        // A clone starts without slots, so it does not stay tied to the tape its source was
        // registered on. The cast holds because cloning a shocked curve gives another one.
        EXPECT_FALSE(static_cast<ShockedCurve&>(*curve.clone_box()).magnitudes()[0].has_slot());
    });
    ASSERT_TRUE(ok.has_value());

    // The FX spot's derivative is read from its slot, not from the pillar rows.
    auto fx = [&](double spot) {
        // Outrights on both sides of the query date, so the spot matters through an interpolated
        // point and not only at a quoted one.
        std::vector<std::pair<Date, ActiveReal>> forwards{{ymd(2025, 3, 17), 1.0912}, {ymd(2029, 3, 15), 1.1305}};
        return FxImpliedCurve::create(zero_curve(kZerosA), spot, ymd(2024, 3, 19), forwards).value();
    };
    ok = with_recording_tape([&](Tape& tape) {
        auto curve = fx(1.0823);
        // The returned list ends with the spot, which is why back() picks its slot below.
        const auto inputs = curve.register_pillars_as_inputs();
        ActiveReal df = curve.discount(query);
        seed_and_sweep(tape, df);
        const double fd = (fx(1.0823 + 1e-6).discount(query).value() - fx(1.0823 - 1e-6).discount(query).value()) / 2e-6;
        EXPECT_NEAR(tape.adjoint(inputs.back().slot()), fd, 1e-7);
        // Five rows, one per base pillar. The spot is registered but left out of them, so a caller
        // who wants all the risk has to read its adjoint as well.
        EXPECT_EQ(curve.risk_contributions(tape)->size(), kPillars.size());
    });
    ASSERT_TRUE(ok.has_value());
}

TEST(CurvesFamily, FxImpliedCacheFollowsRegistration) {
    // Outrights equal to the spot make each ratio of forward to spot exactly 1. The FX part then
    // has no effect and the result can be written with the base curve alone.
    std::vector<std::pair<Date, ActiveReal>> same{{ymd(2025, 3, 19), 1.25}, {ymd(2026, 3, 19), 1.25}};
    auto curve = FxImpliedCurve::create(zero_curve(kZerosA), 1.25, ymd(2024, 3, 19), same).value();
    EXPECT_NEAR(curve.discount(ymd(2024, 3, 19)).value(), 1.0, 1e-15);
    // A forward equal to the spot re-anchors the base at the spot date.
    const auto base = zero_curve(kZerosA);
    EXPECT_NEAR(curve.discount(ymd(2025, 8, 1)).value(),
                base->discount(ymd(2025, 8, 1)).value() / base->discount(ymd(2024, 3, 19)).value(), 1e-15);
    // The discounts above have already filled the cache with values that carry no slots. Reading
    // the count here, after those calls, lets the test see that registration makes a new
    // generation; kept values would leave the spot with a zero adjoint.
    const auto generation = curve.cache_generation();
    auto ok = with_recording_tape([&](Tape& tape) {
        curve.register_pillars_as_inputs();
        EXPECT_EQ(curve.cache_generation(), generation + 1);
        ActiveReal df = curve.discount(ymd(2025, 8, 1));
        seed_and_sweep(tape, df);
        EXPECT_NE(tape.adjoint(curve.spot().slot()), 0.0);  // the spot's new slot reached the result
    });
    ASSERT_TRUE(ok.has_value());
    // Bad input comes back as an error value with its own kind: dates out of order, a spot that is
    // not a number, and a scheme that create rejects for these outrights.
    const std::vector<std::pair<Date, ActiveReal>> reversed{{ymd(2026, 3, 19), 1.25}, {ymd(2025, 3, 19), 1.25}};
    EXPECT_EQ(FxImpliedCurve::create(zero_curve(kZerosA), 1.25, ymd(2024, 3, 19), reversed).error().kind,
              CurveError::Kind::NotAscending);
    EXPECT_EQ(FxImpliedCurve::create(zero_curve(kZerosA), std::nan(""), ymd(2024, 3, 19), same).error().kind,
              CurveError::Kind::NonFinite);
    EXPECT_EQ(FxImpliedCurve::create(zero_curve(kZerosA), 1.25, ymd(2024, 3, 19), same, Interpolation::LinearZero)
                  .error()
                  .kind,
              CurveError::Kind::SchemeCannotReproduce);
}

TEST(CurvesFamily, RepoQuoteCurveAtItsQuotes) {
    // Placed 90 and 360 days out so that Act/360 fractions are exact, 0.25 and 1. The factors are
    // then 1 / (1 + 0.05 * 0.25) and 1 / 1.052, with no compounding inside the year.
    const std::vector<std::pair<Date, double>> quotes{{kRef.add_days(90).value(), 0.05},
                                                      {kRef.add_days(360).value(), 0.052}};
    // The encoding matters between quotes, not at them, so both must give the same factors here.
    for (RepoQuoteInterp mode : {RepoQuoteInterp::Continuous, RepoQuoteInterp::SimpleAct360}) {
        const auto curve = RepoQuoteCurve::create(kRef, quotes, mode).value();
        EXPECT_NEAR(curve.discount(kRef.add_days(360).value()).value(), 1.0 / 1.052, 1e-15);
        EXPECT_NEAR(curve.discount(kRef.add_days(90).value()).value(), 1.0 / (1.0 + 0.05 * 0.25), 1e-15);
        // Before the first quote both encodings hold its zero rate from 1 at the reference date.
        EXPECT_EQ(curve.discount(kRef).value(), 1.0);
        // A third of the way to the first quote at a constant continuous rate: the factor there is
        // 1 / 1.0125, so this date has 1.0125 to the power -1/3, about 0.99587.
        EXPECT_NEAR(curve.discount(kRef.add_days(30).value()).value(), std::pow(1.0 + 0.05 * 0.25, -1.0 / 3.0),
                    1e-15);
        // A tape with nothing recorded. A curve never registered must report no rows, not zeros.
        Tape unused;
        EXPECT_FALSE(curve.risk_contributions(unused).has_value());
    }
    // A rate of -2 over a full year of 360 days gives 1 + (-2) = -1, hence a negative discount
    // factor, which has no logarithm to interpolate.
    const std::vector<std::pair<Date, double>> broken{{kRef.add_days(360).value(), -2.0}};
    EXPECT_EQ(RepoQuoteCurve::create(kRef, broken, RepoQuoteInterp::Continuous).error().kind,
              CurveError::Kind::NonPositiveDiscount);
}

TEST(CurvesFamily, SpreadCurves) {
    const auto base = zero_curve(kZerosA);
    // Exactly one year on an Actual/365 count, so a spread of 0.01 multiplies the base factor by
    // exp(-0.01).
    const Date one_year = kRef.add_days(365).value();
    auto flat0 = FlatSpreadCurve::create(base->clone_box(), 0.0).value();
    // Exact equality: a zero spread multiplies by exp(0), which is 1, and leaves no rounding
    // behind.
    EXPECT_EQ(flat0.discount(one_year).value(), base->discount(one_year).value());
    auto flat = FlatSpreadCurve::create(base->clone_box(), 0.01).value();
    EXPECT_NEAR(flat.discount(one_year).value(), base->discount(one_year).value() * std::exp(-0.01), 1e-16);
    EXPECT_EQ(FlatSpreadCurve::create(base->clone_box(), std::nan("")).error().kind, CurveError::Kind::NonFinite);

    // Refers to the base curve instead of owning it, so base must outlive it. It has to price
    // exactly as the owning flat spread curve does, and so does the clone taken next.
    const SpreadOverlay overlay(*base, 0.01);
    EXPECT_EQ(overlay.discount(one_year).value(), flat.discount(one_year).value());
    CurveBox owned = overlay.clone_box();
    EXPECT_EQ(owned->discount(one_year).value(), flat.discount(one_year).value());
    // Registration changes a curve, so this needs an object that is not const. An overlay answers
    // with InternalError, since its base belongs to someone else.
    SpreadOverlay mutable_overlay(*base, 0.01);
    EXPECT_THROW(mutable_overlay.register_pillars_as_inputs(), InternalError);

    // No pillars: the base itself, and only the base's rows.
    auto empty = PiecewiseSpreadCurve::create(base->clone_box(), {}).value();
    EXPECT_EQ(empty.discount(one_year).value(), base->discount(one_year).value());
    const std::vector<std::pair<Date, double>> spreads{{ymd(2025, 3, 17), 0.002}, {ymd(2027, 3, 15), 0.003}};
    EXPECT_EQ(PiecewiseSpreadCurve::create(base->clone_box(), spreads, Interpolation::NaturalCubic).error().kind,
              CurveError::Kind::SchemeCannotReproduce);
    auto curve = PiecewiseSpreadCurve::create(base->clone_box(), spreads).value();
    // Near 0.003 neighbouring doubles are about 4.3e-19 apart, so this allows roughly two
    // roundings: a pillar must give back its own spread.
    EXPECT_NEAR(curve.spread_at(ymd(2027, 3, 15)).value(), 0.003, 1e-18);
    auto ok = with_recording_tape([&](Tape& tape) {
        curve.register_pillars_as_inputs();
        // Kept before registering again. Unlike the shocked curve, which keeps its first slots,
        // this curve takes new ones each time, so rows must be read against the latest
        // registration.
        const auto first = curve.spreads()[0].slot();
        const auto inputs = curve.register_pillars_as_inputs();
        EXPECT_NE(curve.spreads()[0].slot(), first);
        // Base inputs come first and spreads last, in pillar order, matching the order of the risk
        // rows.
        EXPECT_EQ(inputs.back().slot(), curve.spreads().back().slot());
        ActiveReal df = curve.discount(ymd(2026, 1, 1));
        seed_and_sweep(tape, df);
        const auto rows = curve.risk_contributions(tape).value();
        // Five base rows and two spread rows. The first spread continues the numbering at 5, and
        // the second, at 6, must carry its own date. The discount date lies between the two spread
        // dates, so both take part.
        ASSERT_EQ(rows.size(), kPillars.size() + 2);
        EXPECT_EQ(rows[kPillars.size()].index, kPillars.size());
        EXPECT_EQ(rows[kPillars.size() + 1].date, ymd(2027, 3, 15));
    });
    ASSERT_TRUE(ok.has_value());
}

TEST(CurvesFamily, CompositesMergeRowsAndShareCurves) {
    // a reports indices 0..4, b reports 0..4: merged 0..9. A component without
    // rows adds nothing and shifts nothing.
    ComposedDiscountCurve composed(std::make_unique<FlatForwardCurve>(FlatForwardCurve::continuous(kRef, 0.02).value()),
                                   zero_curve(kZerosB));
    // The flat forward component has an empty row list, so the second component's first pillar
    // must keep index 0.
    auto ok = with_recording_tape([&](Tape& tape) {
        composed.register_pillars_as_inputs();
        ActiveReal df = composed.discount(ymd(2030, 1, 1));
        seed_and_sweep(tape, df);
        const auto rows = composed.risk_contributions(tape).value();
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows.front().index, 0u);
    });
    ASSERT_TRUE(ok.has_value());
    // Absent rows are not the same as an empty list. Two components that both have nothing to
    // report merge to an absent result, so a composite that was not registered is not mistaken for
    // one without risk.
    std::vector<RiskRows> parts{std::nullopt, std::nullopt};
    EXPECT_FALSE(merge_risk_rows(parts).has_value());

    // A shared curve with a second owner cannot be registered through a
    // composite; its clone can.
    SharedCurve shared = zero_curve(kZerosA);
    // The local variable and the composite now both own the curve. Registering through the
    // composite would change what the other owner reads, so it throws; cloning copies the
    // components, and the copy registers all ten inputs.
    auto from_shared = ComposedDiscountCurve::from_shared(shared, zero_curve(kZerosB));
    ok = with_recording_tape([&](Tape&) {
        EXPECT_THROW(from_shared.register_pillars_as_inputs(), InternalError);
        CurveBox copy = from_shared.clone_box();
        EXPECT_EQ(copy->register_pillars_as_inputs().size(), 2 * kPillars.size());
    });
    ASSERT_TRUE(ok.has_value());
    EXPECT_FALSE(shared->risk_contributions(Tape()).has_value());  // the shared curve kept no slots

    // The components must start on the same date, and the message names the offending part with
    // both dates. Callers may show this text, so it is compared word for word.
    EXPECT_EQ(DiscountRatioCurve::create(zero_curve(kZerosA),
                                         std::make_unique<FlatForwardCurve>(
                                             FlatForwardCurve::continuous(ymd(2024, 3, 18), 0.01).value()),
                                         zero_curve(kZerosC))
                  .error()
                  .display(),
              "numerator curve reference date 2024-03-18 does not match the base curve's 2024-03-15");
}

// Every kind reports the dates where its log discount factor may bend, and
// says whether it is linear in days between them: integrals against a curve
// (a CDS's protection leg) are taken in closed form between those dates, so
// a kind that claimed too much would be integrated as another curve.
TEST(CurvesFamily, EachKindReportsWhereItBends) {
    struct Kind {
        std::string name;
        CurveBox curve;
        // What the curve should claim about itself. When true, the claim is also tested day by
        // day; when false, only the node list and the flag are.
        bool log_linear;
        std::vector<Date> nodes;  // that must be among its nodes
    };
    const std::vector<Date> spread_dates{ymd(2025, 3, 17), ymd(2027, 3, 15)};
    // The second spread is a parameter so that the same two dates can give equal or unequal
    // spreads.
    const auto spread = [&](double second) -> CurveBox {
        std::vector<std::pair<Date, double>> pillars{{spread_dates[0], 0.002}, {spread_dates[1], second}};
        return std::make_unique<PiecewiseSpreadCurve>(
            PiecewiseSpreadCurve::create(zero_curve(kZerosA), pillars).value());
    };
    // Moves a curve held by value into a box, keeping its concrete type. The argument must be a
    // finished curve, not an expected result.
    const auto boxed = [](auto curve) -> CurveBox { return std::make_unique<decltype(curve)>(std::move(curve)); };
    // Holds 2025-03-17 twice, as pillar and as spread date. That does no harm in a list of dates
    // to look up, whereas the curve's own list must merge the two.
    std::vector<Date> spread_nodes = kPillars;
    spread_nodes.insert(spread_nodes.end(), spread_dates.begin(), spread_dates.end());
    std::vector<Kind> kinds;
    // Expected flags for the shared families, whose components are partly cubic or linear in the
    // zero rate. Composed and ratio are false here for that reason and true further down, where
    // each part is log-linear.
    const std::map<std::string, bool> family_log_linear{
        {"piecewise (hermite)", false}, {"composed", false}, {"ratio", false}, {"flat spread", true},
        {"piecewise spread", false}, {"fx implied", false}, {"repo continuous", false}, {"repo simple", true},
        {"fx implied (log cubic)", false}, {"repo continuous (log cubic)", false},
        {"step forward", true}, {"rolled", true}, {"translated", true}, {"shocked", false}};
    for (const Family& family : families()) {
        // Stops with the family's name when the table has no entry, before at() would throw
        // without naming it.
        ASSERT_TRUE(family_log_linear.contains(family.name)) << family.name;
        kinds.push_back({family.name, family.build(family.inputs), family_log_linear.at(family.name), {}});
    }
    // Equal spreads give flat-forward factors, but each pillar's own move
    // (its weight times time) bends, and risk integrates that move too.
    kinds.push_back({"piecewise spread, even", spread(0.002), false, spread_nodes});
    kinds.push_back({"piecewise spread, uneven", spread(0.004), false, spread_nodes});
    // With a single pillar the spread is constant, so its exponent is the spread times time, a
    // straight line. That is why this kind is log-linear while two pillars are not.
    const auto one_spread = [&]() -> CurveBox {
        const std::vector<std::pair<Date, double>> pillar{{spread_dates[0], 0.002}};
        return std::make_unique<PiecewiseSpreadCurve>(PiecewiseSpreadCurve::create(zero_curve(kZerosA), pillar).value());
    };
    std::vector<Date> one_spread_nodes = kPillars;
    one_spread_nodes.push_back(spread_dates[0]);
    kinds.push_back({"piecewise spread, one pillar", one_spread(), true, one_spread_nodes});
    kinds.push_back({"composed, log-linear", boxed(ComposedDiscountCurve(zero_curve(kZerosA), one_spread())), true,
                     one_spread_nodes});
    // The log of a product or quotient is a sum or difference of logs, so three log-linear parts
    // on the same pillars give a log-linear whole with the same nodes.
    kinds.push_back({"ratio, log-linear",
                     boxed(DiscountRatioCurve::create(zero_curve(kZerosA), zero_curve(kZerosB), zero_curve(kZerosC))
                               .value()),
                     true, kPillars});
    kinds.push_back({"flat spread over a one-pillar spread",
                     boxed(FlatSpreadCurve::create(one_spread(), -0.01).value()), true, one_spread_nodes});
    kinds.push_back({"flat forward", boxed(FlatForwardCurve::continuous(kRef, 0.04).value()), true, {kRef}});
    // A step scheme's factor jumps at its pillars: read by the day, it is
    // log-linear between each jump's day and the day before.
    std::vector<Date> jumps = kPillars;
    // A jump between two days bends the second difference on both sides of it, so two neighbouring
    // days are needed. The pillar of 16 September 2024 thus also requires 15 September.
    for (const Date d : kPillars) jumps.push_back(d.add_days(-1).value());
    kinds.push_back({"forward flat", zero_curve(kZerosA, Interpolation::ForwardFlat), true, jumps});
    // Appended after the forward-flat case has copied the list: the backward-flat curve must also
    // report the day after the reference date, where its first step away from 1 is seen.
    jumps.push_back(kRef.add_days(1).value());
    kinds.push_back({"backward flat", zero_curve(kZerosA, Interpolation::BackwardFlat), true, jumps});
    // Steps are expected only behind the split at the third pillar, so the dates required are the
    // day after it and the day before the fourth.
    kinds.push_back({"log-linear, then backward flat",
                     boxed(zero_curve(kZerosA)
                               ->with_interpolation_split(kPillars[2], Interpolation::BackwardFlat)
                               .value()),
                     true, {kPillars[2].add_days(1).value(), kPillars[3].add_days(-1).value()}});
    // The reverse order: the front part still owes its step dates, and the cubic tail alone is
    // enough to make the whole curve not log-linear.
    kinds.push_back({"backward flat, then cubic",
                     boxed(zero_curve(kZerosA, Interpolation::BackwardFlat)
                               ->with_interpolation_split(kPillars[2], Interpolation::NaturalCubic)
                               .value()),
                     false, {kRef.add_days(1).value(), kPillars[1].add_days(-1).value()}});
    // A simple rate gives 1 / (1 + r t), whose logarithm curves everywhere, so no set of nodes
    // would make it piecewise linear.
    const time::RateConvention simple{time::DayCountFraction::Act360, time::Compounding::Simple,
                                      time::Frequency::Annual};
    kinds.push_back({"flat forward, simple",
                     boxed(FlatForwardCurve::create(kRef, 0.04, simple, standard_anchor(kRef)).value()), false, {}});
    const std::vector<std::pair<Date, ActiveReal>> forwards{{ymd(2024, 6, 17), 1.0851}, {ymd(2025, 3, 17), 1.0912}};
    // An FX-implied curve may bend at the base's pillars, at the spot date and at each outright's
    // date, so all three groups are required.
    std::vector<Date> fx_nodes = kPillars;
    fx_nodes.insert(fx_nodes.end(), {ymd(2024, 3, 19), ymd(2024, 6, 17), ymd(2025, 3, 17)});
    kinds.push_back({"fx implied, nodes",
                     boxed(FxImpliedCurve::create(zero_curve(kZerosA), 1.0823, ymd(2024, 3, 19), forwards).value()),
                     false, fx_nodes});
    std::vector<time::KnottedDate> knots;
    for (Date d : kPillars) knots.push_back({time::KnotKind{time::KnotKind::Anonymous{}}, d});
    kinds.push_back({"step forward, nodes",
                     boxed(StepForwardCurve::from_calibrated(*zero_curve(kZerosA), knots).value()), true, kPillars});
    const std::vector<std::pair<Date, double>> quotes{{kPillars[0], 0.05}, {kPillars[1], 0.049}};
    kinds.push_back({"repo, nodes", boxed(RepoQuoteCurve::create(kRef, quotes, RepoQuoteInterp::Continuous).value()),
                     false, {kPillars[0], kPillars[1]}});
    // Kept in a named variable because the overlay only refers to it and is read after the loop.
    const auto plain = zero_curve(kZerosA);
    const SpreadOverlay overlay(*plain, 0.01);

    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::vector<Date> nodes = kind.curve->node_dates();
        // Ascending order is checked first because the binary searches below depend on it. Finding
        // no equal neighbours then makes the order strict, so each date appears once.
        EXPECT_TRUE(std::is_sorted(nodes.begin(), nodes.end()));
        EXPECT_EQ(std::adjacent_find(nodes.begin(), nodes.end()), nodes.end());
        for (const Date d : kind.nodes) {
            EXPECT_TRUE(std::binary_search(nodes.begin(), nodes.end(), d)) << d.to_string();
        }
        EXPECT_EQ(kind.curve->log_linear_between_nodes(), kind.log_linear);
        if (!kind.log_linear) continue;
        // Linear in days: no second difference off the nodes, for twelve years.
        const YieldCurve& c = *kind.curve;
        const Date first = c.reference_date();
        const auto log_df = [&](Date d) { return std::log(c.discount(d).value()); };
        // Adds the neighbours' logs and subtracts twice the middle one: on a straight line, -1, -2
        // and -3 units give -3 + 4 - 1 = 0. Day 1 is the first with a neighbour on each side, and
        // 4,380 days run two years past the last pillar.
        for (std::int64_t day = 1; day < 12 * 365; ++day) {
            const Date d = first.add_days(day).value();
            if (std::binary_search(nodes.begin(), nodes.end(), d)) continue;
            const double bend = log_df(d.add_days(1).value()) - 2.0 * log_df(d) + log_df(d.add_days(-1).value());
            // Far above the rounding of three logarithms and far below a real bend: a change of
            // 0.001 in the forward rate would show as 0.001 / 365, about 2.7e-6.
            ASSERT_NEAR(bend, 0.0, 1e-13) << d.to_string();
        }
    }
    // A borrowed overlay bends where its base does.
    EXPECT_EQ(overlay.node_dates(), plain->node_dates());
    EXPECT_TRUE(overlay.log_linear_between_nodes());
}

TEST(CurvesFamily, AFlatForwardInATimeNotOfDaysBendsOnlyWhereThatTimeSteps) {
    // New start for the rolled and translated cases and the date of the single spread, kept 45
    // days away from the reference date so the moved time origin matters.
    const Date later = kRef.add_days(45).value();
    const auto flat = [](time::DayCountFraction day_count, time::Compounding compounding) -> CurveBox {
        // The convention and the anchor use the same day count, so accrual and time origin follow
        // one clock. The log factor is a rate times that time, and it bends where a calendar day
        // adds a different fraction: under Act/Act ISDA a day is 1/366 in 2024 and 1/365 in 2025.
        const time::RateConvention convention{day_count, compounding, time::Frequency::Annual};
        return std::make_unique<FlatForwardCurve>(
            FlatForwardCurve::create(kRef, 0.04, convention, time::TauAnchor::from_day_count(day_count, kRef)).value());
    };
    struct Case {
        std::string name;
        CurveBox curve;
        // Refers to linearity between the kinks of time, not between the nodes. Between nodes
        // alone, the test expects false for each case.
        bool log_linear;
    };
    std::vector<Case> cases;
    using DayCount = time::DayCountFraction;
    for (const DayCount day_count : {DayCount::Thirty360, DayCount::ActActIsda}) {
        // A factory, not one curve, because each derived curve takes ownership of the box it is
        // given.
        const auto continuous = [&] { return flat(day_count, time::Compounding::Continuous); };
        const std::string code(day_count.code());
        cases.push_back({code + " continuous", continuous(), true});
        // Compounding keeps the log linear in time, as -t ln(1 + r), so it bends only where time
        // does. The simple rate below has -ln(1 + r t) and is curved throughout.
        cases.push_back({code + " annual", flat(day_count, time::Compounding::Compounded), true});
        cases.push_back(
            {code + " rolled", std::make_unique<RolledCurve>(RolledCurve::roll_to(continuous(), later)), true});
        cases.push_back({code + " translated",
                         std::make_unique<TranslatedCurve>(TranslatedCurve::create(continuous(), later).value()),
                         true});
        cases.push_back({code + " shifted",
                         std::make_unique<ShockedCurve>(ShockedCurve::parallel(continuous(), "up", 0.0025).value()),
                         true});
        cases.push_back({code + " simple", flat(day_count, time::Compounding::Simple), false});
        // Curves built over others step where any part's time does, and are
        // log-linear between only where every part is.
        cases.push_back({code + " ratio",
                         std::make_unique<DiscountRatioCurve>(
                             DiscountRatioCurve::create(continuous(), continuous(), zero_curve(kZerosA)).value()),
                         true});
        // One simple-rate part is enough to make the whole fail, even though the other two are
        // linear in the same time.
        cases.push_back({code + " ratio over simple",
                         std::make_unique<DiscountRatioCurve>(
                             DiscountRatioCurve::create(continuous(), flat(day_count, time::Compounding::Simple),
                                                        continuous())
                                 .value()),
                         false});
        cases.push_back({code + " composed",
                         std::make_unique<ComposedDiscountCurve>(continuous(), zero_curve(kZerosA)), true});
        cases.push_back({code + " one-pillar spread",
                         std::make_unique<PiecewiseSpreadCurve>(
                             PiecewiseSpreadCurve::create(continuous(), std::vector{std::pair{later, 0.002}}).value()),
                         true});
        const std::vector<std::pair<Date, ActiveReal>> outrights{{ymd(2025, 3, 17), ActiveReal(1.0912)},
                                                                  {ymd(2027, 3, 15), ActiveReal(1.1105)}};
        // Same outrights as the next case, but with a step scheme. Only the scheme differs between
        // the two, and with it the expected flag.
        cases.push_back({code + " fx implied stepped",
                         std::make_unique<FxImpliedCurve>(FxImpliedCurve::create(continuous(), ActiveReal(1.0823), kRef,
                                                                                 outrights, Interpolation::BackwardFlat)
                                                              .value()),
                         true});
        cases.push_back({code + " fx implied log-linear",
                         std::make_unique<FxImpliedCurve>(
                             FxImpliedCurve::create(continuous(), ActiveReal(1.0823), kRef, outrights).value()),
                         false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const YieldCurve& curve = *c.curve;
        // The two flags answer different questions. Code that integrates between node dates alone
        // must see false here and ask for the kinks as well.
        EXPECT_FALSE(curve.log_linear_between_nodes());
        EXPECT_EQ(curve.log_linear_between_kinks(), c.log_linear);
        const Date first = curve.reference_date();
        const Date last = first.add_days(12 * 365).value();
        std::vector<Date> nodes = curve.node_dates();
        // Marks where the pinned nodes end. time_kinks appends to the list it is given, so what
        // follows this position is its own output, which must be non-empty and sorted.
        const std::size_t pinned = nodes.size();
        curve.time_kinks(first, last, nodes);
        EXPECT_GT(nodes.size(), pinned);
        EXPECT_TRUE(std::is_sorted(nodes.begin() + std::ptrdiff_t(pinned), nodes.end()));
        // The appended kinks are in order among themselves but not with the nodes before them; the
        // binary search below needs one sorted list. Duplicates do not disturb it.
        std::sort(nodes.begin(), nodes.end());
        if (!c.log_linear) continue;
        // Linear in days between them: no second difference elsewhere.
        const auto log_df = [&](Date d) { return std::log(curve.discount(d).value()); };
        // Stops before last so that the following day stays inside the window for which kinks were
        // requested. The change of year fraction at a new year would bend a 4% log factor by 0.04
        // * (1/365 - 1/366), about 3e-7, so a missed kink is noticed.
        for (Date d = first.add_days(1).value(); d < last; d = d.add_days(1).value()) {
            if (std::binary_search(nodes.begin(), nodes.end(), d)) continue;
            const double bend = log_df(d.add_days(1).value()) - 2.0 * log_df(d) + log_df(d.add_days(-1).value());
            ASSERT_NEAR(bend, 0.0, 1e-13) << d.to_string();
        }
    }
}

TEST(CurvesFamily, FlatForwardConventions) {
    const Date one_year = kRef.add_days(365).value();
    const auto continuous = FlatForwardCurve::continuous(kRef, 0.04).value();
    EXPECT_NEAR(continuous.zero_rate(ymd(2031, 2, 2)).value(), 0.04, 1e-15);
    // Before the reference date the factor is held at 1, so it does not rise above 1 for past
    // dates.
    EXPECT_EQ(continuous.discount(kRef.add_days(-3).value()).value(), 1.0);
    // Present but empty without any registration: a curve with no pillars has complete risk
    // information, and composites rely on telling that from absent rows.
    EXPECT_TRUE(continuous.risk_contributions(Tape())->empty());
    time::RateConvention once{time::DayCountFraction::Act365Fixed, time::Compounding::Compounded,
                              time::Frequency::Once};
    // One full year with a single compounding period gives 1 / (1 + 0.04).
    const auto annual = FlatForwardCurve::create(kRef, 0.04, once, standard_anchor(kRef)).value();
    EXPECT_NEAR(annual.discount(one_year).value(), 1.0 / 1.04, 1e-15);
    time::RateConvention simple{time::DayCountFraction::Act360, time::Compounding::Simple, time::Frequency::Annual};
    // Anchored in the convention's own day count, so 180 days are half a year: 0.04 * 0.5 = 0.02
    // and the factor is 1 / 1.02.
    const auto act360 = FlatForwardCurve::create(
        kRef, 0.04, simple, time::TauAnchor::from_day_count(time::DayCountFraction::Act360, kRef)).value();
    EXPECT_NEAR(act360.discount(kRef.add_days(180).value()).value(), 1.0 / 1.02, 1e-15);
    EXPECT_EQ(FlatForwardCurve::continuous(kRef, std::nan("")).error().kind, CurveError::Kind::NonFinite);
}

TEST(CurvesFamily, StepKnotRowsAreTheirPillarsDerivatives) {
    // A meeting on the first knot, a turn on the second: the rows collected
    // for a discount factor, knots included, are its derivatives with respect
    // to each pillar's zero rate, also for dates between the reference date
    // and the first knot and past the last.
    using market::MarketInputId;
    const auto id = market::CurveId::discount(recipes::CollateralSpec::cash("USD"));
    const auto step_of = [](const std::vector<double>& zeros) {
        std::vector<time::KnottedDate> knots;
        for (Date d : kPillars) knots.push_back({time::KnotKind{time::KnotKind::Anonymous{}}, d});
        // The meeting is two days after the reference date while its knot stands on the first
        // pillar, months later. The collected row must carry the pillar's date, so a mix-up of the
        // two dates would fail.
        knots[0].kind = time::KnotKind{time::MeetingId{time::CentralBank::Fed, kRef.add_days(2).value()}};
        knots[1].kind = time::KnotKind{time::KnotKind::Turn{}};
        return StepForwardCurve::from_calibrated(*zero_curve(zeros), knots).value();
    };
    // Around the meeting date, inside the first segment, exactly on the first pillar, inside the
    // second segment, and past the last pillar.
    const Date queries[] = {kRef.add_days(1).value(), kRef.add_days(2).value(), ymd(2024, 6, 3), kPillars[0],
                            ymd(2024, 12, 2), ymd(2040, 1, 1)};
    for (const Date query : queries) {
        market::RiskVector rows;
        auto ok = with_recording_tape([&](Tape& tape) {
            auto step = step_of(kZerosA);
            step.register_pillars_as_inputs();
            ActiveReal df = step.discount(query);
            seed_and_sweep(tape, df);
            ASSERT_TRUE(market::context::collect_curve(id, step, tape, rows).has_value());
        });
        ASSERT_TRUE(ok.has_value());
        // Starts at zero and sums by node, so a pillar with no row counts as zero sensitivity and
        // several rows for one pillar are added before the comparison.
        std::vector<double> by_node(kPillars.size(), 0.0);
        for (const auto& row : rows) {
            const auto* pillar = row.id.curve_pillar();
            ASSERT_NE(pillar, nullptr) << row.id.debug();
            EXPECT_EQ(pillar->curve, id);
            // at() checks the node number, so a row outside the pillar list throws instead of
            // reading past the end.
            EXPECT_EQ(pillar->date, kPillars.at(pillar->node));
            // An equality of two conditions: node 0 must be a meeting row and no other node may
            // be. The next check does the same for the turn on node 1.
            EXPECT_EQ(std::holds_alternative<MarketInputId::MeetingKnot>(row.id.value), pillar->node == 0);
            EXPECT_EQ(std::holds_alternative<MarketInputId::TurnKnot>(row.id.value), pillar->node == 1);
            by_node[pillar->node] += row.value;
        }
        for (std::size_t k = 0; k < kPillars.size(); ++k) {
            const double h = 1e-6;
            auto up = kZerosA, down = kZerosA;
            up[k] += h;
            down[k] -= h;
            const double fd = (step_of(up).discount(query).value() - step_of(down).discount(query).value()) / (2 * h);
            EXPECT_NEAR(by_node[k], fd, 1e-8 * std::max(1.0, std::fabs(fd))) << query.to_string() << " pillar " << k;
        }
    }
}

TEST(CurvesFamily, StepRolledTranslated) {
    const auto inner = zero_curve(kZerosA);
    std::vector<time::KnottedDate> knots;
    for (Date d : kPillars) knots.push_back({time::KnotKind{time::KnotKind::Turn{}}, d});
    EXPECT_EQ(StepForwardCurve::from_calibrated(*inner, {}).error().kind, CurveError::Kind::EmptyKnotSchedule);
    auto off = knots;
    // One day off the third pillar, 2026-03-17 against 2026-03-16. A knot must fall exactly on its
    // pillar; nearby dates are not matched.
    off[2].date = off[2].date.add_days(1).value();
    EXPECT_EQ(StepForwardCurve::from_calibrated(*inner, off).error().display(),
              fmt::format("step knot {} does not fall on the curve's pillar {}: a step curve needs one knot on each "
                          "pillar after the anchor",
                          off[2].date.to_string(), kPillars[2].to_string()));
    // Drops the last knot, leaving four for five pillars. The dates that remain all match, so the
    // count alone causes this error.
    const std::vector<time::KnottedDate> short_list(knots.begin(), knots.end() - 1);
    const auto too_few = StepForwardCurve::from_calibrated(*inner, short_list).error();
    EXPECT_EQ(too_few.kind, CurveError::Kind::InvalidInput);
    EXPECT_EQ(too_few.display(), fmt::format("{} step knots for {} pillars after the anchor: a step curve needs one "
                                             "knot on each pillar after the anchor",
                                             kPillars.size() - 1, kPillars.size()));
    const auto step = StepForwardCurve::from_calibrated(*inner, knots).value();
    EXPECT_EQ(step.pillar_knot_kinds()->size(), kPillars.size());
    // Exact within the pillars, whereas the check past the last one allows a few units of
    // rounding.
    EXPECT_EQ(step.discount(ymd(2030, 1, 1)).value(), inner->discount(ymd(2030, 1, 1)).value());
    // Both carry the last segment's forward past the last pillar.
    EXPECT_DOUBLE_EQ(step.discount(ymd(2040, 1, 1)).value(), inner->discount(ymd(2040, 1, 1)).value());
    // The factor must keep falling after the last pillar; a curve that held its last value would
    // pass a comparison with a flat source but not this one.
    EXPECT_LT(step.discount(ymd(2040, 1, 1)).value(), inner->discount(kPillars.back()).value());

    const auto rolled = RolledCurve::roll_to(inner->clone_box(), kRef.add_days(10).value());
    EXPECT_EQ(rolled.discount(kRef.add_days(10).value()).value(), 1.0);
    // Rolled by 10 days, so day 40 is 30 days from the new start and reads the source at day 30. A
    // translated curve would instead divide the day 40 factor by the day 10 factor.
    EXPECT_EQ(rolled.discount(kRef.add_days(40).value()).value(), inner->discount(kRef.add_days(30).value()).value());
    const auto translated = TranslatedCurve::create(inner->clone_box(), kRef.add_days(10).value()).value();
    EXPECT_NEAR(translated.discount(kRef.add_days(10).value()).value(), 1.0, 1e-16);
    // A new reference date before the source's own is returned as an error.
    EXPECT_FALSE(TranslatedCurve::create(inner->clone_box(), kRef.add_days(-1).value()).has_value());

    const auto parallel = ShockedCurve::parallel(inner->clone_box(), "parallel", 0.0001).value();
    const Date one_year = kRef.add_days(365).value();
    EXPECT_NEAR(parallel.discount(one_year).value(), inner->discount(one_year).value() * std::exp(-0.0001), 1e-16);
    std::vector<ShockNode> nodes{{1.0, "1Y", 0.001}, {2.0, "2Y", 0.002}};
    // The base rate is zero, so the zero rates read below are the shock itself.
    const auto term = ShockedCurve::term(FlatForwardCurve::continuous(kRef, 0.0).value().clone_box(), nodes).value();
    // Linear between nodes: 183 of the 365 days from one to two years give 0.001 + 0.001 * 183 /
    // 365, about 0.0015. Before the first node and after the last, the nearest shock is held flat,
    // as the next two checks show.
    EXPECT_NEAR(term.zero_rate(kRef.add_days(365 + 183).value()).value(), 0.001 + 0.001 * 183.0 / 365.0, 1e-15);
    EXPECT_NEAR(term.zero_rate(kRef.add_days(182).value()).value(), 0.001, 1e-15);
    EXPECT_NEAR(term.zero_rate(kRef.add_days(5 * 365).value()).value(), 0.002, 1e-15);
}

// A curve that declines first-order risk, standing in for any component
// that cannot record its partials.
class RefusingCurve final : public YieldCurve {
public:
    // Takes ownership of the wrapped curve, which must not be null because the methods below use
    // it unchecked.
    explicit RefusingCurve(CurveBox inner) : inner_(std::move(inner)) {}
    std::string debug() const override { return inner_->debug(); }
    Date reference_date() const override { return inner_->reference_date(); }
    ActiveReal discount(Date date) const override { return inner_->discount(date); }
    ActiveReal zero_rate(Date date) const override { return inner_->zero_rate(date); }
    ActiveReal forward_rate(Date start, Date end) const override { return inner_->forward_rate(start, end); }
    std::vector<ActiveReal> register_pillars_as_inputs() override { return inner_->register_pillars_as_inputs(); }
    // Still returns the wrapped curve's rows, so nothing about them shows that they should not be
    // used. A caller has to ask for the refusal itself.
    RiskRows risk_contributions(const Tape& tape) const override { return inner_->risk_contributions(tape); }
    // The one answer that differs from the wrapped curve. The text becomes part of the collector's
    // error message.
    std::optional<std::string_view> adjoint_refusal() const override { return "no first-order risk"; }
    // Wraps the clone again; returning the inner clone alone would lose the refusal when a
    // composite is cloned.
    CurveBox clone_box() const override { return std::make_unique<RefusingCurve>(inner_->clone_box()); }

private:
    CurveBox inner_;
};

TEST(CurvesFamily, CollectCurveLabelsKnotsAndRefusals) {
    using market::MarketInputId;
    const auto id = market::CurveId::discount(recipes::CollateralSpec::cash("USD"));
    // Turns the collector's output parameter and status into one value, so a test can read either
    // the rows or the error. Rows gathered before an error are dropped.
    const auto collect = [&](const YieldCurve& curve, const Tape& tape) {
        market::RiskVector rows;
        auto collected = market::context::collect_curve(id, curve, tape, rows);
        return collected ? std::expected<market::RiskVector, market::RiskError>(rows)
                         : std::unexpected(collected.error());
    };
    // The first node carries no sensitivity for this date, so the meeting sits on the second.
    std::vector<time::KnottedDate> knots;
    // Marks each knot as a turn first; the second is then replaced by a meeting, so the first two
    // rows must come out with different kinds.
    for (std::size_t k = 0; k < kPillars.size(); ++k) knots.push_back({time::KnotKind{time::KnotKind::Turn{}}, kPillars[k]});
    knots[1].kind = time::KnotKind{time::MeetingId{time::CentralBank::Fed, kPillars[1]}};
    auto step = StepForwardCurve::from_calibrated(*zero_curve(kZerosA), knots).value();
    // Collected before registration: the collector reports an error here, since missing slots
    // would otherwise look like a curve without sensitivity.
    EXPECT_EQ(collect(step, Tape()).error().display(),
              "pinned curve Discount(CollateralSpec { cashflow_ccy: \"USD\", collateral_ccy: \"USD\" }) has "
              "unregistered pillars — register its pillars as tape inputs before pinning, or its risk reads as zero");
    auto ok = with_recording_tape([&](Tape& tape) {
        step.register_pillars_as_inputs();
        // Lies between the second and third pillars, so the rows start at node 1, and row k
        // belongs to node k + 1.
        ActiveReal df = step.discount(ymd(2026, 1, 1));
        seed_and_sweep(tape, df);
        const auto rows = collect(step, tape).value();
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows[0].id.debug(), "MeetingKnot(MeetingId { bank: Fed, date: " + kPillars[1].to_string() + " })");
        EXPECT_EQ(rows[1].id.debug(), "TurnKnot(" + kPillars[2].to_string() + ")");
        // Each knot row still names the pillar it stands on.
        for (std::size_t k = 0; k < 2; ++k) {
            const auto* pillar = rows[k].id.curve_pillar();
            ASSERT_NE(pillar, nullptr);
            EXPECT_EQ(*pillar, (MarketInputId::CurvePillar{kPillars[k + 1], k + 1, id}));
        }
    });
    ASSERT_TRUE(ok.has_value());
    const RefusingCurve refusing(zero_curve(kZerosA));
    // This curve was never registered either, yet the error names the refusal, so the refusal
    // takes precedence over the complaint about registration.
    EXPECT_EQ(collect(refusing, Tape()).error().display(),
              "pinned curve Discount(CollateralSpec { cashflow_ccy: \"USD\", collateral_ccy: \"USD\" }) cannot report "
              "pillar risk: no first-order risk");

    // A composite over a refusing component refuses too, instead of merging
    // the other components' rows as if they were the whole risk.
    ComposedDiscountCurve composed(zero_curve(kZerosA), std::make_unique<RefusingCurve>(zero_curve(kZerosB)));
    auto ratio = DiscountRatioCurve::create(zero_curve(kZerosA), zero_curve(kZerosB),
                                            std::make_unique<RefusingCurve>(zero_curve(kZerosC)))
                     .value();
    // The casts give both pointers one type, which the braced list needs in order to loop over two
    // different curve classes.
    for (YieldCurve* curve : {static_cast<YieldCurve*>(&composed), static_cast<YieldCurve*>(&ratio)}) {
        ok = with_recording_tape([&](Tape& tape) {
            // Registration and the sweep succeed as usual, so the error below can only come from
            // the refusal passed up by the component.
            curve->register_pillars_as_inputs();
            ActiveReal df = curve->discount(ymd(2026, 1, 1));
            seed_and_sweep(tape, df);
            EXPECT_EQ(collect(*curve, tape).error().kind, market::RiskError::Kind::NonDifferentiableCurve);
        });
        ASSERT_TRUE(ok.has_value());
    }
    // The counterpart: when no component refuses, the composite must not either, also with the
    // convex monotone scheme.
    ComposedDiscountCurve linear(zero_curve(kZerosA), zero_curve(kZerosB, Interpolation::ConvexMonotone));
    EXPECT_FALSE(linear.adjoint_refusal().has_value());
}

// A cubic spread curve reads through its spreads' moments, recorded once a
// registration: each read is a statement over its piece, however many
// spreads, and gives the spline's value over the whole grid, before the
// first spread and past the last included.
TEST(CurvesFamily, CubicSpreadsAndOutrightsReadTheirPieceAlone) {
    // 300 spreads, 10 days apart, reaching day 3,000. The sine keeps them between 0.001 and 0.003
    // and varying, so the spline has real curvature to reproduce.
    std::vector<std::pair<Date, double>> spreads;
    std::vector<double> taus;
    std::vector<double> values;
    for (int k = 1; k <= 300; ++k) {
        const Date d = kRef.add_days(10 * k).value();
        spreads.emplace_back(d, 0.002 + 0.001 * std::sin(k / 17.0));
        taus.push_back(double(d - kRef) / 365.0);
        values.push_back(spreads.back().second);
    }
    const std::vector<double> flat(kPillars.size(), 0.03);
    for (Interpolation scheme : {Interpolation::LogCubic, Interpolation::LogCubicFlatLong}) {
        auto curve = PiecewiseSpreadCurve::create(zero_curve(flat), spreads, scheme).value();
        // Moments over plain numbers, worked out once per scheme; they give the reference value
        // that each recorded read is compared with.
        const auto moments = CubicMoments::for_kind(scheme, taus);
        ASSERT_TRUE(with_recording_tape([&](Tape& tape) {
            curve.register_pillars_as_inputs();
            // Taken after registration, so the operations that record the moments are left out and
            // only the reads are counted.
            const std::size_t before = tape.operation_count();
            constexpr int kReads = 200;
            for (int k = 0; k < kReads; ++k) {
                // Days 1 to 3,384 in steps of 17. The first read is before the first spread at day
                // 10, and the reads from k = 177, day 3,010, are past the last.
                const Date d = kRef.add_days(1 + 17 * k).value();
                const double whole = interpolate_value(scheme, moments.get(), taus, values, double(d - kRef) / 365.0);
                EXPECT_NEAR(curve.spread_at(d).value(), whole, 1e-15) << debug_name(scheme) << " " << k;
            }
            // At most four operations a read on average, 800 in all. Reads that recorded one
            // operation per spread would need 300 * 200 = 60,000.
            EXPECT_LE(tape.operation_count() - before, std::size_t{4 * kReads}) << debug_name(scheme);
        }));
    }
    // The derived curves read cached ordinates alike: an FX-implied curve
    // over 300 outrights records a few operations a discount factor.
    std::vector<std::pair<Date, ActiveReal>> forwards;
    // Reuses the spread dates and shape, scaled to outrights between about 1.09 and 1.11.
    for (const auto& [date, spread] : spreads) forwards.emplace_back(date, 1.08 + 10.0 * spread);
    auto implied = FxImpliedCurve::create(zero_curve(flat), 1.0823, ymd(2024, 3, 19), forwards, Interpolation::LogCubic)
                       .value();
    ASSERT_TRUE(with_recording_tape([&](Tape& tape) {
        implied.register_pillars_as_inputs();
        (void)implied.discount(kRef.add_days(400).value());  // the ordinates and their moments, once
        // Starts counting once the discount above has filled the cache, so the one-time cost over
        // 300 outrights does not hide the cost of each further read.
        const std::size_t before = tape.operation_count();
        // Days 5 to 2,876, all after the spot date on day 4 and before the last outright on day
        // 3,000. The limit of 20 operations a read covers the base curve's factors as well as the
        // FX part.
        for (int k = 0; k < 100; ++k) (void)implied.discount(kRef.add_days(5 + 29 * k).value());
        EXPECT_LE(tape.operation_count() - before, std::size_t{20 * 100});
    }));
}

}  // namespace
}  // namespace zadezozad::curves
