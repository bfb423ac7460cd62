// The Python faces of the rate curves: RateConvention and MixedInterpolation
// (value classes that bundle conventions for other calls) and DiscountCurve,
// the piecewise discount curve built by hand from zero rates or discount
// factors. Every object owns its library value and is never changed.

#include "curves.hpp"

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
#include "core/debug_quote.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "errors.hpp"
#include "statics/time/compounding.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "statics/time/frequency.hpp"
#include "curves/curve_summary.hpp"
#include "value_args.hpp"

namespace nb = nanobind;

namespace zadezozad::py {

using curves::Extrapolation;
using curves::Interpolation;
using curves::MixedInterpolation;
using curves::PiecewiseDiscountCurve;
using time::Compounding;
using time::DayCountFraction;
using time::Frequency;
using time::RateConvention;

// Returns a copy of a RateConvention, or builds one from a tuple. None, an invalid handle, a list
// or a string matches neither form and ends at the last raise. There is no default here, so
// callers for whom the convention is optional must test for None first.
time::RateConvention rate_convention_arg(nb::handle obj) {
    if (obj.is_valid() && nb::isinstance<RateConvention>(obj)) return nb::cast<const RateConvention&>(obj);
    if (obj.is_valid() && PyTuple_Check(obj.ptr())) {
        const Py_ssize_t length = PyTuple_Size(obj.ptr());
        if (length != 2 && length != 3) {
            raise_korvane(fmt::format("expected (day_count, compounding[, frequency]), got a {}-tuple", length));
        }
        // PyTuple_GetItem returns borrowed references, so these handles own nothing and are good
        // only while the caller's tuple lives. For a pair the third handle stays null, and the
        // length test below keeps it from being read.
        const nb::handle items[3] = {PyTuple_GetItem(obj.ptr(), 0), PyTuple_GetItem(obj.ptr(), 1),
                                     length == 3 ? PyTuple_GetItem(obj.ptr(), 2) : nb::handle()};
        RateConvention convention;
        convention.day_count = vocab_arg<DayCountFraction>(items[0], "convention");
        convention.compounding = vocab_arg<Compounding>(items[1], "convention");
        // Annual applies only when the third item is absent. An explicit None in a 3-tuple is
        // passed to vocab_arg, unlike the constructor's `frequency=None`, which means annual.
        convention.frequency = length == 3 ? vocab_arg<Frequency>(items[2], "convention") : Frequency(Frequency::Annual);
        return convention;
    }
    raise_korvane("expected a RateConvention or a (day_count, compounding[, frequency]) tuple");
}

// Reduces the accepted forms to one result: a scheme to build with and, for a MixedInterpolation
// only, the full split to apply afterwards. None or an omitted argument gives the
// default-constructed choice.
InterpChoice interp_choice_arg(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || obj.is_none()) return {};
    if (nb::isinstance<MixedInterpolation>(obj)) {
        const auto& mixed = nb::cast<const MixedInterpolation&>(obj);
        // The short scheme doubles as the scheme of the first build. build_curve then uses `mixed`
        // to set the long scheme after the boundary.
        return {mixed.short_scheme, mixed};
    }
    return {vocab_arg<Interpolation>(obj, name), std::nullopt};
}

// Checks only the shape and types of the rows and keeps them in the order given. Date order and
// value ranges are not looked at here, so the result is not yet known to make a valid curve.
// Generators and other iterables are refused, since only a list or tuple passes the first test.
std::vector<std::pair<Date, double>> pillars_arg(nb::handle obj, std::string_view name) {
    if (!PyList_Check(obj.ptr()) && !PyTuple_Check(obj.ptr())) {
        throw nb::type_error(fmt::format("argument '{}': expected a list or tuple of (date, float) tuples, got '{}'",
                                         name, nb::type_name(obj.type()).c_str())
                                 .c_str());
    }
    // Borrowing takes a reference of its own, which keeps the container alive through the loop.
    nb::sequence items = nb::borrow<nb::sequence>(obj);
    std::vector<std::pair<Date, double>> pillars;
    pillars.reserve(nb::len(items));
    std::size_t index = 0;
    for (nb::handle item : items) {
        // A row must be a real tuple: `[date, 0.02]` raises TypeError here, whereas a tuple of the
        // wrong length raises ValueError below. `index` counts from 0, so the first row is
        // reported as item 0.
        if (!PyTuple_Check(item.ptr())) {
            throw nb::type_error(fmt::format("argument '{}': item {} must be a (date, float) tuple, got '{}'",
                                             name, index, nb::type_name(item.type()).c_str())
                                     .c_str());
        }
        const Py_ssize_t length = PyTuple_Size(item.ptr());
        if (length != 2) {
            throw nb::value_error(
                fmt::format("argument '{}': item {} must be a (date, float) tuple, got a {}-tuple", name, index, length)
                    .c_str());
        }
        Date date;
        std::optional<double> value;
        // The date is tried first, and the number is converted only if the date succeeds. The
        // second `!` tests the optional and not the number in it, so a value of 0.0 is accepted.
        if (!nb::try_cast<Date>(nb::handle(PyTuple_GetItem(item.ptr(), 0)), date) ||
            !(value = number_value(nb::handle(PyTuple_GetItem(item.ptr(), 1))))) {
            throw nb::type_error(
                fmt::format("argument '{}': item {} must be a (datetime.date, float) tuple", name, index).c_str());
        }
        pillars.emplace_back(date, *value);
        ++index;
    }
    return pillars;
}

