#pragma once

#include <nanobind/nanobind.h>

#include <string_view>

#include "market/market_context.hpp"

namespace zadezozad::py {

// A roll mode text: ASCII letters lower-cased, no trimming, then exactly
// "rigid", "implied" or "bootstrap". Anything else raises KorvaneError
// "unknown roll mode "..."; expected "implied", "rigid" or "bootstrap"".
market::RollMode parse_roll_mode(std::string_view text);

// The context argument of every method that prices against a market: a
// MarketContext (a subclass included), or an object whose `core` attribute is
// one. The result is a snapshot taken now, under the interpreter lock: it
// shares the context's tables, curves and scenario record (a later change to
// the Python object writes a table of its own), so the change never reaches
// a valuation that is running, and the snapshot costs a few reference counts
// whatever the context holds. A failing `core` lookup that raises an Exception counts as
// no `core`; anything else raises KorvaneError "expected a MarketContext or
// an object exposing a `.core` MarketContext".
market::MarketContext context_arg(nanobind::handle obj);

// The masters of the constructor: TypeError naming the parameter for another
// class (checked before the context is built), then copies installed.
void check_master_args(nanobind::handle securities, nanobind::handle counterparties);
void set_masters(market::MarketContext& c, nanobind::handle securities, nanobind::handle counterparties);
// The methods that install, extend and query the security and counterparty masters.
void def_context_masters(nanobind::class_<market::MarketContext>& cls);

}  // namespace zadezozad::py
