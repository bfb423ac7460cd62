#include "cashflows/fixing_overflow.hpp"

#include <cmath>

#include <fmt/format.h>

#include "cashflows/any_cashflow.hpp"
#include "cashflows/overnight_coupon_rate.hpp"
#include "core/debug_f64.hpp"
#include "core/debug_quote.hpp"

namespace zadezozad::cashflows {

std::string OverflowingFixing::display(std::string_view what) const {
    return fmt::format("fixing of {} on {} overflows {}: got {}", core::debug_quote(index), date.to_string(), what,
                       core::debug_f64(value));
}

std::optional<OverflowingFixing> overflowing_fixing(std::span<const AnyCashflow> items,
                                                    const curves::YieldCurve* projection,
                                                    const market::FixingSource* fixings) {
    if (fixings == nullptr) return std::nullopt;
    for (const AnyCashflow& item : items) {
        std::optional<OverflowingFixing> largest;
        const auto consider = [&](const std::string& index, Date date) {
            const auto stored = fixings->fixing(index, date);
            if (stored && (!largest || std::fabs(stored->value()) > std::fabs(largest->value))) {
                largest = OverflowingFixing{index, date, stored->value()};
            }
        };
        if (const auto* term = std::get_if<IborCoupon>(&item); term != nullptr && term->fixing_date) {
            consider(term->index, *term->fixing_date);
        } else if (const auto* daily = std::get_if<OvernightCompoundedCoupon>(&item)) {
            // The largest of the fixings compounded is the one that overflows.
            for_each_observation(daily->observations,
                                 [&](const Observation& o) { consider(daily->index, o.window_start); });
        } else if (const auto* zero = std::get_if<ZeroIborCoupon>(&item); zero != nullptr && zero->index) {
            for (const ZeroIborSubPeriod& period : zero->sub_periods) consider(*zero->index, period.fixing_date);
        }
        if (largest && !std::isfinite(amount(item, projection, fixings).value())) return largest;
    }
    return std::nullopt;
}

}  // namespace zadezozad::cashflows
