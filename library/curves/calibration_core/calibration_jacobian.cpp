/*
 * Builds and serves the sensitivities of solved pillars (rows) to helper quotes (columns).
 * calibration_jacobian_with chooses how the system is to be solved and stores the pieces in a
 * Factor, together with the labels of rows and columns. Nothing dense is formed until matrix() is
 * called; quote_risk answers from the triangle or the normal equations with one transposed solve
 * where it can. The dense matrix, the index of rows by date and the quote label texts are caches
 * filled on first use from const methods, each published through an atomic so that concurrent
 * readers agree. Copies, moves and column moves must keep those caches in step with the data they
 * came from.
 */
#include "curves/calibration_core/calibration_jacobian.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <numeric>
#include <type_traits>

#include "core/debug_f64.hpp"
#include "core/debug_quote.hpp"
#include "core/panic.hpp"
#include "curves/calibration_core/calibration_system.hpp"
#include "curves/calibration_core/normal_equations.hpp"
#include "maths/stacked_least_squares_columns.hpp"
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

// Starts with the dense flag down, so the first call of matrix() solves the factor. The factor is
// shared and const, which lets copies of the Jacobian point at the same one.
CalibrationJacobian::CalibrationJacobian(std::shared_ptr<const Factor> factor, std::vector<RowLabel> row_labels,
                                         std::vector<RowLabel> col_labels,
                                         std::vector<std::optional<time::Period>> quoted,
                                         std::vector<double> quote_values)
    : factor_(std::move(factor)),
      dense_(false),
      row_labels_(std::move(row_labels)),
      col_labels_(std::move(col_labels)),
      quoted_(std::move(quoted)),
      quote_values_(std::move(quote_values)) {
    // matrix() dereferences the factor whenever the flag is down, so a null one has to be stopped
    // here.
    if (!factor_) panic("CalibrationJacobian: a factored Jacobian needs its factor");
}

CalibrationJacobian::CalibrationJacobian(const CalibrationJacobian& other)
    : factor_(other.factor_),
      row_labels_(other.row_labels_),
      col_labels_(other.col_labels_),
      quoted_(other.quoted_),
      quote_values_(other.quote_values_),
      turn_windows_(other.turn_windows_),
      telescoping_(other.telescoping_),
      pinned_key_(other.pinned_key_),
      row_origins_(other.row_origins_),
      quote_labels_(other.quote_labels_.load(std::memory_order_acquire)) {
    // The flag is read before the matrix: while it is down another thread may be filling other's
    // matrix under its lock, so the copy leaves that matrix alone and solves from the shared
    // factor when asked. The row index below follows the same rule.
    const bool dense = other.dense_.load(std::memory_order_acquire);
    if (dense) matrix_ = other.matrix_;
    dense_.store(dense, std::memory_order_release);
    if (other.built_.load(std::memory_order_acquire)) {
        row_index_ = other.row_index_;
        built_.store(true, std::memory_order_release);
    }
}

// Each cache is taken only when its flag says it is filled. The mutexes stay behind, since a mutex
// can be neither moved nor copied.
CalibrationJacobian::CalibrationJacobian(CalibrationJacobian&& other) noexcept
    : factor_(std::move(other.factor_)),
      row_labels_(std::move(other.row_labels_)),
      col_labels_(std::move(other.col_labels_)),
      quoted_(std::move(other.quoted_)),
      quote_values_(std::move(other.quote_values_)),
      turn_windows_(std::move(other.turn_windows_)),
      telescoping_(std::move(other.telescoping_)),
      pinned_key_(std::move(other.pinned_key_)),
      row_origins_(std::move(other.row_origins_)),
      quote_labels_(other.quote_labels_.exchange(nullptr, std::memory_order_acq_rel)) {
    const bool dense = other.dense_.load(std::memory_order_acquire);
    if (dense) matrix_ = std::move(other.matrix_);
    dense_.store(dense, std::memory_order_release);
    if (other.built_.load(std::memory_order_acquire)) {
        row_index_ = std::move(other.row_index_);
        built_.store(true, std::memory_order_release);
    }
}

