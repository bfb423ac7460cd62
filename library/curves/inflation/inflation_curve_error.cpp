#include "curves/inflation/inflation_curve_error.hpp"

namespace zadezozad::curves {

std::string InflationCurveError::display() const {
    switch (kind) {
        case Kind::Empty: return "inflation curve has no nodes";
        case Kind::NonAscending: return "inflation node dates must be strictly ascending";
        case Kind::NonPositiveLevel: return "index levels must be strictly positive";
        case Kind::NonFiniteLevel: return "index levels must be finite";
        case Kind::SeasonalityLength: return "seasonality must be exactly 12 monthly factors";
        case Kind::SeasonalityFactor: return "seasonality factors must be finite and strictly positive";
    }
    return "unknown inflation curve error";
}

std::string InflationCurveError::debug() const {
    switch (kind) {
        case Kind::Empty: return "Empty";
        case Kind::NonAscending: return "NonAscending";
        case Kind::NonPositiveLevel: return "NonPositiveLevel";
        case Kind::NonFiniteLevel: return "NonFiniteLevel";
        case Kind::SeasonalityLength: return "SeasonalityLength";
        case Kind::SeasonalityFactor: return "SeasonalityFactor";
    }
    return "Unknown";
}

}  // namespace zadezozad::curves
