#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zadezozad::recipes {

struct PillarFamilyError {
    std::string text;
    std::string display() const { return text; }
};

// The tagged-quote family of the pillars a template declares: "OIS",
// "MeetingOis", "IRS", "Xccy", "FxSwap", "MoneyMarket" (deposits),
// "RateFuture", "FRA" or "TenorBasis". Zero-coupon, credit, total-return,
// bond and swaption templates make no curve pillars and are refused.
std::expected<std::string_view, PillarFamilyError> inferred_family(std::string_view template_code);

}  // namespace zadezozad::recipes
