#include <fmt/format.h>

#include "core/debug_quote.hpp"
#include "statics/bonds/counterparties.hpp"
#include "statics/bonds/securities.hpp"

namespace zadezozad::bonds {
namespace {

template <class Map>
std::string key_list(const Map& map) {
    std::string out = "[";
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!first) out += ", ";
        out += core::debug_quote(key);
        first = false;
    }
    return out + "]";
}

}  // namespace

std::string Securities::debug() const {
    return fmt::format("Securities {{ fixed: {}, floating: {} }}", key_list(fixed_), key_list(floating_));
}

std::string Counterparties::debug() const { return fmt::format("Counterparties {{ acronyms: {} }}", key_list(records_)); }

}  // namespace zadezozad::bonds
