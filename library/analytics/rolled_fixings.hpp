#pragma once

#include <expected>

#include "instruments/financing/bond_forward.hpp"
#include "instruments/financing/bond_total_return_swap.hpp"
#include "instruments/rates/swaps/xccy/cross_currency_swap.hpp"
#include "market/market_context.hpp"
#include "products/any_instrument.hpp"

namespace zadezozad::analytics {

// Writes into `rolled`, a roll of `source` to a later date, the fixings the
// swap reads in the rolled window: the bond's clean price on each reset date
// under its security id and, for another funding currency, the pair's FX
// fixing, both as `source` forwards them. A roll of a context alone cannot
// give them (the prices are the bond's, not a curve's), so the rolls that
// hold the swaps (theta, the explain's carry, scenario roll steps) add them.
std::expected<void, instruments::BondTrsError> synthesize_swap_fixings(const instruments::BondTotalReturnSwap& swap,
                                                                       const market::MarketContext& source,
                                                                       market::MarketContext& rolled);

// The same for a cross-currency swap's FX resets: the pair's fixings of the
// rolled window as `source` gives them.
std::expected<void, instruments::XccyError> synthesize_swap_fixings(const instruments::CrossCurrencySwap& swap,
                                                                    const market::MarketContext& source,
                                                                    market::MarketContext& rolled);

// The same for a bond forward whose forward date falls in the rolled window:
// the bond's clean price for delivery that day, under its security id, as
// `source` carries it there. The settlement it fixes is read from the store
// once the date has passed, as a reset price is.
std::expected<void, market::PricingError> synthesize_forward_price(const instruments::BondForward& forward,
                                                                   const market::MarketContext& source,
                                                                   market::MarketContext& rolled);

// Writes into `rolled`, a roll of `source` to a later date, each past reset
// of the instrument's floating legs (term and overnight indices) that
// `source` holds no print of and projects, its projected past resets
// allowed: at the rate `source` projects it at, a term index's fixing of the
// curve's date, an overnight day's rate over as many days from it. The roll
// would otherwise project the reset again from its own date, and a theta or
// carry would report the re-estimate of a fixing set long before as the
// day's move. The rate is the index's and the date's, whichever trade reads
// it; a print already there is kept. Nothing is written when `source` does
// not allow projecting past resets (it refuses the missing reset instead).
std::expected<void, market::PricingError> synthesize_projected_resets(const products::AnyInstrument& instrument,
                                                                      const market::MarketContext& source,
                                                                      market::MarketContext& rolled);

// Readies in `realised`, the market at `close`'s date that the cash of the
// window (from, close date] is read from, the bond forward's delivery price
// for a delivery fixed and settled inside the window: cash fixed on a close
// is valued on that close. Delivering on `close`'s date, the price `close`
// gives (a price published for the day stays); on an earlier day, the price
// published for it, refused naming the day when there is none (a roll's
// forecast of it is not that close's price).
std::expected<void, market::PricingError> ready_delivery_price(const instruments::BondForward& forward, Date from,
                                                               const market::MarketContext& close,
                                                               market::MarketContext& realised);

// The same for a total-return swap's periods ending inside the window: one
// ending on `close`'s date pays its return at the bond's price `close` gives
// and, for another funding currency, at the pair's FX fixing of the day as
// `close` gives it; one ending on an earlier day, at the price published for
// that day, refused naming the day when there is none.
std::expected<void, instruments::BondTrsError> ready_return_prices(const instruments::BondTotalReturnSwap& swap,
                                                                   Date from, const market::MarketContext& close,
                                                                   market::MarketContext& realised);

}  // namespace zadezozad::analytics
