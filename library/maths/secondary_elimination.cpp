#include "maths/secondary_elimination.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>

#include "maths/pivoted_least_squares.hpp"

namespace zadezozad::maths {

namespace {

constexpr std::size_t kScanBlock = 16;

// Whether any of x[0, kScanBlock) is other than +0 or -0, read as bits (a
// NaN counts as not zero, as it compares): the sign bits are shifted out of
// the entries' union, once for the block.
bool block_has_nonzero(const double* x) {
    std::uint64_t any = 0;
    for (std::size_t k = 0; k < kScanBlock; ++k) any |= std::bit_cast<std::uint64_t>(x[k]);
    return (any << 1) != 0;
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

namespace {

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The most entries of T and S a kept elimination may hold (4 MB), and how
// many eliminations a thread keeps: a walk's solves may turn through a few
// sets of read unknowns, one a step, and each is kept across the turn.
constexpr std::size_t kKeptEntries = std::size_t{1} << 19;
constexpr std::size_t kKeptFits = 8;
// The fewest secondary rows an elimination is kept for: fewer rotate in less
// time than a kept one takes to find.
constexpr std::size_t kKeptRows = 64;

}  // namespace

// An elimination kept on this thread, with what it was built from: a walk
// solves again at each point on the same smoothing band, and the quotes read
// the same pillars from one point to the next, so only the targets differ,
// and they alone are rotated anew.
struct SecondaryElimination::KeptFit {
    std::size_t n = 0;
    std::vector<char> read;
    std::vector<BandRow> band;
    std::vector<double> border;
    std::optional<SecondaryElimination> built;
    TargetRotations record;
    bool held = false;

    void keep(std::size_t columns, std::span<const char> reads, std::span<const BandRow> rows,
              std::span<const double> edge, std::optional<SecondaryElimination> elimination,
              TargetRotations rotations) {
        n = columns;
        read.assign(reads.begin(), reads.end());
        band.assign(rows.begin(), rows.end());
        border.assign(edge.begin(), edge.end());
        built = std::move(elimination);
        record = std::move(rotations);
        held = true;
    }

    bool holds(std::size_t columns, std::span<const char> reads, std::span<const BandRow> rows,
               std::span<const double> edge = {}) const {
        return held && n == columns && std::ranges::equal(read, reads) &&
               std::ranges::equal(border, edge, same_bits) &&
               std::ranges::equal(band, rows, [](const BandRow& a, const BandRow& b) {
                   return a.first == b.first && same_bits(a.entries[0], b.entries[0]) &&
                          same_bits(a.entries[1], b.entries[1]) && same_bits(a.entries[2], b.entries[2]);
               });
    }
};

std::optional<SecondaryElimination> SecondaryElimination::kept_or_built(std::span<KeptFit> kept, std::size_t& next,
                                                                        std::span<const char> reads,
                                                                        std::span<const std::vector<double>> secondary,
                                                                        std::span<const BandRow> band,
                                                                        std::span<const double> targets,
                                                                        std::size_t n) {
    // Where every unknown is read there is nothing to eliminate, and nothing
    // worth keeping in place of what is kept.
    if (std::all_of(reads.begin(), reads.end(), [](char c) { return c != 0; })) {
        return std::nullopt;
    }
    for (const KeptFit& last : kept) {
        if (!last.holds(n, reads, band)) continue;
        if (!last.built) return std::nullopt;
        return last.built->with_targets(last.record, targets);
    }
    const auto read_at = [reads](std::size_t j) { return reads[j] != 0; };
    TargetRotations record;
    auto built = eliminate<false>(read_at, secondary, band, targets, n, {}, true, &record);
    if (!built || built->bands_.size() + built->crosses_.size() <= kKeptEntries) {
        kept[next].keep(n, reads, band, {}, built, std::move(record));
        next = (next + 1) % kept.size();
    }
    return built;
}

std::optional<SecondaryElimination> SecondaryElimination::of(std::span<const std::vector<double>> primary,
                                                             std::span<const std::vector<double>> secondary,
                                                             std::span<const double> targets, std::size_t n,
                                                             std::span<const BandRow> band) {
    if (secondary.empty()) return std::nullopt;
    if (std::any_of(primary.begin(), primary.end(), [n](const auto& row) { return row.size() < n; })) {
        return std::nullopt;
    }
    const auto read = [primary](std::size_t j) {
        return std::any_of(primary.begin(), primary.end(), [j](const auto& row) { return row[j] != 0.0; });
    };
    if (!keeps(secondary, band, targets, n)) return eliminate<false>(read, secondary, band, targets, n, {}, true);
    std::vector<char> reads(n);
    for (std::size_t j = 0; j < n; ++j) reads[j] = read(j) ? 1 : 0;
    thread_local std::array<KeptFit, kKeptFits> kept;
    thread_local std::size_t next = 0;
    return kept_or_built(kept, next, reads, secondary, band, targets, n);
}

bool SecondaryElimination::keeps(std::span<const std::vector<double>> secondary, std::span<const BandRow> band,
                                 std::span<const double> targets, std::size_t n) {
    // Rows read from a band are keyed by it; eliminate refuses the others'
    // shapes before it reads a row, and is left to.
    const auto short_row = [n](const auto& row) { return row.size() < n; };
    return secondary.size() >= kKeptRows && band.size() == secondary.size() &&
           std::none_of(secondary.begin(), secondary.end(), short_row) &&
           (targets.empty() || targets.size() >= secondary.size());
}

SecondaryElimination SecondaryElimination::with_targets(const TargetRotations& record,
                                                        std::span<const double> targets) const {
    SecondaryElimination e = *this;
    e.reduced_targets_.clear();
    for (const std::size_t i : record.direct) e.reduced_targets_.push_back(targets.empty() ? 0.0 : targets[i]);
    const std::vector<double> d = triangle_targets(record, targets, &e.reduced_targets_);
    for (std::size_t p = 0; p < d.size(); ++p) e.triangle_[p].target = d[p];
    return e;
}

std::optional<std::vector<double>> SecondaryElimination::placement(std::span<const char> read,
                                                                   std::span<const std::vector<double>> secondary,
                                                                   std::span<const double> targets, std::size_t n,
                                                                   std::span<const double> border,
                                                                   std::span<const BandRow> band) {
    if (read.size() < n) return std::nullopt;
    const auto read_at = [read](std::size_t j) { return read[j] != 0; };
    if (!keeps(secondary, band, targets, n) || (!border.empty() && border.size() < secondary.size())) {
        const auto e = border.empty() ? eliminate<false>(read_at, secondary, band, targets, n, {}, false)
                                      : eliminate<true>(read_at, secondary, band, targets, n, border, false);
        if (!e) return std::nullopt;
        const std::vector<double> held(e->read_.size(), 0.0);
        return e->expand(held, true);
    }
    // A kept placement reads its targets through the kept rotations into T's
    // rows alone, and solves T there: nothing of it is copied.
    thread_local std::array<KeptFit, kKeptFits> kept;
    thread_local std::size_t next = 0;
    const std::span<const char> reads = read.first(n);
    for (const KeptFit& last : kept) {
        if (!last.holds(n, reads, band, border)) continue;
        if (!last.built) return std::nullopt;
        const std::vector<double> d = last.built->triangle_targets(last.record, targets);
        const std::vector<double> held(last.built->read_.size(), 0.0);
        return last.built->expand_by(held, [&d](std::size_t p) { return d[p]; });
    }
    TargetRotations record;
    auto e = border.empty() ? eliminate<false>(read_at, secondary, band, targets, n, {}, false, &record)
                            : eliminate<true>(read_at, secondary, band, targets, n, border, false, &record);
    std::optional<std::vector<double>> placed;
    if (e) placed = e->expand(std::vector<double>(e->read_.size(), 0.0), true);
    if (!e || e->bands_.size() + e->crosses_.size() <= kKeptEntries) {
        kept[next].keep(n, reads, band, border, std::move(e), std::move(record));
        next = (next + 1) % kept.size();
    }
    return placed;
}

std::vector<double> SecondaryElimination::triangle_targets(const TargetRotations& record,
                                                           std::span<const double> targets,
                                                           std::vector<double>* reduced) const {
    std::vector<double> d(triangle_.size(), 0.0);
    std::size_t k = 0;
    for (const TargetPath& path : record.paths) {
        double w = targets.empty() ? 0.0 : targets[path.row];
        for (; k < path.end; ++k) {
            const Rotation& turn = record.log[k];
            const double x = d[turn.p];
            d[turn.p] = turn.c * x + turn.s * w;
            w = turn.c * w - turn.s * x;
        }
        if (path.placed != kReduced) {
            d[path.placed] = w;
        } else if (reduced) {
            reduced->push_back(w);
        }
    }
    return d;
}

template <bool Bordered, class Read>
std::optional<SecondaryElimination> SecondaryElimination::eliminate(const Read& read,
                                                                    std::span<const std::vector<double>> secondary,
                                                                    std::span<const BandRow> band,
                                                                    std::span<const double> targets, std::size_t n,
                                                                    std::span<const double> border,
                                                                    bool with_reduced, TargetRotations* record) {
    if (secondary.empty()) return std::nullopt;
    if (band.size() != secondary.size()) band = {};
    // Entry j of secondary row i, from its band where the rows come with one.
    const auto entry_at = [&](std::size_t i, std::size_t j) {
        return band.empty() ? secondary[i][j] : band[i].at(j);
    };
    const auto short_row = [n](const auto& row) { return row.size() < n; };
    if (std::any_of(secondary.begin(), secondary.end(), short_row) ||
        (!targets.empty() && targets.size() < secondary.size()) ||
        (!border.empty() && border.size() < secondary.size())) {
        return std::nullopt;
    }
    // Where every unknown is read, nothing is built.
    std::size_t first_unread = 0;
    while (first_unread < n && read(first_unread)) ++first_unread;
    if (first_unread == n && !Bordered) return std::nullopt;
    SecondaryElimination e;
    e.n_ = n;
    for (std::size_t j = 0; j < n; ++j) (j >= first_unread && !read(j) ? e.unread_ : e.read_).push_back(j);
    if (e.read_.empty()) return std::nullopt;
    const std::size_t u = e.unread_.size();
    const std::size_t r = e.read_.size();

    // Each row's first and last entry over U, and each U column's size; a
    // row that reads of U only the border comes after every other, as the
    // border is U's last unknown.
    struct Span {
        std::size_t first, last, row;
    };
    // A row is read only between its first and last nonzero entry: a band
    // row's zeros either side are skipped a block at a time.
    std::vector<std::size_t> position(n, u);
    for (std::size_t q = 0; q < u; ++q) position[e.unread_[q]] = q;
    // Row i's nonzero entries over U, in the order of U, each as (q, entry).
    const auto each_entry = [&](std::size_t i, const auto& take) {
        const auto over_u = [&](std::size_t j, double entry) {
            if (entry != 0.0 && position[j] != u) take(position[j], entry);
        };
        if (band.empty()) {
            const double* entries = secondary[i].data();
            const std::size_t end = nonzero_end(entries, n);
            for (std::size_t j = nonzero_begin(entries, end); j < end; ++j) over_u(j, entries[j]);
        } else {
            for (std::size_t k = 0; k < 3 && band[i].first + k < n; ++k) over_u(band[i].first + k, band[i].entries[k]);
        }
    };
    std::vector<Span> spans;
    // Each U column's sum of magnitudes, which bounds its size from above.
    std::vector<double> column_reach(u, 0.0);
    double border_size = 0.0;
    for (std::size_t i = 0; i < secondary.size(); ++i) {
        std::size_t first = u;
        std::size_t last = 0;
        each_entry(i, [&](std::size_t q, double entry) {
            first = std::min(first, q);
            last = q;
            column_reach[q] += std::abs(entry);
        });
        const double edge = Bordered ? border[i] : 0.0;
        if (Bordered && edge != 0.0) border_size = std::hypot(border_size, edge);
        if (first == u && (!Bordered || edge == 0.0)) {
            if (!with_reduced) continue;
            std::vector<double> cross(r);
            for (std::size_t q = 0; q < r; ++q) cross[q] = entry_at(i, e.read_[q]);
            e.reduced_.push_back(std::move(cross));
            e.reduced_targets_.push_back(targets.empty() ? 0.0 : targets[i]);
            if (record) record->direct.push_back(i);
            continue;
        }
        spans.push_back({first, last, i});
    }
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first < b.first; });

