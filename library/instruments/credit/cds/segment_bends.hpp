#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

#include "statics/time/date.hpp"

namespace zadezozad::instruments::credit {

// What a CDS segment's integrals gain where a curve bends inside it. Between
// two dates the legs cut at, the integrals are taken in closed form with
// survival and discount each exponential in time (their log-linear chords);
// a curve that is not log-linear there (a spline survival curve, a cubic,
// linear-zero or simply compounded discount curve, a term shock) adds what
// its excess over the chord is worth, taken by Gauss-Legendre inside the
// segment. A segment never straddles a node or a time kink of either curve,
// so the rule integrates each curve's own smooth pieces, and where the legs
// cut moves them by the rule's error only. Both the per-contract legs and
// the shared integrals read a segment through these.

// Gauss-Legendre's points and weights on [0, 1]: four points integrate the
// excess of a cubic (or quartic) log curve over its chord, against an
// exponential, to the rounding.
inline constexpr std::size_t kBendPoints = 4;
inline constexpr std::array<double, kBendPoints> kBendPointsAt{0.0694318442029737124, 0.3300094782075718676,
                                                               0.6699905217924281324, 0.9305681557970262876};
inline constexpr std::array<double, kBendPoints> kBendWeights{0.1739274225687269287, 0.3260725774312730713,
                                                              0.3260725774312730713, 0.1739274225687269287};

// e^(l0 + (l1 - l0) x) at the points, which pair up about the middle, where
// a value and its partner multiply to the product of the ends'.
std::array<double, kBendPoints> bend_exponentials(double l0, double l1);

// Survival bending. With x the share of a segment run, the discount factor
// P0 e^(-F x) and the chord Q0 e^(G x), what its integrals gain where
// survival Q bends: the density integral -F A, the elapsed one
// (length - elapsed F) A - length F C, of the two moments A = int P (Q -
// chord) dx and C = int x P (Q - chord) dx, which hold all that the
// segment's contracts share.
struct BendMoments {
    double a = 0.0, c = 0.0;
    // In each inner survival, then Q0, Q1, P0 and P1.
    std::array<double, kBendPoints + 4> a_partials{}, c_partials{};
};
BendMoments bend_moments(const std::array<double, kBendPoints>& inner, const std::array<double, kBendPoints>& chord,
                         double p0, double p1, double lp0, double lp1, double q0, double q1);

// Discount bending: the discount factor at a segment's points and its
// excess over the segment's log-linear chord. The points' log factors are read
// by Lagrange interpolation over five whole days spread through the segment,
// its ends among them (all its days in a segment of fewer), from the curve's
// own daily factors. A segment never straddles a node or kink of the curve, so
// the days lie on one of its pieces: the reading is exact where the log factor
// is a polynomial of degree four at most there (every spline scheme in log
// factors or zero rates, linear zero rates, a term shock over them) and the
// curve's to the rounding where it is as smooth (simple compounding, an
// interpolated spread), whatever the curve and wherever the segment is cut.
// The same holds of its sensitivities, so the partials it gives through the
// five days are the curve's too. It depends on the discount curve and the
// segment's dates alone, so every contract cutting there reads it alike.
inline constexpr std::size_t kStencil = 5;
struct DiscountBend {
    std::array<double, kBendPoints> excess{};  // P - chord at each point
    std::array<double, kBendPoints> factor{};  // P at each point
    std::array<double, kBendPoints> chord{};
    std::array<double, kBendPoints> slope{};   // of the excess in the segment's share run, d(P - chord)/dx
    // The chord's partials in P0 and P1 at each point.
    std::array<double, kBendPoints> chord_p0{}, chord_p1{};
    double p0 = 1.0, p1 = 1.0, log_drop = 0.0;  // the ends' factors, and ln(P0 / P1)
    std::size_t stencil = 0;                     // days read
    std::array<std::int64_t, kStencil> day{};    // each from the segment's start
    std::array<std::array<double, kStencil>, kBendPoints> partials{};  // of each point's factor in theirs
    // Of each point's P d(ln P)/dx (the slope less the chord's part) in the days' factors.
    std::array<std::array<double, kStencil>, kBendPoints> slope_partials{};
};
// The inner days are the quarters of the segment, moved to the nearest day
// of a weekly grid from the curve's reference date where the segment is long
// enough that they stay apart: segments a day apart at either end (an IMM
// date and the day before it) then read the same days, so a book's risk
// records a few hundred factors, not one for every day read.
inline constexpr std::int64_t kStencilGrid = 7;
// `start` is the segment's first day from the curve's reference date;
// `read(days)` gives the factor and its log `days` after the segment's start,
// for days strictly between 0 and `days` (the ends' are p0, lp0 and p1, lp1).
template <class Read>
DiscountBend read_discount_bend(std::int64_t days, std::int64_t start, double p0, double p1, double lp0, double lp1,
                                Read&& read) {
    DiscountBend b;
    b.chord = bend_exponentials(lp0, lp1);
    b.p0 = p0;
    b.p1 = p1;
    b.log_drop = lp0 - lp1;
    b.stencil = std::size_t(std::min<std::int64_t>(std::int64_t(kStencil), days + 1));
    const auto last = std::int64_t(b.stencil) - 1;
    for (std::size_t i = 0; i < b.stencil; ++i) {
        b.day[i] = last == 0 ? 0 : (days * std::int64_t(i) + last / 2) / last;
    }
    if (days >= 4 * kStencilGrid && b.stencil == kStencil) {
        std::array<std::int64_t, kStencil> snapped = b.day;
        bool apart = true;
        for (std::size_t i = 1; i + 1 < kStencil; ++i) {
            const std::int64_t at = start + b.day[i];
            const std::int64_t below = at - ((at % kStencilGrid) + kStencilGrid) % kStencilGrid;
            snapped[i] = (at - below) * 2 < kStencilGrid ? below - start : below + kStencilGrid - start;
            apart = apart && snapped[i] > snapped[i - 1];
        }
        if (apart && snapped[kStencil - 2] < days) b.day = snapped;
    }
    std::array<double, kStencil> factor{}, log_factor{};
    for (std::size_t i = 0; i < b.stencil; ++i) {
        const std::int64_t day = b.day[i];
        std::tie(factor[i], log_factor[i]) = day == 0 ? std::pair(p0, lp0) : day == days ? std::pair(p1, lp1)
                                                                                         : read(day);
    }
    for (std::size_t k = 0; k < kBendPoints; ++k) {
        const double u = double(days) * kBendPointsAt[k];
        std::array<double, kStencil> w{}, dw{};  // the weights, and their slopes in u by the product rule
        double log_at = 0.0, log_slope = 0.0;
        for (std::size_t i = 0; i < b.stencil; ++i) {
            w[i] = 1.0;
            for (std::size_t j = 0; j < b.stencil; ++j) {
                if (j == i) continue;
                const double denominator = double(b.day[i] - b.day[j]);
                dw[i] = dw[i] * (u - double(b.day[j])) / denominator + w[i] / denominator;
                w[i] *= (u - double(b.day[j])) / denominator;
            }
            log_at += w[i] * log_factor[i];
            log_slope += dw[i] * log_factor[i];
        }
        b.factor[k] = std::exp(log_at);
        b.excess[k] = b.factor[k] - b.chord[k];
        b.chord_p0[k] = b.chord[k] * (1.0 - kBendPointsAt[k]) / p0;
        b.chord_p1[k] = b.chord[k] * kBendPointsAt[k] / p1;
        b.slope[k] = b.factor[k] * log_slope * double(days) + (lp0 - lp1) * b.chord[k];
        for (std::size_t i = 0; i < b.stencil; ++i) {
            b.partials[k][i] = w[i] * b.factor[k] / factor[i];
            b.slope_partials[k][i] = (w[i] * log_slope + dw[i]) * double(days) * b.factor[k] / factor[i];
        }
    }
    return b;
}

// The moments M_n = int x^n (P - chord) dx of the excess, by the rule, from
// which a contract's gain against its survival chord follows by a short
// series in its log survival drop: what every contract on the segment shares.
inline constexpr std::size_t kGainTerms = 16;
struct DiscountMoments {
    std::array<double, kGainTerms + 2> m{};
};
DiscountMoments discount_moments(const DiscountBend& bend);

// What a segment's density integral (h_hat int P Q dx) and elapsed-time
// integral (h_hat int P Q (elapsed + length x) dx) gain from the discount
// factor's excess over its chord, against survival's chord Q0 e^(-h_hat x);
// survival's own bend against that excess is of second order in the two
// bends and odd about the middle, so it is left out. Partials in Q0, Q1, P0,
// P1 (through the chord), and in the factor at each point.
struct DiscountGain {
    double density = 0.0, elapsed = 0.0;
    std::array<double, 4> density_ends{}, elapsed_ends{};
    std::array<double, kBendPoints> density_inner{}, elapsed_inner{};
};
DiscountGain discount_gain(const DiscountBend& bend, double q0, double q1, double lq0, double lq1, double length,
                           double elapsed);
// The two gains' values alone, from the moments (both paths value a segment
// so, and agree to the rounding).
std::pair<double, double> discount_gain_value(const DiscountBend& bend, const DiscountMoments& moments, double q0,
                                              double q1, double lq0, double lq1, double length, double elapsed);

// What the two bends add together where survival bends as well: the
// integral of the discount factor's excess against survival's, by parts
// int (Q - chord) d((P - chord) T) dx with T = 1 (density) or elapsed +
// length x (time at default), from survival's excess at the points. It is of
// second order in the two bends, yet a row's share of it is not small where
// a distressed name's survival bends hard, so its partials are exact:
// in survival at each point, in Q0, Q1, P0, P1 (through the chords and the
// chord's slope) and in the factors of the days read.
struct CrossGain {
    double value = 0.0;
    std::array<double, kBendPoints> survival_inner{};
    std::array<double, 4> ends{};
    std::array<double, kStencil> days{};
};
double cross_gain(const DiscountBend& bend, const std::array<double, kBendPoints>& survival_excess, double length,
                  double elapsed, bool accrued_time);
// `survival_chord` is survival's chord at the points, between q0 and q1.
CrossGain cross_gain_partials(const DiscountBend& bend, const std::array<double, kBendPoints>& survival_excess,
                              const std::array<double, kBendPoints>& survival_chord, double q0, double q1,
                              double length, double elapsed, bool accrued_time);

// The partial in a point's factor spread on the factors of the days read:
// calls add(i, partial) for the i-th of them (`bend.day[i]`).
template <class Add>
void spread_on_days(const DiscountBend& bend, std::size_t k, double partial, Add&& add) {
    for (std::size_t i = 0; i < bend.stencil; ++i) add(i, partial * bend.partials[k][i]);
}

}  // namespace zadezozad::instruments::credit
