#pragma once

#include <variant>

#include "cashflows/coupon_leg_terms.hpp"
#include "cashflows/ibor_leg.hpp"
#include "cashflows/overnight_leg.hpp"

namespace zadezozad::instruments {

// The floating side of a single-currency swap: a term-rate or a compounded
// overnight leg, always held receiving. A swap applies its side once, to the
// whole value, never to this leg.
class SwapFloatLeg {
public:
    using Leg = std::variant<cashflows::IborLeg, cashflows::OvernightLeg>;

    explicit SwapFloatLeg(cashflows::IborLeg leg) : leg_(std::move(leg)) {}
    explicit SwapFloatLeg(cashflows::OvernightLeg leg) : leg_(std::move(leg)) {}

    const Leg& leg() const { return leg_; }
    bool is_overnight() const { return std::holds_alternative<cashflows::OvernightLeg>(leg_); }
    // The coupons, lists and valuation paths both kinds share.
    const cashflows::CouponLeg& coupons() const {
        return std::visit([](const auto& l) -> const cashflows::CouponLeg& { return l; }, leg_);
    }

    // The value of the coupons paid after the discount curve's reference
    // date, projected on `projection` (the discount curve when none).
    ActiveReal npv(const curves::YieldCurve& discount, const curves::YieldCurve* projection,
                   const market::FixingSource* fixings, cashflows::DiscountMemo* memo = nullptr) const {
        return coupons().npv(discount, projection, fixings, memo);
    }

private:
    Leg leg_;
};

}  // namespace zadezozad::instruments
