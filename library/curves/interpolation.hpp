#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/active_real.hpp"
#include "core/vocabulary.hpp"

namespace zadezozad::curves {

// The eleven schemes in their fixed order; the numeric value is the scheme's
// code everywhere (documents, Python members, debug forms).
enum class Interpolation : std::uint8_t {
    LogLinear = 0,
    BackwardFlat = 1,
    ForwardFlat = 2,
    LinearZero = 3,
    LogCubic = 4,
    NaturalCubic = 5,
    LogHermite = 6,
    Hermite = 7,
    LogCubicFlatLong = 8,
    CubicFlatLong = 9,
    ConvexMonotone = 10,
};

inline constexpr std::size_t kInterpolationCount = 11;

// What a curve does to the right of its last grid point.
enum class Extrapolation : std::uint8_t { Flat = 0, Continue = 1 };

struct InterpParseError {
    std::string text;  // the input exactly as given
    std::string display() const;
};

// Parser of scheme names: ASCII lower-casing, "-" and "_" dropped, blanks kept.
std::expected<Interpolation, InterpParseError> parse_interpolation(std::string_view text);
// Vocabulary parser over "Flat" and "Continue" (kind word "extrapolation").
std::expected<Extrapolation, core::VocabularyParseError> parse_extrapolation(std::string_view text);

std::string_view debug_name(Interpolation scheme);   // "LogLinear", ...
std::string_view code(Interpolation scheme);         // "loglinear", ...
std::string_view debug_name(Extrapolation extrapolation);  // "Flat", "Continue"

// The schemes that interpolate zero rates -y/tau on the grid without its first point.
constexpr bool is_zero_rate_scheme(Interpolation scheme) {
    return scheme == Interpolation::LinearZero || scheme == Interpolation::NaturalCubic ||
           scheme == Interpolation::Hermite || scheme == Interpolation::CubicFlatLong;
}

// True for the schemes that interpolate the ordinates themselves (and so
// reproduce them at their grid points whatever their sign); the others read
// them as log discount factors.
constexpr bool interpolates_values(Interpolation scheme) {
    return !is_zero_rate_scheme(scheme) && scheme != Interpolation::ConvexMonotone;
}

enum class SplineRightEnd : std::uint8_t { Natural, FlatFirstDeriv };

// The tridiagonal system that turns ordinates into spline second
// derivatives (moments), factorised once per grid and shared by a curve and
// all its copies. A set of ordinates' moments is one O(n) solve; the dense
// matrix of every ordinate's weight in every moment is built only for the
// callers that ask for its rows.
class CubicMoments {
public:
    CubicMoments(std::vector<double> xs, SplineRightEnd right);

    // The moments a scheme needs over a grid, or null when it needs none (a
    // non-cubic scheme, or a grid of two points or fewer after the zero-rate
    // schemes drop their first point).
    static std::shared_ptr<const CubicMoments> for_kind(Interpolation scheme, std::span<const double> taus);

    const std::vector<double>& xs() const { return xs_; }
    SplineRightEnd right() const { return right_; }
    std::size_t size() const { return xs_.size(); }
    // Row i: the weights of every ordinate in the second derivative at grid point i.
    std::span<const double> row(std::size_t i) const;
    // True when these moments were built for this grid and right end.
    bool matches(std::span<const double> grid, SplineRightEnd right) const;

    // The moments of the values f (one per grid point).
    std::vector<double> solve(std::span<const double> f) const;
    // The same solve recorded on the active tape, f_k = scale_k x values_k
    // (scale 1 when `scale` is empty): one statement per elimination and per
    // back-substitution step, so a sweep back through every moment is O(n).
    std::vector<ActiveReal> record(std::span<const ActiveReal> values, std::span<const double> scale) const;

    std::string debug() const;

private:
    // The right-hand side of unknown r: 6 x the change of slope at its point
    // (at the last point, under a flat first derivative, the slope itself).
    template <class Read>
    double rhs(std::size_t r, const Read& f) const;

    std::vector<double> xs_;
    SplineRightEnd right_;
    std::vector<double> h_;       // grid steps
    std::vector<double> sub_;     // by unknown: the coefficient of the one before
    std::vector<double> denom_;   // by unknown: the pivot after elimination
    std::vector<double> c_prime_;  // by unknown: the eliminated coefficient of the one after
    mutable std::once_flag dense_once_;
    mutable std::vector<double> g_;  // row-major, size() x size(), built on first use
};

using SharedMoments = std::shared_ptr<const CubicMoments>;

namespace interp {

struct Bracket {
    std::size_t index;
    double weight;
};

// Segment search shared by every scheme: tau[i] <= t < tau[i+1] and the
// fraction of the way through; clamped to (0, 0) on the left and (n-2, 1) on
// the right. An empty grid is a broken invariant.
Bracket bracket(std::span<const double> taus, double t);

// Row-major m x m matrix g with M = g y for the natural (or flat-first-
// derivative) cubic spline on xs.
std::vector<double> second_derivative_weight_matrix(std::span<const double> xs, bool flat_long);

// A zeroed float buffer from the calling thread's pool; it goes back to the
// pool when the handle is destroyed, so steady-state queries never allocate.
class PooledVec {
public:
    explicit PooledVec(std::size_t n);
    ~PooledVec();
    PooledVec(const PooledVec&) = delete;
    PooledVec& operator=(const PooledVec&) = delete;

