// The P&L explain from Python: ExplainReport, the market quote diff and the
// reconciliation of an explain against the P&L its base risk predicted.

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "analytics/pnl/reconciliation.hpp"
#include "argument_converters.hpp"
#include "binders.hpp"
#include "core/debug_quote.hpp"
#include "errors.hpp"
#include "market.hpp"
#include "pnl.hpp"
#include "risk_views.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {

namespace {

struct PyReconciledExplain {
    analytics::ReconciledExplain value;
};

nb::list trade_rows(const std::vector<std::pair<analytics::TradeId, double>>& rows) {
    nb::list out;
    for (const auto& [id, amount] : rows) out.append(nb::make_tuple(id, amount));
    return out;
}

// 1.23e-9, 4.50e3, 0.00e0: two decimals, the exponent a plain integer.
std::string short_exponent(double value) {
    const std::string text = fmt::format("{:.2e}", value);
    const auto e = text.find('e');
    if (e == std::string::npos) return text;
    return fmt::format("{}e{}", text.substr(0, e), std::stoi(text.substr(e + 1)));
}

std::vector<curves::CalibrationJacobian> jacobians_of(const market::MarketContext& ctx) {
    return ctx.jacobians ? *ctx.jacobians : std::vector<curves::CalibrationJacobian>{};
}

const analytics::ExplainReport& report_arg(nb::handle obj) {
    if (!holds_instance<PyExplainReport>(obj)) raise_not_convertible(obj, "report", "ExplainReport");
    return nb::cast<const PyExplainReport&>(obj).value;
}

const analytics::RiskFrame& frame_arg(nb::handle obj) {
    if (!holds_instance<PyRiskFrame>(obj)) raise_not_convertible(obj, "frame", "RiskFrame");
    return nb::cast<const PyRiskFrame&>(obj).frame;
}

}  // namespace

void bind_ExplainReport(nb::module_& m) {
    nb::class_<PyExplainReport> cls(m, "ExplainReport",
                                    "A P&L explain: the waterfall legs from the base market to the target, the "
                                    "realised cash of the window and the tie-out check.");
    refuse_construction(cls, "ExplainReport", "Book.explain, Portfolio.explain and Trade.explain return one");
    cls.def(
        "legs",
        [](const PyExplainReport& s) {
            nb::list out;
            for (const auto& leg : s.value.legs) out.append(nb::make_tuple(leg.id, leg.label, leg.amount));
            return out;
        },
        nb::sig("def legs(self) -> list[tuple[str, str, float]]"), "(id, label, amount) per leg, in rung order.");
    cls.def(
        "leg_by_trade",
        [](const PyExplainReport& s, nb::handle id) {
            const std::string_view key = extract_str(id, "id");
            const auto* leg = s.value.leg(key);
            if (leg == nullptr) raise_korvane(fmt::format("no explain leg with id {}", core::debug_quote(key)));
            return trade_rows(leg->by_trade);
        },
        "id"_a.none(), nb::sig("def leg_by_trade(self, id: str) -> list[tuple[str, float]]"),
        "The per-trade rows of the first leg with this id.");
    cls.def("npv_base", [](const PyExplainReport& s) { return s.value.npv_base; }, "The value under the base market.");
    cls.def("npv_target", [](const PyExplainReport& s) { return s.value.npv_target; }, "The value under the target market.");
    cls.def("cash_amount", [](const PyExplainReport& s) { return s.value.cash_amount; },
            "The covered realised cash of the window: an amount the market sets on the day it pays (a bond "
            "forward's delivery) at that day's close, the target's on its own date, and foreign amounts at the "
            "target's FX rates.");
    cls.def(
        "cash_by_trade", [](const PyExplainReport& s) { return trade_rows(s.value.cash_by_trade); },
        nb::sig("def cash_by_trade(self) -> list[tuple[str, float]]"), "The covered cash per trade.");
    cls.def(
        "cash_uncovered", [](const PyExplainReport& s) { return s.value.cash_uncovered; },
        nb::sig("def cash_uncovered(self) -> list[str]"), "Trades whose cash cannot be enumerated.");
    cls.def(
        "rolldown_memo",
        [](const PyExplainReport& s) { return s.value.rolldown_memo ? nb::cast(*s.value.rolldown_memo) : nb::none(); },
        nb::sig("def rolldown_memo(self) -> float | None"), "Roll-down value minus the carry value, when asked for.");
    cls.def("tie_out_residual", [](const PyExplainReport& s) { return s.value.tie_out_residual; },
            "Sum of the legs minus (npv_target - npv_base).");
    cls.def("total_pnl", [](const PyExplainReport& s) { return s.value.total_pnl(); },
            "(npv_target - npv_base) + cash_amount.");
    cls.def("convention", [](const PyExplainReport&) { return std::string(analytics::kExplainConvention); },
            "The rung order.");
    cls.def("__repr__", [](const PyExplainReport& s) {
        return fmt::format("ExplainReport(legs={}, npv_base={:.2f}, npv_target={:.2f}, cash={:.2f}, residual={})",
                           s.value.legs.size(), s.value.npv_base, s.value.npv_target, s.value.cash_amount,
                           short_exponent(s.value.tie_out_residual));
    });
    finish_public_class(cls);
}

