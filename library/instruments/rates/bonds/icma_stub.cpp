#include "instruments/rates/bonds/icma_stub.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "statics/time/regular_period.hpp"
#include "statics/time/schedule.hpp"

namespace zadezozad::instruments {

namespace {

// The regular dates from `anchor` by whole tenors in direction `sign` up to
// and including the first one on or past `stop`, `anchor` first, on the
// anchor's month-end cycle when the bond rolls on month ends.
std::expected<std::vector<Date>, std::string> notional_dates(Date anchor, Date stop, int sign,
                                                             const time::Period& tenor, bool end_of_month,
                                                             Date start, Date end) {
    std::vector<Date> dates{anchor};
    for (std::int64_t k = 1;; ++k) {
        const auto d = time::step_on_cycle(anchor, sign * k, tenor, end_of_month);
        if (!d) {
            return std::unexpected(fmt::format("the regular periods around its period from {} to {} leave the date "
                                               "range",
                                               start.to_string(), end.to_string()));
        }
        dates.push_back(*d);
        if (sign < 0 ? !(stop < *d) : !(*d < stop)) break;
        if (dates.size() >= time::Schedule::kMaxDates) {
            return std::unexpected(time::schedules::too_long(start, end, tenor).display());
        }
    }
    if (sign < 0) std::reverse(dates.begin(), dates.end());
    return dates;
}

}  // namespace

std::expected<IcmaStub, std::string> IcmaStub::first_period(Date start, Date end, const time::Period& tenor,
                                                            bool end_of_month, bool regular) {
    if (regular) return IcmaStub({start, end}, true);
    auto dates = notional_dates(end, start, -1, tenor, end_of_month, start, end);
    if (!dates) return std::unexpected(std::move(dates.error()));
    return IcmaStub(std::move(*dates), false);
}

std::expected<IcmaStub, std::string> IcmaStub::last_period(Date start, Date end, const time::Period& tenor,
                                                           bool end_of_month, bool regular) {
    if (regular) return IcmaStub({start, end}, true);
    auto dates = notional_dates(start, end, +1, tenor, end_of_month, start, end);
    if (!dates) return std::unexpected(std::move(dates.error()));
    return IcmaStub(std::move(*dates), false);
}

IcmaStub IcmaStub::paid_on(Date stated, Date start, Date end, bool first) const {
    IcmaStub stub(*this);
    const std::size_t last = boundaries_.size() - 1;
    if (last == 0) return stub;
    if (first) {
        // A first period to the cycle date `end`: the regular period before
        // it, from the start at the latest, is read as ending on `stated`.
        const Date from = std::max(start, boundaries_[last - 1]);
        if (from < stated) stub.spread_ = Spread{from, stated, from, end};
    } else {
        // A last period from the cycle date `start`: the regular period after
        // it, to the end at the latest, is read as starting on `stated`.
        const Date to = std::min(end, boundaries_[1]);
        if (stated < to) stub.spread_ = Spread{stated, to, start, to};
    }
    return stub;
}

double IcmaStub::year_fraction(Date from, Date to, double periods_per_year) const {
    if (!spread_) return cycle_fraction(from, to, periods_per_year);
    if (!(from < to)) return 0.0;
    const Spread& s = *spread_;
    // A day outside the spread days is the cycle's day as far from its end
    // (a week at most, so never out of the date range); one inside has no
    // day of its own. Two days outside it read as the cycle reads them, so
    // the whole period pays exactly what it pays on the cycle.
    const auto on_cycle = [&](Date d) -> std::optional<Date> {
        if (!(s.stated_from < d)) return d.add_days(s.cycle_from - s.stated_from).value_or(d);
        if (!(d < s.stated_to)) return d.add_days(s.cycle_to - s.stated_to).value_or(d);
        return std::nullopt;
    };
    const auto cycle_from = on_cycle(from);
    const auto cycle_to = on_cycle(to);
    if (cycle_from && cycle_to) return cycle_fraction(*cycle_from, *cycle_to, periods_per_year);
    const double whole = cycle_fraction(s.cycle_from, s.cycle_to, periods_per_year);
    const auto spread = [&](Date a, Date b) {
        return whole * static_cast<double>(b - a) / static_cast<double>(s.stated_to - s.stated_from);
    };
    if (!cycle_from && !cycle_to) return spread(from, to);
    if (cycle_from) return cycle_fraction(*cycle_from, s.cycle_from, periods_per_year) + spread(s.stated_from, to);
    return spread(from, s.stated_to) + cycle_fraction(s.cycle_to, *cycle_to, periods_per_year);
}

double IcmaStub::cycle_fraction(Date from, Date to, double periods_per_year) const {
    if (!(from < to)) return 0.0;
    const auto share = [&](Date a, Date b, Date period_start, Date period_end) {
        return static_cast<double>(b - a) / (static_cast<double>(period_end - period_start) * periods_per_year);
    };
    const std::size_t last = boundaries_.size() - 1;
    double fraction = 0.0;
    if (from < boundaries_.front()) {
        fraction += share(from, std::min(to, boundaries_.front()), boundaries_[0], boundaries_[1]);
    }
    // The first regular period that ends after `from`.
    std::size_t i = static_cast<std::size_t>(
        std::upper_bound(boundaries_.begin(), boundaries_.end(), from) - boundaries_.begin());
    i = i == 0 ? 0 : i - 1;
    for (; i < last && boundaries_[i] < to; ++i) {
        const Date a = std::max(from, boundaries_[i]);
        const Date b = std::min(to, boundaries_[i + 1]);
        if (a < b) fraction += share(a, b, boundaries_[i], boundaries_[i + 1]);
    }
    if (boundaries_.back() < to) {
        fraction += share(std::max(from, boundaries_.back()), to, boundaries_[last - 1], boundaries_[last]);
    }
    return fraction;
}

}  // namespace zadezozad::instruments
