#include "convert.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zadezozad::py {

namespace {

// The proleptic Gregorian ordinal of 1970-01-01, the day our serials count
// from: date.toordinal() is the serial plus this.
constexpr long kEpochOrdinal = 719163;

// What the date conversions call, looked up once per process. Every member
// is a strong reference kept for the life of the process.
struct DateApi {
    PyObject* type = nullptr;            // datetime.date
    PyObject* timedelta = nullptr;       // datetime.timedelta
    PyObject* toordinal = nullptr;       // the method descriptor date.toordinal
    PyObject* fromordinal = nullptr;     // the bound class method date.fromordinal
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
        }
        loaded->toordinal_name = PyUnicode_InternFromString("toordinal");
        if (loaded->type == nullptr || loaded->timedelta == nullptr || loaded->toordinal == nullptr ||
            loaded->fromordinal == nullptr || loaded->toordinal_name == nullptr) {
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

// The dates handed to Python. Dates are immutable, so one made for a serial
// is handed out again while it stays in its slot of a direct-mapped cache
// (8192 slots: any 22 years of consecutive days without a collision), since
// schedules, fixings and risk rows return the same dates again and again.
// A miss adds a cached timedelta of under kBlock days to the anchor of its
// block, a date made once per block of kBlock days: that skips the argument
// parsing of the constructors and date.fromordinal. Used under the
// interpreter lock only; it keeps its objects for the life of the process.
class DateOut {
public:
    // A new reference to the date, or null with a Python error set.
    PyObject* get(Date date) {
        const std::int32_t serial = date.serial();
        Slot& slot = slots_[static_cast<std::uint32_t>(serial) & (kSlots - 1)];
        if (slot.object == nullptr || slot.serial != serial) {
            PyObject* made = make(serial);
            if (made == nullptr) return nullptr;
            Py_XDECREF(slot.object);
            slot = Slot{serial, made};
        }
        Py_INCREF(slot.object);
        return slot.object;
    }

private:
    static constexpr std::size_t kSlots = 8192;
    static constexpr std::int32_t kBlock = 800;
    struct Slot {
        std::int32_t serial = 0;
        PyObject* object = nullptr;  // a strong reference
    };

    PyObject* make(std::int32_t serial) {
        const DateApi* api = date_api();
        if (api == nullptr) {
            PyErr_SetString(PyExc_ImportError, "the datetime module is not available");
            return nullptr;
        }
        const std::int64_t offset = static_cast<std::int64_t>(serial) - Date::min().serial();
        const auto block = static_cast<std::size_t>(offset / kBlock);
        const auto days = static_cast<std::size_t>(offset % kBlock);
        if (anchors_.empty()) anchors_.resize(static_cast<std::size_t>((Date::max() - Date::min()) / kBlock) + 1);
        PyObject*& anchor = anchors_[block];
        if (anchor == nullptr) {
            anchor = call_with_long(api->fromordinal, serial - static_cast<std::int32_t>(days) + kEpochOrdinal);
            if (anchor == nullptr) return nullptr;
        }
        if (days == 0) {
            Py_INCREF(anchor);
            return anchor;
        }
        PyObject*& delta = deltas_[days];
        if (delta == nullptr) {
            delta = call_with_long(api->timedelta, static_cast<long>(days));
            if (delta == nullptr) return nullptr;
        }
        return PyNumber_Add(anchor, delta);
    }

    static PyObject* call_with_long(PyObject* callable, long value) {
        PyObject* argument = PyLong_FromLong(value);
        if (argument == nullptr) return nullptr;
        PyObject* result = PyObject_Vectorcall(callable, &argument, 1, nullptr);
        Py_DECREF(argument);
        return result;
    }

    std::array<Slot, kSlots> slots_{};
    std::vector<PyObject*> anchors_;            // by block, made on first use
    std::array<PyObject*, kBlock> deltas_{};  // timedelta(days=k), made on first use
};

DateOut& date_out() {
    static DateOut* const out = new DateOut;  // holds Python objects: never destroyed
    return *out;
}

}  // namespace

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

handle type_caster<zadezozad::Date>::from_cpp(const zadezozad::Date& date, rv_policy, cleanup_list*) noexcept {
    return zadezozad::py::date_out().get(date);
}

}  // namespace nanobind::detail
