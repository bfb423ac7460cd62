#include "statics/bonds/price_basis.hpp"

namespace zadezozad::bonds {

std::expected<PriceBasisTraits::Kind, core::VocabularyParseError> PriceBasisTraits::parse(std::string_view text) {
    static constexpr core::vocabulary::Word<Kind> kWords[] = {
        {"clean", Clean},
        {"dirty", Dirty},
    };
    return core::vocabulary::parse_word<Kind>(text, "price basis", kWords);
}

}  // namespace zadezozad::bonds
