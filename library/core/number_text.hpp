#pragma once

#include <string>

namespace zadezozad::core {

// Numbers inside messages, written the way users type them: the shortest
// decimal that reads back to the same double, never with an exponent ("0",
// "0.25", "1.5", "-1"), and "NaN", "inf", "-inf" for the non-finite values.
std::string plain_decimal(double value);

// The shortest round-tripping mantissa with a lower-case exponent that has
// no plus sign and no leading zeros ("3.2e-5", "1e0", "1.5e-3"); residual
// norms and other quantities that span many magnitudes read this way.
std::string exponent_decimal(double value);

}  // namespace zadezozad::core
