#pragma once

#include <string>
#include <variant>
#include <vector>

#include "statics/indices/index_registry.hpp"
#include "statics/recipes/collateral_key.hpp"

namespace zadezozad::recipes {

// Why a triangulated recipe cannot be filed, or (AmbiguousHub) why a cross key
// cannot be derived automatically.
struct TriangulatedRecipeError {
    struct OwnKey {
        CollateralSpec key;
    };
    struct DegenerateVia {
        CollateralSpec key;
        std::string via;
    };
    struct MissingSource {
        CollateralSpec key;
        CollateralSpec source;
    };
    struct ChainedSource {
        CollateralSpec key;
        CollateralSpec source;
    };
    struct MixedPillars {
        CollateralSpec key;
        std::string kind;
    };
    struct AmbiguousHub {
        CollateralSpec key;
        std::vector<std::string> hubs;
    };
    std::variant<OwnKey, DegenerateVia, MissingSource, ChainedSource, MixedPillars, AmbiguousHub> value;

    std::string display() const;
    std::string debug() const;
};

struct CrossRecipeStepError {
    CollateralSpec key;
    std::string kind;
};

struct CrossRecipeProjectionError {
    CollateralSpec key;
    std::string index;
};

// A projection entry keyed by a name several indices carry: the entry would
// not say which curve it builds. The refusal lists the codes to use.
struct SharedIndexNameError {
    CollateralSpec key;
    indices::registry::SharedIndexName name;
};

// Two projection entries that name one index ("SOFR" and "USD-SOFR"): they
// would pin one curve twice.
struct DuplicateIndexError {
    CollateralSpec key;
    std::string first;
    std::string second;
    std::string fixing_key;
};

// Refusals of CurveRecipes::insert.
struct CrossRecipeError {
    std::variant<CrossRecipeStepError, TriangulatedRecipeError, CrossRecipeProjectionError, SharedIndexNameError,
                 DuplicateIndexError>
        value;

    std::string display() const;
    std::string debug() const;
};

}  // namespace zadezozad::recipes
