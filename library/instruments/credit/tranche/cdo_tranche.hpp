#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "curves/credit/base_correlation_curve.hpp"
#include "curves/credit/default_term_structure.hpp"
#include "curves/yield_curve.hpp"
#include "instruments/credit/cds/cds_static.hpp"
#include "statics/templates/cds_template.hpp"

namespace zadezozad::instruments::credit {

// The two legs of a tranche, in currency units of the pool notional.
struct TrancheLegs {
    ActiveReal premium;
    ActiveReal protection;
};

// A synthetic CDO tranche [attach, detach] on a credit index pool, priced off
// the one-factor Gaussian large-pool expected loss under base correlation:
// the loss of [A, D] is that of [0, D] at the correlation of D less that of
// [0, A] at the correlation of A.
struct CdoTranche {
    CdsStatic cds;  // reference entity = index id, notional = pool notional
    double attach = 0.0;
    double detach = 0.0;
    double upfront = 0.0;  // fraction of the tranche notional

    // Bounds 0 <= attach < detach <= 1 are checked first.
    static std::expected<CdoTranche, CreditError> standard(const templates::CreditIndexTemplate& t, Date valuation,
                                                           std::uint32_t series, SwapSide side,
                                                           std::uint32_t tenor_years, double pool_notional,
                                                           double attach, double detach, double spread);

    const CdsStatic& contract() const { return cds; }
    double width() const { return detach - attach; }
    double tranche_notional() const { return cds.notional * width(); }

    std::expected<TrancheLegs, market::PricingError> decompose(const curves::YieldCurve& discount,
                                                               const curves::DefaultTermStructure& survival,
                                                               std::optional<double> market_recovery,
                                                               const curves::BaseCorrelationCurve& correlation) const;
    // protection - premium, neither side nor upfront applied.
    std::expected<ActiveReal, market::PricingError> buyer_pv(const curves::YieldCurve& discount,
                                                             const curves::DefaultTermStructure& survival,
                                                             std::optional<double> market_recovery,
                                                             const curves::BaseCorrelationCurve& correlation) const;
    // sign x (buyer PV + rebate - upfront x tranche notional), rebate and
    // upfront while their cash settlement date is after the valuation date.
    std::expected<ActiveReal, market::PricingError> npv_with(const curves::YieldCurve& discount,
                                                             const curves::DefaultTermStructure& survival,
                                                             std::optional<double> market_recovery,
                                                             const curves::BaseCorrelationCurve& correlation) const;
    // The clean running spread at which the buyer's value is zero.
    std::expected<ActiveReal, market::PricingError> fair_spread_with(
        const curves::YieldCurve& discount, const curves::DefaultTermStructure& survival,
        std::optional<double> market_recovery, const curves::BaseCorrelationCurve& correlation) const;

    std::expected<market::RiskFactors, market::PricingError> risk_factors() const;
    std::expected<ActiveReal, market::PricingError> npv_with(const market::PricingInputs& inputs) const;
};

// "invalid tranche bounds: need 0 ≤ attach < detach ≤ 1, got [{}, {}]" unless the bounds hold.
std::expected<void, CreditError> check_tranche_bounds(double attach, double detach);

// The legs of a tranche's premium terms with the two base correlations given
// directly (none below an equity tranche), at recovery R.
std::expected<TrancheLegs, market::PricingError> tranche_legs(const CdsStatic& cds, double attach, double detach,
                                                              const curves::YieldCurve& discount,
                                                              const curves::DefaultTermStructure& survival,
                                                              double recovery, const ActiveReal& detach_correlation,
                                                              const ActiveReal& attach_correlation);

// One quoted slice of the tranche market.
struct TrancheQuote {
    double attach = 0.0;
    double detach = 0.0;
    double running = 0.0;  // running spread
    double upfront = 0.0;  // fraction of the tranche notional
};

// Base correlations solved slice by slice from zero attachment so that each
// slice's clean value is zero: a safeguarded Newton solve in (1e-4, 0.9995).
std::expected<curves::BaseCorrelationCurve, CreditError> calibrate_base_correlation(
    const templates::CreditIndexTemplate& t, Date valuation, std::uint32_t series, std::uint32_t tenor_years,
    const std::vector<TrancheQuote>& quotes, const curves::YieldCurve& discount,
    const curves::DefaultTermStructure& index_curve, double recovery);

}  // namespace zadezozad::instruments::credit
