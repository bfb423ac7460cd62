#pragma once

#include <cstdint>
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

// Whether contracts on this survival curve, integrating over time in this
// day count, can share their integrals: a hazard flat between the curve's
// nodes (a calibrated curve's pillars; a flat hazard's none) on a day count
// that runs with calendar days, and protection time running with calendar
// days too, so a segment's integral cut at a date another contract reads
// changes only its rounding. Any discount curve
// serves (`value_sharing_integrals` says how).
bool integrals_shareable(const curves::DefaultTermStructure& survival, time::DayCountFraction protection_day_count);

// A discount curve as the contracts of a pass read it: its nodes, whether it
// is log-linear between them and its time kinks, and its factors (with their
// logs) on every day from its reference date to `last`, each the curve's own
// answer, so that the many groups of contracts reading one curve (a name
// each) find them worked out once. Off that range, and on a curve that cannot
// be read from its reference date, the curve is asked.
class SharedDiscount {
public:
    SharedDiscount(const curves::YieldCurve& curve, Date last);

    const curves::YieldCurve& curve() const { return *curve_; }
    const std::vector<Date>& nodes() const { return nodes_; }
    bool log_linear() const { return log_linear_; }
    // The table's own number, never another's.
    std::uint64_t serial() const { return serial_; }
    // The factor on `date`, on or after the reference date, and its log.
    std::pair<double, double> at(Date date) const;

private:
    const curves::YieldCurve* curve_;
    std::vector<Date> nodes_;
    bool log_linear_;
    std::uint64_t serial_;
    std::vector<double> factors_;  // by day from the reference date
    std::vector<double> logs_;
};

// The values of contracts that share a survival curve (`integrals_shareable`),
// a discount curve and their protection day count, from integrals taken once
// for all of them: the default density and its first moment in time are
// integrated over each segment of a chain of points and summed from the
// first; a contract's protection and accrual at default are differences of
// those sums, its premium a sum over the factors read. A book's contracts on
// one name read the same few hundred dates (IMM dates, the days before them,
// the curves' nodes), so each segment is integrated once for all of them
// instead of once per contract. The chain runs through every date any
// contract reads where the discount curve is log-linear between its nodes;
// elsewhere only through both curves' nodes, each contract's dates joining
// it by spans of their own, so that each contract is integrated between the
// dates it reads as `cds_legs` integrates it alone. Fails as `cds_legs` does.
std::expected<void, market::PricingError> value_sharing_integrals(std::span<const SharedCdsContract> contracts,
                                                                  const SharedDiscount& discount,
                                                                  const curves::DefaultTermStructure& survival,
                                                                  bool partials, SharedCdsValues& out);
// The same on a discount curve read date by date.
std::expected<void, market::PricingError> value_sharing_integrals(std::span<const SharedCdsContract> contracts,
                                                                  const curves::YieldCurve& discount,
                                                                  const curves::DefaultTermStructure& survival,
                                                                  bool partials, SharedCdsValues& out);

}  // namespace zadezozad::instruments::credit
