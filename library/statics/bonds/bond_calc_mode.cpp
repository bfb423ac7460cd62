#include "statics/bonds/bond_calc_mode.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/debug_f64.hpp"

namespace zadezozad::bonds {
namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string exponent_debug(const PeriodExponent& e) {
    if (std::holds_alternative<RegularFraction>(e)) return "RegularFraction";
    if (std::holds_alternative<LinearInPeriod>(e)) return "LinearInPeriod";
    return fmt::format("DayCountPerYear {{ basis: {} }}", core::debug_f64(std::get<DayCountPerYear>(e).basis));
}

}  // namespace

BondCalcMode BondCalcMode::street() { return BondCalcMode{}; }

BondCalcMode BondCalcMode::thai_bma() {
    return BondCalcMode{AccrualMeasure::LinearDays, DayCountPerYear{365.0}, DayCountPerYear{365.0},
                        CashflowShape::FullCoupon, CashflowShape::FullCoupon};
}

std::expected<BondCalcMode, CalcModeError> BondCalcMode::from_code(std::string_view name) {
    std::string key = lowered(name);
    for (char& c : key) {
        if (c == '-' || c == ' ') c = '_';
    }
    if (key == "street" || key == "default") return street();
    if (key == "thai_bma" || key == "thaibma" || key == "thb_gb") return thai_bma();
    return std::unexpected(CalcModeError{fmt::format("unknown bond calc mode: {} (known: {}, {})", name,
                                                     kCalcModeNames[0], kCalcModeNames[1])});
}

std::optional<std::string_view> BondCalcMode::registry_name() const {
    if (*this == street()) return kCalcModeNames[0];
    if (*this == thai_bma()) return kCalcModeNames[1];
    return std::nullopt;
}

std::string BondCalcMode::debug() const {
    const auto shape = [](CashflowShape s) { return s == CashflowShape::Prorated ? "Prorated" : "FullCoupon"; };
    return fmt::format(
        "BondCalcMode {{ accrual: {}, first_exponent: {}, final_exponent: {}, first_cashflow: {}, mid_cashflow: {} }}",
        accrual == AccrualMeasure::PeriodFraction ? "PeriodFraction" : "LinearDays", exponent_debug(first_exponent),
        exponent_debug(final_exponent), shape(first_cashflow), shape(mid_cashflow));
}

std::expected<AccrualMeasure, CalcModeError> parse_accrual(std::string_view text) {
    const std::string key = lowered(text);
    if (key == "period_fraction") return AccrualMeasure::PeriodFraction;
    if (key == "linear_days") return AccrualMeasure::LinearDays;
    return std::unexpected(
        CalcModeError{fmt::format("unknown accrual measure: {} (known: period_fraction, linear_days)", key)});
}

std::expected<PeriodExponent, CalcModeError> parse_exponent_word(std::string_view text) {
    const std::string key = lowered(text);
    if (key == "regular") return RegularFraction{};
    if (key == "linear" || key == "linear_in_period") return LinearInPeriod{};
    return std::unexpected(CalcModeError{fmt::format(
        "unknown period exponent: {}{:34}(known: regular, linear, or a day-count basis such as 365)", key, "")});
}

std::expected<PeriodExponent, CalcModeError> exponent_from_basis(double basis) {
    if (!std::isfinite(basis) || basis <= 0.0) {
        return std::unexpected(
            CalcModeError{fmt::format("a day-count basis must be positive and finite, got {}", core::debug_f64(basis))});
    }
    return DayCountPerYear{basis};
}

std::expected<CashflowShape, CalcModeError> parse_cashflow_shape(std::string_view text, std::string_view axis) {
    const std::string key = lowered(text);
    if (key == "prorated") return CashflowShape::Prorated;
    if (key == "full_coupon") return CashflowShape::FullCoupon;
    return std::unexpected(CalcModeError{
        fmt::format("unknown {} cashflow shape: {} (known: prorated, full_coupon)", axis, key)});
}

std::string_view accrual_word(AccrualMeasure accrual) {
    return accrual == AccrualMeasure::PeriodFraction ? "period_fraction" : "linear_days";
}

std::string_view cashflow_word(CashflowShape shape) {
    return shape == CashflowShape::Prorated ? "prorated" : "full_coupon";
}

std::optional<std::string_view> exponent_word(const PeriodExponent& exponent) {
    if (std::holds_alternative<RegularFraction>(exponent)) return "regular";
    if (std::holds_alternative<LinearInPeriod>(exponent)) return "linear_in_period";
    return std::nullopt;
}

std::string exponent_type_message() {
    return fmt::format("period exponent must be a day-count basis (e.g. 365) or one of{:30}'regular' / 'linear'", "");
}

}  // namespace zadezozad::bonds