    double* data() { return buffer_.data(); }
    std::size_t size() const { return buffer_.size(); }
    double& operator[](std::size_t i) { return buffer_[i]; }
    double operator[](std::size_t i) const { return buffer_[i]; }
    std::span<double> span() { return buffer_; }

private:
    std::vector<double> buffer_;
};

std::vector<double> pooled_vec(std::size_t n);
void recycle_vec(std::vector<double> buffer);
// Buffers currently parked in the calling thread's pool (for tests).
std::size_t pool_size();

}  // namespace interp

// Evaluates a scheme at t and records it on the thread's active tape as one
// statement: a fixed linear combination of the ordinates, except for the
// monotone-convex scheme, whose value moves non-linearly with them and is
// recorded with its exact partials. The step schemes return an ordinate
// itself; the zero-rate and monotone-convex schemes return a passive 0 at or
// before the first grid point.
// `moments` are used when they were built for this grid and scheme; otherwise
// the spline matrix is built for this call only.
ActiveReal interpolate_with(Interpolation scheme, const CubicMoments* moments, std::span<const double> taus,
                            std::span<const ActiveReal> ordinates, double t);

// One set of ordinates' spline moments, kept beside the ordinates by a curve
// that reads them often: a query then reads the two ordinates and the two
// moments around it, O(1), where interpolate_with reads a row of the dense
// matrix. Under recording the moments are statements over the ordinates, so
// each query is a four-operand statement and a sweep back through all of
// them is linear in the grid.
struct SplineMoments {
    std::vector<double> values;        // by point of the grid the spline runs over
    std::vector<ActiveReal> recorded;  // the same on the ordinates' tape; empty when not recorded
    bool active = false;               // whether any ordinate is on a tape
};

// The moments of `ordinates` under a spline scheme (`moments` non-null from
// CubicMoments::for_kind for the scheme and `taus`), recorded on the active
// tape when `record` and an ordinate has a slot.
SplineMoments spline_moments(Interpolation scheme, const CubicMoments& moments, std::span<const double> taus,
                             std::span<const ActiveReal> ordinates, bool record);

// interpolate_with for a spline scheme, given the ordinates' moments: the
// same value; recorded (whenever a tape is active, as interpolate_with does)
// over the ordinates and moments around t, the moments recorded for this
// query alone when the ordinates are on the tape and `state` holds none.
ActiveReal interpolate_spline(Interpolation scheme, const CubicMoments& moments, std::span<const double> taus,
                              std::span<const ActiveReal> ordinates, const SplineMoments& state, double t);

// interpolate_spline's value on plain numbers, nothing recorded.
double interpolate_spline_value(Interpolation scheme, std::span<const double> taus,
                                std::span<const ActiveReal> ordinates, const SplineMoments& state, double t);

// The log-linear scheme over a bracket already found, recorded as interpolate_with records it.
ActiveReal interpolate_log_linear(std::span<const ActiveReal> ordinates, interp::Bracket bracket);

// The times inside its segments where the monotone-convex scheme over these
// ordinates changes its form (Hagan and West's regions with a split point):
// its forward's slope kinks there, so a reading smooth between the grid
// points is not smooth across them.
std::vector<double> convex_monotone_breaks(std::span<const double> taus, std::span<const double> ordinates);

// Which of a value's reads a query names: every ordinate the value may read
// at some ordinates (Possible), or only those it reads other than through a
// knot forward the scheme's positivity bound can hold still (Direct). They
// differ for the monotone-convex scheme alone.
enum class OrdinateReads { Possible, Direct };

// The ordinates the scheme's value at t reads, ascending: those with a weight
// in the value (a spline's every ordinate inside a segment, by its moments),
// only the one on a grid point, and for the monotone-convex scheme its
// segment's two ordinates, with the Possible reads every ordinate its
// segment's knot forwards may read too (i - 1 .. i + 2 for segment i), since
// which of them its bounds keep moves with the ordinates. None at or before
// a zero-rate or monotone-convex scheme's first grid point, where the value
// is 0.
std::vector<std::size_t> ordinates_read(Interpolation scheme, std::span<const double> taus, double t,
                                        OrdinateReads reads = OrdinateReads::Possible);
// The same appended to `out`, each plus `offset`.
void append_ordinates_read(Interpolation scheme, std::span<const double> taus, double t, std::size_t offset,
                           std::vector<std::size_t>& out, OrdinateReads reads = OrdinateReads::Possible);

// The same scheme on plain numbers (no tape), for callers that only need values.
double interpolate_value(Interpolation scheme, const CubicMoments* moments, std::span<const double> taus,
                         std::span<const double> ordinates, double t);

}  // namespace zadezozad::curves
