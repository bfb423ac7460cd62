#include "statics/time/regular_period.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "statics/time/date_steps.hpp"

namespace zadezozad::time {

namespace {

bool months_based(const Period& tenor) {
    return tenor.multiplier() >= 1 && (tenor.unit() == PeriodEnum::Month || tenor.unit() == PeriodEnum::Year);
}

bool month_end(Date date) { return date == date.last_day_of_month(); }

// Whether `boundary` stands for the nominal date `nominal` through a roll of
// `convention`: the date itself, or the business day a holiday's coupon
// rolls to that way.
bool rolled_from(Date boundary, Date nominal, BusinessDayConvention convention,
                 const calendars::Calendar& calendar) {
    if (boundary == nominal) return true;
    if (calendar.is_business_day(nominal)) return false;
    const auto rolled = calendar.adjust(nominal, convention);
    return rolled && *rolled == boundary;
}

// Months since the start of year 0 to `date`'s month.
std::int64_t month_index(const YearMonthDay& date) { return static_cast<std::int64_t>(date.year) * 12 + date.month - 1; }

// Day `day` of month `index` (month_index), clamped to the month's end; none
// out of the date range.
std::optional<Date> day_of_month(std::int64_t index, unsigned day) {
    const std::int64_t year = index >= 0 ? index / 12 : (index - 11) / 12;
    if (year < Date::kMinYear || year > Date::kMaxYear) return std::nullopt;
    const auto month = static_cast<unsigned>(index - year * 12 + 1);
    const auto date = Date::from_ymd(static_cast<int>(year), month,
                                     std::min(day, days_in_month(static_cast<int>(year), month)));
    return date ? std::optional<Date>(*date) : std::nullopt;
}

std::int64_t months_in(const Period& tenor) {
    return tenor.unit() == PeriodEnum::Year ? 12 * static_cast<std::int64_t>(tenor.multiplier()) : tenor.multiplier();
}

// The residue of month `index` (month_index) among the `months` a cycle steps.
std::int64_t month_residue(std::int64_t index, std::int64_t months) { return ((index % months) + months) % months; }

std::int64_t days_in(const Period& tenor) {
    return tenor.unit() == PeriodEnum::Week ? 7 * static_cast<std::int64_t>(tenor.multiplier()) : tenor.multiplier();
}

// How many days each end of a stated period may sit from its nominal date:
// a week for month-based tenors (a holiday run rolls no further), less than
// half a tenor of days or weeks, so that a period of the next length never
// passes for one of this.
std::int64_t roll_tolerance(const Period& tenor) {
    if (months_based(tenor)) return 7;
    return std::clamp<std::int64_t>((days_in(tenor) - 1) / 2, 0, 7);
}

// How many cycles the tenor allows: each day of the month, or each day of
// one tenor of days or weeks.
std::int64_t cycles_of(const Period& tenor) { return months_based(tenor) ? 31 : days_in(tenor); }

}  // namespace

std::optional<Date> step_on_cycle(Date anchor, std::int64_t count, const Period& tenor, bool end_of_month) {
    const std::int64_t n = count * tenor.multiplier();
    if (n > std::numeric_limits<std::int32_t>::max() || n < std::numeric_limits<std::int32_t>::min()) {
        return std::nullopt;
    }
    auto date = add_period(anchor, static_cast<std::int32_t>(n), tenor.unit());
    if (!date) return std::nullopt;
    if (end_of_month && months_based(tenor) && month_end(anchor)) return date->last_day_of_month();
    return *date;
}

CouponCycle CouponCycle::generated(Date maturity, const Period& tenor, bool end_of_month) {
    if (!months_based(tenor)) return CouponCycle(tenor, end_of_month, 0, maturity);
    const unsigned day = end_of_month && month_end(maturity) ? 31 : maturity.day();
    CouponCycle cycle(tenor, end_of_month, day, maturity);
    if (months_in(tenor) > 1) cycle.months_ = month_residue(month_index(maturity.ymd()), months_in(tenor));
    return cycle;
}

namespace {

// The rolls a stated schedule may be read on, in the order ties go: none or
// Following (as the bond pays; none explains nothing Following does not),
// then Modified Following, then Preceding. Bit r of a mask is roll r.
constexpr BusinessDayConvention kReadingRolls[] = {BusinessDayConvention::Following,
                                                   BusinessDayConvention::ModifiedFollowing,
                                                   BusinessDayConvention::Preceding};
constexpr std::size_t kRollCount = std::size(kReadingRolls);
constexpr unsigned kFollowing = 1U << 0;
constexpr unsigned kModifiedFollowing = 1U << 1;
constexpr unsigned kPreceding = 1U << 2;
constexpr unsigned kEveryRoll = kFollowing | kModifiedFollowing | kPreceding;

// How far a start or maturity may sit from a cycle date and still count for
// or against reading it, and how far a coupon date off every roll may sit
// from the cycle date it stands beside: a week.
constexpr std::int64_t kWeek = 7;

// The cycles a stated schedule may be read on, each a key: for tenors of
// months, (day - 1) * months + the residue of the months it pays (the 31st
// being month ends); for tenors of days or weeks, the day of the tenor
// counted from the maturity.
class CycleKeys {
public:
    CycleKeys(const Period& tenor, Date maturity)
        : months_(months_based(tenor) ? months_in(tenor) : 0),
          span_(months_ > 0 ? 31 * months_ : days_in(tenor)),
          maturity_(maturity) {}

