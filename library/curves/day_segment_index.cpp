#include "curves/day_segment_index.hpp"

#include <algorithm>
#include <functional>
#include <limits>

#include "curves/curve_error.hpp"

namespace zadezozad::curves {

static_assert(kMaxPillars + 1 <= std::numeric_limits<std::uint16_t>::max(),
              "a grid point's position must fit the table's entries");

std::shared_ptr<const DaySegmentIndex> DaySegmentIndex::for_days(std::span<const std::int64_t> days) {
    if (days.size() < 2 || days.size() > kMaxPillars + 1 || days.front() != 0) return nullptr;
    const std::int64_t last = days.back();
    if (last > kMaxDays) return nullptr;
    // Each segment is filled up to its end, which must lie within the table.
    if (std::adjacent_find(days.begin(), days.end(), std::greater_equal<>()) != days.end()) return nullptr;
    auto index = std::make_shared<DaySegmentIndex>();
    // Each segment's days share one answer: filled a segment at a time, the
    // table costs about a copy of its bytes (a curve is built on every
    // calibration, its table with it).
    index->first_after_.resize(static_cast<std::size_t>(last));
    const auto table = index->first_after_.begin();
    for (std::size_t j = 1; j < days.size(); ++j) {
        std::fill(table + days[j - 1], table + days[j], static_cast<std::uint16_t>(j));
    }
    return index;
}

}  // namespace zadezozad::curves