namespace {

using Builder = std::expected<PiecewiseDiscountCurve, curves::CurveError> (*)(
    Date, std::span<const std::pair<Date, double>>, Interpolation);

// Shared by both factories, which differ only in the library function passed as `builder`. All
// three Python arguments are converted before the library is called, so a malformed pillar list,
// scheme or extrapolation is reported ahead of any error about the curve itself.
PiecewiseDiscountCurve build_curve(Builder builder, Date reference_date, nb::handle pillars_obj, nb::handle interp,
                                   nb::handle extrapolation) {
    const auto pillars = pillars_arg(pillars_obj, "pillars");
    const InterpChoice choice = interp_choice_arg(interp, "interp");
    const Extrapolation extra = optional_vocab_arg<Extrapolation>(extrapolation).value_or(Extrapolation::Flat);
    // With a MixedInterpolation this first build uses the short scheme over all pillars. The split
    // below then replaces it from the boundary on.
    PiecewiseDiscountCurve curve = unwrap(builder(reference_date, pillars, choice.scheme));
    if (choice.mixed) {
        // The split consumes the moved-from curve and returns a new one. If it fails, unwrap
        // raises and the half-built curve is dropped, so the caller never receives a curve without
        // its split.
        curve = unwrap(std::move(curve).with_interpolation_split(choice.mixed->boundary, choice.mixed->long_scheme));
    }
    // Set last, on the final object, so the choice doesn't depend on what the split carries over
    // from the curve it consumed.
    curve.set_extrapolation(extra);
    return curve;
}

// Appended to the docstrings of both factories, so a change in how build_curve treats its
// arguments must be reflected here once for both.
constexpr const char* kBuilderArgs =
    "`pillars` is a list or tuple of `(date, value)` tuples, dates strictly after the reference date and "
    "ascending. `interp` is an `Interpolation` member, a scheme name or a `MixedInterpolation` (one scheme up to "
    "its boundary pillar, another after it); log-linear when None. `extrapolation` selects the right tail past the "
    "last pillar: under flat (the default) a scheme on discount factors or their logs carries the last segment's "
    "forward on and a zero-rate scheme holds its last zero rate; continue extends the last segment's slope in the "
    "interpolator's own ordinate space.";

// Begins with a space because it is joined straight onto the last sentence of a docstring.
constexpr const char* kQueryNote =
    " A date before the reference date raises KorvaneError naming both dates; the reference date itself discounts "
    "at exactly 1.0.";

}  // namespace

// The frequency is printed only for compounded rates. Two simple or continuous conventions that
// differ only in frequency therefore give the same text, so the text must not be used to compare
// conventions.
std::string rate_convention_text(const time::RateConvention& convention) {
    std::string text = fmt::format("{}, {}", convention.day_count.code(), convention.compounding.code());
    if (convention.compounding == time::Compounding::Compounded) text += ", " + convention.frequency.code();
    return text;
}

