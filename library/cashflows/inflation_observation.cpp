#include "cashflows/inflation_observation.hpp"

#include "market/index_print_due.hpp"

namespace zadezozad::cashflows {

namespace inflation {

namespace {

// A lag that reaches before the first representable month observes that month.
Date first_of_month(int year, unsigned month) { return Date::from_ymd(year, month, 1).value_or(Date::min()); }

ActiveReal month_level(const indices::PriceIndex& index, const curves::InflationCurve& curve,
                       const market::FixingSource* fixings, std::optional<Date> latest_print, Date first) {
    if (fixings != nullptr) {
        if (auto fixed = market::stored_index_print(*fixings, index.name, first, curve, latest_print)) return *fixed;
    }
    return curve.index_level(first);
}

// The observed month of the date `ymd`, counted in months from year 0.
std::int64_t lagged_month_count(const indices::PriceIndex& index, const YearMonthDay& ymd) {
    return static_cast<std::int64_t>(ymd.year) * 12 + (ymd.month - 1) -
           static_cast<std::int64_t>(index.observation_lag_months);
}

Date month_from_count(std::int64_t months) {
    const int year = static_cast<int>(months >= 0 ? months / 12 : (months - 11) / 12);
    return first_of_month(year, static_cast<unsigned>(((months % 12) + 12) % 12 + 1));
}

}  // namespace

Date observed_month(const indices::PriceIndex& index, Date date) {
    return month_from_count(lagged_month_count(index, date.ymd()));
}

namespace {

std::optional<Date> latest_print(const indices::PriceIndex& index, const market::FixingSource* fixings) {
    return fixings != nullptr ? fixings->latest_print(index.name) : std::nullopt;
}

// observe_level after the source's latest print of the index was asked, so
// that the observations of one coupon share the look-up.
ActiveReal observe_level_after(const indices::PriceIndex& index, const curves::InflationCurve& curve,
                               const market::FixingSource* fixings, std::optional<Date> latest, Date date) {
    const YearMonthDay ymd = date.ymd();
    const std::int64_t months = lagged_month_count(index, ymd);
    const Date d1 = month_from_count(months);
    const ActiveReal i1 = month_level(index, curve, fixings, latest, d1);
    if (index.interpolation == indices::IndexInterpolation::Month) return i1;
    const double w = static_cast<double>(ymd.day - 1) / static_cast<double>(days_in_month(ymd.year, ymd.month));
    // On the first of a month the next month weighs nothing: it is not read,
    // so a print of it that is due but missing refuses nothing.
    if (w == 0.0) return i1;
    const Date d2 = month_from_count(months + 1);
    const ActiveReal i2 = month_level(index, curve, fixings, latest, d2);
    return i1 + (i2 - i1) * ActiveReal(w);
}

}  // namespace

ActiveReal observe_level(const indices::PriceIndex& index, const curves::InflationCurve& curve,
                         const market::FixingSource* fixings, Date date) {
    return observe_level_after(index, curve, fixings, latest_print(index, fixings), date);
}

}  // namespace inflation

ActiveReal rate(const CpiCoupon& coupon, const market::FixingSource* fixings) {
    return coupon.fixed_rate * inflation::observe_level(coupon.index, *coupon.curve, fixings, coupon.accrual_end) /
           coupon.base_level;
}

ActiveReal rate(const YoYCoupon& coupon, const market::FixingSource* fixings) {
    const std::optional<Date> latest = inflation::latest_print(coupon.index, fixings);
    const ActiveReal end =
        inflation::observe_level_after(coupon.index, *coupon.curve, fixings, latest, coupon.accrual_end);
    const ActiveReal start =
        inflation::observe_level_after(coupon.index, *coupon.curve, fixings, latest, coupon.accrual_start);
    return coupon.gearing * (end / start - ActiveReal(1.0)) + coupon.spread;
}

ActiveReal amount(const IndexedCashFlow& flow, const market::FixingSource* fixings) {
    const ActiveReal ratio =
        inflation::observe_level(flow.index, *flow.curve, fixings, flow.observation_date) / flow.base_level;
    return flow.growth_only ? flow.notional * (ratio - ActiveReal(1.0)) : flow.notional * ratio;
}

}  // namespace zadezozad::cashflows
