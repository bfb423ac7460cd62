/*
 * Builds one-line text for trades, books, portfolios and their results from what each object
 * holds, pricing nothing; the overloads that print a count share one helper for its wording.
 */
#include "analytics/position_summary.hpp"

#include <fmt/format.h>

#include <string_view>

#include "core/debug_quote.hpp"
#include "core/number_text.hpp"
#include "instruments/rates/swaps/swap_side.hpp"

namespace zadezozad::analytics {
namespace {

// Only a count of exactly 1 drops the ending, so zero gives "0 trades"; the noun must form its
// plural with a plain "s".
std::string counted(std::size_t n, std::string_view noun) {
    return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s");
}

}  // namespace

std::string describe(const Trade& trade) {
    return fmt::format("Trade({}, {}, {}, {}, notional {})", core::debug_quote(trade.id()), trade.counterparty(),
                       trade.trade_date().to_string(), instruments::code(trade.side()),
                       core::plain_decimal(trade.notional()));
}

std::string describe(const Book& book) {
    // Names are the user's text, quoted; the currency is a code.
    return fmt::format("Book('{}', {}, {})", book.name, book.reporting_ccy, counted(book.trades().size(), "trade"));
}

// Adds up the books' own counts without comparing ids, so an id booked in two books counts twice:
// books of 2 and 3 trades print "Portfolio(2 books, 5 trades)".
std::string describe(const Portfolio& portfolio) {
    std::size_t trades = 0;
    for (const Book& book : portfolio.books) trades += book.trades().size();
    return fmt::format("Portfolio({}, {})", counted(portfolio.books.size(), "book"), counted(trades, "trade"));
}

std::string describe(const ValuationResult& result) {
    return fmt::format("ValuationResult({}, npv {}, {})", result.valuation_date.to_string(),
                       core::plain_decimal(result.npv), counted(result.by_trade.size(), "trade"));
}

// The count is of the entries by_curve() returns, and the npv carries no currency.
std::string describe(const RiskFrame& frame) {
    return fmt::format("RiskFrame({}, npv {}, {})", frame.valuation_date.to_string(), core::plain_decimal(frame.npv),
                       counted(frame.by_curve().size(), "curve"));
}

}  // namespace zadezozad::analytics
