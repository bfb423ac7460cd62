#pragma once

// The quote rows a recipe calibration read from none of its pillars: rows on
// the curves the recipe builds at places where it has no pillar (a feed
// quoting more tenors than the recipe takes). A feed like that is common, so
// they are not refused; but the solved curves need not reprice them, and the
// caller is told which they are.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "statics/recipes/curve_recipe.hpp"
#include "statics/recipes/pillar_quote.hpp"

namespace zadezozad::calibration::recipe {

struct UnusedQuote {
    std::size_t row = 0;          // its position among the rows given
    recipes::PillarQuote quote;
    std::string curve;            // "discount", or the index whose forward curve it quotes
};

// A projection curve of the recipe no row quotes at any of its pillars: it
// is left out of the calibration, without error.
struct SkippedCurve {
    std::string index;
    std::size_t pillars = 0;
};

struct UnusedQuotes {
    std::vector<UnusedQuote> rows;
    std::vector<SkippedCurve> skipped;
    std::size_t pillars = 0;      // the pillars the curves are solved from

    bool empty() const { return rows.empty() && skipped.empty(); }
    // One text naming every row and the curve it quotes, every curve left
    // out, what the recipe (named `recipe`: "USD", "USD-in-EUR") reads
    // instead, and how to calibrate from the rows.
    std::string display(std::string_view recipe) const;

private:
    std::string rows_display(std::string_view recipe) const;
};

// The rows among `read` (one flag per row of `quotes`) left unread whose
// curve the recipe builds: a row for a curve only another recipe of the
// caller's book builds is that recipe's, and not reported here.
UnusedQuotes unused_quotes(const recipes::CurveRecipe& recipe, std::span<const recipes::PillarQuote> quotes,
                           const std::vector<bool>& read);

}  // namespace zadezozad::calibration::recipe
