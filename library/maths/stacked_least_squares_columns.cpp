#include "maths/stacked_least_squares_columns.hpp"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <type_traits>

#include <Eigen/Dense>

#include "core/panic.hpp"
#include "maths/double_double.hpp"
#include "maths/pivoted_least_squares.hpp"
#include "maths/pivot_order.hpp"
#include "maths/secondary_elimination.hpp"
#include "maths/secondary_turn.hpp"
#include "maths/stacked_least_squares.hpp"

namespace zadezozad::maths {

namespace {

using Wide = DoubleDouble;

double high(double x) { return x; }
double high(Wide x) { return x.hi; }

// A dense matrix held row by row in one block.
template <class T>
struct Matrix {
    Matrix(std::size_t r, std::size_t c) : rows(r), cols(c), data(r * c) {}
    std::size_t rows;
    std::size_t cols;
    std::vector<T> data;
    T& operator()(std::size_t i, std::size_t j) { return data[i * cols + j]; }
    const T& operator()(std::size_t i, std::size_t j) const { return data[i * cols + j]; }
    T* row(std::size_t i) { return data.data() + i * cols; }
    const T* row(std::size_t i) const { return data.data() + i * cols; }
};

// The targets, one per column of the answer: each a list over the primary
// rows, or (a calibration's) target t read by primary row t alone.
// A calibration's targets: target t reads primary row t alone.
class Targets {
public:
    explicit Targets(std::span<const double> own) : own_(own) {}
    std::size_t size() const { return own_.size(); }
    // f(row, value) for each nonzero entry of target t, in row order.
    template <class F>
    void each(std::size_t t, F f) const {
        if (own_[t] != 0.0) f(t, own_[t]);
    }

private:
    std::span<const double> own_;
};

// The norm of a column without squaring its entries into underflow; 0 for a
// column whose largest entry is below the smallest normal number, which keeps
// too few digits to divide by: such a column is as good as unread.
template <class T>
T column_norm(const Matrix<T>& rows, std::size_t j) {
    double largest = 0.0;
    for (std::size_t i = 0; i < rows.rows; ++i) largest = std::fmax(largest, std::fabs(high(rows(i, j))));
    if (!(largest >= std::numeric_limits<double>::min())) return T{};
    T sum{};
    const T unit = T(1.0) / T(largest);
    for (std::size_t i = 0; i < rows.rows; ++i) {
        const T x = rows(i, j) * unit;
        sum += x * x;
    }
    using std::sqrt;
    return T(largest) * sqrt(sum);
}

// a . b over `length` entries: in double by four running sums (the order of a
// sum is free there), in double-double in order, as the wide solve has always
// summed.
template <class T>
T dot(const T* a, const T* b, std::size_t length) {
    if constexpr (std::is_same_v<T, double>) {
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        std::size_t i = 0;
        for (; i + 4 <= length; i += 4) {
            s0 += a[i] * b[i];
            s1 += a[i + 1] * b[i + 1];
            s2 += a[i + 2] * b[i + 2];
            s3 += a[i + 3] * b[i + 3];
        }
        for (; i < length; ++i) s0 += a[i] * b[i];
        return (s0 + s1) + (s2 + s3);
    } else {
        T sum{};
        for (std::size_t i = 0; i < length; ++i) sum += a[i] * b[i];
        return sum;
    }
}

// Householder reduction of rows r x c, A = Q R P^T over the columns
// equilibrated (each divided by its norm) and pivoted (the remaining column of
// largest norm leads), the rows taken in decreasing order of their largest
// equilibrated entry, as pivoted_least_squares takes them. A pivot at or below
// `cut` leaves its direction and those after it unresolved. The same steps in
// double and in double-double.
template <class T>
class Reduction {
public:
    Reduction(const Matrix<T>& rows, std::size_t c, double cut) : scale_(c, T{}), count_(rows.rows) {
        column_.reserve(c);
        for (std::size_t j = 0; j < c; ++j) {
            scale_[j] = column_norm(rows, j);
            if (high(scale_[j]) > 0.0) column_.push_back(j);
        }
        const std::size_t live = column_.size();
        std::vector<double> lead(count_, 0.0);
        inverse_scale_.assign(c, T{});
        for (std::size_t j : column_) inverse_scale_[j] = T(1.0) / scale_[j];
        for (std::size_t i = 0; i < count_; ++i) {
            for (std::size_t j : column_) lead[i] = std::fmax(lead[i], std::fabs(high(rows(i, j) * inverse_scale_[j])));
        }
        order_.resize(count_);
        std::iota(order_.begin(), order_.end(), std::size_t{0});
        order_rows_by_lead(order_, lead);
        lanes_.assign(live * count_, T{});
        for (std::size_t q = 0; q < live; ++q) {
            T* lane = lanes_.data() + q * count_;
            for (std::size_t i = 0; i < count_; ++i) lane[i] = rows(order_[i], column_[q]) * inverse_scale_[column_[q]];
        }
        lane_.resize(live);
        std::iota(lane_.begin(), lane_.end(), std::size_t{0});
        const std::size_t steps = std::min(live, count_);
        reflectors_.reserve(steps * count_);
        reflector_start_.reserve(steps + 1);
        twice_inverse_size_.reserve(steps);
        diagonal_.reserve(steps);
        inverse_diagonal_.reserve(steps);
        reflector_start_.push_back(0);
        std::vector<double> sizes(live);
        for (std::size_t q = 0; q < steps; ++q) {
            // The pivot is chosen on the high parts (a choice, not a value);
            // its size is then taken in full.
            remaining_sizes(q, live, sizes);
            const std::size_t best = next_pivot(sizes, q).at;
            std::swap(lane_[q], lane_[best]);
            std::swap(column_[q], column_[best]);
            const T* x = lane(q);
            T square{};
            for (std::size_t i = q; i < count_; ++i) square += x[i] * x[i];
            using std::sqrt;
            const T size = sqrt(square);
            if (!(high(size) > cut)) {
                unresolved_ = high(size);
                break;
            }
            const T alpha = high(x[q]) > 0.0 ? -size : size;
            reflectors_.insert(reflectors_.end(), x + q, x + count_);
            T* v = reflectors_.data() + reflector_start_.back();
            reflector_start_.push_back(reflectors_.size());
            v[0] -= alpha;
            T vv{};
            for (std::size_t i = 0; i < count_ - q; ++i) vv += v[i] * v[i];
            twice_inverse_size_.push_back(high(vv) > 0.0 ? T(2.0) / vv : T{});
            for (std::size_t l = q + 1; l < live; ++l) reflect(q, lane(l));
            diagonal_.push_back(alpha);
            inverse_diagonal_.push_back(T(1.0) / alpha);
        }
    }

    std::size_t rank() const { return inverse_diagonal_.size(); }
    // The smallest equilibrated pivot taken, and the size of the first one
    // left unresolved (0 where none was).
    double smallest_pivot() const {
        double smallest = std::numeric_limits<double>::infinity();
        for (const T& d : diagonal_) smallest = std::fmin(smallest, std::fabs(high(d)));
        return smallest;
    }
    double unresolved() const { return unresolved_; }

