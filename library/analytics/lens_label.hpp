#pragma once

#include <cstdint>
#include <string>

#include "market/market_input_id.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::analytics {

// The label a curve-risk ladder entry, a lens input or a calibration-Jacobian
// row joins on. Discount labels carry no collateral key: pillars of two
// discount curves on one date share a label, as the lenses expect.
struct LensLabel {
    enum class Kind : std::uint8_t { Discount, Projection, Credit, Repo, SecSpread, Inflation, Name };

    Kind kind = Kind::Name;
    std::string name;  // every kind but Discount; the whole text of a Name
    Date date;         // every kind but Name

    static LensLabel discount(Date date) { return {Kind::Discount, {}, date}; }
    static LensLabel dated(Kind kind, std::string name, Date date) { return {kind, std::move(name), date}; }
    static LensLabel text(std::string text) { return {Kind::Name, std::move(text), {}}; }
    // The label of a curve pillar of `curve` at `date`.
    static LensLabel of_pillar(const market::CurveId& curve, Date date);

    // "discount:2030-01-02", "USD-SOFR:2030-01-02", "credit:ACME:2030-01-02", ...
    std::string to_string() const;

    // Same kind, and the fields that kind carries are equal.
    friend bool operator==(const LensLabel& a, const LensLabel& b);
};

}  // namespace zadezozad::analytics
