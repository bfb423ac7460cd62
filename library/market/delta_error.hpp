#pragma once

#include <cstdint>
#include <string>

namespace zadezozad::market {

// Failures of the conversions between FX strikes and deltas.
struct DeltaError {
    enum class Kind : std::uint8_t {
        Invalid,      // text: what is wrong with the inputs
        SolveFailed,  // delta: no strike brackets it
    };
    Kind kind = Kind::Invalid;
    std::string text;
    double delta = 0.0;

    static DeltaError invalid(std::string detail) { return {Kind::Invalid, std::move(detail)}; }
    static DeltaError solve_failed(double delta) { return {Kind::SolveFailed, {}, delta}; }

    std::string display() const;
};

}  // namespace zadezozad::market
