/*
 * Compares the actual change in value between two markets with the change that quote sensitivities
 * predict, and reports what is left over. The sorted moves from market_quote_diff fix the index i
 * used for the moves, the gamma rows and columns and the entries, while par deltas are looked up
 * by quote id. Each quote's term goes into the running total and, where leg_of names a leg, into
 * that leg's sum. Legs are joined to the report by text, so the prefixes built in leg_of must
 * equal the report's leg ids. The first failure ends the run with a ReconcileError.
 */
#include "analytics/pnl/reconciliation.hpp"

#include <cmath>
#include <map>

#include <fmt/format.h>

#include "analytics/lenses/matrix_checks.hpp"
#include "core/number_text.hpp"

namespace zadezozad::analytics {

// QuoteDiff, GammaNotFinite and NotFinite carry a finished message in text; the other kinds leave
// text empty and are worded here from n and got.
std::string ReconcileError::display() const {
    switch (kind) {
        case Kind::QuoteDiff: return text;
        case Kind::NoJacobian:
            return "the risk frame carries no calibration Jacobian \u2014 no par-space delta to pair with quote moves";
        case Kind::GammaRows:
            return fmt::format("gamma is misaligned: expected {}\u00d7{} to match the quote diff, got {} rows", n, n, got);
        case Kind::GammaWidth:
            return fmt::format("gamma is misaligned: expected {}\u00d7{} to match the quote diff, got a row of width {}", n,
                               n, got);
        case Kind::GammaNotFinite:
        case Kind::NotFinite: return text;
    }
    return {};
}

// These prefixes are for printing and differ from the leg ids in leg_of: a Forward role prints as
// FORWARD: here but belongs to a BASIS: leg there.
std::string role_text(const curves::CurveRole& role) {
    using K = curves::CurveRole::Kind;
    switch (role.kind) {
        case K::Discount: return "DISCOUNT";
        case K::Forward: return "FORWARD:" + role.name;
        case K::Credit: return "CREDIT:" + role.name;
        case K::Repo: return "REPO:" + role.name;
        case K::SecuritySpread: return "SEC_SPREAD:" + role.name;
        case K::Inflation: return "INFLATION:" + role.name;
    }
    return role.name;
}

namespace {

// The report leg a quote's prediction belongs to, if any.
std::optional<std::string> leg_of(const MarketQuoteId& id, const ExplainReport& report) {
    using K = curves::CurveRole::Kind;
    switch (id.role.kind) {
        // A discount quote is matched by counting the RATES: legs, not by name. With exactly one
        // such leg the quote belongs to it; with none or several the result is empty, and the
        // quote's term then counts in the total but in no leg.
        case K::Discount: {
            std::optional<std::string> only;
            int count = 0;
            for (const auto& leg : report.legs) {
                if (leg.id.starts_with("RATES:")) {
                    ++count;
                    only = leg.id;
                }
            }
            return count == 1 ? only : std::nullopt;
        }
        case K::Forward: return "BASIS:" + id.role.name;
        case K::Credit: return "CREDIT:" + id.role.name;
        case K::Repo: return "REPO:" + id.role.name;
        case K::SecuritySpread: return "SEC_SPREAD:" + id.role.name;
        case K::Inflation: return "INFLATION:" + id.role.name;
    }
    return std::nullopt;
}

// A prediction made of finite deltas, moves and gamma entries whose
// products or sums leave the doubles is refused naming the figure.
ReconcileError outside_doubles(std::string_view figure, double value, std::string_view cause) {
    return {ReconcileError::Kind::NotFinite,
            fmt::format("{} is not finite: {} ({})", figure, core::plain_decimal(value), cause)};
}

}  // namespace

std::expected<ReconciledExplain, ReconcileError> reconcile_explain(
    const ExplainReport& report, const RiskFrame& frame, const std::vector<curves::CalibrationJacobian>& base,
    const std::vector<curves::CalibrationJacobian>& target,
    const std::optional<std::vector<std::vector<double>>>& gamma) {
    auto moves = quote_diff::market_quote_diff(base, target);
    if (!moves) return std::unexpected(ReconcileError{ReconcileError::Kind::QuoteDiff, moves.error().display()});
    ReconciledExplain out;
    // Without a CARRY leg the time term keeps its default of zero.
    if (const auto* carry = report.leg("CARRY")) out.time_term = carry->amount;
    auto deltas = frame.par_rate_sensitivities_auto();
    // An absent result and an empty one are refused alike. The quote diff has already run, so
    // misaligned quotes are reported ahead of this.
    if (!deltas || deltas->empty()) return std::unexpected(ReconcileError{ReconcileError::Kind::NoJacobian, {}});
    const std::size_t n = moves->size();
    if (gamma) {
        // The row count and every row width must equal n before the loops below index gamma[i][j].
        // Finiteness is checked as well, so that a later non-finite term can be blamed on the
        // arithmetic and not on the input.
        if (gamma->size() != n) return std::unexpected(ReconcileError{ReconcileError::Kind::GammaRows, {}, n, gamma->size()});
        for (const auto& row : *gamma) {
            if (row.size() != n) return std::unexpected(ReconcileError{ReconcileError::Kind::GammaWidth, {}, n, row.size()});
        }
        if (auto finite = check_finite(*gamma, "gamma"); !finite) {
            return std::unexpected(ReconcileError{ReconcileError::Kind::GammaNotFinite, finite.error().display()});
        }
        out.second_order = true;
    }
    // All moves are computed up front because each gamma row needs the moves of every quote, not
    // just its own.
    std::vector<double> dq(n);
    for (std::size_t i = 0; i < n; ++i) dq[i] = (*moves)[i].target - (*moves)[i].base;
    std::map<std::string, double> by_leg;
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& id = (*moves)[i].id;
        // The same quote of the same calibration: two currencies' discount
        // quotes of one date are different quotes.
        double delta = 0.0;
        // The first equal id wins. A quote with no matching row keeps a delta of zero and still
        // gets an entry, and its gamma term still counts.
        for (const auto& row : *deltas) {
            if (row.quote == id) {
                delta = row.value;
                break;
            }
        }
        double second = 0.0;
        if (gamma) {
            double sum = 0.0;
            for (std::size_t j = 0; j < n; ++j) sum += (*gamma)[i][j] * dq[j];
            // Half the quote's own move times its gamma row, so the terms add up to half of dq' *
            // gamma * dq, with cross terms shared between the quotes. For gamma rows (2, 1) and
            // (1, 4) and moves 0.1 and 0.2, the row sums are 0.4 and 0.9 and the terms 0.02 and
            // 0.09, together 0.11.
            second = sum * (dq[i] * 0.5);
        }
        const double first = delta * dq[i];
        if (!std::isfinite(first + second)) {
            return std::unexpected(outside_doubles(fmt::format("the predicted term of quote {}", id.label()),
                                                   first + second,
                                                   "its delta, move and gamma row are finite and their products "
                                                   "leave the doubles"));
        }
        out.entries.push_back({id, delta, dq[i], first, second});
        // A leg named here but missing from the report never reaches the factors, though its terms
        // stay in the total.
        if (auto leg = leg_of(id, report)) by_leg[*leg] += first + second;
        total += first + second;
    }
    for (const auto& leg : report.legs) {
        // Stays empty for a leg no quote maps onto, which keeps "no prediction" apart from a
        // prediction of zero.
        std::optional<double> predicted;
        if (leg.id == "CARRY") {
            predicted = out.time_term;
        } else if (auto found = by_leg.find(leg.id); found != by_leg.end()) {
            predicted = found->second;
            // Checked per leg because the total can hide it: a term of -1e308 in one leg followed
            // by two of 1e308 in another totals 1e308, yet the second leg's sum is infinite.
            if (!std::isfinite(*predicted)) {
                return std::unexpected(outside_doubles(fmt::format("the predicted {} leg", leg.id), *predicted,
                                                       "each predicted term is finite and their sum leaves the "
                                                       "doubles"));
            }
        }
        out.factors.emplace_back(leg.id, leg.amount, predicted);
    }
    out.predicted_total = total + out.time_term;
    // Actual change less prediction: values of 100 and 103 with quote terms of 2.2 and carry of
    // 0.5 leave 0.3 unexplained.
    out.unexplained_residual = (report.npv_target - report.npv_base) - out.predicted_total;
    if (!std::isfinite(out.predicted_total) || !std::isfinite(out.unexplained_residual)) {
        // The total is named first, since a non-finite total makes the residual non-finite too.
        const bool total_out = !std::isfinite(out.predicted_total);
        return std::unexpected(outside_doubles(
            total_out ? "the predicted total" : "the unexplained residual",
            total_out ? out.predicted_total : out.unexplained_residual,
            total_out ? "each predicted term is finite and their sum leaves the doubles"
                      : "the change in value and the predicted total are finite and their difference leaves the "
                        "doubles"));
    }
    return out;
}

}  // namespace zadezozad::analytics
