#include "statics/time/accrual_compounding.hpp"

#include <array>

namespace zadezozad::time {

namespace {
using core::vocabulary::Word;
constexpr std::array<std::string_view, 3> kCodes{"Simple", "Compounded", "Continuous"};
// "compound" is an alias of long standing in trade files.
constexpr std::array<Word<AccrualCompounding>, 4> kWords{{
    {"Simple", AccrualCompounding::Simple},
    {"Compounded", AccrualCompounding::Compounded},
    {"compound", AccrualCompounding::Compounded},
    {"Continuous", AccrualCompounding::Continuous},
}};
}  // namespace

std::string_view code(AccrualCompounding compounding) { return kCodes[static_cast<std::size_t>(compounding)]; }

std::expected<AccrualCompounding, core::VocabularyParseError> parse_accrual_compounding(std::string_view text) {
    return core::vocabulary::parse_word<AccrualCompounding>(text, "accrual compounding", kWords);
}

}  // namespace zadezozad::time
