#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "analytics/pnl/explain_report.hpp"
#include "analytics/pnl/quote_diff.hpp"
#include "analytics/risk_frame.hpp"

namespace zadezozad::analytics {

// One quote's Taylor term: par delta times the quote's move, plus the
// second-order term of a quote-space gamma.
struct PredictedEntry {
    MarketQuoteId id;
    double delta;
    double quote_move;
    double first_order;
    double second_order;
};

// The explain set against the P&L its base risk predicted: per leg the actual
// and (where quotes map onto it) the predicted amount, the per-quote terms,
// the carry leg as time term, and the unexplained residual.
struct ReconciledExplain {
    std::vector<std::tuple<std::string, double, std::optional<double>>> factors;
    std::vector<PredictedEntry> entries;
    double time_term = 0.0;
    bool second_order = false;
    double predicted_total = 0.0;
    double unexplained_residual = 0.0;
};

struct ReconcileError {
    enum class Kind : std::uint8_t { QuoteDiff, NoJacobian, GammaRows, GammaWidth, GammaNotFinite, NotFinite };
    Kind kind;
    std::string text;  // QuoteDiff: the diff's text; GammaNotFinite, NotFinite: the refusal's
    std::size_t n = 0;
    std::size_t got = 0;
    std::string display() const;
};

// "DISCOUNT", "FORWARD:USD-SOFR", "CREDIT:ACME", ...: how a quote's role prints.
std::string role_text(const curves::CurveRole& role);

// Quote moves between the contexts' Jacobians, par deltas from the frame's
// own Jacobians, an optional n x n gamma in quote-diff order.
std::expected<ReconciledExplain, ReconcileError> reconcile_explain(
    const ExplainReport& report, const RiskFrame& frame, const std::vector<curves::CalibrationJacobian>& base,
    const std::vector<curves::CalibrationJacobian>& target,
    const std::optional<std::vector<std::vector<double>>>& gamma);

}  // namespace zadezozad::analytics
