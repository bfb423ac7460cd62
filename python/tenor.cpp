// The Python class Tenor over the library's Period, and the maturity argument
// that takes a date, a Tenor or a tenor text.

#include "tenor.hpp"

#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "enumeration_classes.hpp"
#include "binders.hpp"
#include "convert.hpp"
#include "errors.hpp"

namespace nb = nanobind;

namespace zadezozad::py {
namespace {

using time::Period;

// A Tenor made by Tenor.__new__ alone holds no period and counts as a foreign object.
std::optional<Period> as_tenor(nb::handle obj) {
    // The test comes before the cast, so a foreign object gives an empty optional instead of a
    // cast error. The operator helpers turn that into NotImplemented, and maturity_arg goes on to
    // read text.
    if (!holds_instance<Period>(obj)) return std::nullopt;
    return nb::cast<Period>(obj);
}

// Python falls back to identity for ==, so a Tenor never equals a string.
template <class Test>
nb::object compare(const Period& self, nb::handle other, Test test) {
    // The three-way order is worked out once and `test` reduces it to a bool, so <, <=, > and >=
    // differ only in the small lambda each passes in.
    const std::optional<Period> rhs = as_tenor(other);
    if (!rhs) return nb::borrow(Py_NotImplemented);
    const std::optional<std::strong_ordering> order = self.try_order(*rhs);
    // Two tenors that cannot be ranked raise here rather than give NotImplemented, which would
    // send Python to the reflected operator and lose the reason.
    if (!order) {
        raise_korvane(fmt::format("ordering of {} and {} is undecidable", self.to_string(), rhs->to_string()));
    }
    return nb::bool_(test(*order));
}

// Serves both == and !=: the library's answer is compared with `equal`. For 12M against 1Y the
// inner test is true, so == gives true == true, True, and != gives true == false, False. It does
// not go through try_order, so a pair that cannot be ranked still gets an answer.
nb::object equality(const Period& self, nb::handle other, bool equal) {
    const std::optional<Period> rhs = as_tenor(other);
    if (!rhs) return nb::borrow(Py_NotImplemented);
    return nb::bool_((self == *rhs) == equal);
}

// `add` picks plus or minus. A result the library refuses is raised by unwrap; otherwise it goes
// into a new Tenor and both operands stay as they were.
nb::object combine(const Period& self, nb::handle other, bool add) {
    const std::optional<Period> rhs = as_tenor(other);
    if (!rhs) return nb::borrow(Py_NotImplemented);
    return tenor_object(unwrap(add ? self.plus(*rhs) : self.minus(*rhs)));
}

}  // namespace

// The cast from a const reference copies, so `period` may be a temporary, as it is in combine.
nb::object tenor_object(const Period& period) { return nb::cast(period); }

// Tries a date, then a Tenor, then text, and the first match decides. None matches neither of the
// first two and ends in extract_str, whose TypeError names the argument.
std::variant<Date, Period> maturity_arg(nb::handle obj, std::string_view name) {
    // Without the datetime module nothing can be a date: fall through to the
    // tenor forms rather than hand a null type to the interpreter.
    PyObject* date_type = python_date_type();
    // PyObject_IsInstance returns -1 on failure, which a plain truth test would take for a yes;
    // hence the comparison with 1. A datetime passes because it is a subclass of date.
    if (date_type != nullptr && PyObject_IsInstance(obj.ptr(), date_type) == 1) return nb::cast<Date>(obj);
    // Drops an error left by the date lookup or a failed instance check; the calls below would
    // otherwise run with a stale exception pending.
    PyErr_Clear();
    // The tenor goes back as written, not in normal form: 12M stays 12M.
    if (const std::optional<Period> tenor = as_tenor(obj)) return *tenor;
    return unwrap(Period::from_str(extract_str(obj, name)));
}

// The operators take their right operand as a bare handle, not a Period, so that a foreign object
// reaches the helpers above and is answered with NotImplemented.
void bind_Tenor(nb::module_& m) {
    nb::class_<Period> cls(m, "Tenor",
                           "Tenor(tenor)\n--\n\n"
                           "A signed whole number of days, weeks, months, years or terms, such as 6M or -2D.\n\n"
                           "Built from text: surrounding blanks are ignored, the last character is the unit "
                           "letter D, W, M, Y or T in either case, and the rest a whole number with an optional "
                           "sign. The value keeps the form it was written in (12M prints 12M); equality, hashing "
                           "and arithmetic compare normal forms, so Tenor('12M') == Tenor('1Y').");
    // nanobind passes raw storage, so the Period is built in place. Text that does not parse
    // raises before anything is constructed, and the object then still counts as foreign to
    // as_tenor.
    cls.def(
           "__init__",
           [](Period* self, const std::string& tenor) { new (self) Period(unwrap(Period::from_str(tenor))); },
           nb::arg("tenor"), nb::sig("def __init__(self, tenor: str) -> None"))
        .def_prop_ro(
            "multiplier", [](const Period& p) { return p.multiplier(); },
            nb::sig("def multiplier(self) -> int"), "The count of units as written; negative for a backward tenor.")
        .def_prop_ro(
            "unit", [](const Period& p) { return std::string(1, time::unit_letter(p.unit())); },
            nb::sig("def unit(self) -> str"), "The unit letter: D, W, M, Y or T.")
        .def(
            "normalized", [](const Period& p) { return p.normalized(); },
            nb::sig("def normalized(self) -> Tenor"),
            "The normal form: any zero tenor is 0D, days divisible by 7 become weeks, months divisible by 12 "
            "become years.")
        .def(
            "in_days",
            [](const Period& p) {
                const auto days = p.in_days();
                // Empty for a unit without a fixed number of days: 2W gives 14, while 1M raises.
                if (!days) raise_korvane(fmt::format("{} has no whole-day equivalent", p.to_string()));
                return *days;
            },
            nb::sig("def in_days(self) -> int"),
            "The tenor in days: a day tenor as it is, a week tenor times 7.")
        .def(
            "in_months",
            [](const Period& p) {
                const auto months = p.in_months();
                // Counterpart of in_days: 2Y gives 24, while 2W raises.
                if (!months) raise_korvane(fmt::format("{} has no whole-month equivalent", p.to_string()));
                return *months;
            },
            nb::sig("def in_months(self) -> int"),
            "The tenor in months: a month tenor as it is, a year tenor times 12.")
        .def("__str__", [](const Period& p) { return p.to_string(); })
        .def("__repr__", [](const Period& p) { return fmt::format("Tenor('{}')", p.to_string()); })
        .def("__eq__", [](const Period& p, nb::handle o) { return equality(p, o, true); }, nb::is_operator(),
             nb::sig("def __eq__(self, other: object, /) -> bool"))
        .def("__ne__", [](const Period& p, nb::handle o) { return equality(p, o, false); }, nb::is_operator(),
             nb::sig("def __ne__(self, other: object, /) -> bool"))
        .def("__lt__", [](const Period& p, nb::handle o) { return compare(p, o, [](auto c) { return c < 0; }); },
             nb::is_operator(), nb::sig("def __lt__(self, other: Tenor, /) -> bool"))
        .def("__le__", [](const Period& p, nb::handle o) { return compare(p, o, [](auto c) { return c <= 0; }); },
             nb::is_operator(), nb::sig("def __le__(self, other: Tenor, /) -> bool"))
        .def("__gt__", [](const Period& p, nb::handle o) { return compare(p, o, [](auto c) { return c > 0; }); },
             nb::is_operator(), nb::sig("def __gt__(self, other: Tenor, /) -> bool"))
        .def("__ge__", [](const Period& p, nb::handle o) { return compare(p, o, [](auto c) { return c >= 0; }); },
             nb::is_operator(), nb::sig("def __ge__(self, other: Tenor, /) -> bool"))
        .def("__hash__",
             [](const Period& p) {
                 const auto h = static_cast<std::int64_t>(p.stable_hash());
                 // CPython keeps -1 as the error mark of a hash function, so that one value is
                 // moved to -2, as Python's own hash(-1) does.
                 return static_cast<Py_ssize_t>(h == -1 ? -2 : h);
             })
        .def("__add__", [](const Period& p, nb::handle o) { return combine(p, o, true); }, nb::is_operator(),
             nb::sig("def __add__(self, other: Tenor, /) -> Tenor"))
        .def("__sub__", [](const Period& p, nb::handle o) { return combine(p, o, false); }, nb::is_operator(),
             nb::sig("def __sub__(self, other: Tenor, /) -> Tenor"));
    finish_public_class(cls);
}

}  // namespace zadezozad::py
