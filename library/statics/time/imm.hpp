#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "statics/time/date.hpp"

namespace zadezozad::time::imm {

struct ImmCodeError {
    std::string label;  // upper-cased
    std::string display() const;
};

// Why a standard CDS maturity could not be given: a non-positive count, or a
// maturity beyond the last representable date.
struct CdsMaturityError {
    enum class Kind : std::uint8_t { NonPositiveMonths, NonPositiveYears, Overflow };
    Kind kind;
    std::string display() const;
};

// The contract cycle of a futures strip: monthly (1M contracts) or quarterly
// (3M contracts, March, June, September and December only).
enum class ImmCycle : std::uint8_t { Monthly, Quarterly };

// The dates a futures label such as "DEC27" names: the third Wednesday of the
// labelled month (the contract's reference-period start) and the third
// Wednesday one cycle step before it.
struct ImmContractDates {
    Date labelled;
    Date previous;
};

// The third Wednesday of the given month.
Date third_wednesday(int year, unsigned month);

// The third Wednesday of the month `months` calendar months after the date's
// month; the day of the date plays no part.
std::expected<Date, DateError> imm_window_end(Date date, std::int32_t months);

// The CDS2015 standard maturity: the next 20 March or 20 September strictly
// after the trade date, `months` months on, brought back to the latest 20 June
// or 20 December on or before it.
std::expected<Date, CdsMaturityError> cds_standard_maturity_months(Date trade_date, std::int32_t months);
std::expected<Date, CdsMaturityError> cds_standard_maturity(Date trade_date, std::int32_t tenor_years);

// Reads a label of three month letters and two year digits (any case) as
// the contract of that month in 20YY.
std::expected<ImmContractDates, ImmCodeError> imm_code_to_dates(std::string_view label, ImmCycle cycle);

}  // namespace zadezozad::time::imm
