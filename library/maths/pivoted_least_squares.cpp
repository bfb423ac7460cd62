/*
 * Solves dense least squares by reducing the rows with Householder reflections, then reading a
 * solution off the reduction. The rule-taking overload that returns a vector runs the buffered one
 * on a workspace of its own.
 */
#include "maths/pivoted_least_squares.hpp"

#include "core/panic.hpp"
#include "maths/householder_reduction.hpp"

namespace zadezozad::maths {

std::vector<double> pivoted_least_squares(std::span<const std::vector<double>> rows, std::span<const double> b,
                                          std::size_t n, double unresolved) {
    if (rows.size() != b.size()) panic("least squares: one target per row");
    return refined_fit(reduce(rows, n, unresolved), rows, b, n);
}

std::vector<double> pivoted_least_squares(std::span<const std::vector<double>> rows, std::span<const double> b,
                                          std::size_t n, const PivotedFitRule& rule,
                                          const std::vector<bool>& held) {
    PivotedFitWorkspace workspace;
    std::vector<double> x;
    pivoted_least_squares(rows, b, n, rule, held, workspace, x);
    return x;
}

// Defined here so the header can hold it by pointer without including the reduction's header.
struct PivotedFitWorkspace::Buffers {
    HouseholderReduction reduced;
    std::vector<double> z;
    std::vector<long double> residual;
    std::vector<double> y;
};

PivotedFitWorkspace::PivotedFitWorkspace() : buffers_(std::make_unique<Buffers>()) {}
// Defaulted here, where Buffers is complete, since unique_ptr cannot delete an incomplete type.
PivotedFitWorkspace::~PivotedFitWorkspace() = default;
// A moved-from workspace owns no buffers and must be assigned to before its next fit.
PivotedFitWorkspace::PivotedFitWorkspace(PivotedFitWorkspace&&) noexcept = default;
PivotedFitWorkspace& PivotedFitWorkspace::operator=(PivotedFitWorkspace&&) noexcept = default;

// A damped rule must also set refinements to 0, as the default of 2 panics.
void pivoted_least_squares(std::span<const std::vector<double>> rows, std::span<const double> b, std::size_t n,
                           const PivotedFitRule& rule, const std::vector<bool>& held, PivotedFitWorkspace& workspace,
                           std::vector<double>& x) {
    if (rows.size() != b.size()) panic("least squares: one target per row");
    // The seminormal corrections read A's rows alone, not the damping rows.
    if (rule.refinements > 0 && rule.damping > 0.0) panic("least squares: a damped fit is not refined");
    PivotedFitWorkspace::Buffers& w = workspace.buffers();
    reduce_into(w.reduced, rows, n, rule, held);
    // Needs the reduction just written to w.reduced; refine then starts from this x.
    w.reduced.basic(b, n, w.z, x);
    if (rule.refinements > 0) refine(w.reduced, rows, b, n, rule.refinements, x, w.residual, w.y);
}

}  // namespace zadezozad::maths
