#pragma once

#include <string>

#include "analytics/positions.hpp"
#include "analytics/risk_frame.hpp"
#include "analytics/valuation_result.hpp"

namespace zadezozad::analytics {

// The one-line summaries positions and their results print as, e.g.
// "Book('rates', USD, 2 trades)".
std::string describe(const Trade& trade);
std::string describe(const Book& book);
std::string describe(const Portfolio& portfolio);
std::string describe(const ValuationResult& result);
std::string describe(const RiskFrame& frame);

}  // namespace zadezozad::analytics
