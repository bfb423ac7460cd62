#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "statics/fx/fx_error.hpp"
#include "market/market_input_id.hpp"
#include "market/pricing_error.hpp"

namespace zadezozad::analytics {

using TradeId = std::string;

// A lower area's error carried as the two texts it prints: its display text
// and its structural debug form.
struct WrappedError {
    std::string display;
    std::string debug;

    template <class E>
    static WrappedError of(const E& error) {
        return {error.display(), error.debug()};
    }
};

// The failures of positions, risk and measures.
struct PositionError {
    enum class Kind : std::uint8_t {
        Build,                // wrapped product error; text: the trade's id, when known
        Pricing,              // market::PricingError
        Fx,                   // fx::FxError
        Currency,             // text: the refused code
        MixedBaseCurrency,    // text: first, other: the differing one
        Risk,                 // market::RiskError
        DuplicateTradeId,     // text: the id
        FxIndex,              // text
        FxInstrument,         // text
        UnresolvedStrike,     // text: the delta label
        TradeNotFound,        // text: the id
        BondTrs,              // wrapped bond TRS error
        MissingBookingField,  // text: the field, other: the remedy
    };

    Kind kind;
    std::variant<std::monostate, WrappedError, market::PricingError, fx::FxError, market::RiskError> wrapped;
    std::string text;
    std::string other;

    template <class E>
    static PositionError build(const E& error) {
        return {Kind::Build, WrappedError::of(error), {}, {}};
    }
    // A booked trade's build failure, naming the trade.
    template <class E>
    static PositionError build_of_trade(std::string_view trade_id, const E& error) {
        return {Kind::Build, WrappedError::of(error), std::string(trade_id), {}};
    }
    template <class E>
    static PositionError bond_trs(const E& error) {
        return {Kind::BondTrs, WrappedError::of(error), {}, {}};
    }
    static PositionError pricing(market::PricingError error) { return {Kind::Pricing, std::move(error), {}, {}}; }
    static PositionError fx(fx::FxError error) { return {Kind::Fx, std::move(error), {}, {}}; }
    static PositionError risk(market::RiskError error) { return {Kind::Risk, std::move(error), {}, {}}; }
    // Currency, DuplicateTradeId, FxIndex, FxInstrument, UnresolvedStrike, TradeNotFound.
    static PositionError with_text(Kind kind, std::string_view text) { return {kind, {}, std::string(text), {}}; }
    static PositionError mixed_base_currency(std::string_view first, std::string_view other) {
        return {Kind::MixedBaseCurrency, {}, std::string(first), std::string(other)};
    }
    static PositionError missing_booking_field(std::string_view field, std::string_view remedy) {
        return {Kind::MissingBookingField, {}, std::string(field), std::string(remedy)};
    }

    std::string display() const;
    // Build(..), Currency("usd"), MixedBaseCurrency { first: "USD", other: "EUR" }, ...
    std::string debug() const;
};

}  // namespace zadezozad::analytics
