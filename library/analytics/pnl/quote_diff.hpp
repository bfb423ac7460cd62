#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "analytics/market_quote_id.hpp"
#include "curves/calibration_core/calibration_jacobian.hpp"

namespace zadezozad::analytics {

// One calibration quote's level in the base and in the target market.
struct QuoteMove {
    MarketQuoteId id;
    double base;
    double target;
};

struct QuoteDiffError {
    enum class Kind : std::uint8_t { Misaligned, DuplicateQuote };
    Kind kind;
    std::vector<MarketQuoteId> only_in_base;    // Misaligned
    std::vector<MarketQuoteId> only_in_target;  // Misaligned
    std::string side;                           // DuplicateQuote
    std::optional<MarketQuoteId> id;            // DuplicateQuote

    std::string display() const;
};

namespace quote_diff {

// (role code, key text, "tenor:2W", "turn:2027-12-31:2028-01-03" (a turn's
// window, whichever of its dates labels it) or "date:2030-01-02", the
// calibration's key): how quotes of two markets pair up. Quotes of different
// calibrations never pair, even where role, tenor and date agree.
using MatchKey = std::tuple<std::uint8_t, std::string, std::string, std::optional<recipes::CollateralSpec>>;

struct QuoteEntry {
    MarketQuoteId id;
    double level;
};

// The quotes of a context's Jacobians in Jacobian, then column order, and
// their index by match key; a key quoted twice is DuplicateQuote on `side`.
struct QuoteMap {
    std::vector<std::pair<MatchKey, QuoteEntry>> entries;
    std::map<MatchKey, std::size_t> index;
};
std::expected<QuoteMap, QuoteDiffError> quote_map(const std::vector<curves::CalibrationJacobian>& jacobians,
                                                   std::string_view side);

// Every quote's move, sorted (stably) by role, key and maturity, quotes of
// one date by their calibration's key; quote sets that do not pair up are
// refused listing every offender on both sides.
std::expected<std::vector<QuoteMove>, QuoteDiffError> market_quote_diff(
    const std::vector<curves::CalibrationJacobian>& base, const std::vector<curves::CalibrationJacobian>& target);

}  // namespace quote_diff

}  // namespace zadezozad::analytics
