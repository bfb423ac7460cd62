/*
 * Converts duration kinds to and from their text codes, with parsing driven by a word table.
 */
#include "instruments/rates/bonds/duration_kind.hpp"

#include <array>

namespace zadezozad::instruments {

namespace {
using core::vocabulary::Word;
constexpr std::array<Word<DurationKind>, 2> kWords{{
    {"modified", DurationKind::Modified},
    {"macaulay", DurationKind::Macaulay},
}};
}  // namespace

// Spellings must match `kWords`, or a written code would not parse back; anything but Macaulay
// yields "modified".
std::string_view code(DurationKind kind) { return kind == DurationKind::Macaulay ? "macaulay" : "modified"; }

std::expected<DurationKind, core::VocabularyParseError> parse_duration_kind(std::string_view text) {
    return core::vocabulary::parse_word<DurationKind>(text, "duration kind", kWords);
}

}  // namespace zadezozad::instruments