// Takes its argument by value, so one operator serves copy and move, and assigning an object to
// itself works on a separate copy. It replaces several members without a lock, so no other thread
// may be reading this object meanwhile.
CalibrationJacobian& CalibrationJacobian::operator=(CalibrationJacobian other) noexcept {
    factor_ = std::move(other.factor_);
    const bool dense = other.dense_.load(std::memory_order_acquire);
    // An unsolved source must also clear our old matrix, which belongs to the factor just
    // replaced.
    matrix_ = dense ? std::move(other.matrix_) : std::vector<std::vector<double>>{};
    dense_.store(dense, std::memory_order_release);
    row_labels_ = std::move(other.row_labels_);
    col_labels_ = std::move(other.col_labels_);
    quoted_ = std::move(other.quoted_);
    quote_values_ = std::move(other.quote_values_);
    turn_windows_ = std::move(other.turn_windows_);
    telescoping_ = std::move(other.telescoping_);
    pinned_key_ = std::move(other.pinned_key_);
    row_origins_ = std::move(other.row_origins_);
    const bool built = other.built_.load(std::memory_order_acquire);
    row_index_ = built ? std::move(other.row_index_) : RowIndex{};
    built_.store(built, std::memory_order_release);
    // The labels belong to the columns just taken over; ours are stale.
    quote_labels_.store(other.quote_labels_.exchange(nullptr, std::memory_order_acq_rel), std::memory_order_release);
    return *this;
}

namespace {

// D = diag(scale) X with X as the factor defines it, every column solved.
std::vector<std::vector<double>> dense_from(const CalibrationJacobian::Factor& f) {
    // m counts the pillar parameters and n the helpers: the result has m rows of n entries.
    const std::size_t m = f.scale.size();
    const std::size_t n = f.helpers;
    std::vector<std::vector<double>> d;
    if (!f.order.empty()) {
        // A non-empty order is the mark of the triangular case, and it is tested first here as in
        // transposed_solve.
        d = triangular_inverse(f.rows, f.order);
    } else if (f.from_rows) {
        // X = argmin |A X - [W; 0]| column by column, A = [W J; s B]: the
        // rows solved as they stand, never their normal matrix.
        std::vector<std::vector<double>> a(f.rows);
        // Without weights each helper's target is a plain unit entry. With weight w both the row
        // and its target are multiplied by w, so the weight acts on the residual as a whole.
        std::vector<double> targets(a.size(), 1.0);
        for (std::size_t i = 0; i < a.size() && !f.weights.empty(); ++i) {
            for (double& entry : a[i]) entry *= f.weights[i];
            targets[i] = f.weights[i];
        }
        d = maths::stacked_least_squares_responses(a, targets, f.smoothing_rows, f.smoothing, m, f.smoothing_band);
        // There may be fewer residual rows than helpers. The columns of helpers without a row are
        // filled with zeros, so their quotes move no pillar.
        for (auto& row : d) row.resize(n, 0.0);
    } else {
        // Stays all zero when there is no normal factor either, which is the case of no helpers or
        // no parameters.
        d.assign(m, std::vector<double>(n, 0.0));
        if (f.normal) {
            // Column i of X = N^-1 J^T W^2 is N^-1 applied to row i of J times w_i^2: one solve
            // per helper, written down column i of d.
            for (std::size_t i = 0; i < f.rows.size(); ++i) {
                std::vector<double> b(f.rows[i].begin(), f.rows[i].begin() + static_cast<std::ptrdiff_t>(m));
                if (!f.weights.empty()) {
                    const double w = f.weights[i];
                    for (double& entry : b) entry *= w * w;
                }
                const std::vector<double> y = f.normal->solve(b);
                for (std::size_t j = 0; j < m; ++j) d[j][i] = y[j];
            }
        }
    }
    // Scaling works on rows, that is on pillars, and so does not depend on where the columns are
    // moved next.
    for (std::size_t k = 0; k < d.size(); ++k) {
        for (double& entry : d[k]) entry *= f.scale[k];
    }
    // Column c of the factor belongs at moved_to[c]. With moved_to = {2, 0, 1} a row {a, b, c}
    // becomes {b, c, a}.
    if (!f.moved_to.empty()) {
        for (auto& row : d) {
            std::vector<double> placed(row.size(), 0.0);
            for (std::size_t c = 0; c < row.size(); ++c) placed[f.moved_to[c]] = row[c];
            row = std::move(placed);
        }
    }
    return d;
}

// q = X^T h: for the triangle, L^T y = h by back substitution over L's rows
// (so each row is read in order), then y put back in helper order; for the
// normal equations, y = N^-1 h and q_i = w_i^2 (J_i . y).
std::vector<double> transposed_solve(const CalibrationJacobian::Factor& f, std::vector<double> h) {
    // Takes h by value because the substitution overwrites it. The result is in the factor's own
    // column order; quote_risk applies moved_to afterwards.
    const std::size_t m = f.scale.size();
    std::vector<double> q(f.helpers, 0.0);
    if (!f.order.empty()) {
        // Runs from the last pillar to the first. With L = [[2, 0], [1, 4]] and h = {3, 8}: y_1 =
        // 8 / 4 = 2, then h_0 = 3 - 1 * 2 = 1 and y_0 = 1 / 2 = 0.5. With order = {1, 0} the
        // result is q = {2, 0.5}.
        for (std::size_t k = m; k-- > 0;) {
            const std::vector<double>& row = f.rows[f.order[k]];
            const double y = h[k] / row[k];
            q[f.order[k]] = y;
            if (y != 0.0) {
                // Removes the solved unknown from the equations still to come. Only entries left
                // of the diagonal are read, so order must really make the rows lower triangular.
                for (std::size_t l = 0; l < k; ++l) h[l] -= row[l] * y;
            }
        }
        return q;
    }
    // No factor at all means no helpers or no parameters, and the answer is zeros. A Factor with
    // from_rows set must not be sent here, as it would get the same zeros; quote_risk keeps it
    // away.
    if (!f.normal) return q;
    const std::vector<double> y = f.normal->solve(h);
    for (std::size_t i = 0; i < f.rows.size(); ++i) {
        double s = 0.0;
        for (std::size_t j = 0; j < m; ++j) s += f.rows[i][j] * y[j];
        // The weight enters squared because N was formed from rows already multiplied by w, so the
        // right side is J^T W^2.
        q[i] = f.weights.empty() ? s : f.weights[i] * f.weights[i] * s;
    }
    return q;
}

}  // namespace

