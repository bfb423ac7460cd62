// Fitted bond curves: the fit of a parametric discount curve to a bond
// universe, and the curve it returns.

#include <nanobind/nanobind.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "argument_converters.hpp"
#include "binders.hpp"
#include "convert.hpp"
#include "core/number_text.hpp"
#include "curve_arc.hpp"
#include "enumeration_classes.hpp"
#include "errors.hpp"
#include "instruments/rates/bonds/fitted_bond_fit.hpp"
#include "models/fitted_curve.hpp"
#include "value_args.hpp"

namespace nb = nanobind;

namespace zadezozad::py {

namespace {

using models::FittedCurve;
using Universe = std::vector<std::pair<bonds::BondStatic, bonds::BondQuote>>;

// Converts the Python universe to native pairs. Each check raises under the argument name
// "universe" but names the type expected at its own depth: the whole sequence, one pair, or one
// member of a pair. An empty sequence passes and gives an empty vector; the count of bonds against
// parameters is left to the fit.
Universe universe_arg(nb::handle obj) {
    // A str also satisfies PySequence_Check, so it has to be excluded separately. Without that,
    // the loop would walk its characters and the error would be about a character instead of the
    // argument.
    if (PyUnicode_Check(obj.ptr()) || !PySequence_Check(obj.ptr())) {
        raise_not_convertible(obj, "universe", "Sequence[tuple[BondStatic, BondQuote]]");
    }
    Universe universe;
    for (nb::handle item : nb::borrow<nb::sequence>(obj)) {
        // PyTuple_Check accepts tuple subclasses such as a named tuple, while a two-element list
        // is refused. The size test must come before the reads below, because PyTuple_GET_ITEM
        // does no bounds check of its own.
        if (!PyTuple_Check(item.ptr()) || PyTuple_Size(item.ptr()) != 2) {
            raise_not_convertible(item, "universe", "tuple[BondStatic, BondQuote]");
        }
        // Both handles are borrowed from the tuple and own nothing, so they may be used only while
        // `item` is alive, that is, within this pass of the loop.
        nb::handle s = PyTuple_GET_ITEM(item.ptr(), 0);
        nb::handle q = PyTuple_GET_ITEM(item.ptr(), 1);
        // Testing the type before the cast lets the message name the one member that is wrong; the
        // cast to a reference further down then has a matching object to bind to.
        if (!holds_instance<bonds::BondStatic>(s)) raise_not_convertible(s, "universe", "BondStatic");
        if (!holds_instance<bonds::BondQuote>(q)) raise_not_convertible(q, "universe", "BondQuote");
        // The casts only refer to the C++ objects inside the Python wrappers; constructing the
        // pair is what copies them, so the returned vector no longer depends on the caller's list
        // or its items.
        universe.emplace_back(nb::cast<const bonds::BondStatic&>(s), nb::cast<const bonds::BondQuote&>(q));
    }
    return universe;
}

}  // namespace

// Registers the curve type that `fit_bond_curve` hands back. The registration must have run before
// that function is called, because its nb::cast of the curve needs the type to be known to
// nanobind.
void bind_FittedBondCurve(nb::module_& m) {
    nb::class_<FittedCurve> cls(
        m, "FittedBondCurve",
        "The output of `fit_bond_curve`: a Nelson-Siegel or Svensson (or exponential-splines) discount curve, "
        "pinnable wherever a discount curve is accepted. It smooths the universe, it does not reprice it: inspect "
        "the fit report before pinning. A Nelson-Siegel or Svensson fit keeps each decay within 0.05 to 100 years "
        "and each beta within +-3. A parameter on one of those bounds means the form, not the bonds, shapes part of "
        "the curve (its short end, its long end or a second hump), and that part may lie inside the span of the "
        "bonds' maturities. A fit with no parameter on a bound can still leave to the form any stretch the bonds "
        "hold only through their coupons, inside the span of the maturities as well as before the first maturity: "
        "there the curve may bend far from the rates the prices imply. Svensson's two humps make this likelier on "
        "short sectors, where a few coupons fall between widely spaced maturities. Outside the span of the "
        "maturities the curve is extrapolation.");
    refuse_construction(cls, "FittedBondCurve", "fit_bond_curve returns one");
    // Marking an argument `.none()` lets None through to the lambda, so the converter decides the
    // answer. Without it nanobind rejects None before the lambda runs, with its general message
    // about incompatible arguments.
    cls.def(
           "discount",
           [](const FittedCurve& c, nb::handle date) { return guarded_discount(c, date_arg(date, "date")); },
           nb::arg("date").none(), nb::sig("def discount(self, date: datetime.date) -> float"),
           "The discount factor at `date`.")
        .def(
            "zero_rate",
            [](const FittedCurve& c, nb::handle date) {
                const Date d = date_arg(date, "date");
                // The date is put to `query_refusal` first and a refusal is raised with its own
                // text, so `value()` below is reached only for a date the curve agrees to answer.
                if (auto refusal = query_refusal(c, d)) raise_korvane(refusal->display());
                return c.zero_rate(d).value();
            },
            nb::arg("date").none(), nb::sig("def zero_rate(self, date: datetime.date) -> float"),
            "The continuously-compounded zero rate at `date`.")
        .def_prop_ro("parameters", [](const FittedCurve& c) { return c.parameters(); },
                     nb::sig("def parameters(self) -> list[tuple[str, float]]"),
                     "The fitted parameters as `(name, value)` pairs.")
        .def("__repr__", [](const FittedCurve& c) {
            std::string text;
            for (const auto& [name, value] : c.parameters()) {
                // The separator goes in front of every pair but the first, which is recognised by
                // the text still being empty. Parameters a and b with values x and y therefore
                // read ("a", x), ("b", y) inside the brackets.
                if (!text.empty()) text += ", ";
                text += fmt::format("(\"{}\", {})", name, core::plain_decimal(value));
            }
            return "FittedBondCurve([" + text + "])";
        });
    finish_public_class(cls);
}

// Works in three stages whose order matters: Python arguments become C++ values, the fit runs on
// those values alone, and the report is turned back into Python objects once the interpreter lock
// is held again.
void bind_fit_bond_curve(nb::module_& m) {
    m.def(
        "fit_bond_curve",
        [](nb::handle reference_date, nb::handle universe, nb::handle form, nb::handle weights, nb::handle basis) {
            const Date reference = date_arg(reference_date, "reference_date");
            const Universe bonds = universe_arg(universe);
            std::optional<models::FittedForm> shape;
            // A None leaves `shape` empty instead of filling in a form here, so the default form
            // is chosen by the library. The same holds for `scheme` and `count`.
            if (form.is_valid() && !form.is_none()) shape = vocab_arg<models::FittedForm>(form, "form");
            const auto scheme = optional_vocab_arg<models::FitWeights>(weights, "weights");
            std::optional<std::uint64_t> count;
            if (basis.is_valid() && !basis.is_none()) {
                // The limits 0 and INT64_MAX keep the cast to unsigned from changing the value.
                // The real minimum of 2 is enforced by the fit: a basis of 1 passes this line and
                // is refused there.
                count = static_cast<std::uint64_t>(integer_arg(basis, "basis", 0, INT64_MAX));
            }
            // The universe is copied: the fit runs without the interpreter lock.
            std::expected<instruments::FittedBondCurveReport, std::string> fitted = std::unexpected(std::string());
            {
                // The lock is given up only until the closing brace, so nothing in this block may
                // touch a Python object. `fitted` is declared outside it so that the result
                // survives the scope; its initial error state is overwritten by the assignment.
                nb::gil_scoped_release release;
                fitted = instruments::fit_bond_curve(reference, bonds, shape, scheme, count);
            }
            // A failed fit comes back as a value and is raised here, after the lock has been
            // retaken, since setting a Python exception requires it. The dereference that follows
            // relies on this call not returning.
            if (!fitted) raise_korvane(fitted.error());
            auto& report = *fitted;
            nb::list rows;
            for (const auto& row : report.rows) {
                // Callers read these fields by position, so the order has to match the tuple in
                // the signature and the docstring. A NaN misfit passes through as a Python float
                // nan, and the row is kept.
                rows.append(nb::make_tuple(row.isin, row.weight, row.market_clean, row.model_clean, row.yield_misfit));
            }
            // The curve is moved out of the report into a new Python-owned object. The rows are
            // already built by then, and nothing reads the report afterwards.
            return nb::make_tuple(nb::cast(std::move(report.curve)), rows);
        },
        nb::arg("reference_date").none(), nb::arg("universe").none(), nb::arg("form").none() = nb::none(),
        nb::arg("weights").none() = nb::none(), nb::arg("basis").none() = nb::none(),
        nb::sig("def fit_bond_curve(reference_date: datetime.date, universe: "
                "collections.abc.Sequence[tuple[BondStatic, BondQuote]], form: FittedForm | str | None = None, "
                "weights: FitWeights | str | None = None, basis: int | None = None) -> tuple[FittedBondCurve, "
                "list[tuple[str, float, float, float, float]]]"),
        "fit_bond_curve(reference_date, universe, form=None, weights=None, basis=None)\n\n"
        "Fits a Nelson-Siegel (default), Svensson or exponential-splines discount curve (9 basis functions by "
        "default) by weighted least squares on the dirty prices of (BondStatic, BondQuote) pairs, weighted by "
        "inverse duration (default) or equally. Returns the curve and one row per bond: (isin, weight, "
        "market_clean, model_clean, yield_misfit). The fit smooths; it does not reprice. Every bond of a fitted "
        "universe has its row: where no yield reprices the model price (no street yield in [-0.9, 5] reaches it), "
        "`yield_misfit` is NaN and the row's other fields stand.\n\n"
        "Nelson-Siegel and Svensson fits search a fixed box: each decay within 0.05 to 100 years, each beta within "
        "+-3. The betas are solved at each of 48 decays spaced evenly in log over that range (Svensson: every "
        "ordered pair) twice, from the previous grid point's betas and from betas read off the shortest and "
        "longest bonds' yields, the lower kept (a price far from the others can give the betas two minima). A "
        "bounded least-squares polish on exact partials runs to its own stop from every grid point no higher "
        "than its neighbours, from a start read off those yields and, for Svensson, from the Nelson-Siegel fit, "
        "so a Svensson fit is never above it. The lowest polished point is returned; it is "
        "stationary within the box, and one universe gives one curve whatever order its bonds are given in. A "
        "parameter on a bound of the box means the form, not the bonds, shapes part of the curve (its short end, "
        "its long end or a second hump), and that part may lie inside the span of the bonds' maturities. A fit "
        "with no parameter on a bound can still leave to the form any stretch the bonds hold only through their "
        "coupons, inside the span of the maturities as well as before the first maturity; Svensson's two humps "
        "make this likelier on short sectors. Outside the span of the maturities the curve is extrapolation. "
        "Exponential splines are searched from a fixed set of starts to the lowest stationary point whose "
        "discount factors fall over the quotes' span.\n\n"
        "Refused (`KorvaneError`, `TypeError` for an argument of the wrong type) where: the form or weights is "
        "not one the fit knows; a basis is given with a form other than exponential splines, or is below 2; the "
        "universe is empty or has fewer bonds than the form has parameters (4 Nelson-Siegel, 6 Svensson, basis + 1 "
        "exponential splines); a bond cannot be built from its static record or settled (naming it); a quote is "
        "not a clean or dirty price in percent of par or a yield in basis points; a bond has no street yield at "
        "its quote (nothing paid after its settlement, or a price no yield in [-0.9, 5] reaches), naming it; the "
        "residuals are not finite (`no convergence after {n} iterations`); for exponential splines, no start "
        "reaches a stationary point, none whose discount factors fall over the quotes' span, or the weights sum "
        "to zero; or the fitted curve cannot price a bond (`bond {id} has no report row`). Releases the "
        "interpreter lock while it fits.");
}

}  // namespace zadezozad::py
