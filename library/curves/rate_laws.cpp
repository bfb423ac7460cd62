#include "curves/rate_laws.hpp"

#include "curves/yield_curve.hpp"

namespace zadezozad::curves {

ActiveReal zero_rate_from_discount(const YieldCurve& curve, Date date) {
    const double t = days_over_365(curve.reference_date(), date);
    if (t <= 0.0) return ActiveReal(0.0);
    const ActiveReal df = curve.discount(date);
    return -log(df) * ActiveReal(1.0 / t);
}

ActiveReal forward_rate_from_discount(const YieldCurve& curve, Date start, Date end) {
    const Date reference = curve.reference_date();
    const double t1 = days_over_365(reference, start);
    const double t2 = days_over_365(reference, end);
    if (t2 <= t1) return ActiveReal(0.0);
    const ActiveReal df1 = curve.discount(start);
    const ActiveReal df2 = curve.discount(end);
    return (log(df1) - log(df2)) * ActiveReal(1.0 / (t2 - t1));
}

}  // namespace zadezozad::curves
