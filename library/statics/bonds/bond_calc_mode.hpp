#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zadezozad::bonds {

// How accrued interest is measured.
enum class AccrualMeasure : std::uint8_t { PeriodFraction, LinearDays };

// The exponent that discounts a (possibly broken) period.
struct RegularFraction {
    friend bool operator==(const RegularFraction&, const RegularFraction&) = default;
};
struct DayCountPerYear {
    double basis = 365.0;  // days per year
    friend bool operator==(const DayCountPerYear&, const DayCountPerYear&) = default;
};
struct LinearInPeriod {
    friend bool operator==(const LinearInPeriod&, const LinearInPeriod&) = default;
};
using PeriodExponent = std::variant<RegularFraction, DayCountPerYear, LinearInPeriod>;

// Whether a broken period's cashflow is prorated or paid as a full coupon.
enum class CashflowShape : std::uint8_t { Prorated, FullCoupon };

// Why a calc-mode name or axis was refused; the text is the whole message.
struct CalcModeError {
    std::string text;
    std::string display() const { return text; }
};

// A yield-calculation recipe a bond static may carry: how its price-yield and
// accrued arithmetic treats broken periods. The named modes are compositions
// of the same five axes, so a name and its composition can never drift apart.
struct BondCalcMode {
    AccrualMeasure accrual = AccrualMeasure::PeriodFraction;
    PeriodExponent first_exponent = RegularFraction{};
    PeriodExponent final_exponent = RegularFraction{};
    CashflowShape first_cashflow = CashflowShape::Prorated;
    CashflowShape mid_cashflow = CashflowShape::Prorated;

    static BondCalcMode street();
    static BondCalcMode thai_bma();

    // ASCII lower-cased, "-" and blanks turned into "_", then matched against
    // "street"/"default" and "thai_bma"/"thaibma"/"thb_gb". The error quotes
    // the name exactly as given.
    static std::expected<BondCalcMode, CalcModeError> from_code(std::string_view name);

    // The registry name of a mode equal to a named one ("default",
    // "thai_bma"), else none.
    std::optional<std::string_view> registry_name() const;

    bool is_default() const { return *this == BondCalcMode{}; }

    // "BondCalcMode { accrual: PeriodFraction, first_exponent: ... }"
    std::string debug() const;

    friend bool operator==(const BondCalcMode&, const BondCalcMode&) = default;
};

// The known registry names, in order: "default", "thai_bma".
inline constexpr std::string_view kCalcModeNames[] = {"default", "thai_bma"};

// The axis parsers that build a composition from words. Each folds ASCII
// letters to lower case and nothing else; failures carry the user's message.
std::expected<AccrualMeasure, CalcModeError> parse_accrual(std::string_view text);
// "regular", "linear" or "linear_in_period"; a day-count basis comes as a number.
std::expected<PeriodExponent, CalcModeError> parse_exponent_word(std::string_view text);
// A day-count basis must be a positive finite number of days.
std::expected<PeriodExponent, CalcModeError> exponent_from_basis(double basis);
// `axis` is "first" or "mid", named in the message.
std::expected<CashflowShape, CalcModeError> parse_cashflow_shape(std::string_view text, std::string_view axis);

// The words the parsers accept back: "period_fraction", "regular",
// "linear_in_period", "prorated", "full_coupon" ...
std::string_view accrual_word(AccrualMeasure accrual);
std::string_view cashflow_word(CashflowShape shape);
// The word of a RegularFraction or LinearInPeriod exponent; none for a basis.
std::optional<std::string_view> exponent_word(const PeriodExponent& exponent);

// The message an exponent of neither number nor text type gets.
std::string exponent_type_message();

}  // namespace zadezozad::bonds
