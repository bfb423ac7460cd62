#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "statics/time/date.hpp"

namespace zadezozad::calendars {

// A precomputed bitset of business days over the horizon [start, start +
// day_count), one bit per day (bit i % 64 of word i / 64, lowest bit first),
// with a running count of set bits per word so that business days between two
// dates of the horizon are counted in constant time.
class BusinessDayGrid {
public:
    // Every day of the horizon whose weekday is open in the mask (bit 0
    // Monday .. bit 6 Sunday, a set bit closes the day), less the given
    // holidays; holidays outside the horizon or on weekend days change nothing.
    static BusinessDayGrid from_weekend(Date start, std::uint32_t day_count, std::uint8_t weekend_mask,
                                        std::span<const Date> holidays);

    // Every day for which the test answers true.
    template <class Test>
    static BusinessDayGrid from_test(Date start, std::uint32_t day_count, Test&& open) {
        BusinessDayGrid g(start, day_count);
        for (std::uint32_t i = 0; i < day_count; ++i) {
            if (open(g.date_at(i))) g.words_[i >> 6] |= std::uint64_t{1} << (i & 63);
        }
        g.finish();
        return g;
    }

    Date start() const { return start_; }
    std::uint32_t day_count() const { return day_count_; }
    // The first day after the horizon; none when that is past the date range.
    std::int64_t end_serial() const { return static_cast<std::int64_t>(start_.serial()) + day_count_; }
    std::span<const std::uint64_t> words() const { return {words_.data(), words_.size() - 1}; }
    std::span<const std::uint32_t> prefix_counts() const { return prefix_counts_; }

    // 1 for a business day, 0 for a closed day, -1 outside the horizon.
    int test(Date d) const {
        const auto i = static_cast<std::uint64_t>(static_cast<std::int64_t>(d.serial()) - start_.serial());
        if (i >= day_count_) return -1;
        return static_cast<int>((words_[i >> 6] >> (i & 63)) & 1);
    }

    // Business days of the grid in [a, b) intersected with the horizon.
    std::uint64_t count_in_horizon(Date a, Date b) const;
    // Business days in [start, end) from two ranks, when start < end both lie
    // in the horizon (end may be its first day after); none otherwise.
    std::optional<std::int64_t> count_within(Date start, Date end) const {
        const std::int64_t a = static_cast<std::int64_t>(start.serial()) - start_.serial();
        const std::int64_t b = static_cast<std::int64_t>(end.serial()) - start_.serial();
        if (a < 0 || b > static_cast<std::int64_t>(day_count_)) return std::nullopt;
        return static_cast<std::int64_t>(rank(static_cast<std::uint32_t>(b)) - rank(static_cast<std::uint32_t>(a)));
    }

    // Business days of the grid before day index i, for 0 <= i <= day_count.
    std::uint64_t rank(std::uint32_t i) const {
        const std::uint32_t word = i >> 6;
        const std::uint32_t bit = i & 63;
        // words_ ends with a zero guard word, so i = day_count on a word
        // boundary reads it instead of branching.
        return prefix_counts_[word] + popcount(words_[word] & ((std::uint64_t{1} << bit) - 1));
    }

private:
    BusinessDayGrid(Date start, std::uint32_t day_count);
    Date date_at(std::uint32_t i) const;
    void finish();

    // The build targets baseline x86-64, where std::popcount becomes a call
    // into the runtime library; the counting in registers is several times
    // faster on the hot counting path.
    static std::uint64_t popcount(std::uint64_t x) {
#if defined(__POPCNT__)
        return static_cast<std::uint64_t>(__builtin_popcountll(x));
#else
        x = x - ((x >> 1) & 0x5555555555555555ULL);
        x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
        x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
        return (x * 0x0101010101010101ULL) >> 56;
#endif
    }

    Date start_;
    std::uint32_t day_count_ = 0;
    std::vector<std::uint64_t> words_;
    std::vector<std::uint32_t> prefix_counts_;
};

}  // namespace zadezozad::calendars
