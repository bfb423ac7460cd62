// The read side of a valuation's risk: MarketInputId (one row's identity),
// RiskFrame (groupings of the rows, the flip to quotes) and Measure (one
// column of a report), plus `risk_in` of the index-wired legs, the one path
// that values a leg with recorded risk through a market context.

#include "risk_views.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <fmt/format.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "enumeration_classes.hpp"
#include "analytics/lenses/ladder_statistics.hpp"
#include "analytics/product_risk.hpp"
#include "analytics/tenor_bucket_schema.hpp"
#include "binders.hpp"
#include "summary_binder.hpp"
#include "calibration.hpp"
#include "convert.hpp"
#include "errors.hpp"
#include "instrument_binders.hpp"
#include "label_texts.hpp"
#include "legs.hpp"
#include "market.hpp"
#include "value_args.hpp"
#include "analytics/position_summary.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {

using analytics::Grouping;
using analytics::Measure;
using analytics::RiskAxis;
using market::CurveId;
using market::MarketInputId;

namespace {

std::string_view role_text(CurveId::Kind kind) {
    switch (kind) {
        case CurveId::Kind::Discount: return "discount";
        case CurveId::Kind::Projection: return "projection";
        case CurveId::Kind::Credit: return "credit";
        case CurveId::Kind::Repo: return "repo";
        case CurveId::Kind::SecuritySpread: return "sec_spread";
        case CurveId::Kind::Inflation: return "inflation";
    }
    return "unknown";
}

// A discount curve is keyed by its currency when cash-collateralised
// ("USD"), else by the cross key ("TRY-in-USD").
std::string curve_key(const CurveId& curve) {
    if (curve.kind != CurveId::Kind::Discount) return curve.name;
    if (curve.collateral.is_cash()) return std::string(curve.collateral.cashflow_ccy.view());
    return curve.collateral.to_string();
}

std::string_view vol_role(const market::VolSurfaceId& surface) {
    switch (surface.kind) {
        case market::VolSurfaceId::Kind::Swaption: return "swaption_vol";
        case market::VolSurfaceId::Kind::BondYield: return "bond_yield_vol";
        case market::VolSurfaceId::Kind::FxDelta: return "fx_vol";
    }
    return "unknown";
}

std::string vol_key(const market::VolSurfaceId& surface) {
    if (surface.kind == market::VolSurfaceId::Kind::FxDelta) return surface.pair.base + surface.pair.quote;
    return surface.currency;
}

const Date kEpoch = Date::from_ymd(1970, 1, 1).value();

PyMarketInputId::View decode(const MarketInputId& id) {
    struct Visitor {
        PyMarketInputId::View operator()(const MarketInputId::CurvePillar& p) const {
            return {curve_key(p.curve), role_text(p.curve.kind), p.node, p.date};
        }
        PyMarketInputId::View operator()(const MarketInputId::MeetingKnot& k) const {
            return {k.meeting.bank.to_string(), "meeting", 0, k.meeting.date};
        }
        PyMarketInputId::View operator()(const MarketInputId::TurnKnot& k) const { return {"", "turn", 0, k.date}; }
        PyMarketInputId::View operator()(const MarketInputId::VolNode& v) const {
            return {fmt::format("{}:{}x{}", vol_key(v.surface), v.row, v.column), vol_role(v.surface), v.row, kEpoch};
        }
        PyMarketInputId::View operator()(const MarketInputId::Exogenous& e) const {
            return {e.label, "exogenous", 0, kEpoch};
        }
        PyMarketInputId::View operator()(const MarketInputId::Fixing& f) const { return {f.index, "fixing", 0, f.date}; }
        PyMarketInputId::View operator()(const MarketInputId::FxSpot&) const { return {"", "unknown", 0, kEpoch}; }
        PyMarketInputId::View operator()(const MarketInputId::ScenarioShock&) const {
            return {"", "unknown", 0, kEpoch};
        }
    };
    return std::visit(Visitor{}, id.value);
}

[[noreturn]] void raise_type(nb::handle obj, std::string_view name, std::string_view expected) {
    throw nb::type_error(fmt::format("argument '{}': expected {}, got '{}'", name, expected, type_qualname(obj)).c_str());
}

// Any sequence but a text, which would otherwise read as a list of characters.
bool is_list_like(nb::handle obj) {
    return PySequence_Check(obj.ptr()) && !PyUnicode_Check(obj.ptr()) && !PyBytes_Check(obj.ptr());
}

std::vector<std::string> tenors_arg(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || !is_list_like(obj)) raise_type(obj, name, "a list of tenor texts");
    std::vector<std::string> out;
    for (nb::handle item : nb::borrow<nb::sequence>(obj)) out.emplace_back(extract_str(item, name));
    return out;
}

