// Scenarios from Python: the Scenario builder (a persistent chain of steps),
// its curve-target grammar, and the scenario runs over a portfolio with their
// ScenarioCube and ScenarioRow results.

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analytics/scenarios/curve_roll.hpp"
#include "analytics/scenarios/curve_shift.hpp"
#include "analytics/scenarios/entity_shifts.hpp"
#include "analytics/scenarios/scenario_runner.hpp"
#include "argument_converters.hpp"
#include "binders.hpp"
#include "core/debug_quote.hpp"
#include "errors.hpp"
#include "market.hpp"
#include "positions.hpp"
#include "risk_views.hpp"
#include "statics/indices/index_registry.hpp"
#include "value_args.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {

namespace {

using analytics::CurveShift;
using analytics::ScenarioDefinition;
using analytics::SharedPerturbation;
using analytics::ShockTarget;

// One recorded step and the older ones behind it; shared by every scenario
// derived from a common stem, never changed.
struct StepNode {
    SharedPerturbation step;
    std::shared_ptr<const StepNode> previous;
};

struct PyScenario {
    std::string name;
    std::shared_ptr<const StepNode> head;

    PyScenario pushed(SharedPerturbation step) const {
        return {name, std::make_shared<const StepNode>(StepNode{std::move(step), head})};
    }
    ScenarioDefinition build() const {
        ScenarioDefinition definition{name, {}};
        for (const StepNode* node = head.get(); node != nullptr; node = node->previous.get()) {
            definition.steps.push_back(node->step);
        }
        std::reverse(definition.steps.begin(), definition.steps.end());
        return definition;
    }
};

struct PyScenarioCube {
    analytics::ScenarioCube cube;
};

struct PyScenarioRow {
    analytics::ScenarioRow row;
};

[[noreturn]] void unrecognised(std::string_view text) {
    raise_korvane(fmt::format("unrecognised shock target {} \u2014 accepted spellings: a bare currency code (\"USD\", the "
                              "cash-collateral discount curve), \"CCY-in-CCY2\" (a CSA'd discount curve), "
                              "\"projection:<INDEX>\", or \"repo:<key>\"",
                              core::debug_quote(text)));
}

// "USD", "EUR-in-USD", "projection:<INDEX>" (by its canonical key, so a code
// and the name of one index move one curve) or "repo:<key>".
ShockTarget parse_shock_target(std::string_view text) {
    constexpr std::string_view projection = "projection:";
    constexpr std::string_view repo = "repo:";
    if (text.starts_with(projection)) {
        if (text.size() == projection.size()) unrecognised(text);
        return ShockTarget::projection(unwrap(indices::registry::unambiguous_fixing_key(text.substr(projection.size()))));
    }
    if (text.starts_with(repo)) {
        if (text.size() == repo.size()) unrecognised(text);
        return ShockTarget::repo(std::string(text.substr(repo.size())));
    }
    if (text.empty() || text.find(':') != std::string_view::npos) unrecognised(text);
    if (const auto split = text.find("-in-"); split != std::string_view::npos) {
        const auto cashflow = text.substr(0, split);
        const auto collateral = text.substr(split + 4);
        if (cashflow.empty() || collateral.empty()) unrecognised(text);
        return ShockTarget::discount(market::CollateralSpec::collateralized(cashflow, collateral));
    }
    return ShockTarget::discount(market::CollateralSpec::cash(text));
}

const PyScenario& scenario_of(nb::handle obj, std::string_view name) {
    if (!holds_instance<PyScenario>(obj)) raise_not_convertible(obj, name, "Scenario");
    return nb::cast<const PyScenario&>(obj);
}

// Each scenario's definition, in list order; a text is refused.
std::vector<ScenarioDefinition> definitions_arg(nb::handle obj) {
    if (!obj.is_valid() || PyUnicode_Check(obj.ptr()) || !PySequence_Check(obj.ptr())) {
        raise_not_convertible(obj, "scenarios", "Sequence[Scenario]");
    }
    std::vector<ScenarioDefinition> out;
    for (nb::handle item : nb::borrow<nb::sequence>(obj)) out.push_back(scenario_of(item, "scenarios").build());
    return out;
}

PyPortfolio& portfolio_arg(nb::handle obj) {
    if (!holds_instance<PyPortfolio>(obj)) raise_not_convertible(obj, "portfolio", "Portfolio");
    return nb::cast<PyPortfolio&>(obj);
}

template <class Step>
SharedPerturbation shared(Step step) {
    return std::make_shared<const Step>(std::move(step));
}

}  // namespace

