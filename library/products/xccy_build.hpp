#pragma once

// The cross-currency build of the product builder: both legs from the
// template's leg rows on one start and maturity, the second leg's notional
// sized by the rate the swap was struck at when the product carries one, else
// by the context's spot, resets and the FX index from the template's
// mark-to-market row. Each floating leg projects off its built-in index. The
// builder's side is the holder's: a payer pays the first leg, a receiver
// holds the other side of the same swap.

#include <expected>

#include "instruments/rates/swaps/xccy/cross_currency_swap.hpp"
#include "market/market_context.hpp"
#include "products/any_instrument.hpp"
#include "products/error/product_error.hpp"
#include "products/product_builder.hpp"
#include "statics/templates/xccy_swap_template.hpp"

namespace zadezozad::products {

std::expected<AnyInstrument, ProductError> build_xccy(const templates::XccySwapTemplate& t, const BuildSpec& spec,
                                                      const market::MarketContext& ctx);

// The FX rates of a throw-away build that only declares market-data needs:
// a unit rate between a cross-currency template's leg currencies, whose
// value sizes notionals no request reads; none for any other template.
fx::ExchangeRateManager request_build_rates(const templates::AnyTemplate& t);

// One leg of `t` on `start`..`end`: a fixed leg at `rate`, or a floating leg
// with `spread` as its constant spread.
std::expected<instruments::XccyLeg, ProductError> build_xccy_leg(const templates::XccySwapTemplate& t,
                                                                 const templates::XccyLegTemplate& leg, Date start,
                                                                 Date end, bool fixed, double notional, double rate,
                                                                 double spread);

}  // namespace zadezozad::products
