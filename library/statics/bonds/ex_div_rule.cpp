#include "statics/bonds/ex_div_rule.hpp"

namespace zadezozad::bonds {

std::expected<Date, std::string> ex_dividend_date(Date coupon, const ExDivRule& rule,
                                                  const calendars::Calendar& calendar) {
    if (rule.day_type == ExDivDayType::Calendar) {
        auto ex = Date::from_serial(coupon.serial() - static_cast<std::int64_t>(rule.days));
        if (!ex) return std::unexpected(std::string("ex-dividend date before the date range"));
        return *ex;
    }
    auto ex = calendar.add_business_days(coupon, -static_cast<std::int64_t>(rule.days));
    if (!ex) return std::unexpected(ex.error().display());
    return *ex;
}

}  // namespace zadezozad::bonds
