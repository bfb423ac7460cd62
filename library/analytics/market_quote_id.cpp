#include "analytics/market_quote_id.hpp"

#include <fmt/format.h>

namespace zadezozad::analytics {

std::string MarketQuoteId::label() const { return curves::quote_label(role, maturity); }

std::string MarketQuoteId::debug() const {
    return fmt::format("MarketQuoteId {{ role: {}, maturity: {} }}", role.debug(), maturity.to_string());
}

namespace quote_diff {

std::pair<std::uint8_t, std::string_view> role_key(const MarketQuoteId& id) {
    const auto code = static_cast<std::uint8_t>(id.role.kind);
    return {code, id.role.kind == curves::CurveRole::Kind::Discount ? std::string_view{} : std::string_view(id.role.name)};
}

std::tuple<std::uint8_t, std::string_view, Date> sort_key(const MarketQuoteId& id) {
    const auto [code, key] = role_key(id);
    return {code, key, id.maturity};
}

}  // namespace quote_diff

}  // namespace zadezozad::analytics
