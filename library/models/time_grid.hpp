#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "models/lattice_error.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::models {

// The fewest levels the lattice's callers give the span from the valuation
// date to the first exercise after it. The option's value is decided there:
// on a few steps it is far from the model's own value, and it jumps from one
// day to the next as the step count changes.
inline constexpr std::uint32_t kLevelsToFirstExercise = 50;

// The dates and times of a lattice's levels: time 0 at the valuation date,
// calendar days over 365 after it. Every mandatory date inside (valuation,
// horizon) and the horizon itself are levels at their exact times; between
// two consecutive mandatory times sit ⌈Δ·steps a year⌉ equal steps.
class TimeGrid {
public:
    // Refuses zero steps a year, a horizon not after the valuation date and a
    // grid of more levels than a lattice may have nodes.
    static std::expected<TimeGrid, LatticeError> build_with_mandatory(Date valuation, Date horizon,
                                                                      std::uint32_t steps_per_year,
                                                                      std::span<const Date> mandatory);

    // build_with_mandatory, with the spans up to `first_exercise` resolved
    // finer when `steps_per_year` gives them fewer than `levels` steps in all:
    // they then take ⌈levels·365 / days to the first exercise⌉ steps a year,
    // at least `levels` in all, and the spans after it keep `steps_per_year`.
    // The finer steps come before the coarser ones, so the tree stays narrow.
    // A first exercise not after the valuation date refines nothing.
    static std::expected<TimeGrid, LatticeError> build_with_leading_levels(Date valuation, Date horizon,
                                                                           std::uint32_t steps_per_year,
                                                                           std::span<const Date> mandatory,
                                                                           Date first_exercise,
                                                                           std::uint32_t levels);

    // The level dated `date` (among levels sharing that date, the one nearest
    // its time, so a mandatory date finds its own level), else the level
    // nearest in time (ties to the earlier), else none when the date lies
    // outside the grid.
    std::optional<std::size_t> step_of(Date date) const;

    const std::vector<Date>& dates() const { return dates_; }
    const std::vector<double>& times() const { return times_; }
    std::size_t size() const { return dates_.size(); }
    std::uint32_t steps_per_year() const { return steps_per_year_; }

private:
    TimeGrid() = default;
    // The spans ending on or before `lead_until` take `lead_steps` a year.
    static std::expected<TimeGrid, LatticeError> build(Date valuation, Date horizon, std::uint32_t steps_per_year,
                                                       std::span<const Date> mandatory, Date lead_until,
                                                       std::uint32_t lead_steps);
    std::vector<Date> dates_;
    std::vector<double> times_;
    std::uint32_t steps_per_year_ = 0;
};

}  // namespace zadezozad::models
