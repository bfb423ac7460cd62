#include "maths/wide_least_squares.hpp"

#include <cmath>
#include <limits>

#include "maths/double_double.hpp"

namespace zadezozad::maths {

namespace {

using Wide = DoubleDouble;

// The row in double-double, its entries made to sum to exactly zero where
// they do so within `tied_ulps` units of round-off of their sizes.
std::vector<Wide> tied_row(std::span<const double> row, std::size_t n, double tied_ulps) {
    std::vector<Wide> wide(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(n));
    Wide sum;
    double size = 0.0;
    std::size_t largest = 0;
    int read = 0;
    for (std::size_t j = 0; j < n; ++j) {
        if (row[j] == 0.0) continue;
        ++read;
        sum += Wide(row[j]);
        size += std::fabs(row[j]);
        if (std::fabs(row[j]) > std::fabs(row[largest])) largest = j;
    }
    const double excess = sum.value();
    if (read >= 2 && excess != 0.0 && std::fabs(excess) <= tied_ulps * std::numeric_limits<double>::epsilon() * size) {
        wide[largest] -= sum;
    }
    return wide;
}

// The multiple `row` is of `heavier`, where each of its entries is that
// multiple of the other's to within `tied_ulps` units of its own round-off,
// the two reading the same unknowns, at least two of them. The multiple is
// read at the heavier row's largest entry.
std::optional<Wide> multiple_of(std::span<const double> row, std::span<const double> heavier, std::size_t n,
                                double tied_ulps) {
    std::size_t largest = 0;
    int read = 0;
    for (std::size_t j = 0; j < n; ++j) {
        if ((row[j] == 0.0) != (heavier[j] == 0.0)) return std::nullopt;
        if (row[j] == 0.0) continue;
        ++read;
        if (std::fabs(heavier[j]) > std::fabs(heavier[largest])) largest = j;
    }
    if (read < 2) return std::nullopt;
    const Wide factor = Wide(row[largest]) / Wide(heavier[largest]);
    for (std::size_t j = 0; j < n; ++j) {
        if (row[j] == 0.0) continue;
        const double off = (Wide(row[j]) - factor * Wide(heavier[j])).value();
        if (!(std::fabs(off) <= tied_ulps * std::numeric_limits<double>::epsilon() * std::fabs(row[j]))) {
            return std::nullopt;
        }
    }
    return factor;
}

// A primary row read as `factor` times primary row `row`.
struct ReadAs {
    std::size_t row;
    Wide factor;
};

// Each primary row as a multiple of the heaviest (by its largest entry) of
// which it is a multiple within `tied_ulps`, or as itself.
std::vector<ReadAs> read_as_multiples(std::span<const std::vector<double>> primary, std::size_t n, double tied_ulps) {
    std::vector<double> size(primary.size(), 0.0);
    for (std::size_t i = 0; i < primary.size(); ++i) {
        for (std::size_t j = 0; j < n; ++j) size[i] = std::fmax(size[i], std::fabs(primary[i][j]));
    }
    const auto heavier = [&](std::size_t k, std::size_t i) {
        return size[k] > size[i] || (size[k] == size[i] && k < i);
    };
    std::vector<ReadAs> read(primary.size());
    for (std::size_t i = 0; i < primary.size(); ++i) {
        read[i] = {i, Wide(1.0)};
        for (std::size_t k = 0; k < primary.size(); ++k) {
            if (!heavier(k, i) || (read[i].row != i && !heavier(k, read[i].row))) continue;
            if (const auto factor = multiple_of(primary[i], primary[k], n, tied_ulps)) read[i] = {k, *factor};
        }
    }
    return read;
}

// Normal equations in double-double: the Gram matrix (full, symmetric) and
// the right-hand side, rows added one at a time, each times a weight.
struct Normal {
    std::size_t n;
    std::vector<Wide> gram;
    std::vector<Wide> rhs;

    explicit Normal(std::size_t size) : n(size), gram(size * size), rhs(size) {}

    Wide& at(std::size_t p, std::size_t q) { return gram[p * n + q]; }

