// The single-name credit classes: Cds, CdsRateHelper and IndexCds, the
// survival-curve calibration and the credit pins of MarketContext. Context
// valuations run without the interpreter lock on a private clone; the
// explicit-curve methods keep it.

#include "credit.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "analytics/product_risk.hpp"
#include "binders.hpp"
#include "summary_binder.hpp"
#include "calibration.hpp"
#include "core/debug_quote.hpp"
#include "core/number_text.hpp"
#include "convert.hpp"
#include "credit_curves.hpp"
#include "curve_arc.hpp"
#include "curves/credit/isda_survival_curve.hpp"
#include "enumeration_classes.hpp"
#include "errors.hpp"
#include "instruments/credit/cds/cds_measures.hpp"
#include "instruments/credit/cds/survival_bootstrap.hpp"
#include "instruments/credit/index/index_cds.hpp"
#include "market.hpp"
#include "market/measure_in_context.hpp"
#include "risk_views.hpp"
#include "instrument_binders.hpp"
#include "static_args.hpp"
#include "statics/templates/credit_templates.hpp"
#include "statics/time/period.hpp"
#include "value_args.hpp"
#include "instruments/instrument_summary.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {

using instruments::SwapSide;
using instruments::credit::CdsRateHelper;
using instruments::credit::CdsStatic;
using instruments::credit::IndexCdsStatic;

SwapSide side_member_arg(nb::handle obj, std::string_view name) {
    if (!is_vocab_member<SwapSide>(obj)) raise_not_convertible(obj, name, "SwapSide");
    return vocab_arg<SwapSide>(obj, name);
}

std::optional<double> optional_recovery_arg(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || obj.is_none()) return std::nullopt;
    return float_arg(obj, name);
}

templates::CreditIndexTemplate family_template(std::string_view name) {
    if (name == "ITRAXX.EUROPE") return templates::credit::itraxx_europe();
    if (name == "CDX.NA.IG") return templates::credit::cdx_na_ig();
    raise_korvane(fmt::format("unknown index family {}; known: CDX.NA.IG, ITRAXX.EUROPE", core::debug_quote(name)));
}

std::uint32_t tenor_years_arg(nb::handle obj, std::string_view name) {
    const std::uint32_t years = u32_arg(obj, name);
    if (years == 0) raise_korvane("a credit contract of 0 years has no maturity: tenor_years must be > 0");
    return years;
}

