/*
 * Builds the errors a recipe calibration returns instead of curves. Each factory pairs a Kind that
 * code can branch on with a finished sentence for the user, formatted before it returns, so the
 * views and references passed in need only live for the call. Nothing is checked here: the caller
 * has already decided that the case holds, and argument order alone settles which role each code
 * or currency plays in the text. Recipe pillars are mostly spelled with locator_debug, while quote
 * rows go through recipes::locator_str, largely by way of quote_row_text.
 */
#include "calibration/recipe/recipe_error.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/debug_quote.hpp"

#include "statics/templates/template_code_hint.hpp"

namespace zadezozad::calibration::recipe {

using Kind = RecipeError::Kind;

// Tags the locator with its alternative, so a tenor pillar and a dated one can't be confused in a
// message. Anything that isn't a Period is read as a Date, and std::get throws if a further
// alternative is ever added to the variant without a branch here.
std::string locator_debug(const recipes::PillarLocator& locator) {
    if (const auto* tenor = std::get_if<time::Period>(&locator)) return fmt::format("Tenor({})", tenor->debug());
    return fmt::format("Date({})", std::get<Date>(locator).to_string());
}

// For a lookup that worked but found no such code; knot_map reports a lookup that itself failed as
// unbuilt_template instead.
RecipeError RecipeError::unknown_template(std::string_view code) {
    return {Kind::UnknownTemplate, templates::registry::unknown_code_message(code)};
}

// `group` is free text placed in the parentheses, not necessarily a group's name: knot_map passes
// "a different template group".
RecipeError RecipeError::wrong_kind(std::string_view kind, std::string_view code, std::string_view group) {
    return {Kind::WrongKind, fmt::format("pillar kind {} for {} does not match the template group ({})", kind, code,
                                         group)};
}

// Raised for a discount pillar without a row, and for a projection pillar only when another pillar
// of its index is quoted; an index with no quoted pillar at all is skipped, not refused.
RecipeError RecipeError::no_quote(const recipes::RecipePillar& pillar) {
    return {Kind::NoQuote,
            fmt::format("no quote for pillar {} {} {}", pillar.kind, pillar.curve_id, locator_debug(pillar.locator))};
}

// The first check of bootstrap_recipe_inner, made before any quote is looked at, so it wins over
// every quote error.
RecipeError RecipeError::fx_forward_pillar(std::string_view currency) {
    return {Kind::FxForwardPillar,
            fmt::format("curve {} mixes FxForward (closed-form) with iterative pillars, or routes an FxForward pillar "
                        "into the iterative bootstrap",
                        currency)};
}

// The fallback when the solver's error carries no usable date, or when no solved pillar with a
// quote sits on that date.
RecipeError RecipeError::calibration_failed(const curves::BootstrapError& error) {
    return {Kind::CalibrationFailed, fmt::format("calibration failed: {}", error.display())};
}

// Used when the solver's error date matches a solved pillar. The locator is spelled as in the
// quote-row messages, so the user can find the row to correct.
RecipeError RecipeError::calibration_failed(const curves::BootstrapError& error, const recipes::RecipePillar& pillar,
                                            double quote) {
    return {Kind::CalibrationFailed,
            fmt::format("calibration failed: {} (quote {} of ({}, {}, {}))", error.display(), quote, pillar.kind,
                        pillar.curve_id, recipes::locator_str(pillar.locator))};
}

RecipeError RecipeError::missing_cross_peers(std::string_view code) {
    return {Kind::MissingCrossPeers,
            fmt::format("cross-collateral pillar {} needs foreign + collateral peer curves and an FX spot", code)};
}

RecipeError RecipeError::xccy_key_mismatch(std::string_view code, std::string_view currency, std::string_view csa) {
    // The doubled braces print literal ones: currency USD with csa EUR reads "{USD, EUR}".
    return {Kind::XccyKeyMismatch,
            fmt::format("cross-currency pillar {} legs are not the recipe key {{{}, {}}} (no implicit triangulation)",
                        code, currency, csa)};
}

RecipeError RecipeError::fx_swap_direction(std::string_view code, std::string_view quoted, std::string_view collateral,
                                           std::string_view currency, std::optional<std::string_view> suggestion) {
    std::string text = fmt::format("FX-swap template {} quotes {} cashflows under {} collateral, but this recipe "
                                   "calibrates {} cashflows — no implicit direction flip",
                                   code, quoted, collateral, currency);
    // The hint is added only when the caller knows a template quoting the wanted direction;
    // without one the sentence ends at the refusal.
    if (suggestion) text += fmt::format("; use the {} template", *suggestion);
    return {Kind::FxSwapDirection, std::move(text)};
}

RecipeError RecipeError::xccy_helper(std::string_view code, std::string_view error) {
    return {Kind::XccyHelper, fmt::format("cross-currency pillar {}: {}", code, error)};
}

RecipeError RecipeError::missing_basis_base(std::string_view index) {
    return {Kind::MissingBasisBase, fmt::format("tenor-basis base index {} has no available forward curve (calibrate it "
                                                "earlier in the recipe or supply it as a peer)",
                                                index)};
}

// Shares its Kind with missing_basis_base, so only the text tells which leg's curve is absent.
RecipeError RecipeError::missing_basis_spread(std::string_view index) {
    return {Kind::MissingBasisBase, fmt::format("tenor-basis spread index {} has no available forward curve (calibrate "
                                                "it earlier in the recipe or supply it as a peer)",
                                                index)};
}

RecipeError RecipeError::basis_index_not_a_leg(std::string_view code, std::string_view index, std::string_view first,
                                               std::string_view second) {
    return {Kind::BasisIndexNotALeg,
            fmt::format("tenor-basis pillar {} under projection {}: the template's legs fix on {} and {}, so its quote "
                        "pins neither curve of {} — declare it under the index of the leg it builds",
                        code, index, first, second, index)};
}

// `indices` holds every index still waiting when a round finds none ready, which can include one
// that merely depends on the loop. If A and B read each other and C reads A, all three are listed.
RecipeError RecipeError::basis_cycle(const std::vector<std::string>& indices) {
    return {Kind::BasisCycle,
            fmt::format("the tenor-basis pillars of {} read one another's curves, so none can be solved first — give "
                        "one of them pillars of its own (IRS, FRA) or supply its curve as a peer",
                        fmt::join(indices, ", "))};
}

RecipeError RecipeError::same_basis_index(std::string_view index) {
    return {Kind::SameBasisIndex,
            fmt::format("tenor-basis spread and base resolve to the same forward key {} (deferred same-index case)",
                        index)};
}

RecipeError RecipeError::futures_on_basis_index(std::string_view index) {
    return {Kind::FuturesOnBasisIndex,
            fmt::format("projection {}: RateFuture pillars are not supported on a tenor-basis (two-stage) projection "
                        "index — quote its belly with FRA/IRS pillars, or move the futures to a non-basis index",
                        index)};
}

RecipeError RecipeError::started_future(const recipes::RecipePillar& pillar, Date start, Date reference) {
    return {Kind::StartedFuture,
            fmt::format("pillar {} {} {}: the contract's period started on {}, before the reference date {}; a "
                        "contract in its period settles on published fixings, which a recipe calibration does not "
                        "hold — quote a later contract, or calibrate with helpers and fixings",
                        pillar.kind, pillar.curve_id, locator_debug(pillar.locator), start.to_string(),
                        reference.to_string())};
}

RecipeError RecipeError::step_interpolation(std::string_view currency) {
    return {Kind::StepInterpolation,
            fmt::format("curve {} carries meeting/turn step pillars, which require LogLinear interpolation "
                        "(piecewise-constant forward between knots)",
                        currency)};
}

// knot_map returns this for a tenor locator, for a missing window end, and also for a window whose
// start is not strictly before its end.
RecipeError RecipeError::step_window(std::string_view kind, std::string_view code) {
    return {Kind::StepWindow, fmt::format("step pillar {} {} has no [start, end] window (author it through the "
                                          "windowed builder, not a tenor locator)",
                                          kind, code)};
}

// Both pillars end on the same date, and the order of the arguments matters: the pillar that loses
// comes first, the later-declared one second.
RecipeError RecipeError::step_pillar_dropped(const recipes::RecipePillar& dropped,
                                             const recipes::RecipePillar& covering) {
    return {Kind::StepPillarDropped,
            fmt::format("step recipe would silently drop discount pillar {} {} {}: it is covered by the "
                        "later-declared {} {} {} (\"later pillar wins\"). A step recipe's pillars are one precision "
                        "construction — declare discount segments in ascending pillar-date order (meetings, turns, "
                        "futures, swaps).",
                        dropped.kind, dropped.curve_id, locator_debug(dropped.locator), covering.kind,
                        covering.curve_id, locator_debug(covering.locator))};
}

RecipeError RecipeError::conflicting_quotes(const recipes::PillarQuote& first, std::size_t first_row,
                                            const recipes::PillarQuote& second, std::size_t second_row) {
    // A convexity adjustment shows only where it is what differs.
    const auto value = [&](const recipes::PillarQuote& q) {
        // With equal adjustments the values must be what differs, so they suffice. With values
        // 0.05 and 0.05 but adjustments 0 and 0.001, the bare form would read "0.05 against 0.05".
        if (first.convexity_adjustment == second.convexity_adjustment) return fmt::format("{}", q.value);
        return fmt::format("{} (convexity adjustment {})", q.value, q.convexity_adjustment);
    };
    // The later row leads, in both row number and value: row 7 at 0.04 after row 2 at 0.03 gives
    // "repeats row 2 with a different value: 0.04 against 0.03". Rows are positions in the
    // caller's quotes, counted from zero.
    return {Kind::ConflictingQuotes,
            fmt::format("quote row {} ({}, {}, {}) repeats row {} with a different value: {} against {}; give each "
                        "instrument one quote",
                        second_row, second.type, second.curve_id, recipes::locator_str(second.locator), first_row,
                        value(second), value(first))};
}

RecipeError RecipeError::futures_price(const recipes::PillarQuote& quote, std::size_t row, std::string why) {
    return {Kind::FuturesPrice, fmt::format("{}: {}", quote_row_text(quote, row), why)};
}

// The shared opening of the single-row errors, kept in one place so they name a row alike.
std::string quote_row_text(const recipes::PillarQuote& quote, std::size_t row) {
    return fmt::format("quote row {} ({}, {}, {})", row, quote.type, quote.curve_id, recipes::locator_str(quote.locator));
}

RecipeError RecipeError::unread_quote(const recipes::PillarQuote& quote, std::size_t row,
                                      const std::set<std::string>& kinds) {
    // The set yields the kinds sorted, so the same recipe gives the same text each time. Quoting
    // each one makes a stray space or an empty name visible.
    std::vector<std::string> taken;
    for (const auto& kind : kinds) taken.push_back(core::debug_quote(kind));
    return {Kind::UnreadQuote, fmt::format("{} is read by no pillar: the pillars of {} take the kinds [{}]",
                                           quote_row_text(quote, row), core::debug_quote(quote.curve_id),
                                           fmt::join(taken, ", "))};
}

// `curves` are those of the recipe being calibrated, which `currency` names; the message presents
// them as that recipe's own.
RecipeError RecipeError::unquoted_curve(const recipes::PillarQuote& quote, std::size_t row, std::string_view currency,
                                        const std::set<std::string>& curves) {
    std::vector<std::string> quoted;
    for (const auto& curve : curves) quoted.push_back(core::debug_quote(curve));
    return {Kind::UnquotedCurve,
            fmt::format("{} quotes a curve no recipe of this calibration names; the {} recipe's curves are [{}]",
                        quote_row_text(quote, row), currency, fmt::join(quoted, ", "))};
}

}  // namespace zadezozad::calibration::recipe
