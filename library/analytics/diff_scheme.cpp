/*
 * Converts the difference scheme to and from its text and decides whether a bump size is usable.
 * Parsing reads kWords while code spells the words itself, so a new scheme has to be added to
 * both.
 */
#include "analytics/diff_scheme.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

namespace zadezozad::analytics {

namespace {
using core::vocabulary::Word;
constexpr std::array<Word<DiffScheme>, 2> kWords{{
    {"Central", DiffScheme::Central},
    {"OneSided", DiffScheme::OneSided},
}};
}  // namespace

std::string_view code(DiffScheme scheme) { return scheme == DiffScheme::OneSided ? "OneSided" : "Central"; }

std::expected<DiffScheme, core::VocabularyParseError> parse_diff_scheme(std::string_view text) {
    return core::vocabulary::parse_word<DiffScheme>(text, "difference scheme", kWords);
}

std::optional<std::string> bump_refusal(std::string_view what, double bump) {
    // Only the magnitude is bounded, so -1e-4 passes just as 1e-4 does; zero fails the lower
    // bound, NaN and infinities fail isfinite.
    if (std::isfinite(bump) && std::abs(bump) >= kMinBump && std::abs(bump) <= kMaxBump) return std::nullopt;
    static_assert(kMinBump == 1e-8 && kMaxBump == 1.0, "the text below names the bounds in basis points");
    return fmt::format("{} {} must be finite and non-zero with a magnitude from {} to {} (0.0001 bp to 10000 bp): "
                       "the differences divide by it, the central second difference by its square",
                       what, bump, kMinBump, kMaxBump);
}

}  // namespace zadezozad::analytics
