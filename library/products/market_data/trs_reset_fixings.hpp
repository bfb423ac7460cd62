#pragma once

#include "statics/time/date.hpp"
#include "instruments/financing/bond_total_return_swap.hpp"
#include "products/market_data/market_data_request.hpp"

namespace zadezozad::products {

// The fixings a bond total-return swap reads at its period under way and at
// one ending on the close (paid_on_close): the bond's clean price at the
// period's start and, for the swap's last period, at its end (filed under its
// security id; a traded start price of the first period excepted) and, for a
// bond in another currency than the funding, the pair's FX fixing on those
// dates under the pair's market key (a reset today reads the day's fixing
// when it is stored).
void push_trs_reset_fixings(const instruments::BondTotalReturnSwap& swap, MarketDataRequest& request,
                            Date valuation_date);

}  // namespace zadezozad::products