namespace {

using market::PricingError;
using market::PricingInputs;

// A CDS maturity: a whole-year count, a tenor (text or Tenor) of months or
// years, or an explicit date, resolved against the valuation date.
Date resolve_maturity(nb::handle obj, Date valuation) {
    constexpr const char* kShape =
        "CDS maturity must be a whole-year count, a tenor (\"6M\", a `Tenor`), or an explicit date";
    if (PyLong_Check(obj.ptr()) && !PyBool_Check(obj.ptr())) {
        const long long years = PyLong_AsLongLong(obj.ptr());
        if (years == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            raise_korvane(kShape);
        }
        if (years < 0 || years > 0xFFFFFFFFLL) raise_korvane(kShape);
        if (years == 0) raise_korvane("CDS maturity of 0 years is not a contract");
        return unwrap(instruments::credit::cds_maturity(valuation, static_cast<std::uint32_t>(years)));
    }
    std::optional<time::Period> tenor;
    if (PyObject_IsInstance(obj.ptr(), python_date_type()) == 1) return date_arg(obj, "maturity");
    if (holds_instance<time::Period>(obj)) {
        tenor = nb::cast<time::Period>(obj);
    } else if (nb::isinstance<nb::str>(obj)) {
        std::string text(extract_str(obj, "maturity"));
        tenor = unwrap(time::Period::from_str(text));
    } else {
        raise_korvane(kShape);
    }
    const std::int64_t count = tenor->multiplier();
    std::int64_t months = 0;
    if (tenor->unit() == time::PeriodEnum::Month) months = count;
    if (tenor->unit() == time::PeriodEnum::Year) months = 12 * count;
    if (months <= 0) {
        raise_korvane(fmt::format("CDS maturity tenor must be a positive whole number of months (e.g. \"6M\", "
                                  "\"5Y\"); got {}{}",
                                  count, time::unit_letter(tenor->unit())));
    }
    return unwrap(instruments::credit::cds_maturity_months(valuation, months));
}


struct CurveArgs {
    curves::SharedCurve disc;
    curves::SharedDefaultCurve survival;
    std::optional<double> recovery;
};

CurveArgs curve_args(nb::handle disc, nb::handle survival, nb::handle market_recovery) {
    CurveArgs args;
    args.recovery = optional_recovery_arg(market_recovery, "market_recovery");
    args.disc = curve_arc(disc);
    args.survival = credit_arc(survival);
    return args;
}

const curves::IsdaSurvivalCurve& isda_arg(nb::handle obj) {
    if (!holds_instance<curves::IsdaSurvivalCurve>(obj)) raise_not_convertible(obj, "survival", "IsdaSurvivalCurve");
    return nb::cast<const curves::IsdaSurvivalCurve&>(obj);
}

const curves::CalibrationJacobian& jacobian_arg(nb::handle obj) {
    if (!holds_instance<PyCalibrationJacobian>(obj)) raise_not_convertible(obj, "jacobian", "CalibrationJacobian");
    return *nb::cast<const PyCalibrationJacobian&>(obj).value;
}

std::vector<CdsRateHelper> helpers_of(nb::handle obj) {
    std::vector<CdsRateHelper> helpers;
    for (const nb::object& item : sequence_arg(obj, "helpers")) {
        if (!holds_instance<CdsRateHelper>(item)) raise_not_convertible(item, "helpers", "CdsRateHelper");
        helpers.push_back(nb::cast<const CdsRateHelper&>(item));
    }
    return helpers;
}

// The explicit-curve measures that Cds and IndexCds share.
template <class Product>
void def_curve_measures(nb::class_<Product>& cls, const CdsStatic& (*contract)(const Product&), double (*scale)(const Product&)) {
    cls.def(
        "fair_spread_with",
        [contract](const Product& p, nb::handle disc, nb::handle survival, nb::handle market_recovery) {
            const CurveArgs a = curve_args(disc, survival, market_recovery);
            return unwrap(instruments::credit::fair_spread_with(contract(p), *a.disc, *a.survival, a.recovery)).value();
        },
        "disc"_a.none(), "survival"_a.none(), "market_recovery"_a.none() = nb::none(),
        nb::sig(rate_curve_sig(
            "def fair_spread_with(self, disc: DiscountCurve, survival: SurvivalCurve | FlatHazardCurve | "
                "IsdaSurvivalCurve, market_recovery: float | None = None) -> float").c_str()),
        "The clean par spread (decimal): the running coupon at which the buyer's value, with the accrued premium "
        "rebated on the cash settlement date, is zero. Independent of side and upfront.");
    cls.def(
        "fair_upfront_with",
        [contract](const Product& p, nb::handle disc, nb::handle survival, nb::handle market_recovery) {
            const CurveArgs a = curve_args(disc, survival, market_recovery);
            return unwrap(instruments::credit::fair_upfront_with(contract(p), *a.disc, *a.survival, a.recovery)).value();
        },
        "disc"_a.none(), "survival"_a.none(), "market_recovery"_a.none() = nb::none(),
        nb::sig(rate_curve_sig(
            "def fair_upfront_with(self, disc: DiscountCurve, survival: SurvivalCurve | FlatHazardCurve | "
                "IsdaSurvivalCurve, market_recovery: float | None = None) -> float").c_str()),
        "The clean upfront the buyer pays at the contract's coupon, in currency units for the whole notional, as the "
        "ISDA standard model settles it: paid on the cash settlement date (three business days after the trade date "
        "while that is still to come, else after the valuation date), the accrued premium rebated.");
    cls.def(
        "cds01",
        [contract, scale](const Product& p, nb::handle disc, nb::handle survival, nb::handle market_recovery) {
            const CurveArgs a = curve_args(disc, survival, market_recovery);
            return scale(p) * unwrap(instruments::credit::cs01(contract(p), *a.disc, *a.survival, a.recovery));
        },
        "disc"_a.none(), "survival"_a.none(), "market_recovery"_a.none() = nb::none(),
        nb::sig(rate_curve_sig(
            "def cds01(self, disc: DiscountCurve, survival: SurvivalCurve | FlatHazardCurve | IsdaSurvivalCurve, "
                "market_recovery: float | None = None) -> float").c_str()),
        "1e-4 × d(buyer PV)/d(parallel hazard shift): the buyer's value change in currency units per +1 bp of "
        "hazard (not of quoted spread), whatever the side, from one recorded valuation and one sweep. Refused "
        "inside a tape block.");
}

const CdsStatic& cds_contract(const CdsStatic& c) { return c; }
double unit_scale(const CdsStatic&) { return 1.0; }
const CdsStatic& index_contract(const IndexCdsStatic& c) { return c.cds; }
double index_scale(const IndexCdsStatic& c) { return c.index_factor; }

}  // namespace

