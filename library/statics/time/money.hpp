#pragma once

#include <expected>
#include <string>

#include "core/active_real.hpp"
#include "statics/time/currency.hpp"

namespace zadezozad::time {

struct MoneyError {
    std::string first;   // currency code of the first amount
    std::string second;  // currency code of the second amount
    std::string display() const;
};

// An amount in a currency. The amount is an active real so that money built
// inside a recording stays differentiable.
struct Money {
    ActiveReal amount;
    Currency currency;

    // Amounts in different currencies never add up silently.
    static std::expected<void, MoneyError> require_same(const Money& a, const Money& b);
};

}  // namespace zadezozad::time
