// The tape handle of the package's `tape()` context manager, and the
// library version.

#include <nanobind/nanobind.h>

#include <fmt/format.h>

#include <memory>
#include <thread>

#include "binders.hpp"
#include "core/recording_tape.hpp"
#include "errors.hpp"

namespace nb = nanobind;

namespace zadezozad::py {
namespace {

// Keeps a tape active on its owner thread until Python collects the handle.
// A handle made while a tape is already active owns nothing (inert), so nested
// `tape()` blocks keep recording onto the outer tape.
class TapeHandle {
public:
    TapeHandle() : owner_(std::this_thread::get_id()) {
        if (active_tape_or_null() != nullptr) return;
        tape_ = std::make_unique<Tape>();
        (void)activate_tape(*tape_);
    }
    TapeHandle(const TapeHandle&) = delete;
    TapeHandle& operator=(const TapeHandle&) = delete;

    ~TapeHandle() {
        if (std::this_thread::get_id() != owner_) {
            // Releasing here would clear another thread's pointer; the tape
            // stays allocated and active on its owner thread instead.
            (void)tape_.release();
            report_foreign_drop();
            return;
        }
        if (tape_) deactivate_tape(*tape_);
    }

private:
    static void report_foreign_drop() {
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        PyErr_SetString(PyExc_RuntimeError,
                        "zadezozad::py::TapeHandle is unsendable, but is being dropped on another thread");
        PyErr_WriteUnraisable(nullptr);
        PyErr_Restore(type, value, traceback);
    }

    std::unique_ptr<Tape> tape_;
    std::thread::id owner_;
};

}  // namespace

void bind_version(nb::module_& m) {
    m.def("version", [] { return ZADEZOZAD_VERSION; }, nb::sig("def version() -> str"),
          "The version of the pricing library.");
}

void bind_tape_activate(nb::module_& m) {
    m.def("_tape_activate", [] { return new TapeHandle(); }, nb::rv_policy::take_ownership,
          nb::sig("def _tape_activate() -> _TapeHandle"),
          "Make a recording tape active on the calling thread until the returned handle is collected.\n\n"
          "Private to `zadezozad.tape()`; a nested call returns an inert handle.");
}

void bind_TapeHandle(nb::module_& m) {
    nb::class_<TapeHandle> cls(m, "_TapeHandle",
                               "Opaque handle to a recording tape that is active on its thread. The tape is "
                               "released when Python collects the handle. Private to the `tape()` context "
                               "manager.");
    refuse_construction(cls, "_TapeHandle", "use zadezozad.tape()");
}

}  // namespace zadezozad::py
