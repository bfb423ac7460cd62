#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <span>

namespace zadezozad::maths {

// A row that reads three adjacent columns (a second difference), kept as its
// first column and those three entries: written out over every column it
// would be mostly zeros, which each reader of a long grid would pay for.
struct BandRow {
    std::size_t first = 0;
    std::array<double, 3> entries{};

    // The entry at column j; zero off the band.
    double at(std::size_t j) const { return j >= first && j - first < 3 ? entries[j - first] : 0.0; }

    // `start` plus the row at `weight` times v: the sum the full row gives
    // when summed over its columns in order. Off the band each product is a
    // zero, which leaves the sum as it was: a sum begun at +0 or any nonzero
    // `start` is never -0 (never pass -0). That holds only where v is finite
    // there (0 * inf is NaN): `finite` says whether every entry of v is.
    double dot(std::span<const double> v, double weight, bool finite, double start = 0.0) const {
        double sum = start;
        if (finite) {
            for (std::size_t k = 0; k < 3 && first + k < v.size(); ++k) sum += entries[k] * weight * v[first + k];
            return sum;
        }
        for (std::size_t j = 0; j < v.size(); ++j) sum += at(j) * weight * v[j];
        return sum;
    }
    // `start` plus |entry * weight * v| over the row's columns, in order, by
    // the same reading.
    double abs_dot(std::span<const double> v, double weight, bool finite, double start = 0.0) const {
        double sum = start;
        if (finite) {
            for (std::size_t k = 0; k < 3 && first + k < v.size(); ++k) sum += std::fabs(entries[k] * weight * v[first + k]);
            return sum;
        }
        for (std::size_t j = 0; j < v.size(); ++j) sum += std::fabs(at(j) * weight * v[j]);
        return sum;
    }
};

inline bool all_finite(std::span<const double> v) {
    for (const double x : v) {
        if (!std::isfinite(x)) return false;
    }
    return true;
}

}  // namespace zadezozad::maths
