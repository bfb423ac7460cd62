#pragma once

#include <cstdint>
#include <string>

namespace zadezozad::fx {

// Failures of FX rates and of the rate book.
struct FxError {
    enum class Kind : std::uint8_t {
        SelfPair,       // from: the code of both sides
        NoPath,         // from, to: the codes asked for
        InvalidRate,    // from, to, value: a rate that is NaN, infinite or zero
        InvalidAmount,  // from, to, value: an amount whose conversion is not finite
    };
    Kind kind;
    std::string from;
    std::string to;
    double value = 0.0;

    std::string display() const;
    std::string debug() const;
};

}  // namespace zadezozad::fx
