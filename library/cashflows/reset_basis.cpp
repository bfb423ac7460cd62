#include "cashflows/reset_basis.hpp"

#include <array>

namespace zadezozad::cashflows {

namespace {
using core::vocabulary::Word;
constexpr std::array<Word<ResetBasis>, 4> kWords{{
    {"start", ResetBasis::AccrualStart},
    {"accrual_start", ResetBasis::AccrualStart},
    {"end", ResetBasis::AccrualEnd},
    {"accrual_end", ResetBasis::AccrualEnd},
}};
}  // namespace

std::string_view code(ResetBasis basis) { return basis == ResetBasis::AccrualEnd ? "end" : "start"; }

std::expected<ResetBasis, core::VocabularyParseError> parse_reset_basis(std::string_view text) {
    return core::vocabulary::parse_word<ResetBasis>(text, "reset basis", kWords);
}

}  // namespace zadezozad::cashflows
