// The compiled pass: the forward pass of a book's or a portfolio's trades,
// valued from tables of discount factors. Reads the book; its stages live in
// the other rooms of this folder.
#pragma once

#include <expected>
#include <span>
#include <string_view>

#include "analytics/positions/book.hpp"

namespace zadezozad::analytics {

// The forward pass of a list of trades, their compiled swaps valued from one
// discount factor per (curve, day): the distinct days each resolved curve is
// read at are gathered, each factor is evaluated once, and every coupon
// becomes array reads and arithmetic. Single-name CDS are valued name by
// name from shared integrals (`compiled_cds`). Other trades without a
// compiled form, and the coupons a context makes seasoned, take the
// per-trade path. Trades are
// walked in fixed chunks over the worker pool and summed in trade order, so
// rows and totals do not depend on the thread count.
//
// With a recording open on the calling thread the total carries the pass's
// sensitivities: the walk, and the coupons it leaves to the general path,
// accumulate d value / d factor per (curve, day) and d value / d fixing per
// chunk, summed in chunk order, and the total is recorded as one statement
// over each curve's weighted factors (the curve maps them to its pillars),
// the fixings, the exchange rates and whatever the per-trade path recorded.
//
// With `Rows::dropped` the pass gives its total alone (a book's NPV), the
// same total to the last bit, and builds no row.
//
// With `reuse` (an untaped pass), a trade takes the row `reuse` keeps for
// it, neither built, planned nor walked, and each trade valued notes the
// curve keys it reads there (see PassReuse): a compiled swap those of its
// route, one valued one by one those its valuation asks for.
enum class Rows : bool { kept, dropped };

std::expected<ForwardPass, PositionError> compiled_forward(const LiveTrades& trades,
                                                           std::string_view reporting_ccy,
                                                           const market::MarketContext& ctx,
                                                           Rows rows = Rows::kept, const PassReuse* reuse = nullptr);

// The books of a portfolio in one pass, as if valued one after another: rows
// in book then trade order, each book's rows summed in order and the books'
// sums added in book order; one set of factor tables serves them all.
std::expected<ForwardPass, PositionError> compiled_forward(std::span<const LiveTrades> books,
                                                           std::string_view reporting_ccy,
                                                           const market::MarketContext& ctx,
                                                           Rows rows = Rows::kept, const PassReuse* reuse = nullptr);

}  // namespace zadezozad::analytics