void bind_ReconciledExplain(nb::module_& m) {
    nb::class_<PyReconciledExplain> cls(m, "ReconciledExplain",
                                        "An explain set against the P&L predicted from par deltas and quote moves.");
    refuse_construction(cls, "ReconciledExplain", "reconcile_explain returns one");
    cls.def(
        "factors",
        [](const PyReconciledExplain& s) {
            nb::list out;
            for (const auto& [id, actual, predicted] : s.value.factors) {
                out.append(nb::make_tuple(id, actual, predicted ? nb::cast(*predicted) : nb::none()));
            }
            return out;
        },
        nb::sig("def factors(self) -> list[tuple[str, float, float | None]]"),
        "(leg id, actual, predicted or None) per explain leg.");
    cls.def(
        "predicted_entries",
        [](const PyReconciledExplain& s) {
            nb::list out;
            for (const auto& e : s.value.entries) {
                out.append(nb::make_tuple(analytics::role_text(e.id.role), e.id.maturity.to_string(), e.delta,
                                          e.quote_move, e.first_order, e.second_order));
            }
            return out;
        },
        nb::sig("def predicted_entries(self) -> list[tuple[str, str, float, float, float, float]]"),
        "(role, maturity, delta, quote move, first order, second order) per quote move.");
    cls.def("time_term", [](const PyReconciledExplain& s) { return s.value.time_term; }, "The carry leg.");
    cls.def("second_order", [](const PyReconciledExplain& s) { return s.value.second_order; }, "Whether a gamma was given.");
    cls.def(
        "predicted_total",
        [](const PyReconciledExplain& s) {
            double total = 0.0;
            for (const auto& e : s.value.entries) total += e.first_order + e.second_order;
            return total + s.value.time_term;
        },
        "The time term plus every entry's first and second order.");
    cls.def("unexplained_residual", [](const PyReconciledExplain& s) { return s.value.unexplained_residual; },
            "The actual NPV change minus the predicted total.");
    cls.def("__repr__", [](const PyReconciledExplain& s) {
        return fmt::format("ReconciledExplain(factors={}, residual={:.4f})", s.value.factors.size(),
                           s.value.unexplained_residual);
    });
    finish_public_class(cls);
}

void bind_market_quote_diff(nb::module_& m) {
    m.def(
        "market_quote_diff",
        [](nb::handle base, nb::handle target) {
            const market::MarketContext from = context_arg(base);
            const market::MarketContext to = context_arg(target);
            const auto moves = unwrap(analytics::quote_diff::market_quote_diff(jacobians_of(from), jacobians_of(to)));
            nb::list out;
            for (const auto& move : moves) {
                out.append(nb::make_tuple(analytics::role_text(move.id.role), move.id.maturity.to_string(), move.base,
                                          move.target, move.target - move.base));
            }
            return out;
        },
        "base"_a.none(), "target"_a.none(),
        nb::sig("def market_quote_diff(base: MarketContext, target: MarketContext) -> list[tuple[str, str, float, "
                "float, float]]"),
        "(role, maturity, base quote, target quote, move) per calibration quote of the two markets, by role, key "
        "and maturity.");
}

void bind_reconcile_explain(nb::module_& m) {
    m.def(
        "reconcile_explain",
        [](nb::handle report, nb::handle frame, nb::handle base, nb::handle target, nb::handle gamma) {
            const auto& explained = report_arg(report);
            const auto& risk = frame_arg(frame);
            const market::MarketContext from = context_arg(base);
            const market::MarketContext to = context_arg(target);
            const auto matrix = optional_matrix_arg(gamma, "gamma");
            return PyReconciledExplain{unwrap(
                analytics::reconcile_explain(explained, risk, jacobians_of(from), jacobians_of(to), matrix))};
        },
        "report"_a.none(), "frame"_a.none(), "base"_a.none(), "target"_a.none(), "gamma"_a.none() = nb::none(),
        nb::sig("def reconcile_explain(report: ExplainReport, frame: RiskFrame, base: MarketContext, target: "
                "MarketContext, gamma: _Matrix | None = None) -> ReconciledExplain"),
        "The explain against the Taylor prediction of the frame's par deltas times the quote moves (plus "
        "\u00bd dq\u1d40\u0393dq with a gamma) plus the carry leg.");
}

}  // namespace zadezozad::py
