#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <functional>

namespace zadezozad::py {

// Objects of the class print as the one-line summary the library's
// `describe` gives (found beside the library type); `view` reaches the
// library value inside a binding wrapper.
template <class Class, class View = std::identity>
void bind_summary(Class& cls, View view = {}) {
    cls.def("__repr__", [view](const typename Class::Type& self) { return describe(view(self)); });
}

}  // namespace zadezozad::py
