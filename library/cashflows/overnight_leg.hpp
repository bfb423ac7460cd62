#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "cashflows/cashflow_detail.hpp"
#include "cashflows/cashflow_items.hpp"
#include "cashflows/coupon_leg_terms.hpp"
#include "cashflows/leg_valuation.hpp"
#include "curves/yield_curve.hpp"
#include "market/fixing_source.hpp"
#include "market/pricing_error.hpp"
#include "market/pricing_inputs.hpp"
#include "statics/indices/overnight_index.hpp"

namespace zadezozad::cashflows {

// Lookback and observation-shift days step dates for every observation, so
// they are bounded (a year of business days) where the leg is built.
inline constexpr std::uint16_t kMaxObservationLagDays = 260;

// A floating leg wired to an overnight index: one compounded (or averaged)
// coupon per period, observing the index's business days. Where the windows
// are the accrual days (or a shifted copy) under an additive day count, the
// coupons carry a daily rule instead of a stored grid.
class OvernightLeg : public CouponLeg {
public:
    static std::expected<OvernightLeg, LegError> create(std::vector<Date> schedule, indices::OvernightIndex index,
                                                        FixingMethod fixing_method, DayCountFraction day_count,
                                                        double notional);

    indices::OvernightIndex index;
    FixingMethod fixing_method = fixing::Compound{};
    SpreadCompounding spread_compounding = SpreadCompounding::SpreadExclusive;

    // Valued from a market context: discounted on cash collateral in the
    // index's currency, projected under the index's fixing key (defined in
    // leg_pricing.cpp).
    std::expected<market::RiskFactors, market::PricingError> risk_factors() const;
    std::expected<ActiveReal, market::PricingError> npv_with(const market::PricingInputs& inputs) const;

    std::expected<void, LegError> rebuild();
    std::expected<OvernightLeg, LegError> with_payment_lag(DateLag lag) &&;
    // Straight compounding cannot go with an averaging fixing method.
    std::expected<OvernightLeg, LegError> with_spread_compound(SpreadCompounding compounding) &&;

    // The observation dates on or before `as_of` whose rates `read` takes (a
    // coupon reads the day's own fixing when it is stored), adjacent repeats
    // removed.
    std::vector<Date> elapsed_observation_dates(Date as_of,
                                                indices::RatesRead read = indices::RatesRead::Due) const;
    // The first of those on any date: the leg reads no fixing before it.
    // None for a leg without a compounded coupon.
    std::optional<Date> first_observation_date() const;

private:
    OvernightLeg() = default;
    std::expected<Observations, LegError> observations(Date start, Date end) const;
};

}  // namespace zadezozad::cashflows
