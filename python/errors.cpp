#include "errors.hpp"

#include <new>
#include <stdexcept>

#include "core/panic.hpp"

namespace nb = nanobind;

namespace zadezozad::py {

PyObject* korvane_error_type() {
    // Created once per process and never released, like the module's classes.
    static PyObject* type = PyErr_NewExceptionWithDoc(
        "zadezozad.KorvaneError",
        "The base domain error of zadezozad. It subclasses ValueError, so `except ValueError` catches "
        "every rejected input or unusable state.",
        PyExc_ValueError, nullptr);
    return type;
}

PyObject* panic_exception_type() {
    static PyObject* type = PyErr_NewExceptionWithDoc(
        "zadezozad.PanicException",
        "A broken internal invariant of the library. No operation relies on it: reaching it marks a "
        "limit of the operation, not a result.",
        PyExc_BaseException, nullptr);
    return type;
}

void register_error_translator() {
    nb::register_exception_translator([](const std::exception_ptr& error, void*) {
        try {
            std::rethrow_exception(error);
        } catch (const KorvaneException& e) {
            PyErr_SetString(korvane_error_type(), e.what());
        } catch (const InternalError& e) {
            PyErr_SetString(panic_exception_type(), e.what());
        }
    });
}

void finish_public_class(nb::handle cls) { nb::setattr(cls, "__module__", nb::str("zadezozad")); }

}  // namespace zadezozad::py
