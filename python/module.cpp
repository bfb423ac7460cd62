// The extension module's entry point. It builds the module once per process,
// only in the first interpreter that imports it, and registers every class
// and function in one fixed order, which is the order of __all__.

#include <nanobind/nanobind.h>

#include <atomic>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>

#include "binders.hpp"
#include "core/panic.hpp"
#include "errors.hpp"

namespace nb = nanobind;

namespace zadezozad::py {
namespace {

struct Registration {
    const char* name;
    void (*bind)(nb::module_&);
};

#include "registration_table.inc"

PyModuleDef g_module_definition = {
    PyModuleDef_HEAD_INIT,
    "_core",
    "The extension module of the zadezozad package. It only registers the library's classes and "
    "functions; import them from `zadezozad`.",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

std::atomic<std::int64_t> g_interpreter{-1};
PyObject* g_module = nullptr;

void raise_pending_or_system_error() {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
}

// Type objects are created once per process. A later import attempt after a
// failed one binds the types it already has instead of creating them again;
// functions are made anew, bound to the new module. The references are
// never released: the types outlive the interpreter's own teardown.
PyObject* g_types[std::size(kRegistrations)] = {};

void register_entry(nb::module_& module, nb::list& all, std::size_t index) {
    const Registration& registration = kRegistrations[index];
    all.append(nb::str(registration.name));
    if (g_types[index] != nullptr) {
        nb::setattr(module, registration.name, nb::handle(g_types[index]));
        return;
    }
    registration.bind(module);
    if (!nb::hasattr(module, registration.name)) {
        throw std::runtime_error(std::string("registration of ") + registration.name + " did not bind it");
    }
    nb::object bound = module.attr(registration.name);
    if (PyType_Check(bound.ptr())) g_types[index] = bound.release().ptr();
}

int run_module_body(PyObject* module_object) {
    try {
        nb::module_ module = nb::borrow<nb::module_>(module_object);
        // Types, functions and the module live until the process ends by
        // design, so nanobind's exit-time leak report would only be noise.
        nb::set_leak_warnings(false);
        register_error_translator();
        // The module object is new, so __all__ starts empty and fills in
        // registration order.
        nb::list all;
        nb::setattr(module, "__all__", all);
        for (std::size_t index = 0; index < std::size(kRegistrations); ++index) {
            if (kRegistrations[index].bind == nullptr) continue;  // area not built yet
            register_entry(module, all, index);
        }
        PyObject* korvane = korvane_error_type();
        if (korvane == nullptr) throw nb::python_error();
        all.append(nb::str("KorvaneError"));
        nb::setattr(module, "KorvaneError", nb::handle(korvane));
        return 0;
    } catch (nb::python_error& e) {
        e.restore();
    } catch (const InternalError& e) {
        PyErr_SetString(panic_exception_type(), e.what());
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    }
    return -1;
}

}  // namespace
}  // namespace zadezozad::py

extern "C" NB_EXPORT PyObject* PyInit__core();

extern "C" PyObject* PyInit__core() {
    using namespace zadezozad::py;
    const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id == -1) {
        raise_pending_or_system_error();
        return nullptr;
    }
    std::int64_t recorded = -1;
    if (!g_interpreter.compare_exchange_strong(recorded, id) && recorded != id) {
        PyErr_SetString(PyExc_ImportError,
                        "zadezozad._core does not support sub-interpreters: it can only be imported by the "
                        "first interpreter of a process that imported it");
        return nullptr;
    }
    if (g_module != nullptr) return Py_NewRef(g_module);

    nanobind::detail::init(NB_DOMAIN_STR);
    PyObject* module = PyModule_Create2(&g_module_definition, PYTHON_ABI_VERSION);
    if (module == nullptr) {
        raise_pending_or_system_error();
        return nullptr;
    }
    if (run_module_body(module) != 0) {
        Py_DECREF(module);
        return nullptr;
    }
    if (g_module == nullptr) {
        g_module = module;
    } else {
        Py_DECREF(module);
    }
    return Py_NewRef(g_module);
}
