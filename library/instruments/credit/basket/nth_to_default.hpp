#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "curves/credit/default_term_structure.hpp"
#include "curves/yield_curve.hpp"
#include "instruments/credit/cds/cds_static.hpp"
#include "market/market_context.hpp"

namespace zadezozad::instruments::credit {

// An nth-to-default basket swap: the buyer pays a running premium while fewer
// than n names have defaulted and receives the loss given default on the
// nth default. Defaults are joined by a one-factor Gaussian copula with one
// correlation; each name keeps its own survival curve.
struct NthToDefaultSwap {
    // The work of a valuation grows with names x rank: a bound on what a caller can ask for.
    static constexpr std::size_t kMaxBasketNames = 1000;

    CdsStatic cds;  // reference entity "NTD:{n}/{count}"
    std::vector<std::string> entities;
    std::size_t n = 1;
    double correlation = 0.0;

    // Refuses an empty or repeated list, a rank outside 1..=count and a
    // correlation outside [0, 1), in that order; then the standard contract.
    static std::expected<NthToDefaultSwap, CreditError> standard(Date valuation, std::vector<std::string> entities,
                                                                 std::size_t n, std::string currency, SwapSide side,
                                                                 std::uint32_t tenor_years, double notional,
                                                                 double spread, double correlation);

    // P(fewer than n defaults by `date`), integrated over the factor grid.
    static std::expected<ActiveReal, CreditError> trigger_survival(
        std::size_t n, std::span<const curves::DefaultTermStructure* const> curves, Date date, double correlation);

    // Protection less premium (running, and accrued to a trigger) at the
    // uniform recovery R; curves aligned with the entities.
    std::expected<ActiveReal, CreditError> buyer_pv(const curves::YieldCurve& discount,
                                                    std::span<const curves::DefaultTermStructure* const> curves,
                                                    double recovery) const;

    // The signed value in a context: each name's curve by its entity, R the
    // contract's own or the mean of the names' market recoveries.
    std::expected<ActiveReal, CreditError> npv_in(const market::MarketContext& ctx) const;
};

}  // namespace zadezozad::instruments::credit