void bind_Scenario(nb::module_& m) {
    nb::class_<PyScenario> cls(m, "Scenario",
                               "A named, composable scenario built by chaining perturbations; each builder returns a "
                               "new scenario.");
    cls.def(
        "__init__", [](PyScenario* self, nb::handle name) { new (self) PyScenario{std::string(extract_str(name, "name")), nullptr}; },
        "name"_a.none(), nb::sig("def __init__(self, name: str) -> None"), "A scenario without steps.");
    cls.def_prop_ro("name", [](const PyScenario& s) { return s.name; }, "The scenario name.");
    cls.def(
        "parallel",
        [](const PyScenario& s, nb::handle target, nb::handle bp) {
            const std::string_view text = extract_str(target, "target");
            const double amount = float_arg(bp, "bp") / 10000.0;
            ShockTarget shock = parse_shock_target(text);
            unwrap(analytics::check_parallel_shift(analytics::ShiftType::Absolute, amount, shock.text() + " parallel"));
            return s.pushed(shared(CurveShift::parallel(std::move(shock), amount)));
        },
        "target"_a.none(), "bp"_a.none(), nb::sig("def parallel(self, target: str, bp: float) -> Scenario"),
        "Adds a parallel zero-rate shift of `bp` basis points of the target curve: \"USD\" (cash discount), "
        "\"EUR-in-USD\", \"projection:<INDEX>\" or \"repo:<key>\". The shifted curve replaces that curve in "
        "every role it plays: a self-discounting index's projection (one curve with its discount, as "
        "`pin_calibrated` or single-curve mode pins it) moves with it. Curves pinned separately are separate "
        "curves, even when copied from one object.");
    cls.def(
        "key_rate",
        [](const PyScenario& s, nb::handle target, nb::handle pillar, nb::handle half_width_days, nb::handle bp) {
            const std::string_view text = extract_str(target, "target");
            const Date date = date_arg(pillar, "pillar");
            const std::int64_t width = integer_arg(half_width_days, "half_width_days", INT64_MIN, INT64_MAX);
            const double amount = float_arg(bp, "bp");
            return s.pushed(shared(unwrap(CurveShift::key_rate(parse_shock_target(text), date, width, amount))));
        },
        "target"_a.none(), "pillar"_a.none(), "half_width_days"_a.none(), "bp"_a.none(),
        nb::sig("def key_rate(self, target: str, pillar: datetime.date, half_width_days: int, bp: float) -> Scenario"),
        "Adds a tent of zero-rate shifts: zero at pillar \u00b1 half width, `bp` basis points at the pillar, "
        "linear between. The target is named as for `parallel`: \"EUR\" is the EUR cash discount curve (and the "
        "indices projected off it), not an index's own forward curve, which \"projection:EUR-EURIBOR-6M\" names. "
        "A negative half width is refused.");
    cls.def(
        "butterfly",
        [](const PyScenario& s, nb::handle target, nb::handle short_date, nb::handle belly, nb::handle long_date,
           nb::handle wing_bp, nb::handle belly_bp) {
            const std::string_view text = extract_str(target, "target");
            const Date a = date_arg(short_date, "short"), b = date_arg(belly, "belly"), c = date_arg(long_date, "long");
            const double wing = float_arg(wing_bp, "wing_bp"), mid = float_arg(belly_bp, "belly_bp");
            return s.pushed(shared(unwrap(CurveShift::butterfly(parse_shock_target(text), a, b, c, wing, mid))));
        },
        "target"_a.none(), "short"_a.none(), "belly"_a.none(), "long"_a.none(), "wing_bp"_a.none(),
        "belly_bp"_a.none(),
        nb::sig("def butterfly(self, target: str, short: datetime.date, belly: datetime.date, long: datetime.date, "
                "wing_bp: float, belly_bp: float) -> Scenario"),
        "Adds `wing_bp` up to `short` and from `long`, `belly_bp` at `belly`, linear between; dates ascending.");
    cls.def(
        "pivot_tilt",
        [](const PyScenario& s, nb::handle target, nb::handle short_date, nb::handle pivot, nb::handle long_date,
           nb::handle short_bp, nb::handle long_bp) {
            const std::string_view text = extract_str(target, "target");
            const Date a = date_arg(short_date, "short"), b = date_arg(pivot, "pivot"), c = date_arg(long_date, "long");
            const double lo = float_arg(short_bp, "short_bp"), hi = float_arg(long_bp, "long_bp");
            return s.pushed(shared(unwrap(CurveShift::pivot_tilt(parse_shock_target(text), a, b, c, lo, hi))));
        },
        "target"_a.none(), "short"_a.none(), "pivot"_a.none(), "long"_a.none(), "short_bp"_a.none(),
        "long_bp"_a.none(),
        nb::sig("def pivot_tilt(self, target: str, short: datetime.date, pivot: datetime.date, long: datetime.date, "
                "short_bp: float, long_bp: float) -> Scenario"),
        "Adds a steepener or flattener: `short_bp` up to `short`, zero at `pivot`, `long_bp` from `long`.");
    cls.def(
        "translate",
        [](const PyScenario& s, nb::handle to) {
            return s.pushed(shared(analytics::CurveRoll(analytics::CurveRoll::Mode::Translate, date_arg(to, "to"))));
        },
        "to"_a.none(), nb::sig("def translate(self, to: datetime.date) -> Scenario"),
        "Adds a roll of the whole market to `to` holding forward rates (the carry move), as "
        "`MarketContext.roll_to(to, \"rigid\")` rolls it: a survival curve that would read above 1 after `to`, "
        "conditioned on survival to it, is refused when the scenario is applied.");
    cls.def(
        "static_shape",
        [](const PyScenario& s, nb::handle to) {
            return s.pushed(shared(analytics::CurveRoll(analytics::CurveRoll::Mode::StaticShape, date_arg(to, "to"))));
        },
        "to"_a.none(), nb::sig("def static_shape(self, to: datetime.date) -> Scenario"),
        "Adds a roll of the whole market to `to` holding the curves' shape in tenor space (the roll-down move).");
    cls.def(
        "hazard",
        [](const PyScenario& s, nb::handle entity, nb::handle bp) {
            std::string name(extract_str(entity, "entity"));
            const double amount = float_arg(bp, "bp") / 10000.0;
            unwrap(analytics::check_parallel_shift(analytics::ShiftType::Absolute, amount, name + " hazard"));
            return s.pushed(shared(analytics::HazardShift(std::move(name), amount)));
        },
        "entity"_a.none(), "bp"_a.none(), nb::sig("def hazard(self, entity: str, bp: float) -> Scenario"),
        "Adds a parallel shift of the entity's hazard rate by `bp` basis points: its survival probability to a "
        "date t years on is multiplied by exp(-bp / 10000 x t). When the scenario is applied a downward shift is "
        "refused where the shifted hazard at a pillar of the curve would be below zero (naming the entity, the "
        "pillar and the hazard) and where the shifted survival would read above 1 between pillars (naming the "
        "entity, the value and the pillars around it). On "
        "a forward-flat `SurvivalCurve`, which holds survival at 1 up to its first pillar, every downward shift is "
        "refused. An upward shift never is.");
    cls.def(
        "security_spread",
        [](const PyScenario& s, nb::handle security_id, nb::handle bp) {
            std::string id(extract_str(security_id, "security_id"));
            const double amount = float_arg(bp, "bp") / 10000.0;
            unwrap(analytics::check_parallel_shift(analytics::ShiftType::Absolute, amount, id + " spread"));
            return s.pushed(shared(analytics::SecuritySpreadShift(std::move(id), amount)));
        },
        "security_id"_a.none(), "bp"_a.none(), nb::sig("def security_spread(self, security_id: str, bp: float) -> Scenario"),
        "Adds a parallel shift of the security's spread curve (a flat spread when none is pinned).");
    cls.def(
        "apply",
        [](const PyScenario& s, nb::handle ctx) {
            const market::MarketContext base = context_arg(ctx);
            return unwrap(analytics::shocked_context(s.build(), base));
        },
        "ctx"_a.none(), nb::sig("def apply(self, ctx: MarketContext) -> MarketContext"),
        "A new context holding the scenario's market, steps applied oldest first; `ctx` is not changed.");
    cls.def("__repr__", [](const PyScenario& s) {
        std::size_t steps = 0;
        for (const StepNode* node = s.head.get(); node != nullptr; node = node->previous.get()) ++steps;
        return fmt::format("Scenario({}, steps={})", core::debug_quote(s.name), steps);
    });
    finish_public_class(cls);
}

