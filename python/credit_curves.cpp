// The Python survival curves: SurvivalCurve and FlatHazardCurve, built from
// Python, and IsdaSurvivalCurve, produced by the CDS bootstrap. Each object
// owns its library curve by value and is never changed from Python.

#include "credit_curves.hpp"

#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "enumeration_classes.hpp"
#include "binders.hpp"
#include "summary_binder.hpp"
#include "convert.hpp"
#include "curves/credit/flat_hazard_curve.hpp"
#include "curves/credit/isda_survival_curve.hpp"
#include "curves/credit/survival_curve.hpp"
#include "curves/interpolation.hpp"
#include "errors.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "curves/curve_summary.hpp"
#include "curves.hpp"
#include "value_args.hpp"

namespace nb = nanobind;

namespace zadezozad::py {
namespace {

using curves::DefaultTermStructure;
using curves::FlatHazardCurve;
using curves::IsdaSurvivalCurve;
using curves::SurvivalCurve;
using time::DayCountFraction;

// The four query docstrings come from two places. The default-probability and density texts hold
// for each class as they stand, so def_queries uses them directly, while the survival text is
// passed in by the binder, because FlatHazardCurve gives its closed form instead.
constexpr const char* kSurvivalDoc = "Survival probability `S(d) = P(τ > d)`.";
constexpr const char* kDefaultProbabilityDoc = "Default probability `1 − S(d)`.";
constexpr const char* kDefaultDensityDoc = "Default density `h(d)·S(d)`.";

// Only members are taken here: a day-count text would be read silently by
// other adapters, and these constructors document the member form alone.
DayCountFraction day_count_arg(nb::handle obj) {
    // An invalid handle (no object at all) is tested before is_none, and both mean the
    // ACT/365.FIXED default. The three-way split matters: absent gives the default, a member is
    // converted, and anything else is a TypeError.
    if (!obj.is_valid() || obj.is_none()) return DayCountFraction::Act365Fixed;
    // This test has to come before vocab_arg, because it is what keeps day-count text out. The
    // interp argument of SurvivalCurve goes through optional_vocab_arg instead and is documented
    // as taking a string too.
    if (!is_vocab_member<DayCountFraction>(obj)) {
        // The message names the argument's type rather than its value, so a day count given as
        // text is reported as a string type.
        const std::string type = nb::cast<std::string>(nb::type_name(obj.type()));
        // The exception keeps its own copy of the message, so the temporary string built by fmt
        // may end with this statement.
        throw nb::type_error(
            fmt::format("argument 'day_count': expected a DayCountFraction member or None, got '{}'", type).c_str());
    }
    // Only a real member arrives here, so the conversion has a single form to deal with.
    return vocab_arg<DayCountFraction>(obj, "day_count");
}

// The library's own refusal names the library operation it failed in (the
// survival query inside default_probability, say); the binding checks first so
// that the message names the Python method that was called.
void guard(const DefaultTermStructure& curve, const std::string& label, Date date) {
    // The comparison is strict, so the reference date itself is a valid query. With a reference
    // date of 2024-01-02, a query for 2024-01-01 raises and one for 2024-01-02 goes on to the
    // curve.
    if (date < curve.reference_date()) {
        // The error is built from the library's own before_reference case and then rendered as
        // text, so only the label differs from what the library would say.
        raise_korvane(curves::CreditCurveError::before_reference(label, date, curve.reference_date()).display());
    }
}

// The operation is a pointer to a member of the common base, which lets one function serve each
// query of the three curve classes. A new query of the same signature needs only another line in
// def_queries.
double query(const DefaultTermStructure& curve, const std::string& label, Date date,
             DefaultTermStructure::Result (DefaultTermStructure::*operation)(Date) const) {
    // The guard must run before the operation; otherwise the library would refuse the early date
    // first, under its own operation name.
    guard(curve, label, date);
    // The result is still unwrapped, since the guard covers early dates only and the operation can
    // report other failures. The final value() turns the library's quantity into the plain double
    // that Python receives.
    return unwrap((curve.*operation)(date)).value();
}

// The four queries every survival curve class offers, labelled with the class
// name; the docstrings of the survival and hazard queries differ per class.
template <class Curve>
void def_queries(nb::class_<Curve>& cls, const std::string& name, const char* survival_doc, const char* hazard_doc) {
    // This helper captures by reference and is used only while def_queries runs. Whatever a
    // registered method needs later has to be copied into the inner lambda.
    const auto def = [&](const char* method, const char* signature, const char* doc,
                         DefaultTermStructure::Result (DefaultTermStructure::*operation)(Date) const) {
        // The label is built once at registration, for example "SurvivalCurve::hazard_rate", and
        // is owned by the lambda, because the method lives on long after the name argument has
        // gone.
        cls.def(
            method,
            [label = name + "::" + method, operation](const Curve& c, Date date) {
                return query(c, label, date, operation);
            },
            nb::arg("date"), nb::sig(signature), doc);
    };
    def("survival_probability", "def survival_probability(self, date: datetime.date) -> float", survival_doc,
        &DefaultTermStructure::survival_probability);
    def("default_probability", "def default_probability(self, date: datetime.date) -> float",
        kDefaultProbabilityDoc, &DefaultTermStructure::default_probability);
    def("default_density", "def default_density(self, date: datetime.date) -> float", kDefaultDensityDoc,
        &DefaultTermStructure::default_density);
    // The hazard text varies by class because the meaning does: constant for FlatHazardCurve,
    // right-closed segments for IsdaSurvivalCurve, and a plain instantaneous rate for
    // SurvivalCurve.
    def("hazard_rate", "def hazard_rate(self, date: datetime.date) -> float", hazard_doc,
        &DefaultTermStructure::hazard_rate);
}

}  // namespace

// The concrete type is tested before each cast, so a foreign object falls through to the one error
// at the end instead of failing inside a cast. Because the handle owns a copy, callers can use it
// without keeping the Python object alive, even with the interpreter lock released. A new curve
// class needs a branch here as well as a binder.
curves::SharedDefaultCurve credit_arc(nb::handle obj) {
    if (holds_instance<SurvivalCurve>(obj)) return std::make_shared<SurvivalCurve>(nb::cast<const SurvivalCurve&>(obj));
    if (holds_instance<FlatHazardCurve>(obj)) return std::make_shared<FlatHazardCurve>(nb::cast<const FlatHazardCurve&>(obj));
    if (holds_instance<IsdaSurvivalCurve>(obj)) {
        return std::make_shared<IsdaSurvivalCurve>(nb::cast<const IsdaSurvivalCurve&>(obj));
    }
    // No return follows, so raise_korvane must throw on this path.
    raise_korvane("expected a SurvivalCurve, FlatHazardCurve, or IsdaSurvivalCurve");
}

void bind_SurvivalCurve(nb::module_& m) {
    nb::class_<SurvivalCurve> cls(
        m, "SurvivalCurve",
        "SurvivalCurve(reference_date, pillars, day_count=None, interp=None)\n--\n\n"
        "Survival probabilities interpolated over dated pillars.\n\n"
        "`pillars` is a sequence of `(date, survival_probability)` tuples, dates strictly after the reference "
        "date and ascending, probabilities in (0, 1]. The log survival is interpolated in the year fraction of "
        "`day_count` (ACT/365.FIXED when None) with `interp` (log-linear when None, which gives a constant "
        "hazard between pillars); beyond the last pillar its hazard continues.\n\n"
        "A pillar probability outside (0, 1] is refused with \"survival probabilities must lie in (0, 1]\". The curve "
        "must also read a probability on every day between its pillars: a scheme that bends (every one but "
        "log-linear, forward-flat, backward-flat and linear-zero, which cannot rise above their pillars) may read "
        "above 1 there, and such a curve is refused, naming the scheme, the largest value it reads and the pillars "
        "around it (\"survival probabilities must lie in (0, 1]: the NaturalCubic scheme reads 3.827221181005049 "
        "between 2028-03-15 and 2056-03-16\"). So is a first pillar of exactly 1 followed by a fall in the "
        "log-cubic (flat-long too), log-Hermite and monotone-convex schemes, which rise above 1 before it. A "
        "forward-flat curve holds survival at 1 from the reference date to its first pillar.\n\n"
        "The same reading holds once pinned: a downward hazard shift (`Scenario.hazard`) that would lift the curve "
        "above 1 anywhere, as every downward shift of a forward-flat curve does before its first pillar, and a "
        "carry roll (`MarketContext.roll_to(..., \"rigid\")`, `Scenario.translate`) to a date after which the curve "
        "rises above where it stands (a bending curve's local dip), are refused.");
    // The pillars argument admits None so that pillars_arg receives it and words the outcome,
    // rather than nanobind rejecting the call first. For day_count and interp, None is the real
    // default.
    cls.def(
        "__init__",
        [](SurvivalCurve* self, Date reference_date, nb::handle pillars_obj, nb::handle day_count, nb::handle interp) {
            // Arguments are converted in signature order, so with several bad ones the error
            // concerns the leftmost: pillars before day_count before interp.
            const auto pillars = pillars_arg(pillars_obj, "pillars");
            const DayCountFraction dc = day_count_arg(day_count);
            // None leaves the optional empty, and value_or then picks log-linear.
            const curves::Interpolation scheme =
                optional_vocab_arg<curves::Interpolation>(interp, "interp").value_or(curves::Interpolation::LogLinear);
            // nanobind hands over raw storage, so the curve is built with placement new. The
            // create call and its unwrap are evaluated first, so a refused curve raises before
            // anything is constructed in self.
            new (self) SurvivalCurve(unwrap(SurvivalCurve::create(reference_date, pillars, dc, scheme)));
        },
        nb::arg("reference_date"), nb::arg("pillars").none(), nb::arg("day_count").none() = nb::none(),
        nb::arg("interp").none() = nb::none(),
        nb::sig("def __init__(self, reference_date: datetime.date, pillars: collections.abc.Sequence[tuple["
                "datetime.date, float]], day_count: DayCountFraction | None = None, interp: Interpolation | str | "
                "None = None) -> None"));
    def_queries(cls, "SurvivalCurve", kSurvivalDoc, "Instantaneous hazard rate `h(d)`.");
    // The lambda returns by value, so Python gets a list of its own, and editing that list leaves
    // the curve unchanged.
    cls.def(
        "nodes", [](const SurvivalCurve& c) { return c.nodes(); },
        nb::sig("def nodes(self) -> list[tuple[datetime.date, float]]"),
        "The curve's `(date, survival_probability)` pillar nodes.");
    bind_summary(cls);
    finish_public_class(cls);
}

void bind_FlatHazardCurve(nb::module_& m) {
    nb::class_<FlatHazardCurve> cls(m, "FlatHazardCurve",
                                    "FlatHazardCurve(reference_date, hazard, day_count=None)\n--\n\n"
                                    "One constant hazard rate h (decimal, per year): `S(d) = exp(−h·τ(d))`, τ the "
                                    "year fraction of `day_count` (ACT/365.FIXED when None) from the reference "
                                    "date. The hazard must be finite and non-negative.");
    cls.def(
        "__init__",
        [](FlatHazardCurve* self, Date reference_date, nb::handle hazard, nb::handle day_count) {
            // The hazard is per year and decimal: 0.02 over a year fraction of 5 gives S =
            // exp(−0.1), about 0.9048. Range checks are left to FlatHazardCurve::create.
            const double rate = float_arg(hazard, "hazard");
            const DayCountFraction dc = day_count_arg(day_count);
            // As with SurvivalCurve, a refusal by create raises before the object is constructed.
            new (self) FlatHazardCurve(unwrap(FlatHazardCurve::create(reference_date, rate, dc)));
        },
        nb::arg("reference_date"), nb::arg("hazard").none(), nb::arg("day_count").none() = nb::none(),
        nb::sig("def __init__(self, reference_date: datetime.date, hazard: float, day_count: DayCountFraction | "
                "None = None) -> None"));
    def_queries(cls, "FlatHazardCurve", "Survival probability `S(d) = exp(−h·τ)`.",
                "Instantaneous hazard rate `h`.");
    bind_summary(cls);
    finish_public_class(cls);
}

void bind_IsdaSurvivalCurve(nb::module_& m) {
    nb::class_<IsdaSurvivalCurve> cls(m, "IsdaSurvivalCurve",
                                      "Piecewise-flat hazard survival curve, the result of a CDS bootstrap "
                                      "(`calibrate_survival_curve`).\n\n"
                                      "Hazard i applies from pillar i−1 (the reference date for the first) "
                                      "exclusive to pillar i inclusive; the last hazard continues beyond the "
                                      "last pillar. It has no constructor.");
    // With construction refused, Python code gets its instances from the library side, and the
    // extra text tells the user which function returns one.
    refuse_construction(cls, "IsdaSurvivalCurve", "calibrate_survival_curve returns one");
    def_queries(cls, "IsdaSurvivalCurve", kSurvivalDoc, "Instantaneous (right-closed) hazard rate `h(d)`.");
    // The second item of each pair is a hazard rate, whereas SurvivalCurve.nodes gives a survival
    // probability there. The two lists are therefore not interchangeable, and these pairs are not
    // valid pillars for the SurvivalCurve constructor.
    cls.def(
        "nodes", [](const IsdaSurvivalCurve& c) { return c.nodes(); },
        nb::sig("def nodes(self) -> list[tuple[datetime.date, float]]"),
        "The curve's `(pillar_date, segment_hazard_rate)` nodes.");
    bind_summary(cls);
    finish_public_class(cls);
}

}  // namespace zadezozad::py
