#include "statics/bonds/quote_units.hpp"

namespace zadezozad::bonds {

std::expected<QuoteUnitsTraits::Kind, core::VocabularyParseError> QuoteUnitsTraits::parse(std::string_view text) {
    static constexpr core::vocabulary::Word<Kind> kWords[] = {
        {"PercentOfPar", PercentOfPar},
        {"Amount", Amount},
        {"BasisPoints", BasisPoints},
        {"bp", BasisPoints},
        {"bps", BasisPoints},
    };
    return core::vocabulary::parse_word<Kind>(text, "quote units", kWords);
}

}  // namespace zadezozad::bonds
