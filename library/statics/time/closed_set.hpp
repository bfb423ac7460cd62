#pragma once

#include <cstdint>
#include <expected>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "statics/time/ascii_case.hpp"

namespace zadezozad::time {

// The shape every one-byte closed vocabulary shares: a value of the
// enumeration `Traits::Kind` whose ordinal is its stored code, with a
// canonical code, a debug name and a parser.
//
// Traits supplies `enum Kind : std::uint8_t`, the tables `kCodes` and
// `kNames` in member order, `using ParseError`, and
// `static std::expected<Kind, ParseError> parse(std::string_view)`. The
// members are reached through the set itself (`Compounding::Simple`).
template <class Traits>
class ClosedSet : public Traits {
public:
    using Kind = typename Traits::Kind;
    using ParseError = typename Traits::ParseError;
    static constexpr std::size_t kCount = std::size(Traits::kCodes);

    constexpr ClosedSet(Kind kind) : kind_(kind) {}  // NOLINT: members convert implicitly
    constexpr operator Kind() const { return kind_; }  // NOLINT: so that switch works
    constexpr Kind kind() const { return kind_; }
    constexpr std::uint8_t ordinal() const { return kind_; }

    static std::expected<ClosedSet, ParseError> from_str(std::string_view text) {
        auto kind = Traits::parse(text);
        if (!kind) return std::unexpected(std::move(kind.error()));
        return ClosedSet(*kind);
    }

    constexpr std::string_view code() const { return Traits::kCodes[kind_]; }
    constexpr std::string_view debug() const { return Traits::kNames[kind_]; }

private:
    Kind kind_;
};

namespace detail {

// The member whose code equals `text` up to ASCII case; none when nothing
// matches.
template <class Kind, std::size_t N>
std::optional<Kind> match_code(std::string_view text, const std::string_view (&codes)[N]) {
    for (std::size_t k = 0; k < N; ++k) {
        if (ascii_iequals(codes[k], text)) return static_cast<Kind>(k);
    }
    return std::nullopt;
}

}  // namespace detail

}  // namespace zadezozad::time
