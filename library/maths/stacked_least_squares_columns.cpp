#include "maths/stacked_least_squares_columns.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <type_traits>

#include <Eigen/Dense>

#include "core/panic.hpp"
#include "maths/double_double.hpp"
#include "maths/pivoted_least_squares.hpp"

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
        std::stable_sort(order_.begin(), order_.end(), [&](std::size_t x, std::size_t y) { return lead[x] > lead[y]; });
        lanes_.assign(live * count_, T{});
        for (std::size_t q = 0; q < live; ++q) {
            T* lane = lanes_.data() + q * count_;
            for (std::size_t i = 0; i < count_; ++i) lane[i] = rows(order_[i], column_[q]) * inverse_scale_[column_[q]];
        }
        lane_.resize(live);
        std::iota(lane_.begin(), lane_.end(), std::size_t{0});
        reflector_start_.push_back(0);
        for (std::size_t q = 0; q < std::min(live, count_); ++q) {
            // The pivot is chosen on the high parts (a choice, not a value);
            // its size is then taken in full.
            std::size_t best = q;
            double best_size = -1.0;
            for (std::size_t l = q; l < live; ++l) {
                const T* x = lane(l);
                double size = 0.0;
                for (std::size_t i = q; i < count_; ++i) size += high(x[i]) * high(x[i]);
                if (size > best_size) {
                    best_size = size;
                    best = l;
                }
            }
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
    // x minimising |A x - b| with the unresolved directions at 0.
    std::vector<T> solve(const T* b) const {
        std::vector<T> z(count_);
        apply_qt(b, z.data());
        return back_substitute(std::move(z));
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
        return back_substitute(std::move(z));
    }

private:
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
    // x from z = Q^T b: R y = z over the resolved positions, then unpivoted
    // and unscaled.
    std::vector<T> back_substitute(std::vector<T> z) const {
        substitute(z);
        std::vector<T> x(scale_.size());
        for (std::size_t q = 0; q < rank(); ++q) x[column_[q]] = z[q] * inverse_scale_[column_[q]];
        return x;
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
    for (std::size_t q = 0; q < k; ++q) {
        for (std::size_t i = 0; i < smooth; ++i) y[i] = -through(i, q);
        const std::vector<T> v = others.solve(y.data());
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
// entry, the columns are left to double-double. Measured against
// double-double on lists many decades apart, the columns it lets through are
// within some 1e-11 of their largest entry.
std::optional<Dense> columns_in_double(std::span<const std::vector<double>> primary, const Targets& targets,
                                       std::span<const std::vector<double>> secondary, double weight, std::size_t n,
                                       bool resolved) {
    const std::size_t count = primary.size();
    const std::size_t smooth = secondary.size();
    const std::size_t rows = count + smooth;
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
    Dense f(rows, k);
    if (split) {
        for (std::size_t i = 0; i < rows; ++i) {
            for (std::size_t q = 0; q < k; ++q) f(i, q) = split->fixed(i, q);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t j = 0; j < n; ++j) f(i, j) = primary[i][j];
        }
        for (std::size_t i = 0; i < smooth; ++i) {
            for (std::size_t j = 0; j < n; ++j) f(count + i, j) = secondary[i][j] * weight;
        }
    }

    // The columns equilibrated (norms without underflow), the rows in
    // decreasing order of their largest equilibrated entry.
    std::vector<double> scale(k);
    for (std::size_t q = 0; q < k; ++q) {
        const double largest = f.col(static_cast<Eigen::Index>(q)).cwiseAbs().maxCoeff();
        if (!(largest >= std::numeric_limits<double>::min())) return std::nullopt;
        scale[q] = largest * (f.col(static_cast<Eigen::Index>(q)) / largest).norm();
    }
    std::vector<double> lead(rows, 0.0);
    for (std::size_t q = 0; q < k; ++q) {
        for (std::size_t i = 0; i < rows; ++i) lead[i] = std::max(lead[i], std::fabs(f(i, q)) / scale[q]);
    }
    std::vector<std::size_t> order(rows);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return lead[x] > lead[y]; });
    Dense equilibrated(rows, k);
    for (std::size_t q = 0; q < k; ++q) {
        for (std::size_t r = 0; r < rows; ++r) equilibrated(r, q) = f(order[r], q) / scale[q];
    }
    const Eigen::ColPivHouseholderQR<Dense> qr(equilibrated);
    const auto kk = static_cast<Eigen::Index>(k);
    const auto r = qr.matrixQR().topLeftCorner(kk, kk);
    for (Eigen::Index q = 0; q < kk; ++q) {
        if (!(std::fabs(r(q, q)) > 0.0)) return std::nullopt;
    }
    const Dense inverse = r.triangularView<Eigen::Upper>().solve(Dense::Identity(kk, kk));
    // Column q of the frame is column pivot[q] of F, scaled by 1 / scale.
    const auto& pivot = qr.colsPermutation().indices();
    Dense frame_scale(kk, 1);
    for (Eigen::Index q = 0; q < kk; ++q) frame_scale(q) = scale[static_cast<std::size_t>(pivot(q))];

    // H = P^T S^-1 F^T B, one column per target; U = S^-1 P R^-1 R^-T H.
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
    h.array().colwise() /= frame_scale.col(0).array();
    const Dense y = inverse.transpose() * h;
    const Dense z = inverse * y;  // S P^T u
    Dense u(kk, targets_count);
    for (Eigen::Index q = 0; q < kk; ++q) u.row(pivot(q)) = z.row(q) / frame_scale(q);

    // The bound: |N^-1| v <= S^-1 P |R^-1| |R^-T| P^T S^-1 v.
    const Dense size_of_inverse = inverse.cwiseAbs();
    const auto bound_inverse = [&](const Eigen::VectorXd& v) {
        Eigen::VectorXd a(kk);
        for (Eigen::Index q = 0; q < kk; ++q) a(q) = v(pivot(q)) / frame_scale(q);
        const Eigen::VectorXd c = size_of_inverse * (size_of_inverse.transpose() * a);
        Eigen::VectorXd out(kk);
        for (Eigen::Index q = 0; q < kk; ++q) out(pivot(q)) = c(q) / frame_scale(q);
        return out;
    };
    const Eigen::VectorXd weighed = f.cwiseAbs().transpose() * row_size;  // |F|^T f
    const Eigen::VectorXd spread = bound_inverse(Eigen::VectorXd::Ones(kk));
    const Eigen::VectorXd through_rows = bound_inverse(weighed);
    const double c = static_cast<double>(k + 1) * std::numeric_limits<double>::epsilon();  // 2 (k + 1) u
    // sum_i f_i |F_i u| at most |F|^T f . |u|, and |f|_2 |F u|_2 with
    // |F u|_2^2 = u . F^T b, the same in the frame: z . h.
    const Dense size_of_u = u.cwiseAbs();
    const Eigen::VectorXd across = size_of_u.transpose() * weighed;
    const Eigen::VectorXd fitted = z.cwiseProduct(h).colwise().sum().transpose();
    const double norm_of_sizes = row_size.norm();
    Eigen::VectorXd moved(targets_count);
    for (Eigen::Index t = 0; t < targets_count; ++t) {
        moved(t) = read(t) + std::min(across(t), norm_of_sizes * std::sqrt(std::fabs(fitted(t))));
    }
    Dense du = c * (spread * moved.transpose() + through_rows * size_of_u.colwise().sum());
    Dense mapped;
    if (split) {
        // The map's own round-off: some u of |map| |u|.
        du += c * size_of_u;
        const Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> map(
            split->map.data.data(), kk, static_cast<Eigen::Index>(n));
        mapped = map.transpose() * u;
        du = map.cwiseAbs().transpose() * du;
    }
    const Dense& x = split ? mapped : u;
    const Dense& error = du;
    for (Eigen::Index t = 0; t < targets_count; ++t) {
        if (!(error.col(t).maxCoeff() <= kDoubleTolerance * x.col(t).cwiseAbs().maxCoeff())) return std::nullopt;
    }
    return split ? std::move(mapped) : std::move(u);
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
Dense stacked_columns(std::span<const std::vector<double>> primary, const Targets& targets,
                      std::span<const std::vector<double>> secondary, double weight, std::size_t n) {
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
    const bool resolved = primary.size() >= n && resolves_every_direction(primary, n);
    if (auto columns = columns_in_double(primary, targets, secondary, weight, n, resolved)) return std::move(*columns);
    return columns_in_double_double(primary, targets, secondary, weight, n, resolved);
}

}  // namespace

std::vector<std::vector<double>> stacked_least_squares_responses(std::span<const std::vector<double>> primary,
                                                                 std::span<const double> targets,
                                                                 std::span<const std::vector<double>> secondary,
                                                                 double weight, std::size_t n) {
    if (targets.size() != primary.size()) panic("least squares: one target per row");
    const Dense x = stacked_columns(primary, Targets(targets), secondary, weight, n);
    std::vector<std::vector<double>> rows(n);
    for (std::size_t j = 0; j < n; ++j) {
        const auto row = x.row(static_cast<Eigen::Index>(j));
        rows[j].assign(row.begin(), row.end());
    }
    return rows;
}

}  // namespace zadezozad::maths
