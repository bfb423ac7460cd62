#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "statics/time/convention_parse_error.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::time {

// How often a leg pays or a rate compounds: a tag and, for every-n-weeks and
// every-n-days, a count between 2 and 65535.
class Frequency {
public:
    enum Tag : std::uint16_t { Annual, SemiAnnual, Quarterly, BiMonthly, Monthly, Weekly, Daily, Weeks, Days, Once };

    // The plain frequencies. Weeks and Days need a count: use every_n_weeks
    // and every_n_days.
    constexpr Frequency(Tag tag) : tag_(tag), count_(0) {}  // NOLINT: members convert implicitly

    // Every n weeks / days: n = 1 is Weekly / Daily; none for n = 0.
    static constexpr std::optional<Frequency> every_n_weeks(std::uint16_t n) {
        if (n == 0) return std::nullopt;
        return n == 1 ? Frequency(Weekly) : Frequency(Weeks, n);
    }
    static constexpr std::optional<Frequency> every_n_days(std::uint16_t n) {
        if (n == 0) return std::nullopt;
        return n == 1 ? Frequency(Daily) : Frequency(Days, n);
    }

    // A frequency name compared after the vocabulary normaliser ("semi-annual",
    // "SEMI_ANNUAL"), else the text as a period: 1M 2M 3M 6M 12M 1Y, nW, nD.
    static std::expected<Frequency, ConventionParseError> from_str(std::string_view text);

    constexpr Tag tag() const { return tag_; }
    // The n of Weeks and Days; 0 for the other tags.
    constexpr std::uint16_t count() const { return count_; }
    constexpr std::uint16_t ordinal() const { return tag_; }

    // Periods per year: Weekly 52, Daily 365, every n weeks 52 / n, every n
    // days 365 / n, Once 1.
    double periods_per_year() const;
    // One period of the frequency as a tenor; Once is 0D.
    Period tenor() const;

    std::string code() const;   // "6M", "2W", "ONCE"
    std::string debug() const;  // "SemiAnnual", "Weeks(2)"

    friend constexpr bool operator==(const Frequency&, const Frequency&) = default;

private:
    constexpr Frequency(Tag tag, std::uint16_t count) : tag_(tag), count_(count) {}
    Tag tag_;
    std::uint16_t count_;
};

}  // namespace zadezozad::time
