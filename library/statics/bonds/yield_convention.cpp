#include "statics/bonds/yield_convention.hpp"

namespace zadezozad::bonds {

std::expected<YieldConventionTraits::Kind, core::VocabularyParseError> YieldConventionTraits::parse(std::string_view text) {
    static constexpr core::vocabulary::Word<Kind> kWords[] = {
        {"Default", Default},
        {"UsStreet", UsStreet},
        {"ust", UsStreet},
        {"DeGovt", DeGovt},
        {"bund", DeGovt},
        {"UkGilt", UkGilt},
        {"gilt", UkGilt},
    };
    return core::vocabulary::parse_word<Kind>(text, "yield convention", kWords);
}

}  // namespace zadezozad::bonds