const std::vector<std::vector<double>>& CalibrationJacobian::matrix() const {
    // Double-checked locking: the first test costs no lock once the matrix exists, and the second,
    // under the lock, stops a thread that waited from solving again. The release store comes after
    // the matrix is written, so a reader that sees the flag up also sees the finished matrix.
    if (!dense_.load(std::memory_order_acquire)) {
        std::lock_guard lock(dense_mutex_);
        if (!dense_.load(std::memory_order_relaxed)) {
            matrix_ = dense_from(*factor_);
            dense_.store(true, std::memory_order_release);
        }
    }
    return matrix_;
}

std::size_t CalibrationJacobian::row_length(std::size_t row) const {
    // Answers from the factor's sizes so that asking for a length does not trigger the solve. A
    // row past the end has length 0.
    if (factor_) return row < factor_->scale.size() ? factor_->helpers : 0;
    return row < matrix_.size() ? matrix_[row].size() : 0;
}

// Computes q = D^T g, the pillar risk g carried over to the quotes. Risk entries beyond the
// pillars are ignored and missing ones count as zero.
std::vector<double> CalibrationJacobian::quote_risk(std::span<const double> pillar_risk) const {
    // The transposed solve needs one right-hand side where the dense matrix needs one per helper.
    // A factor solved from its rows has no such shortcut here and goes through matrix(), whose
    // result is then cached.
    if (factor_ && !factor_->from_rows) {
        const std::size_t m = factor_->scale.size();
        std::vector<double> h(m, 0.0);
        // D^T g = X^T (scale * g), so the scale is applied to the risk before the solve, not to
        // the result after it.
        for (std::size_t k = 0; k < std::min(m, pillar_risk.size()); ++k) h[k] = pillar_risk[k] * factor_->scale[k];
        std::vector<double> q = transposed_solve(*factor_, std::move(h));
        if (factor_->moved_to.empty()) return q;
        std::vector<double> placed(q.size(), 0.0);
        for (std::size_t c = 0; c < q.size(); ++c) placed[factor_->moved_to[c]] = q[c];
        return placed;
    }
    const auto& dense = matrix();
    std::vector<double> q(col_labels_.size(), 0.0);
    for (std::size_t k = 0; k < std::min(dense.size(), pillar_risk.size()); ++k) {
        const double g = pillar_risk[k];
        // A pillar without risk adds nothing, so its row is skipped.
        if (g == 0.0) continue;
        const auto& row = dense[k];
        for (std::size_t l = 0; l < std::min(row.size(), q.size()); ++l) q[l] += g * row[l];
    }
    return q;
}