void bind_ScenarioCube(nb::module_& m) {
    nb::class_<PyScenarioCube> cls(m, "ScenarioCube",
                                   "A sparse cube of per-scenario valuation results keyed by scenario name.");
    refuse_construction(cls, "ScenarioCube", "run_scenarios returns one");
    cls.def(
        "scenarios",
        [](const PyScenarioCube& s) {
            std::vector<std::string> names;
            for (const auto& [name, result] : s.cube) names.push_back(name);
            return names;
        },
        nb::sig("def scenarios(self) -> list[str]"), "The scenario names, ascending.");
    cls.def(
        "npv",
        [](const PyScenarioCube& s, nb::handle scenario) -> nb::object {
            auto found = s.cube.find(extract_str(scenario, "scenario"));
            return found == s.cube.end() ? nb::none() : nb::cast(found->second->npv);
        },
        "scenario"_a.none(), nb::sig("def npv(self, scenario: str) -> float | None"),
        "The NPV under the scenario, or None.");
    cls.def(
        "risk_frame",
        [](const PyScenarioCube& s, nb::handle scenario) -> nb::object {
            auto found = s.cube.find(extract_str(scenario, "scenario"));
            return found == s.cube.end() ? nb::none() : nb::cast(PyRiskFrame{found->second->risk_frame()});
        },
        "scenario"_a.none(), nb::sig("def risk_frame(self, scenario: str) -> RiskFrame | None"),
        "The risk under the scenario (its shocks included), or None.");
    cls.def("__len__", [](const PyScenarioCube& s) { return s.cube.size(); });
    cls.def("__repr__", [](const PyScenarioCube& s) {
        // The names in ascending order, the first few of a large run.
        constexpr std::size_t kShown = 5;
        std::string names;
        std::size_t shown = 0;
        for (const auto& [name, result] : s.cube) {
            if (shown++ == kShown) {
                names += ", \u2026";
                break;
            }
            names += (names.empty() ? "" : ", ") + core::debug_quote(name);
        }
        const std::size_t n = s.cube.size();
        return fmt::format("ScenarioCube({} scenario{}{}{})", n, n == 1 ? "" : "s", n == 0 ? "" : ": ", names);
    });
    finish_public_class(cls);
}

