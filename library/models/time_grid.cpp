#include "models/time_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/panic.hpp"

namespace zadezozad::models {

namespace {

constexpr double kDaysPerYear = 365.0;
constexpr double kOutsideTolerance = 1e-9;

// Steps between two mandatory times; the product is bounded by the caller.
std::uint64_t steps_between(double gap, std::uint32_t steps_per_year) {
    return static_cast<std::uint64_t>(std::ceil(gap * static_cast<double>(steps_per_year)));
}

// The mandatory dates strictly inside (valuation, end), then `end`, ascending
// and once each: the ends of the grid's spans up to `end`.
std::vector<Date> span_ends(Date valuation, Date end, std::span<const Date> mandatory) {
    std::vector<Date> kept;
    kept.reserve(mandatory.size() + 1);
    for (Date d : mandatory) {
        if (d > valuation && d < end) kept.push_back(d);
    }
    kept.push_back(end);
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return kept;
}

}  // namespace

std::expected<TimeGrid, LatticeError> TimeGrid::build_with_mandatory(Date valuation, Date horizon,
                                                                     std::uint32_t steps_per_year,
                                                                     std::span<const Date> mandatory) {
    return build(valuation, horizon, steps_per_year, mandatory, valuation, steps_per_year);
}

std::expected<TimeGrid, LatticeError> TimeGrid::build_with_leading_levels(Date valuation, Date horizon,
                                                                          std::uint32_t steps_per_year,
                                                                          std::span<const Date> mandatory,
                                                                          Date first_exercise, std::uint32_t levels) {
    const Date until = std::min(first_exercise, horizon);
    if (steps_per_year == 0 || until <= valuation) {
        return build(valuation, horizon, steps_per_year, mandatory, valuation, steps_per_year);
    }
    // The levels the booked resolution already gives the leading spans: the
    // horizon and the mandatory dates up to the first exercise end them.
    std::uint64_t given = 0;
    double previous = 0.0;
    for (Date d : span_ends(valuation, until, mandatory)) {
        const double t = static_cast<double>(d - valuation) / kDaysPerYear;
        given += steps_between(t - previous, steps_per_year);
        previous = t;
    }
    if (given >= levels) return build(valuation, horizon, steps_per_year, mandatory, valuation, steps_per_year);
    // ⌈levels·365/days⌉ a year puts at least `levels` steps over the days.
    const auto days = static_cast<std::uint64_t>(until - valuation);
    const std::uint64_t finer = (std::uint64_t{levels} * 365 + days - 1) / days;
    const auto lead = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(finer, steps_per_year, std::numeric_limits<std::uint32_t>::max()));
    return build(valuation, horizon, steps_per_year, mandatory, until, lead);
}

std::expected<TimeGrid, LatticeError> TimeGrid::build(Date valuation, Date horizon, std::uint32_t steps_per_year,
                                                      std::span<const Date> mandatory, Date lead_until,
                                                      std::uint32_t lead_steps) {
    if (steps_per_year == 0) return std::unexpected(LatticeError::zero_steps());
    if (horizon <= valuation) return std::unexpected(LatticeError::horizon_not_after(valuation, horizon));

    const std::vector<Date> kept = span_ends(valuation, horizon, mandatory);
    const auto resolution = [&](Date end) { return end <= lead_until ? lead_steps : steps_per_year; };

    // Count the levels first, so that an absurd resolution is refused before
    // anything is allocated. Every level holds at least one node.
    std::uint64_t levels = 1;
    {
        double previous = 0.0;
        for (Date d : kept) {
            const double t = static_cast<double>(d - valuation) / kDaysPerYear;
            levels += std::max<std::uint64_t>(steps_between(t - previous, resolution(d)), 1);
            previous = t;
            if (levels > LatticeError::kMaxNodes) {
                return std::unexpected(LatticeError::too_many_nodes(steps_per_year, horizon, levels));
            }
        }
    }

    TimeGrid grid;
    grid.steps_per_year_ = steps_per_year;
    grid.dates_.reserve(levels);
    grid.times_.reserve(levels);
    grid.dates_.push_back(valuation);
    grid.times_.push_back(0.0);
    double previous = 0.0;
    for (Date d : kept) {
        const double t = static_cast<double>(d - valuation) / kDaysPerYear;
        const double gap = t - previous;
        const std::uint64_t e = steps_between(gap, resolution(d));
        for (std::uint64_t k = 1; k < e; ++k) {
            const double time = previous + gap * static_cast<double>(k) / static_cast<double>(e);
            // Intermediate levels lie strictly inside a span of existing dates.
            const auto days = static_cast<std::int64_t>(std::round(time * kDaysPerYear));
            grid.dates_.push_back(valuation.add_days(days).value());
            grid.times_.push_back(time);
        }
        grid.dates_.push_back(d);
        grid.times_.push_back(t);
        previous = t;
    }
    return grid;
}

std::optional<std::size_t> TimeGrid::step_of(Date date) const {
    if (dates_.empty()) panic("a time grid always holds its first date");
    const double x = static_cast<double>(date - dates_.front()) / kDaysPerYear;
    // Past 365 steps a year several levels share a date: the one nearest the
    // date's own time is the date's level, exactly so for a mandatory date.
    const auto [first, last] = std::equal_range(dates_.begin(), dates_.end(), date);
    if (first != last) {
        std::size_t best = static_cast<std::size_t>(first - dates_.begin());
        for (std::size_t i = best + 1; i < static_cast<std::size_t>(last - dates_.begin()); ++i) {
            if (std::fabs(times_[i] - x) < std::fabs(times_[best] - x)) best = i;
        }
        return best;
    }
    if (x < -kOutsideTolerance || x > times_.back() + kOutsideTolerance) return std::nullopt;
    std::size_t h = static_cast<std::size_t>(std::lower_bound(times_.begin(), times_.end(), x) - times_.begin());
    h = std::min(h, times_.size() - 1);
    const std::size_t before = h == 0 ? 0 : h - 1;
    return std::fabs(x - times_[before]) <= std::fabs(times_[h] - x) ? before : h;
}

}  // namespace zadezozad::models
