#include "market/delta_convention.hpp"

#include <array>

namespace zadezozad::market {

namespace {
using core::vocabulary::Word;
constexpr std::array<std::string_view, 4> kCodes{"spot", "forward", "spot_pa", "forward_pa"};
constexpr std::array<Word<DeltaConvention>, 6> kWords{{
    {"spot", DeltaConvention::Spot},
    {"forward", DeltaConvention::Forward},
    {"spot_pa", DeltaConvention::SpotPremiumAdjusted},
    {"spot_premium_adjusted", DeltaConvention::SpotPremiumAdjusted},
    {"forward_pa", DeltaConvention::ForwardPremiumAdjusted},
    {"forward_premium_adjusted", DeltaConvention::ForwardPremiumAdjusted},
}};
}  // namespace

std::string_view code(DeltaConvention convention) { return kCodes[static_cast<std::size_t>(convention)]; }

std::expected<DeltaConvention, core::VocabularyParseError> parse_delta_convention(std::string_view text) {
    return core::vocabulary::parse_word<DeltaConvention>(text, "delta convention", kWords);
}

}  // namespace zadezozad::market
