/*
 * Builds the one-line text for a context by appending one section per group of pinned inputs to a
 * single string.
 */
#include "market/market_context_summary.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <vector>

namespace zadezozad::market {
namespace {

// The keys come in by value, so they can be sorted here; sorting makes the text independent of map
// iteration order. With no keys it returns before writing even the separator.
void add_section(std::string& out, std::string_view name, std::vector<std::string> keys) {
    if (keys.empty()) return;
    std::sort(keys.begin(), keys.end());
    out += fmt::format("; {}: {}", name, fmt::join(keys, ", "));
}

template <class Map>
std::vector<std::string> text_keys(const Map& map) {
    std::vector<std::string> keys;
    for (const auto& entry : map) keys.push_back(entry.first);
    return keys;
}

}  // namespace

std::string describe(const MarketContext& context) {
    std::string out = "MarketContext(" + context.valuation_date.to_string();
    std::vector<std::string> discount;
    // An own-currency key reads as its code; a cross key as "TRY-in-USD".
    for (const auto& [key, curve] : context.discount) {
        discount.push_back(key.is_cash() ? std::string(key.cashflow_ccy.view()) : key.to_string());
    }
    add_section(out, "discount", std::move(discount));
    // Projection curves are many (one per index tenor), so they are counted.
    if (context.projection.size() > 0) out += fmt::format("; projection: {}", context.projection.size());
    add_section(out, "inflation", text_keys(context.inflation));
    add_section(out, "credit", text_keys(context.credit.curves));
    std::vector<std::string> vols = text_keys(context.swaption_vols);
    // FX surfaces are keyed by a pair and share the section with swaption keys, so the sort mixes
    // them: EUR, EUR/USD, USD.
    for (const auto& entry : context.fx_vols) vols.push_back(entry.first.first + "/" + entry.first.second);
    add_section(out, "vols", std::move(vols));
    return out + ")";
}

}  // namespace zadezozad::market
