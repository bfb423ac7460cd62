#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "statics/time/date.hpp"

namespace zadezozad::curves {

// Which curve a calibrated slot, a helper's pillar or a Jacobian row belongs
// to. Only Discount and Forward are solved by the rates calibration; the other
// roles name curves calibrated elsewhere. Roles compare by kind and name, byte
// for byte.
struct CurveRole {
    enum class Kind : std::uint8_t { Discount, Forward, Credit, Repo, SecuritySpread, Inflation };

    Kind kind = Kind::Discount;
    std::string name;  // empty for Discount

    static CurveRole discount() { return {}; }
    static CurveRole forward(std::string index) { return {Kind::Forward, std::move(index)}; }

    bool is_discount() const { return kind == Kind::Discount; }
    bool is_forward_of(std::string_view index) const { return kind == Kind::Forward && name == index; }

    // Discount, or Forward("USD-SOFR") with the name quoted and escaped.
    std::string debug() const;
    // The alternate form: the quoted name on its own line, indented by four spaces.
    std::string debug_pretty() const;

    friend bool operator==(const CurveRole&, const CurveRole&) = default;
};

std::string_view variant_name(CurveRole::Kind kind);

// A calibration quote's report label: "discount:2030-01-02",
// "USD-SOFR:2030-01-02", "credit:ACME:2030-01-02", "repo:..", "sec_spread:..",
// "inflation:..".
std::string quote_label(const CurveRole& role, Date maturity);

}  // namespace zadezozad::curves