    std::size_t size() const { return static_cast<std::size_t>(span_); }
    bool months() const { return months_ > 0; }
    unsigned day(std::size_t key) const { return static_cast<unsigned>(static_cast<std::int64_t>(key) / months_) + 1; }
    std::int64_t residue(std::size_t key) const { return static_cast<std::int64_t>(key) % months_; }
    // The key of the month ends of `date`'s months.
    std::size_t month_ends(const YearMonthDay& date) const { return key_of(31, month_index(date)); }

    // Calls add(key) for each cycle `date` is a date of: a month's last day
    // is on every day past it too, clamped.
    template <class Add>
    void each_on(Date date, Add&& add) const {
        if (months_ == 0) {
            add(static_cast<std::size_t>(((date - maturity_) % span_ + span_) % span_));
            return;
        }
        each_on(date.ymd(), std::forward<Add>(add));
    }
    // The same for a date of months already split.
    template <class Add>
    void each_on(const YearMonthDay& ymd, Add&& add) const {
        const std::int64_t index = month_index(ymd);
        const unsigned last = ymd.day == days_in_month(ymd.year, ymd.month) ? 31 : ymd.day;
        for (unsigned day = ymd.day; day <= last; ++day) add(key_of(day, index));
    }

private:
    std::size_t key_of(unsigned day, std::int64_t month) const {
        return static_cast<std::size_t>((day - 1) * months_ + month_residue(month, months_));
    }

