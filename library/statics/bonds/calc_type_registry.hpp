#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "statics/bonds/calc_method_error.hpp"
#include "statics/bonds/ex_div_rule.hpp"
#include "statics/bonds/linker_convention.hpp"
#include "statics/bonds/static_kind.hpp"
#include "statics/bonds/yield_convention.hpp"
#include "statics/time/day_count_fraction.hpp"

namespace zadezozad::bonds {

// One entry of the curated registry of vendor calc types: the market
// conventions a vendor's numeric code stands for, as far as this library
// implements them. Entries are built into the library; the bond materialisers
// consult them when a static carries a calc type.
struct VendorCalcMethod {
    std::uint16_t code = 0;
    std::string_view description;  // the vendor's name of the convention
    StaticKind static_kind = StaticKind::FixedBullet;
    std::optional<ExDivRule> ex_div;
    YieldConvention yield_convention = YieldConvention::Default;
    // Replaces the static's coupon and yield day count.
    std::optional<time::DayCountFraction> day_count;
    // A separate day count for accrued interest only.
    std::optional<time::DayCountFraction> accrued_day_count;
    std::optional<LinkerConvention> linker_convention;

    // The curated entry of `code`; Retired for a code the vendor retired,
    // NotCurated for every other code.
    static std::expected<VendorCalcMethod, CalcMethodError> from_code(std::uint16_t code);

    // Whether a static of kind `booked` may carry this entry: an entry fits a
    // static of its own kind, and AnyStructure fits every kind. Otherwise
    // WrongStaticType naming both kinds.
    std::expected<void, CalcMethodError> check_static_kind(StaticKind booked) const;

    friend constexpr bool operator==(const VendorCalcMethod&, const VendorCalcMethod&) = default;
};

// The codes the vendor retired, ascending.
std::span<const std::uint16_t> retired_calc_types();

}  // namespace zadezozad::bonds
