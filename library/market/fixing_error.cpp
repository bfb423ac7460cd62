#include "market/fixing_error.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/debug_f64.hpp"
#include "core/debug_quote.hpp"

namespace zadezozad::market {

std::string FixingError::display() const {
    switch (kind) {
        case Kind::SharedName:
            return fmt::format("index name {} is shared by several indices; key the fixing by one of their codes: {}",
                               core::debug_quote(index), fmt::join(codes, ", "));
        case Kind::EmptyKey: return fmt::format("fixing index key is empty: {}", core::debug_quote(index));
        case Kind::NotFinite:
            return fmt::format("fixing of {} on {} must be a finite number, got {}", core::debug_quote(index),
                               date.to_string(), core::debug_f64(value));
    }
    return {};
}

}  // namespace zadezozad::market