void bind_ScenarioRow(nb::module_& m) {
    nb::class_<PyScenarioRow> cls(m, "ScenarioRow", "One compact per-scenario result row.");
    refuse_construction(cls, "ScenarioRow", "run_scenarios_compact returns them");
    cls.def_prop_ro("name", [](const PyScenarioRow& s) { return s.row.name; }, "The scenario name.");
    cls.def_prop_ro("npv", [](const PyScenarioRow& s) { return s.row.npv; }, "The NPV under the scenario.");
    cls.def(
        "measures", [](const PyScenarioRow& s) { return report_to_py(s.row.measures); },
        nb::sig("def measures(self) -> _MeasureReport"), "The requested measures, keyed by name.");
    cls.def("__repr__", [](const PyScenarioRow& s) {
        return fmt::format("ScenarioRow({}, npv={})", core::debug_quote(s.row.name), s.row.npv);
    });
    finish_public_class(cls);
}

void bind_run_scenarios(nb::module_& m) {
    m.def(
        "run_scenarios",
        [](nb::handle scenarios, nb::handle portfolio, nb::handle ctx) {
            const auto definitions = definitions_arg(scenarios);
            PyPortfolio& owner = portfolio_arg(portfolio);
            const market::MarketContext base = context_arg(ctx);
            Reading reading(owner.reads);
            const analytics::Portfolio copy = owner.portfolio;
            auto cube = [&] {
                nb::gil_scoped_release release;
                return analytics::run_scenarios(definitions, copy, base);
            }();
            return PyScenarioCube{unwrap(std::move(cube))};
        },
        "scenarios"_a.none(), "portfolio"_a.none(), "ctx"_a.none(),
        nb::sig("def run_scenarios(scenarios: Sequence[Scenario], portfolio: Portfolio, ctx: MarketContext) -> "
                "ScenarioCube"),
        "Values the portfolio with risk under every scenario, in parallel on the worker pool, with the interpreter "
        "lock released; the first failing scenario in list order raises, and two scenarios of one name are refused "
        "before any is valued. A step that moves the date stores, as `theta` does, each print a trade reads that "
        "the context before it does not hold but values, at that context's value for the trade; trades that "
        "would store different values are valued on contexts of their own and their figures and risk summed.");
}