    // Q^T of column j of the rows, as apply_qt gives it, read from the
    // reduction: R's column where j was a pivot, the reflected lane where not.
    void reduced_column(std::size_t j, T* z) const {
        std::fill_n(z, count_, T{});
        const auto at = static_cast<std::size_t>(std::find(column_.begin(), column_.end(), j) - column_.begin());
        if (at == column_.size()) return;
        const std::size_t end = at < rank() ? at : count_;
        const T* x = lane(at);
        for (std::size_t p = 0; p < end; ++p) z[p] = x[p] * scale_[j];
        if (at < rank()) z[at] = diagonal_[at] * scale_[j];
    }
    // z = Q^T y, y in the rows' own order.
    void apply_qt(const T* y, T* z) const {
        for (std::size_t i = 0; i < count_; ++i) z[i] = y[order_[i]];
        for (std::size_t q = 0; q < rank(); ++q) reflect(q, z);
    }
    // y = Q z, y in the rows' own order; z is spent.
    void apply_q(T* z, T* y) const {
        for (std::size_t q = rank(); q-- > 0;) reflect(q, z);
        for (std::size_t i = 0; i < count_; ++i) y[order_[i]] = z[i];
    }
    // The first rank() columns of Q, each over the rows in their own order:
    // Q e_q = H_0 .. H_q e_q, the later reflections reading below q alone.
    Matrix<T> leading_columns() const {
        Matrix<T> columns(rank(), count_);
        std::vector<T> z(count_);
        for (std::size_t q = 0; q < rank(); ++q) {
            std::fill(z.begin(), z.end(), T{});
            z[q] = T(1.0);
            for (std::size_t p = q + 1; p-- > 0;) reflect(p, z.data());
            for (std::size_t i = 0; i < count_; ++i) columns(q, order_[i]) = z[i];
        }
        return columns;
    }
    // x minimising |A x - b| with the unresolved directions at 0, through
    // the buffers given (z holds Q^T b).
    void solve_into(const T* b, std::vector<T>& z, std::vector<T>& x) const {
        z.resize(count_);
        apply_qt(b, z.data());
        back_substitute(z, x);
    }
    // The same through the leading columns of Q (leading_columns()), for
    // targets of few nonzero entries: their part of Q^T b is read from the
    // rows they touch alone.
    std::vector<T> solve_sparse(const Matrix<T>& leading, std::span<const T> b) const {
        std::vector<T> z(rank());
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (high(b[i]) == 0.0) continue;
            for (std::size_t q = 0; q < rank(); ++q) z[q] += leading(q, i) * b[i];
        }
        std::vector<T> x;
        back_substitute(z, x);
        return x;
    }

private:
    // The squared size of the high parts below row q of each lane l from q
    // on, into sizes[l]: each summed in row order as one running sum, four
    // side by side, which leaves each as it would be alone.
    void remaining_sizes(std::size_t q, std::size_t live, std::vector<double>& sizes) const {
        std::size_t l = q;
        for (; l + 4 <= live; l += 4) {
            const T* x0 = lane(l);
            const T* x1 = lane(l + 1);
            const T* x2 = lane(l + 2);
            const T* x3 = lane(l + 3);
            double s0 = 0.0;
            double s1 = 0.0;
            double s2 = 0.0;
            double s3 = 0.0;
            for (std::size_t i = q; i < count_; ++i) {
                s0 += high(x0[i]) * high(x0[i]);
                s1 += high(x1[i]) * high(x1[i]);
                s2 += high(x2[i]) * high(x2[i]);
                s3 += high(x3[i]) * high(x3[i]);
            }
            sizes[l] = s0;
            sizes[l + 1] = s1;
            sizes[l + 2] = s2;
            sizes[l + 3] = s3;
        }
        for (; l < live; ++l) {
            const T* x = lane(l);
            double size = 0.0;
            for (std::size_t i = q; i < count_; ++i) size += high(x[i]) * high(x[i]);
            sizes[l] = size;
        }
    }

    const T* lane(std::size_t q) const { return lanes_.data() + lane_[q] * count_; }
    T* lane(std::size_t q) { return lanes_.data() + lane_[q] * count_; }

    // R y = z over the resolved positions, in place.
    void substitute(std::vector<T>& z) const {
        const std::size_t k = rank();
        for (std::size_t q = k; q-- > 0;) {
            for (std::size_t l = q + 1; l < k; ++l) z[q] -= lane(l)[q] * z[l];
            z[q] *= inverse_diagonal_[q];
        }
    }
    // x from z = Q^T b: R y = z over the resolved positions (z spent), then
    // unpivoted and unscaled.
    void back_substitute(std::vector<T>& z, std::vector<T>& x) const {
        substitute(z);
        x.assign(scale_.size(), T{});
        for (std::size_t q = 0; q < rank(); ++q) x[column_[q]] = z[q] * inverse_scale_[column_[q]];
    }

    void reflect(std::size_t q, T* z) const {
        if (!(high(twice_inverse_size_[q]) > 0.0)) return;
        const T* v = reflectors_.data() + reflector_start_[q];
        const std::size_t length = count_ - q;
        const T s = dot(v, z + q, length) * twice_inverse_size_[q];
        for (std::size_t i = 0; i < length; ++i) z[q + i] -= s * v[i];
    }

