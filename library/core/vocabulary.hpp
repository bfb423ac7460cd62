#pragma once

#include <expected>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zadezozad::core::vocabulary {

// The normal form in which vocabulary words are compared: ASCII blanks
// (space, tab, line feed, form feed, carriage return), "-" and "_" dropped and
// ASCII letters upper-cased. Everything else, vertical tab and non-ASCII text
// included, is kept as it is.
std::string normalize(std::string_view text);

// The failure of every word-list parser: what was given, which vocabulary,
// and the spellings it accepts, in the parser's order.
struct VocabularyParseError {
    std::string text;
    std::string kind;
    std::vector<std::string> accepted;

    std::string display() const;
};

// One accepted spelling and the value it stands for.
template <class T>
struct Word {
    std::string_view spelling;
    T value;
};

// Compares the normalised input with each normalised spelling in order; the
// first match decides.
template <class T>
std::expected<T, VocabularyParseError> parse_word(std::string_view text, std::string_view kind,
                                                  std::span<const Word<T>> words) {
    const std::string wanted = normalize(text);
    for (const Word<T>& word : words) {
        if (normalize(word.spelling) == wanted) return word.value;
    }
    VocabularyParseError error{std::string(text), std::string(kind), {}};
    error.accepted.reserve(words.size());
    for (const Word<T>& word : words) error.accepted.emplace_back(word.spelling);
    return std::unexpected(std::move(error));
}

}  // namespace zadezozad::core::vocabulary

namespace zadezozad::core {
using vocabulary::VocabularyParseError;
}
