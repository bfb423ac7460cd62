#pragma once

#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "market/fx_sabr_smile.hpp"
#include "market/fx_vol_error.hpp"
#include "market/time_weights.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::market {

// SABR smiles by expiry, each on its own forward: forwards log-linear and
// total variance linear in the weighted time measure at fixed forward
// moneyness K / F(date), flat beyond the ends. Each pillar smile takes its
// pillar's weighted time as its expiry. Plain doubles: the context shares
// the pinned surface armed or not, and it reports no vega.
class FxSabrSurface {
public:
    static std::expected<FxSabrSurface, FxVolError> create(Date reference_date,
                                                           std::vector<std::pair<Date, FxSabrSmile>> smiles,
                                                           const TimeWeights& weights = {});

    // The surface moved to a later reference date, sticky in expiry: each
    // smile expiring after `date` keeps its expiry date and parameters and
    // takes its weighted time from `date`; smiles expired by then are
    // dropped. Null when none is left.
    std::expected<std::optional<FxSabrSurface>, FxVolError> rolled_to(Date date) const;

    double forward_at(Date date) const;
    // Refused where a smile it reads refuses the strike.
    std::expected<double, FxVolError> vol_from_strike(Date date, double strike) const;
    // The vol restated against calendar time; 0 on or before the reference date.
    std::expected<double, FxVolError> quoted_vol_from_strike(Date date, double strike) const;
    double expiry_tau(Date date) const { return weights_.tau(reference_date_, date); }

    Date reference_date() const { return reference_date_; }
    const std::vector<Date>& expiries() const { return expiries_; }
    const std::vector<double>& taus() const { return taus_; }
    const std::vector<FxSabrSmile>& smiles() const { return smiles_; }
    const TimeWeights& weights() const { return weights_; }

private:
    FxSabrSurface(Date reference_date, std::vector<Date> expiries, std::vector<double> taus,
                  std::vector<FxSabrSmile> smiles, TimeWeights weights)
        : reference_date_(reference_date),
          expiries_(std::move(expiries)),
          taus_(std::move(taus)),
          smiles_(std::move(smiles)),
          weights_(std::move(weights)) {}

    Date reference_date_;
    std::vector<Date> expiries_;
    std::vector<double> taus_;
    std::vector<FxSabrSmile> smiles_;
    TimeWeights weights_;
};

}  // namespace zadezozad::market
