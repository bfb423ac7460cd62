// A wrapped curve answers as the curve it wraps apart from its own move:
// where it is read from, where it bends, and whether integrals against it may
// be taken in closed form.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "curves/credit/flat_hazard_curve.hpp"
#include "curves/credit/isda_survival_curve.hpp"
#include "curves/credit/rolled_survival_curve.hpp"
#include "curves/credit/shocked_survival_curve.hpp"
#include "curves/credit/survival_roll_layers.hpp"
#include "curves/credit/survival_curve.hpp"
#include "curves/flat_spread_curve.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "curves/rolled_curve.hpp"
#include "curves/shocked_curve.hpp"
#include "curves/translated_curve.hpp"

namespace zadezozad::curves {
namespace {

// Checks that curves moved in time or shocked still agree with a direct calculation on the curve
// beneath them, for discount factors and for survival probabilities alike. The early tests ask one
// wrapper at a time about its dates, shape and refusals. The later ones walk a table of daily
// moves and keep two results side by side: a nested reference that gains a level per move, and a
// composed curve whose depth must stay bounded. A running reference date links the steps, since
// each target is counted from the previous one and shocks are laid only after the day's move.
Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }
// Takes signed offsets, so the tests step back before an anchor with the same helper. The result
// is unwrapped at once, so the shifted date has to be one that Date can represent.
Date plus(Date d, std::int64_t days) { return d.add_days(days).value(); }

// The common anchor. Written-out dates in the tests lean on it: 365 days later is 2027-03-16,
// which is also the second pillar, and 366 days later is the 2027-03-17 quoted in an expected
// message.
const Date kRef = ymd(2026, 3, 16);
const std::vector<Date> kPillars{ymd(2026, 9, 16), ymd(2027, 3, 16), ymd(2031, 3, 17)};

// Log-linear discount factors whose curve may be read two days before its
// anchor, as an FX-implied curve is read from today though anchored at spot.
class SpotAnchored final : public YieldCurve {
public:
    explicit SpotAnchored(CurveBox base) : base_(std::move(base)) {}
    std::string debug() const override { return "SpotAnchored"; }
    Date reference_date() const override { return base_->reference_date(); }
    // The one answer that differs from the base. With the anchor at 2026-03-16 it gives
    // 2026-03-14, which lets the tests tell a wrapper that passes this date on from one that falls
    // back to its reference date.
    Date earliest_readable_date() const override { return plus(reference_date(), -2); }
    ActiveReal discount(Date date) const override { return base_->discount(date); }
    ActiveReal zero_rate(Date date) const override { return base_->zero_rate(date); }
    ActiveReal forward_rate(Date a, Date b) const override { return base_->forward_rate(a, b); }
    std::vector<ActiveReal> register_pillars_as_inputs() override { return base_->register_pillars_as_inputs(); }
    RiskRows risk_contributions(const Tape& tape) const override { return base_->risk_contributions(tape); }
    std::vector<Date> node_dates() const override { return base_->node_dates(); }
    bool log_linear_between_nodes() const override { return base_->log_linear_between_nodes(); }
    // The copy gets its own clone of the base, because a CurveBox has a single owner and base_
    // cannot be handed out twice.
    CurveBox clone_box() const override { return std::make_unique<SpotAnchored>(base_->clone_box()); }

private:
    CurveBox base_;
};

CurveBox spot_anchored() {
    std::vector<std::pair<Date, double>> factors;
    // Log discount factors fall by 0.03 per pillar, to -0.03, -0.06 and -0.09, while the pillars
    // are unevenly spaced. The slope therefore changes at the pillars, so they are true bends of
    // the curve.
    for (std::size_t k = 0; k < kPillars.size(); ++k) factors.emplace_back(kPillars[k], std::exp(-0.03 * (k + 1)));
    return std::make_unique<SpotAnchored>(std::make_unique<PiecewiseDiscountCurve>(
        PiecewiseDiscountCurve::from_discount_factors(kRef, factors, Interpolation::LogLinear).value()));
}

struct Expected {
    std::string name;
    // Takes ownership of the curve it is given, so callers pass a clone whenever they still need
    // the original.
    std::function<CurveBox(CurveBox)> wrap;
    std::int64_t moved_days;  // how far the pillars and the earliest readable date move
    // The expected answer of log_linear_between_nodes() once wrapped; the base itself is
    // log-linear between its pillars.
    bool log_linear;
};

TEST(WrappedCurve, AnswersAsItsBaseApartFromItsMove) {
    const std::vector<Expected> wrappers{
        {"zero parallel shift", [](CurveBox b) -> CurveBox {
             return std::make_unique<ShockedCurve>(ShockedCurve::parallel(std::move(b), "p", 0.0).value());
         }, 0, true},
        {"even term shift", [](CurveBox b) -> CurveBox {
             // Equal magnitudes at both nodes make the shift constant over time, so no bend is
             // expected at 1Y or 5Y: the node dates must remain the base's three and the shape
             // log-linear. Unequal magnitudes would belong in the next test instead.
             std::vector<ShockNode> nodes{{1.0, "1Y", 0.001}, {5.0, "5Y", 0.001}};
             return std::make_unique<ShockedCurve>(ShockedCurve::term(std::move(b), nodes).value());
         }, 0, true},
        {"gamma bump", [](CurveBox b) -> CurveBox {
             return std::make_unique<FlatSpreadCurve>(FlatSpreadCurve::create(std::move(b), 1e-4).value());
         }, 0, true},
        {"roll in tenor", [](CurveBox b) -> CurveBox {
             // The reference date is read while b still owns the curve, before ownership passes to
             // the wrapper. The new reference has to lie as many days on as the roll itself, here
             // 3 and 3.
             const Date ref = b->reference_date();
             return std::make_unique<RolledCurve>(std::move(b), 3, plus(ref, 3));
         }, 3, true},
    };
    const CurveBox base = spot_anchored();
    for (const auto& w : wrappers) {
        SCOPED_TRACE(w.name);
        const CurveBox wrapped = w.wrap(base->clone_box());
        // For the three rows that move nothing this stays 2026-03-14. For the roll it becomes
        // 2026-03-17, still two days before the rolled reference of 2026-03-19.
        EXPECT_EQ(wrapped->earliest_readable_date(), plus(base->earliest_readable_date(), w.moved_days));
        std::vector<Date> moved;
        for (const Date d : base->node_dates()) moved.push_back(plus(d, w.moved_days));
        EXPECT_EQ(wrapped->node_dates(), moved);
        EXPECT_EQ(wrapped->log_linear_between_nodes(), w.log_linear);
        // Wrapped again, as a scenario on a rolled market wraps a roll.
        EXPECT_EQ(w.wrap(wrapped->clone_box())->node_dates().size(), moved.size());
    }
}

// Magnitudes of 0.001 and 0.002 make the shift vary between its nodes, so the curve must stop
// claiming to be log-linear between nodes and must list 3 + 2 = 5 dates. An integral that skipped
// the two extra dates would step over a bend.
TEST(WrappedCurve, ATermShiftBendsAtItsNodes) {
    std::vector<ShockNode> nodes{{1.0, "1Y", 0.001}, {2.0, "2Y", 0.002}};
    const auto term = ShockedCurve::term(spot_anchored(), nodes).value();
    EXPECT_FALSE(term.log_linear_between_nodes());
    EXPECT_EQ(term.node_dates().size(), kPillars.size() + 2);
    // Equal magnitudes on the tape are inputs: each one's move is its weight
    // times time, which bends at the nodes although the shift does not.
    nodes[1].magnitude = 0.001;
    auto even = ShockedCurve::term(spot_anchored(), nodes).value();
    // Both answers are read inside the callback, while the tape is recording and the magnitudes
    // are registered on it. The same curve with plain equal magnitudes is the case expected to
    // stay log-linear, so reading them outside would ask a different question.
    const auto on_tape = with_recording_tape([&](Tape&) {
        even.register_pillars_as_inputs();
        return std::pair(even.log_linear_between_nodes(), even.node_dates().size());
    });
    ASSERT_TRUE(on_tape.has_value());
    EXPECT_FALSE(on_tape->first);
    EXPECT_EQ(on_tape->second, kPillars.size() + 2);
}

// A translation rescales discount factors and leaves calendar dates alone, so the node dates match
// the base's exactly. The readable range starts at the new anchor in both directions: 2026-03-14
// when moved back two days, and 2026-03-21 when moved on five, although the base itself can be
// read earlier than that.
TEST(WrappedCurve, ATranslationIsReadFromItsNewAnchor) {
    const CurveBox base = spot_anchored();
    const auto today = TranslatedCurve::create(base->clone_box(), plus(kRef, -2)).value();
    EXPECT_EQ(today.earliest_readable_date(), plus(kRef, -2));
    EXPECT_EQ(today.node_dates(), base->node_dates());
    EXPECT_TRUE(today.log_linear_between_nodes());
    const auto later = TranslatedCurve::create(base->clone_box(), plus(kRef, 5)).value();
    EXPECT_EQ(later.earliest_readable_date(), plus(kRef, 5));
}

// Uses the fact that a constant hazard has no memory: S(d) / S(next) depends only on the time from
// next to d. The rolled curve must therefore match a new flat curve dated next with the same
// hazard, and its hazard rate must come back as exactly 0.016.
TEST(RolledSurvivalCurve, ConditionalIsTheSurvivalGivenSurvivalToTheNewDate) {
    const Date next = plus(kRef, 1);
    const auto flat = FlatHazardCurve::create(kRef, 0.016).value();
    const auto rolled = RolledSurvivalCurve::conditional(flat.clone_box(), next).value();
    const auto fresh = FlatHazardCurve::create(next, 0.016).value();
    for (const Date d : {next, ymd(2027, 6, 20), ymd(2036, 3, 17)}) {
        EXPECT_NEAR(rolled.survival_probability(d).value().value(), fresh.survival_probability(d).value().value(),
                    1e-15);
    }
    EXPECT_EQ(rolled.hazard_rate(ymd(2030, 1, 1)).value().value(), 0.016);
    // The date asked is the base's own reference, one day before the rolled one. The rolled curve
    // must refuse it instead of returning a ratio above one.
    const auto before = rolled.survival_probability(kRef);
    ASSERT_FALSE(before.has_value());
    EXPECT_EQ(before.error().kind, CreditCurveError::Kind::BeforeReference);
    // Conditioning on a date before the base's reference is refused when the curve is created, not
    // on the first read.
    EXPECT_FALSE(RolledSurvivalCurve::conditional(flat.clone_box(), plus(kRef, -1)).has_value());
}

// Moving in tenor keeps each pillar's distance from the reference, so 2026-09-16 becomes
// 2026-09-23 under a 7-day roll. A read at d is then the base's read at d - 7, with no division by
// a survival probability.
TEST(RolledSurvivalCurve, InTenorMovesThePillarsAndKeepsTheShape) {
    const auto isda = IsdaSurvivalCurve::create(kRef, std::vector<double>{0.01, 0.02, 0.03}, kPillars).value();
    const auto rolled = RolledSurvivalCurve::in_tenor(isda.clone_box(), plus(kRef, 7)).value();
    EXPECT_EQ(rolled.reference_date(), plus(kRef, 7));
    ASSERT_EQ(rolled.nodes().size(), kPillars.size());
    for (std::size_t k = 0; k < kPillars.size(); ++k) EXPECT_EQ(rolled.nodes()[k].first, plus(kPillars[k], 7));
    EXPECT_TRUE(rolled.hazard_flat_between_nodes());
    // The batch read the shared CDS pass takes equals the date-by-date read.
    const std::vector<Date> dates{plus(kRef, 7), plus(kRef, 100), plus(kPillars[1], 7), ymd(2035, 1, 1)};
    std::vector<ActiveReal> batch;
    rolled.survival_probabilities(dates, batch);
    for (std::size_t k = 0; k < dates.size(); ++k) {
        // The four dates cover the edges of that mapping: the first reads the base at its
        // reference, the third exactly on its second pillar, and the last at 2034-12-25, beyond
        // its final pillar.
        EXPECT_DOUBLE_EQ(batch[k].value(), isda.survival_probability(plus(dates[k], -7)).value().value());
    }
    // A zero shift must leave the numbers untouched, so the batch read through it is compared for
    // exact equality, not within a tolerance.
    const auto shocked = ShockedSurvivalCurve::create(rolled.clone_box(), 0.0, "h").value();
    EXPECT_TRUE(shocked.hazard_flat_between_nodes());
    std::vector<ActiveReal> through_shock;
    shocked.survival_probabilities(dates, through_shock);
    for (std::size_t k = 0; k < dates.size(); ++k) EXPECT_EQ(through_shock[k].value(), batch[k].value());
}

// Moves as a market rolled day after day makes them: a translation to a later
// anchor (the rigid roll) or a move in tenor by some days (the implied roll).
struct Move {
    // Chooses how the move is applied: true shifts the dates that are read, false divides by the
    // value at the new anchor.
    bool in_tenor;
    std::int64_t days;
};
// Six rigid moves adding up to 18 days and four moves in tenor adding up to 38, so the reference
// ends 56 days on, at 2026-05-11. Runs of one kind and switches between kinds both occur, because
// merging two like moves and carrying one kind past the other are separate cases.
const std::vector<Move> kMoves{{false, 1}, {false, 3}, {true, 2}, {false, 1}, {true, 5},
                               {true, 1}, {false, 10}, {false, 1}, {true, 30}, {false, 2}};

// Follows base() inward for as long as the curve is a WrappedCurve, so a bare curve has depth 0
// and the walk stops at the first curve of another kind. The tests use it to bound how deep a
// composed curve can grow.
std::size_t wrapper_depth(const YieldCurve& curve) {
    std::size_t depth = 0;
    for (const auto* at = dynamic_cast<const WrappedCurve*>(&curve); at != nullptr;
         at = dynamic_cast<const WrappedCurve*>(&at->base())) {
        ++depth;
    }
    return depth;
}

// The search resumes one character after each match, so overlapping matches count too. The
// survival test applies it to a curve's debug text, where the number of wrapper names printed
// stands for the nesting depth.
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Two wrappers are enough because the moves collapse to one shift and one divisor. Translating by
// 1 and then 3 days gives [D(d)/D(r+1)] / [D(r+4)/D(r+1)] = D(d)/D(r+4), and moves in tenor only
// add to the shift. After the whole table the curve is D(d - 38) / D(kRef + 18), which is 1 at the
// final reference, kRef + 56.
TEST(RolledCurve, MovesComposeIntoTwoWrappersThatReadAsTheNestedMoves) {
    std::vector<std::pair<Date, double>> factors;
    for (std::size_t k = 0; k < kPillars.size(); ++k) factors.emplace_back(kPillars[k], std::exp(-0.03 * (k + 1)));
    const CurveBox base = std::make_unique<PiecewiseDiscountCurve>(
        PiecewiseDiscountCurve::from_discount_factors(kRef, factors, Interpolation::LogCubic).value());
    CurveBox composed = base->clone_box();
    // The nested reads, one level per move: a translation divides by its
    // anchor, a move in tenor reads the earlier date.
    std::function<double(Date)> nested = [&](Date d) { return base->discount(d).value(); };
    Date reference = kRef;
    for (const Move& move : kMoves) {
        const Date target = plus(reference, move.days);
        if (move.in_tenor) {
            composed = RolledCurve::compose(*composed, move.days, target);
            // The previous function is captured by value under the name inner. Capturing nested by
            // reference would make the new function call itself without end once it is assigned.
            nested = [inner = nested, days = move.days](Date d) { return inner(plus(d, -days)); };
        } else {
            composed = TranslatedCurve::compose(*composed, target).value();
            nested = [inner = nested, target](Date d) { return inner(d) / inner(target); };
        }
        // Advanced only after both curves have been built, since the next target is counted from
        // here and the checks below expect the date just reached.
        reference = target;
        EXPECT_LE(wrapper_depth(*composed), 2U);
        EXPECT_EQ(composed->reference_date(), reference);
        for (const Date d : {reference, plus(reference, 17), ymd(2029, 7, 1), ymd(2040, 1, 1)}) {
            // The tolerance scales with the expected value, so a small discount factor at a
            // distant date is held to the same relative precision as one near 1.
            EXPECT_NEAR(composed->discount(d).value(), nested(d), 1e-12 * nested(d));
        }
    }
    // Through a shared handle, as the market holds its curves.
    const auto shared = std::make_shared<const SharedCurveHandle>(SharedCurve(composed->clone_box()));
    EXPECT_LE(wrapper_depth(*TranslatedCurve::compose(*shared, plus(reference, 1)).value()), 2U);
    // The last move was a translation, so the curve is readable only from its anchor, and a step
    // back of one day is refused. The earlier translation to two days before kRef succeeded
    // because its base could be read from there.
    EXPECT_FALSE(TranslatedCurve::compose(*composed, plus(reference, -1)).has_value());
}

TEST(RolledSurvivalCurve, RollsComposeIntoTwoWrappersThatReadAsTheNestedRolls) {
    const auto flat = FlatHazardCurve::create(kRef, 0.016).value();
    const auto isda = IsdaSurvivalCurve::create(kRef, std::vector<double>{0.01, 0.02, 0.03}, kPillars).value();
    const auto bootstrapped =
        SurvivalCurve::create(kRef, {{kPillars[0], 0.99}, {kPillars[1], 0.97}, {kPillars[2], 0.85}}).value();
    // The three bases hold their survival differently: one constant hazard, hazards per segment,
    // and probabilities at pillars. Each must support the same merging of rolls, with the same
    // depth limit.
    for (const DefaultTermStructure* base : std::vector<const DefaultTermStructure*>{&flat, &isda, &bootstrapped}) {
        OwnedDefaultCurve composed = base->clone_box();
        std::function<double(Date)> nested = [base](Date d) { return base->survival_probability(d).value().value(); };
        Date reference = kRef;
        for (const Move& move : kMoves) {
            const Date target = plus(reference, move.days);
            if (move.in_tenor) {
                // The old curve is moved into the roll and the result takes its place, so the
                // merging has to happen inside in_tenor and conditional; no separate compose call
                // exists in this loop.
                composed = std::make_unique<RolledSurvivalCurve>(
                    RolledSurvivalCurve::in_tenor(std::move(composed), target).value());
                nested = [inner = nested, days = move.days](Date d) { return inner(plus(d, -days)); };
            } else {
                composed = std::make_unique<RolledSurvivalCurve>(
                    RolledSurvivalCurve::conditional(std::move(composed), target).value());
                nested = [inner = nested, target](Date d) { return inner(d) / inner(target); };
            }
            reference = target;
            EXPECT_LE(occurrences(composed->debug(), "RolledSurvivalCurve {"), 2U) << base->debug();
            EXPECT_EQ(composed->reference_date(), reference);
            const std::vector<Date> dates{reference, plus(reference, 17), ymd(2029, 7, 1), ymd(2040, 1, 1)};
            std::vector<ActiveReal> batch;
            composed->survival_probabilities(dates, batch);
            for (std::size_t k = 0; k < dates.size(); ++k) {
                const double want = nested(dates[k]);
                EXPECT_NEAR(composed->survival_probability(dates[k]).value().value(), want, 1e-12 * want);
                // The batch read is held to the nested value as well, not merely to the single
                // read, so an error shared by both paths would still show.
                EXPECT_NEAR(batch[k].value(), want, 1e-12 * want);
            }
        }
    }
}

// Survival given only as probabilities, as a curve outside the library may be.
class ProbabilitiesOnly final : public DefaultTermStructure {
public:
    explicit ProbabilitiesOnly(double hazard) : hazard_(hazard) {}
    std::string debug() const override { return "ProbabilitiesOnly { hazard }"; }
    Date reference_date() const override { return kRef; }
    time::DayCountFraction day_count() const override { return time::DayCountFraction::Act365Fixed; }
    Result survival_probability(Date date) const override {
        // Time is actual days over 365. At a hazard of 1000 a full year gives exp(-1000), far
        // below the smallest positive double, so the result is exactly zero. The class supplies no
        // logarithm of its own for a conditional curve to fall back on.
        return ActiveReal(std::exp(-hazard_ * double(date - kRef) / 365.0));
    }
    Result hazard_rate(Date) const override { return ActiveReal(hazard_); }
    std::vector<std::pair<Date, double>> nodes() const override { return {}; }
    std::vector<ActiveReal> register_pillars_as_inputs() override { return {}; }
    std::optional<std::vector<PillarRiskRow>> risk_contributions(const Tape&) const override { return std::nullopt; }
    OwnedDefaultCurve clone_box() const override { return std::make_unique<ProbabilitiesOnly>(*this); }

private:
    double hazard_;
};

// A conditional survival can be an ordinary number although both of its terms are zero. At a
// hazard of 1000 the survival over one day is about exp(-2.74) = 0.065, yet S(next + 1) and
// S(next) both underflow. Subtracting log survivals avoids the lost quotient.
TEST(RolledSurvivalCurve, ASurvivalThatUnderflowsIsConditionedOnItsLog) {
    // Rolled a year at a hazard of 1,000 (or a day at 1e6), the survival to
    // the new date is zero as a double: the quotient is 0 / 0.
    for (const auto& [hazard, days] : std::vector<std::pair<double, std::int64_t>>{{1000.0, 365}, {1e6, 1}}) {
        const Date next = plus(kRef, days);
        const auto flat = FlatHazardCurve::create(kRef, hazard).value();
        const auto rolled = RolledSurvivalCurve::conditional(flat.clone_box(), next).value();
        const auto fresh = FlatHazardCurve::create(next, hazard).value();
        const std::vector<Date> dates{next, plus(next, 1), plus(next, 7)};
        std::vector<ActiveReal> batch;
        rolled.survival_probabilities(dates, batch);
        for (std::size_t k = 0; k < dates.size(); ++k) {
            const double want = fresh.survival_probability(dates[k]).value().value();
            // With a hazard of 1e6 the expected value a day later is itself zero, so the tolerance
            // is zero too and the curve must return exactly zero, not a NaN.
            EXPECT_NEAR(rolled.survival_probability(dates[k]).value().value(), want, 1e-12 * want);
            EXPECT_NEAR(batch[k].value(), want, 1e-12 * want);
        }
        // Through a scenario's shift and on the pillars of a bootstrapped curve too.
        const auto shocked = ShockedSurvivalCurve::create(flat.clone_box(), 0.0, "h").value();
        EXPECT_NEAR(RolledSurvivalCurve::conditional(shocked.clone_box(), next)
                        .value()
                        .survival_probability(plus(next, 1))
                        .value()
                        .value(),
                    fresh.survival_probability(plus(next, 1)).value().value(), 1e-12);
    }
    // The pillar value exp(-700) still fits in a double, but 400 days out the log survival is
    // about -767 and the probability is zero. The last segment's hazard carries on past the
    // pillar, so one more day costs a factor of exp(-700/365), about 0.147.
    const auto steep = SurvivalCurve::create(kRef, {{plus(kRef, 365), std::exp(-700.0)}}).value();
    const auto on_steep = RolledSurvivalCurve::conditional(steep.clone_box(), plus(kRef, 400)).value();
    EXPECT_NEAR(on_steep.survival_probability(plus(kRef, 401)).value().value(), std::exp(-700.0 / 365), 1e-13);

    // Creating the conditional curve succeeds even though its divisor is zero; the refusal comes
    // with the read. The message names the date asked for, 2027-03-17, and not the conditioning
    // date, 2027-03-16.
    const auto conditioned =
        RolledSurvivalCurve::conditional(std::make_unique<ProbabilitiesOnly>(1000.0), plus(kRef, 365)).value();
    const auto refused = conditioned.survival_probability(plus(kRef, 366));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, CreditCurveError::Kind::SurvivalUnderflow);
    EXPECT_EQ(refused.error().display(),
              "the survival probability of ProbabilitiesOnly to 2027-03-17 underflows to zero and the curve holds "
              "no log survival: a survival conditional on it cannot be taken");
    // Where the probabilities are still numbers, the quotient stands.
    const auto near = RolledSurvivalCurve::conditional(std::make_unique<ProbabilitiesOnly>(1.0), plus(kRef, 365)).value();
    // At a hazard of 1 the quotient is exp(-2) / exp(-1) = exp(-1), with both terms well within
    // range.
    EXPECT_NEAR(near.survival_probability(plus(kRef, 730)).value().value(), std::exp(-1.0), 1e-15);
}

