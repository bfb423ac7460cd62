#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "maths/pivoted_least_squares.hpp"

// The Householder reduction under the pivoted and stacked least-squares fits,
// and the fits taken through it: shared by their sources, not a public
// interface.

namespace zadezozad::maths {

// A = Q R P^T over the equilibrated columns. `column[q]` is the column of A
// at pivot position q: the first `rank` resolved, then the unresolved ones,
// then those no row reads (scale 0). Q is kept as its reflectors, over the
// rows in `order`.
struct HouseholderReduction {
    std::vector<std::size_t> column;
    std::vector<double> scale;               // each column's norm, by column of A
    std::vector<std::vector<double>> lanes;  // by position: the reduced column over the sorted rows
    std::vector<double> diagonal;            // R's diagonal, by resolved position
    std::vector<std::size_t> order;          // the row of A at each sorted row
    std::vector<std::vector<double>> reflectors;  // by resolved position q: v over sorted rows q..
    std::vector<double> reflector_size;           // v.v
    std::size_t height = 0;                       // rows reduced: A's, then any damping rows
    std::size_t rank = 0;
    double unresolved = 0.0;                      // the largest equilibrated pivot left unresolved
    double cut = 0.0;                             // the equilibrated pivot at or below which it stops
    std::vector<double> lead;                     // scratch of the reduction: each row's largest entry
    std::vector<double> sizes;                    // and each remaining column's squared size

    // Q^T y, y given in A's row order.
    std::vector<double> apply_qt(std::span<const double> y) const {
        std::vector<double> z;
        apply_qt_into(y, z);
        return z;
    }
    void apply_qt_into(std::span<const double> y, std::vector<double>& z) const {
        z.assign(height, 0.0);
        for (std::size_t i = 0; i < order.size(); ++i) z[i] = y[order[i]];
        for (std::size_t q = 0; q < rank; ++q) reflect(q, z);
    }
    // Q z, returned in A's row order.
    std::vector<double> apply_q(std::vector<double> z) const {
        std::vector<double> y;
        apply_q_into(z, y);
        return y;
    }
    // The same into y; z is spent.
    void apply_q_into(std::vector<double>& z, std::vector<double>& y) const {
        for (std::size_t q = rank; q-- > 0;) reflect(q, z);
        y.resize(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) y[order[i]] = z[i];
    }
    void reflect(std::size_t q, std::vector<double>& z) const {
        const auto& v = reflectors[q];
        if (!(reflector_size[q] > 0.0)) return;
        double dot = 0.0;
        for (std::size_t i = 0; i < v.size(); ++i) dot += v[i] * z[q + i];
        const double s = 2.0 * dot / reflector_size[q];
        for (std::size_t i = 0; i < v.size(); ++i) z[q + i] -= s * v[i];
    }
    // y with R11^T y = top over the resolved positions (the first `rank`
    // entries of top), in place.
    void forward_substitute(std::vector<double>& top) const {
        for (std::size_t q = 0; q < rank; ++q) {
            for (std::size_t p = 0; p < q; ++p) top[q] -= lanes[q][p] * top[p];
            top[q] /= diagonal[q];
        }
    }
    // y with R11 y = top over the resolved positions (the first `rank`
    // entries of top), in place.
    void back_substitute(std::vector<double>& top) const {
        for (std::size_t q = rank; q-- > 0;) {
            for (std::size_t c = q + 1; c < rank; ++c) top[q] -= lanes[c][q] * top[c];
            top[q] /= diagonal[q];
        }
    }
    // x minimising |A x - b| with the unresolved positions at 0; z holds Q^T b.
    void basic(std::span<const double> b, std::size_t n, std::vector<double>& z, std::vector<double>& x) const {
        apply_qt_into(b, z);
        back_substitute(z);
        x.assign(n, 0.0);
        for (std::size_t q = 0; q < rank; ++q) x[column[q]] = z[q] / scale[column[q]];
    }
};

// Corrections of a Householder fit by its seminormal equations.
inline constexpr int kRefinements = PivotedFitRule{}.refinements;

// The reduction of `rows` (each at least n long) by `rule` into `f`, whose
// buffers are reused: an outer list keeps the lanes and reflectors it has, so
// a later system no larger allocates nothing. A column `held` is not read.
void reduce_into(HouseholderReduction& f, std::span<const std::vector<double>> rows, std::size_t n,
                 const PivotedFitRule& rule, const std::vector<bool>& held);
HouseholderReduction reduce(std::span<const std::vector<double>> rows, std::size_t n, const PivotedFitRule& rule,
                            const std::vector<bool>& held = {});
HouseholderReduction reduce(std::span<const std::vector<double>> rows, std::size_t n, double unresolved);

// `f`, reduced by reduce_into at a cut no finer than `unresolved`, taken on
// to that finer cut: the reduction reduce_into gives at it, bit for bit. Every pivot above the coarser cut is one the finer cut
// takes the same way, and the first it left is where the finer one goes on.
void extend_reduction(HouseholderReduction& f, double unresolved);

// A basis of the unknowns whose first `rank` vectors span the rows (each
// read at its own scale, at least n long): the reduction of their transpose,
// whose columns it equilibrates, into `f` through the buffer `transposed`.
void row_space_into(HouseholderReduction& f, std::span<const std::vector<double>> rows, std::size_t n,
                    std::vector<std::vector<double>>& transposed);
HouseholderReduction row_space(std::span<const std::vector<double>> rows, std::size_t n);

// x, the basic fit of `f` (the reduction of `rows`) to b, refined in place by
// `refinements` corrections of its seminormal equations, through the buffers
// given.
void refine(const HouseholderReduction& f, std::span<const std::vector<double>> rows, std::span<const double> b,
            std::size_t n, int refinements, std::vector<double>& x, std::vector<long double>& residual,
            std::vector<double>& y);

// The buffers a refined fit works in.
struct FitBuffers {
    std::vector<double> z;
    std::vector<long double> residual;
    std::vector<double> y;
};

// The fit of `f` (the reduction of `rows`) to b, refined.
std::vector<double> refined_fit(const HouseholderReduction& f, std::span<const std::vector<double>> rows,
                                std::span<const double> b, std::size_t n, FitBuffers& buffers,
                                int refinements = kRefinements);
std::vector<double> refined_fit(const HouseholderReduction& f, std::span<const std::vector<double>> rows,
                                std::span<const double> b, std::size_t n, int refinements = kRefinements);

// The least-squares fit of the rows of least norm: on an orthonormal basis of
// what the rows resolve (each row read at its own scale), nothing moves
// outside it.
std::vector<double> least_norm_fit(std::span<const std::vector<double>> rows, std::span<const double> b,
                                   std::size_t n);

}  // namespace zadezozad::maths
