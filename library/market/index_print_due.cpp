#include "market/index_print_due.hpp"

namespace zadezozad::market {

bool index_print_due(Date date, const curves::InflationCurve& curve, std::optional<Date> latest_print) {
    return index_print_due(date, curve.base_date(), latest_print);
}

bool index_print_due(Date date, Date base, std::optional<Date> latest_print) {
    if (latest_print && date <= *latest_print) return true;
    // The base month is only worked out for a date before the base itself:
    // the months a forecast reads are past it, and read on every pricing.
    if (date >= base) return false;
    const YearMonthDay ymd = base.ymd();
    return date < Date::from_ymd(ymd.year, ymd.month, 1).value_or(base);
}

std::optional<ActiveReal> stored_index_print(const FixingSource& fixings, std::string_view index, Date date,
                                             const curves::InflationCurve& curve, std::optional<Date> latest_print) {
    if (index_print_due(date, curve, latest_print)) return fixings.due_fixing(index, date);
    return fixings.unpublished_fixing(index, date);
}

}  // namespace zadezozad::market
