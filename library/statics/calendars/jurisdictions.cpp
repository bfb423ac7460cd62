/*
 * Decodes the embedded holiday table into one calendar per row and finds them by exact code. The
 * first call to calendar_for or codes builds the whole set through cache(), while
 * build_builtin_calendars keeps nothing and makes new calendars each time. Codes and calendars sit
 * in parallel arrays in table order, so an index found in one serves the other.
 */
#include "statics/calendars/jurisdictions.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "core/panic.hpp"
#include "statics/calendars/data_calendar.hpp"
#include "statics/calendars/holiday_table.hpp"

namespace zadezozad::calendars::jurisdictions {
namespace {

struct Cache {
    std::array<std::string_view, kRowCount> codes;
    std::array<CalendarHandle, kRowCount> calendars;
};

// Decodes one row's gaps (see tools/holidays/generate.py) into dates.
std::vector<Date> decode_row(const HolidayRow& row, std::span<const std::uint8_t> gaps) {
    std::vector<Date> dates;
    dates.reserve(row.count);
    std::size_t pos = row.offset;
    std::int64_t serial = horizon_start().serial();
    const std::int64_t last = horizon_last().serial();
    for (std::uint32_t i = 0; i < row.count; ++i) {
        std::uint64_t gap = 0;
        // Each byte carries seven bits, lowest group first, with the high bit set while more
        // follow: 0xAC 0x02 gives 44 + (2 << 7) = 300 days. The shift limit allows five bytes a
        // gap, so a longer run panics.
        for (unsigned shift = 0;; shift += 7) {
            if (pos >= gaps.size() || shift > 28) panic("generated holiday date is valid");
            const std::uint8_t byte = gaps[pos++];
            gap |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80)) break;
        }
        serial += static_cast<std::int64_t>(gap);
        // Checked before the conversion below, whose result is dereferenced without a test.
        if (serial > last) panic("generated holiday date is valid");
        dates.push_back(*Date::from_serial(serial));
    }
    return dates;
}

// Built once, on first use, by whichever thread gets there first; the others
// wait for it (static initialisation), and all later reads take no lock.
const Cache& cache() {
    static const Cache c = [] {
        Cache built;
        std::vector<CalendarHandle> calendars = build_builtin_calendars();
        for (std::size_t i = 0; i < kRowCount; ++i) {
            built.codes[i] = kHolidayRows[i].code;
            built.calendars[i] = std::move(calendars[i]);
        }
        return built;
    }();
    return c;
}

}  // namespace

std::vector<CalendarHandle> build_builtin_calendars() {
    std::vector<CalendarHandle> out;
    out.reserve(kRowCount);
    const auto gaps = holiday_gaps();
    for (const HolidayRow& row : kHolidayRows) {
        const std::vector<Date> dates = decode_row(row, gaps);
        out.push_back(std::make_shared<const DataCalendar>(DataCalendar::builtin(row.code, dates, row.weekend_mask)));
    }
    return out;
}

CalendarHandle calendar_for(std::string_view code) {
    const Cache& c = cache();
    for (std::size_t i = 0; i < kRowCount; ++i) {
        if (c.codes[i] == code) return c.calendars[i];
    }
    panic("registry contains every canonical code");
}

// The span views the static cache, so callers may keep it without copying the codes.
std::span<const std::string_view> codes() { return cache().codes; }

}  // namespace zadezozad::calendars::jurisdictions
