#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/vocabulary.hpp"
#include "statics/time/closed_set.hpp"

namespace zadezozad::bonds {

struct CouponTypeTraits {
    enum Kind : std::uint8_t { Fixed, Float, Struct };
    static constexpr std::string_view kCodes[] = {"Fixed", "Float", "Struct"};
    static constexpr std::string_view kNames[] = {"Fixed", "Float", "Struct"};
    using ParseError = core::VocabularyParseError;
    // Codes and aliases compared after the vocabulary normaliser; the error
    // lists every accepted spelling.
    static std::expected<Kind, ParseError> parse(std::string_view text);
};

// The coupon type of a bond.
using CouponType = time::ClosedSet<CouponTypeTraits>;

}  // namespace zadezozad::bonds
