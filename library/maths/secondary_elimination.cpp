#include "maths/secondary_elimination.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>

#include "maths/pivoted_least_squares.hpp"

namespace zadezozad::maths {

namespace {

constexpr std::size_t kScanBlock = 16;

// Whether any of x[0, kScanBlock) is other than +0 or -0, read as bits (a
// NaN counts as not zero, as it compares).
bool block_has_nonzero(const double* x) {
    std::uint64_t any = 0;
    for (std::size_t k = 0; k < kScanBlock; ++k) any |= std::bit_cast<std::uint64_t>(x[k]) << 1;
    return any != 0;
}

// The index of the first entry of x[0, n) that is not zero (n if none), and
// one past the last: whole blocks of zeros are passed over at once.
std::size_t nonzero_begin(const double* x, std::size_t n) {
    std::size_t j = 0;
    while (j + kScanBlock <= n && !block_has_nonzero(x + j)) j += kScanBlock;
    while (j < n && x[j] == 0.0) ++j;
    return j;
}

std::size_t nonzero_end(const double* x, std::size_t n) {
    std::size_t j = n;
    while (j >= kScanBlock && !block_has_nonzero(x + j - kScanBlock)) j -= kScanBlock;
    while (j > 0 && x[j - 1] == 0.0) --j;
    return j;
}

}  // namespace

std::optional<SecondaryElimination> SecondaryElimination::of(std::span<const std::vector<double>> primary,
                                                             std::span<const std::vector<double>> secondary,
                                                             std::span<const double> targets, std::size_t n) {
    if (secondary.empty()) return std::nullopt;
    const auto short_row = [n](const auto& row) { return row.size() < n; };
    if (std::any_of(primary.begin(), primary.end(), short_row) ||
        std::any_of(secondary.begin(), secondary.end(), short_row) ||
        (!targets.empty() && targets.size() < secondary.size())) {
        return std::nullopt;
    }
    const auto read = [primary](std::size_t j) {
        return std::any_of(primary.begin(), primary.end(), [j](const auto& row) { return row[j] != 0.0; });
    };
    std::size_t first_unread = 0;
    while (first_unread < n && read(first_unread)) ++first_unread;
    if (first_unread == n) return std::nullopt;
    SecondaryElimination e;
    e.n_ = n;
    for (std::size_t j = 0; j < n; ++j) (j >= first_unread && !read(j) ? e.unread_ : e.read_).push_back(j);
    if (e.read_.empty()) return std::nullopt;
    const std::size_t u = e.unread_.size();
    const std::size_t r = e.read_.size();

    // Each row's first and last entry over U, and each U column's size.
    struct Span {
        std::size_t first, last, row;
    };
    // A row is read only between its first and last nonzero entry: a band
    // row's zeros either side are skipped a block at a time.
    std::vector<std::size_t> position(n, u);
    for (std::size_t q = 0; q < u; ++q) position[e.unread_[q]] = q;
    std::vector<Span> spans;
    std::vector<double> column_size(u, 0.0);
    for (std::size_t i = 0; i < secondary.size(); ++i) {
        const double* entries = secondary[i].data();
        const std::size_t end = nonzero_end(entries, n);
        std::size_t first = u;
        std::size_t last = 0;
        for (std::size_t j = nonzero_begin(entries, end); j < end; ++j) {
            const double entry = entries[j];
            const std::size_t q = position[j];
            if (entry == 0.0 || q == u) continue;
            first = std::min(first, q);
            last = q;
            column_size[q] = std::hypot(column_size[q], entry);
        }
        if (first == u) {
            std::vector<double> cross(r);
            for (std::size_t q = 0; q < r; ++q) cross[q] = secondary[i][e.read_[q]];
            e.reduced_.push_back(std::move(cross));
            e.reduced_targets_.push_back(targets.empty() ? 0.0 : targets[i]);
            continue;
        }
        spans.push_back({first, last, i});
    }
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first < b.first; });

    e.triangle_.resize(u);
    WorkRow w;
    for (const Span& s : spans) {
        const auto& row = secondary[s.row];
        w.first = s.first;
        w.band.resize(s.last - s.first + 1);
        for (std::size_t q = s.first; q <= s.last; ++q) w.band[q - s.first] = row[e.unread_[q]];
        w.cross.resize(r);
        for (std::size_t q = 0; q < r; ++q) w.cross[q] = row[e.read_[q]];
        w.target = targets.empty() ? 0.0 : targets[s.row];
        if (!rotate_into(e.triangle_, w)) {
            e.reduced_.push_back(w.cross);
            e.reduced_targets_.push_back(w.target);
        }
    }
    for (std::size_t p = 0; p < u; ++p) {
        const auto& band = e.triangle_[p].band;
        if (band.empty() || !(std::abs(band[0]) > kUnresolvedPivot * column_size[p])) return std::nullopt;
    }
    return e;
}