    // Zero entries, most of a sparse row's, are passed over.
    void add(const std::vector<Wide>& row, Wide target, Wide weight) {
        for (std::size_t p = 0; p < n; ++p) {
            if (row[p].hi == 0.0) continue;
            const Wide a = weight * row[p];
            rhs[p] += a * target;
            for (std::size_t q = p; q < n; ++q) {
                if (row[q].hi != 0.0) at(p, q) += a * row[q];
            }
        }
    }
    void symmetrise() {
        for (std::size_t p = 0; p < n; ++p) {
            for (std::size_t q = p + 1; q < n; ++q) at(q, p) = at(p, q);
        }
    }
};

// A Cholesky factor of the Gram matrix, equilibrated by its diagonal and
// pivoted on the largest remaining diagonal: `order` holds the unknowns in
// pivot order, the first `rank` resolved (each pivot above
// kWideUnresolvedPivot), the rest not, a column no row reads among them.
// `upper` holds U (rank rows over all n pivoted columns) with the Gram
// matrix's leading block U11^T U11 and U12 = U11^-T G12; `scale` divides
// each unknown by the square root of its diagonal.
struct Factor {
    std::vector<std::size_t> order;
    std::size_t rank = 0;
    std::vector<Wide> upper;
    std::vector<double> scale;
};

std::optional<Factor> factor(Normal& normal) {
    const std::size_t n = normal.n;
    Factor f;
    f.scale.assign(n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        const double d = normal.at(j, j).value();
        if (!std::isfinite(d)) return std::nullopt;
        if (d > 0.0) f.scale[j] = 1.0 / std::sqrt(d);
    }
    // The equilibrated matrix in pivot order, factored in place.
    std::vector<Wide> g(n * n);
    for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t q = 0; q < n; ++q) g[p * n + q] = normal.at(p, q) * Wide(f.scale[p]) * Wide(f.scale[q]);
    }
    f.order.resize(n);
    for (std::size_t j = 0; j < n; ++j) f.order[j] = j;
    for (std::size_t k = 0; k < n; ++k) {
        // The remaining diagonal, each less what the pivots before took.
        std::size_t best = k;
        Wide largest;
        for (std::size_t t = k; t < n; ++t) {
            const std::size_t j = f.order[t];
            Wide d = f.scale[j] == 0.0 ? Wide() : g[j * n + j];
            for (std::size_t s = 0; s < k; ++s) d -= g[f.order[s] * n + j] * g[f.order[s] * n + j];
            if (t == k || d > largest) {
                largest = d;
                best = t;
            }
        }
        if (!(largest.value() > kWideUnresolvedPivot)) break;
        std::swap(f.order[k], f.order[best]);
        const std::size_t pk = f.order[k];
        const Wide root = sqrt(largest);
        g[pk * n + pk] = root;
        for (std::size_t t = k + 1; t < n; ++t) {
            const std::size_t q = f.order[t];
            Wide entry = g[pk * n + q];
            for (std::size_t s = 0; s < k; ++s) entry -= g[f.order[s] * n + pk] * g[f.order[s] * n + q];
            g[pk * n + q] = entry / root;
        }
        f.rank = k + 1;
    }
    f.upper.assign(f.rank * n, Wide());
    for (std::size_t s = 0; s < f.rank; ++s) {
        for (std::size_t t = s; t < n; ++t) f.upper[s * n + t] = g[f.order[s] * n + f.order[t]];
    }
    return f;
}

// U11 z = y for the resolved block, y given in pivot order; in place.
void back_substitute(const Factor& f, std::size_t n, std::vector<Wide>& y) {
    for (std::size_t k = f.rank; k-- > 0;) {
        Wide entry = y[k];
        for (std::size_t t = k + 1; t < f.rank; ++t) entry -= f.upper[k * n + t] * y[t];
        y[k] = entry / f.upper[k * n + k];
    }
}

// The resolved unknowns' fit with the unresolved held at 0: U11^T U11 z =
// rhs over the resolved block, as unknowns (unscaled) by index.
std::vector<Wide> resolved_fit(const Factor& f, std::span<const Wide> rhs, std::size_t n) {
    std::vector<Wide> y(f.rank);
    for (std::size_t k = 0; k < f.rank; ++k) {
        Wide entry = rhs[f.order[k]] * Wide(f.scale[f.order[k]]);
        for (std::size_t s = 0; s < k; ++s) entry -= f.upper[s * n + k] * y[s];
        y[k] = entry / f.upper[k * n + k];
    }
    back_substitute(f, n, y);
    std::vector<Wide> x(n);
    for (std::size_t k = 0; k < f.rank; ++k) x[f.order[k]] = y[k] * Wide(f.scale[f.order[k]]);
    return x;
}

std::optional<std::vector<double>> rounded(std::span<const Wide> x) {
    std::vector<double> out(x.size());
    for (std::size_t j = 0; j < x.size(); ++j) {
        out[j] = x[j].value();
        if (!std::isfinite(out[j])) return std::nullopt;
    }
    return out;
}

}  // namespace