TEST(TranslatedCurve, ASpreadFactorThatUnderflowsIsTranslatedOnItsLog) {
    std::vector<std::pair<Date, double>> factors{{kPillars[2], std::exp(-0.15)}};
    const CurveBox base = std::make_unique<PiecewiseDiscountCurve>(
        PiecewiseDiscountCurve::from_discount_factors(kRef, factors, Interpolation::LogLinear).value());
    const auto spread = FlatSpreadCurve::create(base->clone_box(), 8.0).value();
    const Date next = plus(kRef, 365);
    // The spread of 8 a year enters as a ratio from the new anchor: base D(d)/D(next) times
    // exp(-8t), with t counted from next. Ten years on that factor is exp(-80), about 1.8e-35, so
    // the comparison has to be relative; an absolute 1e-12 would accept zero.
    const CurveBox moved = TranslatedCurve::compose(spread, next).value();
    const auto rolled_again = TranslatedCurve::compose(*moved, plus(next, 1)).value();
    for (const Date d : {next, plus(next, 30), plus(next, 3650)}) {
        const double base_ratio = base->discount(d).value() / base->discount(next).value();
        const double want = base_ratio * std::exp(-8.0 * double(d - next) / 365.0);
        EXPECT_NEAR(moved->discount(d).value(), want, 1e-12 * want);
    }
    EXPECT_TRUE(std::isfinite(rolled_again->discount(plus(next, 200)).value()));
    EXPECT_GT(rolled_again->discount(plus(next, 2)).value(), 0.0);
}

