#include "models/cell_exercise.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "core/recording_tape.hpp"

namespace zadezozad::models {
namespace {

std::vector<double> exercised(std::vector<double> continuation, const std::vector<double>& exercise,
                              ExerciseSide side) {
    std::vector<ActiveReal> values(continuation.begin(), continuation.end());
    CellExercise rule;
    rule.apply(values, exercise, side, [&](std::size_t k) { return ActiveReal(exercise[k]); });
    std::vector<double> out;
    for (const auto& v : values) out.push_back(v.value());
    return out;
}

std::vector<double> bracketed(const std::vector<double>& continuation, double floor, double cap) {
    std::vector<ActiveReal> values(continuation.begin(), continuation.end());
    CellExercise rule;
    rule.bracket(values, floor, cap);
    std::vector<double> out;
    for (const auto& v : values) out.push_back(v.value());
    return out;
}

// The adjoints of node `out`'s exercised value in every input, each input
// registered on a recording tape; `exercised` maps the inputs to the values.
template <class Exercised>
std::vector<double> recorded_adjoints(const std::vector<double>& inputs, std::size_t out, Exercised&& exercised) {
    std::vector<double> adjoints(inputs.size());
    EXPECT_TRUE(with_recording_tape([&](Tape& tape) {
                    std::vector<ActiveReal> active;
                    for (double x : inputs) active.push_back(ActiveReal::on_slot(x, tape.register_input()));
                    ActiveReal v = exercised(std::move(active))[out];
                    seed_and_sweep(tape, v);
                    for (std::size_t k = 0; k < adjoints.size(); ++k) {
                        adjoints[k] = tape.adjoint(static_cast<std::uint32_t>(k));
                    }
                }).has_value());
    return adjoints;
}

TEST(CellExercise, AveragesTheHardRuleOverEachCellWhereTheGainIsLinear) {
    // A call at 100.5 on continuations rising by 2 a node: the issuer's gain
    // is linear in the state, so each node is worth the hard rule's payoff
    // averaged over its cell (half a spacing either side), integrated here
    // by the midpoint rule. Nodes whose cell the boundary misses take the
    // hard rule exactly.
    const std::vector<double> continuation{96.0, 98.0, 100.0, 102.0, 104.0};
    const std::vector<double> call(5, 100.5);
    const auto values = exercised(continuation, call, ExerciseSide::Lowers);
    for (std::size_t k = 0; k < continuation.size(); ++k) {
        constexpr int kPoints = 200000;
        double sum = 0.0;
        for (int i = 0; i < kPoints; ++i) {
            const double u = -0.5 + (i + 0.5) / kPoints;
            sum += std::min(continuation[k] + 2.0 * u, 100.5);
        }
        EXPECT_NEAR(values[k], sum / kPoints, 1e-9) << k;
    }
    EXPECT_EQ(values[1], 98.0);
    EXPECT_EQ(values[3], 100.5);
    EXPECT_EQ(values[2], 100.0 - 0.0625);

    // A put is the same average of the larger, and either side on negated
    // values is exactly minus the other: a short position is minus the long.
    const auto put = exercised(continuation, call, ExerciseSide::Raises);
    std::vector<double> negated(continuation.size());
    std::transform(continuation.begin(), continuation.end(), negated.begin(), [](double c) { return -c; });
    const auto mirrored = exercised(negated, std::vector<double>(5, -100.5), ExerciseSide::Lowers);
    for (std::size_t k = 0; k < continuation.size(); ++k) {
        EXPECT_EQ(mirrored[k], -put[k]) << k;
        EXPECT_GE(put[k], std::max(continuation[k], 100.5)) << k;
    }

    // A flat gain, ties and NaN keep the hard rule's reading: exercise only
    // where it strictly gains.
    const auto flat = exercised({101.0, 101.0, 101.0}, {100.5, 100.5, 100.5}, ExerciseSide::Lowers);
    EXPECT_EQ(flat, std::vector<double>(3, 100.5));
    const auto tied = exercised({100.5, std::nan(""), 99.0}, {100.5, 100.5, 100.5}, ExerciseSide::Lowers);
    EXPECT_EQ(tied[0], 100.5);
    EXPECT_TRUE(std::isnan(tied[1]));
    EXPECT_EQ(tied[2], 99.0);
    // One node (a lattice's root) has no cell to average over.
    EXPECT_EQ(exercised({101.0}, {100.5}, ExerciseSide::Lowers), std::vector<double>{100.5});
}

TEST(CellExercise, RecordsTheSlopeOfTheValueAsComputed) {
    // Curved gains, averaged at both edges and inside (the gain's change
    // rising and falling), every continuation and exercise value a tape
    // input: the recorded adjoint of each node's value against a central
    // difference in each input, for both sides.
    const std::vector<double> exercise{100.0, 100.2, 100.3, 100.35, 100.4, 100.45};
    const std::vector<double> continuation{99.95, 100.3, 100.9, 100.5, 100.35, 100.49};
    for (const ExerciseSide side : {ExerciseSide::Lowers, ExerciseSide::Raises}) {
        for (std::size_t out = 0; out < continuation.size(); ++out) {
            std::vector<double> inputs = continuation;
            inputs.insert(inputs.end(), exercise.begin(), exercise.end());
            const auto recorded = recorded_adjoints(inputs, out, [&](std::vector<ActiveReal> active) {
                const auto exercise_inputs = std::span(active).subspan(continuation.size());
                std::vector<ActiveReal> values(active.begin(), active.begin() + continuation.size());
                CellExercise rule;
                rule.apply(values, exercise, side, [&](std::size_t k) { return exercise_inputs[k]; });
                return values;
            });
            for (std::size_t k = 0; k < recorded.size(); ++k) {
                auto up_c = continuation, down_c = continuation, up_e = exercise, down_e = exercise;
                auto& up = k < continuation.size() ? up_c[k] : up_e[k - continuation.size()];
                auto& down = k < continuation.size() ? down_c[k] : down_e[k - continuation.size()];
                up += 1e-5;
                down -= 1e-5;
                const double bumped =
                    (exercised(up_c, up_e, side)[out] - exercised(down_c, down_e, side)[out]) / 2e-5;
                EXPECT_NEAR(recorded[k], bumped, 1e-6) << "node " << out << " input " << k;
            }
        }
    }
}

TEST(CellExercise, ABracketAveragesBothRightsOverEachCellOnce) {
    // A put and a call at or above it on continuations rising by 2 a node:
    // each node is worth the continuation held between the two, averaged
    // over its cell. At 99.5 and 100.5 both boundaries cross the middle
    // node's cell; a put and a call at one price redeem at it everywhere.
    const std::vector<double> continuation{96.0, 98.0, 100.0, 102.0, 104.0};
    for (const auto& [floor, cap] : {std::pair{99.5, 100.5}, std::pair{97.0, 103.0}, std::pair{100.0, 100.0},
                                     std::pair{99.2, 99.2}, std::pair{90.0, 110.0}}) {
        const auto values = bracketed(continuation, floor, cap);
        for (std::size_t k = 0; k < continuation.size(); ++k) {
            constexpr int kPoints = 200000;
            double sum = 0.0;
            for (int i = 0; i < kPoints; ++i) {
                const double u = -0.5 + (i + 0.5) / kPoints;
                sum += std::clamp(continuation[k] + 2.0 * u, floor, cap);
            }
            EXPECT_NEAR(values[k], sum / kPoints, 1e-9) << floor << " " << cap << " node " << k;
        }
        // On negated values, the amounts negated and swapped, exactly minus.
        std::vector<double> negated(continuation.size());
        std::transform(continuation.begin(), continuation.end(), negated.begin(), [](double c) { return -c; });
        const auto mirrored = bracketed(negated, -cap, -floor);
        for (std::size_t k = 0; k < continuation.size(); ++k) EXPECT_EQ(mirrored[k], -values[k]) << k;
    }
    EXPECT_EQ(bracketed(continuation, 90.0, 110.0), continuation);
    EXPECT_EQ(bracketed({101.0}, 99.0, 100.5), std::vector<double>{100.5});
    EXPECT_TRUE(std::isnan(bracketed({std::nan(""), 100.5, 99.0}, 99.0, 100.5)[0]));
}

TEST(CellExercise, ABracketRecordsTheSlopeOfItsValueInTheContinuations) {
    // Curved continuations crossing both boundaries of each pair, every one
    // a tape input: the adjoints against central differences. A put and a
    // call at one price leave no slope at all.
    const std::vector<double> continuation{99.2, 99.8, 100.1, 100.6, 100.7, 101.5};
    for (const auto& [floor, cap] : {std::pair{99.95, 100.4}, std::pair{100.05, 100.25}, std::pair{100.2, 100.2},
                                     std::pair{99.7, 101.0}}) {
        for (std::size_t out = 0; out < continuation.size(); ++out) {
            const auto recorded = recorded_adjoints(continuation, out, [&](std::vector<ActiveReal> values) {
                CellExercise rule;
                rule.bracket(values, floor, cap);
                return values;
            });
            for (std::size_t k = 0; k < recorded.size(); ++k) {
                auto up = continuation, down = continuation;
                up[k] += 1e-5;
                down[k] -= 1e-5;
                const double bumped = (bracketed(up, floor, cap)[out] - bracketed(down, floor, cap)[out]) / 2e-5;
                EXPECT_NEAR(recorded[k], bumped, 1e-6) << floor << " node " << out << " input " << k;
                if (floor == cap) EXPECT_NEAR(recorded[k], 0.0, 1e-12) << out << " " << k;
            }
        }
    }
}

}  // namespace
}  // namespace zadezozad::models
