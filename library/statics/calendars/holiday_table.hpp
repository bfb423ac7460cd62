#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zadezozad::calendars::jurisdictions {

// One row of the built-in holiday table. The dates themselves live in one
// shared byte stream (holiday_gaps) written by tools/holidays/generate.py: the
// row's `count` dates start at byte `offset`, each stored as its gap in days
// from the previous date (the first from 2000-01-01) as an LEB128 varint.
struct HolidayRow {
    std::string_view code;
    std::uint8_t weekend_mask;  // bit 0 Monday .. bit 6 Sunday; a set bit closes the day
    std::uint32_t count;
    std::uint32_t offset;
};

inline constexpr std::size_t kRowCount = 54;

extern const std::array<HolidayRow, kRowCount> kHolidayRows;
std::span<const std::uint8_t> holiday_gaps();

}  // namespace zadezozad::calendars::jurisdictions