// Markets moved day after day with scenario shocks laid between the moves:
// the composed curves read as the nested chain of wrappers they stand for,
// in value, shape and shock risk, and stay a fixed few wrappers deep.

// A rigid move (a translation) or a move in tenor, then the shocks of the day.
enum class Shock { None, Parallel, KeyRate, Tilt, Two };
struct Day {
    bool in_tenor;
    std::int64_t days;
    // Laid after the move of the same entry, so its node times run from the new reference.
    Shock shock;
};
// Five moves in tenor adding up to 12 days and seven rigid ones adding up to 10, ending at
// 2026-04-07. That is well before the earliest shock node at 2026-09-01, so node times stay
// positive; a much longer chain would turn them negative.
const std::vector<Day> kChain{{false, 1, Shock::Parallel}, {false, 1, Shock::KeyRate}, {true, 2, Shock::Tilt},
                              {false, 3, Shock::None},     {true, 1, Shock::Two},      {false, 1, Shock::Parallel},
                              {true, 5, Shock::None},      {false, 2, Shock::KeyRate}, {false, 1, Shock::Two},
                              {true, 1, Shock::Parallel},  {false, 1, Shock::Tilt},    {true, 3, Shock::KeyRate}};

// The nodes a scenario step lays at calendar dates, in time from `reference`.
std::vector<ShockNode> nodes_at(Date reference, const std::vector<std::pair<Date, double>>& pillars,
                                const std::string& label) {
    std::vector<ShockNode> nodes;
    for (const auto& [date, amount] : pillars) {
        // Times are days over 365 from the given reference, so a fixed calendar date gets a
        // shorter time as the reference moves on. From 2026-03-18, for example, 2028-06-01 is 806
        // days or about 2.208. The date in the label keeps the nodes of one shock apart.
        nodes.push_back({double(date - reference) / 365.0, label + "." + date.to_string(), amount});
    }
    return nodes;
}

