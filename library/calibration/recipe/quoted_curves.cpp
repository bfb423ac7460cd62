/*
 * Works out which codes and kinds a curve recipe's pillars quote, then checks rows of quotes
 * against them. One walk over the pillars feeds both the full map from code to kinds and a lighter
 * list of codes. book_curves_beyond uses that list to decide whether the rest of the book has to
 * be read; the map it then returns has the form require_named_curves takes as its others. That
 * check goes row by row and stops at the first refusal.
 */
#include "calibration/recipe/quoted_curves.hpp"

#include <fmt/format.h>

#include "calibration/rate_helper_error.hpp"
#include "core/decimal_rate.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <variant>
#include <vector>

namespace zadezozad::calibration::recipe {

namespace {

// The pillar kinds quoted as a rate or a spread in decimals; futures are
// prices, FX swaps points.
bool is_rate_kind(std::string_view kind) {
    // Matching is exact, so a kind outside this list, such as RateFuture or Turn, skips the
    // percent check on its value.
    static constexpr std::array<std::string_view, 8> kRateKinds{"OIS", "MeetingOis", "IRS", "MoneyMarket",
                                                                "FRA", "TenorBasis", "Xccy", "FixedFloatXccy"};
    return std::ranges::find(kRateKinds, kind) != kRateKinds.end();
}


// Each (code, kind) the recipe's pillars quote, discount then projection: a
// run of pillars of one template and kind once, and a turn pillar also under
// the empty code (turn rows name no template).
template <class Visit>
void each_quoted_curve(const recipes::CurveRecipe& recipe, Visit&& visit) {
    const recipes::RecipePillar* last = nullptr;
    const auto add = [&](const recipes::RecipePillar& pillar) {
        // Only neighbours are compared, and a run carries over from discount to projection.
        // Pillars A/IRS, A/IRS, A/FRA, A/IRS give three visits, two of them A/IRS, so a visitor
        // must cope with repeats: curves_of does it with sets, named_codes with its sort and
        // unique.
        if (last != nullptr && last->curve_id == pillar.curve_id && last->kind == pillar.kind) return;
        last = &pillar;
        visit(std::string_view(pillar.curve_id), std::string_view(pillar.kind));
        if (pillar.kind == "Turn") visit(std::string_view{}, std::string_view(pillar.kind));
    };
    for (const auto& pillar : recipe.discount) add(pillar);
    for (const auto& [index, source] : recipe.projection) {
        // A source that holds something other than a pillar list adds no code.
        if (const auto* pillars = std::get_if<std::vector<recipes::RecipePillar>>(&source)) {
            for (const auto& pillar : *pillars) add(pillar);
        }
    }
}

// The codes curves_of keys, each once and sorted, read in place.
std::vector<std::string_view> named_codes(const recipes::CurveRecipe& recipe) {
    // The views point into the recipe's own strings, so the recipe must outlive the result.
    std::vector<std::string_view> codes;
    each_quoted_curve(recipe, [&](std::string_view code, std::string_view) { codes.push_back(code); });
    std::ranges::sort(codes);
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

}  // namespace

CurveKinds curves_of(const recipes::CurveRecipe& recipe) {
    CurveKinds curves;
    each_quoted_curve(recipe, [&](std::string_view code, std::string_view kind) {
        // Looking up by view first means a string key is built only for a code not met before.
        auto at = curves.find(code);
        if (at == curves.end()) at = curves.emplace(std::string(code), std::set<std::string>{}).first;
        at->second.emplace(kind);
    });
    return curves;
}

std::optional<CurveKinds> book_curves_beyond(const recipes::CurveRecipes& book, const recipes::CurveRecipe& recipe,
                                             std::span<const recipes::PillarQuote> quotes) {
    const std::vector<std::string_view> own = named_codes(recipe);
    // Codes alone are compared here, not kinds. With no quotes the test holds and the book is left
    // unread. The binary search relies on named_codes returning its list sorted.
    if (std::ranges::all_of(quotes, [&](const auto& quote) {
            return std::ranges::binary_search(own, std::string_view(quote.curve_id));
        })) {
        return std::nullopt;
    }
    CurveKinds curves;
    for (const auto& key : book.effective_keys()) {
        if (auto filed = book.resolve(key)) {
            // Kinds filed for one code by several recipes are joined: IRS in one and FRA in
            // another leave both. The merge moves entries out of a temporary map that lives until
            // this loop ends.
            for (auto& [curve, kinds] : curves_of(*filed)) curves[curve].merge(kinds);
        }
    }
    return curves;
}

std::expected<void, RecipeError> require_named_curves(const recipes::CurveRecipe& recipe,
                                                      std::span<const recipes::PillarQuote> quotes,
                                                      const CurveKinds* others) {
    const CurveKinds own = curves_of(recipe);
    for (std::size_t row = 0; row < quotes.size(); ++row) {
        const recipes::PillarQuote& quote = quotes[row];
        const auto in_own = own.find(quote.curve_id);
        // Without others this iterator is a mere placeholder that must not be compared or
        // dereferenced; named_other tests the pointer first and guards the later uses.
        const auto in_other = others != nullptr ? others->find(quote.curve_id) : CurveKinds::const_iterator();
        const bool named_other = others != nullptr && in_other != others->end();
        if (in_own == own.end() && !named_other) {
            std::set<std::string> curves;
            for (const auto& entry : own) {
                // The empty code is left out of the names offered, though a quote with an empty
                // code still matches when the recipe has a turn pillar.
                if (!entry.first.empty()) curves.insert(entry.first);
            }
            return std::unexpected(RecipeError::unquoted_curve(quote, row, recipe.currency, curves));
        }
        // The kinds the curve's pillars take, in this recipe or another of its book.
        const bool read = (in_own != own.end() && in_own->second.contains(quote.type)) ||
                          (named_other && in_other->second.contains(quote.type));
        // The code is known but no pillar under it takes this type, so the refusal lists the kinds
        // from both maps joined.
        if (!read) {
            std::set<std::string> kinds;
            if (in_own != own.end()) kinds = in_own->second;
            if (named_other) kinds.insert(in_other->second.begin(), in_other->second.end());
            return std::unexpected(RecipeError::unread_quote(quote, row, kinds));
        }
        // Every row is checked; the row's text is written only for a refusal.
        if (is_rate_kind(quote.type) && core::percent_rate_refusal({}, quote.value)) {
            return std::unexpected(
                RecipeError::percent_quote(*core::percent_rate_refusal(quote_row_text(quote, row), quote.value)));
        }
        // Checked on each row whatever its type, unlike the value above, which is tested for rate
        // kinds only.
        if (auto refusal = core::percent_rate_refusal("convexity adjustment", quote.convexity_adjustment)) {
            return std::unexpected(
                RecipeError::percent_quote(fmt::format("{}: {}", quote_row_text(quote, row), *refusal)));
        }
        // A futures value is tested as a price instead: 95.9 passes, 0.041 is refused.
        if (quote.type == "RateFuture") {
            if (auto refusal = futures_price_refusal(quote.value)) {
                return std::unexpected(RecipeError::futures_price(quote, row, std::move(*refusal)));
            }
        }
    }
    return {};
}

}  // namespace zadezozad::calibration::recipe
