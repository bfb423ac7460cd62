#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "statics/time/date.hpp"

namespace zadezozad::cashflows {

enum class DetailLeg : std::uint8_t { Fixed, Float, Redemption };

// "Fixed", "Float" or "Redemption".
std::string_view code(DetailLeg leg);

// One reporting row of a leg's cashflows. The discount factor and present
// value are given only when a curve was passed and the row pays after its
// reference date.
struct CashflowDetail {
    DetailLeg leg = DetailLeg::Fixed;
    Date accrual_start;
    Date accrual_end;
    Date pay_date;
    std::optional<Date> fixing_date;
    double notional = 0.0;
    double year_fraction = 0.0;
    double rate = 0.0;
    double amount = 0.0;
    std::optional<double> discount_factor;
    std::optional<double> pv;
};

}  // namespace zadezozad::cashflows
