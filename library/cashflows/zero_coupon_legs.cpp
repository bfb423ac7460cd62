#include "cashflows/zero_coupon_legs.hpp"

#include <memory>

#include "cashflows/leg_valuation.hpp"
#include "cashflows/period_schedules.hpp"
#include "cashflows/term_coupon_rates.hpp"

namespace zadezozad::cashflows {

namespace {

// sign x notional x tau x DF(pay) / 10^4 over the whole life; a leg paid
// before the reference date has nothing left to risk.
ActiveReal terminal_bpv(const std::vector<Date>& schedule, Date pay, double notional, DayCountFraction day_count,
                        Direction direction, const curves::YieldCurve& discount) {
    if (pay < discount.reference_date()) return ActiveReal(0.0);
    const double tau = day_count.year_fraction(schedule.front(), schedule.back());
    const ActiveReal c(tau * notional * sign(direction));
    return c * discount.discount(pay) / ActiveReal(10000.0);
}

}  // namespace

std::expected<ZeroFixedLeg, LegError> ZeroFixedLeg::create(std::vector<Date> schedule, double notional,
                                                           double fixed_rate, DayCountFraction day_count,
                                                           time::AccrualCompounding compounding, Direction direction,
                                                           std::optional<DateLag> payment_lag) {
    if (auto ok = check_boundaries(schedule); !ok) return std::unexpected(ok.error());
    if (auto ok = check_finite("notional", notional); !ok) return std::unexpected(ok.error());
    if (auto ok = check_finite("fixed_rate", fixed_rate); !ok) return std::unexpected(ok.error());
    if (compounding == time::AccrualCompounding::Compounded && fixed_rate <= -1.0) {
        return std::unexpected(LegError::invalid(
            "fixed_rate must be above -1 under compounded accrual: (1 + rate) is raised to the year fraction"));
    }
    auto pay = lagged_pay_date(schedule.back(), payment_lag);
    if (!pay) return std::unexpected(pay.error());
    ZeroFixedLeg leg;
    leg.schedule_ = std::move(schedule);
    leg.payment_lag_ = std::move(payment_lag);
    leg.pay_date_ = *pay;
    leg.notional_ = notional;
    leg.fixed_rate_ = fixed_rate;
    leg.direction_ = direction;
    leg.compounding_ = compounding;
    leg.day_count_ = day_count;
    return leg;
}

std::vector<Cashflow> ZeroFixedLeg::cashflows() const {
    const ZeroFixedRateCoupon coupon{.payment = pay_date_,
                                     .accrual_start = schedule_.front(),
                                     .accrual_end = schedule_.back(),
                                     .notional = notional_,
                                     .fixed_rate = fixed_rate_,
                                     .day_count = day_count_,
                                     .compounding = compounding_,
                                     .currency = Currency::of("USD")};
    return {Cashflow{pay_date_, amount(coupon)}};
}

ActiveReal ZeroFixedLeg::npv(const curves::YieldCurve& discount) const {
    const std::vector<Cashflow> flows = cashflows();
    return ActiveReal(sign(direction_)) *
           primitives::discounted_sum_as_of(flows, discount, discount.reference_date());
}

ActiveReal ZeroFixedLeg::bpv(const curves::YieldCurve& discount) const {
    return terminal_bpv(schedule_, pay_date_, notional_, day_count_, direction_, discount);
}

std::expected<ZeroIborLeg, LegError> ZeroIborLeg::create(std::vector<Date> schedule, double notional,
                                                         DayCountFraction day_count, Direction direction,
                                                         std::optional<indices::IborIndex> index,
                                                         std::optional<DateLag> payment_lag) {
    if (auto ok = check_boundaries(schedule); !ok) return std::unexpected(ok.error());
    if (auto ok = check_finite("notional", notional); !ok) return std::unexpected(ok.error());
    auto pay = lagged_pay_date(schedule.back(), payment_lag);
    if (!pay) return std::unexpected(pay.error());
    ZeroIborLeg leg;
    if (index) {
        if (!index->fixing_calendar) return std::unexpected(LegError::invalid("index has no fixing calendar"));
        const calendars::Calendar& calendar = *index->fixing_calendar;
        for (std::size_t i = 0; i + 1 < schedule.size(); ++i) {
            const Date s = schedule[i];
            const Date e = schedule[i + 1];
            auto fixing = calendar.add_business_days(s, -static_cast<std::int64_t>(index->fixing_lag));
            if (!fixing) return std::unexpected(date_step_error("fixing date", fixing.error().display()));
            auto end = indices::fixing_period_end(*index, s);
            if (!end) return std::unexpected(date_step_error("fixing period", end.error().display()));
            leg.sub_periods_.push_back(ZeroIborSubPeriod{.weight = day_count.year_fraction(s, e),
                                                         .accrual_start = s,
                                                         .accrual_end = e,
                                                         .fixing_date = *fixing,
                                                         .projection_start = s,
                                                         .projection_end = *end,
                                                         .projection_day_count = index->day_count});
        }
    }
    leg.schedule_ = std::move(schedule);
    if (index) leg.term_index_ = std::make_shared<const indices::IborIndex>(*index);
    leg.index_ = std::move(index);
    leg.pay_date_ = *pay;
    leg.notional_ = notional;
    leg.direction_ = direction;
    leg.day_count_ = day_count;
    return leg;
}

ZeroIborCoupon ZeroIborLeg::coupon_with(const ActiveReal& g, const ActiveReal& s) const {
    ZeroIborCoupon coupon{.payment = pay_date_,
                          .accrual_start = schedule_.front(),
                          .accrual_end = schedule_.back(),
                          .notional = notional_,
                          .day_count = day_count_,
                          .currency = currency,
                          .index = std::nullopt,
                          .gearing = g,
                          .spread = s,
                          .sub_periods = {},
                          .telescopes = telescopes,
                          .term_index = nullptr};
    if (index_) {
        coupon.index = index_->fixing_key;
        coupon.sub_periods = sub_periods_;
        coupon.term_index = term_index_;
    }
    return coupon;
}

std::vector<Cashflow> ZeroIborLeg::cashflows_with_fixings(const curves::YieldCurve* projection,
                                                          const market::FixingSource* fixings) const {
    return {Cashflow{pay_date_, amount(coupon(), projection, fixings)}};
}

ActiveReal ZeroIborLeg::npv(const curves::YieldCurve& discount, const curves::YieldCurve* projection,
                            const market::FixingSource* fixings) const {
    if (pay_date_ <= discount.reference_date()) return ActiveReal(0.0);
    const std::vector<Cashflow> flows =
        cashflows_with_fixings(projection != nullptr ? projection : &discount, fixings);
    return ActiveReal(sign(direction_)) *
           primitives::discounted_sum_as_of(flows, discount, discount.reference_date());
}

ActiveReal ZeroIborLeg::bpv(const curves::YieldCurve& discount) const {
    return terminal_bpv(schedule_, pay_date_, notional_, day_count_, direction_, discount);
}

}  // namespace zadezozad::cashflows
