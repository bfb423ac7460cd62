#include "core/refusal_hint.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/vocabulary.hpp"

namespace zadezozad::core::vocabulary {

namespace {

// Up to this many codes a refusal lists them all; above it, it names one.
constexpr std::size_t kListedCodes = 8;
constexpr std::size_t kLongestSuggested = 64;

// The normal form with the separators of codes ("/", ".") dropped too, so
// that "ACT365F" and "ACT/365.FIXED" compare on their letters and digits.
std::string key(std::string_view text) {
    std::string out = normalize(text);
    std::erase_if(out, [](char c) { return c == '/' || c == '.'; });
    return out;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// An abbreviation keeps the code's first character and the rest of its
// characters in order ("ACT365F" of "ACT365FIXED").
bool abbreviates(std::string_view shorter, std::string_view code) {
    if (shorter.empty() || code.empty() || shorter.front() != code.front()) return false;
    std::size_t at = 0;
    for (const char c : code) {
        if (at < shorter.size() && shorter[at] == c) ++at;
    }
    return at == shorter.size();
}

// How closely an input and a code are related, closest first: the code
// itself, the code typed in full with one stray character after it ("USNYC" of
// "USNY") or short of its last character ("TARGE" of "TARGET"), an
// abbreviation, and last only an edit distance.
enum class Kinship { Same, OneOff, Abbreviated, Distant };

Kinship kinship(std::string_view wanted, std::string_view code) {
    if (wanted == code) return Kinship::Same;
    const bool code_then_one = wanted.size() == code.size() + 1 && wanted.starts_with(code);
    const bool code_less_last = wanted.size() + 1 == code.size() && code.starts_with(wanted);
    if (!code.empty() && !wanted.empty() && (code_then_one || code_less_last)) return Kinship::OneOff;
    return abbreviates(wanted, code) ? Kinship::Abbreviated : Kinship::Distant;
}

std::optional<std::string_view> nearest(std::string_view given, std::span<const std::string_view> accepted) {
    // No code is near a long text, and measuring one against every code would
    // cost its length times theirs.
    if (given.size() > kLongestSuggested) return std::nullopt;
    const std::string wanted = key(given);
    if (wanted.empty()) return std::nullopt;
    std::optional<std::string_view> best;
    std::size_t best_distance = 0;
    Kinship best_kinship = Kinship::Distant;
    for (const std::string_view code : accepted) {
        const std::string candidate = key(code);
        const Kinship related = kinship(wanted, candidate);
        const std::size_t distance = edit_distance(wanted, candidate);
        const bool better = !best || related < best_kinship || (related == best_kinship && distance < best_distance);
        if (better) {
            best = code;
            best_distance = distance;
            best_kinship = related;
        }
    }
    // A code that shares under about two thirds of its text with the input is
    // no suggestion.
    if (best && best_kinship == Kinship::Distant && best_distance * 3 > std::max<std::size_t>(wanted.size(), 3)) {
        return std::nullopt;
    }
    return best;
}

}  // namespace

std::string refusal_hint(std::string_view given, std::span<const std::string_view> accepted) {
    if (accepted.empty()) return {};
    if (accepted.size() <= kListedCodes) return fmt::format("expected one of: {}", fmt::join(accepted, ", "));
    const std::optional<std::string_view> code = nearest(given, accepted);
    return code ? fmt::format("did you mean '{}'?", *code) : std::string();
}

std::string with_refusal_hint(std::string designed, std::string_view given,
                              std::span<const std::string_view> accepted) {
    const std::string hint = refusal_hint(given, accepted);
    return hint.empty() ? designed : designed + "; " + hint;
}

}  // namespace zadezozad::core::vocabulary