    std::int64_t months_;
    std::int64_t span_;
    Date maturity_;
};

// `ymd` moved `days` days (a roll's reach: less than two months either way),
// without splitting a date again.
YearMonthDay shifted(YearMonthDay ymd, std::int64_t days) {
    std::int64_t day = static_cast<std::int64_t>(ymd.day) + days;
    while (day < 1) {
        ymd.month = ymd.month == 1 ? 12 : ymd.month - 1;
        ymd.year -= ymd.month == 12 ? 1 : 0;
        day += days_in_month(ymd.year, ymd.month);
    }
    while (day > static_cast<std::int64_t>(days_in_month(ymd.year, ymd.month))) {
        day -= days_in_month(ymd.year, ymd.month);
        ymd.year += ymd.month == 12 ? 1 : 0;
        ymd.month = ymd.month == 12 ? 1 : ymd.month + 1;
    }
    ymd.day = static_cast<unsigned>(day);
    return ymd;
}

// A cycle that explains a date, and through which rolls.
struct Explanation {
    std::size_t key;
    unsigned rolls;
    bool unrolled;
};

// The cycles explaining `date` through each roll: those it is on (unrolled),
// those whose dates a holiday run rolls onto it (Following and Modified
// Following from the closed days before it, in its month for the latter;
// Preceding from those after it, and Modified Following where their
// Following roll leaves their month), and on a bond flagged end of month
// the month ends when it is the business day before a closed month end.
void explain(Date date, const CycleKeys& keys, bool end_of_month, const calendars::Calendar& calendar,
             std::vector<Explanation>& out) {
    out.clear();
    const auto add_key = [&](std::size_t key, unsigned rolls, bool unrolled) {
        for (Explanation& e : out) {
            if (e.key == key) {
                e.rolls |= rolls;
                e.unrolled = e.unrolled || unrolled;
                return;
            }
        }
        out.push_back({key, rolls, unrolled});
    };
    // A closed day rolled onto the date, split as the date was.
    const auto add = [&](Date nominal, const YearMonthDay& split, unsigned rolls) {
        const auto each = [&](std::size_t key) { add_key(key, rolls, false); };
        if (keys.months()) {
            keys.each_on(split, each);
        } else {
            keys.each_on(nominal, each);
        }
    };
    // Split once: the days a roll reaches are counted from it.
    const YearMonthDay ymd = date.ymd();
    const auto on = [&](std::size_t key) { add_key(key, kEveryRoll, true); };
    if (keys.months()) {
        keys.each_on(ymd, on);
    } else {
        keys.each_on(date, on);
    }
    if (!calendar.is_business_day(date)) return;
    for (std::int64_t k = 1; k <= 31; ++k) {
        const auto nominal = date.add_days(-k);
        if (!nominal || calendar.is_business_day(*nominal)) break;
        // Modified Following keeps a roll within its month.
        add(*nominal, shifted(ymd, -k), kFollowing | (k < static_cast<std::int64_t>(ymd.day) ? kModifiedFollowing : 0U));
    }
    std::int64_t run = 0;
    std::optional<Date> open;
    for (std::int64_t k = 1; k <= 32; ++k) {
        const auto later = date.add_days(k);
        if (!later) break;
        if (calendar.is_business_day(*later)) {
            open = *later;
            break;
        }
        run = k;
    }
    if (run == 0) return;
    const std::int64_t open_month =
        open ? month_index(shifted(ymd, run + 1)) : std::numeric_limits<std::int64_t>::max();
    for (std::int64_t k = 1; k <= run; ++k) {
        const YearMonthDay nominal = shifted(ymd, k);
        add(*date.add_days(k), nominal, kPreceding | (month_index(nominal) != open_month ? kModifiedFollowing : 0U));
    }
    if (end_of_month && keys.months()) {
        const std::int64_t to_end = static_cast<std::int64_t>(days_in_month(ymd.year, ymd.month)) - ymd.day;
        if (to_end > 0 && to_end <= run) add_key(keys.month_ends(ymd), kEveryRoll, false);
    }
}

// One reading's standing, lower first in the order ties go.
struct Standing {
    std::int64_t unexplained;
    std::size_t roll;
    bool not_month_ends;
    std::int64_t off_cycle;
    bool maturity_unexplained;
    bool start_unexplained;
    std::size_t key;