void bind_RateConvention(nb::module_& m) {
    nb::class_<RateConvention> cls(m, "RateConvention",
                                   "RateConvention(day_count, compounding, frequency=None)\n--\n\n"
                                   "How a rate is quoted: a day count, a compounding kind and a compounding "
                                   "frequency (annual when None).");
    // The arguments are taken as plain handles and marked `.none()`, so that None gets past
    // nanobind's own matching. A None day count or compounding then reaches vocab_arg along with
    // the argument's name, while a None frequency becomes annual.
    cls.def(
        "__init__",
        [](RateConvention* self, nb::handle day_count, nb::handle compounding, nb::handle frequency) {
            RateConvention value;
            value.day_count = vocab_arg<DayCountFraction>(day_count, "day_count");
            value.compounding = vocab_arg<Compounding>(compounding, "compounding");
            value.frequency = optional_vocab_arg<Frequency>(frequency, "frequency").value_or(Frequency::Annual);
            // `self` is raw storage until this placement new. Converting into a local first means
            // that a bad argument raises before any object exists there.
            new (self) RateConvention(value);
        },
        nb::arg("day_count").none(), nb::arg("compounding").none(), nb::arg("frequency").none() = nb::none(),
        nb::sig("def __init__(self, day_count: DayCountFraction | str, compounding: Compounding | str, frequency: "
                "Frequency | str | None = None) -> None"));
    cls.def_prop_ro(
        "day_count", [](const RateConvention& c) { return vocab_member(c.day_count); },
        nb::sig("def day_count(self) -> DayCountFraction"), "The accrual day count of the quoted rate.");
    cls.def_prop_ro(
        "compounding", [](const RateConvention& c) { return vocab_member(c.compounding); },
        nb::sig("def compounding(self) -> Compounding"), "Simple, continuous or compounded.");
    cls.def_prop_ro(
        "frequency",
        [](const RateConvention& c) {
            // vocab_member returns an empty object when the frequency has no Python member.
            // Returning that as it is would hand Python a null result, so it is turned into an
            // error that points to `frequency_code`.
            nb::object member = vocab_member(c.frequency);
            if (!member.is_valid()) {
                raise_korvane(fmt::format("frequency {} has no typed member; read frequency_code instead",
                                          core::debug_quote(c.frequency.code())));
            }
            return member;
        },
        nb::sig("def frequency(self) -> Frequency"),
        "The compounding frequency as a `Frequency` member; every-n-weeks and every-n-days frequencies have none "
        "(read `frequency_code`).");
    // Reads the code straight from the library value with no member lookup, so it also answers for
    // the frequencies on which `frequency` raises.
    cls.def_prop_ro(
        "frequency_code", [](const RateConvention& c) { return c.frequency.code(); },
        nb::sig("def frequency_code(self) -> str"), "The frequency's code: 12M, 6M, 3M, 2M, 1M, 1W, 1D, nW, nD or ONCE.");
    cls.def("__repr__", [](const RateConvention& c) { return "RateConvention(" + rate_convention_text(c) + ")"; });
    finish_public_class(cls);
}

void bind_MixedInterpolation(nb::module_& m) {
    nb::class_<MixedInterpolation> cls(m, "MixedInterpolation",
                                       "MixedInterpolation(short, boundary, long)\n--\n\n"
                                       "A boundary-split interpolation for an `interp=` argument: `short` for queries "
                                       "at or before the boundary pillar date, `long` after it. The curve that is "
                                       "built with it checks the boundary against its pillars.");
    // The arguments are converted in the order short, boundary, long, and the first bad one is the
    // one reported. No curve is known at this point, so any date is accepted as the boundary.
    cls.def(
        "__init__",
        [](MixedInterpolation* self, nb::handle short_scheme, nb::handle boundary, nb::handle long_scheme) {
            MixedInterpolation value;
            value.short_scheme = vocab_arg<Interpolation>(short_scheme, "short");
            // Converting by hand gives a TypeError that names the argument: passing None reports
            // `got 'NoneType'`.
            if (!nb::try_cast<Date>(boundary, value.boundary)) {
                throw nb::type_error(fmt::format("argument 'boundary': expected datetime.date, got '{}'",
                                                 nb::type_name(boundary.type()).c_str())
                                         .c_str());
            }
            value.long_scheme = vocab_arg<Interpolation>(long_scheme, "long");
            // As in RateConvention, the object is constructed in place only once all three parts
            // have converted.
            new (self) MixedInterpolation(value);
        },
        nb::arg("short").none(), nb::arg("boundary").none(), nb::arg("long").none(),
        nb::sig("def __init__(self, short: Interpolation | str, boundary: datetime.date, long: Interpolation | str) "
                "-> None"));
    cls.def_prop_ro(
        "short", [](const MixedInterpolation& x) { return vocab_member(x.short_scheme); },
        nb::sig("def short(self) -> Interpolation"), "The scheme for queries at or before the boundary.");
    cls.def_prop_ro(
        "boundary", [](const MixedInterpolation& x) { return x.boundary; },
        nb::sig("def boundary(self) -> datetime.date"), "The pillar date at which the schemes switch.");
    cls.def_prop_ro(
        "long", [](const MixedInterpolation& x) { return vocab_member(x.long_scheme); },
        nb::sig("def long(self) -> Interpolation"), "The scheme for queries after the boundary.");
    // Prints scheme codes, not member names. A scheme may be given by name, so the codes match the
    // form that the constructor's string arguments take.
    cls.def("__repr__", [](const MixedInterpolation& x) {
        return fmt::format("MixedInterpolation({}, {}, {})", curves::code(x.short_scheme), x.boundary.to_string(),
                           curves::code(x.long_scheme));
    });
    finish_public_class(cls);
}

