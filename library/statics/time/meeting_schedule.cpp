#include "statics/time/meeting_schedule.hpp"

namespace zadezozad::time {
namespace {

struct Seed {
    int year;
    unsigned month;
    unsigned day;
};

// The published 2026 policy calendars, one date per meeting: the day the
// decision is announced (the second day of a two-day FOMC or ECB meeting, the
// MPC announcement day). Seeds must be real published dates, because a step
// curve's forward jumps on them and meeting risk is reported against them.
constexpr Seed kFed[] = {{2026, 1, 28}, {2026, 3, 18}, {2026, 4, 29},  {2026, 6, 17},
                         {2026, 7, 29}, {2026, 9, 16}, {2026, 10, 28}, {2026, 12, 9}};
constexpr Seed kEcb[] = {{2026, 2, 5},  {2026, 3, 19}, {2026, 4, 30},  {2026, 6, 11},
                         {2026, 7, 23}, {2026, 9, 10}, {2026, 10, 29}, {2026, 12, 17}};
constexpr Seed kBoe[] = {{2026, 2, 5},  {2026, 3, 19}, {2026, 4, 30}, {2026, 6, 18},
                         {2026, 7, 30}, {2026, 9, 17}, {2026, 11, 5}, {2026, 12, 17}};

std::vector<Date> to_dates(std::span<const Seed> seeds) {
    std::vector<Date> dates;
    dates.reserve(seeds.size());
    for (const Seed& s : seeds) dates.push_back(Date::from_ymd(s.year, s.month, s.day).value());
    return dates;
}

}  // namespace

MeetingDateSchedule::MeetingDateSchedule(CentralBank bank, std::span<const Date> dates) : bank_(std::move(bank)) {
    std::vector<KnottedDate> knots;
    knots.reserve(dates.size());
    for (const Date d : dates) knots.push_back({KnotKind{MeetingId{bank_, d}}, d});
    knots_ = meetings::sort_dedup(std::move(knots));
}

std::optional<MeetingDateSchedule> MeetingDateSchedule::seeded(const CentralBank& bank) {
    switch (bank.tag()) {
        case CentralBank::Fed: return MeetingDateSchedule(bank, to_dates(kFed));
        case CentralBank::Ecb: return MeetingDateSchedule(bank, to_dates(kEcb));
        case CentralBank::Boe: return MeetingDateSchedule(bank, to_dates(kBoe));
        case CentralBank::Other: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace zadezozad::time
