#include "statics/recipes/collateral_spec.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zadezozad::recipes {

namespace {

std::strong_ordering bytewise(std::string_view a, std::string_view b) {
    const auto as_unsigned = [](char c) { return static_cast<unsigned char>(c); };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (const auto c = as_unsigned(a[i]) <=> as_unsigned(b[i]); c != 0) return c;
    }
    return a.size() <=> b.size();
}

// FNV-1a over one code, its length mixed in first.
std::size_t mix(std::size_t h, std::string_view text) {
    constexpr std::size_t prime = 1099511628211ull;
    std::size_t length = text.size();
    for (int i = 0; i < 8; ++i, length >>= 8) h = (h ^ (length & 0xff)) * prime;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * prime;
    return h;
}

}  // namespace

std::string CollateralSpec::to_string() const {
    if (is_cash()) return fmt::format("cash({})", cashflow_ccy.view());
    return fmt::format("{}-in-{}", cashflow_ccy.view(), collateral_ccy.view());
}

std::string CollateralSpec::debug() const {
    return fmt::format("CollateralSpec {{ cashflow_ccy: {}, collateral_ccy: {} }}", cashflow_ccy.debug(),
                       collateral_ccy.debug());
}

std::strong_ordering operator<=>(const CollateralSpec& a, const CollateralSpec& b) {
    if (const auto c = bytewise(a.cashflow_ccy.view(), b.cashflow_ccy.view()); c != 0) return c;
    return bytewise(a.collateral_ccy.view(), b.collateral_ccy.view());
}

std::size_t CollateralSpecHash::hash(std::string_view cashflow, std::string_view collateral) {
    return mix(mix(14695981039346656037ull, cashflow), collateral);
}

}  // namespace zadezozad::recipes
