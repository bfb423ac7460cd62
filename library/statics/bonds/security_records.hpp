#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The records of the security-master document: what a document holds before
// its codes and dates are checked and after a library record was written out.
// Texts stay texts here; the conversions turn them into library values.
namespace zadezozad::bonds::securities {

struct CleanPriceDto {
    double price = 0.0;
};
struct DirtyPriceDto {
    double price = 0.0;
};
struct MakeWholeDto {
    std::string benchmark;
    double spread_bp = 0.0;
};
using CallPriceDto = std::variant<CleanPriceDto, DirtyPriceDto, MakeWholeDto>;

struct CallabilityDto {
    std::string kind;  // "Call" or "Put"
    std::string date;
    CallPriceDto price;
};

struct ExDivDto {
    std::uint16_t days = 0;
    std::string day_type;
};

struct ExDivDateDto {
    std::string coupon;
    std::string ex_date;
};

// A calc mode as a document holds it: a registry name, or the five axes in
// the words of the calc-mode constructor (a number for a day-count basis).
using ExponentDto = std::variant<std::monostate, double, std::string>;  // monostate: the default
struct CalcModeAxesDto {
    std::optional<std::string> accrual;
    ExponentDto first_exponent;
    ExponentDto final_exponent;
    std::optional<std::string> first_cashflow;
    std::optional<std::string> mid_cashflow;
};
using CalcModeDto = std::variant<std::string, CalcModeAxesDto>;

struct BondStaticDto {
    std::string instrument_id;
    std::string currency;
    double coupon_rate = 0.0;
    std::string coupon_type;
    std::string day_count;
    std::string payment_frequency;
    double face_amount = 0.0;
    std::string issue;
    std::string maturity;
    std::optional<std::string> seniority;
    std::vector<CallabilityDto> call_put_schedule;
    std::optional<std::string> credit_entity;
    std::optional<std::string> yield_convention;
    std::optional<ExDivDto> ex_div;
    std::optional<std::uint16_t> calc_type;
    std::optional<std::uint16_t> coupon_step_days;
    std::optional<std::string> repo_group;
    std::optional<std::vector<ExDivDateDto>> ex_div_dates;
    std::uint16_t settlement_days = 0;
    bool pays_in_kind = false;
    std::optional<CalcModeDto> calc_mode;
    bool end_of_month = false;
    std::optional<std::vector<std::string>> schedule_override;
};

struct FloatingBondStaticDto {
    std::string instrument_id;
    std::string index;  // the registry code of the term index
    double quoted_margin = 0.0;
    double gearing = 1.0;
    std::uint16_t fixing_lag = 0;
    double face_amount = 0.0;
    std::string issue;
    std::string maturity;
    std::optional<std::string> seniority;
    std::optional<std::string> credit_entity;
    std::optional<std::uint16_t> calc_type;
    std::optional<std::uint16_t> coupon_step_days;
    std::optional<std::string> repo_group;
};

struct InflationBondStaticDto {
    std::string instrument_id;
    std::string currency;
    std::string index;
    double base_index = 0.0;
    double real_coupon = 0.0;
    std::uint32_t indexation_lag_months = 0;
    std::string day_count;
    std::string payment_frequency;
    double face_amount = 0.0;
    std::string issue;
    std::string maturity;
    std::optional<std::string> seniority;
    std::optional<std::string> credit_entity;
    std::optional<std::uint16_t> calc_type;
    std::optional<ExDivDto> ex_div;
    std::optional<std::string> indexation_style;
    std::optional<bool> redemption_floor;
    std::optional<std::string> repo_group;
};

// One security, tagged "fixed", "floating" or "inflation" in that order.
using SecurityDto = std::variant<BondStaticDto, FloatingBondStaticDto, InflationBondStaticDto>;

struct SecEntryDto {
    std::string isin;
    SecurityDto security;
};

struct MasterDto {
    std::vector<SecEntryDto> securities;
};

}  // namespace zadezozad::bonds::securities