// The shocks of one day laid on `curve`, as the scenario steps lay them.
CurveBox shocked(CurveBox curve, Shock shock, int day) {
    // Read first, because each branch that lays a shock moves the curve away while the node times
    // still need its reference.
    const Date reference = curve->reference_date();
    // Cycles through 1, 2 and 3 basis points. The callers advance day by 2, giving 1, 3, 2 and so
    // on, so neighbouring shocks differ in size and mixing them up would change the result.
    const double bump = 1e-4 * (day % 3 + 1);
    const std::string tag = "day " + std::to_string(day);
    switch (shock) {
        case Shock::None: return curve;
        case Shock::Parallel: return std::make_unique<ShockedCurve>(ShockedCurve::parallel(std::move(curve), tag, bump).value());
        // A triangle: zero at the outer dates and the full bump at 2028-06-01, which is also a
        // date the chain test reads and takes its risk at.
        case Shock::KeyRate:
            return std::make_unique<ShockedCurve>(
                ShockedCurve::term(std::move(curve), nodes_at(reference, {{ymd(2027, 6, 1), 0.0}, {ymd(2028, 6, 1), bump},
                                                                           {ymd(2029, 6, 1), 0.0}}, tag))
                    .value());
        case Shock::Tilt:
            return std::make_unique<ShockedCurve>(
                ShockedCurve::term(std::move(curve), nodes_at(reference, {{ymd(2026, 9, 1), -bump}, {ymd(2031, 3, 1), 0.0},
                                                                           {ymd(2046, 3, 1), 2 * bump}}, tag))
                    .value());
        // Lays a parallel shock and then a tilt on top of it. The tilt uses day + 1, which gives
        // it its own tag and size; that is why callers step day by 2.
        case Shock::Two: return shocked(shocked(std::move(curve), Shock::Parallel, day), Shock::Tilt, day + 1);
    }
    return curve;
}

