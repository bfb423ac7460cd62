#pragma once

#include <expected>
#include <optional>
#include <string>

#include "instruments/rates/instrument_error.hpp"
#include "instruments/rates/swaps/swap_side.hpp"
#include "market/pricing_inputs.hpp"

namespace zadezozad::instruments {

// A position in a short-rate future, marked against its traded price and
// never discounted: variation margin settles daily. A receiver is long.
class RateFuture {
public:
    // Numbers must be finite.
    static std::expected<RateFuture, InstrumentError> create(std::string currency, std::string index_name,
                                                             double contracts, double contract_notional,
                                                             double contract_accrual, double traded_price,
                                                             Date start, Date end, SwapSide side,
                                                             time::DayCountFraction day_count);

    std::string currency;
    std::string index_name;  // the projection key
    std::optional<std::string> id;
    std::optional<std::string> collateral;
    double contracts = 0.0;
    double contract_notional = 0.0;
    double contract_accrual = 0.0;
    double traded_price = 0.0;
    double convexity_adjustment = 0.0;
    Date start;
    Date end;
    SwapSide side = SwapSide::Receiver;
    time::DayCountFraction day_count = time::DayCountFraction::Act360;

    std::string name() const;
    // Money per 1.00 of price on one contract.
    double price_point_value() const { return contract_notional * contract_accrual * 0.01; }
    double notional() const { return contracts * contract_notional; }
    // Money per 0.01 of price on the whole position, unsigned.
    double basis_point_value() const { return contracts * price_point_value() * 0.01; }

    // The same position with another (finite) convexity adjustment.
    std::expected<RateFuture, InstrumentError> with_convexity_adjustment(double adjustment) const;

    // The forward over the window plus the convexity adjustment; 0 without a
    // curve or for an empty window.
    ActiveReal rate_with(const curves::YieldCurve* curve) const;
    ActiveReal price_with(const curves::YieldCurve* curve) const { return 100.0 - 100.0 * rate_with(curve); }
    // s x contracts x price point value x (price - traded price).
    ActiveReal npv_with(const curves::YieldCurve* curve) const;

    std::expected<market::RiskFactors, market::PricingError> risk_factors() const;
    // Projects off the discount curve when the context resolves no projection curve.
    std::expected<ActiveReal, market::PricingError> npv_with(const market::PricingInputs& inputs) const;
};

}  // namespace zadezozad::instruments