void add_context_credit(nb::module_& m);

void bind_Cds(nb::module_& m) {
    nb::class_<CdsStatic> cls(m, "Cds",
                              "A single-name credit default swap on ISDA standard terms. `PAYER` buys protection. "
                              "Build one with `Cds.standard_isda` or `Product.build_in` on a CDS template.");
    refuse_construction(cls, "Cds");
    cls.def_static(
        "standard_isda",
        [](nb::handle valuation_arg, nb::handle entity, nb::handle currency, nb::handle side, nb::handle maturity,
           nb::handle notional, nb::handle spread, nb::handle recovery, nb::handle upfront) {
            const Date valuation = date_arg(valuation_arg, "valuation");
            std::string e(extract_str(entity, "reference_entity"));
            std::string c(extract_str(currency, "currency"));
            const SwapSide s = side_member_arg(side, "side");
            const Date maturity_date = resolve_maturity(maturity, valuation);
            const double n = float_arg(notional, "notional");
            const double sp = float_arg(spread, "spread");
            unwrap(instruments::credit::check_running_spread(sp));
            const std::optional<double> r = optional_recovery_arg(recovery, "recovery");
            const double up = upfront.is_valid() && !upfront.is_none() ? float_arg(upfront, "upfront") : 0.0;
            unwrap(instruments::credit::check_upfront("upfront", up));
            CdsStatic cds = unwrap(CdsStatic::standard_isda_maturing(valuation, std::move(e), std::move(c), s,
                                                                     maturity_date, n, sp, r));
            cds.upfront = up;
            return cds;
        },
        "valuation"_a.none(), "reference_entity"_a.none(), "currency"_a.none(), "side"_a.none(), "maturity"_a.none(),
        "notional"_a.none(), "spread"_a.none(), "recovery"_a.none() = nb::none(), "upfront"_a.none() = 0.0,
        nb::sig("def standard_isda(valuation: datetime.date, reference_entity: str, currency: str, side: SwapSide, "
                "maturity: int | str | Tenor | datetime.date, notional: float, spread: float, recovery: float | None "
                "= None, upfront: float = 0.0) -> Cds"),
        "The ISDA standard contract traded on `valuation`: protection from the next calendar day (the step-in "
        "date) to `maturity` (whole "
        "years or a tenor roll to the CDS2015 standard maturity; a date is used as given), quarterly IMM-20th "
        "premiums at `spread`. `recovery` None is floating (the entity's market recovery); `upfront` is the "
        "fraction of notional the buyer pays on the cash settlement date, three weekdays after `valuation`.");
    cls.def_prop_ro("recovery", [](const CdsStatic& c) { return c.recovery; }, "The fixed recovery, or None.");
    cls.def_prop_ro("reference_entity", [](const CdsStatic& c) { return c.reference_entity; }, "The entity.");
    cls.def_prop_ro("currency", [](const CdsStatic& c) { return c.currency; }, "The currency, as booked.");
    cls.def_prop_ro("effective_date", [](const CdsStatic& c) { return c.effective_date; },
                    "The step-in date, the day after the trade: protection runs from its start.");
    cls.def_prop_ro("maturity_date", [](const CdsStatic& c) { return c.maturity_date; }, "Protection end.");
    cls.def_prop_ro("premium_schedule", [](const CdsStatic& c) { return c.premium_schedule; },
                    "The premium accrual boundaries in order.");
    def_npv_in(cls,
               "The signed value in `ctx`: the buyer's protection less premiums, with the upfront and the contract's "
               "accrued-premium rebate while their cash settlement date is after the valuation date; negated for "
               "`RECEIVER`. Releases the interpreter lock.");
    def_curve_measures(cls, &cds_contract, &unit_scale);
    cls.def(
        "recovery01",
        [](const CdsStatic& c, nb::handle disc, nb::handle survival, nb::handle market_recovery) {
            const CurveArgs a = curve_args(disc, survival, market_recovery);
            return unwrap(instruments::credit::recovery01(c, *a.disc, *a.survival, a.recovery)).value();
        },
        "disc"_a.none(), "survival"_a.none(), "market_recovery"_a.none() = nb::none(),
        nb::sig(rate_curve_sig("def recovery01(self, disc: DiscountCurve, survival: SurvivalCurve | FlatHazardCurve | "
                "IsdaSurvivalCurve, market_recovery: float | None = None) -> float").c_str()),
        "d(buyer PV)/dR at frozen hazards: −protection / (1 − R).");
    def_risk_in(cls);
    cls.def(
        "cds01_by_quote",
        [](const CdsStatic& c, nb::handle disc, nb::handle survival, nb::handle jacobian, nb::handle market_recovery) {
            const curves::IsdaSurvivalCurve& curve = isda_arg(survival);
            const curves::CalibrationJacobian& j = jacobian_arg(jacobian);
            const std::optional<double> r = optional_recovery_arg(market_recovery, "market_recovery");
            const curves::SharedCurve d = curve_arc(disc);
            return unwrap(instruments::credit::cs01_by_quote(c, *d, curve, j, r));
        },
        "disc"_a.none(), "survival"_a.none(), "jacobian"_a.none(), "market_recovery"_a.none() = nb::none(),
        nb::sig(rate_curve_sig("def cds01_by_quote(self, disc: DiscountCurve, survival: IsdaSurvivalCurve, jacobian: "
                "CalibrationJacobian, market_recovery: float | None = None) -> list[tuple[datetime.date, float]]").c_str()),
        "dPV/dq per calibrating quote, in the Jacobian's column order, with the trade's sign: currency units per "
        "unit of each quote (1.0 of spread, or 1.0 of upfront as a fraction of notional); multiply by 1e-4 for "
        "the value per basis point of quote.");
    cls.def(
        "recovery01_total",
        [](const CdsStatic& c, nb::handle disc, nb::handle survival, nb::handle jacobian, nb::handle helpers,
           nb::handle market_recovery) {
            const curves::IsdaSurvivalCurve& curve = isda_arg(survival);
            const curves::CalibrationJacobian& j = jacobian_arg(jacobian);
            const std::vector<CdsRateHelper> hs = helpers_of(helpers);
            const std::optional<double> r = optional_recovery_arg(market_recovery, "market_recovery");
            const curves::SharedCurve d = curve_arc(disc);
            return unwrap(instruments::credit::recovery01_total(c, *d, curve, j, hs, r));
        },
        "disc"_a.none(), "survival"_a.none(), "jacobian"_a.none(), "helpers"_a.none(),
        "market_recovery"_a.none() = nb::none(),
        nb::sig(rate_curve_sig("def recovery01_total(self, disc: DiscountCurve, survival: IsdaSurvivalCurve, jacobian: "
                "CalibrationJacobian, helpers: collections.abc.Sequence[CdsRateHelper], market_recovery: float | "
                "None = None) -> float").c_str()),
        "dPV/dR with the calibrating quotes held, the hazards moving to keep repricing them (implicit function "
        "theorem, no re-calibration); `helpers` in the Jacobian's column order. Both terms carry the trade's sign.");
    bind_summary(cls);
    finish_public_class(cls);
    add_context_credit(m);
}

