#include "statics/time/turn_schedule.hpp"

#include <array>

namespace zadezozad::time {
namespace {

struct MonthDay {
    unsigned month;
    unsigned day;
};

constexpr MonthDay kYearEnd[] = {{12, 31}};
constexpr MonthDay kQuarterEnd[] = {{3, 31}, {6, 30}, {9, 30}, {12, 31}};

}  // namespace

std::expected<TurnPeriodTraits::Kind, core::VocabularyParseError> TurnPeriodTraits::parse(std::string_view text) {
    static constexpr core::vocabulary::Word<Kind> kWords[] = {{"YearEnd", YearEnd}, {"QuarterEnd", QuarterEnd}};
    return core::vocabulary::parse_word<Kind>(text, "turn period", kWords);
}

TurnSchedule::TurnSchedule(TurnPeriod period, Date start, Date end) {
    const std::span<const MonthDay> table = period == TurnPeriod::YearEnd ? std::span<const MonthDay>(kYearEnd)
                                                                          : std::span<const MonthDay>(kQuarterEnd);
    std::vector<KnottedDate> knots;
    for (int year = start.year(); year <= end.year(); ++year) {
        for (const MonthDay& md : table) {
            const Date d = Date::from_ymd(year, md.month, md.day).value();
            if (start < d && d <= end) knots.push_back({KnotKind{KnotKind::Turn{}}, d});
        }
    }
    knots_ = meetings::sort_dedup(std::move(knots));
}

}  // namespace zadezozad::time
