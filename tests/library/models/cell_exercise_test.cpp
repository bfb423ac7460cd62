#include "models/cell_exercise.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
            std::vector<double> recorded(2 * continuation.size());
            ASSERT_TRUE(with_recording_tape([&](Tape& tape) {
                            std::vector<ActiveReal> values;
                            std::vector<ActiveReal> exercise_inputs;
                            for (double c : continuation) values.push_back(ActiveReal::on_slot(c, tape.register_input()));
                            for (double e : exercise) {
                                exercise_inputs.push_back(ActiveReal::on_slot(e, tape.register_input()));
                            }
                            CellExercise rule;
                            rule.apply(values, exercise, side, [&](std::size_t k) { return exercise_inputs[k]; });
                            ActiveReal v = values[out];
                            seed_and_sweep(tape, v);
                            for (std::size_t k = 0; k < recorded.size(); ++k) {
                                recorded[k] = tape.adjoint(static_cast<std::uint32_t>(k));
                            }
                        }).has_value());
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

}  // namespace
}  // namespace zadezozad::models
