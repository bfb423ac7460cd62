#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace zadezozad::maths {

// Dense linear least squares solved from the rows themselves, by Householder
// reflections with the columns equilibrated (each divided by its norm) and
// pivoted (the remaining column of largest norm leads), the rows taken in
// decreasing order of their largest equilibrated entry. Its accuracy follows
// the condition of the rows, where the normal equations follow its square,
// and the row order keeps what a row many decades lighter than the rest says
// about a direction only it reads: a light row sharing columns with heavy ones
// is reduced after them, not lost in their round-off.
//
// An equilibrated pivot at or below `kUnresolvedPivot` carries no more than
// round-off of the columns it was reduced from (about a part in a thousand of
// its own size at that cut): the direction it leads is unresolved.
inline constexpr double kUnresolvedPivot = 1e-12;

// x minimising |A x - b| over the rows of A (each with at least n entries)
// and the entries of b. A direction the rows leave unresolved takes no part:
// its pivoted column gets 0 and the rest are solved without it (a basic
// solution). The rows and b must have the same count; a shorter row is a
// broken invariant.
std::vector<double> pivoted_least_squares(std::span<const std::vector<double>> rows, std::span<const double> b,
                                          std::size_t n, double unresolved = kUnresolvedPivot);

// How a pivoted fit is taken; the defaults are the fit above.
struct PivotedFitRule {
    // The equilibrated pivot at or below which a direction is unresolved;
    // with `relative_cut`, as a fraction of the first (largest) pivot.
    double unresolved = kUnresolvedPivot;
    bool relative_cut = false;
    // Rows taken in decreasing order of their largest equilibrated entry.
    bool sort_rows = true;
    // Column norms scaled by their largest entry, so a column of rows many
    // decades light does not underflow; a search whose rows are all of
    // ordinary size may take them in one pass.
    bool underflow_safe_norm = true;
    // Corrections by the seminormal equations (none for a damped fit).
    int refinements = 2;
    // A Levenberg-Marquardt damping mu: rows sqrt(mu) e_j appended below the
    // equilibrated columns, so each resolved column is damped on its own
    // scale, mu |D x|^2 with D the columns' norms.
    double damping = 0.0;
    // Columns equilibrated by their norms; without it each column is read at
    // the scale it is given, so a caller that has already put every column on
    // the scale its round-off lives at keeps a column that cancelled to a
    // small remainder small.
    bool equilibrate = true;
};

// The fit of `rows` to b taken by `rule`. A column `held` (where given, one
// flag per column) is not read and gets 0, as does an unresolved direction.
std::vector<double> pivoted_least_squares(std::span<const std::vector<double>> rows, std::span<const double> b,
                                          std::size_t n, const PivotedFitRule& rule,
                                          const std::vector<bool>& held = {});

// The buffers of pivoted fits taken one after another, kept by a caller that
// takes many small ones: once they have grown to the largest system, a fit
// through them allocates nothing.
class PivotedFitWorkspace {
public:
    PivotedFitWorkspace();
    ~PivotedFitWorkspace();
    PivotedFitWorkspace(PivotedFitWorkspace&&) noexcept;
    PivotedFitWorkspace& operator=(PivotedFitWorkspace&&) noexcept;

    struct Buffers;
    Buffers& buffers() { return *buffers_; }

private:
    std::unique_ptr<Buffers> buffers_;
};

// The fit of pivoted_least_squares(rows, b, n, rule, held), written to x
// (resized to n) through `workspace`: the same arithmetic in the same order.
void pivoted_least_squares(std::span<const std::vector<double>> rows, std::span<const double> b, std::size_t n,
                           const PivotedFitRule& rule, const std::vector<bool>& held, PivotedFitWorkspace& workspace,
                           std::vector<double>& x);

}  // namespace zadezozad::maths
