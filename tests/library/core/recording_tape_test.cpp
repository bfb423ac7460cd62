#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/active_real.hpp"
#include "core/recording_tape.hpp"

namespace zadezozad {
namespace {

TEST(RecordingTape, GradientOfExpAndLogMatchesClosedForm) {
    auto result = with_recording_tape([](Tape& tape) {
        ActiveReal x = ActiveReal::input(0.7);
        ActiveReal y = ActiveReal::input(2.5);
        ActiveReal f = exp(x * y) / y + log(y) - x;  // df/dx = e^{xy} - 1, df/dy = x e^{xy}/y - e^{xy}/y^2 + 1/y
        seed_and_sweep(tape, f);
        return std::vector<double>{tape.adjoint(x.slot()), tape.adjoint(y.slot())};
    });
    ASSERT_TRUE(result);
    const double e = std::exp(0.7 * 2.5);
    EXPECT_NEAR((*result)[0], e - 1.0, 1e-12);
    EXPECT_NEAR((*result)[1], 0.7 * e / 2.5 - e / (2.5 * 2.5) + 1.0 / 2.5, 1e-12);
}

TEST(RecordingTape, OutputOnNoInputGetsItsOwnSlot) {
    auto result = with_recording_tape([](Tape& tape) {
        ActiveReal x = ActiveReal::input(1.0);
        ActiveReal constant = ActiveReal(3.0) * ActiveReal(2.0);
        EXPECT_FALSE(constant.has_slot());
        seed_and_sweep(tape, constant);
        EXPECT_TRUE(constant.has_slot());
        return std::pair{tape.adjoint(constant.slot()), tape.adjoint(x.slot())};
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->first, 1.0);
    EXPECT_EQ(result->second, 0.0);
}

TEST(RecordingTape, SecondRecordingStartsFromAClearedTape) {
    std::uint32_t first_slot = 0;
    ASSERT_TRUE(with_recording_tape([&](Tape& tape) {
        for (int k = 0; k < 5; ++k) (void)ActiveReal::input(k);
        first_slot = ActiveReal::input(1.0).slot();
        EXPECT_EQ(tape.slot_count(), 6u);
    }));
    ASSERT_TRUE(with_recording_tape([&](Tape& tape) {
        EXPECT_EQ(tape.slot_count(), 0u);
        EXPECT_EQ(tape.adjoint(first_slot), 0.0);
        EXPECT_EQ(ActiveReal::input(1.0).slot(), 0u);
    }));
}

TEST(RecordingTape, NestedRecordingIsRefusedAndTheOuterOneGoesOn) {
    auto outer = with_recording_tape([](Tape& tape) {
        ActiveReal x = ActiveReal::input(2.0);
        auto inner = with_recording_tape([](Tape&) { return 1; });
        EXPECT_FALSE(inner);
        EXPECT_EQ(inner.error().display(),
                  "with_recording_tape: a recording is already open on this thread — recordings do not nest");
        ActiveReal y = x * x;
        seed_and_sweep(tape, y);
        return tape.adjoint(x.slot());
    });
    ASSERT_TRUE(outer);
    EXPECT_EQ(*outer, 4.0);
    EXPECT_TRUE(with_recording_tape([](Tape&) {}));
}

TEST(RecordingTape, RefusedWhileACallerTapeIsActiveAndLeavesItActive) {
    Tape caller;
    ASSERT_TRUE(activate_tape(caller));
    auto refused = with_recording_tape([](Tape&) { return 0; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "A tape is already active on this thread");
    EXPECT_EQ(active_tape_or_null(), &caller);
    deactivate_tape(caller);
    EXPECT_TRUE(with_recording_tape([](Tape&) {}));
}

TEST(RecordingTape, ReleasedWhenTheBodyThrows) {
    EXPECT_THROW((void)with_recording_tape([](Tape&) -> int { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_EQ(active_tape_or_null(), nullptr);
    EXPECT_TRUE(with_recording_tape([](Tape&) {}));
}

TEST(RecordingTape, SlotBeyondTheAdjointListReadsZero) {
    Tape tape;
    EXPECT_EQ(tape.adjoint(17), 0.0);
    EXPECT_EQ(tape.adjoint(kNoSlot), 0.0);
}

TEST(RecordingTape, SecondSweepAddsUnlessAdjointsAreZeroed) {
    ASSERT_TRUE(with_recording_tape([](Tape& tape) {
        ActiveReal x = ActiveReal::input(3.0);
        ActiveReal y = x * 2.0;
        seed_and_sweep(tape, y);
        seed_and_sweep(tape, y);
        EXPECT_EQ(tape.adjoint(x.slot()), 4.0);
        tape.zero_adjoints();
        seed_and_sweep(tape, y);
        EXPECT_EQ(tape.adjoint(x.slot()), 2.0);
    }));
}

TEST(RecordingTape, WeightedSumIsOneStatementOverSlottedOperands) {
    ASSERT_TRUE(with_recording_tape([](Tape& tape) {
        ActiveReal a = ActiveReal::input(1.0);
        ActiveReal b = ActiveReal::input(2.0);
        const std::vector<ActiveReal> values{a, ActiveReal(10.0), b};
        const std::vector<double> weights{0.25, 0.5, 0.75};
        const std::size_t before = tape.operation_count();
        ActiveReal s = weighted_sum(values, weights);
        EXPECT_DOUBLE_EQ(s.value(), 0.25 + 5.0 + 1.5);
        EXPECT_EQ(tape.operation_count() - before, 2u);
        seed_and_sweep(tape, s);
        EXPECT_EQ(tape.adjoint(a.slot()), 0.25);
        EXPECT_EQ(tape.adjoint(b.slot()), 0.75);

        const std::vector<ActiveReal> passive{ActiveReal(1.0)};
        const std::vector<double> one{1.0};
        EXPECT_TRUE(weighted_sum(passive, one).has_slot());
    }));
    const std::vector<ActiveReal> values{ActiveReal(1.0)};
    const std::vector<double> weights{2.0};
    EXPECT_FALSE(weighted_sum(values, weights).has_slot());
}

TEST(RecordingTape, ReachMarksWhatTheOutputReadsThoughItsAdjointCancels) {
    ASSERT_TRUE(with_recording_tape([](Tape& tape) {
        ActiveReal x = ActiveReal::input(3.0);
        ActiveReal unread = ActiveReal::input(5.0);
        ActiveReal bought = x * 2.0;
        ActiveReal sold = x * -2.0;
        ActiveReal aside = unread * 4.0;  // recorded, but not part of the output
        ActiveReal book = bought + sold;
        seed_and_sweep(tape, book);
        EXPECT_EQ(tape.adjoint(x.slot()), 0.0);
        const std::vector<double> reach = tape.reach(book.slot());
        EXPECT_EQ(reach[x.slot()], 1.0);
        EXPECT_EQ(reach[bought.slot()], 1.0);
        EXPECT_EQ(reach[unread.slot()], 0.0);
        EXPECT_EQ(reach[aside.slot()], 0.0);
        // Exchanged in and back, the sweep's adjoints are as they were.
        std::vector<double> swept = tape.exchange_adjoints(reach);
        EXPECT_EQ(tape.adjoint(x.slot()), 1.0);
        tape.exchange_adjoints(std::move(swept));
        EXPECT_EQ(tape.adjoint(x.slot()), 0.0);
        EXPECT_EQ(tape.adjoint(book.slot()), 1.0);
    }));
}

// Two trades recorded one after another over shared inputs, the second
// arming an input of its own half way (held), each folded once valued: the
// sweep gives what it gives over the whole recording, the tape keeps one
// statement a trade, and what a trade only reached keeps a partial of 0.
TEST(RecordingTape, FoldedWorkSweepsAsTheWholeRecordingAndReachesAlike) {
    enum class Mode { Whole, Fold, Summed };
    const auto trades = [](Tape& tape, Mode mode) {
        FoldedSum sum;
        double summed = 0.0;
        const auto folded = [&](std::uint32_t mark, const ActiveReal& out) {
            if (mode == Mode::Fold) return ActiveReal::on_slot(out.value(), tape.fold(mark, out.slot()));
            if (mode == Mode::Summed) {
                tape.fold_into(mark, out.slot(), sum);
                summed += out.value();
                return ActiveReal(0.0);
            }
            return out;
        };
        ActiveReal x = ActiveReal::input(0.3);
        ActiveReal y = ActiveReal::input(1.7);
        std::uint32_t mark = tape.slot_count();
        const ActiveReal first = folded(mark, exp(x * y) + x * 2.0 - x * 2.0);
        mark = tape.slot_count();
        ActiveReal scratch = y * y;
        ActiveReal armed = ActiveReal::input(0.5);  // kept by a cache the next trades read
        tape.hold();
        const ActiveReal second = folded(mark, log(y + scratch) * armed + sqrt(y));
        ActiveReal trades = first + second;
        if (mode == Mode::Summed) trades = ActiveReal::on_slot(summed, tape.record_folded(sum));
        ActiveReal book = trades - armed * 3.0;
        const std::uint32_t slots = tape.slot_count();
        seed_and_sweep(tape, book);
        const std::vector<double> reach = tape.reach(book.slot());
        return std::vector<double>{book.value(), tape.adjoint(x.slot()), tape.adjoint(y.slot()),
                                   tape.adjoint(armed.slot()), reach[x.slot()], double(slots)};
    };
    auto whole = with_recording_tape([&](Tape& tape) { return trades(tape, Mode::Whole); });
    ASSERT_TRUE(whole);
    for (const Mode mode : {Mode::Fold, Mode::Summed}) {
        auto folded = with_recording_tape([&](Tape& tape) { return trades(tape, mode); });
        ASSERT_TRUE(folded);
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_NEAR((*folded)[k], (*whole)[k], 1e-15 * (1.0 + std::fabs((*whole)[k])));
        }
        // The statements each trade recorded are gone, bar what was held.
        EXPECT_LT((*folded)[5], (*whole)[5]);
    }
}

TEST(RecordingTape, FoldOfWorkWithoutSlotsDropsItAndKeepsTheConstant) {
    ASSERT_TRUE(with_recording_tape([](Tape& tape) {
        ActiveReal x = ActiveReal::input(2.0);
        const std::uint32_t mark = tape.slot_count();
        ActiveReal unused = x * x;
        EXPECT_EQ(tape.fold(mark, kNoSlot), kNoSlot);
        EXPECT_EQ(tape.slot_count(), mark);
        EXPECT_EQ(tape.fold(mark, x.slot()), x.slot());  // recorded before the mark: left as it is
        EXPECT_TRUE(unused.has_slot());
    }));
}

TEST(RecordingTape, NanAdjointPropagates) {
    ASSERT_TRUE(with_recording_tape([](Tape& tape) {
        ActiveReal x = ActiveReal::input(0.0);
        ActiveReal y = ActiveReal::unary(x, 1.0, std::nan(""));
        seed_and_sweep(tape, y);
        EXPECT_TRUE(std::isnan(tape.adjoint(x.slot())));
    }));
}

TEST(RecordingTape, UntapedArithmeticRecordsNothing) {
    ActiveReal x = ActiveReal::input(1.5);
    EXPECT_FALSE(x.has_slot());
    EXPECT_FALSE((exp(x) * x).has_slot());
}

}  // namespace
}  // namespace zadezozad
