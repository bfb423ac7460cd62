#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "statics/indices/any_index.hpp"

namespace zadezozad::indices {

// One row of a built-in index table. The builder makes a fresh index on each
// call, resolving its calendar again.
struct IndexEntry {
    std::string_view kind;  // "Overnight", "Ibor" or "Price"
    std::string_view name;  // lower-case entry name, "usd_sofr"
    std::string_view code;  // registry code, "USD-SOFR"
    AnyIndex (*build_row)(std::size_t row);
    std::size_t row;

    AnyIndex build() const { return build_row(row); }
};

// The built-in tables, each in row order. Walks over the built-ins take them
// overnight, then term, then price; that order decides which entry wins where
// names repeat.
std::span<const IndexEntry> overnight_entries();  // OVERNIGHT, 17 rows
std::span<const IndexEntry> term_entries();       // TERM, 16 rows
std::span<const IndexEntry> price_entries();      // PRICE, 4 rows

}  // namespace zadezozad::indices
