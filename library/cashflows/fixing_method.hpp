#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <variant>

#include "cashflows/reset_basis.hpp"
#include "core/vocabulary.hpp"

namespace zadezozad::cashflows {

// The ways a floating coupon takes its fixings. Only the parameter-free ones
// have a text form; the others are built with their parameters.
namespace fixing {

// One term fixing `lag` business days (negative looks back) off the `basis`
// boundary of the accrual period.
struct Ibor {
    std::int64_t lag = -2;
    ResetBasis basis = ResetBasis::AccrualStart;
    friend bool operator==(const Ibor&, const Ibor&) = default;
};
// The daily overnight rate compounded over the accrual period.
struct Compound {
    friend bool operator==(const Compound&, const Compound&) = default;
};
// The daily overnight rate averaged arithmetically over the accrual period.
struct Average {
    friend bool operator==(const Average&, const Average&) = default;
};
// Compounded overnight, paid after the end of the accrual period.
struct RfrPaymentDelay {
    friend bool operator==(const RfrPaymentDelay&, const RfrPaymentDelay&) = default;
};
// Compounded overnight, each rate observed `days` business days before the
// accrual day it weights.
struct RfrLookback {
    std::uint16_t days = 0;
    friend bool operator==(const RfrLookback&, const RfrLookback&) = default;
};
// Compounded overnight over an observation window shifted back by `days`
// business days (weights follow the shifted window).
struct RfrObservationShift {
    std::uint16_t days = 0;
    friend bool operator==(const RfrObservationShift&, const RfrObservationShift&) = default;
};
// Compounded overnight with the last `days` fixings locked to one rate.
struct RfrLockout {
    std::uint16_t days = 0;
    friend bool operator==(const RfrLockout&, const RfrLockout&) = default;
};

}  // namespace fixing

using FixingMethod = std::variant<fixing::Ibor, fixing::Compound, fixing::Average, fixing::RfrPaymentDelay,
                                  fixing::RfrLookback, fixing::RfrObservationShift, fixing::RfrLockout>;

// The variant's name ("Ibor", "Compound", ..., "RfrLockout"), without parameters.
std::string_view family(const FixingMethod& method);

// Reads the parameter-free methods only: Compound, Average and RfrPaymentDelay.
std::expected<FixingMethod, core::VocabularyParseError> parse_fixing_method(std::string_view text);

}  // namespace zadezozad::cashflows
