/*
 * Computes the dates on which IMM contracts and standard CDS maturities fall. third_wednesday is
 * the base of the IMM part: imm_window_end applies it to a shifted month, and imm_code_to_dates to
 * a code's month and the one before it in the cycle. The CDS functions work by month arithmetic
 * alone and end on 20 June or 20 December.
 */
#include "statics/time/imm.hpp"

#include <fmt/format.h>

#include "statics/time/ascii_case.hpp"

namespace zadezozad::time::imm {
namespace {

constexpr std::string_view kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

std::unexpected<CdsMaturityError> cds_error(CdsMaturityError::Kind kind) {
    return std::unexpected(CdsMaturityError{kind});
}

}  // namespace

std::string ImmCodeError::display() const { return fmt::format("unrecognised IMM code: {}", label); }

std::string CdsMaturityError::display() const {
    switch (kind) {
        case Kind::NonPositiveMonths: return "cds_standard_maturity_months: months must be > 0";
        case Kind::NonPositiveYears: return "cds_standard_maturity: tenor_years must be > 0";
        case Kind::Overflow: return "date arithmetic overflow";
    }
    return {};
}

Date third_wednesday(int year, unsigned month) {
    // Indexed by the weekday of the 1st, Monday first. A month starting on a Friday has its first
    // Wednesday on the 6th and its third on the 20th.
    static constexpr unsigned kDay[] = {17, 16, 15, 21, 20, 19, 18};
    const Date first = Date::from_ymd(year, month, 1).value();
    return Date::from_ymd(year, month, kDay[static_cast<int>(first.weekday())]).value();
}

std::expected<Date, DateError> imm_window_end(Date date, std::int32_t months) {
    const YearMonthDay start = date.ymd();
    // Starting from the 1st means the day is never clamped and plays no part in the result:
    // 2024-03-31 with 0 months gives 2024-03-20, before the date itself.
    auto target = Date::from_ymd(start.year, start.month, 1).value().add_months(months);
    if (!target) return std::unexpected(target.error());
    const YearMonthDay month = target->ymd();
    return third_wednesday(month.year, month.month);
}

std::expected<Date, CdsMaturityError> cds_standard_maturity_months(Date trade_date, std::int32_t months) {
    if (months <= 0) return cds_error(CdsMaturityError::Kind::NonPositiveMonths);
    const auto [y, m, d] = trade_date.ymd();
    // The first 20 March or 20 September strictly after the trade date.
    int roll_year = y;
    unsigned roll_month = 3;
    if (m < 3 || (m == 3 && d < 20)) {
        roll_month = 3;
    } else if (m < 9 || (m == 9 && d < 20)) {
        roll_month = 9;
    } else {
        roll_year = y + 1;
        roll_month = 3;
    }
    // Trade date 2024-05-10 with 60 months rolls to September 2024, and the index 24356 gives
    // September 2029, so the maturity is 20 June 2029. A trade on 2024-10-01 rolls to March 2025,
    // reaches March 2030 and falls back to 20 December 2029.
    const std::int64_t index = static_cast<std::int64_t>(roll_year) * 12 + (roll_month - 1) + months;
    const std::int64_t ty = index / 12;
    const auto tm = static_cast<unsigned>(index % 12 + 1);
    // The latest 20 June or 20 December on or before the 20th of month tm.
    std::int64_t my = ty;
    unsigned mm = 12;
    if (tm == 12) {
        mm = 12;
    } else if (tm >= 6) {
        mm = 6;
    } else {
        my = ty - 1;
        mm = 12;
    }
    // The test uses the year after falling back, so a target of March 10000 still yields December
    // 9999.
    if (my > Date::kMaxYear) return cds_error(CdsMaturityError::Kind::Overflow);
    return Date::from_ymd(static_cast<int>(my), mm, 20).value();
}

std::expected<Date, CdsMaturityError> cds_standard_maturity(Date trade_date, std::int32_t tenor_years) {
    if (tenor_years <= 0) return cds_error(CdsMaturityError::Kind::NonPositiveYears);
    // Bounding the years first keeps the 32-bit product below from overflowing.
    if (tenor_years > Date::kMaxYear) return cds_error(CdsMaturityError::Kind::Overflow);
    return cds_standard_maturity_months(trade_date, tenor_years * 12);
}

std::expected<ImmContractDates, ImmCodeError> imm_code_to_dates(std::string_view label, ImmCycle cycle) {
    const std::string upper = detail::ascii_upper(label);
    const auto fail = [&] { return std::unexpected(ImmCodeError{upper}); };
    if (upper.size() != 5) return fail();
    for (int k = 0; k < 3; ++k) {
        if (upper[k] < 'A' || upper[k] > 'Z') return fail();
    }
    for (int k = 3; k < 5; ++k) {
        if (upper[k] < '0' || upper[k] > '9') return fail();
    }
    unsigned month = 0;
    for (unsigned k = 0; k < 12; ++k) {
        if (upper.compare(0, 3, kMonths[k]) == 0) month = k + 1;
    }
    if (month == 0) return fail();
    // Two digits cover 2000 to 2099 only.
    const int year = 2000 + (upper[3] - '0') * 10 + (upper[4] - '0');
    if (cycle == ImmCycle::Quarterly && month % 3 != 0) return fail();
    const unsigned step = cycle == ImmCycle::Quarterly ? 3 : 1;
    // The previous contract crosses into the year before when the month is no greater than the
    // step: quarterly MAR24 pairs March 2024 with December 2023.
    const int previous_year = month > step ? year : year - 1;
    const unsigned previous_month = month > step ? month - step : month + 12 - step;
    return ImmContractDates{third_wednesday(year, month), third_wednesday(previous_year, previous_month)};
}

}  // namespace zadezozad::time::imm
