#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zadezozad::products {

// Why a product could not be built from its template and terms.
struct ProductError {
    enum class Kind : std::uint8_t {
        InvalidTenor,
        ConflictingStartSpec,
        UnsupportedTemplate,
        UnknownCounterparty,
        MissingFxSpot,
        MissingCdsField,
        MissingTrsField,
        MissingBondField,
        MissingIndexField,
        InvalidCreditBuild,
        UnknownSecurity,
        MissingMeetingLocator,
        UnseededCentralBank,
        MeetingScheduleExhausted,
        InvalidBuild,
        MissingFutureField,
        InvalidFxIndex,
    };

    Kind kind = Kind::InvalidBuild;
    std::string payload;  // the text or field name the kind displays; empty for the three without one

    static ProductError of(Kind kind, std::string payload = {}) { return {kind, std::move(payload)}; }
    static ProductError invalid_tenor(std::string text) { return of(Kind::InvalidTenor, std::move(text)); }
    static ProductError invalid_build(std::string text) { return of(Kind::InvalidBuild, std::move(text)); }
    static ProductError unsupported_template(std::string code) {
        return of(Kind::UnsupportedTemplate, std::move(code));
    }

    std::string display() const;
    std::string debug() const;
    friend bool operator==(const ProductError&, const ProductError&) = default;
};

}  // namespace zadezozad::products
