#include "cashflows/any_cashflow.hpp"

#include "cashflows/inflation_observation.hpp"
#include "cashflows/overloaded.hpp"
#include "cashflows/overnight_coupon_rate.hpp"
#include "cashflows/term_coupon_rates.hpp"

namespace zadezozad::cashflows {

namespace {

using Projection = const curves::YieldCurve*;
using Fixings = const market::FixingSource*;

template <class Coupon>
double fraction(const Coupon& c, DayCountFraction day_count) {
    return day_count.year_fraction(c.accrual_start, c.accrual_end);
}

// The accrual rate of each coupon kind, with the amount it pays.
struct RateAmount {
    ActiveReal rate;
    ActiveReal amount;
};

RateAmount coupon_rate_amount(const FixedRateCoupon& c) {
    return {c.fixed_rate, c.notional * c.fixed_rate * ActiveReal(fraction(c, c.day_count))};
}
RateAmount coupon_rate_amount(const IborCoupon& c, Projection p, Fixings f) {
    const ActiveReal r = rate_with_carry(c, p, f, std::nullopt).rate;
    return {r, r * c.notional * ActiveReal(accrual_fraction(c))};
}
RateAmount coupon_rate_amount(const OvernightCompoundedCoupon& c, Projection p, Fixings f) {
    const ActiveReal r = rate_with_carry(c, p, f, std::nullopt).rate;
    return {r, r * c.notional * ActiveReal(accrual_fraction(c))};
}
RateAmount coupon_rate_amount(const CpiCoupon& c, Fixings f) {
    const ActiveReal r = rate(c, f);
    return {r, c.notional * r * ActiveReal(fraction(c, c.day_count))};
}
RateAmount coupon_rate_amount(const YoYCoupon& c, Fixings f) {
    const ActiveReal r = rate(c, f);
    return {r, c.notional * r * ActiveReal(fraction(c, c.day_count))};
}

}  // namespace

double accrual_fraction(const IborCoupon& coupon) { return fraction(coupon, coupon.accrual_day_count()); }
double accrual_fraction(const OvernightCompoundedCoupon& coupon) {
    return fraction(coupon, coupon.accrual_day_count());
}

Date payment_date(const AnyCashflow& item) {
    return std::visit([](const auto& c) { return c.payment; }, item);
}

std::optional<std::pair<Date, Date>> accrual_period(const AnyCashflow& item) {
    return std::visit(
        [](const auto& c) -> std::optional<std::pair<Date, Date>> {
            if constexpr (requires { c.accrual_start; }) return std::pair{c.accrual_start, c.accrual_end};
            return std::nullopt;
        },
        item);
}

ActiveReal amount(const AnyCashflow& item, Projection projection, Fixings fixings) {
    return std::visit(
        Overloaded{
            [](const FixedRateCoupon& c) { return coupon_rate_amount(c).amount; },
            [&](const IborCoupon& c) { return coupon_rate_amount(c, projection, fixings).amount; },
            [&](const OvernightCompoundedCoupon& c) { return coupon_rate_amount(c, projection, fixings).amount; },
            [](const ZeroFixedRateCoupon& c) { return cashflows::amount(c); },
            [&](const ZeroIborCoupon& c) { return cashflows::amount(c, projection, fixings); },
            [](const Redemption& c) { return c.amount; },
            [](const SimpleCashFlow& c) { return c.amount; },
            [](const NotionalExchange& c) { return c.amount; },
            [&](const CpiCoupon& c) { return coupon_rate_amount(c, fixings).amount; },
            [&](const YoYCoupon& c) { return coupon_rate_amount(c, fixings).amount; },
            [&](const IndexedCashFlow& c) { return cashflows::amount(c, fixings); },
        },
        item);
}

ActiveReal npv(const AnyCashflow& item, const curves::YieldCurve& discount, Projection projection, Fixings fixings) {
    return amount(item, projection, fixings) * discount.discount(payment_date(item));
}

std::optional<std::pair<ActiveReal, ActiveReal>> rate_and_amount(const AnyCashflow& item, Projection projection,
                                                                 Fixings fixings) {
    using Result = std::optional<std::pair<ActiveReal, ActiveReal>>;
    auto pair = [](const RateAmount& ra) -> Result { return std::pair{ra.rate, ra.amount}; };
    return std::visit(
        Overloaded{
            [&](const FixedRateCoupon& c) { return pair(coupon_rate_amount(c)); },
            [&](const IborCoupon& c) { return pair(coupon_rate_amount(c, projection, fixings)); },
            [&](const OvernightCompoundedCoupon& c) { return pair(coupon_rate_amount(c, projection, fixings)); },
            [](const ZeroFixedRateCoupon& c) -> Result { return std::pair{c.fixed_rate, cashflows::amount(c)}; },
            [&](const ZeroIborCoupon& c) -> Result {
                const ActiveReal g = growth(c, projection, fixings);
                const double tau = fraction(c, c.day_count);
                const ActiveReal r = tau > 0.0 ? (g - ActiveReal(1.0)) / ActiveReal(tau) : ActiveReal(0.0);
                return std::pair{r, c.notional * (g - ActiveReal(1.0))};
            },
            [&](const CpiCoupon& c) { return pair(coupon_rate_amount(c, fixings)); },
            [&](const YoYCoupon& c) { return pair(coupon_rate_amount(c, fixings)); },
            [](const auto&) -> Result { return std::nullopt; },
        },
        item);
}

std::optional<std::pair<ActiveReal, double>> nominal_and_year_fraction(const AnyCashflow& item) {
    using Result = std::optional<std::pair<ActiveReal, double>>;
    return std::visit(
        Overloaded{
            [](const FixedRateCoupon& c) -> Result { return std::pair{c.notional, fraction(c, c.day_count)}; },
            [](const IborCoupon& c) -> Result { return std::pair{c.notional, accrual_fraction(c)}; },
            [](const OvernightCompoundedCoupon& c) -> Result { return std::pair{c.notional, accrual_fraction(c)}; },
            [](const ZeroFixedRateCoupon& c) -> Result { return std::pair{c.notional, fraction(c, c.day_count)}; },
            [](const ZeroIborCoupon& c) -> Result { return std::pair{c.notional, fraction(c, c.day_count)}; },
            [](const CpiCoupon& c) -> Result { return std::pair{c.notional, fraction(c, c.day_count)}; },
            [](const YoYCoupon& c) -> Result { return std::pair{c.notional, fraction(c, c.day_count)}; },
            [](const auto&) -> Result { return std::nullopt; },
        },
        item);
}

}  // namespace zadezozad::cashflows
