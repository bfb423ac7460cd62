#pragma once

#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "curves/calibration_core/calibration_jacobian.hpp"
#include "curves/credit/isda_survival_curve.hpp"
#include "instruments/credit/cds/cds_legs.hpp"
#include "instruments/credit/cds/cds_rate_helper.hpp"

// The measures of a single-name CDS on explicit curves. Quotes (fair spread,
// fair upfront, the quote terms of recovery01_total) are clean: the premium
// accrued to the step-in date is rebated to the buyer on the cash settlement
// date (`quote_settlement`). Signed values are the buyer's, negated for a receiver.
namespace zadezozad::instruments::credit {

// sign x (buyer PV + rebate - upfront x notional); the contract's rebate and
// its upfront settle on its cash settlement date and count while that is
// after the valuation date.
std::expected<ActiveReal, market::PricingError> cds_npv(const CdsStatic& cds, const curves::YieldCurve& discount,
                                                        const curves::DefaultTermStructure& survival,
                                                        std::optional<double> market_recovery);
// Premium plus accrual per unit of running coupon, notional included.
std::expected<ActiveReal, market::PricingError> risky_annuity(const CdsStatic& cds, const curves::YieldCurve& discount,
                                                              const curves::DefaultTermStructure& survival);
// The clean running coupon that zeroes the buyer's value.
std::expected<ActiveReal, market::PricingError> fair_spread_with(const CdsStatic& cds,
                                                                 const curves::YieldCurve& discount,
                                                                 const curves::DefaultTermStructure& survival,
                                                                 std::optional<double> market_recovery);
// The clean upfront, in currency units, at the contract's coupon: an amount
// paid on the quote's cash settlement date.
std::expected<ActiveReal, market::PricingError> fair_upfront_with(const CdsStatic& cds,
                                                                  const curves::YieldCurve& discount,
                                                                  const curves::DefaultTermStructure& survival,
                                                                  std::optional<double> market_recovery);
// d(buyer PV)/dR at frozen hazards: -protection / (1 - R).
std::expected<ActiveReal, market::PricingError> recovery01(const CdsStatic& cds, const curves::YieldCurve& discount,
                                                           const curves::DefaultTermStructure& survival,
                                                           std::optional<double> market_recovery);
// 1e-4 x d(buyer PV)/d(parallel hazard shift), one recording and one sweep.
std::expected<double, CreditError> cs01(const CdsStatic& cds, const curves::YieldCurve& discount,
                                        const curves::DefaultTermStructure& survival,
                                        std::optional<double> market_recovery);
// dPV/dq per calibrating quote (Jacobian column), side-signed, unscaled.
std::expected<std::vector<std::pair<Date, double>>, CreditError> cs01_by_quote(
    const CdsStatic& cds, const curves::YieldCurve& discount, const curves::IsdaSurvivalCurve& survival,
    const curves::CalibrationJacobian& jacobian, std::optional<double> market_recovery);
// dPV/dR with the quotes held and the hazards re-solved, by the implicit
// function theorem; both terms carry the side sign.
std::expected<double, CreditError> recovery01_total(const CdsStatic& cds, const curves::YieldCurve& discount,
                                                    const curves::IsdaSurvivalCurve& survival,
                                                    const curves::CalibrationJacobian& jacobian,
                                                    std::span<const CdsRateHelper> helpers,
                                                    std::optional<double> market_recovery);

// A helper's repricing residual on the curves at recovery R: its clean buyer
// value, less its points when upfront-quoted.
std::expected<ActiveReal, market::PricingError> helper_residual(const CdsRateHelper& helper,
                                                                const curves::YieldCurve& discount,
                                                                const curves::DefaultTermStructure& survival,
                                                                double recovery);
// A helper's model quote: the clean fair spread, or the clean fair upfront per unit notional.
std::expected<ActiveReal, market::PricingError> helper_model_quote(const CdsRateHelper& helper,
                                                                   const curves::YieldCurve& discount,
                                                                   const curves::DefaultTermStructure& survival,
                                                                   double recovery);

}  // namespace zadezozad::instruments::credit