    auto rank() const {
        return std::tie(unexplained, roll, not_month_ends, off_cycle, maturity_unexplained, start_unexplained);
    }
};

}  // namespace

CouponCycle CouponCycle::stated(std::span<const Date> boundaries, const Period& tenor, bool end_of_month,
                                const calendars::Calendar& calendar) {
    const Date maturity = boundaries.empty() ? Date() : boundaries.back();
    if (boundaries.size() < 2 || cycles_of(tenor) <= 0) return generated(maturity, tenor, end_of_month);
    const CycleKeys keys(tenor, maturity);
    const std::size_t n = keys.size();
    // Per roll and cycle, the coupons explained; per cycle, those on it.
    std::vector<std::int64_t> explained(kRollCount * n, 0);
    std::vector<std::int64_t> unrolled(n, 0);
    std::vector<char> touched(n, 0);
    std::vector<Explanation> found;
    const std::span<const Date> coupons = boundaries.subspan(1, boundaries.size() - 2);
    for (const Date date : coupons) {
        explain(date, keys, end_of_month, calendar, found);
        for (const Explanation& e : found) {
            touched[e.key] = 1;
            unrolled[e.key] += e.unrolled;
            for (std::size_t r = 0; r < kRollCount; ++r) explained[r * n + e.key] += (e.rolls >> r) & 1U;
        }
    }
    // The start and the maturity count for or against a cycle only within a
    // week of one of its dates.
    struct End {
        std::vector<char> near;
        std::vector<unsigned> rolls;
        std::vector<char> unrolled;
    };
    const auto read_end = [&](Date date) {
        End end{std::vector<char>(n, 0), std::vector<unsigned>(n, 0U), std::vector<char>(n, 0)};
        for (std::int64_t k = -kWeek; k <= kWeek; ++k) {
            if (const auto day = date.add_days(k)) keys.each_on(*day, [&](std::size_t key) { end.near[key] = 1; });
        }
        explain(date, keys, end_of_month, calendar, found);
        for (const Explanation& e : found) {
            if (!end.near[e.key]) continue;
            touched[e.key] = 1;
            end.rolls[e.key] = e.rolls;
            end.unrolled[e.key] = e.unrolled;
        }
        return end;
    };
    const End start = read_end(boundaries.front());
    const End last = read_end(maturity);
    std::vector<Standing> best;
    for (std::size_t key = 0; key < n; ++key) {
        if (!touched[key]) continue;
        // A weekly cycle is a weekday the calendar opens on.
        if (tenor.unit() == PeriodEnum::Week) {
            const auto day = maturity.add_days(static_cast<std::int64_t>(key));
            if (!day || calendar.is_weekend(*day)) continue;
        }
        const std::int64_t counted = static_cast<std::int64_t>(coupons.size()) + start.near[key] + last.near[key];
        const std::int64_t on = unrolled[key] + start.unrolled[key] + last.unrolled[key];
        for (std::size_t r = 0; r < kRollCount; ++r) {
            const bool start_read = (start.rolls[key] >> r) & 1U;
            const bool maturity_read = (last.rolls[key] >> r) & 1U;
            const std::int64_t read = explained[r * n + key] + start_read + maturity_read;
            if (read == 0) continue;
            const Standing standing{counted - read,
                                    r,
                                    end_of_month && keys.months() && keys.day(key) != 31,
                                    -on,
                                    !maturity_read,
                                    !start_read,
                                    key};
            if (!best.empty() && best.front().rank() < standing.rank()) continue;
            if (!best.empty() && standing.rank() < best.front().rank()) best.clear();
            best.push_back(standing);
        }
    }
    if (best.empty()) return generated(maturity, tenor, end_of_month);
    const auto reading = [&](const Standing& standing) {
        CouponCycle cycle = generated(maturity, tenor, end_of_month);
        if (keys.months()) {
            cycle.day_ = keys.day(standing.key);
            if (months_in(tenor) > 1) {
                cycle.months_ = keys.residue(standing.key);
            } else {
                cycle.months_.reset();
            }
        } else {
            cycle.anchor_ = maturity.add_days(static_cast<std::int64_t>(standing.key)).value_or(maturity);
        }
        cycle.roll_ = kReadingRolls[standing.roll];
        return cycle;
    };
    if (best.size() == 1) return reading(best.front());
    // Readings the rule leaves tied: the one on the maturity's own day (its
    // day of the month as a generated schedule steps on it; for tenors of
    // days or weeks, its weekday), then the earlier day. Keys order a month
    // cycle's days first, and count a weekly cycle's days on from the
    // maturity's, so of two cycles the one with the lesser key has the
    // earlier dates beside the maturity.
    const unsigned own = generated(maturity, tenor, end_of_month).day_;
    const auto order = [&](const Standing& standing) {
        const bool own_day = keys.months() ? keys.day(standing.key) == own : standing.key == 0;
        return std::pair{!own_day, standing.key};
    };
    return reading(*std::min_element(best.begin(), best.end(),
                                     [&](const Standing& a, const Standing& b) { return order(a) < order(b); }));
}

bool CouponCycle::on_day(const YearMonthDay& date) const {
    return date.day == std::min(day_, days_in_month(date.year, date.month));
}

bool CouponCycle::in_months(std::int64_t month) const {
    if (!months_) return true;
    return month_residue(month, months_in(tenor_)) == *months_;
}

bool CouponCycle::on_cycle(Date date) const {
    if (day_ != 0) {
        const YearMonthDay ymd = date.ymd();
        return on_day(ymd) && in_months(month_index(ymd));
    }
    const std::int64_t step = days_in(tenor_);
    return step > 0 && (anchor_ - date) % step == 0;
}

std::optional<Date> CouponCycle::cycle_date(Date date, const calendars::Calendar& calendar) const {
    // Split once: on the cycle, the date itself.
    std::int64_t month = 0;
    if (day_ != 0) {
        const YearMonthDay ymd = date.ymd();
        month = month_index(ymd);
        if (on_day(ymd) && in_months(month)) return date;
    } else if (on_cycle(date)) {
        return date;
    }
    // The reading's own roll first; else a holiday's coupon paid on the
    // business day after it, then one paid early.
    if (roll_ != BusinessDayConvention::Following) {
        if (auto nominal = roll_reaching(date, month, roll_, calendar)) return nominal;
    }
    if (auto nominal = roll_reaching(date, month, BusinessDayConvention::Following, calendar)) return nominal;
    if (roll_ == BusinessDayConvention::Preceding) return std::nullopt;
    return roll_reaching(date, month, BusinessDayConvention::Preceding, calendar);
}

std::optional<Date> CouponCycle::rolled_cycle_date(Date date, BusinessDayConvention convention,
                                                   const calendars::Calendar& calendar) const {
    if (day_ == 0) return on_cycle(date) ? std::optional(date) : roll_reaching(date, 0, convention, calendar);
    const YearMonthDay ymd = date.ymd();
    const std::int64_t month = month_index(ymd);
    if (on_day(ymd) && in_months(month)) return date;
    return roll_reaching(date, month, convention, calendar);
}

std::optional<Date> CouponCycle::roll_reaching(Date date, std::int64_t month, BusinessDayConvention convention,
                                               const calendars::Calendar& calendar) const {
    if (day_ != 0) {
        // A roll moves a coupon into the month before or after at most.
        for (const std::int64_t offset : {0, -1, 1}) {
            if (!in_months(month + offset)) continue;
            const auto nominal = day_of_month(month + offset, day_);
            if (nominal && rolled_from(date, *nominal, convention, calendar)) return nominal;
        }
        return std::nullopt;
    }
    const std::int64_t step = days_in(tenor_);
    if (step <= 0) return std::nullopt;
    const std::int64_t ahead = ((anchor_ - date) % step + step) % step;
    for (const std::int64_t offset : {ahead, ahead - step}) {
        const auto nominal = date.add_days(offset);
        if (nominal && rolled_from(date, *nominal, convention, calendar)) return *nominal;
    }
    return std::nullopt;
}

std::vector<Date> CouponCycle::accrual_dates(std::span<const Date> boundaries,
                                             const calendars::Calendar& calendar) const {
    enum Roll : char { None, Forward, Back };
    std::vector<Date> dates(boundaries.begin(), boundaries.end());
    std::vector<Roll> rolls(dates.size(), None);
    for (std::size_t i = 1; i < dates.size(); ++i) {
        if (const auto nominal = cycle_date(dates[i], calendar)) {
            rolls[i] = *nominal < dates[i] ? Forward : (dates[i] < *nominal ? Back : None);
            dates[i] = *nominal;
        }
    }
    // Two dates standing for one cycle date: a coupon paid off its roll on
    // the business day before a closure, the next one paid after it, or a
    // last stub's end the business day after a cycle date the coupon before
    // it was paid ahead of. The one the reading's roll reaches stands for
    // that date (the one rolled forward where it reaches both or neither),
    // and the other stands for the cycle date its other roll reaches, or is
    // a boundary of its own.
    const auto not_rising = [](Date a, Date b) { return !(a < b); };
    for (auto at = std::adjacent_find(dates.begin(), dates.end(), not_rising); at != dates.end();
         at = std::adjacent_find(dates.begin(), dates.end(), not_rising)) {
        const auto i = static_cast<std::size_t>(at - dates.begin());
        // Cycle dates a tenor apart never reorder. A first coupon rolled from
        // a cycle date on or before the start (the start being on the holiday
        // run the coupon was paid after) does not stand for it: the start is
        // where accrual starts. Else the one the reading's roll reaches keeps
        // the cycle date.
        std::size_t other = i + 1;
        if (i == 0) {
            if (rolls[1] == None) return {boundaries.begin(), boundaries.end()};
        } else {
            if (rolls[i] == rolls[i + 1] || rolls[i] == None || rolls[i + 1] == None) {
                return {boundaries.begin(), boundaries.end()};
            }
            const auto own_roll = [&](std::size_t k) {
                const auto nominal = rolled_cycle_date(boundaries[k], roll_, calendar);
                return nominal && *nominal == dates[k];
            };
            const bool first_own = own_roll(i);
            const std::size_t keeps = first_own != own_roll(i + 1) ? (first_own ? i : i + 1)
                                                                  : (rolls[i] == Forward ? i : i + 1);
            other = keeps == i ? i + 1 : i;
        }
        const auto again = rolled_cycle_date(boundaries[other],
                                             rolls[other] == Forward ? BusinessDayConvention::Preceding
                                                                     : BusinessDayConvention::Following,
                                             calendar);
        const bool fits =
            again && dates[other - 1] < *again && (other + 1 == dates.size() || *again < dates[other + 1]);
        dates[other] = fits ? *again : boundaries[other];
        rolls[other] = fits ? (rolls[other] == Forward ? Back : Forward) : None;
    }
    return dates;
}

std::optional<Date> CouponCycle::next_on_cycle(Date date) const {
    if (day_ != 0) {
        const std::int64_t month = month_index(date.ymd());
        for (std::int64_t offset = 0; offset <= months_in(tenor_); ++offset) {
            if (!in_months(month + offset)) continue;
            const auto nominal = day_of_month(month + offset, day_);
            if (nominal && date < *nominal) return nominal;
        }
        return std::nullopt;
    }
    const std::int64_t step = days_in(tenor_);
    if (step <= 0) return std::nullopt;
    const std::int64_t ahead = ((anchor_ - date) % step + step) % step;
    const auto next = date.add_days(ahead == 0 ? step : ahead);
    return next ? std::optional<Date>(*next) : std::nullopt;
}

std::vector<Date> CouponCycle::period_dates(std::span<const Date> accrual) const {
    std::vector<Date> dates(accrual.begin(), accrual.end());
    // Less than a tenor of days or weeks, so that the next cycle date is
    // never the one beside it.
    const std::int64_t reach = months_based(tenor_) ? kWeek : std::min(kWeek, days_in(tenor_) - 1);
    for (std::size_t i = 1; i + 1 < dates.size(); ++i) {
        if (on_cycle(dates[i])) continue;
        // The cycle date beside it: the next after the date before it where
        // that is within reach (a period on from the one before, so short
        // tenors keep their order); else, past a long first stub, the nearest
        // within reach between the dates either side of it.
        const auto within = [&](std::optional<Date> at) {
            return at && std::llabs(*at - dates[i]) <= reach && dates[i - 1] < *at && *at < dates[i + 1];
        };
        std::optional<Date> beside = next_on_cycle(dates[i - 1]);
        if (!within(beside)) {
            beside.reset();
            const auto from = dates[i].add_days(-reach - 1);
            for (auto at = from ? next_on_cycle(*from) : std::nullopt; at && *at - dates[i] <= reach;
                 at = next_on_cycle(*at)) {
                if (within(at) && (!beside || std::llabs(*at - dates[i]) < std::llabs(*beside - dates[i]))) {
                    beside = at;
                }
            }
        }
        if (beside) dates[i] = *beside;
    }
    return dates;
}

std::optional<Date> CouponCycle::step(Date date, std::int64_t count, const calendars::Calendar& calendar) const {
    const auto nominal = cycle_date(date, calendar);
    if (nominal && day_ != 0) return day_of_month(month_index(nominal->ymd()) + count * months_in(tenor_), day_);
    return step_on_cycle(nominal.value_or(date), count, tenor_, end_of_month_);
}

bool CouponCycle::regular_first(Date start, Date end, const calendars::Calendar& calendar) const {
    if (!(start < end)) return false;
    const auto nominal = step(end, -1, calendar);
    return nominal && *nominal == start;
}

bool CouponCycle::regular_later(Date start, Date end, const calendars::Calendar& calendar) const {
    if (day_ == 0) return regular_later(start, end, {}, {}, calendar);
    return regular_later(start, end, start.ymd(), end.ymd(), calendar);
}

bool CouponCycle::regular_later(Date start, Date end, const YearMonthDay& from, const YearMonthDay& to,
                                const calendars::Calendar& calendar) const {
    if (!(start < end)) return false;
    // Two dates on a day of the month are one tenor apart when their months
    // are: no date need be built for a schedule on its cycle.
    if (day_ != 0 && on_day(from) && on_day(to)) return month_index(to) - month_index(from) == months_in(tenor_);
    const auto next = step(start, 1, calendar);
    return next && *next == cycle_date(end, calendar).value_or(end);
}

std::vector<char> CouponCycle::regular_periods(std::span<const Date> dates,
                                               const calendars::Calendar& calendar) const {
    std::vector<char> regular(dates.size() < 2 ? 0 : dates.size() - 1, 0);
    YearMonthDay from = day_ != 0 && !dates.empty() ? dates[0].ymd() : YearMonthDay{};
    for (std::size_t i = 0; i < regular.size(); ++i) {
        const YearMonthDay to = day_ != 0 ? dates[i + 1].ymd() : YearMonthDay{};
        regular[i] = regular_later(dates[i], dates[i + 1], from, to, calendar) ? 1 : 0;
        from = to;
    }
    return regular;
}

bool about_one_regular_period(Date start, Date end, const Period& tenor) {
    if (!(start < end)) return false;
    const std::int64_t tolerance = roll_tolerance(tenor);
    const auto near = [&](Date a, std::optional<Date> b) { return b && std::llabs(a - *b) <= tolerance; };
    return near(start, step_on_cycle(end, -1, tenor, false)) || near(end, step_on_cycle(start, 1, tenor, false));
}

}  // namespace zadezozad::time
