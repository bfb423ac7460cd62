#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "market/key_map.hpp"

namespace zadezozad::market {

// Hashes owned keys and probe views alike, so a lookup by a product's
// borrowed text never builds a string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

template <class Value>
using TextMap = KeyMap<std::string, Value, TextHash>;

// The entries of a hash map in ascending key order: rows and rolled copies
// never follow hashing.
template <class Map>
std::vector<typename Map::const_pointer> in_key_order(const Map& map) {
    std::vector<typename Map::const_pointer> entries;
    entries.reserve(map.size());
    for (const auto& entry : map) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](auto a, auto b) { return a->first < b->first; });
    return entries;
}

}  // namespace zadezozad::market
