// Quote rows, pillar locators and contract labels: the conversions the
// calibration and recipe bindings share, and the module function
// imm_contract_date.

#include "quote_rows.hpp"

#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include <optional>

#include "enumeration_classes.hpp"
#include "binders.hpp"
#include "convert.hpp"
#include "core/debug_quote.hpp"
#include "errors.hpp"
#include "statics/templates/imm_contract.hpp"
#include "templates.hpp"
#include "value_args.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {

namespace {

// A failed cast raises nothing, so callers can use this as a type test and then go on to try other
// readings of the same object.
std::optional<Date> as_date(nb::handle obj) {
    Date date;
    if (nb::try_cast<Date>(obj, date)) return date;
    return std::nullopt;
}

// A row item read as a float the way Python's float() reads it (an int
// beyond the doubles as an infinity); the interpreter's TypeError is left set
// on failure.
std::optional<double> row_number(nb::handle item) {
    // The call below is made only for the exception it sets; its number is dropped. four_value_row
    // passes that exception on, while five_value_row clears it.
    if (auto value = number_value(item)) return value;
    (void)PyFloat_AsDouble(item.ptr());
    return std::nullopt;
}

// The three views borrow the UTF-8 text held by the row's Python strings, so a RowItems must not
// outlive the row it was read from. The adjustment stays 0.0 when the row has four values.
struct RowItems {
    std::string_view type;
    std::string_view curve_id;
    std::string_view locator;
    double value = 0.0;
    double adjustment = 0.0;
};

// The five-value reading: nothing is raised, a mismatch only gives none.
std::optional<RowItems> five_value_row(nb::handle row) {
    if (!PyTuple_Check(row.ptr()) || PyTuple_GET_SIZE(row.ptr()) != 5) return std::nullopt;
    RowItems items;
    // The order of these pointers is the order of the tuple's first three items, so the loop index
    // selects both the item and its destination.
    std::string_view* texts[] = {&items.type, &items.curve_id, &items.locator};
    for (Py_ssize_t i = 0; i < 3; ++i) {
        PyObject* item = PyTuple_GET_ITEM(row.ptr(), i);
        if (!PyUnicode_Check(item)) return std::nullopt;
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(item, &size);
        // A str with a lone surrogate has no UTF-8 form, and Python sets an exception for it. It
        // must be cleared here, because returning none is not an error to the caller.
        if (data == nullptr) {
            PyErr_Clear();
            return std::nullopt;
        }
        *texts[i] = {data, static_cast<std::size_t>(size)};
    }
    const auto value = row_number(PyTuple_GET_ITEM(row.ptr(), 3));
    // The fifth item is read only if the fourth succeeded, so no conversion runs with an exception
    // pending, and the one check below covers both failures.
    const auto adjustment = value ? row_number(PyTuple_GET_ITEM(row.ptr(), 4)) : std::nullopt;
    if (!adjustment) {
        PyErr_Clear();
        return std::nullopt;
    }
    items.value = *value;
    items.adjustment = *adjustment;
    return items;
}

// The four-value reading, which raises what it finds wrong.
RowItems four_value_row(nb::handle row, std::string_view name) {
    if (!PyTuple_Check(row.ptr())) raise_not_convertible(row, name, "tuple");
    const Py_ssize_t size = PyTuple_GET_SIZE(row.ptr());
    // A five-item tuple whose contents five_value_row turned down also ends here, so ("a", "b",
    // "c", 1.0, None) is reported as having length 5 rather than by its bad item.
    if (size != 4) {
        throw nb::value_error(fmt::format("expected tuple of length 4, but got tuple of length {}", size).c_str());
    }
    RowItems items;
    items.type = extract_str(PyTuple_GET_ITEM(row.ptr(), 0), name);
    items.curve_id = extract_str(PyTuple_GET_ITEM(row.ptr(), 1), name);
    items.locator = extract_str(PyTuple_GET_ITEM(row.ptr(), 2), name);
    const auto value = row_number(PyTuple_GET_ITEM(row.ptr(), 3));
    // python_error takes over the exception row_number left set, so nothing may clear it in
    // between.
    if (!value) throw nb::python_error();
    items.value = *value;
    return items;
}

}  // namespace

recipes::PillarQuote pillar_quote_from_row(nb::handle row, std::string_view name) {
    const std::optional<RowItems> five = five_value_row(row);
    // The longer form is tried first because it fails silently; the four-value reading comes last
    // so that its exception is the one the user sees.
    const RowItems items = five ? *five : four_value_row(row, name);
    return unwrap(recipes::pillar_quote(items.type, items.curve_id, items.locator, items.value, items.adjustment));
}

recipes::AuthoredLocator parse_locator_arg(nb::handle obj) {
    if (const auto date = as_date(obj)) return *date;
    if (!PyUnicode_Check(obj.ptr())) {
        raise_korvane(
            "a pillar locator must be a tenor string (\"2Y\"), a datetime.date, or — for futures pillars — an IMM "
            "contract label (\"DEC27\")");
    }
    return unwrap(recipes::parse_authored_locator(extract_str(obj, "locator")));
}

