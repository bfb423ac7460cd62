#include "instruments/rates/swaps/zero_coupon_swap.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "cashflows/fixing_overflow.hpp"
#include "instruments/rates/swaps/fixed_float_swap.hpp"

namespace zadezozad::instruments {

namespace {

using time::AccrualCompounding;

}  // namespace

std::expected<ZeroCouponSwap, InstrumentError> ZeroCouponSwap::create(
    std::optional<double> fixed_rate, indices::IborIndex index, std::vector<Date> schedule, double notional,
    SwapSide side, AccrualCompounding compounding, time::DayCountFraction fixed_day_count,
    time::DayCountFraction float_day_count, std::string currency) {
    const std::string subject = "zero-coupon swap";
    if (auto ok = check_finite(subject, "notional", notional); !ok) return std::unexpected(ok.error());
    if (auto ok = check_finite(subject, "fixed rate", fixed_rate); !ok) return std::unexpected(ok.error());
    if (schedule.size() < 2) {
        return std::unexpected(InstrumentError::leg(subject, cashflows::LegError::empty_schedule().display()));
    }
    auto fixed = cashflows::ZeroFixedLeg::create(schedule, notional, fixed_rate.value_or(0.0), fixed_day_count,
                                                 compounding, cashflows::Direction::Receive);
    if (!fixed) return std::unexpected(InstrumentError::leg(subject, fixed.error().display()));
    auto floating = cashflows::ZeroIborLeg::create(schedule, notional, float_day_count,
                                                   cashflows::Direction::Receive, index);
    if (!floating) return std::unexpected(InstrumentError::leg(subject, floating.error().display()));
    if (auto code = time::Currency::from_str(index.currency)) floating->currency = *code;
    ZeroCouponSwap swap(std::move(*fixed), std::move(*floating));
    swap.fixed_rate = fixed_rate;
    swap.currency = std::move(currency);
    swap.index = std::move(index);
    swap.notional_ = notional;
    swap.start_ = schedule.front();
    swap.end_ = schedule.back();
    swap.side_ = side;
    swap.compounding_ = compounding;
    swap.day_count_ = fixed_day_count;
    return swap;
}

std::string ZeroCouponSwap::name() const {
    if (id) return fmt::format("zero-coupon swap {}", *id);
    return fmt::format("{} zero-coupon swap {} to {}", projection_key(), start_.to_string(), end_.to_string());
}

ActiveReal ZeroCouponSwap::growth(const ActiveReal& rate) const {
    const double t = day_count_.year_fraction(start_, end_);
    switch (compounding_) {
        case AccrualCompounding::Simple:
            return rate * t;
        case AccrualCompounding::Compounded:
            return exp(log(1.0 + rate) * t) - 1.0;
        case AccrualCompounding::Continuous:
            break;
    }
    return exp(rate * t) - 1.0;
}

std::expected<ActiveReal, InstrumentError> ZeroCouponSwap::par_rate_with(const curves::YieldCurve& discount,
                                                                         const curves::YieldCurve* projection,
                                                                         const market::FixingSource* fixings) const {
    const Date reference = discount.reference_date();
    if (pay_date() <= reference) {
        return std::unexpected(InstrumentError::no_par_rate(
            name(), fmt::format("it paid on {}, on or before the curve's reference date {}", pay_date().to_string(),
                                reference.to_string())));
    }
    const double t = day_count_.year_fraction(start_, end_);
    if (t <= 0.0 || notional_ == 0.0) return ActiveReal(0.0);
    const ActiveReal floating = float_.npv(discount, projection != nullptr ? projection : &discount, fixings);
    const ActiveReal x = 1.0 + floating * (1.0 / (notional_ * discount.discount(pay_date())));
    switch (compounding_) {
        case AccrualCompounding::Simple:
            return (x - 1.0) / t;
        case AccrualCompounding::Compounded:
        case AccrualCompounding::Continuous:
            break;
    }
    if (!(x.value() > 0.0)) {
        return std::unexpected(InstrumentError::no_par_rate(
            name(), fmt::format("1 + V/(N·DF) = {} is not positive, so no compounded rate grows to it", x.value())));
    }
    if (compounding_ == AccrualCompounding::Compounded) return exp(log(x) / t) - 1.0;
    return log(x) / t;
}

std::expected<ActiveReal, InstrumentError> ZeroCouponSwap::npv_with(const curves::YieldCurve& discount,
                                                                    const curves::YieldCurve* projection,
                                                                    const market::FixingSource* fixings) const {
    if (pay_date() <= discount.reference_date()) return ActiveReal(0.0);
    const ActiveReal floating = float_.npv(discount, projection != nullptr ? projection : &discount, fixings);
    ActiveReal rate = fixed_rate.value_or(0.0);
    if (!fixed_rate) {
        auto par = par_rate_with(discount, projection, fixings);
        if (!par) return std::unexpected(par.error());
        rate = *par;
    }
    const ActiveReal fixed = growth(rate) * notional_ * discount.discount(pay_date());
    const ActiveReal value = sign(side_) * (floating - fixed);
    // A huge notional or rate can overflow the fixed amount; a huge stored
    // fixing, the floating one, and is named.
    if (!std::isfinite(value.value())) {
        const std::vector<cashflows::AnyCashflow> coupon{float_.coupon()};
        if (auto found = cashflows::overflowing_fixing(coupon, projection != nullptr ? projection : &discount, fixings)) {
            return std::unexpected(InstrumentError::invalid(name(), found->display("its valuation")));
        }
        return std::unexpected(InstrumentError::overflow(name(), notional_));
    }
    return value;
}

std::vector<Date> ZeroCouponSwap::float_fixing_dates() const {
    std::vector<Date> dates;
    const cashflows::ZeroIborCoupon coupon = float_.coupon();
    for (const cashflows::ZeroIborSubPeriod& period : coupon.sub_periods) dates.push_back(period.fixing_date);
    return dates;
}

std::expected<std::vector<cashflows::Cashflow>, InstrumentError> ZeroCouponSwap::cashflows(
    const curves::YieldCurve& discount, const curves::YieldCurve* projection,
    const market::FixingSource* fixings) const {
    const curves::YieldCurve* curve = projection != nullptr ? projection : &discount;
    const double s = sign(side_);
    std::vector<cashflows::Cashflow> flows = float_.cashflows_with_fixings(curve, fixings);
    for (cashflows::Cashflow& flow : flows) flow.amount = s * flow.amount;
    double rate = fixed_rate.value_or(0.0);
    if (!fixed_rate) {
        auto par = par_rate_with(discount, projection, fixings);
        if (!par) return std::unexpected(par.error());
        rate = par->value();
    }
    std::vector<Date> term{start_, end_};
    auto fixed = cashflows::ZeroFixedLeg::create(term, notional_, rate, day_count_, compounding_,
                                                 cashflows::Direction::Receive);
    if (!fixed) return std::unexpected(InstrumentError::leg(name(), fixed.error().display()));
    for (cashflows::Cashflow flow : fixed->cashflows()) flows.push_back({flow.date, -s * flow.amount});
    std::stable_sort(flows.begin(), flows.end(),
                     [](const cashflows::Cashflow& a, const cashflows::Cashflow& b) { return a.date < b.date; });
    return flows;
}

std::expected<market::RiskFactors, market::PricingError> ZeroCouponSwap::risk_factors() const {
    return rate_risk_factors(currency, collateral, projection_key());
}

std::expected<ActiveReal, market::PricingError> ZeroCouponSwap::npv_with(const market::PricingInputs& inputs) const {
    auto value = npv_with(inputs.discount, inputs.projection, &inputs.fixings);
    if (!value) return std::unexpected(pricing_error(value.error()));
    return *value;
}

}  // namespace zadezozad::instruments
