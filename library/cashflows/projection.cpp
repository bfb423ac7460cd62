#include "cashflows/projection.hpp"

#include <algorithm>

namespace zadezozad::cashflows {

ActiveReal discount_or_carry(const curves::YieldCurve& curve, Date date, const std::optional<Carry>& carry) {
    if (carry && carry->date == date) return carry->factor;
    return curve.discount(date);
}

ProjectedForward project_forward(const curves::YieldCurve& curve, Date start, Date end, double tau,
                                 const std::optional<Carry>& carry) {
    const Date reference = curve.reference_date();
    const Date s = std::max(start, reference);
    const Date e = std::max(end, reference);
    const ActiveReal df_start = discount_or_carry(curve, s, carry);
    const ActiveReal df_end = curve.discount(e);
    ActiveReal forward = tau > 0.0 ? (df_start / df_end - ActiveReal(1.0)) / ActiveReal(tau) : ActiveReal(0.0);
    return {forward, Carry{e, df_end}};
}

namespace {

ActiveReal simple_forward(const curves::YieldCurve& curve, Date start, Date end, double tau) {
    if (!(tau > 0.0)) return ActiveReal(0.0);
    return (curve.discount(start) / curve.discount(end) - ActiveReal(1.0)) / ActiveReal(tau);
}

}  // namespace

std::expected<ActiveReal, calendars::CalendarError> reference_date_fixing(const indices::IborIndex& index,
                                                                           const curves::YieldCurve& curve) {
    auto window = indices::fixing_window(index, curve.reference_date());
    if (!window) return std::unexpected(window.error());
    return simple_forward(curve, window->start, window->end, index.day_count.year_fraction(window->start, window->end));
}

std::optional<ActiveReal> reference_date_fixing(const curves::YieldCurve& curve, Date start, Date end,
                                                time::DayCountFraction day_count) {
    const Date from = curve.reference_date();
    const auto to = from.add_days(end - start);
    if (!to) return std::nullopt;
    return simple_forward(curve, from, *to, day_count.year_fraction(from, *to));
}

}  // namespace zadezozad::cashflows
