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

}  // namespace zadezozad::cashflows
