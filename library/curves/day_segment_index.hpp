#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zadezozad::curves {

// For each day from a grid's first date to its last, the first grid point
// after that day: the answer of the bracket search, read from a table instead.
// A curve's grid is dates, so its segments are known to the day; the table
// depends on the dates alone and is shared by every copy of a curve whatever
// its ordinates, and it is never written after it is built.
class DaySegmentIndex {
public:
    // Grids spanning more days than this are searched instead.
    static constexpr std::int64_t kMaxDays = 200 * 366;

    // `days` are the grid's days counted from its first, strictly ascending
    // from 0; null for a grid of fewer than two points or too many days.
    static std::shared_ptr<const DaySegmentIndex> for_days(std::span<const std::int64_t> days);

    // The grid's last day.
    std::int64_t last_day() const { return static_cast<std::int64_t>(first_after_.size()); }
    // The first grid point strictly after `day`, for 0 <= day < last_day().
    std::size_t first_after(std::int64_t day) const { return first_after_[static_cast<std::size_t>(day)]; }

private:
    std::vector<std::uint16_t> first_after_;
};

using SharedDayIndex = std::shared_ptr<const DaySegmentIndex>;

}  // namespace zadezozad::curves
