#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "curves/yield_curve.hpp"
#include "instruments/rates/bonds/bond_error.hpp"
#include "instruments/rates/bonds/fixed_rate_bond.hpp"
#include "statics/bonds/bond_quote.hpp"
#include "statics/bonds/price_basis.hpp"
#include "statics/time/compounding.hpp"

namespace zadezozad::instruments {

// Price sums at a yield: P, its first two derivatives and the time-weighted
// value Σ t·a·DF, over a bond's yield flows.
struct PriceMoments {
    double price = 0.0;
    double first = 0.0;
    double second = 0.0;
    double time_weighted = 0.0;
};

using bonds::PriceBasis;

// The curve-free analytics of a fixed-rate bond, on its yield flows (so its
// calc mode and ICMA timing apply to all of them). Every search runs on plain
// numbers with the thread's recording tape suspended, and a target no value in
// its bracket reaches is an error naming the bond, the target and the range.
namespace bond_functions {

// The price per 100 of yield flows at yield y, compounding c, m periods a year.
// Unchecked: for searches that keep y inside a bracket where it is defined.
double price_at(const std::vector<YieldFlow>& flows, double y, time::Compounding compounding, double m);

// Refuses, naming the bond, the yield, its compounding and why, a yield at
// which the flows cannot be discounted: one that is not finite; compounded,
// 1 + y/m not positive; simple, 1 + y·t not positive for some flow.
// Continuous discounting is defined everywhere; its overflow shows in the
// results, which the checked measures refuse when they are not finite.
std::expected<void, BondError> check_yield(std::string_view bond, const std::vector<YieldFlow>& flows, double y,
                                           time::Compounding compounding, double m);

// Yield to maturity of a dirty price under `compounding` at the bond's own frequency.
std::expected<double, BondError> ytm(const FixedRateBond& bond, Date settlement, time::Compounding compounding,
                                     double dirty_price);
// Compounded at the street basis of the bond's yield convention.
std::expected<double, BondError> street_yield(const FixedRateBond& bond, Date settlement, double dirty_price);
std::expected<double, BondError> street_dirty_price(const FixedRateBond& bond, Date settlement,
                                                    double street_yield);
// Periods a year of the street basis: UsStreet and UkGilt 2, DeGovt 1, else the bond's.
double street_periods_per_year(const FixedRateBond& bond);

// Unchecked, as price_at: the measures below check the yield first.
PriceMoments moments(const FixedRateBond& bond, Date settlement, time::Compounding compounding, double y);

std::expected<double, BondError> price_from_yield(const FixedRateBond& bond, double y, Date settlement,
                                                  time::Compounding compounding, PriceBasis basis);
std::expected<double, BondError> yield_from_price(const FixedRateBond& bond, double price, Date settlement,
                                                  time::Compounding compounding, PriceBasis basis);

// Duration, convexity and the price value of a basis point (per 100), each
// refused when nothing is paid after settlement, at a yield check_yield
// refuses, and when the price underflows to 0 or a result is not finite.
std::expected<double, BondError> modified_duration(const FixedRateBond& bond, Date settlement,
                                                   time::Compounding compounding, double y);
std::expected<double, BondError> macaulay_duration(const FixedRateBond& bond, Date settlement,
                                                   time::Compounding compounding, double y);
std::expected<double, BondError> convexity(const FixedRateBond& bond, Date settlement, time::Compounding compounding,
                                           double y);
std::expected<double, BondError> bps(const FixedRateBond& bond, Date settlement, time::Compounding compounding,
                                     double y);

// The flat continuous spread over `curve` (Act/365 from the curve's date)
// that reprices the bond to `clean_price`; the bond's own spread is ignored.
std::expected<double, BondError> z_spread(const FixedRateBond& bond, double clean_price,
                                          const curves::YieldCurve& curve, Date settlement);

// The exchange quotes: the Turkish simple yield (simple 365-day interest in
// the final period, else the compound yield) and the Japanese simple yield.
std::expected<double, BondError> turkish_simple_yield(const FixedRateBond& bond, double clean_price,
                                                      Date settlement);
std::expected<double, BondError> simple_yield(const FixedRateBond& bond, double clean_price, Date settlement);

// A market quote (clean or dirty price per 100, or a yield in basis points)
// as a street yield, or as a dirty price; any other measure and units is
// refused: "unsupported quote: measure {} in units {}".
std::expected<double, BondError> street_yield_of_quote(const FixedRateBond& bond, Date settlement,
                                                       const bonds::BondQuote& quote);
std::expected<double, BondError> dirty_price_of_quote(const FixedRateBond& bond, Date settlement,
                                                      const bonds::BondQuote& quote);

}  // namespace bond_functions
}  // namespace zadezozad::instruments
