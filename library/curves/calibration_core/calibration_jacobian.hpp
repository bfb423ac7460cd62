#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "curves/calibration_core/bootstrap_error.hpp"
#include "curves/calibration_core/calibrated_curves.hpp"
#include "curves/calibration_core/curve_role.hpp"
#include "curves/calibration_core/normal_equations.hpp"
#include "curves/calibration_core/rate_helper.hpp"
#include "maths/band_row.hpp"
#include "statics/recipes/collateral_key.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::curves {

// How each solved curve's zero rates move when a quote moves: matrix[k][l] =
// dz_k / dq_l, rows the free pillars of the solved slots (in the order of the
// solve's parameters), columns the helpers. Pillar risk per unit zero rate
// becomes par risk per quote by the chain rule over the rows.
//
// A solve's Jacobian keeps the factored system it came from rather than the
// dense matrix: chaining one risk vector to the quotes is then one
// triangular (or Cholesky) solve, O(m^2), where forming the matrix is O(m^3).
// The matrix itself is formed on first request, once, for readers that need
// every entry.
class CalibrationJacobian {
public:
    using RowLabel = std::pair<CurveRole, Date>;
    // A turn's window, (start, end): the quote's own days, whichever of them
    // its column is labelled by.
    using TurnSpan = std::pair<Date, Date>;
    using RowsAtDate = std::vector<std::pair<CurveRole, std::size_t>>;
    // The rows per pillar date, by ascending date: a flat array searched by
    // bisection, read once per risk row of every ladder.
    using RowIndex = std::vector<std::pair<Date, RowsAtDate>>;

    // The system behind a solve's Jacobian: D = diag(scale) X, X the
    // sensitivity of the parameters to the helpers' right-hand sides. Either
    // the square residual rows reorder to a lower triangle (`order`, a staged
    // bootstrap) and X = rows^-1, or X = N^-1 rows^T W^2 with N the Cholesky
    // factored normal matrix (least squares).
    struct Factor {
        std::vector<std::vector<double>> rows;  // residual gradients, one per helper
        std::vector<double> scale;              // one per parameter
        std::size_t helpers = 0;                // the column count
        std::vector<std::size_t> order;         // triangular when not empty
        std::optional<CholeskyFactor> normal;   // an exact fit's otherwise
        std::vector<double> weights;            // empty: unit weights
        // A fit that leaves residuals: solved from the rows [W J; s B] on
        // first use, B the smoothing rows at unit weight, s the smoothing.
        bool from_rows = false;
        std::vector<std::vector<double>> smoothing_rows;
        std::vector<maths::BandRow> smoothing_band;  // the same rows, as bands
        double smoothing = 0.0;
        // Column c as solved is column moved_to[c] (empty: as solved).
        std::vector<std::size_t> moved_to;
    };

    CalibrationJacobian() = default;
    CalibrationJacobian(std::vector<std::vector<double>> matrix, std::vector<RowLabel> row_labels,
                        std::vector<RowLabel> col_labels, std::vector<std::optional<time::Period>> quoted,
                        std::vector<double> quote_values);
    CalibrationJacobian(std::shared_ptr<const Factor> factor, std::vector<RowLabel> row_labels,
                        std::vector<RowLabel> col_labels, std::vector<std::optional<time::Period>> quoted,
                        std::vector<double> quote_values);
    // A copy carries the date index and the dense matrix only when they have
    // been built; the factor is shared.
    CalibrationJacobian(const CalibrationJacobian& other);
    CalibrationJacobian(CalibrationJacobian&& other) noexcept;
    CalibrationJacobian& operator=(CalibrationJacobian other) noexcept;

    // The dense matrix, formed from the factor on first use.
    const std::vector<std::vector<double>>& matrix() const;
    // The entries row `row` has (the column count for a factored Jacobian;
    // a dense one may be ragged); 0 past the last row.
    std::size_t row_length(std::size_t row) const;
    // The quote risk of a pillar risk vector: q_l = sum_k g_k D[k][l], one
    // entry per column. `pillar_risk` holds one entry per row (missing
    // entries count as zero). A factored Jacobian answers by one transposed
    // solve; a dense one by the sum over its rows.
    std::vector<double> quote_risk(std::span<const double> pillar_risk) const;
    bool has_factor() const { return factor_ != nullptr; }
    const std::vector<RowLabel>& row_labels() const { return row_labels_; }
    const std::vector<RowLabel>& col_labels() const { return col_labels_; }
    const std::vector<std::optional<time::Period>>& quoted() const { return quoted_; }
    const std::vector<double>& quote_values() const { return quote_values_; }
    const std::vector<std::string>& telescoping() const { return telescoping_; }
    // The window of the turn column `column` quotes; none for any other
    // quote, and for every column of a Jacobian built without windows.
    std::optional<TurnSpan> turn_window(std::size_t column) const;
    // One window (or none) per column, or empty for no turn at all.
    void set_turn_windows(std::vector<std::optional<TurnSpan>> windows);