void bind_DiscountCurve(nb::module_& m) {
    nb::class_<PiecewiseDiscountCurve> cls(m, "DiscountCurve", "A discount curve over explicit pillars.");
    // Python can't call the class directly. The two static factories below are the ways in, and
    // both go through build_curve.
    refuse_construction(cls, "DiscountCurve", "use DiscountCurve.from_zero_rates or "
                             "DiscountCurve.from_discount_factors");
    // Only the reference date is typed for nanobind to convert. The other arguments stay handles
    // so that build_curve can raise its own messages, such as which pillar row is malformed.
    cls.def_static(
        "from_zero_rates",
        [](Date reference_date, nb::handle pillars, nb::handle interp, nb::handle extrapolation) {
            return build_curve(&PiecewiseDiscountCurve::from_zero_rates, reference_date, pillars, interp,
                               extrapolation);
        },
        nb::arg("reference_date"), nb::arg("pillars"), nb::arg("interp").none() = nb::none(),
        nb::arg("extrapolation").none() = nb::none(),
        nb::sig("def from_zero_rates(reference_date: datetime.date, pillars: list[tuple[datetime.date, float]] | "
                "tuple[tuple[datetime.date, float], ...], interp: Interpolation | MixedInterpolation | str | None = "
                "None, "
                "extrapolation: Extrapolation | str | None = None) -> DiscountCurve"),
        (std::string("A curve from continuously compounded zero rates at pillar dates.\n\n") + kBuilderArgs).c_str());
    cls.def_static(
        "from_discount_factors",
        [](Date reference_date, nb::handle pillars, nb::handle interp, nb::handle extrapolation) {
            return build_curve(&PiecewiseDiscountCurve::from_discount_factors, reference_date, pillars, interp,
                               extrapolation);
        },
        nb::arg("reference_date"), nb::arg("pillars"), nb::arg("interp").none() = nb::none(),
        nb::arg("extrapolation").none() = nb::none(),
        nb::sig("def from_discount_factors(reference_date: datetime.date, pillars: list[tuple[datetime.date, "
                "float]] | tuple[tuple[datetime.date, float], ...], interp: Interpolation | MixedInterpolation | "
                "str | None = None, "
                "extrapolation: Extrapolation | str | None = None) -> DiscountCurve"),
        (std::string("A curve from strictly positive discount factors at pillar dates.\n\n") + kBuilderArgs).c_str());

    // The checked query returns either a value or a CurveError, and unwrap raises the latter.
    // `.value()` then takes the plain number out of the ActiveReal, so Python receives a float.
    cls.def(
        "discount",
        [](const PiecewiseDiscountCurve& c, Date date) { return unwrap(c.checked_discount(date)).value(); },
        nb::arg("date"), nb::sig("def discount(self, date: datetime.date) -> float"),
        (std::string("The discount factor from the reference date to `date`.") + kQueryNote).c_str());
    cls.def(
        "zero_rate",
        [](const PiecewiseDiscountCurve& c, Date date, nb::handle convention) {
            // Without a convention the library's own zero rate is used, and no RateConvention is
            // built.
            if (convention.is_none()) return unwrap(c.checked_zero_rate(date)).value();
            const RateConvention conv = rate_convention_arg(convention);  // arguments before the date guard
            const ActiveReal df = unwrap(c.checked_discount(date));
            // The rate is derived from the discount factor over the time from the reference date
            // to `date`, measured by the convention's own day count. It can therefore differ from
            // the default path, which counts days / 365.
            return conv.rate_from_discount(df, conv.day_count.year_fraction(c.reference_date(), date)).value();
        },
        nb::arg("date"), nb::arg("convention").none() = nb::none(),
        nb::sig("def zero_rate(self, date: datetime.date, convention: RateConvention | _ConventionTuple | None = None) -> "
                "float"),
        (std::string("The zero rate to `date`: continuously compounded over days / 365 with no convention, else "
                     "under the convention's day count and compounding.") +
         kQueryNote)
            .c_str());
    cls.def(
        "forward_rate",
        [](const PiecewiseDiscountCurve& c, Date start, Date end) {
            return unwrap(c.checked_forward_rate(start, end)).value();
        },
        nb::arg("start"), nb::arg("end"),
        nb::sig("def forward_rate(self, start: datetime.date, end: datetime.date) -> float"),
        (std::string("The continuously compounded forward rate between the dates (0.0 when `end` is not after "
                     "`start`).") +
         kQueryNote)
            .c_str());
    cls.def(
        "forward_rate_as",
        [](const PiecewiseDiscountCurve& c, Date start, Date end, nb::handle convention) {
            // The convention is required here, so None is not a default: it reaches
            // rate_convention_arg and raises.
            const RateConvention conv = rate_convention_arg(convention);  // arguments before the date guard
            // Both factors are read whatever the order of the dates, so a date before the
            // reference date raises even when `end` is not after `start`. `start` is read first
            // and is the one reported if both are too early.
            const ActiveReal df_start = unwrap(c.checked_discount(start));
            const ActiveReal df_end = unwrap(c.checked_discount(end));
            // The ratio is the discount factor from `start` to `end`: factors of 0.98 and 0.931
            // give 0.931 / 0.98 = 0.95. The year fraction must span the same two dates, not run
            // from the reference date.
            return conv.rate_from_discount(df_end / df_start, conv.day_count.year_fraction(start, end)).value();
        },
        nb::arg("start"), nb::arg("end"), nb::arg("convention").none(),
        nb::sig("def forward_rate_as(self, start: datetime.date, end: datetime.date, convention: RateConvention | "
                "_ConventionTuple) -> float"),
        (std::string("The forward rate between the dates under the convention (0.0 when the year fraction is not "
                     "positive).") +
         kQueryNote)
            .c_str());
    cls.def(
        "zero_rate_sensitivities",
        [](const PiecewiseDiscountCurve& c, Date date) {
            const auto rows = unwrap(c.zero_rate_sensitivities(date));
            nb::dict out;
            // Each pillar date is converted to a Python date to serve as the key. Entries go in by
            // row order, which a Python dict keeps when iterated.
            for (const auto& [pillar, value] : rows) out[nb::cast(pillar)] = value;
            return out;
        },
        nb::arg("date"), nb::sig("def zero_rate_sensitivities(self, date: datetime.date) -> dict[datetime.date, float]"),
        "The derivative of the discount factor at `date` with respect to each pillar's continuously compounded zero "
        "rate, per unit of rate (1.0 = 100%, not per bp), keyed by pillar date, for every scheme (a convex-monotone curve included: where its positivity "
        "bound holds a knot forward, the derivative is that of the bounded branch). Refused inside an open "
        "recording or an active tape block.");
    // One lambda backs both `pillars` and `nodes`, so the alias can't drift from the original.
    // Keep the default of `zero_rates` the same in the two bindings below, as each states its own.
    const auto nodes = [](const PiecewiseDiscountCurve& c, bool zero_rates) { return c.nodes(zero_rates); };
    cls.def("pillars", nodes, nb::arg("zero_rates") = false,
            nb::sig("def pillars(self, zero_rates: bool = False) -> list[tuple[datetime.date, float]]"),
            "One `(date, value)` row per node, the reference date first: discount factors, or continuously "
            "compounded zero rates when `zero_rates` is True.");
    cls.def("nodes", nodes, nb::arg("zero_rates") = false,
            nb::sig("def nodes(self, zero_rates: bool = False) -> list[tuple[datetime.date, float]]"),
            "An alias of `pillars`.");
    bind_summary(cls);
    finish_public_class(cls);
}

}  // namespace zadezozad::py