void bind_run_scenarios_compact(nb::module_& m) {
    m.def(
        "run_scenarios_compact",
        [](nb::handle scenarios, nb::handle portfolio, nb::handle ctx, nb::handle measures) {
            const auto definitions = definitions_arg(scenarios);
            PyPortfolio& owner = portfolio_arg(portfolio);
            const market::MarketContext base = context_arg(ctx);
            std::optional<std::vector<analytics::Measure>> list;
            if (!measures.is_none()) list = measures_arg(measures, "measures");
            Reading reading(owner.reads);
            const analytics::Portfolio copy = owner.portfolio;
            auto rows = [&] {
                nb::gil_scoped_release release;
                return analytics::run_scenarios_compact(definitions, copy, base, list);
            }();
            nb::list out;
            for (auto& row : unwrap(std::move(rows))) out.append(nb::cast(PyScenarioRow{std::move(row)}));
            return out;
        },
        "scenarios"_a.none(), "portfolio"_a.none(), "ctx"_a.none(), "measures"_a.none() = nb::none(),
        nb::sig("def run_scenarios_compact(scenarios: Sequence[Scenario], portfolio: Portfolio, ctx: MarketContext, "
                "measures: Sequence[Measure] | None = None) -> list[ScenarioRow]"),
        "The scenarios one after another on the calling thread, each kept as a row of measures (PV and ZERO_DV01 "
        "by default); measures that read no risk (PV alone) are served without recording it. A step that moves the "
        "date stores each trade's prints as `run_scenarios` does. Refused inside a `tape()` block, and when two "
        "scenarios share a name.");
}

}  // namespace zadezozad::py