std::vector<recipes::AuthoredLocator> locator_args(nb::handle obj) {
    // A str is itself iterable, so without this test "2Y" would be split into "2" and "Y".
    if (as_date(obj) || PyUnicode_Check(obj.ptr())) return {parse_locator_arg(obj)};
    std::vector<recipes::AuthoredLocator> locators;
    // Order and duplicates are kept, an empty iterable gives an empty vector, and the first bad
    // item raises and drops the rest.
    for (nb::handle item : nb::iter(obj)) locators.push_back(parse_locator_arg(item));
    return locators;
}

MeetingLocatorArg parse_meeting_locator(nb::handle obj) {
    if (const auto date = as_date(obj)) return *date;
    if (PyLong_Check(obj.ptr())) {
        const unsigned long long ordinal = PyLong_AsUnsignedLongLong(obj.ptr());
        // The largest 64-bit value, 2^64 - 1, equals the error marker, so only a pending exception
        // tells a failure from that ordinal.
        if (!(ordinal == static_cast<unsigned long long>(-1) && PyErr_Occurred())) return std::uint64_t{ordinal};
        // A negative int or one above 2^64 - 1 lands here; its OverflowError is cleared so that
        // the general message at the end is raised instead.
        PyErr_Clear();
    } else if (PyUnicode_Check(obj.ptr())) {
        const std::string_view text = extract_str(obj, "locator");
        if (auto date = Date::parse(text)) return *date;
        raise_korvane(fmt::format("meeting pillar locator {} is not an ISO meeting date (meeting pillars take "
                                  "ordinals, meeting dates, or (start, end) window pairs — not tenors)",
                                  core::debug_quote(text)));
    } else if (PyTuple_Check(obj.ptr()) && PyTuple_GET_SIZE(obj.ptr()) == 2) {
        // Each end may be a date or an ISO string, since date_arg reads both. The order of start
        // and end is not checked here.
        const Date start = date_arg(PyTuple_GET_ITEM(obj.ptr(), 0));
        return MeetingWindow{start, date_arg(PyTuple_GET_ITEM(obj.ptr(), 1))};
    }
    raise_korvane("a meeting pillar locator must be an ordinal int, a meeting date, or a (start, end) window pair");
}

// A string that does not parse falls through to the same error as an object of the wrong type, and
// repr shows it in quotes.
Date date_arg(nb::handle obj) {
    if (const auto date = as_date(obj)) return *date;
    if (PyUnicode_Check(obj.ptr())) {
        if (auto date = Date::parse(extract_str(obj, "date"))) return *date;
    }
    raise_korvane(
        fmt::format("expected a datetime.date or an ISO date string, got {}", nb::cast<std::string>(nb::repr(obj))));
}

std::string template_code(nb::handle obj) {
    // The text is copied into an owned string, so the result does not depend on the Python object
    // staying alive. It is not checked against known codes here.
    if (PyUnicode_Check(obj.ptr())) return std::string(extract_str(obj, "curve"));
    if (holds_instance<PyOisTemplate>(obj)) return nb::cast<const PyOisTemplate&>(obj).value.name;
    if (holds_instance<PySwapTemplate>(obj)) return nb::cast<const PySwapTemplate&>(obj).value.name;
    if (holds_instance<PyTenorBasisTemplate>(obj)) return nb::cast<const PyTenorBasisTemplate&>(obj).code;
    if (holds_instance<PyFxSwapTemplate>(obj)) return nb::cast<const PyFxSwapTemplate&>(obj).code;
    if (holds_instance<PyBondTemplate>(obj)) return nb::cast<const PyBondTemplate&>(obj).value.name;
    raise_korvane(
        "curve must be a template code string (e.g. \"USD-SOFR-OIS\") or a template object (e.g. "
        "zadezozad.templates.irs.usd_sofr())");
}

void bind_imm_contract_date(nb::module_& m) {
    // Both arguments admit None so that it reaches extract_str, which is given the argument's
    // name, instead of being turned away by nanobind's argument matching. The written signature is
    // needed because bare handles carry no str type to show.
    m.def(
        "imm_contract_date",
        [](nb::handle code_obj, nb::handle contract_obj) {
            const std::string_view code = extract_str(code_obj, "code");
            const std::string_view contract = extract_str(contract_obj, "contract");
            return unwrap(templates::imm_contract_date(code, contract));
        },
        "code"_a.none(), "contract"_a.none(),
        nb::sig("def imm_contract_date(code: str, contract: str) -> datetime.date"),
        "The reference-period start of the futures contract a label such as \"DEC27\" names (any letter case) on "
        "the strip of a futures template: the third Wednesday of that month of 2000 + YY. A template with 3M "
        "contracts lists only March, June, September and December; one with 1M contracts every month.");
}

}  // namespace zadezozad::py