// Bucket edges checked where they are given: each a tenor of positive length.
std::vector<std::string> bucket_tenors_arg(nb::handle obj, std::string_view name) {
    auto texts = tenors_arg(obj, name);
    for (const auto& text : texts) unwrap(analytics::TenorBucketSchema::check_tenor(text));
    return texts;
}

analytics::TenorBucketSchema schema_arg(const analytics::RiskFrame& frame, nb::handle tenors) {
    const auto texts = tenors_arg(tenors, "tenors");
    return unwrap(analytics::TenorBucketSchema::from_tenors(frame.valuation_date, texts));
}

const curves::CalibrationJacobian& jacobian_arg(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || !holds_instance<PyCalibrationJacobian>(obj)) raise_type(obj, name, "a CalibrationJacobian");
    return *nb::cast<const PyCalibrationJacobian&>(obj).value;
}


nb::list labelled(const std::vector<std::pair<std::string, double>>& rows) {
    nb::list out;
    for (const auto& [label, value] : rows) out.append(nb::make_tuple(label, value));
    return out;
}

nb::list curve_rows(const std::vector<std::pair<CurveId, double>>& rows) {
    nb::list out;
    for (const auto& [curve, value] : rows) out.append(nb::make_tuple(curve_label(curve), value));
    return out;
}

nb::list role_rows(const std::vector<std::pair<analytics::DeskRole, double>>& rows) {
    nb::list out;
    for (const auto& [role, total] : rows) out.append(nb::make_tuple(std::string(code(role)), total));
    return out;
}

nb::object built_label(const analytics::ParRow& row) {
    const std::string built = row.quote.label();
    return nb::str(built.data(), built.size());
}

// (label, value) per row, the list and its tuples built at their final size.
nb::list par_rows(const std::vector<analytics::ParRow>& rows) {
    nb::list out = nb::steal<nb::list>(PyList_New(static_cast<Py_ssize_t>(rows.size())));
    if (!out.is_valid()) throw nb::python_error();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        // Rows read through a Jacobian share its label text, and so its str;
        // others build theirs.
        nb::object label = row.label ? shared_label_text(row.label) : built_label(row);
        nb::object value = nb::steal(PyFloat_FromDouble(row.value));
        if (!value.is_valid()) throw nb::python_error();
        PyObject* pair = PyTuple_New(2);
        if (pair == nullptr) throw nb::python_error();
        // Both slots of the fresh tuple and the list are empty: filled in
        // place, nothing is released.
        NB_TUPLE_SET_ITEM(pair, 0, label.release().ptr());
        NB_TUPLE_SET_ITEM(pair, 1, value.release().ptr());
        NB_LIST_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), pair);
    }
    return out;
}

nb::list pca_rows(const std::vector<analytics::PcaRow>& rows) {
    nb::list out;
    for (const auto& row : rows) {
        out.append(nb::make_tuple(row.label, row.risk, row.variance ? nb::cast(*row.variance) : nb::none()));
    }
    return out;
}

nb::object measure_value(const analytics::MeasureValue& value) {
    struct Visitor {
        nb::object operator()(const analytics::NoValue&) const { return nb::none(); }
        nb::object operator()(double v) const { return nb::cast(v); }
        nb::object operator()(const analytics::Labelled& v) const { return labelled(v.rows); }
        nb::object operator()(const analytics::ByCurve& v) const { return curve_rows(v.rows); }
        nb::object operator()(const analytics::Par& v) const { return par_rows(v.rows); }
        nb::object operator()(const analytics::ByRole& v) const { return role_rows(v.rows); }
        nb::object operator()(const analytics::Pca& v) const { return pca_rows(v.rows); }
    };
    return std::visit(Visitor{}, value);
}

template <class Rows, class Row>
nb::list rows_of(const analytics::RiskFrame& frame, Row&& row) {
    nb::list out;
    for (const auto& r : frame.risk) {
        if (const auto* hit = std::get_if<Rows>(&r.id.value)) out.append(row(*hit, r.value));
    }
    return out;
}

nb::object market_input_object(const MarketInputId& id) { return nb::cast(PyMarketInputId{id, std::nullopt}); }

// The default list of RiskFrame.measures: PV, the parallel and bucketed zero
// DV01 and the quote-level DV01.
std::vector<Measure> default_measures(std::optional<std::vector<std::string>> buckets) {
    return {Measure::pv(), Measure::risk(RiskAxis::Rates, Grouping::Total),
            Measure::risk(RiskAxis::Rates, Grouping::Buckets, false, std::move(buckets)),
            Measure::risk(RiskAxis::Rates, Grouping::Buckets, true)};
}

