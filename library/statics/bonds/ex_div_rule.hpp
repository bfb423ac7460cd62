#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "statics/bonds/ex_div_day_type.hpp"
#include "statics/calendars/calendar.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::bonds {

// A bond's ex-dividend rule: the coupon detaches `days` business or calendar
// days before its payment date.
struct ExDivRule {
    std::uint16_t days = 0;
    ExDivDayType day_type = ExDivDayType::Calendar;

    friend constexpr bool operator==(const ExDivRule&, const ExDivRule&) = default;
};

// The ex-dividend date of a coupon paid on `coupon`: business days count on
// the bond's settlement calendar. The error is the text of the date that
// falls outside the representable range.
std::expected<Date, std::string> ex_dividend_date(Date coupon, const ExDivRule& rule,
                                                        const calendars::Calendar& calendar);

// Whether a settlement forgoes the coupon paid on `coupon` that detaches on
// `ex_date`. The ex-dividend period starts on the ex date itself (a buyer
// settling that day is not on the register), so the period holds the number
// of days the issuer's rule counts, and it ends with the payment.
constexpr bool settles_ex_dividend(Date settlement, Date ex_date, Date coupon) {
    return ex_date <= settlement && settlement < coupon;
}

}  // namespace zadezozad::bonds
