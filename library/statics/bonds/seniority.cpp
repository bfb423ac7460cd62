#include "statics/bonds/seniority.hpp"

namespace zadezozad::bonds {

std::expected<SeniorityTraits::Kind, core::VocabularyParseError> SeniorityTraits::parse(std::string_view text) {
    static constexpr core::vocabulary::Word<Kind> kWords[] = {
        {"SeniorSec", SeniorSec},
        {"SeniorUnSec", SeniorUnSec},
        {"SubTier1", SubTier1},
        {"SubTier2", SubTier2},
        {"SubLowerTier2", SubLowerTier2},
        {"SubTier3", SubTier3},
        {"Other", Other},
    };
    return core::vocabulary::parse_word<Kind>(text, "seniority", kWords);
}

}  // namespace zadezozad::bonds
