/*
 * Checks copy-on-write over `shared_ptr`: `owned` yields a writable vector, copied first if
 * another handle shares it and left in place otherwise, and `sole_holder` tells the two cases
 * apart.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/copy_on_write.hpp"

namespace zadezozad::core {
namespace {

TEST(CopyOnWrite, AValueSharedWithAnotherHandleIsCopiedBeforeTheWriteAndASoleOneIsWrittenInPlace) {
    auto mine = std::make_shared<std::vector<int>>(std::vector{1, 2});
    auto snapshot = mine;
    EXPECT_FALSE(sole_holder(mine));
    owned(mine).push_back(3);
    EXPECT_EQ(*snapshot, (std::vector{1, 2}));
    EXPECT_EQ(*mine, (std::vector{1, 2, 3}));
    EXPECT_NE(mine.get(), snapshot.get());

    // A raw pointer records the address without adding a holder, which would force a copy.
    const std::vector<int>* held = mine.get();
    EXPECT_TRUE(sole_holder(mine));
    owned(mine).push_back(4);
    EXPECT_EQ(mine.get(), held);
    EXPECT_EQ(*mine, (std::vector{1, 2, 3, 4}));

    // A snapshot let go leaves its former sharer the sole holder again.
    snapshot = mine;
    snapshot.reset();
    EXPECT_TRUE(sole_holder(mine));
}

}  // namespace
}  // namespace zadezozad::core