void bind_CdsRateHelper(nb::module_& m) {
    nb::class_<CdsRateHelper> cls(m, "CdsRateHelper",
                                  "One market CDS quote pinning one hazard pillar: a unit-notional standard contract "
                                  "to its maturity, quoted by clean running spread or by clean upfront points.");
    refuse_construction(cls, "CdsRateHelper");
    cls.def("__repr__", [](const CdsRateHelper& h) {
        const std::string quote = h.kind == CdsRateHelper::Kind::Spread
                                      ? fmt::format("spread {}", core::plain_decimal(h.quote))
                                      : fmt::format("upfront {} at coupon {}", core::plain_decimal(h.points),
                                                    core::plain_decimal(h.cds.spread.value()));
        return fmt::format("CdsRateHelper({}, {} to {})", quote, h.trade_date.to_string(),
                           h.pillar_date().to_string());
    });
    cls.def_static(
        "spread",
        [](nb::handle valuation_arg, nb::handle maturity, nb::handle spread) {
            const Date valuation = date_arg(valuation_arg, "valuation");
            const Date m = resolve_maturity(maturity, valuation);
            const double s = float_arg(spread, "spread");
            return unwrap(CdsRateHelper::spread(valuation, m, s));
        },
        "valuation"_a.none(), "maturity"_a.none(), "spread"_a.none(),
        nb::sig("def spread(valuation: datetime.date, maturity: int | str | Tenor | datetime.date, spread: float) -> "
                "CdsRateHelper"),
        "A spread-quoted helper: the contract runs at the quoted spread, a decimal (0.0098 for 98bp, not bp or "
        "percent).");
    cls.def_static(
        "upfront",
        [](nb::handle valuation_arg, nb::handle maturity, nb::handle points, nb::handle coupon) {
            const Date valuation = date_arg(valuation_arg, "valuation");
            const Date m = resolve_maturity(maturity, valuation);
            const double p = float_arg(points, "points");
            const double c = float_arg(coupon, "standard_coupon");
            return unwrap(CdsRateHelper::upfront(valuation, m, p, c));
        },
        "valuation"_a.none(), "maturity"_a.none(), "points"_a.none(), "standard_coupon"_a.none(),
        nb::sig("def upfront(valuation: datetime.date, maturity: int | str | Tenor | datetime.date, points: float, "
                "standard_coupon: float) -> CdsRateHelper"),
        "An upfront-quoted helper: points (fraction of notional paid by the buyer) at the standard coupon.");
    cls.def_prop_ro("pillar_date", [](const CdsRateHelper& h) { return h.pillar_date(); },
                    "The maturity the helper pins.");
    finish_public_class(cls);
}