    std::vector<T> scale_;                      // each column's norm (0: no row reads it)
    std::size_t count_;                         // rows
    std::vector<std::size_t> column_;           // the column at each pivot position
    std::vector<std::size_t> order_;            // the row at each sorted position
    std::vector<T> lanes_;                      // each reduced column over the sorted rows
    std::vector<std::size_t> lane_;             // the lane at each pivot position
    std::vector<T> inverse_scale_;              // 1 / scale_ (0 where no row reads the column)
    std::vector<T> diagonal_;                   // R's diagonal, by resolved position
    std::vector<T> inverse_diagonal_;           // its reciprocals
    std::vector<T> reflectors_;                 // the reflectors' vectors, one after another
    std::vector<std::size_t> reflector_start_;  // where each begins
    std::vector<T> twice_inverse_size_;         // 2 / v.v, by resolved position
    double unresolved_ = 0.0;
};

// The unknowns split into what the primary rows resolve and the rest, as
// stacked_least_squares_columns describes: the basis, B Q2's reduction, the
// rows [A Q1; weight P B Q1] of the quote part u, and the map from u to x.
template <class T>
struct Split {
    Reduction<T> basis;
    Reduction<T> others;
    Matrix<T> fixed;
    Matrix<T> map;  // row q: x for u = e_q
};

template <class T>
Reduction<T> resolved_basis(std::span<const std::vector<double>> primary, std::size_t n) {
    Matrix<T> transposed(n, primary.size());
    for (std::size_t i = 0; i < primary.size(); ++i) {
        for (std::size_t j = 0; j < n; ++j) transposed(j, i) = primary[i][j];
    }
    return Reduction<T>(transposed, primary.size(), kUnresolvedPivot);
}

template <class T>
Split<T> split_unknowns(Reduction<T> basis, std::span<const std::vector<double>> primary,
                        std::span<const std::vector<double>> secondary, double weight, std::size_t n) {
    const std::size_t count = primary.size();
    const std::size_t smooth = secondary.size();
    const std::size_t k = basis.rank();
    const std::size_t free = n - k;
    std::vector<T> z(std::max(n, smooth));
    std::vector<T> y(std::max(n, smooth));
    // The primary rows' coordinates are the reduction's own columns.
    Matrix<T> fixed(count + smooth, k);
    for (std::size_t i = 0; i < count; ++i) {
        basis.reduced_column(i, z.data());
        std::copy_n(z.begin(), k, fixed.row(i));
    }
    Matrix<T> through(smooth, k);
    Matrix<T> rest(smooth, free);
    for (std::size_t i = 0; i < smooth; ++i) {
        std::copy_n(secondary[i].begin(), n, y.begin());
        basis.apply_qt(y.data(), z.data());
        std::copy_n(z.begin(), k, through.row(i));
        std::copy_n(z.begin() + static_cast<std::ptrdiff_t>(k), free, rest.row(i));
    }
    Reduction<T> others(rest, free, kUnresolvedPivot);
    for (std::size_t q = 0; q < k; ++q) {
        for (std::size_t i = 0; i < smooth; ++i) y[i] = through(i, q);
        others.apply_qt(y.data(), z.data());
        std::fill_n(z.begin(), others.rank(), T{});
        others.apply_q(z.data(), y.data());
        for (std::size_t i = 0; i < smooth; ++i) fixed(count + i, q) = y[i] * T(weight);
    }
    // x = Q [u; v] with v = -(B Q2)^+ B Q1 u is linear in u: its map, row q
    // the answer to u = e_q.
    Matrix<T> map(k, n);
    std::vector<T> reduced;
    std::vector<T> v;
    for (std::size_t q = 0; q < k; ++q) {
        for (std::size_t i = 0; i < smooth; ++i) y[i] = -through(i, q);
        others.solve_into(y.data(), reduced, v);
        std::fill(z.begin(), z.end(), T{});
        z[q] = T(1.0);
        std::copy(v.begin(), v.end(), z.begin() + static_cast<std::ptrdiff_t>(k));
        basis.apply_q(z.data(), map.row(q));
    }
    return {std::move(basis), std::move(others), std::move(fixed), std::move(map)};
}

using Dense = Eigen::MatrixXd;

// Where the double solve is taken: the primary rows' every direction resolved
// at or above kClearPivot, or the basis's every resolved pivot at or above it
// and every unresolved one at or below kClearlyUnresolved (double-double would
// draw the same line, some eight decades from the cut either side), and a
// bound on each column's round-off at or below kDoubleTolerance of the
// column's largest entry.
constexpr double kClearPivot = 1e-4;
constexpr double kClearlyUnresolved = 1e-14;
constexpr double kDoubleTolerance = 1e-9;

bool clear_in_double(const Reduction<double>& r) {
    return !(r.smallest_pivot() < kClearPivot) && !(r.unresolved() > kClearlyUnresolved);
}

// Whether the primary rows, each at unit length, resolve every direction:
// their least singular value at least 2 sqrt(count) kClearPivot, so that each
// pivot the basis would take (the largest remaining column of count, by
// norm, at least that value over sqrt(count)) is at least twice kClearPivot.
// A row too small to be read is left out, as the basis leaves it. The bound
// 1 / |L^-1|_F^2 <= lambda_min of the rows' Gram matrix L L^T is taken with
// the Gram matrix's own round-off (a part in 1e8 at that condition) far
// inside the factor of two. Such rows need no basis: Q1 is every direction,
// and both solves take [A; weight B] as it stands.
bool resolves_every_direction(std::span<const std::vector<double>> primary, std::size_t n) {
    Dense unit(n, primary.size());
    std::size_t read = 0;
    for (const auto& row : primary) {
        double largest = 0.0;
        for (std::size_t j = 0; j < n; ++j) largest = std::max(largest, std::fabs(row[j]));
        if (!(largest >= std::numeric_limits<double>::min())) continue;
        double sum = 0.0;
        for (std::size_t j = 0; j < n; ++j) sum += (row[j] / largest) * (row[j] / largest);
        const double inverse = 1.0 / (largest * std::sqrt(sum));
        for (std::size_t j = 0; j < n; ++j) unit(j, read) = row[j] * inverse;
        ++read;
    }
    if (read < n) return false;
    Dense gram = Dense::Zero(n, n);
    gram.selfadjointView<Eigen::Lower>().rankUpdate(unit.leftCols(read));
    const Eigen::LLT<Dense> factor(gram);
    if (factor.info() != Eigen::Success) return false;
    const Dense inverse = factor.matrixL().solve(Dense::Identity(n, n));
    const double floor = 2.0 * kClearPivot;
    return inverse.squaredNorm() * static_cast<double>(read) * floor * floor <= 1.0;
}

// A row length of whole blocks of lanes, so that the kernels that run along
// rows have no remainder.
constexpr std::size_t kLaneBlock = 8;
std::size_t whole_lanes(std::size_t width) { return (width + kLaneBlock - 1) / kLaneBlock * kLaneBlock; }

// Four lanes, as the processor holds them where it can (two pairs where not),
// read and written with memcpy (the rows need no alignment).
using Lane4 = double __attribute__((vector_size(32)));

// lanes = U U^T lanes for U upper triangular (k by k, by column), lanes k
// rows of `width` entries each (one a target): U^T first, then U, each entry
// a sum in one fixed order over the triangle alone, eight lanes at a time
// with their sums held in registers.
[[gnu::always_inline]] inline void triangle_products(const double* upper, std::size_t k, double* __restrict lanes,
                                                     double* __restrict scratch, std::size_t width) {
    const auto block = [&](const double* from, std::size_t row, std::size_t t, Lane4& low, Lane4& high,
                           double a) {
        Lane4 x;
        Lane4 y;
        std::memcpy(&x, from + row * width + t, sizeof x);
        std::memcpy(&y, from + row * width + t + 4, sizeof y);
        low += a * x;
        high += a * y;
    };
    for (std::size_t q = 0; q < k; ++q) {
        for (std::size_t t = 0; t < width; t += kLaneBlock) {
            Lane4 low = {};
            Lane4 high = {};
            for (std::size_t p = 0; p <= q; ++p) block(lanes, p, t, low, high, upper[p + q * k]);
            std::memcpy(scratch + q * width + t, &low, sizeof low);
            std::memcpy(scratch + q * width + t + 4, &high, sizeof high);
        }
    }
    for (std::size_t p = 0; p < k; ++p) {
        for (std::size_t t = 0; t < width; t += kLaneBlock) {
            Lane4 low = {};
            Lane4 high = {};
            for (std::size_t q = p; q < k; ++q) block(scratch, q, t, low, high, upper[p + q * k]);
            std::memcpy(lanes + p * width + t, &low, sizeof low);
            std::memcpy(lanes + p * width + t + 4, &high, sizeof high);
        }
    }
}

void triangle_products_narrow(const double* upper, std::size_t k, double* lanes, double* scratch,
                              std::size_t width) {
    triangle_products(upper, k, lanes, scratch, width);
}

// s + e += x y, the product's round-off recovered exactly (by a fused
// multiply-add, or from the factors' halves where there is none: `xh`, `xl`
// and `yh`, `yl`), the sum's by Knuth's two-sum, both carried in e (Ogita,
// Rump and Oishi's compensated dot product): a sum of n products so formed is
// as accurate as one formed in twice the precision, within about n^2 u^2 of
// the sum of their sizes. Both ways recover the same exact round-off, so the
// sums are the same to the bit.
template <bool Fused>
[[gnu::always_inline]] inline void add_product(double& s, double& e, double x, double xh, double xl, double y,
                                               double yh, double yl) {
    const double p = x * y;
    const double t = s + p;
    const double z = t - s;
    double round_off;
    if constexpr (Fused) {
        round_off = std::fma(x, y, -p);
    } else {
        round_off = Wide::product_error(p, xh, xl, yh, yl);
    }
    e += ((s - (t - z)) + (p - z)) + round_off;
    s = t;
}

// Entries held by row, with their halves where the products need them.
struct Entries {
    Entries(std::size_t r, std::size_t c, bool split) : cols(c), value(r * c), high(split ? r * c : 0),
                                                        low(split ? r * c : 0) {}
    void set(std::size_t i, std::size_t j, double x) {
        value[i * cols + j] = x;
        if (high.empty()) return;
        const auto [h, l] = Wide::halves(x);
        high[i * cols + j] = h;
        low[i * cols + j] = l;
    }
    // Row i from column j on: its entries and their halves.
    const double* at(std::size_t i, std::size_t j) const { return value.data() + i * cols + j; }
    const double* high_at(std::size_t i, std::size_t j) const {
        return high.empty() ? nullptr : high.data() + i * cols + j;
    }
    const double* low_at(std::size_t i, std::size_t j) const {
        return low.empty() ? nullptr : low.data() + i * cols + j;
    }
    std::size_t cols;
    std::vector<double> value;
    std::vector<double> high;
    std::vector<double> low;
};

// s[j] + e[j] += x y[j] for j < length, x and y with their halves where
// Fused is not.
template <bool Fused>
[[gnu::always_inline]] inline void add_products(double* s, double* e, std::size_t length, double x, double xh,
                                                double xl, const double* y, const double* yh, const double* yl) {
    if constexpr (Fused) {
        for (std::size_t j = 0; j < length; ++j) add_product<true>(s[j], e[j], x, 0.0, 0.0, y[j], 0.0, 0.0);
    } else {
        for (std::size_t j = 0; j < length; ++j) add_product<false>(s[j], e[j], x, xh, xl, y[j], yh[j], yl[j]);
    }
}

// One of the compensated sums a WideNormal forms: with `rows` set, F^T F's
// upper triangle into sum and carry (k by k) from F's rows in `a`; without,
// g and its carry (k by the columns of u) less F^T F u, from the Gram matrix
// negated in `gram` (its low parts in `gram_low`) and u's rows in `u_rows`
// (each column of u along a row).
struct Sums {
    const Entries* a = nullptr;
    std::size_t rows = 0;
    double* sum = nullptr;
    double* carry = nullptr;
    const Entries* gram = nullptr;
    const double* gram_low = nullptr;
    const Entries* u_rows = nullptr;
};

template <bool Fused>
[[gnu::always_inline]] inline void run_sums(const Sums& job) {
    if (job.rows > 0) {
        // A row of F at a time, so that the innermost loop runs along a row,
        // over its span of nonzero entries alone (a calibration's rows are
        // banded or triangular).
        const Entries& a = *job.a;
        const std::size_t k = a.cols;
        for (std::size_t i = 0; i < job.rows; ++i) {
            const double* y = a.at(i, 0);
            std::size_t end = k;
            while (end > 0 && y[end - 1] == 0.0) --end;
            for (std::size_t p = 0; p < end; ++p) {
                if (y[p] == 0.0) continue;
                const double xh = Fused ? 0.0 : *a.high_at(i, p);
                const double xl = Fused ? 0.0 : *a.low_at(i, p);
                add_products<Fused>(job.sum + p * k + p, job.carry + p * k + p, end - p, y[p], xh, xl, a.at(i, p),
                                    a.high_at(i, p), a.low_at(i, p));
            }
        }
        return;
    }
    const Entries& gram = *job.gram;
    const Entries& u_rows = *job.u_rows;
    const std::size_t k = gram.cols;
    const std::size_t count = u_rows.cols;
    for (std::size_t p = 0; p < k; ++p) {
        double* s = job.sum + p * count;
        double* e = job.carry + p * count;
        for (std::size_t q = 0; q < k; ++q) {
            const double x = *gram.at(p, q);
            if (x == 0.0) continue;
            const double xh = Fused ? 0.0 : *gram.high_at(p, q);
            const double xl = Fused ? 0.0 : *gram.low_at(p, q);
            add_products<Fused>(s, e, count, x, xh, xl, u_rows.at(q, 0), u_rows.high_at(q, 0), u_rows.low_at(q, 0));
            const double x_low = job.gram_low[p * k + q];
            const double* y = u_rows.at(q, 0);
            for (std::size_t t = 0; t < count; ++t) e[t] += x_low * y[t];
        }
    }
}

// The kernels again with four lanes and a fused multiply-add, where the
// processor has them (the library is built for a baseline without). Every
// product there is exact or rounds on its own, as in the baseline (no
// contraction), so both give the same sums to the bit.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__FMA__)
bool lanes_available() {
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return available;
}
[[gnu::target("avx2,fma"), gnu::optimize("fp-contract=off")]] void run_sums_fused(const Sums& job) {
    run_sums<true>(job);
}
[[gnu::target("avx2,fma"), gnu::optimize("fp-contract=off")]] void triangle_products_wide(
    const double* upper, std::size_t k, double* lanes, double* scratch, std::size_t width) {
    triangle_products(upper, k, lanes, scratch, width);
}
#else
// Built for a processor that has them, or for one that is not x86.
bool lanes_available() {
#ifdef __FMA__
    return true;
#else
    return false;
#endif
}
void run_sums_fused(const Sums& job) { run_sums<true>(job); }
void triangle_products_wide(const double* upper, std::size_t k, double* lanes, double* scratch, std::size_t width) {
    triangle_products(upper, k, lanes, scratch, width);
}
#endif

// U U^T h, h by column.
Dense through_triangle(const Dense& upper, const Dense& h) {
    using Lanes = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const auto width = static_cast<Eigen::Index>(whole_lanes(static_cast<std::size_t>(h.cols())));
    Lanes lanes = Lanes::Zero(h.rows(), width);
    lanes.leftCols(h.cols()) = h;
    Lanes scratch(h.rows(), width);
    (lanes_available() ? triangle_products_wide : triangle_products_narrow)(
        upper.data(), static_cast<std::size_t>(upper.rows()), lanes.data(), scratch.data(),
        static_cast<std::size_t>(width));
    return lanes.leftCols(h.cols());
}

// The Gram matrix of [A; weight B], A^T A + weight^2 B^T B, in double-double:
// each of A^T A and B^T B a compensated sum of exact products, within some
// rows^2 u^2 of |A|^T |A| (|B|^T |B|) of its value, the weight's square
// taken exactly and its product with B^T B in double-double, so that no
// rounding of weight B enters; and the normal equations' residual
// A^T b - N u from it, each entry within some (rows + k)^2 u^2 of
// |A|^T |b| + |F|^T |F| |u| (and a rounding of its own), however much the
// sums cancel. Products that underflow lose at most a smallest normal number
// each. Entries past 2^995, which the exact products cannot split, are
// refused.
class WideNormal {
public:
    static std::optional<WideNormal> of(std::span<const std::vector<double>> primary,
                                        std::span<const std::vector<double>> secondary, double weight,
                                        std::size_t n) {
        const auto splittable = [&](std::span<const std::vector<double>> rows) {
            for (const auto& row : rows) {
                for (std::size_t j = 0; j < n; ++j) {
                    if (!(std::fabs(row[j]) < kSplittable)) return false;
                }
            }
            return true;
        };
        if (!splittable(primary) || !splittable(secondary) || !(weight < kSplittable)) return std::nullopt;
        return WideNormal(primary, secondary, weight, n);
    }

