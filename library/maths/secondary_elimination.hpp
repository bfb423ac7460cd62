#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "maths/band_row.hpp"

// The unknowns no primary row reads, eliminated through the secondary rows
// before a stacked fit: shared by the fit's sources, not a public interface.

namespace zadezozad::maths {

// With U the unknowns every primary row reads as exactly 0 and R the rest,
// B = [B_U B_R] and Q^T B_U = [T; 0] (T upper triangular):
//   |B x - c|^2 = |T x_U + S x_R - d|^2 + |B' x_R - c'|^2,
// and the primary rows read x_R alone. So x_U = T^-1 (d - S x_R) at the
// optimum, and x_R is the stacked fit of A_R and B' over R: the same problem,
// with every weight between the two sets as it was, its dense work on R
// alone. The rotations are taken row by row, the rows in order of the first
// unknown of U they read, so that a band (a smoothing's second differences)
// stays a band: the work grows with the rows, not with their square.
class SecondaryElimination {
public:
    // Nothing where U is empty or holds every unknown, or where the secondary
    // rows leave some unknown of U unresolved (a pivot at or below
    // kUnresolvedPivot of its column's size): the whole problem's own rules
    // decide those. `targets` are the secondary rows' (c), or empty for 0.
    // `band`, where given (one per secondary row), holds the same rows as
    // bands: their entries are read from it, never scanned for. The last few
    // eliminations of many rows given so are kept on the calling thread: a
    // call on the same band and read unknowns (and border, for a placement)
    // rotates only its targets through the kept rotations, which gives the
    // same doubles.
    static std::optional<SecondaryElimination> of(std::span<const std::vector<double>> primary,
                                                  std::span<const std::vector<double>> secondary,
                                                  std::span<const double> targets, std::size_t n,
                                                  std::span<const BandRow> band = {});

    // x_U where x_R = 0, R the unknowns `read` marks (U the rest, with the
    // same refusals as `of`). `border`, where not empty, is one more unknown
    // of U after the n others, read by each secondary row through its entry
    // there: it is carried beside S rather than inside T, so that a band
    // stays a band however many rows read it, and is returned last.
    static std::optional<std::vector<double>> placement(std::span<const char> read,
                                                        std::span<const std::vector<double>> secondary,
                                                        std::span<const double> targets, std::size_t n,
                                                        std::span<const double> border,
                                                        std::span<const BandRow> band = {});

    // R, in increasing order.
    const std::vector<std::size_t>& read() const { return read_; }
    // A's rows over R.
    std::vector<std::vector<double>> primary_rows(std::span<const std::vector<double>> primary) const;
    // B' and c': the secondary rows left once U is eliminated, over R.
    const std::vector<std::vector<double>>& secondary_rows() const { return reduced_; }
    const std::vector<double>& secondary_targets() const { return reduced_targets_; }
    // x over every unknown from x_R: x_U = T^-1 (d - S x_R), d read only
    // `with_targets` (0 otherwise, as for a response to the primary targets).
    std::vector<double> expand(std::span<const double> x_read, bool with_targets) const;
    // Directions over R that the reduced rows leave free, each carried to
    // every unknown (x_U = -T^-1 S x_R, where B x vanishes with B' x_R) and
    // made orthonormal again: those the whole rows leave free.
    std::vector<std::vector<double>> expand_directions(const std::vector<std::vector<double>>& over_read) const;

private:
    // Row p of [T S d]: its width of T's entries from the diagonal on (0
    // until some row is rotated into it), d(p) and T(p, border). The entries
    // themselves sit in the elimination's own storage, one stretch per row,
    // so that a solve of hundreds of unknowns is not hundreds of allocations.
    struct TriangleRow {
        std::size_t width = 0;
        double target = 0.0;
        double border = 0.0;
    };

