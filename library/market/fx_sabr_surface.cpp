#include "market/fx_sabr_surface.hpp"

#include <cmath>

#include "market/fx_delta_vol_surface.hpp"

namespace zadezozad::market {

std::expected<FxSabrSurface, FxVolError> FxSabrSurface::create(Date reference_date,
                                                               std::vector<std::pair<Date, FxSabrSmile>> smiles,
                                                               const TimeWeights& weights) {
    if (smiles.empty()) return std::unexpected(FxVolError::surface_expiries("at least one smile is required"));
    std::vector<Date> expiries;
    for (const auto& entry : smiles) expiries.push_back(entry.first);
    for (std::size_t k = 1; k < expiries.size(); ++k) {
        if (auto ok = fx_surface::check_ascending(expiries[k - 1], expiries[k]); !ok) {
            return std::unexpected(ok.error());
        }
    }
    if (auto ok = fx_surface::check_first_expiry(reference_date, expiries.front()); !ok) {
        return std::unexpected(ok.error());
    }
    auto normalized = TimeWeights::normalized_for(weights, reference_date, expiries);
    if (!normalized) return std::unexpected(normalized.error());
    std::vector<double> taus;
    std::vector<FxSabrSmile> pillar_smiles;
    for (const auto& [expiry, smile] : smiles) {
        taus.push_back(normalized->tau(reference_date, expiry));
        pillar_smiles.push_back(smile.with_expiry(taus.back()));
    }
    return FxSabrSurface(reference_date, std::move(expiries), std::move(taus), std::move(pillar_smiles),
                         std::move(*normalized));
}

std::expected<std::optional<FxSabrSurface>, FxVolError> FxSabrSurface::rolled_to(Date date) const {
    return fx_surface::rolled(*this, date);
}

double FxSabrSurface::forward_at(Date date) const {
    const auto at = fx_surface::locate(expiries_, taus_, weights_, reference_date_, date);
    if (!at.between) return smiles_[at.index].forward();
    const double w = at.weight;
    return std::exp((1.0 - w) * std::log(smiles_[at.index - 1].forward()) + w * std::log(smiles_[at.index].forward()));
}

std::expected<double, FxVolError> FxSabrSurface::vol_from_strike(Date date, double strike) const {
    const auto at = fx_surface::locate(expiries_, taus_, weights_, reference_date_, date);
    // On a pillar (or beyond the ends) the date's forward is that smile's
    // own, so the smile is read at the strike itself.
    if (!at.between) return smiles_[at.index].lognormal_vol(strike);
    const FxSabrSmile& a = smiles_[at.index - 1];
    const FxSabrSmile& b = smiles_[at.index];
    const double moneyness = strike / forward_at(date);
    auto read_a = a.lognormal_vol(moneyness * a.forward());
    if (!read_a) return read_a;
    auto read_b = b.lognormal_vol(moneyness * b.forward());
    if (!read_b) return read_b;
    const double va = *read_a;
    const double vb = *read_b;
    if (!(at.tau > 0.0)) return va;
    const double w = at.weight;
    const double ta = taus_[at.index - 1];
    const double tb = taus_[at.index];
    return std::sqrt(((1.0 - w) * ta * va * va + w * tb * vb * vb) / at.tau);
}

std::expected<double, FxVolError> FxSabrSurface::quoted_vol_from_strike(Date date, double strike) const {
    const double scale = fx_surface::quoted_scale(weights_, reference_date_, date);
    if (scale == 0.0) return 0.0;
    auto vol = vol_from_strike(date, strike);
    if (!vol) return vol;
    return *vol * scale;
}

}  // namespace zadezozad::market
