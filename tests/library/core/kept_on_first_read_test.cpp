#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/kept_on_first_read.hpp"

namespace zadezozad::core {
namespace {

TEST(KeptOnFirstRead, ReadersOnManyThreadsAtOnceAllReadOneKeptValue) {
    const KeptOnFirstRead<std::string> kept;
    std::atomic<int> computed{0};
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<const std::string*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Each reader would write its own text: all must read the one kept.
            seen[t] = &kept.get([&] {
                computed.fetch_add(1);
                return "written by reader " + std::to_string(t);
            });
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_GE(computed.load(), 1);
    EXPECT_EQ(&kept.get([] { return std::string("never asked"); }), seen[0]);
    EXPECT_TRUE(seen[0]->starts_with("written by reader "));
    for (const std::string* value : seen) EXPECT_EQ(value, seen[0]);
}

TEST(KeptOnFirstRead, ACopyOrMoveKeepsWhatWasComputedAndAnUnreadOneComputesItsOwn) {
    int computed = 0;
    const auto write = [&] { return std::to_string(++computed); };
    const KeptOnFirstRead<std::string> unread;
    KeptOnFirstRead<std::string> read;
    EXPECT_EQ(read.get(write), "1");

    const KeptOnFirstRead<std::string> copy_of_read(read);
    EXPECT_EQ(copy_of_read.get(write), "1");
    const KeptOnFirstRead<std::string> copy_of_unread(unread);
    EXPECT_EQ(copy_of_unread.get(write), "2");
    EXPECT_EQ(unread.get(write), "3");  // the copy's read left the original unread

    KeptOnFirstRead<std::string> assigned;
    assigned = read;
    EXPECT_EQ(assigned.get(write), "1");
    assigned = KeptOnFirstRead<std::string>();
    EXPECT_EQ(assigned.get(write), "4");

    KeptOnFirstRead<std::string> moved(std::move(assigned));
    EXPECT_EQ(moved.get(write), "4");
    EXPECT_EQ(assigned.get(write), "5");  // NOLINT(bugprone-use-after-move): a moved-from holder computes anew
    EXPECT_EQ(computed, 5);
}

}  // namespace
}  // namespace zadezozad::core
