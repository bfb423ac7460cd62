#include "instruments/rates/bonds/icma_stub.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "statics/time/date_steps.hpp"
#include "statics/time/schedule.hpp"

namespace zadezozad::instruments {

namespace {

// Whether `boundary` stands for the nominal date `nominal`: the date itself,
// or the business day a holiday's coupon rolls to either way.
bool stands_for(Date boundary, Date nominal, const calendars::Calendar& calendar) {
    if (boundary == nominal) return true;
    if (calendar.is_business_day(nominal)) return false;
    for (const auto convention : {time::BusinessDayConvention::Following, time::BusinessDayConvention::Preceding}) {
        if (auto rolled = calendar.adjust(nominal, convention); rolled && *rolled == boundary) return true;
    }
    return false;
}

std::optional<Date> step(Date anchor, std::int64_t k, const time::Period& tenor) {
    const std::int64_t n = k * tenor.multiplier();
    if (n > std::numeric_limits<std::int32_t>::max() || n < std::numeric_limits<std::int32_t>::min()) {
        return std::nullopt;
    }
    auto d = time::add_period(anchor, static_cast<std::int32_t>(n), tenor.unit());
    if (!d) return std::nullopt;
    return *d;
}

bool one_regular_period(Date start, Date end, const time::Period& tenor, const calendars::Calendar& calendar) {
    const auto back = step(end, -1, tenor);
    const auto on = step(start, 1, tenor);
    return (back && stands_for(start, *back, calendar)) || (on && stands_for(end, *on, calendar));
}

// The regular dates from `anchor` by whole tenors in direction `sign` up to
// and including the first one on or past `stop`, `anchor` first.
std::expected<std::vector<Date>, std::string> notional_dates(Date anchor, Date stop, int sign,
                                                             const time::Period& tenor, Date start, Date end) {
    std::vector<Date> dates{anchor};
    for (std::int64_t k = 1;; ++k) {
        const auto d = step(anchor, sign * k, tenor);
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
                                                            const calendars::Calendar& calendar) {
    if (one_regular_period(start, end, tenor, calendar)) return IcmaStub({start, end}, true);
    auto dates = notional_dates(end, start, -1, tenor, start, end);
    if (!dates) return std::unexpected(std::move(dates.error()));
    return IcmaStub(std::move(*dates), false);
}

std::expected<IcmaStub, std::string> IcmaStub::last_period(Date start, Date end, const time::Period& tenor,
                                                           const calendars::Calendar& calendar) {
    if (one_regular_period(start, end, tenor, calendar)) return IcmaStub({start, end}, true);
    auto dates = notional_dates(start, end, +1, tenor, start, end);
    if (!dates) return std::unexpected(std::move(dates.error()));
    return IcmaStub(std::move(*dates), false);
}

double IcmaStub::year_fraction(Date from, Date to, double periods_per_year) const {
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
