#include "statics/bonds/indexation_style.hpp"

namespace zadezozad::bonds {

std::expected<IndexationStyleTraits::Kind, core::VocabularyParseError> IndexationStyleTraits::parse(std::string_view text) {
    static constexpr core::vocabulary::Word<Kind> kWords[] = {
        {"CapitalIndexed", CapitalIndexed},
        {"capital", CapitalIndexed},
        {"InterestIndexed", InterestIndexed},
        {"interest", InterestIndexed},
    };
    return core::vocabulary::parse_word<Kind>(text, "indexation style", kWords);
}

}  // namespace zadezozad::bonds