    // A^T b - N u for the given columns of u (column t answering target t).
    std::optional<Dense> residual(const Targets& targets, const Dense& u, std::span<const Eigen::Index> columns) const {
        if (!(u.cwiseAbs().maxCoeff() < kSplittable)) return std::nullopt;
        const std::size_t count = whole_lanes(columns.size());
        Entries u_rows(k_, count, !fused_);
        for (std::size_t q = 0; q < k_; ++q) {
            for (std::size_t c = 0; c < columns.size(); ++c) {
                u_rows.set(q, c, u(static_cast<Eigen::Index>(q), columns[c]));
            }
        }
        // g starts at A^T b: target t reads its rows' entries times its
        // values.
        std::vector<double> g(k_ * count, 0.0);
        std::vector<double> carry(k_ * count, 0.0);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            targets.each(static_cast<std::size_t>(columns[c]), [&](std::size_t row, double b) {
                for (std::size_t p = 0; p < k_; ++p) {
                    const Wide entry = Wide::exact_product(*a_.at(row, p), b);
                    const Wide total = Wide::exact_sum(g[p * count + c], entry.hi);
                    g[p * count + c] = total.hi;
                    carry[p * count + c] += total.lo + entry.lo;
                }
            });
        }
        Sums job;
        job.sum = g.data();
        job.carry = carry.data();
        job.gram = &gram_;
        job.gram_low = gram_low_.data();
        job.u_rows = &u_rows;
        fused_ ? run_sums_fused(job) : run_sums<false>(job);
        Dense out(static_cast<Eigen::Index>(k_), static_cast<Eigen::Index>(columns.size()));
        for (std::size_t p = 0; p < k_; ++p) {
            for (std::size_t c = 0; c < columns.size(); ++c) {
                out(static_cast<Eigen::Index>(p), static_cast<Eigen::Index>(c)) = g[p * count + c] + carry[p * count + c];
            }
        }
        return out;
    }

private:
    static constexpr double kSplittable = 1e298;

