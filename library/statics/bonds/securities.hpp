#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "statics/bonds/bond_static.hpp"

namespace zadezozad::bonds {

// The security master: bond statics by security identifier, in three maps
// that do not know of each other (one identifier may sit in all three). Keys
// are compared byte for byte; insert replaces; resolve hands out a copy, so a
// stored record never changes behind its owner's back. A new master is empty.
// Reading a shared master needs no lock; inserts need it held exclusively.
//
// Every insert stamps its identifier with a number no other insert, in any
// master, is given; a copied master keeps its stamps. What was built from an
// identifier's entries is current in a master while that master's stamp for
// the identifier is the one it was built under.
class Securities {
public:
    using FixedMap = std::unordered_map<std::string, BondStatic>;
    using FloatingMap = std::unordered_map<std::string, FloatingBondStatic>;
    using InflationMap = std::unordered_map<std::string, InflationBondStatic>;

    void insert(std::string_view id, BondStatic bond) {
        fixed_.insert_or_assign(std::string(id), std::move(bond));
        restamp(id);
    }
    void insert_floating(std::string_view id, FloatingBondStatic bond) {
        floating_.insert_or_assign(std::string(id), std::move(bond));
        restamp(id);
    }
    void insert_inflation(std::string_view id, InflationBondStatic bond) {
        inflation_.insert_or_assign(std::string(id), std::move(bond));
        restamp(id);
    }

    // The identifier's stamp: 0 when nothing was ever inserted under it.
    std::uint64_t stamp(std::string_view id) const {
        const auto it = stamps_.find(id);
        return it == stamps_.end() ? 0 : it->second;
    }

    std::optional<BondStatic> resolve(std::string_view id) const { return find(fixed_, id); }
    std::optional<FloatingBondStatic> resolve_floating(std::string_view id) const { return find(floating_, id); }
    std::optional<InflationBondStatic> resolve_inflation(std::string_view id) const { return find(inflation_, id); }

    const FixedMap& fixed() const { return fixed_; }
    const FloatingMap& floating() const { return floating_; }
    const InflationMap& inflation() const { return inflation_; }

    // `Securities { fixed: ["A"], floating: [] }`; the inflation map is not shown.
    std::string debug() const;

private:
    template <class Map>
    static std::optional<typename Map::mapped_type> find(const Map& map, std::string_view id) {
        const auto it = map.find(std::string(id));
        if (it == map.end()) return std::nullopt;
        return it->second;
    }

    struct IdHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
    };
    void restamp(std::string_view id);

    FixedMap fixed_;
    FloatingMap floating_;
    InflationMap inflation_;
    std::unordered_map<std::string, std::uint64_t, IdHash, std::equal_to<>> stamps_;
};

}  // namespace zadezozad::bonds
