#pragma once

#include <expected>

#include "curves/credit/default_term_structure.hpp"

namespace zadezozad::curves {

// A survival curve moved day after day, with hazard shifts laid on it
// between the moves, is kept in one shape however long the chain: a roll in
// tenor over the shifts laid since a conditioning, over that conditioning,
// over the shifts laid before it, over the curve the first move started
// from. Each move carries the shifts laid on top down into that shape, so a
// read costs what a read after one move and one shift does.

// The curve conditioned on survival to `reference_date` (the rigid roll).
std::expected<OwnedDefaultCurve, CreditCurveError> layered_conditional(const DefaultTermStructure& curve,
                                                                       Date reference_date);
// The curve moved in tenor to `reference_date` (the implied roll).
std::expected<OwnedDefaultCurve, CreditCurveError> layered_in_tenor(const DefaultTermStructure& curve,
                                                                    Date reference_date);

}  // namespace zadezozad::curves
