#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "statics/bonds/counterparties.hpp"
#include "statics/recipes/curve_recipe.hpp"
#include "statics/recipes/curve_recipes.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::py {

// The read-back row of one recipe pillar: plain texts, so rows compare and
// hash the same way in every process.
struct PyRecipePillar {
    std::string kind;
    std::string curve_id;
    std::string locator;
    bool whole_strip = false;
    std::optional<std::string> index;       // the projection index of a projection row
    std::optional<std::string> window_end;  // "YYYY-MM-DD" on step pillars

    static PyRecipePillar from_pillar(const recipes::RecipePillar& pillar, std::optional<std::string> index);
    std::uint64_t stable_hash() const;
    friend bool operator==(const PyRecipePillar&, const PyRecipePillar&) = default;
};

// A copy of the book of a CurveRecipes argument; None gives an empty book
// (the built-in recipes only). Another object raises TypeError naming
// "recipes".
recipes::CurveRecipes curve_recipes_arg(nanobind::handle obj);

// The arguments every `market_data_request` takes, converted in signature
// order: the valuation date, the reporting currency and default collateral
// texts (None: none), the recipe book (None: the built-in recipes only) and
// the counterparty master whose CSAs resolve acronyms (None: none). The book
// and the master are copies taken under the interpreter lock, so a request
// that runs without it reads them as they stood when the call began.
struct MarketDataArgs {
    Date valuation;
    std::optional<std::string> reporting;
    recipes::CurveRecipes recipes;
    std::optional<std::string> collateral;
    std::shared_ptr<const bonds::Counterparties> counterparties;
};
MarketDataArgs market_data_args(nanobind::handle valuation_date, nanobind::handle reporting_ccy,
                                nanobind::handle recipes, nanobind::handle default_collateral,
                                nanobind::handle counterparties);

// Their parameters as the signature of such a method spells them.
inline constexpr const char* kMarketDataParams =
    "valuation_date: datetime.date, reporting_ccy: str | None = None, recipes: CurveRecipes | None = None, "
    "default_collateral: str | None = None, counterparties: Counterparties | None = None";

// `market_data_request(valuation_date, reporting_ccy=None, recipes=None,
// default_collateral=None, counterparties=None) -> MarketDataRequest`:
// `request(self, args)` on the converted arguments.
template <class Class, class Request>
void def_market_data_request(Class& cls, const char* doc, Request request) {
    using Self = typename Class::Type;
    cls.def(
        "market_data_request",
        [request](const Self& self, nanobind::handle valuation_date, nanobind::handle reporting_ccy,
                  nanobind::handle recipes, nanobind::handle default_collateral, nanobind::handle counterparties) {
            MarketDataArgs args =
                market_data_args(valuation_date, reporting_ccy, recipes, default_collateral, counterparties);
            return request(self, args);
        },
        nanobind::arg("valuation_date").none(), nanobind::arg("reporting_ccy").none() = nanobind::none(),
        nanobind::arg("recipes").none() = nanobind::none(),
        nanobind::arg("default_collateral").none() = nanobind::none(),
        nanobind::arg("counterparties").none() = nanobind::none(),
        nanobind::sig((std::string("def market_data_request(self, ") + kMarketDataParams + ") -> MarketDataRequest")
                          .c_str()),
        doc);
}

}  // namespace zadezozad::py