    // The same Jacobian with its columns moved: column c of this one becomes
    // column `to[c]` (a permutation of the columns).
    CalibrationJacobian with_columns_moved(std::span<const std::size_t> to) &&;
    // Replaces the telescoping names by these, in the order given.
    CalibrationJacobian with_telescoping(std::span<const std::string> names) &&;
    // Appends each name not already present, once.
    void declare_telescoping(std::span<const std::string> names);
    // The key a market context pinned the calibration under, which names its
    // quotes in a ladder; none for one attached without a calibration's key.
    const std::optional<recipes::CollateralSpec>& pinned_key() const { return pinned_key_; }
    void set_pinned_key(std::optional<recipes::CollateralSpec> key) { pinned_key_ = std::move(key); }
    // The origin of the curve each row belongs to (one per row): a pillar
    // joins a row only where it belongs to that very curve. Empty for a
    // Jacobian that knows no curves (one assembled by hand, a bootstrap of
    // another kind), which joins by role and date the pillars of curves no
    // calibration solved.
    const std::vector<CurveOrigin>& row_origins() const { return row_origins_; }
    void set_row_origins(std::vector<CurveOrigin> origins);
    // Whether any row belongs to a solved curve.
    bool knows_its_curves() const;
    // Whether the calibration solved the curve of that origin.
    bool solved(CurveOrigin origin) const;

    // The rows at a pillar date, in row order; none when no row sits there.
    // The index is built on first use, once, whichever thread asks first.
    const RowsAtDate* rows_at(Date date) const;
    // Every pillar date's rows, by ascending date: a reader joining many
    // pillars in date order walks it instead of searching once per pillar.
    // Built on first use, as for rows_at.
    const RowIndex& row_index() const;
    bool row_index_built() const { return built_.load(std::memory_order_acquire); }
    // The report label of each column (quote_label of its role and date), in
    // column order: built on first use, once, and shared by copies, so every
    // risk ladder read through this Jacobian reuses the same texts.
    std::shared_ptr<const std::vector<std::string>> quote_labels() const;

    std::string debug() const;

private:
    std::shared_ptr<const Factor> factor_;
    mutable std::mutex dense_mutex_;
    mutable std::atomic<bool> dense_{true};
    mutable std::vector<std::vector<double>> matrix_;
    std::vector<RowLabel> row_labels_;
    std::vector<RowLabel> col_labels_;
    std::vector<std::optional<time::Period>> quoted_;
    std::vector<double> quote_values_;
    std::vector<std::optional<TurnSpan>> turn_windows_;
    std::vector<std::string> telescoping_;
    std::optional<recipes::CollateralSpec> pinned_key_;
    std::vector<CurveOrigin> row_origins_;
    mutable std::mutex build_mutex_;
    mutable std::atomic<bool> built_{false};
    mutable RowIndex row_index_;
    mutable std::atomic<std::shared_ptr<const std::vector<std::string>>> quote_labels_;
};

// The Jacobian of a solve from its solved slots and the helpers' residual
// gradients at the solution (one row per helper, one entry per parameter).
// With weights w and smoothing rows S: D = (A^T A)^-1 J^T W^2, A = [W J; S],
// then row k scaled by -1/tau_k. A fit that leaves residuals (a smoothing, or
// quotes and parameters in unequal numbers) solves D from the rows A
// themselves, one target per helper, as its steps are solved (a direction
// only the smoothing fixes at its limit as the smoothing shrinks), and holds
// D. An exact fit keeps D = J^-1: a square system whose rows reorder to a
// triangle (a staged bootstrap's) by substitution, any other by its normal
// matrix's Cholesky factor, or from its rows where that cannot be factored;
// it holds the factored system, not D. Each column is labelled by
// its helper's curve and the date in `solved_at` (one per helper: the pillar
// its quote solves, solved_pillar_dates per curve), or its pillar date where
// `solved_at` is empty; a turn's column carries its window.
std::expected<CalibrationJacobian, BootstrapError> calibration_jacobian_with(
    std::span<const CurveSlot> slots, std::span<const SharedHelper> helpers,
    std::span<const std::vector<double>> residual_jacobian, std::size_t parameter_count,
    std::optional<double> smoothing, std::optional<std::span<const double>> weights,
    std::span<const Date> solved_at = {});

}  // namespace zadezozad::curves