    // Each rotation leaves a work row no wider than the row it met or its own
    // rest, so the widest span bounds every row of T.
    for (const Span& s : spans) {
        if (s.first < u) e.stride_ = std::max(e.stride_, s.last - s.first + 1);
    }
    const std::size_t rows = Bordered ? u + 1 : u;
    e.bordered_ = Bordered;
    e.triangle_.resize(rows);
    e.bands_.assign(rows * e.stride_, 0.0);
    e.crosses_.assign(rows * r, 0.0);
    WorkRow w;
    w.band.reserve(e.stride_);
    for (const Span& s : spans) {
        w.first = s.first;
        w.band.resize(!Bordered || s.first < u ? s.last - s.first + 1 : 0);
        for (std::size_t q = s.first; (!Bordered || q < u) && q <= s.last; ++q) {
            w.band[q - s.first] = entry_at(s.row, e.unread_[q]);
        }
        w.cross.resize(r);
        for (std::size_t q = 0; q < r; ++q) w.cross[q] = entry_at(s.row, e.read_[q]);
        w.target = targets.empty() ? 0.0 : targets[s.row];
        if constexpr (Bordered) w.border = border[s.row];
        std::size_t placed = kReduced;
        const bool into_triangle =
            record ? e.rotate_into<Bordered>(w, &record->log, &placed) : e.rotate_into<Bordered>(w);
        if (record) record->paths.push_back({s.row, record->log.size(), into_triangle ? placed : kReduced});
        if (!into_triangle && with_reduced) {
            e.reduced_.push_back(w.cross);
            e.reduced_targets_.push_back(w.target);
        }
    }
    const auto pivoted = [&e](std::size_t p, double size) {
        return e.triangle_[p].width != 0 && std::abs(e.band_of(p)[0]) > kUnresolvedPivot * size;
    };
    // A pivot clear of twice its column's sum of magnitudes is clear of the
    // column's size, whatever the round-off of either: the sizes themselves
    // (a hypot per entry) are read only where some pivot is not.
    bool clear = true;
    for (std::size_t p = 0; p < u && clear; ++p) clear = pivoted(p, 2.0 * column_reach[p]);
    if (!clear) {
        std::vector<double> column_size(u, 0.0);
        for (std::size_t i = 0; i < secondary.size(); ++i) {
            each_entry(i, [&](std::size_t q, double entry) { column_size[q] = std::hypot(column_size[q], entry); });
        }
        for (std::size_t p = 0; p < u; ++p) {
            if (!pivoted(p, column_size[p])) return std::nullopt;
        }
    }
    if (Bordered && !pivoted(u, border_size)) return std::nullopt;
    return e;
}

// Rotates a row into the triangle, one unknown of U at a time (a Givens
// rotation against the triangle's row of that unknown), until it reads none
// of U or leads a row the triangle does not have yet, which it becomes.
// Whether it was placed there; otherwise what is left is a row of B'.
template <bool Bordered>
bool SecondaryElimination::rotate_into(WorkRow& w, std::vector<Rotation>* rotations, std::size_t* placed) {
    const std::size_t u = unread_.size();
    const std::size_t r = read_.size();
    std::size_t head = 0;
    while (true) {
        while (head < w.band.size() && w.band[head] == 0.0) ++head;
        const bool on_border = head == w.band.size();
        if (on_border && !(Bordered && w.border != 0.0)) return false;
        const std::size_t p = on_border ? u : w.first + head;
        TriangleRow& t = triangle_[p];
        double* const band = band_of(p);
        double* const cross = cross_of(p);
        if (t.width == 0) {
            if (on_border) {
                band[0] = w.border;
                t.width = 1;
            } else {
                std::copy(w.band.begin() + static_cast<std::ptrdiff_t>(head), w.band.end(), band);
                t.width = w.band.size() - head;
                if constexpr (Bordered) t.border = w.border;
            }
            std::copy(w.cross.begin(), w.cross.end(), cross);
            t.target = w.target;
            if (placed) *placed = p;
            return true;
        }
        const std::size_t width = on_border ? 1 : std::max(t.width, w.band.size() - head);
        if (!on_border) {
            // Entries past a row's width are still the zeros they started as.
            t.width = width;
            if (w.band.size() - head < width) w.band.resize(head + width, 0.0);
        }
        double& lead = on_border ? w.border : w.band[head];
        const double a = band[0];
        const double b = lead;
        const double h = std::hypot(a, b);
        const double c = a / h;
        const double sn = b / h;
        if (rotations) rotations->push_back({p, c, sn});
        band[0] = h;
        lead = 0.0;
        for (std::size_t k = 1; k < width; ++k) {
            const double x = band[k];
            const double y = w.band[head + k];
            band[k] = c * x + sn * y;
            w.band[head + k] = c * y - sn * x;
        }
        for (std::size_t q = 0; q < r; ++q) {
            const double x = cross[q];
            const double y = w.cross[q];
            cross[q] = c * x + sn * y;
            w.cross[q] = c * y - sn * x;
        }
        const double x = t.target;
        t.target = c * x + sn * w.target;
        w.target = c * w.target - sn * x;
        if constexpr (Bordered) {
            if (on_border) return false;
            const double e = t.border;
            t.border = c * e + sn * w.border;
            w.border = c * w.border - sn * e;
        }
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
    return expand_by(x_read, [this, with_targets](std::size_t p) { return with_targets ? triangle_[p].target : 0.0; });
}

template <class Target>
std::vector<double> SecondaryElimination::expand_by(std::span<const double> x_read, const Target& target) const {
    const std::size_t u = unread_.size();
    std::vector<double> x(bordered_ ? n_ + 1 : n_, 0.0);
    for (std::size_t q = 0; q < read_.size(); ++q) x[read_[q]] = x_read[q];
    const auto back_substituted = [&](std::size_t p) {
        const double* const cross = cross_of(p);
        double v = target(p);
        for (std::size_t q = 0; q < read_.size(); ++q) v -= cross[q] * x_read[q];
        return v;
    };
    const double edge = bordered_ ? back_substituted(u) / band_of(u)[0] : 0.0;
    if (bordered_) x[n_] = edge;
    std::vector<double> solved(u, 0.0);
    for (std::size_t p = u; p-- > 0;) {
        const TriangleRow& t = triangle_[p];
        const double* const band = band_of(p);
        double v = back_substituted(p);
        for (std::size_t k = 1; k < t.width && p + k < solved.size(); ++k) v -= band[k] * solved[p + k];
        if (bordered_) v -= t.border * edge;
        solved[p] = v / band[0];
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