template <class Py>
void attach_risk_in(nb::handle cls) {
    nb::object method = nb::cpp_function(
        [subject = nb::cast<std::string>(cls.attr("__name__")) + " risk_in"](const Py& self, nb::handle ctx) {
            const market::MarketContext context = context_arg(ctx);
            auto frame = [&] {
                nb::gil_scoped_release release;
                return analytics::product_risk_frame(self.leg, context);
            }();
            return finite_frame(context, subject, unwrap(std::move(frame)));
        },
        nb::scope(cls), nb::name("risk_in"), nb::is_method(), "ctx"_a.none(),
        nb::sig("def risk_in(self, ctx: MarketContext) -> RiskFrame"),
        "The leg alone valued with recorded risk in `ctx`: discounted on cash collateral in the index's currency, "
        "projected on the index's curve (the discount curve in single-curve mode), past resets from the context's "
        "fixings. Releases the interpreter lock. A past reset without a fixing raises \"trade pricing failed: ...\".");
    nb::setattr(cls, "risk_in", method);
}

}  // namespace

const PyMarketInputId::View& PyMarketInputId::fields() const {
    if (!view) view = decode(id);
    return *view;
}

std::string curve_label(const CurveId& curve) { return fmt::format("{}:{}", role_text(curve.kind), curve_key(curve)); }

std::vector<Measure> measures_arg(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || !is_list_like(obj)) raise_type(obj, name, "a list of Measure objects");
    std::vector<Measure> out;
    for (nb::handle item : nb::borrow<nb::sequence>(obj)) {
        if (!holds_instance<PyMeasure>(item)) raise_type(item, name, "a list of Measure objects");
        out.push_back(nb::cast<const PyMeasure&>(item).measure);
    }
    return out;
}

std::optional<analytics::Matrix> optional_matrix_arg(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || obj.is_none()) return std::nullopt;
    return matrix_arg(obj, name);
}

analytics::Matrix matrix_arg(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || !is_list_like(obj)) raise_type(obj, name, "a list of lists of floats");
    analytics::Matrix out;
    for (nb::handle row : nb::borrow<nb::sequence>(obj)) {
        if (!is_list_like(row)) raise_type(row, name, "a list of lists of floats");
        std::vector<double> values;
        for (nb::handle v : nb::borrow<nb::sequence>(row)) {
            const auto value = float_or_int_value(v);
            if (!value) raise_type(v, name, "a list of lists of floats");
            values.push_back(*value);
        }
        out.push_back(std::move(values));
    }
    return out;
}

const curves::CalibrationJacobian* optional_jacobian_arg(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || obj.is_none()) return nullptr;
    return &jacobian_arg(obj, name);
}

std::optional<std::vector<std::string>> optional_tenors_arg(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || obj.is_none()) return std::nullopt;
    return tenors_arg(obj, name);
}

nb::dict column_dict(std::initializer_list<std::pair<const char*, nb::handle>> columns) {
    nb::dict out;
    for (const auto& [name, column] : columns) out[name] = column;
    return out;
}

nb::dict report_to_py(const analytics::MeasureReport& report) {
    nb::dict out;
    for (const auto& [measure, value] : report) {
        const std::string_view name = measure.name();
        out[nb::str(name.data(), name.size())] = measure_value(value);
    }
    return out;
}

void bind_MarketInputId(nb::module_& m) {
    nb::class_<PyMarketInputId> cls(
        m, "MarketInputId",
        "The identity of one market input a valuation read: a curve pillar, a meeting or turn knot, an FX spot, a "
        "volatility node, a watched scalar or a fixing. Compared by identity.");
    refuse_construction(cls, "MarketInputId", "ValuationResult.risk lists them");
    cls.def_prop_ro(
        "curve_role", [](const PyMarketInputId& self) { return std::string(self.fields().curve_role); },
        "\"discount\", \"projection\", \"credit\", \"repo\", \"sec_spread\", \"inflation\", \"meeting\", \"turn\", "
        "\"swaption_vol\", \"bond_yield_vol\", \"fx_vol\", \"exogenous\", \"fixing\" or \"unknown\".");
    cls.def_prop_ro(
        "curve_key", [](const PyMarketInputId& self) { return self.fields().curve_key; },
        "The curve's key (collateral key, index, entity, ...), the bank, the vol node or the label.");
    cls.def_prop_ro(
        "node_index", [](const PyMarketInputId& self) { return self.fields().node_index; },
        "The pillar's index among its curve's free pillars; 0 for inputs that are not pillars.");
    cls.def_prop_ro(
        "date", [](const PyMarketInputId& self) { return self.fields().date; },
        "The pillar, knot or observation date; 1970-01-01 for undated inputs.");
    cls.def("__repr__", [](const PyMarketInputId& self) {
        const auto& v = self.fields();
        return fmt::format("MarketInputId({}:{}#{})", v.curve_role, v.curve_key, v.node_index);
    });
    finish_public_class(cls);
}