// Rotates a row into the triangle, one unknown of U at a time (a Givens
// rotation against the triangle's row of that unknown), until it reads none
// of U or leads a row the triangle does not have yet, which it becomes.
// Whether it was placed there; otherwise what is left is a row of B'.
bool SecondaryElimination::rotate_into(std::vector<TriangleRow>& triangle, WorkRow& w) {
    std::size_t head = 0;
    while (true) {
        while (head < w.band.size() && w.band[head] == 0.0) ++head;
        if (head == w.band.size()) return false;
        TriangleRow& t = triangle[w.first + head];
        if (t.band.empty()) {
            t.band.assign(w.band.begin() + static_cast<std::ptrdiff_t>(head), w.band.end());
            t.cross = w.cross;
            t.target = w.target;
            return true;
        }
        const std::size_t width = std::max(t.band.size(), w.band.size() - head);
        t.band.resize(width, 0.0);
        if (w.band.size() - head < width) w.band.resize(head + width, 0.0);
        const double a = t.band[0];
        const double b = w.band[head];
        const double h = std::hypot(a, b);
        const double c = a / h;
        const double sn = b / h;
        t.band[0] = h;
        w.band[head] = 0.0;
        for (std::size_t k = 1; k < width; ++k) {
            const double x = t.band[k];
            const double y = w.band[head + k];
            t.band[k] = c * x + sn * y;
            w.band[head + k] = c * y - sn * x;
        }
        for (std::size_t q = 0; q < w.cross.size(); ++q) {
            const double x = t.cross[q];
            const double y = w.cross[q];
            t.cross[q] = c * x + sn * y;
            w.cross[q] = c * y - sn * x;
        }
        const double x = t.target;
        t.target = c * x + sn * w.target;
        w.target = c * w.target - sn * x;
        ++head;
    }
}

std::vector<std::vector<double>> SecondaryElimination::primary_rows(
    std::span<const std::vector<double>> primary) const {
    std::vector<std::vector<double>> rows(primary.size(), std::vector<double>(read_.size()));
    for (std::size_t i = 0; i < primary.size(); ++i) {
        for (std::size_t q = 0; q < read_.size(); ++q) rows[i][q] = primary[i][read_[q]];
    }
    return rows;
}

std::vector<double> SecondaryElimination::expand(std::span<const double> x_read, bool with_targets) const {
    std::vector<double> x(n_, 0.0);
    for (std::size_t q = 0; q < read_.size(); ++q) x[read_[q]] = x_read[q];
    std::vector<double> solved(unread_.size(), 0.0);
    for (std::size_t p = unread_.size(); p-- > 0;) {
        const TriangleRow& t = triangle_[p];
        double v = with_targets ? t.target : 0.0;
        for (std::size_t q = 0; q < read_.size(); ++q) v -= t.cross[q] * x_read[q];
        for (std::size_t k = 1; k < t.band.size() && p + k < solved.size(); ++k) v -= t.band[k] * solved[p + k];
        solved[p] = v / t.band[0];
        x[unread_[p]] = solved[p];
    }
    return x;
}

std::vector<std::vector<double>> SecondaryElimination::expand_directions(
    const std::vector<std::vector<double>>& over_read) const {
    std::vector<std::vector<double>> basis;
    for (const std::vector<double>& z : over_read) {
        std::vector<double> x = expand(z, false);
        // Gram-Schmidt twice against the directions already taken.
        for (int pass = 0; pass < 2; ++pass) {
            for (const std::vector<double>& e : basis) {
                double dot = 0.0;
                for (std::size_t j = 0; j < n_; ++j) dot += e[j] * x[j];
                for (std::size_t j = 0; j < n_; ++j) x[j] -= dot * e[j];
            }
        }
        double norm = 0.0;
        for (double v : x) norm = std::hypot(norm, v);
        if (!(norm > 0.0)) continue;
        for (double& v : x) v /= norm;
        basis.push_back(std::move(x));
    }
    return basis;
}

}  // namespace zadezozad::maths
