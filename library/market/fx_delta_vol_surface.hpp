#pragma once

#include <expected>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/active_real.hpp"
#include "core/recording_tape.hpp"
#include "market/fx_delta_vol_smile.hpp"
#include "market/fx_vol_error.hpp"
#include "market/time_weights.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::market {

// FX delta smiles by expiry: total variance linear in the weighted time
// measure at a fixed delta index, flat vol before the first and after the
// last expiry. The market context pins it under a currency pair and arms a
// copy with `with_nodes_registered`, so option prices carry vega per node.
class FxDeltaVolSurface {
public:
    // Smiles strictly ascending by expiry, all after the reference date and
    // under one delta convention.
    static std::expected<FxDeltaVolSurface, FxVolError> create(Date reference_date,
                                                               std::vector<std::pair<Date, FxDeltaVolSmile>> smiles,
                                                               const TimeWeights& weights = {});

    ActiveReal vol(Date date, double delta_index) const;
    // The same vol on plain numbers.
    double vol_value(Date date, double delta_index) const;

    // The smile on a date: the delta grid of the next expiry's smile (the
    // first or last beyond the ends) with the surface's vols, passive.
    std::expected<FxDeltaVolSmile, FxVolError> smile_at(Date date) const;

    // The date's smile without a copy where it is a pillar's own (on an
    // expiry or beyond the ends); otherwise built into `storage`.
    std::expected<const FxDeltaVolSmile*, FxVolError> smile_on(Date date,
                                                               std::optional<FxDeltaVolSmile>& storage) const;

    // The vol at a strike: the delta index of the strike on the date's smile,
    // then the surface there, carrying node vega and, by the implicit-function
    // rule of the delta fixed point, slopes in strike and forward.
    std::expected<ActiveReal, FxVolError> vol_from_strike(Date date, const ActiveReal& strike,
                                                          const ActiveReal& forward, double df_for) const;

    // The weighted year fraction from the reference date.
    double expiry_tau(Date date) const { return weights_.tau(reference_date_, date); }

    // The same total variance against calendar time: vol x sqrt(tau / (days
    // / 365)); 0 on or before the reference date.
    double quoted_vol(Date date, double delta_index) const;

    // The surface moved to a later reference date, sticky in expiry: each
    // smile expiring after `date` keeps its expiry date and vols, so time to
    // an expiry counts from `date`; smiles expired by then are dropped. Null
    // when none is left.
    std::expected<std::optional<FxDeltaVolSurface>, FxVolError> rolled_to(Date date) const;

    // A deep copy whose smile vols are fresh inputs of `tape`, smile by smile
    // in expiry order and node by node within a smile.
    FxDeltaVolSurface with_nodes_registered(Tape& tape) const;

    Date reference_date() const { return reference_date_; }
    const std::vector<Date>& expiries() const { return expiries_; }
    const std::vector<double>& taus() const { return taus_; }
    const std::vector<FxDeltaVolSmile>& smiles() const { return smiles_; }
    const TimeWeights& weights() const { return weights_; }

private:
    FxDeltaVolSurface(Date reference_date, std::vector<Date> expiries, std::vector<double> taus,
                      std::vector<FxDeltaVolSmile> smiles, TimeWeights weights)
        : reference_date_(reference_date),
          expiries_(std::move(expiries)),
          taus_(std::move(taus)),
          smiles_(std::move(smiles)),
          weights_(std::move(weights)) {}

    // The smile whose grid a date reads: the first expiry on or after it.
    std::size_t grid_smile(Date date) const;

    Date reference_date_;
    std::vector<Date> expiries_;
    std::vector<double> taus_;
    std::vector<FxDeltaVolSmile> smiles_;
    TimeWeights weights_;
};

// The expiry-axis rules shared by the FX surfaces: the validation of the
// expiry list and the bracketing of a date between two expiries.
namespace fx_surface {

// A later expiry that does not follow the earlier one.
std::expected<void, FxVolError> check_ascending(Date earlier, Date later);
// A first expiry on or before the reference date.
std::expected<void, FxVolError> check_first_expiry(Date reference_date, Date first);

// Where a date falls: on smile `index` (weight 0), or between smiles
// index - 1 and index with weighted time tau.
struct Position {
    bool between = false;
    std::size_t index = 0;
    double tau = 0.0;
    double weight = 0.0;
};
Position locate(const std::vector<Date>& expiries, const std::vector<double>& taus, const TimeWeights& weights,
                Date reference_date, Date date);

// A surface's rolled_to: its smiles expiring after `date`, with its day
// weights, anchored on `date`; null when none expires after it. A smile with
// no business time left between `date` and its expiry (a holiday weekend
// weighted zero up to an expiry on its last day) has accrued all its variance
// by `date`: it drops out as an expired one does, and the later smiles keep
// their expiries and vols. Only the first segment is new after a roll, so
// at most that smile drops.
template <class Surface>
std::expected<std::optional<Surface>, FxVolError> rolled(const Surface& surface, Date date) {
    using Smile = typename std::decay_t<decltype(surface.smiles())>::value_type;
    std::vector<std::pair<Date, Smile>> kept;
    for (std::size_t k = 0; k < surface.expiries().size(); ++k) {
        if (surface.expiries()[k] <= date) continue;
        if (kept.empty() && !(surface.weights().weighted_days(date, surface.expiries()[k]) > 0.0)) continue;
        kept.emplace_back(surface.expiries()[k], surface.smiles()[k]);
    }
    if (kept.empty()) return std::nullopt;
    auto moved = Surface::create(date, std::move(kept), surface.weights());
    if (!moved) return std::unexpected(std::move(moved.error()));
    return std::optional<Surface>(std::move(*moved));
}

// days / 365 from the reference date, or 0 on or before it: the calendar
// time that quoted vols restate against.
double quoted_scale(const TimeWeights& weights, Date reference_date, Date date);

}  // namespace fx_surface

}  // namespace zadezozad::market
