/*
 * Translates payment frequencies between text, a tag with an optional count, a tenor and a number
 * of periods per year. Parsing tries the frequency names first and then reads the text as a
 * period, which from_period reduces to one of the supported tags. In the other direction code is
 * written from the tenor, with Once handled apart.
 */
#include "statics/time/frequency.hpp"

#include <fmt/format.h>

#include "core/vocabulary.hpp"
#include "statics/time/ascii_case.hpp"

namespace zadezozad::time {
namespace {

// Indexed by Tag, so the order must match the enum.
constexpr std::string_view kNames[] = {"Annual", "SemiAnnual", "Quarterly", "BiMonthly", "Monthly",
                                       "Weekly", "Daily",      "Weeks",     "Days",      "Once"};
// The words the parser accepts, in the order tried (Weeks and Days need a count).
constexpr Frequency::Tag kWordTags[] = {Frequency::Annual,  Frequency::SemiAnnual, Frequency::Quarterly,
                                        Frequency::BiMonthly, Frequency::Monthly,  Frequency::Weekly,
                                        Frequency::Daily,   Frequency::Once};

// Maps a period to its tag, or to nothing when no tag fits: 1Y and 12M both give Annual, while
// 24M, zero and negative counts are refused. Day counts are not folded into weeks, so 14D stays
// Days(14).
std::optional<Frequency> from_period(const Period& p) {
    const std::int64_t n = p.multiplier();
    switch (p.unit()) {
        case PeriodEnum::Day:
            if (n < 1 || n > 65535) return std::nullopt;
            return Frequency::every_n_days(static_cast<std::uint16_t>(n));
        case PeriodEnum::Week:
            if (n < 1 || n > 65535) return std::nullopt;
            return Frequency::every_n_weeks(static_cast<std::uint16_t>(n));
        case PeriodEnum::Month:
        case PeriodEnum::Year: {
            // The multiplier was widened to 64 bits above, so 12 * n cannot overflow.
            const std::int64_t months = p.unit() == PeriodEnum::Year ? 12 * n : n;
            switch (months) {
                case 1: return Frequency(Frequency::Monthly);
                case 2: return Frequency(Frequency::BiMonthly);
                case 3: return Frequency(Frequency::Quarterly);
                case 6: return Frequency(Frequency::SemiAnnual);
                case 12: return Frequency(Frequency::Annual);
                default: return std::nullopt;
            }
        }
        case PeriodEnum::Term: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::expected<Frequency, ConventionParseError> Frequency::from_str(std::string_view text) {
    // The names are plain ASCII words, so comparing them up to case with the
    // normalised input is comparing their normal forms.
    const std::string wanted = core::vocabulary::normalize(text);
    for (const Tag tag : kWordTags) {
        if (detail::ascii_iequals(kNames[tag], wanted)) return Frequency(tag);
    }
    if (const auto period = Period::from_str(text)) {
        if (const std::optional<Frequency> f = from_period(*period)) return *f;
    }
    // The error keeps the text as given, not the normalised form.
    return std::unexpected(ConventionParseError{std::string(text)});
}

double Frequency::periods_per_year() const {
    switch (tag_) {
        case Annual: return 1.0;
        case SemiAnnual: return 2.0;
        case Quarterly: return 4.0;
        case BiMonthly: return 6.0;
        case Monthly: return 12.0;
        case Weekly: return 52.0;
        case Daily: return 365.0;
        // Needs a nonzero count, which every_n_weeks ensures. Weeks(2) gives 26, slightly less
        // than the 365 / 14 of Days(14), because weeks build on 52 per year.
        case Weeks: return 52.0 / count_;
        case Days: return 365.0 / count_;
        case Once: return 1.0;
    }
    return 1.0;
}

Period Frequency::tenor() const {
    switch (tag_) {
        case Annual: return {12, PeriodEnum::Month};
        case SemiAnnual: return {6, PeriodEnum::Month};
        case Quarterly: return {3, PeriodEnum::Month};
        case BiMonthly: return {2, PeriodEnum::Month};
        case Monthly: return {1, PeriodEnum::Month};
        case Weekly: return {1, PeriodEnum::Week};
        case Daily: return {1, PeriodEnum::Day};
        case Weeks: return {count_, PeriodEnum::Week};
        case Days: return {count_, PeriodEnum::Day};
        // A zero step leaves a date where it is, so code that steps by the tenor must treat Once
        // separately, as the ACT/ACT.ICMA day count does.
        case Once: return {0, PeriodEnum::Day};
    }
    return {0, PeriodEnum::Day};
}

std::string Frequency::code() const {
    // Written as a word because from_period refuses the 0D tenor, so that text would not parse
    // back.
    if (tag_ == Once) return "ONCE";
    return tenor().to_string();
}

std::string Frequency::debug() const {
    if (tag_ == Weeks || tag_ == Days) return fmt::format("{}({})", kNames[tag_], count_);
    return std::string(kNames[tag_]);
}

}  // namespace zadezozad::time
