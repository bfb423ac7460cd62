/*
 * Measures, over one segment, what a credit integral gains when survival or the discount factor
 * bends away from its chord, the curve straight in logs between the segment's ends. The integrals
 * are weighted sums over the same fixed points on [0, 1]. bend_moments handles bending survival,
 * the discount_gain functions a bending discount factor, the cross_gain functions both at once.
 * discount_moments reduces a discount bend once, for discount_gain_value to reuse with differing
 * survival ends. Partials in the ends run q0, q1, p0, p1.
 */
#include "instruments/credit/cds/segment_bends.hpp"

namespace zadezozad::instruments::credit {

// Takes one exp for each mirrored pair of points, since the values at x and 1 - x multiply to
// exp(l0 + l1). With l0 = 0 and l1 = -0.2, x = 0.25 gives exp(-0.05) and its mirror exp(-0.2) /
// exp(-0.05) = exp(-0.15). This needs an even number of points, symmetric about one half.
std::array<double, kBendPoints> bend_exponentials(double l0, double l1) {
    std::array<double, kBendPoints> out{};
    const double both = std::exp(l0 + l1);
    for (std::size_t k = 0; k < kBendPoints / 2; ++k) {
        out[k] = std::exp(l0 + (l1 - l0) * kBendPointsAt[k]);
        out[kBendPoints - 1 - k] = both / out[k];
    }
    return out;
}

BendMoments bend_moments(const std::array<double, kBendPoints>& inner, const std::array<double, kBendPoints>& chord,
                         double p0, double p1, double lp0, double lp1, double q0, double q1) {
    BendMoments m;
    const std::array<double, kBendPoints> discount = bend_exponentials(lp0, lp1);
    for (std::size_t k = 0; k < kBendPoints; ++k) {
        const double x = kBendPointsAt[k];
        const double we = kBendWeights[k] * discount[k];
        const double excess = inner[k] - chord[k];
        m.a += we * excess;
        m.c += we * excess * x;
        // The chord is q0^(1 - x) q1^x, so its derivative in q0 is chord (1 - x) / q0, and it
        // enters the excess with a minus sign. The discount factor has the same form in p0 and p1,
        // hence the last two entries. The divisions need all four ends nonzero.
        const std::array<double, 4> ends{-we * chord[k] * (1.0 - x) / q0, -we * chord[k] * x / q1,
                                         we * excess * (1.0 - x) / p0, we * excess * x / p1};
        m.a_partials[k] = we;
        m.c_partials[k] = we * x;
        for (std::size_t j = 0; j < 4; ++j) {
            m.a_partials[kBendPoints + j] += ends[j];
            m.c_partials[kBendPoints + j] += ends[j] * x;
        }
    }
    return m;
}

DiscountGain discount_gain(const DiscountBend& bend, double q0, double q1, double lq0, double lq1, double length,
                           double elapsed) {
    DiscountGain g;
    // Certain default at the start, or none: no time for the factor to bend.
    if (!(q0 > 0.0) || !(q1 > 0.0)) return g;
    const double hhat = lq0 - lq1;
    // Survival's chord at the points, which pair up about the middle.
    std::array<double, kBendPoints> survival{};
    for (std::size_t k = 0; k < kBendPoints / 2; ++k) {
        survival[k] = std::exp(lq0 - hhat * kBendPointsAt[k]);
        survival[kBendPoints - 1 - k] = q0 * q1 / survival[k];
    }
    double d_lq0 = 0.0, d_lq1 = 0.0, e_lq0 = 0.0, e_lq1 = 0.0;
    double d_p0 = 0.0, d_p1 = 0.0, e_p0 = 0.0, e_p1 = 0.0;
    for (std::size_t k = 0; k < kBendPoints; ++k) {
        const double x = kBendPointsAt[k];
        const double time = elapsed + length * x;
        const double wq = kBendWeights[k] * survival[k];
        const double term = wq * bend.excess[k];
        g.density += term;
        g.elapsed += term * time;
        // Survival's chord in its end logs; h_hat in both.
        d_lq0 += term * (1.0 + hhat * (1.0 - x));
        d_lq1 += term * (-1.0 + hhat * x);
        e_lq0 += term * time * (1.0 + hhat * (1.0 - x));
        e_lq1 += term * time * (-1.0 + hhat * x);
        // The excess in the point's factor, and against the chord in P0, P1.
        g.density_inner[k] = hhat * wq;
        g.elapsed_inner[k] = hhat * wq * time;
        const double c0 = bend.chord_p0[k];
        const double c1 = bend.chord_p1[k];
        d_p0 -= g.density_inner[k] * c0;
        d_p1 -= g.density_inner[k] * c1;
        e_p0 -= g.elapsed_inner[k] * c0;
        e_p1 -= g.elapsed_inner[k] * c1;
    }
    // The end-log sums already carry h_hat through the product rule, and the inner partials were
    // built with it, so only the two values are scaled here, after the loop.
    g.density *= hhat;
    g.elapsed *= hhat;
    g.density_ends = {d_lq0 / q0, d_lq1 / q1, d_p0, d_p1};
    g.elapsed_ends = {e_lq0 / q0, e_lq1 / q1, e_p0, e_p1};
    return g;
}

// Entry j sums weight times excess times x^j, the term gaining one power of x per entry.
// discount_gain_value reads one entry past its last term, so the moments must number at least
// kGainTerms + 1.
DiscountMoments discount_moments(const DiscountBend& bend) {
    DiscountMoments out;
    for (std::size_t k = 0; k < kBendPoints; ++k) {
        double term = kBendWeights[k] * bend.excess[k];
        for (double& m : out.m) {
            m += term;
            term *= kBendPointsAt[k];
        }
    }
    return out;
}

namespace {

// 1 / (n + 1), the series' steps.
constexpr std::array<double, kGainTerms> kReciprocals = [] {
    std::array<double, kGainTerms> out{};
    for (std::size_t n = 0; n < kGainTerms; ++n) out[n] = 1.0 / double(n + 1);
    return out;
}();

}  // namespace

std::pair<double, double> discount_gain_value(const DiscountBend& bend, const DiscountMoments& moments, double q0,
                                              double q1, double lq0, double lq1, double length, double elapsed) {
    if (!(q0 > 0.0) || !(q1 > 0.0)) return {0.0, 0.0};
    const double hhat = lq0 - lq1;
    if (!(std::fabs(hhat) <= 0.5)) {
        // Steep: the series would need many terms; the points read directly.
        const std::array<double, kBendPoints> survival = bend_exponentials(lq0, lq1);
        double density = 0.0, weighted_time = 0.0;
        for (std::size_t k = 0; k < kBendPoints; ++k) {
            const double term = kBendWeights[k] * survival[k] * bend.excess[k];
            density += term;
            weighted_time += term * (elapsed + length * kBendPointsAt[k]);
        }
        return {hhat * density, hhat * weighted_time};
    }
    // int x^j e^(-h x) (P - chord) dx = sum_n (-h)^n / n! M_(n + j), by
    // Horner, to the term past which what is left is below 1e-11 of it.
    const double size = std::fabs(hhat);
    // A size of 0.01 takes 7 terms, and 0.1 takes 10.
    const std::size_t terms = size < 0.005 ? 4 : size < 0.05 ? 7 : size < 0.2 ? 10 : kGainTerms;
    double s0 = 0.0, s1 = 0.0;
    // Running n downwards nests the factorials: four terms give m0 - h (m1 - h/2 (m2 - h/3 m3)).
    // s1 is the same series with each moment one higher, for the extra x in time.
    for (std::size_t n = terms; n-- > 0;) {
        const double c = -hhat * kReciprocals[n];
        s0 = moments.m[n] + c * s0;
        s1 = moments.m[n + 1] + c * s1;
    }
    return {hhat * q0 * s0, hhat * q0 * (elapsed * s0 + length * s1)};
}

// Sums survival's excess against the rate of change along x of the discount factor's excess times
// time. By the product rule that rate is slope * time + excess * length; without accrued time,
// time is 1 with rate 0 and just the slope is left.
double cross_gain(const DiscountBend& bend, const std::array<double, kBendPoints>& survival_excess, double length,
                  double elapsed, bool accrued_time) {
    double gain = 0.0;
    for (std::size_t k = 0; k < kBendPoints; ++k) {
        const double time = accrued_time ? elapsed + length * kBendPointsAt[k] : 1.0;
        const double d_time = accrued_time ? length : 0.0;
        gain += kBendWeights[k] * survival_excess[k] * (bend.slope[k] * time + bend.excess[k] * d_time);
    }
    return gain;
}

CrossGain cross_gain_partials(const DiscountBend& bend, const std::array<double, kBendPoints>& survival_excess,
                              const std::array<double, kBendPoints>& survival_chord, double q0, double q1,
                              double length, double elapsed, bool accrued_time) {
    CrossGain g;
    const double d_time = accrued_time ? length : 0.0;
    for (std::size_t k = 0; k < kBendPoints; ++k) {
        const double x = kBendPointsAt[k];
        const double time = accrued_time ? elapsed + length * x : 1.0;
        // In survival's excess at the point, and through it in the chord's ends.
        const double in_excess = kBendWeights[k] * (bend.slope[k] * time + bend.excess[k] * d_time);
        // The same sum as in cross_gain: a change to one must be made to the other, or the
        // partials stop matching the value.
        g.value += kBendWeights[k] * survival_excess[k] * (bend.slope[k] * time + bend.excess[k] * d_time);
        g.survival_inner[k] = in_excess;
        g.ends[0] -= in_excess * survival_chord[k] * (1.0 - x) / q0;
        g.ends[1] -= in_excess * survival_chord[k] * x / q1;
        // In the slope (time) and the excess (d_time) of the discount factor.
        const double in_slope = kBendWeights[k] * survival_excess[k] * time;
        const double in_bend = kBendWeights[k] * survival_excess[k] * d_time;
        for (std::size_t i = 0; i < bend.stencil; ++i) {
            g.days[i] += in_slope * bend.slope_partials[k][i] + in_bend * bend.partials[k][i];
        }
        // The chord's part: (ln P0 - ln P1) chord in the slope, -chord in the excess.
        g.ends[2] += in_slope * (bend.chord[k] / bend.p0 + bend.log_drop * bend.chord_p0[k]) -
                     in_bend * bend.chord_p0[k];
        // log_drop falls by 1 / P1 per unit of P1, hence the minus sign on the chord's first term.
        g.ends[3] += in_slope * (-bend.chord[k] / bend.p1 + bend.log_drop * bend.chord_p1[k]) -
                     in_bend * bend.chord_p1[k];
    }
    return g;
}

}  // namespace zadezozad::instruments::credit
