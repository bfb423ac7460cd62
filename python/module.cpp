// The extension module's entry point. It builds the module once per process,
// only in the first interpreter that imports it, and registers every class
// and function in one fixed order, which is the order of __all__.

#include <nanobind/nanobind.h>

#include <atomic>
#include <cstdint>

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

// Appends to __all__ (creating it on first use) and checks that the binder set
// the attribute it promised.
void add_name(nb::module_& module, const char* name) {
    if (!nb::hasattr(module, "__all__")) nb::setattr(module, "__all__", nb::list());
    nb::object all = module.attr("__all__");
    if (!nb::isinstance<nb::list>(all)) throw nb::type_error("module __all__ is not a list");
    nb::borrow<nb::list>(all).append(nb::str(name));
    if (!nb::hasattr(module, name)) {
        throw std::runtime_error(std::string("registration of ") + name + " did not bind it");
    }
}

int run_module_body(PyObject* module_object) {
    try {
        nb::module_ module = nb::borrow<nb::module_>(module_object);
        // Types, functions and the module live until the process ends by
        // design, so nanobind's exit-time leak report would only be noise.
        nb::set_leak_warnings(false);
        register_error_translator();
        for (const Registration& registration : kRegistrations) {
            if (registration.bind == nullptr) continue;  // area not built yet
            registration.bind(module);
            add_name(module, registration.name);
        }
        PyObject* korvane = korvane_error_type();
        if (korvane == nullptr) throw nb::python_error();
        nb::setattr(module, "KorvaneError", nb::handle(korvane));
        add_name(module, "KorvaneError");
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
