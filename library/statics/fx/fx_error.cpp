#include "statics/fx/fx_error.hpp"

#include <fmt/format.h>

#include "core/debug_f64.hpp"
#include "core/debug_quote.hpp"

namespace zadezozad::fx {

std::string FxError::display() const {
    switch (kind) {
        case Kind::SelfPair: return fmt::format("exchange rate with equal source and target: {}", from);
        case Kind::NoPath: return fmt::format("no FX conversion path from {} to {}", from, to);
        case Kind::InvalidRate:
            return fmt::format("exchange rate from {} to {} must be a finite positive number, got {}", from, to,
                               core::debug_f64(value));
        case Kind::InvalidAmount:
            return fmt::format("conversion of {} from {} to {} is not a finite amount", core::debug_f64(value), from,
                               to);
    }
    return {};
}

std::string FxError::debug() const {
    using core::debug_quote;
    switch (kind) {
        case Kind::SelfPair: return fmt::format("SelfPair({})", debug_quote(from));
        case Kind::NoPath: return fmt::format("NoPath {{ from: {}, to: {} }}", debug_quote(from), debug_quote(to));
        case Kind::InvalidRate:
        case Kind::InvalidAmount:
            return fmt::format("{} {{ from: {}, to: {}, value: {} }}",
                               kind == Kind::InvalidRate ? "InvalidRate" : "InvalidAmount", debug_quote(from),
                               debug_quote(to), core::debug_f64(value));
    }
    return {};
}

}  // namespace zadezozad::fx
