#include "cashflows/custom_leg_flows.hpp"

#include "cashflows/any_cashflow.hpp"

namespace zadezozad::cashflows {

const curves::YieldCurve* forward_curve_for(const AnyCashflow& item, const ForwardCurves& forwards) {
    const std::string* key = nullptr;
    if (const auto* ibor = std::get_if<IborCoupon>(&item)) key = &ibor->index;
    if (const auto* on = std::get_if<OvernightCompoundedCoupon>(&item)) key = &on->index;
    if (key == nullptr) return forwards.fallback;
    const auto found = forwards.curves.find(*key);
    return found != forwards.curves.end() && found->second ? found->second.get() : forwards.fallback;
}

std::vector<Cashflow> item_amounts(std::span<const AnyCashflow> items, const curves::YieldCurve* projection,
                                   const market::FixingSource* fixings) {
    std::vector<Cashflow> flows;
    flows.reserve(items.size());
    for (const AnyCashflow& item : items) flows.push_back({payment_date(item), amount(item, projection, fixings)});
    return flows;
}

std::vector<Cashflow> item_amounts(std::span<const AnyCashflow> items, const ForwardCurves& forwards,
                                   const market::FixingSource* fixings) {
    std::vector<Cashflow> flows;
    flows.reserve(items.size());
    for (const AnyCashflow& item : items) {
        flows.push_back({payment_date(item), amount(item, forward_curve_for(item, forwards), fixings)});
    }
    return flows;
}

std::optional<Date> inflation_reference_date(std::span<const AnyCashflow> items) {
    std::optional<Date> earliest;
    for (const AnyCashflow& item : items) {
        const SharedInflationCurve* curve = nullptr;
        if (const auto* cpi = std::get_if<CpiCoupon>(&item)) curve = &cpi->curve;
        if (const auto* yoy = std::get_if<YoYCoupon>(&item)) curve = &yoy->curve;
        if (const auto* indexed = std::get_if<IndexedCashFlow>(&item)) curve = &indexed->curve;
        if (curve == nullptr || !*curve) continue;
        const Date reference = (*curve)->reference_date();
        if (!earliest || reference < *earliest) earliest = reference;
    }
    return earliest;
}

}  // namespace zadezozad::cashflows
