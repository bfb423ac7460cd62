// The Python FX-implied discount curve and its builder
// DiscountCurve.from_fx_forwards: a quote currency's discount curve derived
// by covered interest parity from a base funding curve, an FX spot and FX
// forward outrights.

#include <nanobind/nanobind.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "enumeration_classes.hpp"
#include "binders.hpp"
#include "convert.hpp"
#include "curves.hpp"
#include "curve_arc.hpp"
#include "derived_curves.hpp"
#include "curves/fx_implied_curve.hpp"
#include "curves/fx_spot_sensitivity.hpp"
#include "curves/interpolation.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "errors.hpp"
#include "statics/fx/exchange_rate_manager.hpp"
#include "statics/indices/fx_spot_conventions.hpp"
#include "statics/time/currency.hpp"
#include "value_args.hpp"

namespace nb = nanobind;

namespace zadezozad::py {

namespace {

using curves::FxImpliedCurve;
using curves::PiecewiseDiscountCurve;

// Builds a quote currency's discount curve from a base curve, an FX spot and forward outrights,
// and exposes the result to Python for discount queries and for its sensitivity to the spot. The
// builder checks and converts its arguments, settles the spot rate and the anchor date, and hands
// a copy of the base curve with the outrights to the library. It is attached to the discount curve
// class rather than to the resulting class, so the discount curve class must be registered first.
// Once built, the curve needs neither the Python base curve nor the rate book.
FxImpliedCurve from_fx_forwards(Date reference_date, nb::handle spot, nb::handle base_curve, nb::handle forwards,
                                nb::handle base, nb::handle quote, nb::handle spot_date, nb::handle interp) {
    // An FX-implied curve is a separate Python class and is refused as a base. The reference cast
    // near the end relies on this test.
    if (!holds_instance<PiecewiseDiscountCurve>(base_curve)) {
        raise_not_convertible(base_curve, "base_curve", "DiscountCurve");
    }
    const auto outrights = pillars_arg(forwards, "forwards");
    const std::string_view base_code = extract_str(base, "base");
    const std::string_view quote_code = extract_str(quote, "quote");
    Date spot_day;
    const bool has_spot_date = spot_date.is_valid() && !spot_date.is_none();
    // try_cast reports failure instead of throwing, so the error can name the argument. spot_day
    // holds no usable date until this cast or the convention lookup below has set it.
    if (has_spot_date && !nb::try_cast<Date>(spot_date, spot_day)) {
        raise_not_convertible(spot_date, "spot_date", "datetime.date");
    }
    const auto scheme = optional_vocab_arg<curves::Interpolation>(interp, "interp");

    // The codes are parsed before the spot is looked at, since a rate book can be asked for a rate
    // only with both currencies known.
    const time::Currency base_ccy = unwrap(time::Currency::from_str(base_code));
    const time::Currency quote_ccy = unwrap(time::Currency::from_str(quote_code));
    ActiveReal spot_rate;
    if (const auto number = number_value(spot)) {
        spot_rate = ActiveReal(*number);
    } else if (holds_instance<fx::ExchangeRateManager>(spot)) {
        // The rate is asked for in quote units per base unit and read once; passive() keeps its
        // number without a recording link, so rates added to the book later do not move this
        // curve.
        spot_rate = unwrap(nb::cast<const fx::ExchangeRateManager&>(spot).spot(base_ccy, quote_ccy)).passive();
    } else {
        raise_korvane("`spot` must be a float or an ExchangeRateManager");
    }
    // The conventional date depends on the pair and on reference_date; a spot_date given by the
    // caller skips this lookup, and with it the lookup's failures.
    if (!has_spot_date) {
        spot_day = unwrap(indices::fx_conventions::resolve_spot(base_ccy, quote_ccy, reference_date));
    }
    std::vector<std::pair<Date, ActiveReal>> nodes;
    nodes.reserve(outrights.size());
    for (const auto& [date, outright] : outrights) nodes.emplace_back(date, ActiveReal(outright));
    // The curve owns this copy of the base curve, so the Python object may go away first. The pair
    // is attached after creation, as create itself takes no currencies.
    return unwrap(FxImpliedCurve::create(
                      std::make_unique<PiecewiseDiscountCurve>(nb::cast<const PiecewiseDiscountCurve&>(base_curve)),
                      spot_rate, spot_day, nodes, scheme.value_or(curves::Interpolation::LogLinear)))
        .with_pair(base_ccy, quote_ccy);
}

}  // namespace

void bind_FxImpliedCurve(nb::module_& m) {
    // Worked example: a base discount ratio of 0.98 from the spot date to d, a spot of 40 and an
    // outright of 42 give 0.98 · 40 / 42 = 0.9333.
    nb::class_<FxImpliedCurve> cls(
        m, "FxImpliedCurve",
        "The discount curve of a quote currency derived live, by covered interest parity, from a base funding "
        "curve, an FX spot and a strip of FX forward outrights: DF(d) = [DF_base(d) / DF_base(spot date)] · S / "
        "F(d). It reprices every input forward, inherits the base curve's shape between pillars and is anchored at "
        "the FX spot settlement date. Pinnable on a MarketContext and queried like a DiscountCurve; built through "
        "`DiscountCurve.from_fx_forwards`. Its FX spot is a registered risk factor (`fx_spot_sensitivity`).");
    refuse_construction(cls, "FxImpliedCurve", "use DiscountCurve.from_fx_forwards or MarketContext.fx_implied_curve");
    def_rate_queries(cls, "Discount factor (for `quote`-currency cashflows) to `date`.");
    cls.def_prop_ro(
        "reference_date", [](const FxImpliedCurve& c) { return c.reference_date(); },
        nb::sig("def reference_date(self) -> datetime.date"),
        "The curve's anchor: the FX spot settlement date, where `discount` is 1.0; resolved from the pair's spot "
        "convention when `spot_date` was omitted.");
    cls.def(
        "fx_spot_sensitivity",
        [](const FxImpliedCurve& c, Date date) {
            if (auto refusal = query_refusal(c, date)) raise_korvane(refusal->display());
            return unwrap(curves::fx_spot_sensitivity(c, date));
        },
        nb::arg("date"), nb::sig("def fx_spot_sensitivity(self, date: datetime.date) -> float"),
        "The FX delta of the discount factor at `date`: dDF(date)/dS, per unit of spot rate. Distinct from the date-keyed "
        "`zero_rate_sensitivities` of a DiscountCurve, which report the base curve's pillar risk. Refused inside an "
        "open recording or an active tape block.");
    // Closes the definition of the implied curve's class; the builder below is added to another
    // class, takes no self and is called on that class.
    finish_public_class(cls);

    // The builder lives on DiscountCurve, registered before this class.
    nb::cpp_function_def(
        &from_fx_forwards, nb::scope(nb::type<PiecewiseDiscountCurve>()), nb::name("from_fx_forwards"),
        nb::arg("reference_date"), nb::arg("spot").none(), nb::arg("base_curve").none(), nb::arg("forwards").none(),
        nb::arg("base").none(), nb::arg("quote").none(), nb::arg("spot_date").none() = nb::none(),
        nb::arg("interp").none() = nb::none(),
        nb::sig("def from_fx_forwards(reference_date: datetime.date, spot: float | ExchangeRateManager, base_curve: "
                "DiscountCurve, forwards: list[tuple[datetime.date, float]] | tuple[tuple[datetime.date, float], "
                "...], base: str, quote: "
                "str, spot_date: datetime.date | None = None, interp: Interpolation | str | None = None) -> "
                "FxImpliedCurve"),
        "The FX-implied discount curve of `quote` over the `base` funding curve `base_curve`.\n\n"
        "`spot` is quote units per one base unit, a float or an ExchangeRateManager read once for (base, quote). "
        "`forwards` are `(date, outright)` tuples, each outright quoted as units of `quote` per one `base` (USD/TRY "
        "is TRY per USD: base \"USD\", quote \"TRY\"). The curve is anchored at `spot_date`, else at the pair's "
        "conventional spot date for `reference_date`. `interp` interpolates the outrights (log-linear when None).");
}

}  // namespace zadezozad::py