    WideNormal(std::span<const std::vector<double>> primary, std::span<const std::vector<double>> secondary,
               double weight, std::size_t n)
        : fused_(lanes_available()), k_(n), a_(primary.size(), n, !fused_), gram_(n, n, !fused_), gram_low_(n * n) {
        Entries b(secondary.size(), n, !fused_);
        for (std::size_t i = 0; i < primary.size(); ++i) {
            for (std::size_t j = 0; j < n; ++j) a_.set(i, j, primary[i][j]);
        }
        for (std::size_t i = 0; i < secondary.size(); ++i) {
            for (std::size_t j = 0; j < n; ++j) b.set(i, j, secondary[i][j]);
        }
        // The upper triangles of A^T A and B^T B.
        const auto gram_of = [&](const Entries& rows, std::size_t count, std::vector<double>& sum,
                                 std::vector<double>& carry) {
            sum.assign(n * n, 0.0);
            carry.assign(n * n, 0.0);
            Sums job;
            job.a = &rows;
            job.rows = count;
            job.sum = sum.data();
            job.carry = carry.data();
            if (count > 0) fused_ ? run_sums_fused(job) : run_sums<false>(job);
        };
        std::vector<double> sum_a;
        std::vector<double> carry_a;
        std::vector<double> sum_b;
        std::vector<double> carry_b;
        gram_of(a_, primary.size(), sum_a, carry_a);
        gram_of(b, secondary.size(), sum_b, carry_b);
        const Wide square = Wide::exact_product(weight, weight);
        // Held negated, as the residual subtracts it.
        for (std::size_t p = 0; p < n; ++p) {
            for (std::size_t q = p; q < n; ++q) {
                const std::size_t at = p * n + q;
                Wide entry = Wide::quick_sum(sum_a[at], carry_a[at]);
                if (sum_b[at] != 0.0) entry += square * Wide::quick_sum(sum_b[at], carry_b[at]);
                gram_.set(p, q, -entry.hi);
                gram_.set(q, p, -entry.hi);
                gram_low_[p * n + q] = gram_low_[q * n + p] = -entry.lo;
            }
        }
    }

    bool fused_;
    std::size_t k_;
    Entries a_;
    Entries gram_;
    std::vector<double> gram_low_;
};

// x from u (through the split's map where there is one), or nothing where a
// column's bound passes kDoubleTolerance of its largest entry; `open`, where
// given, gets those columns.
using RowMajorMap = Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>;
std::optional<Dense> settled(const RowMajorMap* map, const Dense& u, const Dense& bound, double c,
                             std::vector<Eigen::Index>* open = nullptr) {
    if (open) open->clear();
    Dense x;
    Dense mapped;
    if (map) {
        // The map's own round-off: some u of |map| |u|.
        x = map->transpose() * u;
        mapped = map->cwiseAbs().transpose() * (bound + c * u.cwiseAbs());
    }
    const Dense& value = map ? x : u;
    const Dense& error = map ? mapped : bound;
    bool all = true;
    for (Eigen::Index t = 0; t < u.cols(); ++t) {
        if (!(error.col(t).maxCoeff() <= kDoubleTolerance * value.col(t).cwiseAbs().maxCoeff())) {
            all = false;
            if (!open) return std::nullopt;
            open->push_back(t);
        }
    }
    if (!all) return std::nullopt;
    return map ? std::move(x) : u;
}

// [A; weight B], the rows as they stand.
Dense stacked_rows(std::span<const std::vector<double>> primary, std::span<const std::vector<double>> secondary,
                   double weight, std::size_t n) {
    const std::size_t count = primary.size();
    Dense f(static_cast<Eigen::Index>(count + secondary.size()), static_cast<Eigen::Index>(n));
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < n; ++j) f(i, j) = primary[i][j];
    }
    for (std::size_t i = 0; i < secondary.size(); ++i) {
        for (std::size_t j = 0; j < n; ++j) f(count + i, j) = secondary[i][j] * weight;
    }
    return f;
}

