#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

// The orders a pivoted Householder reduction takes: its rows, heaviest
// first, and at each step the column it reduces next.

namespace zadezozad::maths {

// Row positions in decreasing order of their largest equilibrated entry,
// ties in the order given: a stable sort. A reduction's few rows are placed
// one by one, which asks for no buffer; many rows take the library's merge.
inline void order_rows_by_lead(std::span<std::size_t> order, std::span<const double> lead) {
    constexpr std::size_t kPlacedOneByOne = 64;
    const auto heavier = [&](std::size_t x, std::size_t y) { return lead[x] > lead[y]; };
    if (order.size() > kPlacedOneByOne) {
        std::stable_sort(order.begin(), order.end(), heavier);
        return;
    }
    for (std::size_t i = 1; i < order.size(); ++i) {
        const std::size_t row = order[i];
        std::size_t at = i;
        for (; at > 0 && heavier(row, order[at - 1]); --at) order[at] = order[at - 1];
        order[at] = row;
    }
}

// The next pivot: the first position from q on whose squared size is the
// largest (a NaN is never the largest), with that size; q and -1 where no
// size is above -1.
struct NextPivot {
    std::size_t at;
    double size;
};
inline NextPivot next_pivot(std::span<const double> sizes, std::size_t q) {
    NextPivot best{q, -1.0};
    for (std::size_t c = q; c < sizes.size(); ++c) {
        if (sizes[c] > best.size) best = {c, sizes[c]};
    }
    return best;
}

}  // namespace zadezozad::maths
