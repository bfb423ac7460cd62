#pragma once

#include <optional>
#include <span>
#include <vector>

#include "cashflows/cashflow.hpp"
#include "cashflows/cashflow_items.hpp"
#include "cashflows/custom_leg.hpp"
#include "curves/yield_curve.hpp"
#include "market/fixing_source.hpp"

namespace zadezozad::cashflows {

// The curve an item projects on in a multi-curve valuation: a term or
// overnight coupon the table's curve under its index text (byte for byte),
// everything else and every miss the fallback.
const curves::YieldCurve* forward_curve_for(const AnyCashflow& item, const ForwardCurves& forwards);

// (payment date, undiscounted amount) of every item in order, unsigned:
// projected on `projection` (none: the index part counts zero), or on each
// item's curve from `forwards`.
std::vector<Cashflow> item_amounts(std::span<const AnyCashflow> items, const curves::YieldCurve* projection,
                                   const market::FixingSource* fixings);
std::vector<Cashflow> item_amounts(std::span<const AnyCashflow> items, const ForwardCurves& forwards,
                                   const market::FixingSource* fixings);

// The earliest reference date of the inflation curves the items project on:
// an index month before it is past, read from the prints or refused, with or
// without a rate curve. None when no item is indexed.
std::optional<Date> inflation_reference_date(std::span<const AnyCashflow> items);

}  // namespace zadezozad::cashflows
