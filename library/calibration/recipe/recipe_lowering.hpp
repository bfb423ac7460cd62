#pragma once

// Lowering one recipe pillar with its quote into a rate helper: the template
// named by the pillar is looked up, checked against the pillar's kind, dated
// as the product of the same template and tenor traded on the reference date
// is dated, and the quote converted into the helper's units.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "calibration/basis_swap_helper.hpp"
#include "curves/calibration_core/calibrated_curves.hpp"
#include "curves/calibration_core/rate_helper.hpp"
#include "calibration/recipe/recipe_error.hpp"
#include "statics/recipes/curve_recipe.hpp"
#include "statics/recipes/pillar_quote.hpp"
#include "statics/templates/any_template.hpp"
#include "statics/templates/template_error.hpp"

namespace zadezozad::calibration::recipe {

// Where a quote or a pillar sits, in a form compared whole: a date, or a
// tenor in normal form (so 12M sits where 1Y does; a date never where a tenor).
using QuotePlace = std::tuple<bool, Date, std::int64_t, int>;
QuotePlace quote_place(const recipes::PillarLocator& locator);

// Same type and place, and the same curve id, or an empty one on a Turn quote.
bool quote_matches(const recipes::PillarQuote& quote, const recipes::RecipePillar& pillar);

// The templates one calibration's pillars name, each built once however many
// pillars name it (a template's calendars and conventions are built on every
// registry lookup). A code the registry does not hold, or cannot build, is
// remembered as absent.
class TemplateMemo {
public:
    // The template of `code`, none for a code the registry does not hold, or
    // why the template it holds could not be built (an index of its shadowed).
    using Found = std::expected<std::optional<templates::AnyTemplate>, templates::TemplateError>;
    const Found& find(std::string_view code);

private:
    std::map<std::string, Found, std::less<>> built_;
};

// A discount helper and the date that orders it for the later-pillar-wins rule.
struct DatedHelper {
    curves::SharedHelper helper;
    Date date;
};

// What a cross pillar reads besides the curves being solved.
struct CrossInputs {
    const curves::PeerCurves* peers = nullptr;
    std::shared_ptr<const fx::ExchangeRateManager> fx;
};

std::expected<DatedHelper, RecipeError> discount_helper(const recipes::RecipePillar& pillar,
                                                        const recipes::PillarQuote& quote,
                                                        std::string_view currency, Date reference,
                                                        const CrossInputs& cross, TemplateMemo& templates);

// A projection pillar's helper, pinning the curve of the index the pillar is
// declared under. A tenor-basis pillar also reads the curve of its other leg's
// index, which must be solved before it.
struct ProjectionHelper {
    curves::SharedHelper helper;
    std::optional<std::string> reads;  // the other leg's curve key, for TenorBasis
    bool spread_leg_read = false;      // whether that is the template's spread leg
};

std::expected<ProjectionHelper, RecipeError> projection_helper(const recipes::RecipePillar& pillar,
                                                               const recipes::PillarQuote& quote,
                                                               std::string_view index, Date reference,
                                                               TemplateMemo& templates);

}  // namespace zadezozad::calibration::recipe
