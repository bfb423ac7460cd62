#pragma once

#include <expected>
#include <optional>

#include "analytics/position_error.hpp"
#include "market/market_context.hpp"
#include "products/any_instrument.hpp"

namespace zadezozad::analytics {

// The realised cash an instrument pays its holder in (from, to], in its
// currency, from the dated flows its value walks: a flow leaves the value at
// the close of the day it is paid and is that window's cash. `ctx` is the
// market at `to`, with the fixings published by then. None for an instrument
// with no dated flow of its own (a rate future, whose value is its margin; a
// swaption, until it is exercised).
std::expected<std::optional<double>, PositionError> instrument_cash(const products::AnyInstrument& instrument,
                                                                    const market::MarketContext& ctx, Date from,
                                                                    Date to);

}  // namespace zadezozad::analytics