// Each column's norm, without underflow; nothing where a column's largest
// entry is below the smallest normal number.
std::optional<std::vector<double>> column_scales(const Dense& f) {
    std::vector<double> scale(static_cast<std::size_t>(f.cols()));
    for (std::size_t q = 0; q < scale.size(); ++q) {
        const double largest = f.col(static_cast<Eigen::Index>(q)).cwiseAbs().maxCoeff();
        if (!(largest >= std::numeric_limits<double>::min())) return std::nullopt;
        scale[q] = largest * (f.col(static_cast<Eigen::Index>(q)) / largest).norm();
    }
    return scale;
}

// Householder's reduction of F's columns equilibrated and pivoted, the rows
// in decreasing order of their largest equilibrated entry, and R^-1: column
// q of the frame is column pivot(q) of F, scaled by 1 / frame_scale(q).
// Nothing where a column is below the smallest normal number or R is
// singular.
struct Frame {
    Eigen::Index k = 0;
    std::vector<double> scale;
    Eigen::VectorXi pivot;
    Dense frame_scale;
    Dense inverse;
    Dense size_of_inverse;

    // |N^-1| v <= S^-1 P |R^-1| |R^-T| P^T S^-1 v, each column of v.
    Dense bound_inverse(const Dense& v) const {
        Dense a(k, v.cols());
        for (Eigen::Index q = 0; q < k; ++q) a.row(q) = v.row(pivot(q)) / frame_scale(q);
        const Dense c = size_of_inverse * (size_of_inverse.transpose() * a);
        Dense out(k, v.cols());
        for (Eigen::Index q = 0; q < k; ++q) out.row(pivot(q)) = c.row(q) / frame_scale(q);
        return out;
    }
};

std::optional<Frame> frame_of(const Dense& f, std::size_t k) {
    const std::optional<std::vector<double>> scales = column_scales(f);
    if (!scales) return std::nullopt;
    const std::vector<double>& scale = *scales;
    const auto rows = static_cast<std::size_t>(f.rows());
    const auto kk = static_cast<Eigen::Index>(k);
    std::vector<double> lead(rows, 0.0);
    for (std::size_t q = 0; q < k; ++q) {
        for (std::size_t i = 0; i < rows; ++i) lead[i] = std::max(lead[i], std::fabs(f(i, q)) / scale[q]);
    }
    std::vector<std::size_t> order(rows);
    std::iota(order.begin(), order.end(), std::size_t{0});
    order_rows_by_lead(order, lead);
    Dense equilibrated(rows, k);
    for (std::size_t q = 0; q < k; ++q) {
        for (std::size_t r = 0; r < rows; ++r) equilibrated(r, q) = f(order[r], q) / scale[q];
    }
    const Eigen::ColPivHouseholderQR<Dense> qr(equilibrated);
    const auto r = qr.matrixQR().topLeftCorner(kk, kk);
    for (Eigen::Index q = 0; q < kk; ++q) {
        if (!(std::fabs(r(q, q)) > 0.0)) return std::nullopt;
    }
    Frame frame;
    frame.k = kk;
    frame.scale = scale;
    frame.pivot = qr.colsPermutation().indices();
    frame.inverse = r.triangularView<Eigen::Upper>().solve(Dense::Identity(kk, kk));
    frame.frame_scale.resize(kk, 1);
    for (Eigen::Index q = 0; q < kk; ++q) frame.frame_scale(q) = scale[static_cast<std::size_t>(frame.pivot(q))];
    frame.size_of_inverse = frame.inverse.cwiseAbs();
    return frame;
}

// The a-priori solve through a frame: H = P^T S^-1 F^T B, one column per
// target, U = S^-1 P R^-1 R^-T H, with what its bound reads.
struct FirstSolve {
    Dense u;
    Dense du;             // each column's bound, c (spread moved_t + through_rows |u_t|_1)
    Eigen::VectorXd weighed;       // |F|^T f
    Eigen::VectorXd spread;        // |N^-1| 1
    Eigen::VectorXd through_rows;  // |N^-1| |F|^T f
};

FirstSolve first_solve(const Dense& f, const Frame& frame, const Targets& targets, double c) {
    const Eigen::Index kk = frame.k;
    const auto& pivot = frame.pivot;
    const auto targets_count = static_cast<Eigen::Index>(targets.size());
    Dense h = Dense::Zero(kk, targets_count);
    Eigen::VectorXd read = Eigen::VectorXd::Zero(targets_count);  // sum_i f_i |b_i|
    Eigen::VectorXd row_size = f.cwiseAbs().rowwise().sum();    // f_i
    for (Eigen::Index t = 0; t < targets_count; ++t) {
        targets.each(static_cast<std::size_t>(t), [&](std::size_t row, double b) {
            const auto i = static_cast<Eigen::Index>(row);
            read(t) += row_size(i) * std::fabs(b);
            for (Eigen::Index q = 0; q < kk; ++q) h(q, t) += f(i, pivot(q)) * b;
        });
    }
    h.array().colwise() /= frame.frame_scale.col(0).array();
    const Dense z = through_triangle(frame.inverse, h);  // S P^T u
    FirstSolve out;
    out.u.resize(kk, targets_count);
    for (Eigen::Index q = 0; q < kk; ++q) out.u.row(pivot(q)) = z.row(q) / frame.frame_scale(q);

    out.weighed = f.cwiseAbs().transpose() * row_size;
    out.spread = frame.bound_inverse(Dense::Ones(kk, 1));
    out.through_rows = frame.bound_inverse(out.weighed);
    // sum_i f_i |F_i u| at most |F|^T f . |u|, and |f|_2 |F u|_2 with
    // |F u|_2^2 = u . F^T b, the same in the frame: z . h.
    const Dense size_of_u = out.u.cwiseAbs();
    const Eigen::VectorXd across = size_of_u.transpose() * out.weighed;
    const Eigen::VectorXd fitted = z.cwiseProduct(h).colwise().sum().transpose();
    const double norm_of_sizes = row_size.norm();
    Eigen::VectorXd moved(targets_count);
    for (Eigen::Index t = 0; t < targets_count; ++t) {
        moved(t) = read(t) + std::min(across(t), norm_of_sizes * std::sqrt(std::fabs(fitted(t))));
    }
    out.du.resize(kk, targets_count);
    for (Eigen::Index t = 0; t < targets_count; ++t) {
        const double spread_part = c * moved(t);
        const double rows_part = c * size_of_u.col(t).sum();
        for (Eigen::Index j = 0; j < kk; ++j) out.du(j, t) = spread_part * out.spread(j) + rows_part * out.through_rows(j);
    }
    return out;
}

