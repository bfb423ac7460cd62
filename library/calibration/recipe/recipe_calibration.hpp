#pragma once

// Calibrating a curve recipe from quotes: every pillar finds its quote and
// becomes a rate helper, helpers are ordered by pillar date (of two on one
// date the later-declared wins, and the other is reported as dropped), and
// one calibration system solves the discount curve and the own
// forward curves of the recipe's projection indices.

#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <span>

#include "curves/calibration_core/calibrated_curves.hpp"
#include "curves/calibration_core/calibration_jacobian.hpp"
#include "curves/interpolation.hpp"
#include "calibration/recipe/quoted_curves.hpp"
#include "calibration/recipe/recipe_error.hpp"
#include "calibration/recipe/unused_quotes.hpp"
#include "statics/recipes/curve_recipe.hpp"
#include "statics/recipes/pillar_quote.hpp"

namespace zadezozad::calibration::recipe {

struct RecipeCalibration {
    curves::CalibratedCurves curves;
    // Present when asked for and the recipe solved in one stage.
    std::optional<curves::CalibrationJacobian> jacobian;
    // The rows on the recipe's curves that no pillar read.
    UnusedQuotes unused;
};

// Records on the calling thread's tape while solving, so it must not run
// inside an open recording. `peers` and `fx` feed cross pillars only. Every
// quote row must quote a curve of the recipe or one of `other_curves` (those
// of the book the recipe is filed in, when the rows are that book's feed), in
// a kind a pillar of that curve takes: no row is ignored unseen. The rows
// on the recipe's own curves that no pillar reads come back in `unused`.
std::expected<RecipeCalibration, RecipeError> bootstrap_recipe_inner(
    const recipes::CurveRecipe& recipe, Date reference, std::span<const recipes::PillarQuote> quotes,
    curves::Interpolation interpolation, const curves::PeerCurves* peers, std::shared_ptr<const fx::ExchangeRateManager> fx,
    bool jacobian, const CurveKinds* other_curves = nullptr);

}  // namespace zadezozad::calibration::recipe