std::optional<std::vector<double>> wide_least_squares(std::span<const std::vector<double>> primary,
                                                      std::span<const double> b,
                                                      std::span<const std::vector<double>> secondary,
                                                      std::span<const double> c, double weight, std::size_t n,
                                                      double tied_ulps) {
    std::vector<std::vector<Wide>> rows;
    rows.reserve(primary.size());
    for (const auto& row : primary) rows.push_back(tied_row(row, n, tied_ulps));
    // Two rows that read the same rate (a future and an FRA on one period)
    // are recorded each times its own weight, rounded apart: their entries'
    // ratio drifts by a unit of round-off from pillar to pillar, and that
    // drift, times their residuals, reads a direction they leave alone as
    // firmly as the light rows that truly read it. Where one is a multiple
    // of a heavier one within `tied_ulps`, it is read as exactly that
    // multiple: the objective is the same, its round-off is not.
    const std::vector<ReadAs> read_as = read_as_multiples(primary, n, tied_ulps);
    Normal quotes(n);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto [row, times] = read_as[i];
        if (row == i) {
            quotes.add(rows[i], Wide(b[i]), Wide(1.0));
            continue;
        }
        std::vector<Wide> multiple(n);
        for (std::size_t j = 0; j < n; ++j) multiple[j] = times * rows[row][j];
        quotes.add(multiple, Wide(b[i]), Wide(1.0));
    }
    Normal stacked = quotes;
    const Wide square = Wide(weight) * Wide(weight);
    std::vector<std::vector<Wide>> smooth;
    smooth.reserve(secondary.size());
    for (const auto& row : secondary) smooth.emplace_back(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(n));
    if (square.hi > 0.0) {
        for (std::size_t i = 0; i < smooth.size(); ++i) stacked.add(smooth[i], Wide(c[i]), square);
    }
    stacked.symmetrise();
    // Both sets together, where they resolve every direction either reads.
    const auto joint = factor(stacked);
    if (!joint) return std::nullopt;
    // A column only B reads, at a weight whose square underflows, is B's to
    // place all the same: it counts as read.
    std::size_t read = 0;
    for (std::size_t j = 0; j < n; ++j) {
        bool any = joint->scale[j] != 0.0;
        for (std::size_t i = 0; i < smooth.size() && !any; ++i) any = smooth[i][j].hi != 0.0;
        read += any ? 1 : 0;
    }
    if (joint->rank == read) return rounded(resolved_fit(*joint, stacked.rhs, n));
    // Else A's fit with what it leaves unresolved held, and those directions
    // moved as B alone places them: the null space of A's resolved block,
    // Z = [-U11^-1 U12; I] in pivot order, each of its columns one unknown
    // A leaves.
    quotes.symmetrise();
    const auto own = factor(quotes);
    if (!own) return std::nullopt;
    std::vector<Wide> x = resolved_fit(*own, quotes.rhs, n);
    const std::size_t free = n - own->rank;
    std::vector<std::vector<Wide>> basis(free, std::vector<Wide>(n));
    for (std::size_t f = 0; f < free; ++f) {
        const std::size_t column = own->rank + f;
        std::vector<Wide> y(own->rank);
        for (std::size_t k = 0; k < own->rank; ++k) y[k] = -own->upper[k * n + column];
        back_substitute(*own, n, y);
        const std::size_t unknown = own->order[column];
        // In unscaled unknowns: the free one moves by 1.
        const Wide unit = own->scale[unknown] == 0.0 ? Wide(1.0) : Wide(own->scale[unknown]);
        for (std::size_t k = 0; k < own->rank; ++k) {
            basis[f][own->order[k]] = y[k] * Wide(own->scale[own->order[k]]) / unit;
        }
        basis[f][unknown] = Wide(1.0);
    }
    // B Z c = c - B x, in double-double: the placement of the directions A
    // leaves, B at its own scale whatever the weight.
    Normal placing(free);
    for (std::size_t i = 0; i < smooth.size(); ++i) {
        std::vector<Wide> row(free);
        for (std::size_t f = 0; f < free; ++f) {
            for (std::size_t j = 0; j < n; ++j) {
                if (smooth[i][j].hi != 0.0 && basis[f][j].hi != 0.0) row[f] += smooth[i][j] * basis[f][j];
            }
        }
        Wide target = Wide(c[i]);
        for (std::size_t j = 0; j < n; ++j) {
            if (smooth[i][j].hi != 0.0) target -= smooth[i][j] * x[j];
        }
        placing.add(row, target, Wide(1.0));
    }
    placing.symmetrise();
    const auto placed = factor(placing);
    if (!placed || placed->rank < free) return std::nullopt;
    const std::vector<Wide> moves = resolved_fit(*placed, placing.rhs, free);
    for (std::size_t f = 0; f < free; ++f) {
        for (std::size_t j = 0; j < n; ++j) x[j] += basis[f][j] * moves[f];
    }
    return rounded(x);
}

}  // namespace zadezozad::maths
