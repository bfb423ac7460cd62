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
#include "statics/indices/ibor_index.hpp"

namespace zadezozad::cashflows {

// A floating leg wired to a term index: one Ibor coupon per period, fixing
// its lag before the accrual start and projecting over the index tenor, the
// index's fixing key written into every coupon.
class IborLeg : public CouponLeg {
public:
    static std::expected<IborLeg, LegError> create(std::vector<Date> schedule, indices::IborIndex index,
                                                   DayCountFraction day_count, double notional);

    indices::IborIndex index;

    // Valued from a market context: discounted on cash collateral in the
    // index's currency, projected under the index's fixing key (defined in
    // leg_pricing.cpp).
    std::expected<market::RiskFactors, market::PricingError> risk_factors() const;
    std::expected<ActiveReal, market::PricingError> npv_with(const market::PricingInputs& inputs) const;

    std::expected<void, LegError> rebuild();
    std::expected<IborLeg, LegError> with_payment_lag(DateLag lag) &&;

    // Every coupon's fixing date, in coupon order.
    std::vector<Date> fixing_dates() const;

private:
    IborLeg() = default;
};

}  // namespace zadezozad::cashflows