// The shock rows of a discount factor recorded at `d`.
std::vector<ScenarioShockRow> shock_rows(YieldCurve& curve, Date d) {
    // The order matters: inputs are registered before the discount factor is computed so that it
    // is recorded against them, and the sweep runs before the contributions are read from the
    // tape. Registration changes the curve, so callers pass a copy.
    return with_recording_tape([&](Tape& tape) {
               curve.register_pillars_as_inputs();
               ActiveReal df = curve.discount(d);
               seed_and_sweep(tape, df);
               return curve.scenario_shock_contributions(tape).value();
           })
        .value();
}

// The nested chain gains a wrapper for each move and each shock and serves as the reference, while
// the composed curve must fold old shocks together as it moves. A shock laid before a later move
// has to be carried with it: divided by its own value at the new anchor, or shifted in tenor along
// with the curve.
TEST(RollLayers, ShocksLaidBetweenMovesReadAsTheNestedChain) {
    std::vector<std::pair<Date, double>> factors;
    const std::vector<Date> pillars{ymd(2026, 9, 16), ymd(2027, 3, 16), ymd(2031, 3, 17), ymd(2056, 3, 16)};
    for (std::size_t k = 0; k < pillars.size(); ++k) factors.emplace_back(pillars[k], std::exp(-0.03 * (k + 1)));
    const PiecewiseDiscountCurve base =
        PiecewiseDiscountCurve::from_discount_factors(kRef, factors, Interpolation::LogLinear).value();
    CurveBox nested = base.clone_box();
    CurveBox composed = base.clone_box();
    Date reference = kRef;
    int day = 0;
    for (const Day& step : kChain) {
        const Date target = plus(reference, step.days);
        if (step.in_tenor) {
            nested = std::make_unique<RolledCurve>(std::move(nested), step.days, target);
            composed = RolledCurve::compose(*composed, step.days, target);
        } else {
            nested = std::make_unique<TranslatedCurve>(TranslatedCurve::create(std::move(nested), target).value());
            composed = TranslatedCurve::compose(*composed, target).value();
        }
        // Under the day's shocks: a roll, two layers of carried shocks and a
        // translation at most.
        EXPECT_LE(wrapper_depth(*composed), 4U) << composed->debug();
        nested = shocked(std::move(nested), step.shock, day);
        composed = shocked(std::move(composed), step.shock, day);
        day += 2;
        reference = target;
        SCOPED_TRACE(reference.to_string());
        ASSERT_EQ(composed->reference_date(), reference);
        const std::vector<Date> dates{reference, plus(reference, 1), ymd(2027, 12, 1), ymd(2028, 6, 1),
                                      ymd(2033, 5, 5), ymd(2060, 1, 1)};
        std::vector<double> run(400);
        // The run fills 400 consecutive days from the reference, far enough to cross the first two
        // pillars and the tilt's first node. Each entry must equal the single read exactly, so the
        // two paths may not differ even in rounding.
        composed->discount_run(reference, run);
        for (std::size_t k = 0; k < run.size(); ++k) {
            ASSERT_EQ(run[k], composed->discount(plus(reference, std::int64_t(k))).value());
        }
        for (const Date d : dates) {
            const double want = nested->discount(d).value();
            EXPECT_NEAR(composed->discount(d).value(), want, 1e-13 * want) << d.to_string();
            // The logs are compared on an absolute scale, which corresponds to the relative scale
            // used for the discount factors.
            EXPECT_NEAR(composed->log_discount(d).value(), nested->log_discount(d).value(), 1e-13);
        }
        EXPECT_EQ(composed->node_dates(), nested->node_dates());
        EXPECT_EQ(composed->log_linear_between_nodes(), nested->log_linear_between_nodes());
        EXPECT_EQ(composed->earliest_readable_date(), nested->earliest_readable_date());
        // The day's last shock (or the last before it, under a bare move) is
        // the one reported, with the nested chain's sensitivity.
        CurveBox nested_copy = nested->clone_box();
        // Copies are used because registering inputs alters a curve, and the originals go on to
        // the next day's move.
        CurveBox composed_copy = composed->clone_box();
        const auto want = shock_rows(*nested_copy, ymd(2028, 6, 1));
        const auto got = shock_rows(*composed_copy, ymd(2028, 6, 1));
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(got[k].label, want[k].label);
            // The extra 1e-18 leaves a little room when the expected row is zero, where the
            // relative part of the tolerance vanishes.
            EXPECT_NEAR(got[k].value, want[k].value, 1e-13 * std::abs(want[k].value) + 1e-18);
        }
    }
}

