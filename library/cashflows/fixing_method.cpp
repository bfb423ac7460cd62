#include "cashflows/fixing_method.hpp"

#include <array>

namespace zadezozad::cashflows {

namespace {
using core::vocabulary::Word;

// Indexed by the variant's index; the order is the variant's.
constexpr std::array<std::string_view, std::variant_size_v<FixingMethod>> kFamilies{
    "Ibor", "Compound", "Average", "RfrPaymentDelay", "RfrLookback", "RfrObservationShift", "RfrLockout",
};

constexpr std::array<Word<FixingMethod>, 3> kWords{{
    {"Compound", fixing::Compound{}},
    {"Average", fixing::Average{}},
    {"RfrPaymentDelay", fixing::RfrPaymentDelay{}},
}};
}  // namespace

std::string_view family(const FixingMethod& method) { return kFamilies[method.index()]; }

std::expected<FixingMethod, core::VocabularyParseError> parse_fixing_method(std::string_view text) {
    // The kind word tells the caller why "ibor" or "rfr_lookback" are refused.
    return core::vocabulary::parse_word<FixingMethod>(
        text, "fixing method (parameterized variants are constructed, not parsed)", kWords);
}

}  // namespace zadezozad::cashflows
