#include "statics/time/year_fraction_kinks.hpp"

#include <algorithm>
#include <cmath>

namespace zadezozad::time {

namespace {

void find_kinks(DayCountFraction day_count, Date reference, Date from, Date to, std::vector<Date>& out) {
    const std::size_t first = out.size();
    // A candidate is kept where its step in from the day before differs from
    // its step out to the day after; daily steps differ by 1/366 - 1/365 at the
    // least, far above the rounding of two year fractions.
    const auto consider = [&](Date d) {
        if (d < from || to < d) return;
        const auto before = d.add_days(-1);
        const auto after = d.add_days(1);
        if (!before || !after) {
            out.push_back(d);
            return;
        }
        const double t = day_count.year_fraction(reference, d);
        const double in = t - day_count.year_fraction(reference, *before);
        const double onward = day_count.year_fraction(reference, *after) - t;
        if (std::fabs(onward - in) > 1e-12) out.push_back(d);
    };
    if (day_count == DayCountFraction::Bus252) {
        // Weekends count nothing: each is a change of step on both sides.
        for (Date d = from;; d = d.add_days(1).value()) {
            consider(d);
            if (!(d < to)) break;
        }
        return;
    }
    // The other day counts step evenly within a month but for its last two
    // days (the 31st, a February end) and the first of the next. The walk
    // starts a month early so that `from` on a month's first day is weighed
    // too: what a day holds then depends on the day alone, never on the range
    // asked, and a range read from the memo below equals one found afresh.
    const Date walk_from = from.add_months(-1).value_or(from);
    const auto month_start = Date::from_ymd(walk_from.year(), walk_from.month(), 1);
    for (Date m = month_start ? *month_start : from; !(to < m);) {
        const auto last = Date::from_ymd(m.year(), m.month(), m.days_in_month());
        if (!last) break;
        for (const std::int64_t offset : {-1, 0, 1}) {
            if (auto d = last->add_days(offset)) consider(*d);
        }
        const auto next = last->add_days(1);
        if (!next) break;
        m = *next;
    }
    if (day_count == DayCountFraction::ActActAfb) {
        // Whole years are counted back from the end, so the step also changes
        // where a year from the reference is completed.
        for (std::int64_t years = 0;; ++years) {
            const auto anniversary = reference.add_months(12 * years);
            if (!anniversary || to < anniversary->add_days(-1).value_or(*anniversary)) break;
            for (const std::int64_t offset : {-1, 0, 1}) {
                if (auto d = anniversary->add_days(offset)) consider(*d);
            }
        }
    }
    std::sort(out.begin() + std::ptrdiff_t(first), out.end());
    out.erase(std::unique(out.begin() + std::ptrdiff_t(first), out.end()), out.end());
}

// The kinks of the last day count and reference asked on this thread, over
// the widest range asked: a book's contracts on one curve ask for the same
// days, each a range within the longest's.
struct KinkMemo {
    DayCountFraction day_count = DayCountFraction::Act365Fixed;
    Date reference;
    Date from;
    Date to;
    std::vector<Date> kinks;
};

}  // namespace

void year_fraction_kinks(DayCountFraction day_count, Date reference, Date from, Date to, std::vector<Date>& out) {
    if (runs_with_days(day_count) || to < from) return;
    thread_local KinkMemo memo;
    const bool same = memo.day_count == day_count && memo.reference == reference;
    if (!same || from < memo.from || memo.to < to) {
        const Date lo = same ? std::min(from, memo.from) : from;
        const Date hi = same ? std::max(to, memo.to) : to;
        memo.kinks.clear();
        find_kinks(day_count, reference, lo, hi, memo.kinks);
        memo.day_count = day_count;
        memo.reference = reference;
        memo.from = lo;
        memo.to = hi;
    }
    const auto begin = std::lower_bound(memo.kinks.begin(), memo.kinks.end(), from);
    const auto end = std::upper_bound(begin, memo.kinks.end(), to);
    out.insert(out.end(), begin, end);
}

void merge_appended(std::vector<Date>& out, std::size_t middle) {
    if (middle >= out.size()) return;
    const auto at = out.begin() + std::ptrdiff_t(middle);
    std::inplace_merge(out.begin(), at, out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace zadezozad::time
