#include "market/time_weights.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/number_text.hpp"

namespace zadezozad::market {

TimeWeights::TimeWeights(std::map<Date, double> weights) : weights_(std::move(weights)) { index(); }

std::expected<TimeWeights, FxVolError> TimeWeights::create(std::map<Date, double> weights) {
    for (const auto& [day, weight] : weights) {
        if (!std::isfinite(weight) || weight < 0.0) {
            return std::unexpected(FxVolError::surface_expiries(fmt::format(
                "weight {} on {} must be non-negative", core::plain_decimal(weight), day.to_string())));
        }
    }
    return TimeWeights(std::move(weights));
}

void TimeWeights::index() {
    days_.clear();
    scaled_excess_.assign(1, 0.0);
    for (const auto& [day, weight] : weights_) {
        days_.push_back(day);
        scaled_excess_.push_back(scaled_excess_.back() + (weight - 1.0) * factor_at(day));
    }
}

double TimeWeights::factor_at(Date day) const {
    const auto it = std::lower_bound(segments_.begin(), segments_.end(), day,
                                     [](const std::pair<Date, double>& s, Date d) { return s.first < d; });
    return it == segments_.end() ? 1.0 : it->second;
}

double TimeWeights::scaled_days(Date from, Date to) const {
    // Segment k covers (pillar k-1, pillar k] (the first reaches back
    // without end), and the days after the last pillar weigh 1.
    double total = 0.0;
    Date start = from;
    auto it = std::lower_bound(segments_.begin(), segments_.end(), from,
                               [](const std::pair<Date, double>& s, Date d) { return s.first <= d; });
    for (; it != segments_.end() && start < to; ++it) {
        const Date end = std::min(it->first, to);
        total += static_cast<double>(end - start) * it->second;
        start = end;
    }
    if (start < to) total += static_cast<double>(to - start);
    return total;
}

double TimeWeights::scaled_excess(Date from, Date to) const {
    const auto first = std::upper_bound(days_.begin(), days_.end(), from) - days_.begin();
    const auto last = std::upper_bound(days_.begin(), days_.end(), to) - days_.begin();
    return scaled_excess_[static_cast<std::size_t>(last)] - scaled_excess_[static_cast<std::size_t>(first)];
}

double TimeWeights::tau(Date from, Date to) const {
    if (to <= from) return 0.0;
    const double t = (scaled_days(from, to) + scaled_excess(from, to)) / 365.0;
    // Days weighted zero cancel their calendar days only to rounding: a
    // window of nothing else (a holiday weekend) gives no time at all, never
    // a residue of either sign that a square root turns into a sliver of
    // variance or NaN. Any day of weight left gives far more than the bound,
    // so only such windows pay for the exact sum.
    constexpr double kResidue = 1e-12;
    if (t < kResidue && !(weighted_days(from, to) > 0.0)) return 0.0;
    return std::max(t, 0.0);
}

double TimeWeights::weighted_days(Date from, Date to) const {
    if (to <= from) return 0.0;
    double sum = static_cast<double>(to - from);
    for (auto it = weights_.upper_bound(from); it != weights_.end() && it->first <= to; ++it) sum += it->second - 1.0;
    return sum;
}

std::expected<TimeWeights, FxVolError> TimeWeights::normalized_for(const TimeWeights& weights, Date reference_date,
                                                                   std::span<const Date> pillars) {
    TimeWeights result(weights.weights_);
    Date prev = reference_date;
    for (const Date pillar : pillars) {
        const std::int64_t days = pillar - prev;
        if (days < 1) {
            return std::unexpected(FxVolError::surface_expiries(
                fmt::format("pillar {} does not follow {}", pillar.to_string(), prev.to_string())));
        }
        const double sum = result.weighted_days(prev, pillar);
        if (!(sum > 0.0)) {
            return std::unexpected(FxVolError::surface_expiries(
                fmt::format("weights sum to zero over ({}, {}]: the segment would accrue no variance",
                            prev.to_string(), pillar.to_string())));
        }
        result.segments_.emplace_back(pillar, static_cast<double>(days) / sum);
        prev = pillar;
    }
    result.index();
    return result;
}

}  // namespace zadezozad::market