// Column c goes to to[c] along with its label, tenor, quote value and turn window. The list has to
// be a permutation of the columns: with a repeated destination one column would overwrite another.
// Rows and what describes them stay as they are.
CalibrationJacobian CalibrationJacobian::with_columns_moved(std::span<const std::size_t> to) && {
    const std::size_t n = col_labels_.size();
    if (to.size() != n) panic("CalibrationJacobian: one destination per column");
    bool moved = false;
    for (std::size_t c = 0; c < n; ++c) moved = moved || to[c] != c;
    // An identity move keeps the caches, including a dense matrix already solved.
    if (!moved) return std::move(*this);
    const auto place = [&](auto& list) {
        // An optional list such as the turn windows may be empty, and is then left empty.
        if (list.size() != n) return;
        std::remove_reference_t<decltype(list)> placed(list);
        for (std::size_t c = 0; c < n; ++c) placed[to[c]] = list[c];
        list = std::move(placed);
    };
    place(col_labels_);
    place(quoted_);
    place(quote_values_);
    place(turn_windows_);
    // The label texts follow the column order and are built again on the next request.
    quote_labels_.store(nullptr, std::memory_order_release);
    if (factor_) {
        // The factor stays unsolved: its columns move when they are formed.
        auto moved_factor = std::make_shared<Factor>(*factor_);
        std::vector<std::size_t> composed(to.begin(), to.end());
        if (!moved_factor->moved_to.empty()) {
            // Chains two moves: factor column c already goes to moved_to[c], which now goes on to
            // to[moved_to[c]]. With moved_to = {1, 0, 2} and to = {0, 2, 1} the composition is {2,
            // 0, 1}.
            for (std::size_t c = 0; c < n; ++c) composed[c] = to[moved_factor->moved_to[c]];
        }
        moved_factor->moved_to = std::move(composed);
        // The change was made on a copy of the factor, because other Jacobians may share the old
        // one and must keep their column order.
        factor_ = std::move(moved_factor);
        matrix_.clear();
        // A dense matrix solved earlier has the old column order, so the flag goes down and
        // matrix() solves again.
        dense_.store(false, std::memory_order_release);
        return std::move(*this);
    }
    std::vector<std::vector<double>> rows(matrix_.size(), std::vector<double>(n, 0.0));
    for (std::size_t k = 0; k < matrix_.size(); ++k) {
        for (std::size_t c = 0; c < std::min(n, matrix_[k].size()); ++c) rows[k][to[c]] = matrix_[k][c];
    }
    // A Jacobian without a factor is rebuilt from the placed rows. The constructor takes only the
    // matrix and the labels, so the other members are carried over one by one; a new member needs
    // a line here too.
    CalibrationJacobian result(std::move(rows), std::move(row_labels_), std::move(col_labels_), std::move(quoted_),
                               std::move(quote_values_));
    result.turn_windows_ = std::move(turn_windows_);
    result.telescoping_ = std::move(telescoping_);
    result.pinned_key_ = std::move(pinned_key_);
    result.row_origins_ = std::move(row_origins_);
    return result;
}

// Replaces the list of names, unlike declare_telescoping, which adds to it.
CalibrationJacobian CalibrationJacobian::with_telescoping(std::span<const std::string> names) && {
    telescoping_.assign(names.begin(), names.end());
    return std::move(*this);
}

std::optional<CalibrationJacobian::TurnSpan> CalibrationJacobian::turn_window(std::size_t column) const {
    // An empty window list, or a column past its end, reads as no window.
    return column < turn_windows_.size() ? turn_windows_[column] : std::nullopt;
}

void CalibrationJacobian::set_turn_windows(std::vector<std::optional<TurnSpan>> windows) {
    // An empty list means that no column has a window. Any other list must match the columns,
    // since with_columns_moved leaves a list of another length where it is.
    if (!windows.empty() && windows.size() != col_labels_.size()) {
        panic("CalibrationJacobian: one turn window (or none) per column");
    }
    turn_windows_ = std::move(windows);
}

void CalibrationJacobian::set_row_origins(std::vector<CurveOrigin> origins) {
    if (!origins.empty() && origins.size() != row_labels_.size()) {
        panic("CalibrationJacobian: one curve origin per row");
    }
    row_origins_ = std::move(origins);
}

bool CalibrationJacobian::knows_its_curves() const {
    // False both without origins and when each row carries kNoOrigin.
    return std::ranges::any_of(row_origins_, [](CurveOrigin origin) { return origin != kNoOrigin; });
}

bool CalibrationJacobian::solved(CurveOrigin origin) const {
    // kNoOrigin is refused first: rows without an origin carry that value too, and would otherwise
    // match it.
    return origin != kNoOrigin && std::ranges::find(row_origins_, origin) != row_origins_.end();
}

