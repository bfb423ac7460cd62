#include "statics/time/regular_period.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>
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

// The closed days a coupon on `date` was rolled from: on a business day,
// the run of closed days before it (Following) and after it (Preceding),
// each no longer than a month, as cycle_date reads them.
std::vector<Date> rolled_onto(Date date, const calendars::Calendar& calendar) {
    std::vector<Date> closed;
    if (!calendar.is_business_day(date)) return closed;
    for (const std::int64_t direction : {-1, 1}) {
        for (std::int64_t k = 1; k <= 31; ++k) {
            const auto nominal = date.add_days(direction * k);
            if (!nominal || calendar.is_business_day(*nominal)) break;
            closed.push_back(*nominal);
        }
    }
    return closed;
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

// The furthest a stated maturity may sit from its cycle date and still be
// read as that date rolled back rather than a last stub's end: a holiday
// run (as roll_tolerance) for tenors of months, a weekend and a holiday
// beside it for four weeks or more, and only a weekend for shorter tenors,
// whose last stubs are often a few days short.
std::int64_t rolled_back_reach(const Period& tenor) {
    if (months_based(tenor)) return 7;
    return days_in(tenor) < 28 ? 2 : 3;
}

// How many cycles the tenor allows: each day of the month, or each day of
// one tenor of days or weeks counted back from the maturity, of which a
// date is on exactly one.
std::int64_t cycles_of(const Period& tenor) { return months_based(tenor) ? 31 : days_in(tenor); }

// Marks in `on` the cycles `date` is on: for tenors of months each day of
// the month (a month's last day is on every day past it too, clamped), for
// tenors of `span` days the one day of the tenor counted back from
// `maturity`.
void mark_cycles(std::vector<char>& on, Date date, bool months, Date maturity, std::int64_t span) {
    if (months) {
        const YearMonthDay ymd = date.ymd();
        const unsigned last = ymd.day == days_in_month(ymd.year, ymd.month) ? 31 : ymd.day;
        for (unsigned day = ymd.day; day <= last; ++day) on[day - 1] = 1;
    } else {
        on[static_cast<std::size_t>(((date - maturity) % span + 2 * span - 1) % span)] = 1;
    }
}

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

CouponCycle::CouponMonths CouponCycle::months_of(std::span<const Date> coupons, const calendars::Calendar& calendar,
                                                 bool skip_off) const {
    const std::int64_t months = months_in(tenor_);
    CouponCycle any_month = *this;
    any_month.months_.reset();
    CouponMonths read;
    bool one_residue = true;
    for (std::size_t i = 0; i < coupons.size(); ++i) {
        // A coupon on its day of the month is its own cycle date.
        const YearMonthDay ymd = coupons[i].ymd();
        std::int64_t month = month_index(ymd);
        if (day_ == 0 || !on_day(ymd)) {
            auto nominal = any_month.rolled_cycle_date(coupons[i], BusinessDayConvention::Following, calendar);
            if (!nominal) {
                nominal = any_month.rolled_cycle_date(coupons[i], BusinessDayConvention::Preceding, calendar);
                read.forward = false;
            }
            if (!nominal && skip_off) continue;
            if (!nominal && i > 0) return {false, false, std::nullopt};
            if (nominal && day_ != 0) month = month_index(nominal->ymd());
        }
        if (day_ == 0 || months <= 1 || !one_residue) continue;
        const std::int64_t r = month_residue(month, months);
        one_residue = !read.months || *read.months == r;
        read.months = one_residue ? std::optional(r) : std::nullopt;
    }
    return read;
}

std::vector<CouponCycle> CouponCycle::fitting(std::span<const Date> boundaries, const Period& tenor,
                                              bool end_of_month, const calendars::Calendar& calendar) {
    Candidates found = candidates(boundaries, tenor, end_of_month, calendar);
    // None fitting the maturity leaves a last stub, whose coupons before it
    // still say where the cycle is.
    if (!found.with_maturity.empty()) return std::move(found.with_maturity);
    if (boundaries.size() > 2 && !found.before_maturity.empty()) return std::move(found.before_maturity);
    // None fits: the one the schedule is read on, from the candidates
    // already read.
    return {chosen(std::move(found), boundaries, tenor, end_of_month, calendar)};
}

std::optional<CouponCycle> CouponCycle::nth_cycle(const Period& tenor, bool end_of_month, Date maturity,
                                                  std::int64_t index) {
    if (months_based(tenor)) return CouponCycle(tenor, end_of_month, static_cast<unsigned>(index + 1), maturity);
    const auto anchor = maturity.add_days(index + 1 - cycles_of(tenor));
    if (!anchor) return std::nullopt;
    return CouponCycle(tenor, end_of_month, 0, *anchor);
}

CouponCycle::Candidates CouponCycle::candidates(std::span<const Date> boundaries, const Period& tenor,
                                                bool end_of_month, const calendars::Calendar& calendar) {
    const std::int64_t span = cycles_of(tenor);
    if (boundaries.size() < 2 || span <= 0) return {};
    const Date maturity = boundaries.back();
    const bool months = months_based(tenor);
    const auto mark = [&](std::vector<char>& on, Date date) { mark_cycles(on, date, months, maturity, span); };
    // The first coupon date leaves the cycles it is on or was rolled from;
    // each later one rules out those it is neither on nor rolled from.
    // Several often fit paid dates: a Saturday and a Sunday both roll to the
    // Monday, the day before a holiday is its preceding roll, the 30th and
    // the 31st are one date in short months.
    const std::span<const Date> coupons = boundaries.subspan(1);
    std::vector<char> on(static_cast<std::size_t>(span), 0);
    mark(on, coupons.front());
    for (const Date nominal : rolled_onto(coupons.front(), calendar)) mark(on, nominal);
    std::vector<CouponCycle> cycles;
    for (std::int64_t i = 0; i < span; ++i) {
        if (!on[static_cast<std::size_t>(i)]) continue;
        if (auto cycle = nth_cycle(tenor, end_of_month, maturity, i)) cycles.push_back(*cycle);
    }
    // Each coupon between the first and the maturity must be on the cycle or
    // rolled from it, all through one roll: a schedule is paid under one
    // business-day rule, so a cycle that reads one date as rolled forward
    // and another as rolled back is a neighbouring day that happens to reach
    // a date paid off its roll, not the bond's cycle. The months the cycle
    // pays are those of the coupons before the maturity: the maturity is the
    // date in question, a last stub ending in any month, and is a cycle date
    // only in one of those.
    const std::span<const Date> before_maturity = coupons.first(coupons.size() - 1);
    std::vector<CouponCycle> fitting;
    // Coupons each on the cycle or its Following roll (as most are) fit
    // through that roll without another pass over them.
    std::vector<char> forward;
    for (CouponCycle& cycle : cycles) {
        const CouponMonths read = cycle.months_of(before_maturity, calendar);
        if (!read.fit) continue;
        cycle.months_ = read.months;
        if (!read.forward && !cycle.one_roll_reaches(before_maturity, calendar)) continue;
        fitting.push_back(cycle);
        forward.push_back(read.forward ? 1 : 0);
    }
    Candidates found{std::move(fitting), {}, {}};
    for (std::size_t i = 0; i < found.before_maturity.size(); ++i) {
        const CouponCycle& cycle = found.before_maturity[i];
        if (!cycle.cycle_date(maturity, calendar)) continue;
        found.reading_maturity.push_back(cycle);
        const bool maturity_forward =
            cycle.rolled_cycle_date(maturity, BusinessDayConvention::Following, calendar).has_value();
        if ((forward[i] && maturity_forward) || cycle.one_roll_reaches(coupons, calendar)) {
            found.with_maturity.push_back(cycle);
        }
    }
    return found;
}

bool CouponCycle::one_roll_reaches(std::span<const Date> dates, const calendars::Calendar& calendar) const {
    static constexpr BusinessDayConvention kRolls[] = {BusinessDayConvention::Following,
                                                       BusinessDayConvention::ModifiedFollowing,
                                                       BusinessDayConvention::Preceding};
    bool alive[std::size(kRolls)] = {true, true, true};
    for (const Date date : dates) {
        if (on_cycle(date)) continue;
        bool any = false;
        for (std::size_t r = 0; r < std::size(kRolls); ++r) {
            alive[r] = alive[r] && rolled_cycle_date(date, kRolls[r], calendar).has_value();
            any = any || alive[r];
        }
        if (!any) return false;
    }
    return true;
}

std::vector<CouponCycle> CouponCycle::most_reached(std::span<const Date> boundaries, const Period& tenor,
                                                   bool end_of_month, const calendars::Calendar& calendar) {
    const std::int64_t span = cycles_of(tenor);
    if (boundaries.size() < 3 || span <= 0) return {};
    const Date maturity = boundaries.back();
    const bool months = months_based(tenor);
    const std::span<const Date> coupons = boundaries.subspan(1);
    // Each cycle the tenor allows (as candidates lists them) counts the
    // coupons on it or paid the business day after a closed date of it, as
    // the bond pays. A coupon paid before its date does not choose the
    // cycle, the bond's own roll being read first; it still stands for the
    // date of the chosen one it was paid before.
    std::vector<std::ptrdiff_t> reached(static_cast<std::size_t>(span), 0);
    std::vector<char> on(static_cast<std::size_t>(span));
    for (const Date date : coupons) {
        std::fill(on.begin(), on.end(), 0);
        mark_cycles(on, date, months, maturity, span);
        // The closed days before a business day all roll onto it.
        const bool open = calendar.is_business_day(date);
        for (std::int64_t k = 1; open && k <= 31; ++k) {
            const auto nominal = date.add_days(-k);
            if (!nominal || calendar.is_business_day(*nominal)) break;
            mark_cycles(on, *nominal, months, maturity, span);
        }
        // A bond flagged end of month may pay a closed month end's coupon the
        // business day before it (Modified Following does), so that day
        // counts for the month end, not for its own day alone.
        if (open && end_of_month && months) {
            const YearMonthDay ymd = date.ymd();
            const std::int64_t to_end = static_cast<std::int64_t>(days_in_month(ymd.year, ymd.month)) - ymd.day;
            // Only closed days may lie between it and the month end.
            bool closed_to_end = to_end > 0;
            for (std::int64_t k = 1; closed_to_end && k <= to_end; ++k) {
                const auto later = date.add_days(k);
                closed_to_end = later && !calendar.is_business_day(*later);
            }
            if (closed_to_end) mark_cycles(on, *date.add_days(to_end), months, maturity, span);
        }
        for (std::size_t i = 0; i < on.size(); ++i) reached[i] += on[i];
    }
    const std::ptrdiff_t most = *std::max_element(reached.begin(), reached.end());
    if (most < 2) return {};
    std::vector<CouponCycle> cycles;
    for (std::int64_t i = 0; i < span; ++i) {
        if (reached[static_cast<std::size_t>(i)] != most) continue;
        if (auto cycle = nth_cycle(tenor, end_of_month, maturity, i)) cycles.push_back(*cycle);
    }
    // Its months are those of the coupons before the maturity it reaches.
    for (CouponCycle& cycle : cycles) {
        cycle.months_ = cycle.months_of(coupons.first(coupons.size() - 1), calendar, true).months;
    }
    return cycles;
}

CouponCycle CouponCycle::stated(std::span<const Date> boundaries, const Period& tenor, bool end_of_month,
                                const calendars::Calendar& calendar) {
    return chosen(candidates(boundaries, tenor, end_of_month, calendar), boundaries, tenor, end_of_month, calendar);
}

CouponCycle CouponCycle::chosen(Candidates found, std::span<const Date> boundaries, const Period& tenor,
                                bool end_of_month, const calendars::Calendar& calendar) {
    const Date maturity = boundaries.empty() ? Date() : boundaries.back();
    // A cycle the dates reach as the bond pays (each on it, or the business
    // day after a holiday on it) is read before one needing a coupon paid
    // before its date: a Friday before a Saturday cycle date and a Monday
    // after a Sunday one are the Friday's and the Monday's own cycle first,
    // and so are coupons before a last stub over one that reads the stub's
    // end as its cycle date only through a coupon rolled back.
    const std::span<const Date> coupons = boundaries.subspan(std::min<std::size_t>(1, boundaries.size()));
    const auto own_roll = [&](const std::vector<CouponCycle>& cycles, std::span<const Date> dates) {
        std::vector<CouponCycle> own;
        std::copy_if(cycles.begin(), cycles.end(), std::back_inserter(own), [&](const CouponCycle& cycle) {
            return std::all_of(dates.begin(), dates.end(), [&](Date date) {
                return cycle.rolled_cycle_date(date, BusinessDayConvention::Following, calendar) ||
                       !cycle.cycle_date(date, calendar);
            });
        });
        return own;
    };
    // A bond flagged end of month names its cycle where its dates fit month
    // ends, rolled either way.
    if (end_of_month && !found.with_maturity.empty() && found.with_maturity.back().day_ == 31) {
        return found.with_maturity.back();
    }
    std::vector<CouponCycle> kept = own_roll(found.with_maturity, coupons);
    if (kept.empty() && boundaries.size() > 2) {
        // A last period ending a roll from a cycle date, where a cycle reads
        // the maturity as one of its dates, is a regular period whose dates
        // were rolled back, not a stub.
        const Date before = boundaries[boundaries.size() - 2];
        kept = own_roll(found.before_maturity, coupons.first(coupons.size() - 1));
        const bool rolled_back = !found.reading_maturity.empty() &&
                                 std::any_of(kept.begin(), kept.end(), [&](const CouponCycle& cycle) {
                                     const auto next = cycle.step(before, 1, calendar);
                                     return next && std::llabs(maturity - *next) <= rolled_back_reach(tenor);
                                 });
        // The maturity ends the last period only, so whichever way it
        // rolled it is read as the date it rolled from.
        if (rolled_back) kept = std::move(found.reading_maturity);
    }
    if (kept.empty()) {
        const bool last_stub = found.with_maturity.empty() && boundaries.size() > 2;
        kept = std::move(last_stub ? found.before_maturity : found.with_maturity);
    }
    // No cycle fits every coupon: one paid off every roll of its date (after
    // a closure the calendar does not hold, by another centre's paying
    // agent, on a corrected date) is a boundary of its own, and the others
    // keep the cycle most of them reach.
    if (kept.empty()) kept = most_reached(boundaries, tenor, end_of_month, calendar);
    if (kept.empty()) {
        // Nothing reaches two of them: the maturity's day, in the months the
        // coupons before it name, if they name any.
        CouponCycle cycle = generated(maturity, tenor, end_of_month);
        cycle.months_ = cycle.months_of(coupons.first(coupons.empty() ? 0 : coupons.size() - 1), calendar).months;
        return cycle;
    }
    if (kept.size() == 1) return kept.front();
    if (end_of_month && kept.back().day_ == 31) return kept.back();
    // The accrual start, clamped in shorter months, is the issuer's own
    // statement of the cycle where it is on one that fits.
    std::vector<CouponCycle> from_start;
    std::copy_if(kept.begin(), kept.end(), std::back_inserter(from_start),
                 [&](const CouponCycle& cycle) {
                     const Date start = boundaries.front();
                     return cycle.day_ != 0 ? cycle.on_day(start.ymd()) : cycle.on_cycle(start);
                 });
    if (!from_start.empty()) kept = std::move(from_start);
    // Otherwise the day most coupons are paid on as they stand, the latest
    // of equals.
    const auto as_stated = [&](const CouponCycle& cycle) {
        return std::count_if(coupons.begin(), coupons.end(), [&](Date date) {
            return cycle.day_ != 0 ? date.day() == cycle.day_ : cycle.on_cycle(date);
        });
    };
    const CouponCycle* best = &kept.front();
    std::ptrdiff_t most = as_stated(*best);
    for (const CouponCycle& cycle : kept) {
        if (const auto n = as_stated(cycle); n >= most) {
            best = &cycle;
            most = n;
        }
    }
    return *best;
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
    // A bond pays a holiday's coupon on the business day after it, so that
    // reading comes first; one paid early stands for the date after it.
    if (auto nominal = rolled_cycle_date(date, BusinessDayConvention::Following, calendar)) return nominal;
    return rolled_cycle_date(date, BusinessDayConvention::Preceding, calendar);
}

std::optional<Date> CouponCycle::rolled_cycle_date(Date date, BusinessDayConvention convention,
                                                   const calendars::Calendar& calendar) const {
    if (on_cycle(date)) return date;
    if (day_ != 0) {
        // A roll moves a coupon into the month before or after at most.
        const std::int64_t month = month_index(date.ymd());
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
        if (on_cycle(dates[i])) continue;
        if (const auto nominal = rolled_cycle_date(dates[i], BusinessDayConvention::Following, calendar)) {
            dates[i] = *nominal;
            rolls[i] = Forward;
        } else if (const auto before = rolled_cycle_date(dates[i], BusinessDayConvention::Preceding, calendar)) {
            dates[i] = *before;
            rolls[i] = Back;
        }
    }
    // Two dates standing for one cycle date: a coupon paid off its roll on
    // the business day before a closure, the next one paid after it, or a
    // last stub's end the business day after a cycle date the coupon before
    // it was paid ahead of. The one rolled the way the schedule's other dates
    // roll stands for that date (the way the bond pays, where they say
    // nothing) and the other is a boundary of its own.
    const auto not_rising = [](Date a, Date b) { return !(a < b); };
    for (auto at = std::adjacent_find(dates.begin(), dates.end(), not_rising); at != dates.end();
         at = std::adjacent_find(dates.begin(), dates.end(), not_rising)) {
        const auto i = static_cast<std::size_t>(at - dates.begin());
        // Cycle dates a tenor apart never reorder; a first date inside the
        // holiday run its first coupon rolled over would, and is then read as
        // stated throughout.
        if (i == 0 || rolls[i] == rolls[i + 1] || rolls[i] == None || rolls[i + 1] == None) {
            return {boundaries.begin(), boundaries.end()};
        }
        std::ptrdiff_t forward = 0;
        std::ptrdiff_t back = 0;
        for (std::size_t k = 1; k < rolls.size(); ++k) {
            if (k == i || k == i + 1) continue;
            forward += rolls[k] == Forward;
            back += rolls[k] == Back;
        }
        const Roll off = back > forward ? Forward : Back;
        const std::size_t own = rolls[i] == off ? i : i + 1;
        // Rolled back as the others are, a date rolled forward onto a
        // neighbour's cycle date may stand for the next one (a coupon paid
        // before a year-end closure); else it is as stated.
        const auto again = off == Forward
                               ? rolled_cycle_date(boundaries[own], BusinessDayConvention::Preceding, calendar)
                               : std::nullopt;
        const bool fits = again && dates[own - 1] < *again && (own + 1 == dates.size() || *again < dates[own + 1]);
        dates[own] = fits ? *again : boundaries[own];
        rolls[own] = fits ? Back : None;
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
    if (nominal && *nominal == start) return true;
    // A first coupon paid off every roll of its date (a few days late, or
    // early) still closes the regular period that starts on the cycle one
    // tenor before that date: the issuer fixed the period, the payment
    // moved. Its end stays a boundary of its own, as stated.
    if (cycle_date(end, calendar) || !on_cycle(start)) return false;
    const auto due = step(start, 1, calendar);
    return due && std::llabs(end - *due) <= roll_tolerance(tenor_);
}

bool CouponCycle::regular_later(Date start, Date end, const calendars::Calendar& calendar) const {
    if (!(start < end)) return false;
    if (day_ != 0) {
        // Two dates on a day of the month are one tenor apart when their
        // months are: no date need be built for a schedule on its cycle.
        const YearMonthDay from = start.ymd();
        const YearMonthDay to = end.ymd();
        if (on_day(from) && on_day(to)) return month_index(to) - month_index(from) == months_in(tenor_);
    }
    const auto next = step(start, 1, calendar);
    return next && *next == cycle_date(end, calendar).value_or(end);
}

bool about_one_regular_period(Date start, Date end, const Period& tenor) {
    if (!(start < end)) return false;
    const std::int64_t tolerance = roll_tolerance(tenor);
    const auto near = [&](Date a, std::optional<Date> b) { return b && std::llabs(a - *b) <= tolerance; };
    return near(start, step_on_cycle(end, -1, tenor, false)) || near(end, step_on_cycle(start, 1, tenor, false));
}

}  // namespace zadezozad::time
