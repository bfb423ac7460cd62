#include "products/market_data/trs_market_data.hpp"

#include "statics/indices/fx_index.hpp"

namespace zadezozad::products {

std::expected<void, RequestError> add_trs_market_data(const instruments::BondTotalReturnSwap& swap,
                                                      MarketDataRequest& request, Date valuation_date,
                                                      const std::optional<std::string>& reporting_currency,
                                                      const recipes::CurveRecipes& recipes) {
    const auto& terms = swap.terms();
    const std::string funding(swap.funding_ccy());
    const std::string& bond_ccy = swap.bond_ccy();
    if (auto pushed = push_discount_for_key(request, terms.funding_collateral, recipes); !pushed) {
        return std::unexpected(pushed.error());
    }
    std::optional<std::string> fx_key;
    if (bond_ccy != funding) {
        auto own = push_discount_for_key(request, recipes::CollateralSpec::cash(bond_ccy), recipes);
        if (!own) return std::unexpected(own.error());
        request.push_fx({bond_ccy, funding});
        auto base = time::Currency::from_str(bond_ccy);
        auto quote = time::Currency::from_str(funding);
        if (base && quote) {
            if (auto index = indices::FxIndex::for_pair(*base, *quote)) fx_key = index->name;
        }
    }
    const std::vector<Date>& dates = terms.schedule;
    const std::optional<std::string>& id = swap.bond().instrument_id();
    for (std::size_t k = 0; k + 1 < dates.size(); ++k) {
        const Date start = dates[k];
        if (dates[k + 1] <= valuation_date || valuation_date < start) continue;
        if (id && !(k == 0 && terms.initial_price)) request.push_fixing({*id, start});
        if (fx_key && start < valuation_date) request.push_fixing({*fx_key, start});
        if (terms.funding_index && start < valuation_date) request.push_fixing({*terms.funding_index, start});
    }
    if (reporting_currency && *reporting_currency != funding) request.push_fx({funding, *reporting_currency});
    return {};
}

}  // namespace zadezozad::products