    // A secondary row on its way into the triangle: its entries over U from
    // `first` on, its entries over R and its target.
    struct WorkRow {
        std::size_t first = 0;
        std::vector<double> band;
        std::vector<double> cross;
        double target = 0.0;
        double border = 0.0;
    };
    // One Givens rotation of a work row against the triangle's row p.
    struct Rotation {
        std::size_t p = 0;
        double c = 0.0;
        double s = 0.0;
    };
    // What becomes of one row's target: the rotations up to `end` in the
    // log are its own, then it is row `placed` of T, or a row of c' where
    // `placed` is kReduced.
    struct TargetPath {
        std::size_t row = 0;
        std::size_t end = 0;
        std::size_t placed = 0;
    };
    static constexpr std::size_t kReduced = static_cast<std::size_t>(-1);
    // How an elimination's targets came to be: the rows copied into c'
    // unrotated, in order, then each rotated row's path.
    struct TargetRotations {
        std::vector<std::size_t> direct;
        std::vector<TargetPath> paths;
        std::vector<Rotation> log;
    };
    struct KeptFit;
    // Whether a fit's elimination of these rows may be kept for the next on
    // the same rows: only many rows given as a band, every shape eliminate
    // reads fit.
    static bool keeps(std::span<const std::vector<double>> secondary, std::span<const BandRow> band,
                      std::span<const double> targets, std::size_t n);
    // A kept fit's elimination with these targets where one was built from
    // the same read unknowns and band, else one built here and kept in place
    // of kept[next], the oldest.
    static std::optional<SecondaryElimination> kept_or_built(std::span<KeptFit> kept, std::size_t& next,
                                                             std::span<const char> reads,
                                                             std::span<const std::vector<double>> secondary,
                                                             std::span<const BandRow> band,
                                                             std::span<const double> targets, std::size_t n);

    // The elimination of the unknowns j where read(j) is false, with a
    // border where `Bordered`; B' and c' kept only `with_reduced` (a
    // placement reads T, S and d alone). Where `record` is given, the way
    // each target was rotated is written to it.
    template <bool Bordered, class Read>
    static std::optional<SecondaryElimination> eliminate(const Read& read,
                                                         std::span<const std::vector<double>> secondary,
                                                         std::span<const BandRow> band,
                                                         std::span<const double> targets, std::size_t n,
                                                         std::span<const double> border, bool with_reduced,
                                                         TargetRotations* record = nullptr);
    // This elimination with d and c' those of `targets`, rotated as `record`
    // says: every rotation depends on the rows alone, so the targets of the
    // same rows come out as eliminate gives them, bit for bit.
    SecondaryElimination with_targets(const TargetRotations& record, std::span<const double> targets) const;
    // d, and the border's row's target, rotated from `targets` as `record`
    // says, one per row of T; the rows that reach no row of T are appended to
    // `reduced` where given (c' past its unrotated rows; a placement reads none).
    std::vector<double> triangle_targets(const TargetRotations& record, std::span<const double> targets,
                                         std::vector<double>* reduced = nullptr) const;
    // expand, with d(p) read as target(p).
    template <class Target>
    std::vector<double> expand_by(std::span<const double> x_read, const Target& target) const;
    // `Bordered`: whether the rows carry a border (a fit's rows do not, and
    // pay nothing for it). Each rotation is logged to `rotations` where given,
    // and the triangle's row the work row became to `placed`.
    template <bool Bordered>
    bool rotate_into(WorkRow& w, std::vector<Rotation>* rotations = nullptr, std::size_t* placed = nullptr);

    // Row p's entries of T (T(p, p) first) and of S.
    double* band_of(std::size_t p) { return bands_.data() + p * stride_; }
    const double* band_of(std::size_t p) const { return bands_.data() + p * stride_; }
    double* cross_of(std::size_t p) { return crosses_.data() + p * read_.size(); }
    const double* cross_of(std::size_t p) const { return crosses_.data() + p * read_.size(); }

    std::size_t n_ = 0;
    std::vector<std::size_t> read_;
    std::vector<std::size_t> unread_;
    // T's rows over U, then the border unknown's row where there is a border.
    std::vector<TriangleRow> triangle_;
    bool bordered_ = false;
    // The widest row of T any rotation can make: no row's band grows past
    // the widest secondary row's reach over U.
    std::size_t stride_ = 1;
    std::vector<double> bands_;
    std::vector<double> crosses_;
    std::vector<std::vector<double>> reduced_;
    std::vector<double> reduced_targets_;
};

}  // namespace zadezozad::maths
