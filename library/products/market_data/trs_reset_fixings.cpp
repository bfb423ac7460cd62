#include "products/market_data/trs_reset_fixings.hpp"

#include "market/fx_pair_fixings.hpp"
#include "products/market_data/paid_on_close.hpp"

namespace zadezozad::products {

void push_trs_reset_fixings(const instruments::BondTotalReturnSwap& swap, MarketDataRequest& request,
                            Date valuation_date) {
    const auto& terms = swap.terms();
    const std::string funding(swap.funding_ccy());
    const std::string& bond_ccy = swap.bond_ccy();
    std::optional<std::string> fx_key;
    if (bond_ccy != funding) {
        if (auto index = market::market_fx_index(bond_ccy, funding)) fx_key = std::move(index->name);
    }
    const std::vector<Date>& dates = terms.schedule;
    const std::optional<std::string>& id = swap.price_id();
    const auto push = [&](Date day, bool price) {
        if (id && price) request.push_fixing({*id, day});
        if (fx_key) request.push_fixing({*fx_key, day});
    };
    for (std::size_t k = 0; k + 1 < dates.size(); ++k) {
        const Date start = dates[k];
        const Date end = dates[k + 1];
        if (settled_before_close(end, valuation_date) || valuation_date < start) continue;
        push(start, !(k == 0 && terms.initial_price));
        // A period ending on the close pays its return there at the bond's
        // price and FX fixing of the day: the next period's start, or the
        // swap's end.
        if (k + 2 == dates.size() && end == valuation_date) push(end, true);
    }
}

}  // namespace zadezozad::products
