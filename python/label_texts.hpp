// Python strings for label texts the library shares between results, such as
// a calibration Jacobian's quote labels: a ladder read again through the same
// Jacobian hands out the same str objects instead of decoding every label anew.

#pragma once

#include <nanobind/nanobind.h>

#include <memory>
#include <string>

namespace zadezozad::py {

// The Python str of `*text`. Texts owned by the same object as recently read
// ones are served from a small cache kept per owner; the cache holds only weak
// references to owners, so a freed owner's entries are dropped, never matched.
// Call with the interpreter lock held.
nanobind::object shared_label_text(const std::shared_ptr<const std::string>& text);

}  // namespace zadezozad::py
