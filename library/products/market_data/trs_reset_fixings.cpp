#include "products/market_data/trs_reset_fixings.hpp"

#include "statics/indices/fx_index.hpp"

namespace zadezozad::products {

void push_trs_reset_fixings(const instruments::BondTotalReturnSwap& swap, MarketDataRequest& request,
                            Date valuation_date) {
    const auto& terms = swap.terms();
    const std::string funding(swap.funding_ccy());
    const std::string& bond_ccy = swap.bond_ccy();
    std::optional<std::string> fx_key;
    if (bond_ccy != funding) {
        auto base = time::Currency::from_str(bond_ccy);
        auto quote = time::Currency::from_str(funding);
        if (base && quote) {
            if (auto index = indices::FxIndex::for_pair(*base, *quote)) fx_key = index->name;
        }
    }
    const std::vector<Date>& dates = terms.schedule;
    const std::optional<std::string>& id = swap.price_id();
    for (std::size_t k = 0; k + 1 < dates.size(); ++k) {
        const Date start = dates[k];
        if (dates[k + 1] <= valuation_date || valuation_date < start) continue;
        if (id && !(k == 0 && terms.initial_price)) request.push_fixing({*id, start});
        if (fx_key) request.push_fixing({*fx_key, start});
    }
}

}  // namespace zadezozad::products
