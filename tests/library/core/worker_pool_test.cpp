#include <gtest/gtest.h>

#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <atomic>
#include <optional>
#include <thread>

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

TEST(WorkerPool, CpuQuotaRoundsUpToWholeProcessors) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"200000 100000\n", 2}, {"150000 100000", 2}, {"50000 100000", 1}, {"max 100000\n", std::nullopt},
        {"", std::nullopt},      {"100000", std::nullopt}, {"100000 0", std::nullopt}, {"-1 100000", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_cpu_quota(text), expected) << text;
}

TEST(WorkerPool, TasksRecordOnTheirOwnThreadsTapes) {
    std::atomic<int> refused{0};
    std::atomic<int> wrong{0};
    run_in_pool([&] {
        tbb::parallel_for(0, 256, [&](int i) {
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
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}

// Recordings queued on an arena behind a thread that waits inside its own
// recording. Each holds, before it records, until the waiter waits: the
// arena's other threads are held with them, so the waiter is free to start
// them and, were it not isolated, would, finding its recording slot taken.
// The waiter's wait ends only when the last queued recording has finished.
struct QueuedRecordings {
    static constexpr int kCount = 16;
    std::atomic<bool> waiting{false};
    std::atomic<int> finished{0};
    std::atomic<int> nested{0};
    std::atomic<int> outstanding{kCount};
    tbb::task_group waiter_group;
    std::optional<tbb::task_handle> release;

    template <class Queue>
    void queue(const Queue& push) {
        for (int i = 0; i < kCount; ++i) {
            push([this] {
                while (!waiting.load()) std::this_thread::yield();
                if (!with_recording_tape([](Tape&) {})) ++nested;
                if (++finished == kCount) waiter_group.run(std::move(*release));
                --outstanding;
            });
        }
    }

    // Called from inside the waiter's recording.
    void wait() {
        release = waiter_group.defer([] {});
        waiting = true;
        waiter_group.wait();
    }

    // Every queued task has returned (each is released by then), so none
    // outlives the test.
    ~QueuedRecordings() {
        while (outstanding.load() != 0) std::this_thread::yield();
    }
};

TEST(WorkerPool, ATaskWaitingInsideItsRecordingStartsNoQueuedRecording) {
    if (tbb::info::default_concurrency() < 2) GTEST_SKIP() << "needs a second thread";
    QueuedRecordings queued;
    tbb::task_arena arena(2);
    arena.execute([&] {
        tbb::task_group tasks;
        queued.queue([&](auto task) { tasks.run(task); });
        EXPECT_TRUE(with_recording_tape([&](Tape&) { queued.wait(); }));
        tasks.wait();
    });
    EXPECT_EQ(queued.finished.load(), QueuedRecordings::kCount);
    EXPECT_EQ(queued.nested.load(), 0);
}

TEST(WorkerPool, AThreadHoldingARecordingHelpsOnlyItsOwnRegion) {
    if (worker_pool().max_concurrency() < 2) GTEST_SKIP() << "needs a pool worker";
    QueuedRecordings queued;
    queued.queue([](auto task) { worker_pool().enqueue(task); });
    EXPECT_TRUE(with_recording_tape([&](Tape&) { run_in_pool([&] { queued.wait(); }); }));
    EXPECT_EQ(queued.finished.load(), QueuedRecordings::kCount);
    EXPECT_EQ(queued.nested.load(), 0);
}

}  // namespace
}  // namespace zadezozad::core