void bind_IndexCds(nb::module_& m) {
    nb::class_<IndexCdsStatic> cls(m, "IndexCds",
                                   "A standard credit-index CDS (CDX.NA.IG, ITRAXX.EUROPE) priced as a homogeneous "
                                   "pool on the index survival curve, scaled by the index factor. Every market "
                                   "input is keyed by the index id \"{family}.{series}\".");
    refuse_construction(cls, "IndexCds");
    cls.def_static(
        "standard",
        [](nb::handle family, nb::handle valuation, nb::handle series, nb::handle side, nb::handle tenor,
           nb::handle notional) {
            const std::string_view f = extract_str(family, "family");
            const Date v = date_arg(valuation, "valuation");
            const std::uint32_t s = u32_arg(series, "series");
            const SwapSide sd = side_member_arg(side, "side");
            const std::uint32_t years = tenor_years_arg(tenor, "tenor_years");
            const double n = float_arg(notional, "notional");
            return unwrap(IndexCdsStatic::standard(family_template(f), v, s, sd, years, n));
        },
        "family"_a.none(), "valuation"_a.none(), "series"_a.none(), "side"_a.none(), "tenor_years"_a.none(),
        "notional"_a.none(),
        nb::sig("def standard(family: str, valuation: datetime.date, series: int, side: SwapSide, tenor_years: int, "
                "notional: float) -> IndexCds"),
        "The standard index contract: the family's currency and coupon, floating recovery, index factor 1, maturing "
        "on the series' own date (the standard maturity of a trade on its launch; series launch every 20 March and "
        "20 September).");
    cls.def_prop_ro("index_id", [](const IndexCdsStatic& c) { return c.cds.reference_entity; },
                    "The index id \"{family}.{series}\".");
    cls.def_prop_ro("index_factor", [](const IndexCdsStatic& c) { return c.index_factor; }, "The pool fraction alive.");
    cls.def_prop_ro("maturity_date", [](const IndexCdsStatic& c) { return c.cds.maturity_date; }, "Protection end.");
    cls.def(
        "with_index_factor",
        [](const IndexCdsStatic& c, nb::handle factor) {
            return unwrap(c.with_index_factor(float_arg(factor, "factor")));
        },
        "factor"_a.none(), nb::sig("def with_index_factor(self, factor: float) -> IndexCds"),
        "A copy with the index factor replaced; it must lie in (0, 1].");
    cls.def(
        "with_upfront",
        [](const IndexCdsStatic& c, nb::handle upfront) {
            const double u = float_arg(upfront, "upfront");
            unwrap(instruments::credit::check_upfront("upfront", u));
            IndexCdsStatic copy = c;
            copy.cds.upfront = u;
            return copy;
        },
        "upfront"_a.none(), nb::sig("def with_upfront(self, upfront: float) -> IndexCds"),
        "A copy with the upfront (fraction of notional) replaced.");
    cls.def(
        "with_fixed_recovery",
        [](const IndexCdsStatic& c, nb::handle rate) {
            const double r = float_arg(rate, "rate");
            unwrap(instruments::credit::check_recovery(r));
            IndexCdsStatic copy = c;
            copy.cds.recovery = r;
            return copy;
        },
        "rate"_a.none(), nb::sig("def with_fixed_recovery(self, rate: float) -> IndexCds"),
        "A copy booking a fixed contractual recovery in [0, 1).");
    def_npv_in(cls, "Index factor × the signed contract value on the index curve. Releases the interpreter lock.");
    def_curve_measures(cls, &index_contract, &index_scale);
    finish_public_class(cls);
}

