#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "market/pricing_error.hpp"
#include "statics/fx/fx_error.hpp"

namespace zadezozad::instruments {

// The failures of a cross-currency swap. Pricing and FX-rate failures are
// kept whole (positions convert them by kind), the others by their text.
struct XccyError {
    enum class Kind : std::uint8_t {
        Pricing,          // wrapped PricingError
        Fx,               // wrapped FxError
        Currency,         // text of a CurrencyParseError
        FxIndexMismatch,  // text: "index observes ... but the swap resets ..."
        FxIndex,          // text of an FxIndexError
        Invalid,          // text: a refusal naming the swap
    };

    Kind kind = Kind::Invalid;
    std::variant<std::monostate, market::PricingError, fx::FxError> wrapped;
    std::string text;

    static XccyError pricing(market::PricingError error) {
        XccyError e = of(Kind::Pricing);
        e.wrapped = std::move(error);
        return e;
    }
    static XccyError fx(fx::FxError error) {
        XccyError e = of(Kind::Fx);
        e.wrapped = std::move(error);
        return e;
    }
    static XccyError with_text(Kind kind, std::string text) { return of(kind, std::move(text)); }

    std::string display() const;

private:
    static XccyError of(Kind kind, std::string text = {}) {
        XccyError e;
        e.kind = kind;
        e.text = std::move(text);
        return e;
    }
};

}  // namespace zadezozad::instruments
