/*
 * Renders a PositionError as text in two ways: display gives a sentence for the user and debug a
 * structural form with the variant's name. Both switch on kind, which decides where the details
 * come from: the error held in wrapped, read through wrapped_text, or the strings text and other,
 * whose meaning changes with the kind. A new kind therefore needs a case in both methods and in
 * variant_name.
 */
#include "analytics/position_error.hpp"

#include <fmt/format.h>

#include "core/debug_quote.hpp"

namespace zadezozad::analytics {

namespace {

// The display text (or, with `debug`, the structural form) of the wrapped error.
std::string wrapped_text(const PositionError& e, bool debug) {
    // The lambda is instantiated once per alternative, so the branches must be if constexpr:
    // WrappedError holds both texts as fields, while the remaining error types must offer debug()
    // and display() methods. The decay strips the const reference from w's type, without which
    // neither is_same test would match.
    return std::visit(
        [debug](const auto& w) -> std::string {
            using T = std::decay_t<decltype(w)>;
            // With nothing wrapped the text is empty, and a caller's message ends after its colon.
            if constexpr (std::is_same_v<T, std::monostate>) {
                return {};
            } else if constexpr (std::is_same_v<T, WrappedError>) {
                return debug ? w.debug : w.display;
            } else {
                return debug ? w.debug() : w.display();
            }
        },
        e.wrapped);
}

// Used for the parenthesised forms in debug; the forms with named fields spell their variant name
// in their own format string.
std::string_view variant_name(PositionError::Kind kind) {
    using K = PositionError::Kind;
    switch (kind) {
        case K::Build: return "Build";
        case K::Pricing: return "Pricing";
        case K::Fx: return "Fx";
        case K::Currency: return "Currency";
        case K::MixedBaseCurrency: return "MixedBaseCurrency";
        case K::Risk: return "Risk";
        case K::DuplicateTradeId: return "DuplicateTradeId";
        case K::FxIndex: return "FxIndex";
        case K::FxInstrument: return "FxInstrument";
        case K::UnresolvedStrike: return "UnresolvedStrike";
        case K::TradeNotFound: return "TradeNotFound";
        case K::BondTrs: return "BondTrs";
        case K::MissingBookingField: return "MissingBookingField";
    }
    return "Build";
}

}  // namespace

std::string PositionError::display() const {
    using core::debug_quote;
    switch (kind) {
        case Kind::Build:
            // For Build, text is the id of the failing trade, and an empty one selects the wording
            // without an id.
            if (!text.empty()) {
                return fmt::format("trade build failed for trade {}: {}", debug_quote(text), wrapped_text(*this, false));
            }
            return fmt::format("trade build failed: {}", wrapped_text(*this, false));
        case Kind::Pricing: return fmt::format("trade pricing failed: {}", wrapped_text(*this, false));
        case Kind::Fx: return fmt::format("book FX translation failed: {}", wrapped_text(*this, false));
        case Kind::Currency: return fmt::format("invalid reporting currency: {}", text);
        case Kind::MixedBaseCurrency:
            // The order matters: text is the currency met as first and other the one that differs,
            // as debug labels them.
            return fmt::format(
                "portfolio spans distinct base currencies ({} vs {}); cross-book multi-currency aggregation is out "
                "of scope",
                text, other);
        case Kind::Risk: return fmt::format("risk read-back failed: {}", wrapped_text(*this, false));
        case Kind::DuplicateTradeId:
            return fmt::format("trade id {} already exists in this book; ids are distinct within a book",
                               debug_quote(text));
        case Kind::FxIndex: return fmt::format("fx index mismatch: {}", text);
        case Kind::FxInstrument: return fmt::format("fx instrument failure: {}", text);
        case Kind::UnresolvedStrike:
            return fmt::format(
                "cannot risk an FX option struck at the delta label {}: the strike re-solves from the market at "
                "every valuation, so its risk is degenerate \u2014 fix the strike first with "
                "FxOption::resolve_strike(ctx)",
                debug_quote(text));
        case Kind::TradeNotFound: return fmt::format("no trade with id {} in this book", debug_quote(text));
        case Kind::BondTrs: {
            // The swap's own error already says it is the bond TRS that failed.
            std::string inner = wrapped_text(*this, false);
            // The match is case-sensitive and includes the trailing space. An inner text of "bond
            // TRS leg failed" is returned unchanged, while "no repo curve" becomes "bond TRS
            // pricing failed: no repo curve".
            if (inner.starts_with("bond TRS ")) return inner;
            return fmt::format("bond TRS pricing failed: {}", inner);
        }
        // Here text names the missing field and other the remedy, the labels debug gives them.
        case Kind::MissingBookingField: return fmt::format("Book.book: no {} \u2014 build the product with {}", text, other);
    }
    return {};
}

std::string PositionError::debug() const {
    using core::debug_quote;
    const std::string_view name = variant_name(kind);
    switch (kind) {
        case Kind::Build:
        case Kind::Pricing:
        case Kind::Fx:
        case Kind::Risk:
        // Passing true picks the wrapped error's structural form, so the nesting stays structural
        // all the way down instead of mixing in display sentences.
        case Kind::BondTrs: return fmt::format("{}({})", name, wrapped_text(*this, true));
        case Kind::Currency:
        case Kind::DuplicateTradeId:
        case Kind::FxIndex:
        case Kind::FxInstrument:
        // These kinds carry a single string, quoted so that an empty text or odd characters in an
        // id remain visible.
        case Kind::TradeNotFound: return fmt::format("{}({})", name, debug_quote(text));
        case Kind::MixedBaseCurrency:
            // Doubled braces are fmt's escape for a literal brace, so the output has one pair
            // around the named fields.
            return fmt::format("MixedBaseCurrency {{ first: {}, other: {} }}", debug_quote(text), debug_quote(other));
        case Kind::UnresolvedStrike: return fmt::format("UnresolvedStrike {{ label: {} }}", debug_quote(text));
        case Kind::MissingBookingField:
            return fmt::format("MissingBookingField {{ field: {}, remedy: {} }}", debug_quote(text), debug_quote(other));
    }
    return {};
}

}  // namespace zadezozad::analytics
