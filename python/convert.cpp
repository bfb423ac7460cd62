#include "convert.hpp"

#include <cstddef>
#include <cstdint>

namespace zadezozad::py {

namespace {

// The proleptic Gregorian ordinal of 1970-01-01, the day our serials count
// from: date.toordinal() is the serial plus this.
constexpr long kEpochOrdinal = 719163;

// What the date conversions call, looked up once per process. Every member
// is a strong reference kept for the life of the process.
struct DateApi {
    PyObject* type = nullptr;         // datetime.date
    PyObject* toordinal = nullptr;    // the method descriptor date.toordinal
    PyObject* fromordinal = nullptr;  // the bound class method date.fromordinal
    PyObject* timedelta = nullptr;    // datetime.timedelta
    PyObject* toordinal_name = nullptr;  // interned "toordinal", for subclasses
};

const DateApi* date_api() {
    static const DateApi* api = []() -> const DateApi* {
        PyObject* module = PyImport_ImportModule("datetime");
        if (module == nullptr) return nullptr;
        auto* loaded = new DateApi;
        loaded->type = PyObject_GetAttrString(module, "date");
        loaded->timedelta = PyObject_GetAttrString(module, "timedelta");
        Py_DECREF(module);
        if (loaded->type != nullptr) {
            loaded->toordinal = PyObject_GetAttrString(loaded->type, "toordinal");
            loaded->fromordinal = PyObject_GetAttrString(loaded->type, "fromordinal");
            loaded->toordinal_name = PyUnicode_InternFromString("toordinal");
        }
        if (loaded->toordinal == nullptr || loaded->fromordinal == nullptr || loaded->toordinal_name == nullptr ||
            loaded->timedelta == nullptr) {
            Py_XDECREF(loaded->type);
            Py_XDECREF(loaded->timedelta);
            Py_XDECREF(loaded->toordinal);
            Py_XDECREF(loaded->fromordinal);
            Py_XDECREF(loaded->toordinal_name);
            delete loaded;
            return nullptr;
        }
        return loaded;
    }();
    if (api == nullptr) PyErr_Clear();
    return api;
}

}  // namespace

DateOut& date_out() {
    static DateOut* const out = new DateOut;  // holds Python objects: never destroyed
    return *out;
}

PyObject* DateOut::step_from_last(std::int32_t serial) {
    if (last_object == nullptr) return nullptr;
    const std::int64_t step = static_cast<std::int64_t>(serial) - last_serial;
    if (step < -kMaxStep || step > kMaxStep) return nullptr;
    PyObject*& delta = deltas[static_cast<std::size_t>(step + kMaxStep)];
    if (delta == nullptr) {
        const DateApi* api = date_api();
        if (api == nullptr) return nullptr;
        PyObject* days = PyLong_FromLong(static_cast<long>(step));
        if (days == nullptr) {
            PyErr_Clear();
            return nullptr;
        }
        delta = PyObject_Vectorcall(api->timedelta, &days, 1, nullptr);
        Py_DECREF(days);
        if (delta == nullptr) {
            PyErr_Clear();
            return nullptr;
        }
    }
    PyObject* made = PyNumber_Add(last_object, delta);
    if (made == nullptr) PyErr_Clear();
    return made;
}

PyObject* DateOut::from_ordinal(std::int32_t serial) {
    const DateApi* api = date_api();
    if (api == nullptr) return nullptr;
    PyObject* ordinal = PyLong_FromLong(static_cast<long>(serial) + kEpochOrdinal);
    if (ordinal == nullptr) return nullptr;
    PyObject* made = PyObject_Vectorcall(api->fromordinal, &ordinal, 1, nullptr);
    Py_DECREF(ordinal);
    return made;
}

void DateOut::remember(Slot& slot, std::int32_t serial, PyObject* made) {
    PyObject* evicted = slot.object;
    PyObject* previous = last_object;
    Py_INCREF(made);
    Py_INCREF(made);
    slot = Slot{serial, made};
    last_serial = serial;
    last_object = made;
    Py_XDECREF(evicted);
    Py_XDECREF(previous);
}

PyObject* python_date_type() {
    const DateApi* api = date_api();
    return api != nullptr ? api->type : nullptr;
}

}  // namespace zadezozad::py

namespace nanobind::detail {

// One exact-type check and one call of toordinal. A subclass of date (a
// datetime, or a user's own) is recognised by isinstance and asked through
// its own method, so an override is respected.
bool type_caster<zadezozad::Date>::from_python(handle src, uint8_t, cleanup_list*) noexcept {
    const auto* api = zadezozad::py::date_api();
    if (api == nullptr) return false;
    PyObject* object = src.ptr();
    PyObject* ordinal = nullptr;
    if (Py_TYPE(object) == reinterpret_cast<PyTypeObject*>(api->type)) {
        ordinal = PyObject_Vectorcall(api->toordinal, &object, 1, nullptr);
    } else {
        const int is_date = PyObject_IsInstance(object, api->type);
        if (is_date != 1) {
            if (is_date == -1) PyErr_Clear();
            return false;
        }
        ordinal = PyObject_VectorcallMethod(api->toordinal_name, &object, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                            nullptr);
    }
    if (ordinal == nullptr) {
        PyErr_Clear();
        return false;
    }
    const long days = PyLong_AsLong(ordinal);
    Py_DECREF(ordinal);
    if (days == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    auto date = zadezozad::Date::from_serial(static_cast<std::int64_t>(days) - zadezozad::py::kEpochOrdinal);
    if (!date) return false;
    value = *date;
    return true;
}

// Dates are immutable, so one made for a serial is handed out again while it
// stays in its slot of a direct-mapped cache (8192 slots: any 22 years of
// consecutive days without a collision): schedules, fixings and risk rows
// return the same dates again and again. A miss near the date made last (a
// schedule's next date, most often) adds a cached timedelta to it, which
// skips the argument parsing of the constructors; any other miss calls the
// cached date.fromordinal. The interpreter lock guards all of it, and the
// cached objects live for the process.
handle type_caster<zadezozad::Date>::from_cpp(const zadezozad::Date& date, rv_policy, cleanup_list*) noexcept {
    using zadezozad::py::DateOut;
    DateOut& out = zadezozad::py::date_out();
    const std::int32_t serial = date.serial();
    DateOut::Slot& slot = out.slots[static_cast<std::uint32_t>(serial) & (DateOut::kSlots - 1)];
    if (slot.object != nullptr && slot.serial == serial) {
        Py_INCREF(slot.object);
        return slot.object;
    }
    PyObject* made = out.step_from_last(serial);
    if (made == nullptr) made = out.from_ordinal(serial);
    if (made == nullptr) return handle();
    out.remember(slot, serial, made);
    return made;
}

}  // namespace nanobind::detail
