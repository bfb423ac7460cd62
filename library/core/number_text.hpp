#pragma once

#include <string>

namespace zadezozad::core {

// Numbers inside messages, written the way users type them: the shortest
// decimal that reads back to the same double, without an exponent from 1e-7
// up to 1e21 ("0", "0.25", "1.5", "-1"), with one outside it so that no
// message spells out hundreds of digits ("1e+308", "5e-324"), and "NaN",
// "inf", "-inf" for the non-finite values.
std::string plain_decimal(double value);

// The value rounded to `digits` significant digits (1 to 17), written as
// plain_decimal writes, trailing zeros dropped, and never with more digits
// than plain_decimal gives: 100 x a typed decimal without its binary noise
// ("4.3" for 4.299999999999997).
std::string significant_decimal(double value, int digits);

// The same digits never with an exponent, however many zeros that takes
// (1e23 as a 1 and 23 zeros): the debug forms that show an amount as written.
std::string full_decimal(double value);

// The shortest round-tripping mantissa with a lower-case exponent that has
// no plus sign and no leading zeros ("3.2e-5", "1e0", "1.5e-3"); residual
// norms and other quantities that span many magnitudes read this way.
std::string exponent_decimal(double value);

}  // namespace zadezozad::core