void CalibrationJacobian::declare_telescoping(std::span<const std::string> names) {
    for (const auto& name : names) {
        // Names already present are skipped, so declaring the same list twice changes nothing.
        if (std::find(telescoping_.begin(), telescoping_.end(), name) == telescoping_.end()) {
            telescoping_.push_back(name);
        }
    }
}

const CalibrationJacobian::RowIndex& CalibrationJacobian::row_index() const {
    // The same double-checked locking as in matrix(), with its own mutex and flag, so building the
    // index does not wait for a solve.
    if (!built_.load(std::memory_order_acquire)) {
        std::lock_guard lock(build_mutex_);
        if (!built_.load(std::memory_order_relaxed)) {
            // Rows by date, then row order within a date.
            std::vector<std::size_t> order(row_labels_.size());
            std::iota(order.begin(), order.end(), std::size_t{0});
            // Sorts row numbers, not labels, so each entry can point back to its matrix row. The
            // stable sort keeps row order within a date: rows 0, 1, 2 dated June, March, June give
            // March {1} and June {0, 2}.
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return row_labels_[a].second < row_labels_[b].second;
            });
            for (const std::size_t r : order) {
                const auto& [role, date] = row_labels_[r];
                // Equal dates are neighbours after the sort, so comparing with the last group is
                // enough to give each date a single entry.
                if (row_index_.empty() || row_index_.back().first != date) row_index_.emplace_back(date, RowsAtDate{});
                row_index_.back().second.emplace_back(role, r);
            }
            built_.store(true, std::memory_order_release);
        }
    }
    return row_index_;
}

std::shared_ptr<const std::vector<std::string>> CalibrationJacobian::quote_labels() const {
    // Copies of the Jacobian share this immutable list, and a caller's pointer keeps it alive even
    // after a column move drops it here.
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
    // The binary search relies on the ascending dates that row_index() builds. It stops at the
    // first date not before the one asked for, which may be a later date, hence the comparison
    // below.
    const auto it = std::lower_bound(index.begin(), index.end(), date,
                                     [](const auto& entry, Date d) { return entry.first < d; });
    return it == index.end() || it->first != date ? nullptr : &it->second;
}

std::string CalibrationJacobian::debug() const {
    const auto label = [](const RowLabel& l) { return fmt::format("({}, {})", l.first.debug(), l.second.to_string()); };
    const auto rows = [](const std::vector<double>& row) { return debug_f64_list(row); };
    const auto tenor = [](const std::optional<time::Period>& p) {
        return p ? fmt::format("Some({})", p->debug()) : std::string("None");
    };
    std::vector<std::string> entries;
    // Printing does not build the row index: it shows <uninit> until a lookup has. The matrix is
    // different, since the call below solves it if needed.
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
        debug_list(matrix(), rows), debug_list(row_labels_, label), debug_list(col_labels_, label),
        debug_list(quoted_, tenor), debug_f64_list(quote_values_),
        debug_list(telescoping_, [](const std::string& s) { return core::debug_quote(s); }), index);
}

