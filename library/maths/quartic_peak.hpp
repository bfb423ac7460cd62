#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace zadezozad::maths {

// Where a reading peaks over an interval, and the value it reads there.
struct Peak {
    double at = 0.0;
    double value = 0.0;
};

namespace quartic_peak_detail {

// The roots of c0 + c1 u + c2 u^2 inside (lo, hi), ascending, into out; returns how many.
inline std::size_t quadratic_roots(double c0, double c1, double c2, double lo, double hi, std::array<double, 2>& out) {
    std::size_t count = 0;
    const auto keep = [&](double u) {
        if (u > lo && u < hi) out[count++] = u;
    };
    if (c2 == 0.0) {
        if (c1 != 0.0) keep(-c0 / c1);
        return count;
    }
    const double disc = c1 * c1 - 4.0 * c2 * c0;
    if (disc < 0.0) return count;
    // The root away from cancellation first, the other from the product of the two.
    const double q = -0.5 * (c1 + std::copysign(std::sqrt(disc), c1));
    const double r1 = q / c2;
    const double r2 = q != 0.0 ? c0 / q : r1;
    keep(std::min(r1, r2));
    if (r2 != r1) keep(std::max(r1, r2));
    return count;
}

}  // namespace quartic_peak_detail

// The largest value over [a, b] of a reading that is a polynomial of degree
// at most four there (a spline in time, or one times time), given its values
// at the ends. Five reads at equal steps fix the polynomial; its slope, a
// cubic, is monotone between the roots of its own slope, so each sign change
// is bisected to the last bit. The answer is the reading itself at the ends
// and at those points, never the fitted polynomial's value, so it is what a
// query at that time returns. A caller after the highest of many intervals
// passes the highest so far as `beat`: where the polynomial's Bernstein
// coefficients, which bound it, stay below that (by more than the fit's
// rounding), no peak is looked for and the higher end is the answer. Five
// reads at most and no allocation.
template <class Read>
Peak quartic_peak(const Read& read, double a, double b, double y_a, double y_b,
                  double beat = -std::numeric_limits<double>::infinity()) {
    const double step = (b - a) / 4.0;
    const std::array<double, 5> y{y_a, read(a + step), read(a + 2.0 * step), read(a + 3.0 * step), y_b};
    Peak best = y_b > y_a ? Peak{b, y_b} : Peak{a, y_a};
    // Forward differences at unit steps u = 0 .. 4, then the power basis in u.
    const double d1 = y[1] - y[0];
    const double d2 = y[2] - 2.0 * y[1] + y[0];
    const double d3 = y[3] - 3.0 * y[2] + 3.0 * y[1] - y[0];
    const double d4 = y[4] - 4.0 * y[3] + 6.0 * y[2] - 4.0 * y[1] + y[0];
    const double c1 = d1 - d2 / 2.0 + d3 / 3.0 - d4 / 4.0;
    const double c2 = d2 / 2.0 - d3 / 2.0 + d4 * 11.0 / 24.0;
    const double c3 = d3 / 6.0 - d4 / 4.0;
    const double c4 = d4 / 24.0;
    // Bernstein coefficients over x = u / 4 in [0, 1] (the ends are y_a and y_b).
    const double a1 = 4.0 * c1;
    const double a2 = 16.0 * c2;
    const double a3 = 64.0 * c3;
    const double bound = std::max({y[0] + a1 / 4.0, y[0] + a1 / 2.0 + a2 / 6.0,
                                   y[0] + 0.75 * a1 + a2 / 2.0 + a3 / 4.0, y[0], y[4]});
    double scale = 0.0;
    for (const double v : y) scale = std::max(scale, std::fabs(v));
    if (bound + 64.0 * std::numeric_limits<double>::epsilon() * scale <= beat) return best;
    const auto slope = [&](double u) { return c1 + u * (2.0 * c2 + u * (3.0 * c3 + u * 4.0 * c4)); };

    std::array<double, 2> bends{};
    const std::size_t n_bends = quartic_peak_detail::quadratic_roots(2.0 * c2, 6.0 * c3, 12.0 * c4, 0.0, 4.0, bends);
    std::array<double, 4> edges{0.0, 4.0, 4.0, 4.0};
    for (std::size_t k = 0; k < n_bends; ++k) edges[k + 1] = bends[k];
    edges[n_bends + 1] = 4.0;
    for (std::size_t k = 0; k <= n_bends; ++k) {
        double lo = edges[k];
        double hi = edges[k + 1];
        // A peak inside is where the slope falls through zero.
        if (!(slope(lo) > 0.0 && slope(hi) < 0.0)) continue;
        while (true) {
            const double mid = 0.5 * (lo + hi);
            if (!(mid > lo && mid < hi)) break;
            if (slope(mid) > 0.0) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        const double at = a + step * (0.5 * (lo + hi));
        const double value = read(at);
        if (value > best.value) best = {at, value};
    }
    return best;
}

// The same over [a, b], reading its ends too.
template <class Read>
Peak quartic_peak(const Read& read, double a, double b) {
    return quartic_peak(read, a, b, read(a), read(b));
}

}  // namespace zadezozad::maths
