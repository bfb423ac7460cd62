#include "statics/bonds/counterparty_type.hpp"

namespace zadezozad::bonds {

std::expected<CounterpartyTypeTraits::Kind, core::VocabularyParseError> CounterpartyTypeTraits::parse(std::string_view text) {
    static constexpr core::vocabulary::Word<Kind> kWords[] = {
        {"Bank", Bank},
        {"Corporate", Corporate},
        {"corp", Corporate},
        {"Sovereign", Sovereign},
        {"sov", Sovereign},
        {"Fund", Fund},
        {"Ccp", Ccp},
        {"Other", Other},
    };
    return core::vocabulary::parse_word<Kind>(text, "counterparty type", kWords);
}

}  // namespace zadezozad::bonds