// Records how dX is to be solved without forming it, then labels rows from the slots and columns
// from the helpers. The three routes are tried in order: triangular substitution, the normal
// matrix of an exact fit, and least squares on the rows.
std::expected<CalibrationJacobian, BootstrapError> calibration_jacobian_with(
    std::span<const CurveSlot> slots, std::span<const SharedHelper> helpers,
    std::span<const std::vector<double>> residual_jacobian, std::size_t parameter_count,
    std::optional<double> smoothing, std::optional<std::span<const double>> weights,
    std::span<const Date> solved_at) {
    const std::size_t n = helpers.size();
    if (!solved_at.empty() && solved_at.size() != n) panic("calibration_jacobian_with: a solved pillar per helper");
    const std::size_t m = parameter_count;
    if (residual_jacobian.size() > n) panic("calibration_jacobian_with: more residual rows than helpers");

    auto factor = std::make_shared<CalibrationJacobian::Factor>();
    factor->helpers = n;
    factor->rows.assign(residual_jacobian.begin(), residual_jacobian.end());
    // A longer weight list is accepted and cut to the rows further down.
    if (weights && weights->size() < residual_jacobian.size()) {
        panic("calibration_jacobian_with: a weight list shorter than the rows");
    }
    // A fit that leaves residuals (smoothing, or quotes and parameters in
    // unequal numbers) solves N X = J^T W^2 from the rows [W J; s B]
    // themselves, one target per helper (its weighted unit column), never by
    // factoring N, which squares the rows' condition.
    const bool exact = n == m && !(smoothing.value_or(0.0) > 0.0);
    // A staged bootstrap's rows reorder to a triangle: substitution answers.
    if (!weights && !smoothing && n == m && m > 0) {
        if (auto order = triangular_order(residual_jacobian, m)) factor->order = std::move(*order);
    }
    if (factor->order.empty() && n > 0 && m > 0) {
        if (weights) {
            factor->weights.assign(weights->begin(),
                                   weights->begin() + static_cast<std::ptrdiff_t>(residual_jacobian.size()));
        }
        if (exact) {
            // An exact fit's Jacobian is J^-1 whatever the weights; its normal
            // matrix is kept as it has always been factored, and the rows
            // answer where it cannot be.
            std::vector<std::vector<double>> a(residual_jacobian.begin(), residual_jacobian.end());
            // The rows are weighted before the product is formed, which gives N = J^T W^2 J, the
            // matrix the squared weights in the solves expect.
            for (std::size_t i = 0; i < a.size() && weights; ++i) {
                for (double& entry : a[i]) entry *= (*weights)[i];
            }
            if (auto normal = cholesky_within_roundoff(normal_matrix(a, m))) factor->normal = std::move(*normal);
        }
        // Reached by fits that leave residuals and by exact ones whose normal matrix could not be
        // factored. The smoothing rows are stored at unit strength with the strength beside them,
        // so the solver receives both.
        if (!factor->normal) {
            factor->from_rows = true;
            if (smoothing && *smoothing > 0.0) {
                const auto offsets = slot_offsets(slots).offsets;
                factor->smoothing_rows = smoothing_rows(slots, offsets, m, 1.0).rows;
                factor->smoothing_band = smoothing_band(slots, offsets, 1.0);
                factor->smoothing = *smoothing;
            }
        }
    }

    std::vector<double> taus;
    std::vector<CalibrationJacobian::RowLabel> row_labels;
    std::vector<CurveOrigin> row_origins;
    // Walks the slots in order and their pillars within each, so row k of the matrix, its label,
    // its origin and its year fraction describe the same pillar. pillar_node turns a pillar number
    // into its place among the curve's nodes.
    for (const auto& slot : slots) {
        for (std::size_t p = 0; p < slot.curve.pillar_count(); ++p) {
            const std::size_t k = slot.curve.pillar_node(p);
            taus.push_back(slot.curve.taus()[k]);
            row_labels.emplace_back(slot.role, slot.curve.dates()[k]);
            row_origins.push_back(slot.curve.origin());
        }
    }
    if (taus.size() < m) panic("calibration_jacobian_with: fewer year fractions than Jacobian rows");
    factor->scale.resize(m);
    // Row k is divided by minus its year fraction: with tau = 2 the factor is -0.5.
    for (std::size_t k = 0; k < m; ++k) factor->scale[k] = -1.0 / taus[k];

    std::vector<CalibrationJacobian::RowLabel> col_labels;
    std::vector<std::optional<time::Period>> quoted;
    std::vector<double> quote_values;
    col_labels.reserve(n);
    quoted.reserve(n);
    quote_values.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        col_labels.emplace_back(helpers[i]->pillar_curve(),
                                solved_at.empty() ? helpers[i]->pillar_date() : solved_at[i]);
    }
    for (const auto& helper : helpers) quoted.push_back(helper->quoted_maturity().as_tenor());
    for (const auto& helper : helpers) quote_values.push_back(helper->quote().value());
    std::vector<std::optional<CalibrationJacobian::TurnSpan>> windows;
    // Without any turn helper the window list stays empty, which set_turn_windows accepts;
    // otherwise it gets one entry per helper.
    if (std::ranges::any_of(helpers, [](const SharedHelper& h) { return h->turn_start().has_value(); })) {
        windows.reserve(n);
        for (const auto& helper : helpers) {
            const auto start = helper->turn_start();
            windows.push_back(start ? std::optional(CalibrationJacobian::TurnSpan{*start, helper->pillar_date()})
                                    : std::nullopt);
        }
    }
    CalibrationJacobian jacobian(std::shared_ptr<const CalibrationJacobian::Factor>(std::move(factor)),
                                 std::move(row_labels), std::move(col_labels), std::move(quoted),
                                 std::move(quote_values));
    jacobian.set_row_origins(std::move(row_origins));
    jacobian.set_turn_windows(std::move(windows));
    return jacobian;
}

}  // namespace zadezozad::curves
