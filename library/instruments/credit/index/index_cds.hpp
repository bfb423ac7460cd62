#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "instruments/credit/cds/cds_static.hpp"
#include "statics/templates/cds_template.hpp"

namespace zadezozad::instruments::credit {

// A credit index swap priced as a homogeneous pool: the single-name contract
// on the index curve, scaled by the fraction of the pool still outstanding.
// Its reference entity is the index id "{family}.{series}", the key of the
// index's survival curve, recovery and base correlation.
struct IndexCdsStatic {
    CdsStatic cds;
    std::string family;
    double index_factor = 1.0;
    std::uint32_t series = 0;

    // The family's currency and standard coupon, floating recovery, factor 1,
    // maturing on the series' own date.
    static std::expected<IndexCdsStatic, CreditError> standard(const templates::CreditIndexTemplate& t, Date valuation,
                                                               std::uint32_t series, SwapSide side,
                                                               std::uint32_t tenor_years, double notional);

    const CdsStatic& contract() const { return cds; }
    // A copy with the factor replaced; it must lie in (0, 1].
    std::expected<IndexCdsStatic, CreditError> with_index_factor(double factor) const;

    std::expected<market::RiskFactors, market::PricingError> risk_factors() const { return cds.risk_factors(); }
    // index factor x the contract's signed value.
    std::expected<ActiveReal, market::PricingError> npv_with(const market::PricingInputs& inputs) const;
};

// "{family}.{series}".
std::string index_id(std::string_view family, std::uint32_t series);
// The maturity of a series: the standard maturity of a trade dated on the
// series' launch, six months apart from the family's anchor series. Every
// trade in the series matures on it, whenever it trades.
std::expected<Date, CreditError> index_series_maturity(const templates::CreditIndexTemplate& t, std::uint32_t series,
                                                       std::uint32_t tenor_years);
// "index factor {} outside (0, 1]" unless 0 < factor <= 1.
std::expected<void, CreditError> check_index_factor(double factor);

}  // namespace zadezozad::instruments::credit
