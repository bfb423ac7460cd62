#include "statics/indices/index_interpolation.hpp"

#include <array>

namespace zadezozad::indices {

namespace {
using core::vocabulary::Word;
// "interp" is an accepted alias and is listed in the error like the others.
constexpr std::array<Word<IndexInterpolation>, 3> kWords{{
    {"Month", IndexInterpolation::Month},
    {"Interpolated", IndexInterpolation::Interpolated},
    {"interp", IndexInterpolation::Interpolated},
}};
}  // namespace

std::expected<IndexInterpolation, core::VocabularyParseError> index_interpolation_from_str(
    std::string_view text) {
    return core::vocabulary::parse_word<IndexInterpolation>(text, "index interpolation", kWords);
}

std::string_view debug_name(IndexInterpolation interpolation) {
    return interpolation == IndexInterpolation::Month ? "Month" : "Interpolated";
}

}  // namespace zadezozad::indices
