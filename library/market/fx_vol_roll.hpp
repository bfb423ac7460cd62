#pragma once

#include <expected>
#include <set>
#include <string>

#include "market/market_context.hpp"

namespace zadezozad::market {

// The context's FX vol surfaces moved to `target` with it, sticky in expiry:
// each keeps its smiles' expiry dates and vols, so an option's time to expiry
// counts from the rolled date and its value decays. A surface anchored on or
// after `target` stays as it is; one whose smiles have all expired by then
// (or have no business time left, see fx_surface::rolled) has nothing left
// to quote and is dropped.
// With `read` (the keys a call's valuations noted), a surface they do not
// read that cannot roll is left out instead of refused.
std::expected<FxPairMap<AnyFxVolSurface>, RollError> rolled_fx_vols(const FxPairMap<AnyFxVolSurface>& surfaces,
                                                                    Date target,
                                                                    const std::set<std::string>* read = nullptr);

}  // namespace zadezozad::market
