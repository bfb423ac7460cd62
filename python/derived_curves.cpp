// The Python faces of the analytic and composite discount curves: a flat
// forward rate, flat and piecewise spreads over a discount curve, the product
// of two curves and the collateral-triangulation ratio. Each object owns its
// library curve, with private copies of its inputs, and is never changed.

#include "derived_curves.hpp"

#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "enumeration_classes.hpp"
#include "binders.hpp"
#include "convert.hpp"
#include "core/number_text.hpp"
#include "curve_arc.hpp"
#include "curves.hpp"
#include "curves/composed_discount_curve.hpp"
#include "curves/discount_ratio_curve.hpp"
#include "curves/flat_forward_curve.hpp"
#include "curves/flat_spread_curve.hpp"
#include "curves/interpolation.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "curves/piecewise_spread_curve.hpp"
#include "errors.hpp"
#include "statics/time/tau_anchor.hpp"
#include "value_args.hpp"

namespace nb = nanobind;

namespace zadezozad::py {

using curves::ComposedDiscountCurve;
using curves::CurveBox;
using curves::DiscountRatioCurve;
using curves::FlatForwardCurve;
using curves::FlatSpreadCurve;
using curves::PiecewiseDiscountCurve;
using curves::PiecewiseSpreadCurve;

namespace {

// A DiscountCurve argument, boxed as a private copy.
CurveBox discount_curve_copy(nb::handle obj, std::string_view name) {
    // Only a DiscountCurve passes, so the other classes bound here cannot serve as the base of a
    // spread or as a factor of a product. DiscountRatioCurve takes its inputs through curve_arc
    // instead.
    if (!holds_instance<PiecewiseDiscountCurve>(obj)) raise_not_convertible(obj, name, "DiscountCurve");
    // The heap copy belongs to the box alone, so the derived curve neither shares state with the
    // Python argument nor depends on its lifetime.
    return std::make_unique<PiecewiseDiscountCurve>(nb::cast<const PiecewiseDiscountCurve&>(obj));
}

// A class of the family: its docstring states its law, and all are pinnable.
template <class Curve>
nb::class_<Curve> derived_class(nb::module_& m, const char* name, const char* doc) {
    // The shared sentence is appended because each `doc` opens with a `Name(args)` line and a `--`
    // marker, which must stay at the very start for Python to read the signature from it.
    const std::string text = std::string(doc) +
                             " Pinnable on a MarketContext and queried like a DiscountCurve (`discount`, "
                             "`zero_rate`, `forward_rate`).";
    return nb::class_<Curve>(m, name, text.c_str());
}

// Adds the queries common to the family and closes the class. Each binder calls it last, after
// defining its own constructor and any other methods.
template <class Curve>
void finish_derived_class(nb::class_<Curve>& cls) {
    def_rate_queries(cls, "Discount factor to `date`.");
    finish_public_class(cls);
}

}  // namespace

// Binds the one curve here that has no underlying curve: it is built from numbers and a convention
// alone, so there is nothing to copy.
void bind_FlatForwardCurve(nb::module_& m) {
    auto cls = derived_class<FlatForwardCurve>(
        m, "FlatForwardCurve",
        "FlatForwardCurve(reference_date, rate, convention)\n--\n\n"
        "One rate under a rate convention: DF(d) = 1 / compound factor(rate, convention, τ(d)), τ by "
        "the convention's day count from `reference_date`, and 1.0 on or before it. Analytic: no "
        "interpolation, no discretisation error, no calibration risk.");
    cls.def(
        "__init__",
        [](FlatForwardCurve* self, Date reference_date, nb::handle rate, nb::handle convention) {
            // The rate arrives as a handle, not a double, so that float_arg can name the argument
            // when the conversion fails.
            const double value = float_arg(rate, "rate");
            const time::RateConvention conv = rate_convention_arg(convention);
            // The anchor uses the convention's own day count, so that time is measured on the same
            // basis on which the rate is quoted. Passing a different day count would change every
            // discount factor after the reference date.
            const auto anchor = time::TauAnchor::from_day_count(conv.day_count, reference_date);
            // create returns a result that may hold an error, and unwrap raises it before anything
            // is constructed in `self`. The rate is wrapped as an ActiveReal because the library
            // curve works on active numbers.
            new (self)
                FlatForwardCurve(unwrap(FlatForwardCurve::create(reference_date, ActiveReal(value), conv, anchor)));
        },
        nb::arg("reference_date"), nb::arg("rate").none(), nb::arg("convention").none(),
        nb::sig("def __init__(self, reference_date: datetime.date, rate: float, convention: RateConvention | _ConventionTuple) "
                "-> None"));
    // Shows the plain number behind the active rate. The frequency appears only for compounded
    // conventions, as rate_convention_text leaves it out elsewhere.
    cls.def("__repr__", [](const FlatForwardCurve& c) {
        return fmt::format("FlatForwardCurve({}, rate {}, {})", c.reference_date().to_string(),
                           core::plain_decimal(c.rate().value()), rate_convention_text(c.convention()));
    });
    finish_derived_class(cls);
}

// Binds the constant-spread curve. By its law a spread of 0.01 at 730 days, where τ is 2,
// multiplies the base discount factor by exp(-0.02), about 0.9802; a negative spread raises the
// factor above the base.
void bind_FlatSpreadCurve(nb::module_& m) {
    auto cls = derived_class<FlatSpreadCurve>(
        m, "FlatSpreadCurve",
        "FlatSpreadCurve(base, spread)\n--\n\n"
        "A constant continuously compounded spread over a DiscountCurve: DF(d) = DF_base(d) · "
        "exp(−spread · τ(d)), τ = days from the base's reference date / 365. A positive spread widens "
        "discounting.");
    cls.def(
        "__init__",
        [](FlatSpreadCurve* self, nb::handle base, nb::handle spread) {
            // The base is checked and copied before the spread is read, so when both arguments are
            // wrong the error is about `base`.
            CurveBox copy = discount_curve_copy(base, "base");
            const double value = float_arg(spread, "spread");
            // The box can only be moved, so ownership passes into create and `copy` is empty
            // afterwards.
            new (self) FlatSpreadCurve(unwrap(FlatSpreadCurve::create(std::move(copy), value)));
        },
        nb::arg("base").none(), nb::arg("spread").none(),
        nb::sig("def __init__(self, base: DiscountCurve, spread: float) -> None"));
    finish_derived_class(cls);
}

// Binds the dated spreads. The pillars hold spreads and not discount factors, and it is the spread
// that gets interpolated before the exponential is applied.
void bind_PiecewiseSpreadCurve(nb::module_& m) {
    auto cls = derived_class<PiecewiseSpreadCurve>(
        m, "PiecewiseSpreadCurve",
        "PiecewiseSpreadCurve(base, pillars, interp=None)\n--\n\n"
        "A term structure of continuously compounded spreads over a DiscountCurve: DF(d) = DF_base(d) "
        "· exp(−s(d) · τ(d)), s interpolated in τ = days from the base's reference date / 365 over "
        "the `(date, spread)` pillars (log-linear when `interp` is None), and 0 with no pillars. The "
        "primitive behind repo discounting.");
    cls.def(
        "__init__",
        [](PiecewiseSpreadCurve* self, nb::handle base, nb::handle pillars, nb::handle interp) {
            CurveBox copy = discount_curve_copy(base, "base");
            // Pillars are passed on in the order given; no sorting takes place here.
            const auto spreads = pillars_arg(pillars, "pillars");
            const auto scheme = optional_vocab_arg<curves::Interpolation>(interp, "interp");
            // A missing `interp` leaves `scheme` empty and becomes log-linear at this point.
            // Errors found by create are raised by unwrap, leaving `self` unconstructed.
            new (self) PiecewiseSpreadCurve(unwrap(PiecewiseSpreadCurve::create(
                std::move(copy), spreads, scheme.value_or(curves::Interpolation::LogLinear))));
        },
        nb::arg("base").none(), nb::arg("pillars").none(), nb::arg("interp").none() = nb::none(),
        nb::sig("def __init__(self, base: DiscountCurve, pillars: list[tuple[datetime.date, float]] | "
                "tuple[tuple[datetime.date, float], ...], interp: Interpolation | str | None = None) -> None"));
    finish_derived_class(cls);
}

// Binds the product curve. Where the two factors are 0.95 and 0.98, the result is 0.931. The order
// of the arguments still matters, because the reference date is taken from `a`.
void bind_ComposedDiscountCurve(nb::module_& m) {
    auto cls = derived_class<ComposedDiscountCurve>(
        m, "ComposedDiscountCurve",
        "ComposedDiscountCurve(a, b)\n--\n\n"
        "The product of two DiscountCurves: DF(d) = DF_a(d) · DF_b(d), with `a`'s reference date. The "
        "primitive of cross-collateral discounting: a currency's own curve times its FX basis curve.");
    cls.def(
        "__init__",
        [](ComposedDiscountCurve* self, nb::handle a, nb::handle b) {
            CurveBox first = discount_curve_copy(a, "a");
            CurveBox second = discount_curve_copy(b, "b");
            // Constructed directly, without unwrap, because this constructor returns no result to
            // check. Both boxes are moved in, so the new curve is the sole owner of the copies.
            new (self) ComposedDiscountCurve(std::move(first), std::move(second));
        },
        nb::arg("a").none(), nb::arg("b").none(),
        nb::sig("def __init__(self, a: DiscountCurve, b: DiscountCurve) -> None"));
    finish_derived_class(cls);
}

// Binds the ratio curve, the one class here whose inputs may themselves be derived curves. With
// factors of 0.95, 0.97 and 0.98 for base, numerator and denominator, the result is 0.95 · 0.97 /
// 0.98, about 0.9403; swapping the last two gives a different curve.
void bind_DiscountRatioCurve(nb::module_& m) {
    auto cls = derived_class<DiscountRatioCurve>(
        m, "DiscountRatioCurve",
        "DiscountRatioCurve(base, num, den)\n--\n\n"
        "base × numerator / denominator: DF(d) = DF_base(d) · DF_num(d) / DF_den(d). The "
        "collateral-triangulation primitive: a {cashflow, collateral} discount derived through a hub "
        "currency with no new quotes, assuming FX forwards do not depend on collateral. The three "
        "factors may be any pinnable curves sharing one reference date.");
    cls.def(
        "__init__",
        [](DiscountRatioCurve* self, nb::handle base, nb::handle num, nb::handle den) {
            // These are shared handles to curves whose concrete type is not known here. They keep
            // the inputs alive while the copies are made.
            const curves::SharedCurve b = curve_arc(base);
            const curves::SharedCurve n = curve_arc(num);
            const curves::SharedCurve d = curve_arc(den);
            // clone_box copies each curve through its own type, so private copies can be made
            // without naming the class. create may refuse the three inputs, and unwrap then raises
            // before `self` is constructed.
            new (self) DiscountRatioCurve(
                unwrap(DiscountRatioCurve::create(b->clone_box(), n->clone_box(), d->clone_box())));
        },
        nb::arg("base").none(), nb::arg("num").none(), nb::arg("den").none(),
        nb::sig(rate_curve_sig(
            "def __init__(self, base: DiscountCurve, num: DiscountCurve, den: DiscountCurve) -> None").c_str()));
    finish_derived_class(cls);
}

}  // namespace zadezozad::py
