#include "market/fixing_error.hpp"

#include <fmt/format.h>

#include "core/debug_f64.hpp"
#include "core/decimal_rate.hpp"
#include "core/number_text.hpp"
#include "core/debug_quote.hpp"
#include "statics/indices/index_registry.hpp"

namespace zadezozad::market {

std::string FixingError::display() const {
    switch (kind) {
        case Kind::SharedName:
            return indices::registry::SharedIndexName{index, codes}.display();
        case Kind::EmptyKey: return fmt::format("fixing index key is empty: {}", core::debug_quote(index));
        case Kind::UnknownIndex:
            return fmt::format("fixing index {} is not a registered index: name it by registry code (\"USD-SOFR\") "
                               "or index name (\"SOFR\"), or register it first with register_index",
                               core::debug_quote(index));
        case Kind::NotPositivePrint:
            return fmt::format("fixing of {} on {} is a price-index print and must be positive, got {}",
                               core::debug_quote(index), date.to_string(), core::debug_f64(value));
        case Kind::SecurityNamesIndex:
            return fmt::format("security id {} is also an index name or code, so its prices would be read as that "
                               "index's fixings: give the security an id no index carries",
                               core::debug_quote(index));
        case Kind::NotPositivePrice:
            return fmt::format("price of security {} on {} must be a positive finite clean price per 100, got {}",
                               core::debug_quote(index), date.to_string(), core::debug_f64(value));
        case Kind::NotPositiveFxRate:
            return fmt::format("fixing of {} on {} is an FX rate and must be a positive finite number, got {}",
                               core::debug_quote(index), date.to_string(), core::debug_f64(value));
        case Kind::PercentRate:
            return fmt::format("fixing {} of {} on {}: {}", core::plain_decimal(value), core::debug_quote(index),
                               date.to_string(), core::decimal_rate_rule(value));
        case Kind::NotFinite:
            return fmt::format("fixing of {} on {} must be a finite number, got {}", core::debug_quote(index),
                               date.to_string(), core::debug_f64(value));
    }
    return {};
}

}  // namespace zadezozad::market
