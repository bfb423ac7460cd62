#include "analytics/pnl/quote_diff.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zadezozad::analytics {

namespace {

std::string debug_list(const std::vector<MarketQuoteId>& ids) {
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) out += ", ";
        out += ids[i].debug();
    }
    return out + "]";
}

// The sort key, then the calibration's key: two calibrations' quotes of one
// role and date come out in the same order whatever order they were pinned in.
bool before(const MarketQuoteId& a, const MarketQuoteId& b) {
    const auto ka = quote_diff::sort_key(a);
    const auto kb = quote_diff::sort_key(b);
    if (ka != kb) return ka < kb;
    return a.calibration < b.calibration;
}

void sort_ids(std::vector<MarketQuoteId>& ids) { std::stable_sort(ids.begin(), ids.end(), before); }

// How column `column` is matched across markets: by its quoted tenor, by its
// turn's window, or by its date. A turn's column is labelled by its end or,
// on a close where another quote solves that end, by its start; its window
// is the same on either close, and no dated quote reads as one.
std::string maturity_text(const curves::CalibrationJacobian& jacobian, std::size_t column) {
    if (const auto& tenor = jacobian.quoted()[column]) return "tenor:" + tenor->normalized().to_string();
    if (const auto window = jacobian.turn_window(column)) {
        return fmt::format("turn:{}:{}", window->first.to_string(), window->second.to_string());
    }
    return "date:" + jacobian.col_labels()[column].second.to_string();
}

}  // namespace

std::string QuoteDiffError::display() const {
    if (kind == Kind::DuplicateQuote) {
        return fmt::format("the {} context quotes {} from more than one calibration system", side, id->debug());
    }
    return fmt::format("quote sets are misaligned: {} id(s) only in base {}, {} only in target {}", only_in_base.size(),
                       debug_list(only_in_base), only_in_target.size(), debug_list(only_in_target));
}

namespace quote_diff {

std::expected<QuoteMap, QuoteDiffError> quote_map(const std::vector<curves::CalibrationJacobian>& jacobians,
                                                   std::string_view side) {
    QuoteMap map;
    for (const auto& jacobian : jacobians) {
        const auto& columns = jacobian.col_labels();
        const auto& quoted = jacobian.quoted();
        const auto& levels = jacobian.quote_values();
        const std::size_t n = std::min({columns.size(), quoted.size(), levels.size()});
        for (std::size_t i = 0; i < n; ++i) {
            MarketQuoteId id{columns[i].first, columns[i].second, jacobian.pinned_key()};
            const auto [code, key] = role_key(id);
            MatchKey match{code, std::string(key), maturity_text(jacobian, i), id.calibration};
            if (map.index.contains(match)) {
                return std::unexpected(QuoteDiffError{QuoteDiffError::Kind::DuplicateQuote, {}, {}, std::string(side), id});
            }
            map.index.emplace(match, map.entries.size());
            map.entries.emplace_back(std::move(match), QuoteEntry{std::move(id), levels[i]});
        }
    }
    return map;
}

std::expected<std::vector<QuoteMove>, QuoteDiffError> market_quote_diff(
    const std::vector<curves::CalibrationJacobian>& base, const std::vector<curves::CalibrationJacobian>& target) {
    auto base_map = quote_map(base, "base");
    if (!base_map) return std::unexpected(std::move(base_map.error()));
    auto target_map = quote_map(target, "target");
    if (!target_map) return std::unexpected(std::move(target_map.error()));
    QuoteDiffError misaligned{QuoteDiffError::Kind::Misaligned, {}, {}, {}, {}};
    for (const auto& [key, entry] : base_map->entries) {
        if (!target_map->index.contains(key)) misaligned.only_in_base.push_back(entry.id);
    }
    for (const auto& [key, entry] : target_map->entries) {
        if (!base_map->index.contains(key)) misaligned.only_in_target.push_back(entry.id);
    }
    if (!misaligned.only_in_base.empty() || !misaligned.only_in_target.empty()) {
        sort_ids(misaligned.only_in_base);
        sort_ids(misaligned.only_in_target);
        return std::unexpected(std::move(misaligned));
    }
    std::vector<QuoteMove> moves;
    moves.reserve(base_map->entries.size());
    for (const auto& [key, entry] : base_map->entries) {
        moves.push_back({entry.id, entry.level, target_map->entries[target_map->index.at(key)].second.level});
    }
    std::stable_sort(moves.begin(), moves.end(), [](const auto& a, const auto& b) { return before(a.id, b.id); });
    return moves;
}

}  // namespace quote_diff

}  // namespace zadezozad::analytics
