#include "statics/calendars/business_day_grid.hpp"

#include <algorithm>

#include "core/panic.hpp"
#include "statics/calendars/calendar.hpp"

namespace zadezozad::calendars {

BusinessDayGrid::BusinessDayGrid(Date start, std::uint32_t day_count)
    : start_(start), day_count_(day_count), words_((static_cast<std::size_t>(day_count) + 63) / 64 + 1, 0) {
    if (!Date::from_serial(end_serial() - (day_count > 0 ? 1 : 0))) panic("horizon within date range");
}

Date BusinessDayGrid::date_at(std::uint32_t i) const {
    auto d = Date::from_serial(static_cast<std::int64_t>(start_.serial()) + i);
    if (!d) panic("horizon within date range");
    return *d;
}

BusinessDayGrid BusinessDayGrid::from_weekend(Date start, std::uint32_t day_count, std::uint8_t weekend_mask,
                                              std::span<const Date> holidays) {
    BusinessDayGrid g(start, day_count);
    // 448 days are exactly 7 words and 64 weeks, so the weekday pattern of
    // the first seven words repeats through the whole grid.
    const int first = weekday_index(start);
    const std::size_t n = g.words_.size() - 1;  // without the guard word
    const std::size_t pattern = std::min<std::size_t>(7, n);
    for (std::size_t w = 0; w < pattern; ++w) {
        std::uint64_t word = 0;
        for (unsigned b = 0; b < 64; ++b) {
            const unsigned wd = static_cast<unsigned>(first + w * 64 + b) % 7;
            if (!((weekend_mask >> wd) & 1)) word |= std::uint64_t{1} << b;
        }
        g.words_[w] = word;
    }
    for (std::size_t w = 7; w < n; ++w) g.words_[w] = g.words_[w - 7];
    for (const Date h : holidays) {
        const auto i = static_cast<std::uint64_t>(static_cast<std::int64_t>(h.serial()) - start.serial());
        if (i < day_count) g.words_[i >> 6] &= ~(std::uint64_t{1} << (i & 63));
    }
    g.finish();
    return g;
}

void BusinessDayGrid::finish() {
    // Bits at or beyond day_count stay clear so that the counts never see them.
    const std::size_t n = words_.size() - 1;
    if (day_count_ % 64 != 0) words_[n - 1] &= (std::uint64_t{1} << (day_count_ % 64)) - 1;
    words_[n] = 0;
    prefix_counts_.assign(n + 1, 0);
    for (std::size_t k = 0; k < n; ++k) {
        prefix_counts_[k + 1] = prefix_counts_[k] + static_cast<std::uint32_t>(popcount(words_[k]));
    }
}

std::uint64_t BusinessDayGrid::count_in_horizon(Date a, Date b) const {
    const std::int64_t lo = start_.serial();
    const std::int64_t hi = end_serial();
    const std::int64_t x = std::clamp<std::int64_t>(a.serial(), lo, hi);
    const std::int64_t y = std::clamp<std::int64_t>(b.serial(), lo, hi);
    if (x >= y) return 0;
    return rank(static_cast<std::uint32_t>(y - lo)) - rank(static_cast<std::uint32_t>(x - lo));
}

}  // namespace zadezozad::calendars
