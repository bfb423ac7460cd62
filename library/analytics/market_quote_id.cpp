#include "analytics/market_quote_id.hpp"

#include <fmt/format.h>

namespace zadezozad::analytics {

std::string MarketQuoteId::label() const {
    // Built by appending rather than formatting: a quote ladder labels every row.
    using K = curves::CurveRole::Kind;
    std::string_view prefix;
    switch (role.kind) {
        case K::Discount: prefix = "discount"; break;
        case K::Forward: break;
        case K::Credit: prefix = "credit:"; break;
        case K::Repo: prefix = "repo:"; break;
        case K::SecuritySpread: prefix = "sec_spread:"; break;
        case K::Inflation: prefix = "inflation:"; break;
    }
    const std::string date = maturity.to_string();
    const std::string_view name = role.kind == K::Discount ? std::string_view{} : std::string_view(role.name);
    std::string out;
    out.reserve(prefix.size() + name.size() + 1 + date.size());
    out.append(prefix).append(name).append(1, ':').append(date);
    return out;
}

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
