#pragma once

#include <nanobind/nanobind.h>

#include "statics/time/date.hpp"

namespace zadezozad::py {
// datetime.date, imported once.
PyObject* python_date_type();
}  // namespace zadezozad::py

namespace nanobind::detail {

// zadezozad::Date <-> datetime.date. A datetime.datetime is accepted (it is a
// date) and its time of day ignored.
template <>
struct type_caster<zadezozad::Date> {
    NB_TYPE_CASTER(zadezozad::Date, const_name("datetime.date"))

    bool from_python(handle src, uint8_t, cleanup_list*) noexcept;
    static handle from_cpp(const zadezozad::Date& date, rv_policy, cleanup_list*) noexcept;
};

}  // namespace nanobind::detail
