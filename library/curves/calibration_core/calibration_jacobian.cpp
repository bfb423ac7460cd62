#include "curves/calibration_core/calibration_jacobian.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "core/debug_f64.hpp"
#include "core/debug_quote.hpp"
#include "core/panic.hpp"
#include "curves/calibration_core/calibration_system.hpp"
#include "curves/calibration_core/normal_equations.hpp"
#include "curves/debug_format.hpp"

namespace zadezozad::curves {

CalibrationJacobian::CalibrationJacobian(std::vector<std::vector<double>> matrix, std::vector<RowLabel> row_labels,
                                         std::vector<RowLabel> col_labels,
                                         std::vector<std::optional<time::Period>> quoted,
                                         std::vector<double> quote_values)
    : matrix_(std::move(matrix)),
      row_labels_(std::move(row_labels)),
      col_labels_(std::move(col_labels)),
      quoted_(std::move(quoted)),
      quote_values_(std::move(quote_values)) {}

CalibrationJacobian::CalibrationJacobian(const CalibrationJacobian& other)
    : matrix_(other.matrix_),
      row_labels_(other.row_labels_),
      col_labels_(other.col_labels_),
      quoted_(other.quoted_),
      quote_values_(other.quote_values_),
      telescoping_(other.telescoping_),
      quote_labels_(other.quote_labels_.load(std::memory_order_acquire)) {
    if (other.built_.load(std::memory_order_acquire)) {
        row_index_ = other.row_index_;
        built_.store(true, std::memory_order_release);
    }
}

CalibrationJacobian::CalibrationJacobian(CalibrationJacobian&& other) noexcept
    : matrix_(std::move(other.matrix_)),
      row_labels_(std::move(other.row_labels_)),
      col_labels_(std::move(other.col_labels_)),
      quoted_(std::move(other.quoted_)),
      quote_values_(std::move(other.quote_values_)),
      telescoping_(std::move(other.telescoping_)),
      quote_labels_(other.quote_labels_.exchange(nullptr, std::memory_order_acq_rel)) {
    if (other.built_.load(std::memory_order_acquire)) {
        row_index_ = std::move(other.row_index_);
        built_.store(true, std::memory_order_release);
    }
}

CalibrationJacobian& CalibrationJacobian::operator=(CalibrationJacobian other) noexcept {
    matrix_ = std::move(other.matrix_);
    row_labels_ = std::move(other.row_labels_);
    col_labels_ = std::move(other.col_labels_);
    quoted_ = std::move(other.quoted_);
    quote_values_ = std::move(other.quote_values_);
    telescoping_ = std::move(other.telescoping_);
    const bool built = other.built_.load(std::memory_order_acquire);
    row_index_ = built ? std::move(other.row_index_) : std::map<Date, RowsAtDate>{};
    built_.store(built, std::memory_order_release);
    // The labels belong to the columns just taken over; ours are stale.
    quote_labels_.store(other.quote_labels_.exchange(nullptr, std::memory_order_acq_rel), std::memory_order_release);
    return *this;
}

CalibrationJacobian CalibrationJacobian::with_telescoping(std::span<const std::string> names) && {
    telescoping_.assign(names.begin(), names.end());
    return std::move(*this);
}

void CalibrationJacobian::declare_telescoping(std::span<const std::string> names) {
    for (const auto& name : names) {
        if (std::find(telescoping_.begin(), telescoping_.end(), name) == telescoping_.end()) {
            telescoping_.push_back(name);
        }
    }
}

const std::map<Date, CalibrationJacobian::RowsAtDate>& CalibrationJacobian::row_index() const {
    if (!built_.load(std::memory_order_acquire)) {
        std::lock_guard lock(build_mutex_);
        if (!built_.load(std::memory_order_relaxed)) {
            for (std::size_t r = 0; r < row_labels_.size(); ++r) {
                row_index_[row_labels_[r].second].emplace_back(row_labels_[r].first, r);
            }
            built_.store(true, std::memory_order_release);
        }
    }
    return row_index_;
}

std::shared_ptr<const std::vector<std::string>> CalibrationJacobian::quote_labels() const {
    if (auto built = quote_labels_.load(std::memory_order_acquire)) return built;
    std::vector<std::string> texts;
    texts.reserve(col_labels_.size());
    for (const auto& [role, date] : col_labels_) texts.push_back(quote_label(role, date));
    std::shared_ptr<const std::vector<std::string>> fresh = std::make_shared<const std::vector<std::string>>(std::move(texts));
    // Threads racing to build agree on the first one stored.
    std::shared_ptr<const std::vector<std::string>> expected;
    if (!quote_labels_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return expected;
    return fresh;
}

const CalibrationJacobian::RowsAtDate* CalibrationJacobian::rows_at(Date date) const {
    const auto& index = row_index();
    const auto it = index.find(date);
    return it == index.end() ? nullptr : &it->second;
}

std::string CalibrationJacobian::debug() const {
    const auto label = [](const RowLabel& l) { return fmt::format("({}, {})", l.first.debug(), l.second.to_string()); };
    const auto rows = [](const std::vector<double>& row) { return debug_f64_list(row); };
    const auto tenor = [](const std::optional<time::Period>& p) {
        return p ? fmt::format("Some({})", p->debug()) : std::string("None");
    };
    std::vector<std::string> entries;
    const bool built = built_.load(std::memory_order_acquire);
    if (built) {
        for (const auto& [date, at] : row_index_) {
            entries.push_back(fmt::format("{}: {}", date.to_string(), debug_list(at, [](const auto& e) {
                                              return fmt::format("({}, {})", e.first.debug(), e.second);
                                          })));
        }
    }
    const std::string index = built ? fmt::format("{{{}}}", fmt::join(entries, ", ")) : std::string("<uninit>");
    return fmt::format(
        "CalibrationJacobian {{ matrix: {}, row_labels: {}, col_labels: {}, quoted: {}, quote_values: {}, "
        "telescoping: {}, row_index: OnceLock({}) }}",
        debug_list(matrix_, rows), debug_list(row_labels_, label), debug_list(col_labels_, label),
        debug_list(quoted_, tenor), debug_f64_list(quote_values_),
        debug_list(telescoping_, [](const std::string& s) { return core::debug_quote(s); }), index);
}

std::expected<CalibrationJacobian, BootstrapError> calibration_jacobian_with(
    std::span<const CurveSlot> slots, std::span<const SharedHelper> helpers,
    std::span<const std::vector<double>> residual_jacobian, std::size_t parameter_count,
    std::optional<double> smoothing, std::optional<std::span<const double>> weights) {
    const std::size_t n = helpers.size();
    const std::size_t m = parameter_count;
    if (residual_jacobian.size() > n) panic("calibration_jacobian_with: more residual rows than helpers");

    std::vector<std::vector<double>> a(residual_jacobian.begin(), residual_jacobian.end());
    if (weights) {
        for (std::size_t i = 0; i < std::min(a.size(), weights->size()); ++i) {
            for (double& entry : a[i]) entry *= (*weights)[i];
        }
    }
    if (smoothing) {
        const auto offsets = slot_offsets(slots);
        auto smooth = smoothing_rows(slots, offsets.offsets, m, *smoothing);
        for (auto& row : smooth.rows) a.push_back(std::move(row));
    }
    // A staged bootstrap's rows reorder to a triangle: its inverse is the answer.
    std::optional<std::vector<std::vector<double>>> triangular;
    if (!weights && !smoothing && n == m && m > 0) {
        if (auto order = triangular_order(residual_jacobian, m)) triangular = triangular_inverse(residual_jacobian, *order);
    }
    std::vector<std::vector<double>> d = triangular ? std::move(*triangular)
                                                    : std::vector<std::vector<double>>(m, std::vector<double>(n, 0.0));
    if (!triangular && n > 0 && m > 0) {
        const Matrix normal = normal_matrix(a, m);
        const auto factor = cholesky(normal);
        if (!factor) return std::unexpected(BootstrapError::not_converged(helpers.front()->pillar_date()));
        for (std::size_t i = 0; i < residual_jacobian.size(); ++i) {
            std::vector<double> b(residual_jacobian[i].begin(), residual_jacobian[i].begin() + m);
            if (weights) {
                if (i >= weights->size()) panic("calibration_jacobian_with: a weight list shorter than the rows");
                const double w = (*weights)[i];
                for (double& entry : b) entry *= w * w;
            }
            const std::vector<double> y = factor->solve(b);
            for (std::size_t j = 0; j < m; ++j) d[j][i] = y[j];
        }
    }

    std::vector<double> taus;
    std::vector<CalibrationJacobian::RowLabel> row_labels;
    for (const auto& slot : slots) {
        const auto& dates = slot.curve.dates();
        for (std::size_t k = 1; k < dates.size(); ++k) {
            taus.push_back(slot.curve.taus()[k]);
            row_labels.emplace_back(slot.role, dates[k]);
        }
    }
    if (taus.size() < d.size()) panic("calibration_jacobian_with: fewer year fractions than Jacobian rows");
    for (std::size_t k = 0; k < d.size(); ++k) {
        const double scale = -1.0 / taus[k];
        for (double& entry : d[k]) entry *= scale;
    }

    std::vector<CalibrationJacobian::RowLabel> col_labels;
    std::vector<std::optional<time::Period>> quoted;
    std::vector<double> quote_values;
    col_labels.reserve(n);
    quoted.reserve(n);
    quote_values.reserve(n);
    for (const auto& helper : helpers) col_labels.emplace_back(helper->pillar_curve(), helper->pillar_date());
    for (const auto& helper : helpers) quoted.push_back(helper->quoted_maturity().as_tenor());
    for (const auto& helper : helpers) quote_values.push_back(helper->quote().value());
    return CalibrationJacobian(std::move(d), std::move(row_labels), std::move(col_labels), std::move(quoted),
                               std::move(quote_values));
}

}  // namespace zadezozad::curves
