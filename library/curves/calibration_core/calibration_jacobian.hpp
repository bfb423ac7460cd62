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
#include "curves/calibration_core/rate_helper.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::curves {

// How each solved curve's zero rates move when a quote moves: matrix[k][l] =
// dz_k / dq_l, rows the free pillars of the solved slots (in the order of the
// solve's parameters), columns the helpers. Pillar risk per unit zero rate
// becomes par risk per quote by the chain rule over the rows.
class CalibrationJacobian {
public:
    using RowLabel = std::pair<CurveRole, Date>;
    using RowsAtDate = std::vector<std::pair<CurveRole, std::size_t>>;

    CalibrationJacobian() = default;
    CalibrationJacobian(std::vector<std::vector<double>> matrix, std::vector<RowLabel> row_labels,
                        std::vector<RowLabel> col_labels, std::vector<std::optional<time::Period>> quoted,
                        std::vector<double> quote_values);
    // A copy carries the date index only when it has been built.
    CalibrationJacobian(const CalibrationJacobian& other);
    CalibrationJacobian(CalibrationJacobian&& other) noexcept;
    CalibrationJacobian& operator=(CalibrationJacobian other) noexcept;

    const std::vector<std::vector<double>>& matrix() const { return matrix_; }
    const std::vector<RowLabel>& row_labels() const { return row_labels_; }
    const std::vector<RowLabel>& col_labels() const { return col_labels_; }
    const std::vector<std::optional<time::Period>>& quoted() const { return quoted_; }
    const std::vector<double>& quote_values() const { return quote_values_; }
    const std::vector<std::string>& telescoping() const { return telescoping_; }

    // Replaces the telescoping names by these, in the order given.
    CalibrationJacobian with_telescoping(std::span<const std::string> names) &&;
    // Appends each name not already present, once.
    void declare_telescoping(std::span<const std::string> names);

    // The rows at a pillar date, in row order; none when no row sits there.
    // The index is built on first use, once, whichever thread asks first.
    const RowsAtDate* rows_at(Date date) const;
    bool row_index_built() const { return built_.load(std::memory_order_acquire); }
    // The report label of each column (quote_label of its role and date), in
    // column order: built on first use, once, and shared by copies, so every
    // risk ladder read through this Jacobian reuses the same texts.
    std::shared_ptr<const std::vector<std::string>> quote_labels() const;

    std::string debug() const;

private:
    const std::map<Date, RowsAtDate>& row_index() const;

    std::vector<std::vector<double>> matrix_;
    std::vector<RowLabel> row_labels_;
    std::vector<RowLabel> col_labels_;
    std::vector<std::optional<time::Period>> quoted_;
    std::vector<double> quote_values_;
    std::vector<std::string> telescoping_;
    mutable std::mutex build_mutex_;
    mutable std::atomic<bool> built_{false};
    mutable std::map<Date, RowsAtDate> row_index_;
    mutable std::atomic<std::shared_ptr<const std::vector<std::string>>> quote_labels_;
};

// The Jacobian of a solve from its solved slots and the helpers' residual
// gradients at the solution (one row per helper, one entry per parameter).
// With weights w and smoothing rows S: D = (A^T A)^-1 J^T W^2, A = [W J; S],
// then row k scaled by -1/tau_k. A normal matrix that cannot be factored is
// NotConverged at the first helper's pillar.
std::expected<CalibrationJacobian, BootstrapError> calibration_jacobian_with(
    std::span<const CurveSlot> slots, std::span<const SharedHelper> helpers,
    std::span<const std::vector<double>> residual_jacobian, std::size_t parameter_count,
    std::optional<double> smoothing, std::optional<std::span<const double>> weights);

}  // namespace zadezozad::curves