TEST(RollLayers, AYearOfDailyRigidRollsAndParallelShocksIsOneTranslationUnderTheirSum) {
    const std::vector<std::pair<Date, double>> factors{{ymd(2027, 3, 16), 0.96}, {ymd(2036, 3, 16), 0.7}};
    const auto base = PiecewiseDiscountCurve::from_discount_factors(kRef, factors, Interpolation::LogLinear).value();
    CurveBox composed = base.clone_box();
    Date reference = kRef;
    double total = 0.0;
    for (int day = 0; day < 365; ++day) {
        // The reference moves before the translation and the shock, so each shock's time starts at
        // that day's anchor. Later translations divide out the part already elapsed, leaving
        // exp(-bump * t) with t from the final reference; this is why the shocks simply add up.
        reference = plus(reference, 1);
        composed = TranslatedCurve::compose(*composed, reference).value();
        // There are 183 even days at 1e-4 and 182 odd days at -0.5e-4, so the total ends at 0.0183
        // - 0.0091 = 0.0092. Mixed signs make a lost or repeated shock visible in the sum.
        const double bump = day % 2 == 0 ? 1e-4 : -0.5e-4;
        total += bump;
        composed = std::make_unique<ShockedCurve>(ShockedCurve::parallel(std::move(composed), "daily", bump).value());
    }
    EXPECT_LE(wrapper_depth(*composed), 3U) << composed->debug();
    for (const Date d : {reference, ymd(2028, 1, 1), ymd(2040, 1, 1)}) {
        const double want = base.discount(d).value() / base.discount(reference).value() *
                            std::exp(-total * double(d - reference) / 365.0);
        EXPECT_NEAR(composed->discount(d).value(), want, 1e-13 * want);
    }
}

