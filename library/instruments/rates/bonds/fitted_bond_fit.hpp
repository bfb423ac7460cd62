#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/fit_weights.hpp"
#include "models/fitted_curve.hpp"
#include "models/fitted_form.hpp"
#include "statics/bonds/bond_quote.hpp"
#include "statics/bonds/bond_static.hpp"

namespace zadezozad::instruments {

// How one bond of the universe sits on the fitted curve.
struct BondFitRow {
    std::string isin;  // "?" for a bond without an identifier
    double weight = 0.0;
    double market_clean = 0.0;  // per 100
    double model_clean = 0.0;
    // Model street yield less market street yield; NaN where no yield
    // reprices the model price.
    double yield_misfit = 0.0;
};

struct FittedBondCurveReport {
    models::FittedCurve curve;
    std::vector<BondFitRow> rows;
};

// A parametric discount curve fitted by weighted least squares on dirty
// prices to a universe of fixed-rate bonds. It smooths; it does not reprice.
// The form defaults to Nelson-Siegel, the weights to inverse duration;
// `basis` overrides the exponential-splines basis count. A Nelson-Siegel or
// Svensson curve is the lowest point the search of parametric_box_search.hpp
// reaches within its box (decays 0.05 to 100 years, betas +-3). A parameter
// on a bound says the form, not the bonds, shapes part of the curve, which
// may lie inside the maturities' span; an interior fit can still leave to the
// form any stretch the bonds hold only through coupons, inside the
// maturities' span as before the first maturity, and Svensson's two humps
// make that likelier on short sectors; outside the maturities' span the curve
// is extrapolation. A spline curve is the lowest point,
// among searches from the form's own start and a fixed set of further
// starting decays, where no parameter can still move beyond round-off and
// whose discounts fall over the quote span; a fit none of whose searches
// reaches such a point is refused, never returned where it stopped. Every
// bond of a fitted universe has its row, its yield misfit NaN where no street
// yield reprices the model price. Refused: a basis with another form than
// exponential splines, or below 2; no bonds, or fewer than the form's
// parameters; a bond its static cannot build or settle (naming it); a quote
// that is not a clean or dirty price in percent of par or a yield in basis
// points; a bond with no street yield at its quote (nothing paid after its
// settlement, or a price no yield reaches), naming it; residuals that are
// not finite; for splines, no start stationary, none whose discounts fall,
// or weights summing to zero; a bond the fitted curve cannot price (naming
// it). Runs with the thread's recording tape suspended; every failure is a
// text naming what went wrong.
std::expected<FittedBondCurveReport, std::string> fit_bond_curve(
    Date reference, const std::vector<std::pair<bonds::BondStatic, bonds::BondQuote>>& universe,
    std::optional<models::FittedForm> form = std::nullopt, std::optional<models::FitWeights> weights = std::nullopt,
    std::optional<std::uint64_t> basis = std::nullopt);

}  // namespace zadezozad::instruments
