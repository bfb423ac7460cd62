#include "convert.hpp"

namespace zadezozad::py {

PyObject* python_date_type() {
    static PyObject* type = [] {
        PyObject* module = PyImport_ImportModule("datetime");
        if (module == nullptr) return static_cast<PyObject*>(nullptr);
        PyObject* date = PyObject_GetAttrString(module, "date");
        Py_DECREF(module);
        return date;
    }();
    return type;
}

}  // namespace zadezozad::py

namespace nanobind::detail {
namespace {

bool read_int_attribute(PyObject* object, const char* name, long& out) {
    PyObject* value = PyObject_GetAttrString(object, name);
    if (value == nullptr) {
        PyErr_Clear();
        return false;
    }
    out = PyLong_AsLong(value);
    Py_DECREF(value);
    if (out == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return true;
}

}  // namespace

bool type_caster<zadezozad::Date>::from_python(handle src, uint8_t, cleanup_list*) noexcept {
    PyObject* date_type = zadezozad::py::python_date_type();
    if (date_type == nullptr) {
        PyErr_Clear();
        return false;
    }
    const int is_date = PyObject_IsInstance(src.ptr(), date_type);
    if (is_date != 1) {
        if (is_date == -1) PyErr_Clear();
        return false;
    }
    long year = 0, month = 0, day = 0;
    if (!read_int_attribute(src.ptr(), "year", year) || !read_int_attribute(src.ptr(), "month", month) ||
        !read_int_attribute(src.ptr(), "day", day)) {
        return false;
    }
    auto date = zadezozad::Date::from_ymd(static_cast<int>(year), static_cast<unsigned>(month),
                                          static_cast<unsigned>(day));
    if (!date) return false;
    value = *date;
    return true;
}

handle type_caster<zadezozad::Date>::from_cpp(const zadezozad::Date& date, rv_policy, cleanup_list*) noexcept {
    PyObject* date_type = zadezozad::py::python_date_type();
    if (date_type == nullptr) return handle();
    const zadezozad::YearMonthDay ymd = date.ymd();
    return PyObject_CallFunction(date_type, "iii", ymd.year, static_cast<int>(ymd.month), static_cast<int>(ymd.day));
}

}  // namespace nanobind::detail