// The survival counterpart of the chain test, reusing the same moves but taking from each entry
// only how many hazard shifts to lay. Nested rolls are compared with the layered functions, which
// read the existing curve by reference and return a new one.
TEST(RollLayers, HazardShiftsLaidBetweenRollsReadAsTheNestedChain) {
    const auto flat = FlatHazardCurve::create(kRef, 0.016).value();
    const auto isda = IsdaSurvivalCurve::create(kRef, std::vector<double>{0.01, 0.02, 0.03},
                                                {ymd(2026, 9, 16), ymd(2027, 3, 16), ymd(2031, 3, 17)})
                          .value();
    // A day count with no fixed basis counts each shift's time on its own.
    const auto act_act = FlatHazardCurve::create(kRef, 0.02, time::DayCountFraction::ActActIsda).value();
    for (const DefaultTermStructure* base : std::vector<const DefaultTermStructure*>{&flat, &isda, &act_act}) {
        SCOPED_TRACE(base->debug());
        OwnedDefaultCurve nested = base->clone_box();
        OwnedDefaultCurve composed = base->clone_box();
        Date reference = kRef;
        int day = 0;
        for (const Day& step : kChain) {
            const Date target = plus(reference, step.days);
            if (step.in_tenor) {
                nested = std::make_unique<RolledSurvivalCurve>(RolledSurvivalCurve::in_tenor(std::move(nested), target).value());
                composed = layered_in_tenor(*composed, target).value();
            } else {
                nested = std::make_unique<RolledSurvivalCurve>(
                    RolledSurvivalCurve::conditional(std::move(nested), target).value());
                composed = layered_conditional(*composed, target).value();
            }
            const int shifts = step.shock == Shock::None ? 0 : step.shock == Shock::Two ? 2 : 1;
            for (int k = 0; k < shifts; ++k) {
                // Gives -0.001, 0.001 or 0.003, so shifts of both signs are merged. The same bump
                // and label go on both curves, which lets the reported rows be matched by label as
                // well as by value.
                const double bump = 0.002 * ((day + k) % 3) - 0.001;
                const std::string label = "hazard " + std::to_string(day + k);
                nested = std::make_unique<ShockedSurvivalCurve>(ShockedSurvivalCurve::create(std::move(nested), bump, label).value());
                composed =
                    std::make_unique<ShockedSurvivalCurve>(ShockedSurvivalCurve::create(std::move(composed), bump, label).value());
            }
            day += 2;
            reference = target;
            ASSERT_EQ(composed->reference_date(), reference);
            const std::vector<Date> dates{reference, plus(reference, 1), ymd(2028, 6, 1), ymd(2033, 5, 5), ymd(2060, 1, 1)};
            std::vector<ActiveReal> batch;
            composed->survival_probabilities(dates, batch);
            for (std::size_t k = 0; k < dates.size(); ++k) {
                const double want = nested->survival_probability(dates[k]).value().value();
                EXPECT_NEAR(composed->survival_probability(dates[k]).value().value(), want, 1e-13 * want);
                EXPECT_NEAR(batch[k].value(), want, 1e-13 * want);
                EXPECT_NEAR(composed->log_survival_probability(dates[k]).value().value(),
                            nested->log_survival_probability(dates[k]).value().value(), 1e-13);
                // Hazards are compared directly as well, because a curve could match at the
                // sampled survival dates and still report a wrong local rate.
                EXPECT_NEAR(composed->hazard_rate(dates[k]).value().value(), nested->hazard_rate(dates[k]).value().value(),
                            1e-15);
            }
            EXPECT_EQ(composed->nodes(), nested->nodes());
            EXPECT_EQ(composed->hazard_flat_between_nodes(), nested->hazard_flat_between_nodes());
            EXPECT_FALSE(composed->survival_probability(plus(reference, -1)).has_value());
            // Mirrors the discount version: register, read, sweep, then collect. The answer is
            // optional, so both curves must agree on whether there are rows before their contents
            // are compared.
            const auto rows = [](DefaultTermStructure& curve) {
                return with_recording_tape([&](Tape& tape) {
                           curve.register_pillars_as_inputs();
                           ActiveReal s = curve.survival_probability(ymd(2031, 1, 1)).value();
                           seed_and_sweep(tape, s);
                           return curve.scenario_shock_contributions(tape);
                       })
                    .value();
            };
            OwnedDefaultCurve nested_copy = nested->clone_box();
            OwnedDefaultCurve composed_copy = composed->clone_box();
            const auto want = rows(*nested_copy);
            const auto got = rows(*composed_copy);
            ASSERT_EQ(got.has_value(), want.has_value());
            if (want) {
                // However many shifts have been merged, a single row is expected, and its label
                // and value must be those of the nested chain.
                ASSERT_EQ(got->size(), 1U);
                EXPECT_EQ((*got)[0].label, (*want)[0].label);
                EXPECT_NEAR((*got)[0].value, (*want)[0].value, 1e-13 * std::abs((*want)[0].value));
            }
        }
    }
}

}  // namespace
}  // namespace zadezozad::curves
