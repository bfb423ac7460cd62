#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zadezozad::core {

// Rates, spreads and margins the library takes as decimals: a magnitude of 1
// or more is a percentage typed as a number (3.65 for 3.65%), never a rate
// any market quotes. The refusal every door shares names the input and shows
// the decimal that was meant: "fixed rate 3.65: rates are decimals (0.0365 is
// 3.65%)". Nothing for a decimal; a value that is not finite is refused as such.
std::optional<std::string> percent_rate_refusal(std::string_view input, double rate);

// The rule's own words for a finite `rate` of magnitude 1 or more, "rates are
// decimals (0.0365 is 3.65%)", for a refusal that places the value itself.
std::string decimal_rate_rule(double rate);

// The decimal a percentage meant, with the digits as typed: 2.41 reads
// "0.0241", not the quotient's 0.024100000000000003.
std::string percent_as_decimal(double percent);

}  // namespace zadezozad::core
