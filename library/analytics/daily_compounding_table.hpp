#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "market/fixing_source.hpp"
#include "statics/calendars/calendar.hpp"
#include "statics/time/date.hpp"
#include "statics/time/day_count_fraction.hpp"

namespace zadezozad::analytics {

// The daily compounding factors 1 + r x w of one overnight index's stored
// fixings, stepped business day to business day on one calendar with one day
// count, kept as running products so that a seasoned coupon's realised days
// compound in a handful of operations instead of one per day.
//
// The products run within blocks of a fixed number of calendar days anchored
// at absolute dates, never at the first day a book reads: a coupon compounds
// the same factors in the same order whatever else the book holds, so a
// trade values identically alone, in any book and in any portfolio.
class DailyCompoundingTable {
public:
    // The realised steps of one coupon: the product of their factors, their
    // summed weights, the day the coupon's projected part resumes from, and
    // the table's steps [begin, end) it compounded, the last one with
    // `last_weight` (short of a full step when the window ends between two
    // business days). A step without a fixing enters the product at 1: its
    // factor is the coupon's to find (a projected day); the table's gaps
    // [gaps_begin, gaps_end) are those steps.
    struct Realised {
        double product = 1.0;
        double total = 0.0;
        Date resume;
        std::size_t begin = 0;
        std::size_t end = 0;
        double last_weight = 0.0;
        std::size_t gaps_begin = 0;
        std::size_t gaps_end = 0;
    };

    // The factors of every business day from the block holding `first` up
    // to the last business day before `end`, read from `fixings` (as plain
    // numbers: nothing is recorded). A day without a fixing is kept as a gap
    // that no coupon compounds across.
    DailyCompoundingTable(std::string_view index, const calendars::Calendar& calendar, time::DayCountFraction day_count,
                          Date first, Date end, const market::FixingSource& fixings);

    bool serves(std::string_view index, const calendars::Calendar* calendar, time::DayCountFraction day_count) const {
        return steps_on(calendar, day_count) && index == index_;
    }
    // Whether its steps are those of `calendar`, weighted with `day_count`.
    bool steps_on(const calendars::Calendar* calendar, time::DayCountFraction day_count) const {
        return calendar == calendar_ && day_count.kind() == day_count_.kind();
    }

    // The days from business day `first` to the window end, or to the
    // reference date if that comes first, compounded as a coupon walks them
    // one by one, its gaps at 1; none when `first` is not a business day of
    // the table or a day lies outside it.
    std::optional<Realised> compound(Date first, Date window_end, Date reference) const;

    // The business day a step starts on, and its weight when it is whole.
    Date day(std::size_t step) const { return Date::from_serial(days_[step]).value(); }
    double weight(std::size_t step) const { return weights_[step]; }
    // The business day after a step's, where its window ends when it is whole.
    Date next(std::size_t step) const { return Date::from_serial(next_[step]).value(); }
    // The step of gap `g`, and that step's window and weight within a
    // coupon's realised steps (the last one possibly short).
    std::size_t gap(std::size_t g) const { return gap_steps_[g]; }
    Date gap_end(const Realised& realised, std::size_t g) const {
        return gap_steps_[g] + 1 == realised.end ? realised.resume : next(gap_steps_[g]);
    }
    double gap_weight(const Realised& realised, std::size_t g) const {
        return gap_steps_[g] + 1 == realised.end ? realised.last_weight : weights_[gap_steps_[g]];
    }
    // Whether gap `g` is a whole step within a coupon's realised steps (its
    // window not cut short at the window's end).
    bool whole_gap(const Realised& realised, std::size_t g) const {
        return gap_steps_[g] + 1 != realised.end || realised.resume.serial() == next_[gap_steps_[g]];
    }
    std::size_t gap_count() const { return gap_steps_.size(); }
    std::size_t steps() const { return days_.size(); }
    std::string_view index() const { return index_; }
    time::DayCountFraction day_count() const { return day_count_; }

private:
    std::string index_;
    const calendars::Calendar* calendar_;
    time::DayCountFraction day_count_;
    std::int32_t base_ = 0;    // the first day of the first block
    std::int32_t covered_ = 0; // every business day before it is a step
    std::vector<std::uint32_t> rank_;       // by day - base_: how many steps start before it
    std::vector<std::int32_t> days_;        // by step: its business day
    std::vector<std::int32_t> next_;        // by step: the next business day
    std::vector<double> weights_;           // by step
    std::vector<double> rates_;             // by step; 0 where no fixing is stored
    std::vector<double> products_;          // by step: the block's factors up to and including it
    std::vector<double> totals_;            // by step: the block's weights up to and including it
    std::vector<std::uint32_t> block_end_;  // by step: one past the last step of its block
    std::vector<std::uint32_t> gaps_;       // by step + 1: the steps up to it without a fixing
    std::vector<std::uint32_t> gap_steps_;  // the steps without a fixing, ascending
};

}  // namespace zadezozad::analytics
