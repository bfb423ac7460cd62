#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zadezozad::products {

// The key of the FX fixing series of the pair of `a` and `b` in its market
// orientation (the FX pair conventions' base and quote, EURUSD or USDJPY;
// else alphabetical), the series the market publishes and a roll writes;
// none for a code that is no currency.
std::optional<std::string> market_fx_fixing_key(std::string_view a, std::string_view b);

}  // namespace zadezozad::products
