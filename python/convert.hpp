#pragma once

#include <nanobind/nanobind.h>

#include "statics/time/date.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zadezozad::py {
// datetime.date, imported once.
PyObject* python_date_type();

// The dates handed to Python: a direct-mapped cache by serial, the date made
// last, and the timedeltas that step from it (made on first use). Used under
// the interpreter lock only.
struct DateOut {
    static constexpr std::size_t kSlots = 8192;
    static constexpr std::int64_t kMaxStep = 400;
    struct Slot {
        std::int32_t serial = 0;
        PyObject* object = nullptr;
    };
    std::array<Slot, kSlots> slots{};
    std::array<PyObject*, 2 * kMaxStep + 1> deltas{};
    std::int32_t last_serial = 0;
    PyObject* last_object = nullptr;

    // A new reference to the date `serial`, or null (no error set) when the
    // last date is too far away.
    PyObject* step_from_last(std::int32_t serial);
    // A new reference from date.fromordinal, or null with the error set.
    PyObject* from_ordinal(std::int32_t serial);
    // Keeps `made` in `slot` and as the last date.
    void remember(Slot& slot, std::int32_t serial, PyObject* made);
};
DateOut& date_out();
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
