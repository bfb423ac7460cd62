#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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

// Reads `text` as JSON and hands the tree to `read`, a document reader of one
// type; a failure of either step is its message with the position suffix.
template <class Read>
auto read_json_document(std::string_view text, Read&& read)
    -> std::expected<typename std::invoke_result_t<Read, const DocValue&>::value_type, std::string> {
    auto tree = read_json(text);
    if (!tree) return std::unexpected(json_error_text(text, tree.error()));
    auto document = std::forward<Read>(read)(*tree);
    if (!document) return std::unexpected(json_error_text(text, document.error()));
    return std::move(*document);
}

}  // namespace zadezozad::core