void bind_calibrate_survival_curve(nb::module_& m) {
    m.def(
        "calibrate_survival_curve",
        [](nb::handle reference_date, nb::handle helpers, nb::handle discount, nb::handle recovery, nb::handle entity,
           nb::handle jacobian) -> nb::object {
            const Date ref = date_arg(reference_date, "reference_date");
            const std::vector<CdsRateHelper> hs = helpers_of(helpers);
            const double r = float_arg(recovery, "recovery");
            const std::optional<std::string> name = optional_str_arg(entity, "entity");
            const bool with_jacobian = jacobian.is_valid() && !jacobian.is_none() ? extract_bool(jacobian, "jacobian") : false;
            unwrap(instruments::credit::check_recovery(r));
            const curves::SharedCurve disc = curve_arc(discount);
            if (!with_jacobian) {
                auto curve = solve_unlocked([&] { return instruments::credit::bootstrap_survival_curve(ref, hs, *disc, r); });
                return nb::cast(unwrap(std::move(curve)));
            }
            if (!name) raise_korvane("jacobian=True requires entity= (the Jacobian is keyed by entity)");
            auto solved = solve_unlocked([&] {
                return instruments::credit::bootstrap_survival_curve_with_jacobian(ref, hs, *disc, r, *name);
            });
            auto [curve, j] = unwrap(std::move(solved));
            nb::object curve_obj = nb::cast(std::move(curve));
            nb::object j_obj = nb::cast(PyCalibrationJacobian{std::make_shared<const curves::CalibrationJacobian>(std::move(j))});
            return nb::make_tuple(curve_obj, j_obj);
        },
        "reference_date"_a.none(), "helpers"_a.none(), "discount"_a.none(), "recovery"_a.none(), nb::kw_only(),
        "entity"_a.none() = nb::none(), "jacobian"_a.none() = false,
        nb::sig(rate_curve_sig(
            "def calibrate_survival_curve(reference_date: datetime.date, helpers: collections.abc.Sequence["
                "CdsRateHelper], discount: DiscountCurve, recovery: float, *, entity: str | None = None, jacobian: "
                "bool = False) -> IsdaSurvivalCurve | tuple[IsdaSurvivalCurve, CalibrationJacobian]").c_str()),
        "Bootstraps a piecewise-flat hazard curve on which every quote reprices (clean, at `recovery`), pillar by "
        "pillar. With `jacobian=True` also returns dh/dq keyed by `entity`, for `cds01_by_quote` and "
        "`MarketContext.pin_credit`. Releases the interpreter lock; refused inside a tape block.");
}

