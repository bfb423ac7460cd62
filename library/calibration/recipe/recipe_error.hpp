#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "curves/calibration_core/bootstrap_error.hpp"
#include "statics/recipes/curve_recipe.hpp"
#include "statics/recipes/pillar_quote.hpp"

namespace zadezozad::calibration::recipe {

// Why a recipe and its quotes did not calibrate. Each kind names the pillar,
// template or index at fault, in the text users see.
struct RecipeError {
    enum class Kind : std::uint8_t {
        UnknownTemplate,
        WrongKind,
        NoQuote,
        FxForwardPillar,
        CalibrationFailed,
        MissingCrossPeers,
        XccyKeyMismatch,
        FxSwapDirection,
        XccyHelper,
        MissingBasisBase,
        SameBasisIndex,
        FuturesOnBasisIndex,
        StepInterpolation,
        StepWindow,
        StepPillarDropped,
        ConflictingQuotes,
        UnquotedCurve,
        UnreadQuote,
        PercentQuote,
        StartedFuture,
        BasisIndexNotALeg,
        BasisCycle,
        FuturesPrice,
        ForeignPillar,
    };
    Kind kind;
    std::string text;

    std::string display() const { return text; }

    static RecipeError unknown_template(std::string_view code);
    // A template the registry holds that cannot be built, or an index it
    // names that cannot be read, with the reason as its builder gave it.
    static RecipeError unbuilt_template(std::string why) { return {Kind::UnknownTemplate, std::move(why)}; }
    static RecipeError wrong_kind(std::string_view kind, std::string_view code, std::string_view group);
    static RecipeError no_quote(const recipes::RecipePillar& pillar);
    static RecipeError fx_forward_pillar(std::string_view currency);
    static RecipeError calibration_failed(const curves::BootstrapError& error);
    // The same, naming the quote row of the pillar the solve failed at.
    static RecipeError calibration_failed(const curves::BootstrapError& error, const recipes::RecipePillar& pillar,
                                          double quote);
    static RecipeError missing_cross_peers(std::string_view code);
    static RecipeError xccy_key_mismatch(std::string_view code, std::string_view currency, std::string_view csa);
    static RecipeError fx_swap_direction(std::string_view code, std::string_view quoted, std::string_view collateral,
                                         std::string_view currency, std::optional<std::string_view> suggestion);
    static RecipeError xccy_helper(std::string_view code, std::string_view error);
    static RecipeError missing_basis_base(std::string_view index);
    // The same for the spread leg's index, where the pillar pins the base leg's.
    static RecipeError missing_basis_spread(std::string_view index);
    // A tenor-basis pillar declared under an index neither leg of its template fixes on.
    static RecipeError basis_index_not_a_leg(std::string_view code, std::string_view index, std::string_view first,
                                             std::string_view second);
    // Indices whose tenor-basis pillars read one another's curves, none solvable first.
    static RecipeError basis_cycle(const std::vector<std::string>& indices);
    static RecipeError same_basis_index(std::string_view index);
    static RecipeError futures_on_basis_index(std::string_view index);
    // A futures pillar whose contract period started before the reference
    // date settles on published fixings, which a recipe does not hold.
    static RecipeError started_future(const recipes::RecipePillar& pillar, Date start, Date reference);
    static RecipeError step_interpolation(std::string_view currency);
    static RecipeError step_window(std::string_view kind, std::string_view code);
    static RecipeError step_pillar_dropped(const recipes::RecipePillar& dropped, const recipes::RecipePillar& covering);
    // Two rows (0-based positions in the quote list) quote one instrument at
    // different values.
    static RecipeError conflicting_quotes(const recipes::PillarQuote& first, std::size_t first_row,
                                          const recipes::PillarQuote& second, std::size_t second_row);
    // A row (0-based position) quotes a curve no recipe of the calibration
    // names; `curves` are those of the `currency` recipe being calibrated.
    static RecipeError unquoted_curve(const recipes::PillarQuote& quote, std::size_t row, std::string_view currency,
                                      const std::set<std::string>& curves);
    // A row (0-based position) of a named curve whose kind none of that
    // curve's pillars take (`kinds`): no pillar would read it.
    static RecipeError unread_quote(const recipes::PillarQuote& quote, std::size_t row,
                                    const std::set<std::string>& kinds);
    // A rate pillar's quote that is no decimal: the shared refusal text.
    static RecipeError percent_quote(std::string text) { return {Kind::PercentQuote, std::move(text)}; }
    // A futures row (0-based position) whose value is no price; `why` says so.
    static RecipeError futures_price(const recipes::PillarQuote& quote, std::size_t row, std::string why);
    // A pillar whose instrument names another currency than the recipe's:
    // the text says which and why (recipe_calibration.cpp).
    static RecipeError foreign_pillar(std::string text) { return {Kind::ForeignPillar, std::move(text)}; }
};

// "quote row 1 (OIS, USD-SOFR-OIS, 5Y)": a row as refusals name it.
std::string quote_row_text(const recipes::PillarQuote& quote, std::size_t row);

// Tenor(Period { multiplier: 2, unit: Year }) or Date(2030-01-02).
std::string locator_debug(const recipes::PillarLocator& locator);

}  // namespace zadezozad::calibration::recipe
