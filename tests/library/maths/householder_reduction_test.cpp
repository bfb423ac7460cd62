#include "maths/householder_reduction.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace zadezozad::maths {
namespace {

using Rows = std::vector<std::vector<double>>;
using V = std::vector<double>;

std::vector<std::uint64_t> bits(const V& v) {
    std::vector<std::uint64_t> out;
    for (double x : v) out.push_back(std::bit_cast<std::uint64_t>(x));
    return out;
}

// Every field a later solve reads, bit for bit.
void expect_same_reduction(const HouseholderReduction& a, const HouseholderReduction& b) {
    EXPECT_EQ(a.rank, b.rank);
    EXPECT_EQ(a.column, b.column);
    EXPECT_EQ(a.order, b.order);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.unresolved), std::bit_cast<std::uint64_t>(b.unresolved));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.cut), std::bit_cast<std::uint64_t>(b.cut));
    EXPECT_EQ(bits(a.diagonal), bits(b.diagonal));
    EXPECT_EQ(bits(a.reflector_size), bits(b.reflector_size));
    for (std::size_t q = 0; q < a.rank && q < b.rank; ++q) {
        EXPECT_EQ(bits(a.reflectors[q]), bits(b.reflectors[q])) << q;
        EXPECT_EQ(bits(a.lanes[q]), bits(b.lanes[q])) << q;
    }
}

TEST(HouseholderReduction, ExtendedToAFinerCutIsTheReductionAtThatCut) {
    constexpr double eps = std::numeric_limits<double>::epsilon();
    struct Case {
        const char* what;
        Rows rows;
        double coarse;
        double fine;
    };
    const std::vector<Case> cases{
        // Two columns apart by 1e-8 of their size: the coarse cut stops at the second, the fine one takes it.
        {"faint", {{1, 1, 0}, {1, 1 + 1e-8, 0}, {0, 1, 1}, {1e-9, -2e-9, 1e-9}}, 1e-6, eps},
        // An exact repeat of a column: both cuts stop at it.
        {"repeat", {{1, 1, 2}, {2, 2, 3}, {3, 3, 1}, {0, 0, 1}}, 1e-6, eps},
        // Every direction well read: the coarse cut already took them all.
        {"well read", {{2, 0, 1}, {0, 3, 1}, {1, 1, 4}, {1, -1, 0}}, 1e-6, eps},
        // A column no row reads, which both leave at the end, beside a faint one.
        {"unread", {{1, 0, 1, 0}, {1, 0, 1 + 1e-9, 0}, {0, 0, 1, 3}}, 1e-6, 1e-12},
        // Fewer rows than columns: the rows run out before the columns do.
        {"short", {{1, 2, 3}, {1, 2 + 1e-8, 3}}, 1e-6, eps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t n = c.rows[0].size();
        HouseholderReduction extended = reduce(c.rows, n, c.coarse);
        extend_reduction(extended, c.fine);
        const HouseholderReduction direct = reduce(c.rows, n, c.fine);
        expect_same_reduction(extended, direct);
        V b(c.rows.size());
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = 1.0 + 0.25 * static_cast<double>(i * i);
        EXPECT_EQ(bits(refined_fit(extended, c.rows, b, n)), bits(refined_fit(direct, c.rows, b, n)));
    }
}

}  // namespace
}  // namespace zadezozad::maths
