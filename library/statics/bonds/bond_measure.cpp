#include "statics/bonds/bond_measure.hpp"

namespace zadezozad::bonds {

std::expected<BondMeasureTraits::Kind, core::VocabularyParseError> BondMeasureTraits::parse(std::string_view text) {
    static constexpr core::vocabulary::Word<Kind> kWords[] = {
        {"CleanGrossCurrentMarketPrice", CleanPrice},
        {"cleanprice", CleanPrice},
        {"clean", CleanPrice},
        {"DirtyGrossCurrentMarketPrice", DirtyPrice},
        {"dirtyprice", DirtyPrice},
        {"dirty", DirtyPrice},
        {"Yield", Yield},
        {"CreditSpread", CreditSpread},
        {"spread", CreditSpread},
    };
    return core::vocabulary::parse_word<Kind>(text, "bond measure", kWords);
}

}  // namespace zadezozad::bonds
