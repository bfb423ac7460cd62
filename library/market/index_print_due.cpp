#include "market/index_print_due.hpp"

namespace zadezozad::market {

namespace {

// Whether the store's history reaches `date`: its print is out.
bool published(Date date, std::optional<Date> latest_print) { return latest_print && date <= *latest_print; }

// The first month of a curve whose first node is `base`, when `date` falls in
// an earlier month.
std::optional<Date> first_month_after(Date date, Date base) {
    // The base month is only worked out for a date before the base itself:
    // the months a forecast reads are past it, and read on every pricing.
    if (date >= base) return std::nullopt;
    const YearMonthDay ymd = base.ymd();
    const Date first = Date::from_ymd(ymd.year, ymd.month, 1).value_or(base);
    if (date < first) return first;
    return std::nullopt;
}

}  // namespace

std::optional<Date> curve_first_month_after(Date date, const curves::InflationCurve& curve) {
    return first_month_after(date, curve.base_date());
}

bool index_print_due(Date date, const curves::InflationCurve& curve, std::optional<Date> latest_print) {
    return index_print_due(date, curve.base_date(), latest_print);
}

bool index_print_due(Date date, Date base, std::optional<Date> latest_print) {
    if (published(date, latest_print)) return true;
    return first_month_after(date, base).has_value();
}

std::optional<ActiveReal> stored_index_print(const FixingSource& fixings, std::string_view index, Date date,
                                             const curves::InflationCurve& curve, std::optional<Date> latest_print) {
    if (published(date, latest_print)) return fixings.due_fixing(index, date);
    if (auto first = curve_first_month_after(date, curve)) return fixings.due_before_curve(index, date, *first);
    return fixings.unpublished_fixing(index, date);
}

bool month_not_ended(Date date, Date as_of) {
    if (date >= as_of) return true;
    const YearMonthDay day = date.ymd();
    const YearMonthDay today = as_of.ymd();
    return day.year == today.year && day.month == today.month;
}

PricingError missing_index_print(std::string_view index, Date month, const curves::InflationCurve& curve,
                                 std::optional<Date> latest_print, Date as_of) {
    if (month_not_ended(month, as_of) && !published(month, latest_print)) {
        if (auto first = curve_first_month_after(month, curve)) {
            return PricingError::index_month_before_curve(index, month, *first);
        }
    }
    return PricingError::missing_rate_fixing(index, month);
}

}  // namespace zadezozad::market
