#pragma once

// QuantLib's swaption, lattice and calibration figures (quantlib_swaptions.inc,
// written by tools/swaptions/quantlib_reference.py) and the rows they fill.

#include <utility>
#include <vector>

namespace zadezozad::testing::swaptions {

struct EuropeanCase {
    double strike;
    bool payer;
    bool lognormal;
    double vol;
    double npv;
};
struct BermudanCase {
    double a;
    bool payer;
    double fd;
    double tree_on_our_levels;
    double tree_same_count;
};
struct TwoCurveCase {
    double a;
    double sigma;
    double strike;
    bool payer;
    double fd;
};
struct AdditiveBasisCase {
    double a;
    double strike;
    bool payer;
    double fd;
};
struct StripCase {
    double expiry, tenor, forward, annuity, price, normal_vol;
};

#include "quantlib_swaptions.inc"

}  // namespace zadezozad::testing::swaptions
