#include "curves/day_segment_index.hpp"

#include <limits>

#include "curves/curve_error.hpp"

namespace zadezozad::curves {

static_assert(kMaxPillars + 1 <= std::numeric_limits<std::uint16_t>::max(),
              "a grid point's position must fit the table's entries");

std::shared_ptr<const DaySegmentIndex> DaySegmentIndex::for_days(std::span<const std::int64_t> days) {
    if (days.size() < 2 || days.size() > kMaxPillars + 1 || days.front() != 0) return nullptr;
    const std::int64_t last = days.back();
    if (last > kMaxDays) return nullptr;
    auto index = std::make_shared<DaySegmentIndex>();
    index->first_after_.reserve(static_cast<std::size_t>(last));
    std::size_t j = 1;
    for (std::int64_t day = 0; day < last; ++day) {
        while (days[j] <= day) ++j;
        index->first_after_.push_back(static_cast<std::uint16_t>(j));
    }
    return index;
}

}  // namespace zadezozad::curves
