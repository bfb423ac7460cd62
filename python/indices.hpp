#pragma once

// The Python IndexConvention class: one overnight or term index definition,
// for the bindings that take an index as an object rather than a code.

#include <string_view>
#include <variant>

#include "statics/indices/ibor_index.hpp"
#include "statics/indices/overnight_index.hpp"

namespace zadezozad::py {

// One overnight or term index definition, immutable once built.
struct IndexConvention {
    std::variant<indices::OvernightIndex, indices::IborIndex> index;
};

// The index a registry code names; KorvaneError "unknown index code: {}" or
// "index {} is not an interest-rate index" otherwise.
IndexConvention index_convention_of(std::string_view code);

}  // namespace zadezozad::py
