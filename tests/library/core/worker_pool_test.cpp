#include <gtest/gtest.h>

#include <tbb/parallel_for.h>

#include <atomic>

#include "core/active_real.hpp"
#include "core/worker_pool.hpp"

namespace zadezozad::core {
namespace {

TEST(WorkerPool, ThreadCountSetting) {
    EXPECT_EQ(parse_thread_count("4"), 4);
    EXPECT_EQ(parse_thread_count("1"), 1);
    for (const char* bad : {"", "0", "-2", "4x", " 4", "100000"}) EXPECT_EQ(parse_thread_count(bad), std::nullopt) << bad;
    EXPECT_EQ(parse_thread_count(nullptr), std::nullopt);
}

TEST(WorkerPool, IsolatedTasksRecordOnTheirOwnThreadsTapes) {
    std::atomic<int> refused{0};
    std::atomic<int> wrong{0};
    worker_pool().execute([&] {
        tbb::parallel_for(0, 256, [&](int i) {
            run_isolated([&] {
                auto gradient = with_recording_tape([&](Tape& tape) {
                    ActiveReal x = ActiveReal::input(1.0 + i);
                    ActiveReal y = x * x * 0.5;
                    seed_and_sweep(tape, y);
                    return tape.adjoint(x.slot());
                });
                if (!gradient) ++refused;
                else if (*gradient != 1.0 + i) ++wrong;
            });
        });
    });
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zadezozad::core