void add_context_credit(nb::module_& m) {
    (void)m;
    nb::handle cls = nb::type<market::MarketContext>();
    if (!cls.is_valid()) return;
    nb::cpp_function_def(
        [](market::MarketContext& c, nb::handle entity, nb::handle curve, nb::handle jacobian) {
            const std::string_view e = extract_str(entity, "entity");
            std::optional<curves::CalibrationJacobian> j;
            if (jacobian.is_valid() && !jacobian.is_none()) j = jacobian_arg(jacobian);
            curves::SharedDefaultCurve handle = credit_arc(curve);
            c.credit.curves.insert_or_assign(std::string(e), std::move(handle));
            if (j) c.attach_jacobian(std::move(*j));
        },
        nb::scope(cls), nb::name("pin_credit"), nb::is_method(), "entity"_a.none(), "curve"_a.none(),
        "jacobian"_a.none() = nb::none(),
        nb::sig("def pin_credit(self, entity: str, curve: SurvivalCurve | FlatHazardCurve | IsdaSurvivalCurve, "
                "jacobian: CalibrationJacobian | None = None) -> None"),
        "Pins a copy of `curve` as `entity`'s survival curve, replacing; with `jacobian` (from "
        "`calibrate_survival_curve`) a copy is attached so risk frames flip hazard risk to quote risk (each call "
        "adds one).");
    nb::cpp_function_def(
        [](market::MarketContext& c, nb::handle entity, nb::handle rate) {
            const std::string_view e = extract_str(entity, "entity");
            const double r = float_arg(rate, "rate");
            unwrap(instruments::credit::check_recovery(r));
            c.credit.recoveries.insert_or_assign(std::string(e), r);
        },
        nb::scope(cls), nb::name("pin_recovery"), nb::is_method(), "entity"_a.none(), "rate"_a.none(),
        nb::sig("def pin_recovery(self, entity: str, rate: float) -> None"),
        "Pins `entity`'s market recovery, in [0, 1).");
    nb::cpp_function_def(
        [](market::MarketContext& c, nb::handle rate) {
            const double r = float_arg(rate, "rate");
            unwrap(instruments::credit::check_recovery(r));
            c.credit.default_recovery = r;
        },
        nb::scope(cls), nb::name("set_default_recovery"), nb::is_method(), "rate"_a.none(),
        nb::sig("def set_default_recovery(self, rate: float) -> None"),
        "The recovery used for an entity with none pinned, in [0, 1).");
    nb::cpp_function_def(
        [](const market::MarketContext& c, nb::handle entity) -> std::optional<double> {
            const std::string_view e = extract_str(entity, "entity");
            return c.credit.recovery(e);
        },
        nb::scope(cls), nb::name("recovery"), nb::is_method(), "entity"_a.none(),
        nb::sig("def recovery(self, entity: str) -> float | None"),
        "The recovery pinned for `entity`, or None (the default recovery is not consulted).");
    nb::cpp_function_def(
        [](market::MarketContext& c, nb::handle key, nb::handle curve) {
            const std::string_view k = extract_str(key, "key");
            if (!holds_instance<curves::BaseCorrelationCurve>(curve)) {
                raise_not_convertible(curve, "curve", "BaseCorrelationCurve");
            }
            c.credit.base_correlations.insert_or_assign(std::string(k),
                                                        nb::cast<const curves::BaseCorrelationCurve&>(curve));
        },
        nb::scope(cls), nb::name("pin_base_correlation"), nb::is_method(), "key"_a.none(), "curve"_a.none(),
        nb::sig("def pin_base_correlation(self, key: str, curve: BaseCorrelationCurve) -> None"),
        "Pins a copy of a base-correlation curve under a credit-index id, replacing.");
}

}  // namespace zadezozad::py
