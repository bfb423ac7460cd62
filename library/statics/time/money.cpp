#include "statics/time/money.hpp"

#include <fmt/format.h>

namespace zadezozad::time {

std::string MoneyError::display() const {
    return fmt::format("currency mismatch: {} vs {} (convert through a rate first)", first, second);
}

std::expected<void, MoneyError> Money::require_same(const Money& a, const Money& b) {
    if (a.currency == b.currency) return {};
    return std::unexpected(MoneyError{a.currency.to_string(), b.currency.to_string()});
}

}  // namespace zadezozad::time
