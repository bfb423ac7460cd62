#pragma once

#include <cstdint>
#include <string>

#include "statics/bonds/static_kind.hpp"

namespace zadezozad::bonds {

// Why a vendor calc type, or a static's combination of declarations, cannot be
// materialised into a priceable bond. The registry lookup builds NotCurated and
// Retired; the bond materialisers build the other three.
struct CalcMethodError {
    enum class Kind : std::uint8_t {
        NotCurated,
        Retired,
        WrongStaticType,
        FloorWithInterestIndexed,
        UnsupportedDeclaration,
    };

    Kind kind = Kind::NotCurated;
    std::uint16_t code = 0;                              // NotCurated, Retired, WrongStaticType
    StaticKind convention = StaticKind::FixedBullet;     // WrongStaticType: the entry's kind
    StaticKind booked = StaticKind::FixedBullet;         // WrongStaticType: the static's kind
    std::string instrument;                              // the linker or bond id
    std::string declaration;                             // UnsupportedDeclaration

    static CalcMethodError not_curated(std::uint16_t code);
    static CalcMethodError retired(std::uint16_t code);
    static CalcMethodError wrong_static_type(std::uint16_t code, StaticKind convention, StaticKind booked);
    static CalcMethodError floor_with_interest_indexed(std::string linker);
    static CalcMethodError unsupported_declaration(std::string bond, std::string declaration);

    std::string display() const;

    friend bool operator==(const CalcMethodError&, const CalcMethodError&) = default;
};

}  // namespace zadezozad::bonds
