#pragma once

#include <array>
#include <compare>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zadezozad::time {

struct CurrencyParseError {
    std::string text;  // the whole rejected text, as given
    std::string display() const;
};

// An ISO-style currency code: exactly three ASCII letters A to Z. Validated by
// shape only, so any such code (XAU, a new ISO code) is a currency.
class Currency {
public:
    // No trimming and no case folding: "usd" and " USD" are refused.
    static std::expected<Currency, CurrencyParseError> from_str(std::string_view text);

    // A code fixed in the source, checked at compile time: Currency::of("USD").
    static consteval Currency of(const char (&code)[4]) {
        for (int i = 0; i < 3; ++i) {
            if (code[i] < 'A' || code[i] > 'Z') throw "currency code must be three letters A-Z";
        }
        return Currency(code[0], code[1], code[2]);
    }

    std::string_view code() const { return std::string_view(code_.data(), 3); }
    std::string to_string() const { return std::string(code()); }

    // The four-letter business centre whose calendar settles payments in this
    // currency ("USNY" for USD, "HKHK" for CNH); none outside the table.
    std::optional<std::string_view> settlement_center() const;

    friend constexpr bool operator==(const Currency&, const Currency&) = default;
    friend constexpr auto operator<=>(const Currency&, const Currency&) = default;

private:
    constexpr Currency(char a, char b, char c) : code_{a, b, c} {}
    std::array<char, 3> code_;
};

}  // namespace zadezozad::time
