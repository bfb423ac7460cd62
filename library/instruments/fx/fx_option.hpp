#pragma once

// A European FX vanilla: a call or put on the base currency against the
// quote currency, premium in the quote currency, priced by Black-76 on the
// spot-anchored forward to delivery with the vol of the pair's pinned
// surface. The strike is a rate, or a delta label ("25d", "-25d",
// "atm_delta") solved against the surface at every pricing.

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/active_real.hpp"
#include "instruments/fx/fx_instrument_error.hpp"
#include "instruments/fx/fx_pair_market.hpp"
#include "market/delta_convention.hpp"
#include "market/market_context.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::instruments {

// An absolute strike, or a delta label stored as given.
using FxStrike = std::variant<double, std::string>;

// What a premium was assembled from; the premium is for the whole notional,
// in the quote currency.
struct FxOptionValuation {
    double forward = 0.0;
    double strike = 0.0;
    double vol = 0.0;
    double delta = 0.0;
    double expiry_years = 0.0;
    ActiveReal premium;
};

class FxOption {
public:
    // Delivery defaults to the pair's spot date from the expiry (computed in
    // any case, so a pair without settlement conventions is refused), the
    // collateral to the quote currency. Notional and an absolute strike must
    // be finite, the strike positive.
    static std::expected<FxOption, FxInstrumentError> create(time::Currency base, time::Currency quote,
                                                             double notional, bool is_call, Date expiry,
                                                             FxStrike strike, std::optional<Date> delivery,
                                                             std::optional<time::Currency> collateral);

    recipes::CollateralSpec base_key() const;
    recipes::CollateralSpec quote_key() const;

    // The premium in `report`. From the expiry date to delivery, the position
    // the exercise left: a forward at the strike on today's curves when the
    // pair's fixing stored for the expiry date is in the money, nothing
    // otherwise. On the expiry date without a stored fixing the forward to
    // delivery decides (the intrinsic value); after it a missing fixing is
    // refused unless the context projects past resets. No vol surface is read
    // from the expiry date on, except to solve a label on that date. Zero on
    // and after delivery.
    std::expected<ActiveReal, FxInstrumentError> npv(const market::MarketContext& ctx, time::Currency report) const;
    // The valuation record from the context's market; from the expiry date
    // on, the exercise's (vol and expiry time 0, delta +-1 when exercised,
    // else 0).
    std::expected<FxOptionValuation, FxInstrumentError> diagnostics(const market::MarketContext& ctx) const;
    std::expected<FxOptionValuation, FxInstrumentError> value_with(const FxPairMarket& pair,
                                                                   const market::AnyFxVolSurface& surface) const;
    // The strike and its vol on the surface, for a forward F, vol time T and
    // base discount factor DF_b to delivery.
    std::expected<std::pair<double, ActiveReal>, FxInstrumentError> resolve_strike_and_vol(
        const market::AnyFxVolSurface& surface, const ActiveReal& forward, double expiry_years,
        double df_base) const;
    // The flat vol that reprices `premium` (whole notional, quote currency,
    // today's value) at the resolved strike; refused outside [1e-9, 5], and
    // from the expiry date on, when no vol enters the value.
    std::expected<double, FxInstrumentError> implied_vol(const market::MarketContext& ctx, double premium) const;
    // The same option struck at the rate its label solves to today.
    std::expected<FxOption, FxInstrumentError> resolve_strike(const market::MarketContext& ctx) const;

    const FxStrike& strike() const { return strike_; }
    const std::string* label() const { return std::get_if<std::string>(&strike_); }
    double notional() const { return notional_; }
    Date expiry() const { return expiry_; }
    Date delivery() const { return delivery_; }
    bool is_call() const { return is_call_; }
    time::Currency base() const { return base_; }
    time::Currency quote() const { return quote_; }
    time::Currency collateral() const { return collateral_; }

private:
    FxOption(time::Currency base, time::Currency quote, double notional, bool is_call, Date expiry, Date delivery,
             FxStrike strike, time::Currency collateral)
        : base_(base), quote_(quote), notional_(notional), is_call_(is_call), expiry_(expiry),
          delivery_(delivery), strike_(std::move(strike)), collateral_(collateral) {}

    struct Market {
        FxPairMarket pair;
        market::AnyFxVolSurface surface;
    };
    // The pair's market, refused where delivery cannot be read on its curves.
    std::expected<FxPairMarket, FxInstrumentError> pair_to_delivery(const market::MarketContext& ctx) const;
    std::expected<Market, FxInstrumentError> market_of(const market::MarketContext& ctx) const;
    // The strike the exercise compares with the fixing: a label is solved on
    // the day's surface on the expiry date and refused after it.
    std::expected<double, FxInstrumentError> exercise_strike(const market::MarketContext& ctx,
                                                             const FxPairMarket& pair) const;
    std::expected<FxOptionValuation, FxInstrumentError> exercised(const market::MarketContext& ctx,
                                                                  const FxPairMarket& pair) const;

    time::Currency base_;
    time::Currency quote_;
    double notional_;
    bool is_call_;
    Date expiry_;
    Date delivery_;
    FxStrike strike_;
    time::Currency collateral_;
};

// The delta convention the surface's labels and reported deltas use: its
// first smile's, forward for a SABR surface.
market::DeltaConvention delta_convention_of(const market::AnyFxVolSurface& surface);

}  // namespace zadezozad::instruments
