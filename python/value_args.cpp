/*
 * Turns Python handles into dates and doubles; float_arg and float_or_int_value both go through
 * number_value, which reports failure as an empty optional.
 */
#include "value_args.hpp"

#include <limits>

#include "argument_converters.hpp"
#include "convert.hpp"

namespace nb = nanobind;

namespace zadezozad::py {

Date date_arg(nb::handle obj, std::string_view name) {
    Date date;
    if (!nb::try_cast<Date>(obj, date)) raise_not_convertible(obj, name, "datetime.date");
    return date;
}

double float_arg(nb::handle obj, std::string_view name) {
    const auto value = number_value(obj);
    if (!value) raise_not_convertible(obj, name, "float");
    return *value;
}

std::optional<double> number_value(nb::handle obj) {
    PyObject* p = obj.ptr();
    if (p == nullptr) return std::nullopt;
    const double value = PyFloat_AsDouble(p);
    // -1.0 is both a real value and the error mark, so only a pending error tells them apart.
    if (value != -1.0 || !PyErr_Occurred()) return value;
    const bool overflow = PyErr_ExceptionMatches(PyExc_OverflowError);
    PyErr_Clear();
    if (!overflow) return std::nullopt;
    // float() overflows only on an integer (an int, or __index__'s result).
    nb::object integer = nb::steal(PyNumber_Index(p));
    if (!integer.is_valid()) {
        PyErr_Clear();
        return std::nullopt;
    }
    // 10**400 gives 0 here and becomes +inf, -10**400 gives 1 and becomes -inf; -1 means the
    // comparison itself failed.
    const int negative = PyObject_RichCompareBool(integer.ptr(), nb::int_(0).ptr(), Py_LT);
    if (negative < 0) {
        PyErr_Clear();
        return std::nullopt;
    }
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
}

std::optional<double> float_or_int_value(nb::handle obj) {
    // Tested before converting, so an object with only __float__ gives none.
    if (!PyFloat_Check(obj.ptr()) && !PyLong_Check(obj.ptr())) return std::nullopt;
    return number_value(obj);
}

}  // namespace zadezozad::py
