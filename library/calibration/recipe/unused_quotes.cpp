/*
 * Picks out the quote rows that were left unread although the recipe builds the curve they quote,
 * and words a notice about them. unused_quotes goes through the rows once, and quoted_curve either
 * gives an unread row a curve name or drops it. The result's display joins the sentence on those
 * rows from rows_display with a second one on the skipped curves. That list is empty in what
 * unused_quotes returns, and display reads whatever was put there since.
 */
#include "calibration/recipe/unused_quotes.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>
#include <variant>

namespace zadezozad::calibration::recipe {

namespace {

// Whether a pillar would read a row of this kind and curve at another place:
// a turn row may name no template.
bool same_curve(const recipes::RecipePillar& pillar, const recipes::PillarQuote& quote) {
    return pillar.kind == quote.type && (pillar.curve_id == quote.curve_id || (quote.type == "Turn" && quote.curve_id.empty()));
}

// The curve of the recipe a row quotes: the discount curve where a discount
// pillar takes its kind and template, else the first index whose own pillars
// do; none where no curve of the recipe does (another recipe's row).
std::optional<std::string> quoted_curve(const recipes::CurveRecipe& recipe, const recipes::PillarQuote& quote) {
    // The discount curve is tried first, so a Turn row without a curve id that could fit both a
    // discount pillar and a projection pillar is reported on discount.
    for (const auto& pillar : recipe.discount) {
        if (same_curve(pillar, quote)) return std::string("discount");
    }
    for (const auto& [index, source] : recipe.projection) {
        // A source that holds something other than its own pillar list gives a null pointer here
        // and can claim no row.
        const auto* pillars = std::get_if<std::vector<recipes::RecipePillar>>(&source);
        if (pillars == nullptr) continue;
        for (const auto& pillar : *pillars) {
            if (same_curve(pillar, quote)) return index;
        }
    }
    return std::nullopt;
}

}  // namespace

UnusedQuotes unused_quotes(const recipes::CurveRecipe& recipe, std::span<const recipes::PillarQuote> quotes,
                           const std::vector<bool>& read) {
    UnusedQuotes out;
    for (std::size_t row = 0; row < quotes.size(); ++row) {
        // A row past the end of `read` counts as unread, so a shorter flag vector is not indexed
        // beyond its size.
        if (row < read.size() && read[row]) continue;
        if (auto curve = quoted_curve(recipe, quotes[row])) out.rows.push_back({row, quotes[row], std::move(*curve)});
    }
    // The total covers the whole recipe, whether or not a quote row matched a pillar: 10 discount
    // pillars and one index with 5 of its own give 15.
    out.pillars = recipe.discount.size();
    for (const auto& [index, source] : recipe.projection) {
        if (const auto* pillars = std::get_if<std::vector<recipes::RecipePillar>>(&source)) out.pillars += pillars->size();
    }
    return out;
}

std::string UnusedQuotes::display(std::string_view recipe) const {
    std::string text = rows_display(recipe);
    // With no skipped curve the row sentence stands alone, and it is empty when there are no rows
    // either.
    if (skipped.empty()) return text;
    std::vector<std::string> curves;
    for (const SkippedCurve& curve : skipped) {
        curves.push_back(fmt::format("{}'s forward curve ({} pillar{})", curve.index, curve.pillars,
                                     curve.pillars == 1 ? "" : "s"));
    }
    const bool one = skipped.size() == 1;
    const std::string left_out = fmt::format(
        "the {} recipe's {} {} not calibrated: no quote row quotes any of {} pillars, so the bundle leaves {} out "
        "and an instrument projecting {} needs {} curve from another calibration or pin_projection; the curves "
        "returned are solved from {} pillar{}",
        recipe, fmt::join(curves, " and "), one ? "was" : "were", one ? "its" : "their", one ? "it" : "them",
        one ? "that index" : "those indices", one ? "its" : "their", pillars, pillars == 1 ? "" : "s");
    // left_out starts with the literal word "the", so it has a first letter to capitalise when it
    // opens the text; behind "Also," it stays in lower case.
    if (text.empty()) return fmt::format("{}{}", static_cast<char>(std::toupper(left_out[0])), left_out.substr(1));
    return fmt::format("{}. Also, {}", text, left_out);
}

std::string UnusedQuotes::rows_display(std::string_view recipe) const {
    if (rows.empty()) return {};
    // The rows by the curve they quote, curves in the order their first row came.
    std::vector<std::pair<std::string, std::vector<std::string>>> by_curve;
    for (const UnusedQuote& unused : rows) {
        auto curve = std::ranges::find(by_curve, unused.curve, &std::pair<std::string, std::vector<std::string>>::first);
        // Inserting may move the vector's storage, so the iterator is taken again from the return
        // value before the row is added.
        if (curve == by_curve.end()) curve = by_curve.insert(by_curve.end(), {unused.curve, {}});
        curve->second.push_back(fmt::format("row {} ({}, {}, {})", unused.row, unused.quote.type,
                                            unused.quote.curve_id, recipes::locator_str(unused.quote.locator)));
    }
    std::vector<std::string> groups;
    for (const auto& [curve, named] : by_curve) {
        groups.push_back(fmt::format("on {}: {}",
                                     curve == "discount" ? std::string("the discount curve") : curve + "'s forward curve",
                                     fmt::join(named, ", ")));
    }
    const bool one = rows.size() == 1;
    return fmt::format(
        "{} quote row{} not used by the {} recipe, which has no pillar where {} quote{}, {}; the curves are solved "
        "from the recipe's {} pillar{} alone and need not reprice {}. To calibrate from {}, give a recipe with "
        "pillars there (a CurveRecipe, in `recipes`)",
        rows.size(), one ? " was" : "s were", recipe, one ? "it" : "they", one ? "s" : "", fmt::join(groups, "; "),
        pillars, pillars == 1 ? "" : "s", one ? "it" : "them", one ? "it" : "them");
}

}  // namespace zadezozad::calibration::recipe