// The first solve's `open` columns measured rather than bounded: the normal
// equations' residual g = F^T b - F^T F u formed with compensated sums (a few
// parts in u^2 of its terms), and its correction d solved through the same
// triangle. R^T R = N + E exactly for some E of the rows' round-off, so
// d = (N + E)^-1 g and u + d misses the answer by N^-1 E d, bounded as the
// first solve with d in place of u and no residual term (g is given, not read
// from the rows). That bound holds where the triangle's own reach is under
// one (|N^-1| E at most 1/2 on the frame's unit columns, a factor of 2
// covering the rest of its series); where the rows are too ill conditioned
// for that, the measure itself cannot be trusted: nothing. The rows are those
// given, never the split's, whose own round-off times the heavy rows'
// residuals no measure of the solve removes.
std::optional<Dense> refined_columns(std::span<const std::vector<double>> primary, const Targets& targets,
                                     std::span<const std::vector<double>> secondary, double weight, std::size_t n,
                                     const Frame& frame, const FirstSolve& first, std::span<const Eigen::Index> open,
                                     double c) {
    const Eigen::Index kk = frame.k;
    const auto k = static_cast<std::size_t>(kk);
    const std::size_t rows = primary.size() + secondary.size();
    const auto& pivot = frame.pivot;
    const Dense& u = first.u;
    Eigen::VectorXd unit(kk);
    for (std::size_t q = 0; q < k; ++q) unit(static_cast<Eigen::Index>(q)) = 1.0 / frame.scale[q];
    const Eigen::VectorXd reach = c * (unit.sum() * first.through_rows + first.weighed.dot(unit) * first.spread);
    if (!(reach.cwiseQuotient(unit).maxCoeff() <= 0.5)) return std::nullopt;
    const std::optional<WideNormal> normal = WideNormal::of(primary, secondary, weight, n);
    if (!normal) return std::nullopt;
    const std::optional<Dense> g = normal->residual(targets, u, open);
    if (!g) return std::nullopt;
    const auto opened = static_cast<Eigen::Index>(open.size());
    Dense hg(kk, opened);
    for (Eigen::Index q = 0; q < kk; ++q) hg.row(q) = g->row(pivot(q)) / frame.frame_scale(q);
    const Dense zg = through_triangle(frame.inverse, hg);
    // The residual's own round-off: its terms are those the first bound
    // counts (|F|^T |b| and |F|^T |F| |u|), at (rows + k)^2 u^2 where that
    // bound took c, its rounding to double, u |g| (at most u times g's
    // largest entry in the frame, on every frame column), and the sum's own,
    // u |u + d|; and the products that underflow, a smallest normal number
    // each times 1 + |u|_1, through |N^-1| (taken at least once: arithmetic
    // on subnormal numbers is slow).
    const double eps = std::numeric_limits<double>::epsilon();
    const double wide = static_cast<double>(rows + k) * eps;
    const Eigen::VectorXd frame_unit = frame.bound_inverse(Dense(unit.cwiseInverse()));  // |N^-1| S 1
    const double smallest = std::numeric_limits<double>::min() * static_cast<double>(rows + k);
    Dense refined = u;
    Dense bound = first.du;
    Eigen::VectorXd d(kk);
    for (Eigen::Index o = 0; o < opened; ++o) {
        const Eigen::Index t = open[static_cast<std::size_t>(o)];
        for (Eigen::Index q = 0; q < kk; ++q) d(pivot(q)) = zg(q, o) / frame.frame_scale(q);
        refined.col(t) += d;
        const double d_sum = d.cwiseAbs().sum();
        const double d_weighed = first.weighed.dot(d.cwiseAbs());
        const double g_frame = hg.col(o).cwiseAbs().maxCoeff();
        const double first_order = wide * wide / c;
        const double underflow = smallest * (1.0 + u.col(t).cwiseAbs().sum());
        for (Eigen::Index j = 0; j < kk; ++j) {
            bound(j, t) = 2.0 * c * (d_sum * first.through_rows(j) + d_weighed * first.spread(j)) +
                          first_order * first.du(j, t) + eps * g_frame * frame_unit(j) +
                          eps * std::fabs(refined(j, t)) + underflow * std::fmax(first.spread(j), 1.0);
        }
    }
    return settled(nullptr, refined, bound, c);
}

// The columns in double where their round-off is shown to leave them their
// digits. u = (F^T F)^-1 F^T b through F's triangle (the seminormal
// equations), F^T b read from the rows a target touches, so a light row's
// column is computed at its own scale, never as a small difference of heavy
// ones; every target at once, through R^-1. F is [A; weight B] as given where
// the primary rows resolve every direction (no rotation puts round-off where
// a row has none), the split's rows otherwise.
//
// Householder's R of the columns equilibrated and pivoted, the rows heaviest
// first, is exact for rows F + E with |E_i| <= c u |F_i| (each row at its own
// scale), so to first order
//   |du| <= c u |N^-1| ((sum_i f_i (|b_i| + |F_i u|)) 1 + |u|_1 |F|^T f),
// f_i = |F_i|_1, u the unit round-off, |N^-1| taken as
// S^-1 P |R^-1| |R^-T| P^T S^-1 (which also holds the solves' own round-off):
// a light direction that heavy rows' round-off reaches shows there. Where
// that bound, carried to x, passes kDoubleTolerance of a column's largest
// entry, the column is measured (below) where the rows are as given, and
// otherwise left, with the others, to double-double.
std::optional<Dense> columns_in_double(std::span<const std::vector<double>> primary, const Targets& targets,
                                       std::span<const std::vector<double>> secondary, double weight, std::size_t n,
                                       bool resolved) {
    const std::size_t rows = primary.size() + secondary.size();
    std::size_t k = n;
    std::optional<Split<double>> split;
    if (!resolved) {
        Reduction<double> basis = resolved_basis<double>(primary, n);
        if (!clear_in_double(basis)) return std::nullopt;
        k = basis.rank();
        if (k < n) {
            split.emplace(split_unknowns(std::move(basis), primary, secondary, weight, n));
            if (!clear_in_double(split->others)) return std::nullopt;
        }
    }
    if (k == 0) return std::nullopt;
    Dense f;
    if (split) {
        f.resize(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(k));
        for (std::size_t i = 0; i < rows; ++i) {
            for (std::size_t q = 0; q < k; ++q) f(i, q) = split->fixed(i, q);
        }
    } else {
        f = stacked_rows(primary, secondary, weight, n);
    }
    const std::optional<Frame> frame = frame_of(f, k);
    if (!frame) return std::nullopt;
    std::optional<RowMajorMap> map;
    if (split) map.emplace(split->map.data.data(), frame->k, static_cast<Eigen::Index>(n));
    const RowMajorMap* mapped = map ? &*map : nullptr;
    const double c = static_cast<double>(k + 1) * std::numeric_limits<double>::epsilon();  // 2 (k + 1) u

    const FirstSolve first = first_solve(f, *frame, targets, c);
    std::vector<Eigen::Index> open;
    if (auto x = settled(mapped, first.u, first.du, c, &open)) return x;
    // The bound above is a worst case, and its heaviest term, the rows'
    // round-off times the fit's residual, is rarely met: the columns it does
    // not settle are then measured, where the rows are those given.
    if (split) return std::nullopt;
    return refined_columns(primary, targets, secondary, weight, n, *frame, first, open, c);
}