void bind_RiskFrame(nb::module_& m) {
    nb::class_<PyRiskFrame> cls(
        m, "RiskFrame",
        "Groupings of one valuation's risk rows (market input, sensitivity) with the NPV they belong to. Column "
        "views go straight into a data frame: `pandas.DataFrame(frame.pillar_columns())`; tuple views take "
        "`columns=`, e.g. `pandas.DataFrame(frame.by_curve(), columns=[\"curve\", \"value\"])`.");
    refuse_construction(cls, "RiskFrame", "Book.risk, Portfolio.risk and each instrument's risk_in return one");
    cls.def_prop_ro("npv", [](const PyRiskFrame& self) { return self.frame.npv; }, "The NPV the rows belong to.");
    cls.def(
        "pillars",
        [](const PyRiskFrame& self) {
            nb::list out;
            for (const auto& row : self.frame.risk) {
                PyMarketInputId id{row.id, std::nullopt};
                const auto& v = id.fields();
                out.append(nb::make_tuple(std::string(v.curve_role), v.curve_key, v.node_index, v.date, row.value));
            }
            return out;
        },
        nb::sig("def pillars(self) -> list[tuple[str, str, int, datetime.date, float]]"),
        "(curve_role, curve_key, node_index, date, value) for every row, in risk-vector order. Values are "
        "sensitivities in the frame's currency per unit of the input, not per basis point: per 1.0 (100%) of a "
        "pillar's continuously compounded zero rate (a 100mm 10Y swap shows hundreds of millions at its 10Y "
        "pillar; times 1e-4 for per bp), per 1.0 of an FX spot, vol or watched scalar, per 1.0 of a fixing's "
        "rate.");
    cls.def(
        "pillar_columns",
        [](const PyRiskFrame& self) {
            nb::list roles, keys, nodes, dates, values;
            for (const auto& row : self.frame.risk) {
                PyMarketInputId id{row.id, std::nullopt};
                const auto& v = id.fields();
                roles.append(std::string(v.curve_role));
                keys.append(v.curve_key);
                nodes.append(v.node_index);
                dates.append(v.date);
                values.append(row.value);
            }
            return column_dict(
                {{"curve_role", roles}, {"curve_key", keys}, {"node_index", nodes}, {"date", dates}, {"value", values}});
        },
        nb::sig("def pillar_columns(self) -> _PillarColumns"),
        "The rows of `pillars` as columns: `pandas.DataFrame(frame.pillar_columns())`; values per unit (1.0) of "
        "each input, as in `pillars` (times 1e-4 for per basis point).");
    cls.def(
        "by_role",
        [](const PyRiskFrame& self) { return role_rows(self.frame.by_role()); },
        nb::sig("def by_role(self) -> list[tuple[str, float]]"),
        "Curve totals and FX deltas per desk role (PROJECTION, DISCOUNT_COLLATERAL, CREDIT, REPO, SECURITY_SPREAD, "
        "INFLATION, FX), the roles that received something, in that order; per unit (1.0) of the zero rates, "
        "spreads or spot rates, as in `pillars` (times 1e-4 for per basis point, as `Measure.zero_dv01_by_role` "
        "reports it).");
    cls.def(
        "by_curve", [](const PyRiskFrame& self) { return curve_rows(self.frame.by_curve()); },
        nb::sig("def by_curve(self) -> list[tuple[str, float]]"),
        "Pillar totals per curve (\"discount:USD\", ...), in order of first appearance: currency per unit "
        "(1.0 = 100%) of the pillars' continuously compounded zero rates, not per basis point (times 1e-4 for "
        "that, as `Measure.zero_dv01_by_curve` reports it).");
    cls.def(
        "node_ladder",
        [](const PyRiskFrame& self) {
            nb::list out;
            for (const auto& [label, value] : self.frame.node_ladder()) out.append(nb::make_tuple(label.to_string(), value));
            return out;
        },
        nb::sig("def node_ladder(self) -> list[tuple[str, float]]"),
        "One (label, value) per curve pillar, ungrouped: \"discount:{date}\", \"{index}:{date}\", ...; per unit "
        "(1.0) of the pillar's continuously compounded zero rate, as in `pillars` (times 1e-4 for per basis "
        "point).");
    cls.def(
        "reset_ladder",
        [](const PyRiskFrame& self) {
            std::vector<std::tuple<std::string, Date, double>> rows;
            for (const auto& r : self.frame.risk) {
                if (const auto* f = std::get_if<MarketInputId::Fixing>(&r.id.value)) rows.emplace_back(f->index, f->date, r.value);
            }
            std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
                if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) < std::get<0>(b);
                return std::get<1>(a) < std::get<1>(b);
            });
            nb::list out;
            for (const auto& [index, date, value] : rows) out.append(nb::make_tuple(index, date, value));
            return out;
        },
        nb::sig("def reset_ladder(self) -> list[tuple[str, datetime.date, float]]"),
        "(index, observation date, value) per fixing row, by index then date; per unit (1.0) of the fixing's "
        "value.");
    cls.def(
        "meeting_jumps",
        [](const PyRiskFrame& self) {
            return rows_of<MarketInputId::MeetingKnot>(self.frame, [](const auto& k, double v) {
                return nb::make_tuple(k.meeting.bank.to_string(), k.meeting.date, v);
            });
        },
        nb::sig("def meeting_jumps(self) -> list[tuple[str, datetime.date, float]]"),
        "(bank, meeting date, value) per meeting knot, in risk-vector order; per unit (1.0) of the forward-rate "
        "jump at the meeting.");
    cls.def(
        "turn_jumps",
        [](const PyRiskFrame& self) {
            return rows_of<MarketInputId::TurnKnot>(self.frame,
                                                    [](const auto& k, double v) { return nb::make_tuple(k.date, v); });
        },
        nb::sig("def turn_jumps(self) -> list[tuple[datetime.date, float]]"),
        "(turn date, value) per turn knot; per unit (1.0) of the forward-rate jump over the turn.");
    cls.def(
        "fx_deltas",
        [](const PyRiskFrame& self) {
            return rows_of<MarketInputId::FxSpot>(self.frame, [](const auto& s, double v) {
                return nb::make_tuple(fmt::format("{}/{}", s.pair.base, s.pair.quote), v);
            });
        },
        nb::sig("def fx_deltas(self) -> list[tuple[str, float]]"),
        "(\"EUR/USD\", value) per FX spot row: the derivative of the value in the frame's currency per unit (1.0) "
        "of the spot rate (quote currency per base unit), not per pip; sticky delta, the vol smiles staying put "
        "in delta space as the spot moves. `Measure.fx_delta` reports it per 0.0001 of the rate.");
    cls.def(
        "vol_nodes", [](const PyRiskFrame& self) { return labelled(self.frame.vol_nodes()); },
        nb::sig("def vol_nodes(self) -> list[tuple[str, float]]"),
        "(\"USD swaption vol 2x3\", value) per node; per unit (1.0) of the node's quoted vol (times 0.01 for per "
        "vol point, as `Measure.vega_by_surface` reports it).");
    cls.def(
        "scenario_shocks",
        [](const PyRiskFrame& self) {
            return rows_of<MarketInputId::ScenarioShock>(self.frame,
                                                         [](const auto& s, double v) { return nb::make_tuple(s.label, v); });
        },
        nb::sig("def scenario_shocks(self) -> list[tuple[str, float]]"),
        "(label, value) per scenario shock: the derivative of the value with respect to the shock's size, in the "
        "units the shock is held in.");
    cls.def(
        "exogenous",
        [](const PyRiskFrame& self) {
            return rows_of<MarketInputId::Exogenous>(self.frame,
                                                     [](const auto& e, double v) { return nb::make_tuple(e.label, v); });
        },
        nb::sig("def exogenous(self) -> list[tuple[str, float]]"),
        "(label, value) per watched scalar; per unit (1.0) of the scalar.");
    cls.def(
        "tenor_buckets",
        [](const PyRiskFrame& self, nb::handle tenors) {
            return labelled(self.frame.tenor_buckets(schema_arg(self.frame, tenors)));
        },
        "tenors"_a.none(), nb::sig("def tenor_buckets(self, tenors: Sequence[str]) -> list[tuple[str, float]]"),
        "Every dated row (pillars, knots, fixings) summed per bucket of the tenors (\"0-2Y\", \"2Y-5Y\", ..., "
        "\"10Y+\"), empty buckets as 0.0, per unit (1.0) of the inputs as in `pillars` (times 1e-4 for per basis "
        "point, as `Measure.zero_dv01_bucketed` reports it). Each edge is the frame's valuation date plus the "
        "tenor, and a row dated on an edge falls in the later bucket: the pillar of a curve calibrated to a 10Y "
        "swap, at its maturity (spot plus ten years), lands in \"10Y+\". A tenor that is not of positive length "
        "is refused.");
    cls.def(
        "tenor_buckets_by_curve",
        [](const PyRiskFrame& self, nb::handle tenors) {
            nb::list out;
            for (const auto& [curve, buckets] : self.frame.tenor_buckets_by_curve(schema_arg(self.frame, tenors))) {
                out.append(nb::make_tuple(curve_label(curve), labelled(buckets)));
            }
            return out;
        },
        "tenors"_a.none(),
        nb::sig("def tenor_buckets_by_curve(self, tenors: Sequence[str]) -> list[tuple[str, list[tuple[str, float]]]]"),
        "Per curve, its pillars summed per bucket; every bucket listed. Units and buckets as in `tenor_buckets`.");
    cls.def(
        "par_rate_sensitivities",
        [](const PyRiskFrame& self, nb::handle jacobian) {
            return par_rows(unwrap(self.frame.par_rate_sensitivities(jacobian_arg(jacobian, "jacobian"))));
        },
        "jacobian"_a.none(), nb::sig("def par_rate_sensitivities(self, jacobian: CalibrationJacobian) -> list[tuple[str, float]]"),
        "Pillar risk flipped to quote risk through the Jacobian: (\"{curve}:{date}\", value) per quote, per unit "
        "of the quote. A pillar the Jacobian has no row for is refused, naming it: a calibration's Jacobian has rows "
        "for the pillars of the curves it solved (their copies, shocks and rolls, in any role) and for no other "
        "curve's pillar, whatever its date or values.");
    cls.def(
        "parametric_var",
        [](const PyRiskFrame& self, nb::handle covariance, nb::handle confidence, nb::handle allocation) -> nb::object {
            const auto q = matrix_arg(covariance, "covariance");
            const double level = float_arg(confidence, "confidence");
            const bool split = extract_bool(allocation, "allocation");
            const auto var = unwrap(analytics::lenses::parametric_var(self.frame.node_ladder(), q, level));
            if (!split) return nb::cast(var.var);
            nb::list rows;
            for (const auto& [label, value] : var.allocation) rows.append(nb::make_tuple(label.to_string(), value));
            nb::dict out;
            out["VAR"] = var.var;
            out["ALLOCATION"] = rows;
            return out;
        },
        "covariance"_a.none(), "confidence"_a.none(), "allocation"_a.none() = false,
        nb::sig("def parametric_var(self, covariance: _Matrix, confidence: float, allocation: bool = False) "
                "-> float | _VarAllocation"),
        "Covariance VaR z·√(SᵀQS) over the node ladder, z by Acklam's approximation; with "
        "`allocation`, {\"VAR\": ..., \"ALLOCATION\": [(label, Euler contribution), ...]} summing to the VaR.");
    cls.def(
        "pca_risk",
        [](const PyRiskFrame& self, nb::handle covariance, nb::handle loadings) {
            const auto q = optional_matrix_arg(covariance, "covariance");
            const auto l = optional_matrix_arg(loadings, "loadings");
            const auto ladder = self.frame.node_ladder();
            if (l) return pca_rows(unwrap(analytics::lenses::pca_from_loadings(ladder, *l)));
            if (q) return pca_rows(unwrap(analytics::lenses::pca_from_covariance(ladder, *q)));
            raise_korvane("pca_risk needs a covariance or a loadings matrix");
        },
        "covariance"_a.none() = nb::none(), "loadings"_a.none() = nb::none(),
        nb::sig("def pca_risk(self, covariance: _Matrix | None = None, loadings: _Matrix | None = "
                "None) -> list[tuple[str, float, float | None]]"),
        "Risk along principal components of the node ladder: the rows of `loadings` when given (variance None), "
        "else the eigenvectors of `covariance` by descending eigenvalue (variance the eigenvalue).");
    cls.def(
        "measures",
        [](const PyRiskFrame& self, nb::handle measures, nb::handle buckets, nb::handle jacobian, nb::handle covariance,
           nb::handle components) {
            std::optional<std::vector<std::string>> tenors;
            if (!buckets.is_none()) tenors = bucket_tenors_arg(buckets, "buckets");
            std::vector<Measure> list;
            if (measures.is_none()) {
                list = default_measures(std::move(tenors));
            } else {
                list = measures_arg(measures, "measures");
                if (tenors) list = unwrap(analytics::measures::with_buckets(std::move(list), *tenors));
            }
            analytics::MeasureInputs inputs;
            inputs.jacobian = optional_jacobian_arg(jacobian, "jacobian");
            inputs.covariance = optional_matrix_arg(covariance, "covariance");
            inputs.loadings = optional_matrix_arg(components, "components");
            return report_to_py(unwrap(analytics::measures::evaluate(self.frame, list, inputs)));
        },
        "measures"_a.none() = nb::none(), "buckets"_a.none() = nb::none(), "jacobian"_a.none() = nb::none(),
        "covariance"_a.none() = nb::none(), "components"_a.none() = nb::none(),
        nb::sig("def measures(self, measures: Sequence[Measure] | None = None, buckets: Sequence[str] | None = None, "
                "jacobian: CalibrationJacobian | None = None, covariance: _Matrix | None = None, "
                "components: _Matrix | None = None) -> _MeasureReport"),
        "A report keyed by measure name; by default PV, ZERO_DV01, ZERO_DV01_BUCKETED and PAR_DV01_BUCKETED. "
        "`buckets` (tenor texts, each of positive length; a text that is not is refused) bucket every "
        "ZERO_DV01_BUCKETED of the list built without tenors of its own; one built with other tenors, or a list with "
        "no such measure, is refused. A measure without its input is None. With `jacobian`, the par measures flip "
        "through it alone (as `par_rate_sensitivities` does) and are None where a pillar has no row in it. "
        "Sensitivities are per basis point (+0.0001) of each zero rate or quote, vega per 0.01 of vol; a tenor "
        "bucket is dated from the frame's valuation date plus its tenor, as in `tenor_buckets`.");
    bind_summary(cls, [](const PyRiskFrame& f) -> const analytics::RiskFrame& { return f.frame; });
    finish_public_class(cls);
    attach_risk_in<PyIborLeg>(nb::type<PyIborLeg>());
    attach_risk_in<PyOvernightLeg>(nb::type<PyOvernightLeg>());
}

