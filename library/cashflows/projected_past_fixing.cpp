#include "cashflows/projected_past_fixing.hpp"

#include <variant>

#include "cashflows/overnight_coupon_rate.hpp"
#include "cashflows/projection.hpp"
#include "statics/indices/index_registry.hpp"

namespace zadezozad::cashflows {

std::optional<ActiveReal> projected_past_fixing(std::string_view key, Date day, const curves::YieldCurve& curve) {
    const auto index = indices::registry::index_of_key(key);
    if (!index) return std::nullopt;
    if (const auto* term = std::get_if<indices::IborIndex>(&*index)) {
        auto fixing = reference_date_fixing(*term, curve);
        if (!fixing) return std::nullopt;
        return *fixing;
    }
    const auto* overnight = std::get_if<indices::OvernightIndex>(&*index);
    if (overnight == nullptr || !overnight->fixing_calendar) return std::nullopt;
    auto next = overnight->fixing_calendar->add_business_days(day, 1);
    if (!next) return std::nullopt;
    return projected_daily_rate(overnight->day_count, day, *next, curve);
}

std::optional<ActiveReal> projected_fixing(std::string_view key, Date day, const curves::YieldCurve& curve) {
    if (day < curve.reference_date()) return projected_past_fixing(key, day, curve);
    const auto index = indices::registry::index_of_key(key);
    const auto* term = index ? std::get_if<indices::IborIndex>(&*index) : nullptr;
    if (term == nullptr) return projected_past_fixing(key, day, curve);
    auto window = indices::fixing_window(*term, day);
    if (!window) return std::nullopt;
    const double tau = term->day_count.year_fraction(window->start, window->end);
    if (!(tau > 0.0)) return ActiveReal(0.0);
    return (curve.discount(window->start) / curve.discount(window->end) - ActiveReal(1.0)) / ActiveReal(tau);
}

}  // namespace zadezozad::cashflows
