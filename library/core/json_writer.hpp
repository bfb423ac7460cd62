#pragma once

#include <string>

#include "core/doc_value.hpp"

namespace zadezozad::core {

// The documents' JSON text: two spaces of indent per level, one member per
// line, "key": value, empty containers as {} and [], no final line break.
// Strings escape only the quote, the backslash and control characters; other
// text, non-ASCII and the solidus included, is written as UTF-8. Doubles use
// json_number; a non-finite one is written as null.
std::string write_json(const DocValue& document);

// The shortest digits that read back to `v`: plain notation with at least one
// decimal when the decimal exponent lies in -5..15 ("100.0", "0.00001"),
// otherwise d[.ddd]e±x ("1e+16", "2.5e-6"); "-0.0" keeps its sign.
void append_json_number(std::string& out, double v);

// The shortest digits that read back, never an exponent and no ".0" on whole
// numbers ("0.05", "100", "0.0000001"); "NaN", "inf" and "-inf" otherwise.
std::string plain_decimal(double v);

}  // namespace zadezozad::core
