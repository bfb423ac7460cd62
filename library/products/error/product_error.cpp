#include "products/error/product_error.hpp"

#include <array>

#include <fmt/format.h>

#include "core/debug_quote.hpp"

namespace zadezozad::products {

namespace {

constexpr std::array<std::string_view, 17> kNames{
    "InvalidTenor",        "ConflictingStartSpec", "UnsupportedTemplate",   "UnknownCounterparty",
    "MissingFxSpot",       "MissingCdsField",      "MissingTrsField",       "MissingBondField",
    "MissingIndexField",   "InvalidCreditBuild",   "UnknownSecurity",       "MissingMeetingLocator",
    "UnseededCentralBank", "MeetingScheduleExhausted", "InvalidBuild",      "MissingFutureField",
    "InvalidFxIndex",
};

}  // namespace

std::string ProductError::display() const {
    switch (kind) {
        case Kind::InvalidTenor:
            return fmt::format("invalid tenor: {}", core::echo_input(payload));
        case Kind::ConflictingStartSpec:
            return "effective date, forward-start, and a forward-start tenor are mutually exclusive";
        case Kind::UnsupportedTemplate:
            return fmt::format("unsupported template group: {}", payload);
        case Kind::UnknownCounterparty:
            return fmt::format("unknown counterparty acronym: {}", payload);
        case Kind::MissingFxSpot:
            return fmt::format("no FX spot for cross-currency build: {}", payload);
        case Kind::MissingCdsField:
            return fmt::format("CDS build is missing a required field: {}", payload);
        case Kind::MissingTrsField:
            // The field is named as the builder stores it, then the product
            // method that sets it.
            if (payload == "funding_spread") {
                return "TRS build is missing a required field: funding_spread; set it with with_funding_spread";
            }
            if (payload == "bond_id") return "TRS build is missing a required field: bond_id; set it with with_underlying";
            return fmt::format("TRS build is missing a required field: {}", payload);
        case Kind::MissingBondField:
            return fmt::format("bond build missing required field: {}", payload);
        case Kind::MissingIndexField:
            return fmt::format("index CDS build is missing a required field: {}", payload);
        case Kind::InvalidCreditBuild:
            return fmt::format("invalid credit build: {}", payload);
        case Kind::UnknownSecurity:
            return fmt::format(
                "unknown security id {}: not registered in the security master as a fixed, floating, or inflation "
                "static",
                core::debug_quote(payload));
        case Kind::MissingMeetingLocator:
            return "meeting-date OIS build is missing its meeting locator";
        case Kind::UnseededCentralBank:
            return fmt::format("central bank {} has no seeded meeting schedule", payload);
        case Kind::MeetingScheduleExhausted:
            return "meeting locator could not be resolved against the seeded schedule";
        case Kind::InvalidBuild:
            return fmt::format("invalid build: {}", payload);
        case Kind::MissingFutureField:
            return fmt::format("rate-future build is missing a required field: {}", payload);
        case Kind::InvalidFxIndex:
            return fmt::format("MtM template FX index failed to materialize: {}", payload);
    }
    return {};
}

std::string ProductError::debug() const {
    const std::string_view name = kNames[static_cast<std::size_t>(kind)];
    switch (kind) {
        case Kind::ConflictingStartSpec:
        case Kind::MissingMeetingLocator:
        case Kind::MeetingScheduleExhausted:
            return std::string(name);
        default:
            return fmt::format("{}({})", name, core::debug_quote(payload));
    }
}

}  // namespace zadezozad::products