void bind_Measure(nb::module_& m) {
    nb::class_<PyMeasure> cls(m, "Measure",
                              "One column of a risk report, built by a static method and passed in a list to "
                              "`measures`. Compared by identity.");
    refuse_construction(cls, "Measure", "use a static method such as Measure.npv or Measure.zero_dv01");
    const auto risk = [](RiskAxis axis, Grouping grouping, bool by_quote = false) {
        return PyMeasure{Measure::risk(axis, grouping, by_quote)};
    };
    cls.def_static("npv", [] { return PyMeasure{Measure::pv()}; }, "The NPV (PV).");
    cls.def_static("zero_dv01", [=] { return risk(RiskAxis::Rates, Grouping::Total); },
                   "Rates pillar risk summed (ZERO_DV01): currency per basis point (+0.0001) of every pillar's "
                   "continuously compounded zero rate.");
    cls.def_static(
        "zero_dv01_bucketed",
        [](nb::handle tenors) {
            std::optional<std::vector<std::string>> texts;
            if (!tenors.is_none()) texts = bucket_tenors_arg(tenors, "tenors");
            return PyMeasure{Measure::risk(RiskAxis::Rates, Grouping::Buckets, false, std::move(texts))};
        },
        "tenors"_a.none() = nb::none(), nb::sig("def zero_dv01_bucketed(tenors: Sequence[str] | None = None) -> Measure"),
        "Rates risk per tenor bucket, or per pillar date without tenors (ZERO_DV01_BUCKETED): currency per basis "
        "point (+0.0001) of the continuously compounded zero rates of the bucket's pillars. The tenors are bucket "
        "edges dated from the valuation date (\"2Y\" is the valuation date plus two years), giving \"0-2Y\", "
        "\"2Y-5Y\", ..., and an open last bucket \"10Y+\"; a pillar on an edge's date falls in the later bucket, "
        "so the pillar of a curve calibrated to a 10Y swap, dated at its maturity (spot plus ten years), lands in "
        "\"10Y+\". A text that is not a tenor of positive length (\"abc\", "
        "\"0D\", \"-2Y\") is refused here. Without tenors, the `buckets` given to `measures` apply.");
    cls.def_static("zero_dv01_by_curve", [=] { return risk(RiskAxis::Rates, Grouping::ByCurve); },
                   "Rates risk per curve (ZERO_DV01_BY_CURVE): currency per basis point of each curve's zero rates.");
    cls.def_static("zero_dv01_by_role", [=] { return risk(RiskAxis::Rates, Grouping::ByRole); },
                   "Risk per desk role (ZERO_DV01_BY_ROLE): currency per basis point of the role's curves, FX per "
                   "0.0001 of the spot rate.");
    cls.def_static("par_dv01_bucketed", [=] { return risk(RiskAxis::Rates, Grouping::Buckets, true); },
                   "Rates risk per calibration quote (PAR_DV01_BUCKETED): currency per basis point of each quote.");
    cls.def_static("cs01", [=] { return risk(RiskAxis::Credit, Grouping::Total); },
                   "Credit risk summed (CS01): the sum of CS01_BUCKETED, in currency per basis point of quoted spread "
                   "where the survival curve carries its calibration Jacobian, per basis point of hazard where it "
                   "does not. None where the result holds names in both spaces (some curves with their Jacobian, "
                   "some without): a figure per bp of quote and one per bp of hazard do not add.");
    cls.def_static("cs01_bucketed", [=] { return risk(RiskAxis::Credit, Grouping::Buckets, true); },
                   "Credit risk per quote (CS01_BUCKETED): currency per basis point of each quoted spread (or upfront "
                   "point) where the survival curve carries its calibration Jacobian, per basis point of each hazard "
                   "pillar where it does not. Where the result holds both, each row's label ends with its unit: "
                   "\" (per bp of quote)\" or \" (per bp of hazard)\".");
    cls.def_static("fx_delta", [=] { return risk(RiskAxis::Fx, Grouping::Total); },
                   "FX spot risk (FX_DELTA): currency per 0.0001 of the spot rate, sticky delta.");
    cls.def_static("inflation_dv01", [=] { return risk(RiskAxis::Inflation, Grouping::Total); },
                   "Inflation curve risk (INFLATION_DV01): currency per basis point of the curve's pillars.");
    cls.def_static("spread_dv01", [=] { return risk(RiskAxis::Spread, Grouping::Total); },
                   "Security-spread risk (SPREAD_DV01): currency per basis point of the spread.");
    cls.def_static("spread_dv01_bucketed", [=] { return risk(RiskAxis::Spread, Grouping::Buckets); },
                   "Security-spread risk per pillar (SPREAD_DV01_BUCKETED): currency per basis point of each "
                   "pillar.");
    cls.def_static("vega", [=] { return risk(RiskAxis::Vega, Grouping::Total); },
                   "Volatility risk (VEGA): currency per 0.01 of every quoted vol, one point of a lognormal vol, "
                   "100 bp of a normal one.");
    cls.def_static("vega_by_surface", [=] { return risk(RiskAxis::Vega, Grouping::ByCurve); },
                   "Volatility risk per node (VEGA_BY_SURFACE): currency per 0.01 of the node's quoted vol.");
    cls.def_static("gamma", [] { return PyMeasure{Measure::gamma(0)}; }, "Gamma (GAMMA).");
    cls.def_static("theta", [] { return PyMeasure{Measure::theta()}; }, "Theta (THETA), as supplied.");
    cls.def_static(
        "parametric_var",
        [](nb::handle confidence) {
            const auto value = float_or_int_value(confidence);
            if (!value) raise_type(confidence, "confidence", "a number");
            return PyMeasure{unwrap(Measure::checked_var(*value))};
        },
        "confidence"_a.none(), nb::sig("def parametric_var(confidence: float) -> Measure"),
        "Parametric VaR at `confidence` (VAR); a confidence outside (0.5, 1) is refused here.");
    cls.def_static("pca_risk", [] { return PyMeasure{Measure::pca_risk()}; }, "Risk along principal components (PCA_RISK).");
    cls.def_prop_ro("name", [](const PyMeasure& self) { return std::string(self.measure.name()); }, "The report key.");
    cls.def_prop_ro(
        "scaling",
        [](const PyMeasure& self) -> std::string {
            using K = Measure::Kind;
            switch (self.measure.kind) {
                case K::Risk: return self.measure.axis == RiskAxis::Vega ? "1vol" : "1bp";
                case K::Gamma: return "1bp";
                default: return "unscaled";
            }
        },
        "\"unscaled\", \"1vol\" (volatility deltas) or \"1bp\".");
    cls.def("is_scaled_1bp", [](const PyMeasure& self) { return nb::cast<std::string>(nb::cast(self).attr("scaling")) == "1bp"; },
            "True when `scaling` is \"1bp\".");
    cls.def("is_currency_convertible", [](const PyMeasure&) { return true; }, "Always True.");
    cls.def("__repr__", [](const PyMeasure& self) { return fmt::format("Measure({})", self.measure.name()); });
    finish_public_class(cls);
}

}  // namespace zadezozad::py
