#pragma once

#include "cashflows/cashflow_items.hpp"
#include "market/fixing_source.hpp"

namespace zadezozad::cashflows {

namespace inflation {

// The first day of the month `observation_lag_months` before the date's month:
// the print an observation on `date` reads (with the next month's, by day of
// month, under interpolation).
Date observed_month(const indices::PriceIndex& index, Date date);

// The index level observed on `date`: the month `observation_lag_months`
// before the date's month, interpolated by day of month towards the next
// month when the index says so. Each monthly level is the stored fixing of
// the month's first day when the source holds one, else the curve's level;
// a month whose print is due is asked for as a past reset is.
ActiveReal observe_level(const indices::PriceIndex& index, const curves::InflationCurve& curve,
                         const market::FixingSource* fixings, Date date);

}  // namespace inflation

// fixed_rate x level(accrual end) / base_level.
ActiveReal rate(const CpiCoupon& coupon, const market::FixingSource* fixings);
// gearing x (level(accrual end) / level(accrual start) - 1) + spread.
ActiveReal rate(const YoYCoupon& coupon, const market::FixingSource* fixings);
// notional x level / base, less the notional when only the growth is paid.
ActiveReal amount(const IndexedCashFlow& flow, const market::FixingSource* fixings);

}  // namespace zadezozad::cashflows
