#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/doc_value.hpp"

namespace zadezozad::core {

// Reads one JSON value (standard grammar, nothing but white space after it)
// into a document tree. Arrays and objects nest at most kDocumentDepthLimit
// deep; a key repeated within one object is refused ("duplicate field `k`");
// a number without fraction or exponent is an integer when it fits in 64
// bits. The error carries the offset at which the fault was found.
std::expected<DocValue, DocError> read_json(std::string_view text);

// " at line {} column {}" for an offset into `text`: lines count from 1,
// columns count the bytes of the line up to the offset.
std::string json_position(std::string_view text, std::uint32_t offset);

// The message of a JSON reading error with its position suffix.
std::string json_error_text(std::string_view text, const DocError& error);

}  // namespace zadezozad::core
