#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/vocabulary.hpp"

namespace zadezozad::cashflows {

// The accrual boundary a term fixing is offset from: the start (fixing in
// advance) or the end (in arrears).
enum class ResetBasis : std::uint8_t { AccrualStart, AccrualEnd };

std::string_view code(ResetBasis basis);
std::expected<ResetBasis, core::VocabularyParseError> parse_reset_basis(std::string_view text);

}  // namespace zadezozad::cashflows
