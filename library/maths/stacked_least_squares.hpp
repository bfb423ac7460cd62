#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "maths/band_row.hpp"
#include "maths/pivoted_least_squares.hpp"

namespace zadezozad::maths {

// x minimising |A x - b|^2 + weight^2 |B x - c|^2, the secondary rows B with
// their targets c weighing `weight` against the primary rows A. The unknowns
// split into the directions the primary rows resolve (each row read at its
// own scale, however light) and the rest, which only B reads: those are
// solved from B for each fit of the first, and the first from A with what B
// adds beyond them, each solve conditioned as its own rows are. So every
// weight, down to the smallest positive number (or one whose rows underflow),
// is solved as given; a direction only B fixes is fixed by B at any weight,
// where the optimum tends as the weight shrinks. A direction A reads only
// below the cut (an equilibrated pivot at or below kUnresolvedPivot) is still
// pulled by A's residual: where that pull stands above its round-off and A's
// curvature along the move is small beside weight^2 B's, x moves by it, as
// the optimum does; where the weight is too small for that, the direction
// is B's alone, as in the weight's limit. A direction neither reads
// does not move. A weight of 0 (or no secondary rows) leaves B out: x is then
// pivoted_least_squares of A, or, where that moves some unknown by more than
// 1 (leaning on a direction the rows barely resolve), A's fit of least norm.
// `band`, where given (one per secondary row), holds B's rows as bands, from
// which the unknowns only B reads are eliminated without scanning its rows.
std::vector<double> stacked_least_squares(std::span<const std::vector<double>> primary, std::span<const double> b,
                                          std::span<const std::vector<double>> secondary, std::span<const double> c,
                                          double weight, std::size_t n, std::span<const BandRow> band = {});

// The refined fit of the primary rows with the secondary rows times the
// weight stacked below them as they stand, to b and weight times c, every
// equilibrated pivot above `unresolved` resolved: pivoted_least_squares of
// those rows by PivotedFitRule{.unresolved = unresolved}, bit for bit. A
// stacked fit this thread finished that reduced these very rows at a cut no
// finer has taken the reduction's first steps: it goes on from there.
std::vector<double> finer_stacked_fit(std::span<const std::vector<double>> primary, std::span<const double> b,
                                      std::span<const std::vector<double>> secondary, std::span<const double> c,
                                      double weight, std::size_t n, double unresolved);

// Columns x_l solved for the problem of stacked_least_squares with primary
// targets targets[l] e_l and secondary targets 0, by a split that leaves each
// direction the primary rows read at or below kUnresolvedPivot to the
// secondary rows alone, moved as stacked_least_squares moves its own fit: by
// the primary rows' pull along such a direction, where it stands above its
// round-off and the primary rows' curvature there is small beside the
// weighted secondary rows'. One column per primary row, each n long.
void add_primary_pulls(std::span<const std::vector<double>> primary, std::span<const double> targets,
                       std::span<const std::vector<double>> secondary, double weight, std::size_t n,
                       std::vector<std::vector<double>>& columns);

// The fit of stacked_least_squares, with `well_resolved` set where it was
// taken from the two sets stacked as they stand, every equilibrated pivot far
// above round-off (kWellResolvedPivot): no direction either set reads only
// faintly, so no solve with a finer cut moves it further.
std::vector<double> stacked_least_squares(std::span<const std::vector<double>> primary, std::span<const double> b,
                                          std::span<const std::vector<double>> secondary, std::span<const double> c,
                                          double weight, std::size_t n, bool& well_resolved,
                                          std::span<const BandRow> band = {});

// The fit of stacked_least_squares, with `unresolved` set as
// first_unresolved_unknown(primary, secondary, n) reads it (the secondary rows
// only at a positive weight), taken from the fit's own reductions where they
// show every direction resolved.
std::vector<double> stacked_least_squares(std::span<const std::vector<double>> primary, std::span<const double> b,
                                          std::span<const std::vector<double>> secondary, std::span<const double> c,
                                          double weight, std::size_t n, std::optional<std::size_t>& unresolved,
                                          std::span<const BandRow> band = {});

// Whether the weighted secondary rows stand so far above the primary rows
// (each set read by its largest entry) that, stacked in the unknowns as
// given, they would leave a direction only the primary rows read below the
// cut of an equilibrated pivot, or read to fewer digits than a fit keeps:
// the stacked fits then solve the two sets apart.
bool secondary_swamps(std::span<const std::vector<double>> primary, std::span<const std::vector<double>> secondary,
                      double weight, std::size_t n);

// Where the primary rows read some direction only below the cut of an
// equilibrated pivot yet pull a fit x to their targets b along it beyond
// round-off, and the weight is too small for the secondary rows to hold it
// (the primary rows' curvature there is not small beside weight^2 B's), the
// posed optimum lies off x along that direction by the pull over weight^2,
// where stacked_least_squares leaves it to the secondary rows alone: the
// direction (unscaled) it lies along. None where no such pull stands.
std::optional<std::vector<double>> unheld_primary_pull(std::span<const std::vector<double>> primary,
                                                       std::span<const double> b,
                                                       std::span<const std::vector<double>> secondary, double weight,
                                                       std::size_t n, std::span<const double> x);

// The first unknown moved by a direction that neither the primary rows nor
// the secondary rows resolve, each row read at the scale of its own entries,
// so that neither a row's size nor any weight between the two sets decides
// it: none where together they resolve every direction. Rows that read a
// direction only to round-off of their own entries (a pivot at or below
// kUnresolvedPivot, every row divided by its largest entry) read it no more
// than rows that do not read it at all.
std::optional<std::size_t> first_unresolved_unknown(std::span<const std::vector<double>> primary,
                                                    std::span<const std::vector<double>> secondary, std::size_t n);

// The move of the unknowns U that `read` does not mark (those every primary
// row reads as exactly 0) that best fits the secondary rows to their targets
// c, every other unknown held where it is: x_U minimising |B_U x_U - c|,
// solved at the secondary rows' own scale whatever weight they are later
// given (x_R = 0). `border`, where not empty, is one more unknown of U that
// the secondary rows read by their entry in it, returned after the n others.
// None where U is empty or holds every unknown, or where the secondary rows
// leave some unknown of U unresolved.
std::optional<std::vector<double>> secondary_placement(std::span<const char> read,
                                                       std::span<const std::vector<double>> secondary,
                                                       std::span<const double> c, std::size_t n,
                                                       std::span<const double> border = {},
                                                       std::span<const BandRow> band = {});

}  // namespace zadezozad::maths
