#pragma once

#include <nanobind/nanobind.h>

#include <expected>
#include <string_view>

#include "core/doc_value.hpp"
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

// The value, or KorvaneError with the reading error's message.
template <class T>
T unwrap_doc(std::expected<T, core::DocError>&& result) {
    if (!result) raise_korvane(std::move(result.error().message));
    return std::move(*result);
}

}  // namespace zadezozad::py
