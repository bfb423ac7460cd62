#pragma once

#include <cstdint>
#include <string>

namespace zadezozad::curves {

// Why an inflation curve could not be built or given a seasonality.
struct InflationCurveError {
    enum class Kind : std::uint8_t {
        Empty,
        NonAscending,
        NonPositiveLevel,
        NonFiniteLevel,
        SeasonalityLength,
        SeasonalityFactor,
    };

    Kind kind;

    std::string display() const;
    std::string debug() const;  // the variant's name
    friend bool operator==(const InflationCurveError&, const InflationCurveError&) = default;
};

}  // namespace zadezozad::curves
