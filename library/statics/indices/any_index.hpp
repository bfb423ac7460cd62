#pragma once

#include <string_view>
#include <variant>

#include "statics/indices/fx_index.hpp"
#include "statics/indices/ibor_index.hpp"
#include "statics/indices/overnight_index.hpp"
#include "statics/indices/price_index.hpp"

namespace zadezozad::indices {

// Every index of the library: overnight, term, FX fixing and price indices.
using AnyIndex = std::variant<OvernightIndex, IborIndex, indices::FxIndex, PriceIndex>;

// The index's own name ("SOFR", "EURIBOR", "FX-EURUSD").
std::string_view index_name(const AnyIndex& index);

// The series under which the index's fixings are stored and read.
std::string_view fixing_key(const AnyIndex& index);

// "Overnight", "Ibor", "Fx" or "Price".
std::string_view kind_text(const AnyIndex& index);

}  // namespace zadezozad::indices
