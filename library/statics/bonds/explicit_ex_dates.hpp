#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "statics/calendars/calendar.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::bonds {

// Why a list of explicit ex-dividend dates cannot stand for a bond's coupons:
// a pair would otherwise be kept and silently ignored, or the list's order
// would decide which of two dates a coupon detaches on.
struct ExDateRefusal {
    enum class Kind : std::uint8_t {
        // Keyed by no coupon's date and no coupon's payment date; `coupon`
        // is the nearest coupon date.
        NoCoupon,
        // Keyed by the payment date of two coupons (`coupon`, `other`) and
        // by the date of neither.
        TwoCoupons,
        // A second pair for `coupon`; `other` is the first pair's ex date.
        Repeated,
        // The ex date falls after the date of the coupon it detaches.
        AfterCoupon,
        // The ex date falls on or before `other`, the start of the period of
        // the coupon it detaches (the previous coupon date, or the first
        // date of the schedule): a buyer settling between would get neither.
        BeforePeriod,
    };
    Kind kind;
    Date key;      // the pair's coupon date, as given
    Date ex_date;  // the pair's ex-dividend date
    Date coupon;
    Date other;
    // The text naming the bond as `owner`: `"B"` for a static, `bond B` for
    // a bond.
    std::string display(std::string_view owner) const;
};

// The explicit ex-dividend date of each coupon of the schedule `boundaries`
// (entry i for the coupon ending period i, none where no pair names it). A
// pair names a coupon by its date, or by the day it is paid (Following on
// `calendar`) when that is no coupon's date.
std::expected<std::vector<std::optional<Date>>, ExDateRefusal> explicit_ex_dates(
    const std::vector<std::pair<Date, Date>>& pairs, const std::vector<Date>& boundaries,
    const calendars::Calendar& calendar);

}  // namespace zadezozad::bonds
