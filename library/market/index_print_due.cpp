#include "market/index_print_due.hpp"

namespace zadezozad::market {

bool index_print_due(Date date, const curves::InflationCurve& curve, std::optional<Date> latest_print) {
    const YearMonthDay base = curve.base_date().ymd();
    const Date base_month = Date::from_ymd(base.year, base.month, 1).value_or(curve.base_date());
    return date < base_month || (latest_print && date <= *latest_print);
}

std::optional<ActiveReal> stored_index_print(const FixingSource& fixings, std::string_view index, Date date,
                                             const curves::InflationCurve& curve, std::optional<Date> latest_print) {
    if (index_print_due(date, curve, latest_print)) return fixings.due_fixing(index, date);
    return fixings.unpublished_fixing(index, date);
}

}  // namespace zadezozad::market
