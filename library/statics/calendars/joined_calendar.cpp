#include "statics/calendars/joined_calendar.hpp"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "statics/calendars/joint_calendar.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::calendars {
namespace {

// Whether `other` closes a day `own` keeps open, over every date a caller's
// holiday list may hold (1900-2299); past it both calendars close weekends only.
bool closes_more(const Calendar& own, const Calendar& other) {
    const Date first = *Date::from_ymd(1900, 1, 1);
    const Date last = *Date::from_ymd(2299, 12, 31);
    for (std::int64_t s = first.serial(); s <= last.serial(); ++s) {
        const Date d = *Date::from_serial(s);
        if (own.is_business_day(d) && !other.is_business_day(d)) return true;
    }
    return false;
}

// The joined calendar of each pair asked for, keyed by the two calendars. An
// entry holds both, so an address is never reused while its entry lives. The
// map is bounded, since callers may build calendars without end; a full map
// is emptied rather than frozen, so that pairs of calendars long since dropped
// do not leave every later pair to the scan above on each swap it dates.
struct JoinedEntry {
    CalendarHandle own;
    CalendarHandle other;
    CalendarHandle joined;
};

struct JoinedCache {
    std::shared_mutex mutex;
    std::map<std::pair<const Calendar*, const Calendar*>, JoinedEntry> map;
};

constexpr std::size_t kMaxJoinedPairs = 256;

JoinedCache& joined_cache() {
    static JoinedCache cache;
    return cache;
}

CalendarHandle build_joined(const CalendarHandle& own, const CalendarHandle& other) {
    if (!closes_more(*own, *other)) return own;
    auto joint = JointCalendar::create({own, other});
    // Two calendars that each keep a weekday open whose union closes every
    // day cannot date anything; dating on `own` alone is the sound reading.
    if (!joint) return own;
    return std::make_shared<const JointCalendar>(std::move(*joint));
}

}  // namespace

CalendarHandle closed_also_on(const CalendarHandle& own, const CalendarHandle& other) {
    if (!own || !other || own == other) return own;
    const std::pair key{own.get(), other.get()};
    JoinedCache& cache = joined_cache();
    {
        std::shared_lock read(cache.mutex);
        if (auto it = cache.map.find(key); it != cache.map.end()) return it->second.joined;
    }
    CalendarHandle joined = build_joined(own, other);
    std::unique_lock write(cache.mutex);
    if (auto it = cache.map.find(key); it != cache.map.end()) return it->second.joined;
    if (cache.map.size() >= kMaxJoinedPairs) cache.map.clear();
    cache.map.emplace(key, JoinedEntry{own, other, joined});
    return joined;
}

}  // namespace zadezozad::calendars
