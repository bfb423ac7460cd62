#pragma once

#include <expected>
#include <span>
#include <vector>

#include "curves/credit/default_term_structure.hpp"
#include "curves/yield_curve.hpp"
#include "instruments/credit/cds/cds_grid.hpp"
#include "instruments/credit/cds/cds_static.hpp"
#include "market/pricing_error.hpp"

namespace zadezozad::instruments::credit {

// A contract valued beside others on the same curves, at its resolved recovery.
struct SharedCdsContract {
    const CdsStatic* cds = nullptr;
    double recovery = 0.0;
    // The contract's grid, known to be current for its terms; none: checked here.
    const CdsGrid* grid = nullptr;
};

// The contracts' values, each as `cds_npv` gives it, and on request the
// partials of their sum in every survival probability and discount factor
// read (dates ascending and distinct, none before the curve's reference date).
struct SharedCdsValues {
    std::vector<double> values;  // by contract
    std::vector<Date> survival_dates;
    std::vector<double> survival_partials;
    std::vector<Date> discount_dates;
    std::vector<double> discount_partials;
};

// Whether contracts on these curves, integrating over time in this day
// count, can share their integrals: both curves exponential in time between
// their nodes (log-linear discount factors over whole days; an ISDA hazard
// curve, flat between pillars on a day count that runs with calendar days)
// and time running with calendar days, so an integral cut at another
// contract's dates changes only its rounding.
bool integrals_shareable(const curves::YieldCurve& discount, const curves::DefaultTermStructure& survival,
                         time::DayCountFraction protection_day_count);

// The values of contracts that share both curves (`integrals_shareable`) and
// their protection day count, from integrals taken once for all of them: the
// default density and its first moment in time are integrated over each
// segment between the dates any contract reads and either curve's nodes, and
// summed from the first; a contract's protection and accrual at default are
// differences of those sums, its premium a sum over the factors read. A
// book's contracts on one name read the same few hundred dates (IMM dates,
// the days before them, the curves' nodes), so each segment is integrated
// once for all of them instead of once per contract. Fails as `cds_legs` does.
std::expected<void, market::PricingError> value_sharing_integrals(std::span<const SharedCdsContract> contracts,
                                                                  const curves::YieldCurve& discount,
                                                                  const curves::DefaultTermStructure& survival,
                                                                  bool partials, SharedCdsValues& out);

}  // namespace zadezozad::instruments::credit
