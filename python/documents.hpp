#pragma once

#include <nanobind/nanobind.h>

#include <expected>
#include <string_view>

#include "core/doc_value.hpp"
#include "core/doc_writer.hpp"
#include "core/json_writer.hpp"
#include "errors.hpp"

// Documents as plain Python values: dicts (keys in writing order), lists,
// str, int, float, bool and None, read from any mapping and sequence.
namespace zadezozad::py {

// Reads Python values into a document tree. Mappings need str keys ("dict
// keys must have type str") and may not yield a key twice ("duplicate field
// `k`"); str and bytes are never sequences; sets are kept apart (they have no
// order); other objects are kept as foreign values and refused where read.
// Containers nest at most core::kDocumentDepthLimit deep ("recursion limit
// exceeded"), which also refuses a container that holds itself. A failure of
// the objects' own Python code is raised as KorvaneError naming it, except
// KeyboardInterrupt and SystemExit, which pass through.
core::DocValue document_from_python(nanobind::handle obj);

// A new dict / list / str / int / float / bool / None tree.
nanobind::object document_to_python(const core::DocValue& value);

// Builds the Python values of a document as it is written: dicts with their
// keys in writing order, lists, str, int, float (NaN and infinities kept),
// bool and None.
class PythonWriter final : public core::DocWriter {
public:
    void begin_object() override;
    void end_object() override { open_.pop_back(); }
    void begin_array() override;
    void end_array() override { open_.pop_back(); }
    void key(std::string_view name) override;
    void string(std::string_view text) override;
    void number(double value) override;
    void integer(std::int64_t value) override;
    void boolean(bool value) override;
    void null() override;

    nanobind::object take() { return std::move(root_); }

private:
    void place(nanobind::object value, bool container);

    nanobind::object root_;
    std::vector<nanobind::object> open_;
    nanobind::object pending_key_;
};

// The Python values of whatever `write(writer)` emits.
template <class F>
nanobind::object python_document(F&& write) {
    PythonWriter writer;
    write(writer);
    return writer.take();
}

// Binds `to_dict(id=None)` and `to_json(id=None)` of a master over one export,
// `write(self, id, writer)`, so the dict and the JSON text of a master hold
// the same document. `dict_doc` is the docstring of `to_dict`.
template <class Master, class Write>
void def_document_exports(nanobind::class_<Master>& cls, Write write, const char* dict_doc) {
    namespace nb = nanobind;
    using namespace nb::literals;
    cls.def(
           "to_dict",
           [write](const Master& self, nb::handle id) {
               return python_document([&](core::DocWriter& w) { write(self, id, w); });
           },
           "id"_a.none() = nb::none(), nb::sig("def to_dict(self, id: str | None = None) -> _Document"), dict_doc)
        .def(
            "to_json",
            [write](const Master& self, nb::handle id) {
                return core::to_json([&](core::DocWriter& w) { write(self, id, w); });
            },
            "id"_a.none() = nb::none(), nb::sig("def to_json(self, id: str | None = None) -> str"),
            "The same document as `to_dict`, as pretty-printed JSON text.");
}

// The value, or KorvaneError with the reading error's message.
template <class T>
T unwrap_doc(std::expected<T, core::DocError>&& result) {
    if (!result) raise_korvane(std::move(result.error().message));
    return std::move(*result);
}

}  // namespace zadezozad::py
