#include "curves/wrapped_curve.hpp"

namespace zadezozad::curves {

Date WrappedCurve::moved(Date base_date) const {
    if (date_shift_days_ == 0) return base_date;
    // A base date the shift takes off the calendar stays where it is: it can
    // only be one no valuation reads.
    auto shifted = base_date.add_days(date_shift_days_);
    return shifted ? *shifted : base_date;
}

Date WrappedCurve::earliest_readable_date() const { return moved(base_->earliest_readable_date()); }

std::vector<Date> WrappedCurve::node_dates() const {
    std::vector<Date> dates = base_->node_dates();
    if (date_shift_days_ == 0) return dates;
    std::vector<Date> out;
    out.reserve(dates.size());
    for (const Date d : dates) {
        if (auto shifted = d.add_days(date_shift_days_)) out.push_back(*shifted);
    }
    return out;
}

void WrappedCurve::time_kinks(Date from, Date to, std::vector<Date>& out) const {
    if (date_shift_days_ == 0) return base_->time_kinks(from, to, out);
    // The base is read shift days earlier: its kinks, moved later by as many.
    const auto earlier = [&](Date d) { return d.add_days(-date_shift_days_).value_or(Date::min()); };
    const std::size_t first = out.size();
    base_->time_kinks(earlier(from), earlier(to), out);
    for (std::size_t k = first; k < out.size(); ++k) out[k] = moved(out[k]);
}

}  // namespace zadezozad::curves
