#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "statics/time/accrual_compounding.hpp"
#include "cashflows/cashflow.hpp"
#include "cashflows/cashflow_items.hpp"
#include "cashflows/date_lag.hpp"
#include "cashflows/direction.hpp"
#include "cashflows/leg_error.hpp"
#include "curves/yield_curve.hpp"
#include "market/fixing_source.hpp"
#include "statics/indices/ibor_index.hpp"

namespace zadezozad::cashflows {

// The fixed side of a zero-coupon swap: one amount on the last schedule date
// (moved by the payment lag), compounding the fixed rate over the whole life.
class ZeroFixedLeg {
public:
    // Refuses numbers that are not finite and, compounded, a rate of -100% or below.
    static std::expected<ZeroFixedLeg, LegError> create(std::vector<Date> schedule, double notional,
                                                        double fixed_rate, DayCountFraction day_count,
                                                        time::AccrualCompounding compounding, Direction direction,
                                                        std::optional<DateLag> payment_lag = std::nullopt);

    const std::vector<Date>& schedule() const { return schedule_; }
    Date pay_date() const { return pay_date_; }
    Direction direction() const { return direction_; }
    double notional() const { return notional_; }

    // The terminal amount, unsigned.
    std::vector<Cashflow> cashflows() const;
    // The signed value, nothing when paid on or before the reference date.
    ActiveReal npv(const curves::YieldCurve& discount) const;
    // The leg interface every leg shares; the fixed side reads no projection or fixing.
    ActiveReal npv(const curves::YieldCurve& discount, const curves::YieldCurve*, const market::FixingSource*) const {
        return npv(discount);
    }
    // sign x notional x life fraction x DF(pay date) / 10^4; 0 once paid.
    ActiveReal bpv(const curves::YieldCurve& discount) const;

private:
    ZeroFixedLeg() = default;

    std::vector<Date> schedule_;
    std::optional<DateLag> payment_lag_;
    Date pay_date_;
    double notional_ = 0.0;
    double fixed_rate_ = 0.0;
    Direction direction_ = Direction::Receive;
    time::AccrualCompounding compounding_ = time::AccrualCompounding::Compounded;
    DayCountFraction day_count_ = DayCountFraction::Act360;
};

// The floating side of a zero-coupon swap: one amount compounding the index
// over every schedule period.
class ZeroIborLeg {
public:
    static std::expected<ZeroIborLeg, LegError> create(std::vector<Date> schedule, double notional,
                                                       DayCountFraction day_count, Direction direction,
                                                       std::optional<indices::IborIndex> index = std::nullopt,
                                                       std::optional<DateLag> payment_lag = std::nullopt);

    // Inputs a builder may change before valuation.
    ActiveReal gearing = 1.0;
    ActiveReal spread = 0.0;
    bool telescopes = false;
    Currency currency = Currency::of("USD");

    const std::vector<Date>& schedule() const { return schedule_; }
    Date pay_date() const { return pay_date_; }
    Direction direction() const { return direction_; }
    double notional() const { return notional_; }

    // The coupon the leg pays, with one sub-period per schedule period when an index is set.
    ZeroIborCoupon coupon() const { return coupon_with(gearing, spread); }
    std::vector<Cashflow> cashflows_with_fixings(const curves::YieldCurve* projection,
                                                 const market::FixingSource* fixings) const;
    ActiveReal npv(const curves::YieldCurve& discount, const curves::YieldCurve* projection,
                   const market::FixingSource* fixings) const;
    ActiveReal bpv(const curves::YieldCurve& discount) const;

private:
    ZeroIborLeg() = default;
    ZeroIborCoupon coupon_with(const ActiveReal& g, const ActiveReal& s) const;

    std::vector<Date> schedule_;
    std::optional<indices::IborIndex> index_;
    SharedTermIndex term_index_;  // the same index, shared by the coupons built
    std::vector<ZeroIborSubPeriod> sub_periods_;
    Date pay_date_;
    double notional_ = 0.0;
    Direction direction_ = Direction::Receive;
    DayCountFraction day_count_ = DayCountFraction::Act360;
};

}  // namespace zadezozad::cashflows
