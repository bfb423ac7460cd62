#include "errors.hpp"

#include <string>
#include <string_view>

#include "core/debug_quote.hpp"
#include "core/message_cut.hpp"
#include "core/panic.hpp"

namespace nb = nanobind;

namespace zadezozad::py {

namespace {

// Created on first need and kept for the life of the process. A failed
// creation (out of memory) is not cached, so a later call tries again.
PyObject* exception_type(PyObject*& slot, const char* name, const char* doc, PyObject* base) {
    if (slot == nullptr) slot = PyErr_NewExceptionWithDoc(name, doc, base, nullptr);
    return slot;
}

// Messages echo user text, so their control characters are escaped: a NUL
// would otherwise end the message early and name a text the user never gave.
void set_error(PyObject* type, PyObject* fallback, std::string_view message) {
    if (type == nullptr) {
        PyErr_Clear();
        type = fallback;
    }
    const std::string shown = core::cut_long_message(core::escape_controls(message));
    PyObject* text = PyUnicode_DecodeUTF8(shown.data(), static_cast<Py_ssize_t>(shown.size()), "replace");
    if (text == nullptr) return;  // the decoder's own error (out of memory) stands
    PyErr_SetObject(type, text);
    Py_DECREF(text);
}

}  // namespace

PyObject* korvane_error_type() {
    static PyObject* type = nullptr;
    return exception_type(type, "zadezozad.KorvaneError",
                          "The base domain error of zadezozad. It subclasses ValueError, so `except ValueError` "
                          "catches every rejected input or unusable state.",
                          PyExc_ValueError);
}

PyObject* panic_exception_type() {
    static PyObject* type = nullptr;
    return exception_type(type, "zadezozad.PanicException",
                          "A broken internal invariant of the library. No operation relies on it: reaching it "
                          "marks a limit of the operation, not a result.",
                          PyExc_BaseException);
}

void register_error_translator() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    nb::register_exception_translator([](const std::exception_ptr& error, void*) {
        try {
            std::rethrow_exception(error);
        } catch (const KorvaneException& e) {
            set_error(korvane_error_type(), PyExc_ValueError, e.message());
        } catch (const InternalError& e) {
            set_error(panic_exception_type(), PyExc_SystemError, e.what());
        }
    });
}

void finish_public_class(nb::handle cls) { nb::setattr(cls, "__module__", nb::str("zadezozad")); }

void append_class_doc(nb::handle cls, const std::string& paragraph) {
    const nb::object doc = nb::getattr(cls, "__doc__", nb::none());
    std::string text = nb::isinstance<nb::str>(doc) ? std::string(nb::borrow<nb::str>(doc).c_str()) : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (!text.empty()) text += "\n\n";
    nb::setattr(cls, "__doc__", nb::str((text + paragraph).c_str()));
}

}  // namespace zadezozad::py