Dense columns_in_double_double(std::span<const std::vector<double>> primary, const Targets& targets,
                               std::span<const std::vector<double>> secondary, double weight, std::size_t n,
                               bool resolved) {
    const std::size_t count = primary.size();
    const std::size_t smooth = secondary.size();
    // Where the primary rows resolve every direction, the rows [A; weight B]
    // are solved as they stand (Q1 is every direction, Q2 none); otherwise
    // through the split.
    std::optional<Split<Wide>> split;
    Matrix<Wide> plain(resolved ? count + smooth : 0, n);
    if (resolved) {
        for (std::size_t i = 0; i < count; ++i) std::copy_n(primary[i].begin(), n, plain.row(i));
        for (std::size_t i = 0; i < smooth; ++i) {
            for (std::size_t j = 0; j < n; ++j) plain(count + i, j) = Wide(secondary[i][j]) * Wide(weight);
        }
    } else {
        split.emplace(split_unknowns(resolved_basis<Wide>(primary, n), primary, secondary, weight, n));
    }
    const std::size_t k = split ? split->basis.rank() : n;
    // Every direction of A Q1 is one the primary rows resolve: the fit reads
    // it however light its pivot.
    const Reduction<Wide> fit(split ? split->fixed : plain, k, 0.0);
    // Each target reads a few rows (a calibration's, one): Q's leading
    // columns, formed once, answer each from those rows alone.
    const Matrix<Wide> leading = fit.leading_columns();
    Dense x(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(targets.size()));
    std::vector<Wide> target(count + smooth);
    for (std::size_t t = 0; t < targets.size(); ++t) {
        std::fill(target.begin(), target.end(), Wide{});
        targets.each(t, [&](std::size_t row, double b) { target[row] = b; });
        const std::vector<Wide> u = fit.solve_sparse(leading, target);
        for (std::size_t j = 0; j < n; ++j) {
            Wide sum;
            if (split) {
                for (std::size_t q = 0; q < k; ++q) sum += split->map(q, j) * u[q];
            } else {
                sum = u[j];
            }
            x(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(t)) = sum.value();
        }
    }
    return x;
}

// Column t of the answer (one per target), in double where its bound allows.
// `split` tells whether the primary rows left some direction to B. With
// `as_stacked`, the rows are solved stacked as they stand, whatever the
// primary rows resolve alone: the rows of unknowns turned so that each set
// reads its own directions, each column at its own set's scale.
Dense stacked_columns(std::span<const std::vector<double>> primary, const Targets& targets,
                      std::span<const std::vector<double>> secondary, double weight, std::size_t n, bool& split,
                      bool as_stacked = false) {
    // An orthonormal basis Q = [Q1 Q2] of the unknowns, Q1 spanning what the
    // primary rows resolve, each row read at its own scale (the reduction of
    // A^T equilibrates its columns, A's rows), Q2 the rest. With x = Q1 u +
    // Q2 v the objective is |A Q1 u - b|^2 + weight^2 |B Q1 u + B Q2 v|^2:
    // for any u the best v solves B Q2 v = -B Q1 u, so u minimises
    // |A Q1 u - b|^2 + weight^2 |P B Q1 u|^2, P projecting away from B Q2's
    // columns. Each solve is as well conditioned as its own rows, where the
    // rows stacked as they stand would lose a direction only B fixes once the
    // weight falls below round-off of A; a weight that underflows leaves u at
    // A's own fit while B still decides v.
    for (const auto& row : primary) {
        if (row.size() < n) panic("least squares: a row is shorter than the column count");
    }
    for (const auto& row : secondary) {
        if (row.size() < n) panic("least squares: a row is shorter than the column count");
    }
    if (!(weight > 0.0)) secondary = {};
    const bool resolved =
        (as_stacked && !secondary.empty()) || (primary.size() >= n && resolves_every_direction(primary, n));
    split = !resolved && !secondary.empty();
    if (auto columns = columns_in_double(primary, targets, secondary, weight, n, resolved)) return std::move(*columns);
    return columns_in_double_double(primary, targets, secondary, weight, n, resolved);
}

// The responses with the unknowns as given; `turned`, where they are turned
// so that each set of rows reads its own directions.
std::vector<std::vector<double>> responses_as_given(std::span<const std::vector<double>> primary,
                                                    std::span<const double> targets,
                                                    std::span<const std::vector<double>> secondary, double weight,
                                                    std::size_t n, bool turned = false) {
    bool split = false;
    const Dense x = stacked_columns(primary, Targets(targets), secondary, weight, n, split, turned);
    std::vector<std::vector<double>> rows(n);
    if (!split) {
        for (std::size_t j = 0; j < n; ++j) {
            const auto row = x.row(static_cast<Eigen::Index>(j));
            rows[j].assign(row.begin(), row.end());
        }
        return rows;
    }
    // The split leaves what the primary rows read below the cut to the
    // secondary rows; their pull there moves each column as it moves the fit.
    std::vector<std::vector<double>> columns(primary.size());
    for (std::size_t l = 0; l < primary.size(); ++l) {
        const auto column = x.col(static_cast<Eigen::Index>(l));
        columns[l].assign(column.begin(), column.end());
    }
    add_primary_pulls(primary, targets, secondary, weight, n, columns);
    for (std::size_t j = 0; j < n; ++j) {
        rows[j].resize(primary.size());
        for (std::size_t l = 0; l < primary.size(); ++l) rows[j][l] = columns[l][j];
    }
    return rows;
}

}  // namespace

std::vector<std::vector<double>> stacked_least_squares_responses(std::span<const std::vector<double>> primary,
                                                                 std::span<const double> targets,
                                                                 std::span<const std::vector<double>> secondary,
                                                                 double weight, std::size_t n,
                                                                 std::span<const BandRow> band) {
    if (targets.size() != primary.size()) panic("least squares: one target per row");
    // Unknowns no primary row reads are the secondary rows' alone: eliminated
    // through them first, the dense solve is over what the primary rows read.
    if (weight > 0.0) {
        if (auto elimination = SecondaryElimination::of(primary, secondary, {}, n, band)) {
            const auto read = stacked_least_squares_responses(elimination->primary_rows(primary), targets,
                                                              elimination->secondary_rows(), weight,
                                                              elimination->read().size());
            std::vector<std::vector<double>> rows(n, std::vector<double>(primary.size()));
            std::vector<double> column(read.size());
            for (std::size_t l = 0; l < primary.size(); ++l) {
                for (std::size_t q = 0; q < read.size(); ++q) column[q] = read[q][l];
                const std::vector<double> x = elimination->expand(column, false);
                for (std::size_t j = 0; j < n; ++j) rows[j][l] = x[j];
            }
            return rows;
        }
    }
    // Smoothing rows that swamp the quotes' are solved apart from them, on
    // the unknowns turned so that each set reads its own directions.
    if (const auto turn = SecondaryTurn::of(primary, secondary, weight, n)) {
        const auto turned =
            responses_as_given(turn->primary_rows(primary), targets, turn->secondary_rows(), weight, n, true);
        std::vector<std::vector<double>> rows(n, std::vector<double>(primary.size()));
        std::vector<double> column(n);
        for (std::size_t l = 0; l < primary.size(); ++l) {
            for (std::size_t q = 0; q < n; ++q) column[q] = turned[q][l];
            const std::vector<double> x = turn->back(column);
            for (std::size_t j = 0; j < n; ++j) rows[j][l] = x[j];
        }
        return rows;
    }
    return responses_as_given(primary, targets, secondary, weight, n);
}

}  // namespace zadezozad::maths
