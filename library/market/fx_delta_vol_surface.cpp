/*
 * Joins the smiles of successive expiries into one surface of vols by date and delta index, and
 * reads it by index or by strike. create checks the expiries, normalizes the weights and derives
 * the taus from them; expiries_, taus_ and smiles_ are parallel, entry k of each describing one
 * expiry. Reads by index start at fx_surface::locate, which names either one smile or two to blend
 * in total variance. vol_from_strike first solves for the index on the date's smile, then reads
 * the surface there and adds zero-valued tape terms for the index's own movement.
 */
#include "market/fx_delta_vol_surface.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "market/fx_delta_conversions.hpp"
#include "market/recorded_statement.hpp"

namespace zadezozad::market {

namespace fx_surface {

std::expected<void, FxVolError> check_ascending(Date earlier, Date later) {
    if (later > earlier) return {};
    return std::unexpected(FxVolError::surface_expiries(fmt::format(
        "expiries must be strictly ascending; {} does not follow {}", later.to_string(), earlier.to_string())));
}

std::expected<void, FxVolError> check_first_expiry(Date reference_date, Date first) {
    if (first > reference_date) return {};
    return std::unexpected(FxVolError::surface_expiries(fmt::format(
        "first expiry {} is on or before the reference date {}", first.to_string(), reference_date.to_string())));
}

Position locate(const std::vector<Date>& expiries, const std::vector<double>& taus, const TimeWeights& weights,
                Date reference_date, Date date) {
    const std::size_t n = expiries.size();
    if (n == 1 || date <= expiries.front()) return {false, 0};
    if (date >= expiries.back()) return {false, n - 1};
    // Dates at or beyond the ends have already returned, so k lies in 1 to n - 1 and k - 1 is a
    // valid entry.
    const std::size_t k =
        static_cast<std::size_t>(std::lower_bound(expiries.begin(), expiries.end(), date) - expiries.begin());
    if (expiries[k] == date) return {false, k};
    const double tau = weights.tau(reference_date, date);
    const double ta = taus[k - 1];
    const double tb = taus[k];
    // With taus 0.25 and 0.5, a date at 0.3 gets weight 0.2. Equal taus give weight 0 instead of a
    // division by zero.
    const double w = ta < tb ? (tau - ta) / (tb - ta) : 0.0;
    return {true, k, tau, w};
}

// Total variance is vol squared times time, so restating it from weighted to calendar time
// multiplies the vol by the root of their ratio: tau 0.05 over 73 days (0.2 years) gives a factor
// of 0.5.
double quoted_scale(const TimeWeights& weights, Date reference_date, Date date) {
    const double calendar = static_cast<double>(date - reference_date) / 365.0;
    if (!(calendar > 0.0)) return 0.0;
    return std::sqrt(weights.tau(reference_date, date) / calendar);
}

}  // namespace fx_surface

std::expected<FxDeltaVolSurface, FxVolError> FxDeltaVolSurface::create(
    Date reference_date, std::vector<std::pair<Date, FxDeltaVolSmile>> smiles, const TimeWeights& weights) {
    std::vector<Date> expiries;
    for (const auto& entry : smiles) expiries.push_back(entry.first);
    if (smiles.empty()) return std::unexpected(FxVolError::surface_expiries("at least one smile is required"));
    for (std::size_t k = 1; k < smiles.size(); ++k) {
        if (auto ok = fx_surface::check_ascending(expiries[k - 1], expiries[k]); !ok) {
            return std::unexpected(ok.error());
        }
        if (smiles[k].second.convention() != smiles[k - 1].second.convention()) {
            return std::unexpected(FxVolError::surface_expiries("all smiles must share one delta convention"));
        }
    }
    if (auto ok = fx_surface::check_first_expiry(reference_date, expiries.front()); !ok) {
        return std::unexpected(ok.error());
    }
    // The stored taus and the later calls to locate both use the normalized weights, so a date's
    // tau is on the same scale as those of the pillars around it.
    auto normalized = TimeWeights::normalized_for(weights, reference_date, expiries);
    if (!normalized) return std::unexpected(normalized.error());
    std::vector<double> taus;
    std::vector<FxDeltaVolSmile> pillar_smiles;
    for (auto& [expiry, smile] : smiles) {
        taus.push_back(normalized->tau(reference_date, expiry));
        pillar_smiles.push_back(std::move(smile));
    }
    return FxDeltaVolSurface(reference_date, std::move(expiries), std::move(taus), std::move(pillar_smiles),
                             std::move(*normalized));
}

// Goes back through create with `date` as the reference, so the taus are recomputed.
std::expected<std::optional<FxDeltaVolSurface>, FxVolError> FxDeltaVolSurface::rolled_to(Date date) const {
    return fx_surface::rolled(*this, date);
}

namespace {

// Between two pillars total variance is linear in the weighted time.
double blended_vol(const fx_surface::Position& at, double ta, double tb, double a, double b) {
    const double w = at.weight;
    // With ta 0.25, tb 0.5, tau 0.3, weight 0.2 and vols 0.20 and 0.22, the variance is 0.008 +
    // 0.00484 = 0.01284 and the vol about 0.2069.
    return std::sqrt(((1.0 - w) * ta * a * a + w * tb * b * b) / at.tau);
}

}  // namespace

ActiveReal FxDeltaVolSurface::vol(Date date, double delta_index) const {
    const auto at = fx_surface::locate(expiries_, taus_, weights_, reference_date_, date);
    if (!at.between) return smiles_[at.index].vol_from_delta_index(delta_index);
    const double ta = taus_[at.index - 1];
    const double tb = taus_[at.index];
    const ActiveReal a = smiles_[at.index - 1].vol_from_delta_index(delta_index);
    const ActiveReal b = smiles_[at.index].vol_from_delta_index(delta_index);
    const double w = at.weight;
    const double result = blended_vol(at, ta, tb, a.value(), b.value());
    // The blend ran on plain numbers, so its derivatives are supplied by hand. As tau * vol^2 is
    // the blended variance, the slope in a is (1 - w) * ta * a / (tau * vol), and likewise in b.
    const double scale = 1.0 / (at.tau * result);
    return recorded(result, {{a, (1.0 - w) * ta * a.value() * scale}, {b, w * tb * b.value() * scale}});
}

double FxDeltaVolSurface::vol_value(Date date, double delta_index) const {
    const auto at = fx_surface::locate(expiries_, taus_, weights_, reference_date_, date);
    if (!at.between) return smiles_[at.index].vol_value(delta_index);
    return blended_vol(at, taus_[at.index - 1], taus_[at.index], smiles_[at.index - 1].vol_value(delta_index),
                       smiles_[at.index].vol_value(delta_index));
}

// For a date that locate does not place between pillars, this picks the same smile as locate;
// smile_on relies on that.
std::size_t FxDeltaVolSurface::grid_smile(Date date) const {
    const auto it = std::lower_bound(expiries_.begin(), expiries_.end(), date);
    return it == expiries_.end() ? expiries_.size() - 1 : static_cast<std::size_t>(it - expiries_.begin());
}

std::expected<FxDeltaVolSmile, FxVolError> FxDeltaVolSurface::smile_at(Date date) const {
    const FxDeltaVolSmile& grid = smiles_[grid_smile(date)];
    std::vector<std::pair<double, double>> nodes;
    nodes.reserve(grid.indexes().size());
    // The new spline matches the surface at these grid points but need not between them, which is
    // why vol_from_strike keeps the smile and the surface apart.
    for (double x : grid.indexes()) nodes.emplace_back(x, vol(date, x).value());
    return FxDeltaVolSmile::create(nodes, smiles_.front().convention(), grid.moments());
}

// The pointer refers either into this surface or into `storage`, so both must outlive its use.
std::expected<const FxDeltaVolSmile*, FxVolError> FxDeltaVolSurface::smile_on(
    Date date, std::optional<FxDeltaVolSmile>& storage) const {
    // On an expiry, or beyond the ends, the surface reads one pillar's smile,
    // and the date's smile through its vols at its own nodes is that smile.
    if (!fx_surface::locate(expiries_, taus_, weights_, reference_date_, date).between) {
        return &smiles_[grid_smile(date)];
    }
    auto built = smile_at(date);
    if (!built) return std::unexpected(built.error());
    return &storage.emplace(std::move(*built));
}

std::expected<ActiveReal, FxVolError> FxDeltaVolSurface::vol_from_strike(Date date, const ActiveReal& strike,
                                                                         const ActiveReal& forward,
                                                                         double df_for) const {
    // The floor gives the solver a positive expiry even for a date on or before the reference
    // date.
    const double expiry = std::max(expiry_tau(date), 1e-12);
    std::optional<FxDeltaVolSmile> storage;
    const auto on = smile_on(date, storage);
    if (!on) return std::unexpected(on.error());
    const FxDeltaVolSmile* smile = *on;
    const auto solved = smile->delta_index_at_strike(strike.value(), forward.value(), expiry, df_for);
    if (!solved) return std::unexpected(solved.error());
    const double x = *solved;
    // The slopes below only shape tape statements; their values are sigma's.
    if (active_tape_or_null() == nullptr) return ActiveReal(vol_value(date, x));
    const ActiveReal sigma = vol(date, x);

    // The index solves x = g(K, F, S(x)) on the date's smile S, and the vol
    // is the surface V at it. Differentiating both, with m = g_sigma S'(x)
    // the loop gain of the fixed point:
    //   dsigma = dV + V'(x) [dg + g_sigma dS(x)] / (1 - m),
    // where dg carries the strike and forward and dS(x) the nodes through
    // the smile's own vols. At an expiry S and V coincide.
    const double lo = std::max(x - 1e-6, 1e-9);
    // Keeps the bump inside (0, 1). A premium-adjusted index can exceed 1, where lo passes hi;
    // sigma then returns with its node slopes alone.
    const double hi = std::min(x + 1e-6, 1.0 - 1e-9);
    if (lo >= hi) return sigma;
    const double slope = (vol_value(date, hi) - vol_value(date, lo)) / (hi - lo);
    const DeltaConvention convention = smile->convention();
    const double at = smile->vol_value(x);
    const ActiveReal index = fx_option::recorded_delta_index(convention, strike, forward, at, expiry, df_for);
    // Zero in value, but carries the index's strike and forward derivatives at a fixed vol.
    const ActiveReal moved = index - ActiveReal(index.value());

    const double smile_slope =
        (smile->vol_value(hi) - smile->vol_value(lo)) / (hi - lo);
    const double h = 1e-6 * std::max(at, 1e-4);
    const auto g_up =
        fx_option::delta_index_of_strike(convention, strike.value(), forward.value(), at + h, expiry, df_for);
    const auto g_down =
        fx_option::delta_index_of_strike(convention, strike.value(), forward.value(), at - h, expiry, df_for);
    // If either vol bump is rejected, the loop gain is left out and just the direct strike and
    // forward effect is added.
    if (!g_up || !g_down) return sigma + ActiveReal(slope) * moved;
    const double g_sigma = (*g_up - *g_down) / (2.0 * h);
    const double gain = smile_slope * g_sigma;
    const double amplification = 1.0 / (1.0 - gain);
    // A gain of 0.2 scales the response by 1.25. The factor grows without bound as the gain nears
    // 1, so a gain of 0.9 or more in size, or NaN, takes the shorter formula.
    if (!(std::fabs(gain) < 0.9) || amplification == 1.0) return sigma + ActiveReal(slope) * moved;

    // The smile's vol at x as a function of the surface's nodes: the spline
    // through the surface's vols at the smile's grid.
    std::vector<ActiveReal> grid_vols;
    grid_vols.reserve(smile->indexes().size());
    for (double node : smile->indexes()) grid_vols.push_back(vol(date, node));
    const ActiveReal smile_vol = curves::interpolate_with(curves::Interpolation::LogCubic, smile->moments().get(),
                                                          smile->indexes(), grid_vols, x);
    const ActiveReal smile_move = smile_vol - ActiveReal(smile_vol.value());
    // The added terms are zero in value, so the result still equals sigma and only its derivatives
    // change.
    return sigma + ActiveReal(slope * amplification) * (moved + ActiveReal(g_sigma) * smile_move);
}

double FxDeltaVolSurface::quoted_vol(Date date, double delta_index) const {
    const double scale = fx_surface::quoted_scale(weights_, reference_date_, date);
    return scale == 0.0 ? 0.0 : vol(date, delta_index).value() * scale;
}

FxDeltaVolSurface FxDeltaVolSurface::with_nodes_registered(Tape& tape) const {
    std::vector<FxDeltaVolSmile> smiles;
    smiles.reserve(smiles_.size());
    for (const FxDeltaVolSmile& smile : smiles_) smiles.push_back(smile.with_nodes_registered(tape));
    // Expiries, taus and weights do not depend on the vols, so they are copied as they are without
    // going through create again.
    return FxDeltaVolSurface(reference_date_, expiries_, taus_, std::move(smiles), weights_);
}

}  // namespace zadezozad::market
