#pragma once

#include <cstddef>
#include <vector>

#include "curves/yield_curve.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::cashflows {

// The discount factors one plain (unrecorded) leg valuation read on a curve,
// by ascending payment date, so that a second leg valued next on the same
// curve takes them instead of asking again: the same query gives the same
// value, so the second leg's sum is unchanged to the last bit. Recorded
// valuations never use it, as each read there is its own tape statement.
// Lives on one thread for one instrument valuation.
class DiscountMemo {
public:
    void record(Date date, double factor) {
        dates_.push_back(date);
        factors_.push_back(factor);
    }

    // The factor recorded for `date`, else the curve's own; `curve` must be
    // the one the factors were read on. Dates asked in ascending order are
    // found in one pass; out of order, an earlier one is simply asked again.
    double factor(const curves::YieldCurve& curve, Date date) {
        while (cursor_ < dates_.size() && dates_[cursor_] < date) ++cursor_;
        if (cursor_ < dates_.size() && dates_[cursor_] == date) return factors_[cursor_];
        return curve.discount(date).value();
    }

    void clear() {
        dates_.clear();
        factors_.clear();
        cursor_ = 0;
    }

private:
    std::vector<Date> dates_;
    std::vector<double> factors_;
    std::size_t cursor_ = 0;
};

}  // namespace zadezozad::cashflows
