// The positions a valuation reads: trades, books and portfolios, each in a
// room of its own under positions/; included whole by callers that read
// more than one of them.
#pragma once

#include "analytics/positions/book.hpp"
#include "analytics/positions/portfolio.hpp"
#include "analytics/positions/trade.hpp"
