#include "instruments/rates/fra/forward_rate_agreement.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "instruments/rates/swaps/fixed_float_swap.hpp"

namespace zadezozad::instruments {

ActiveReal clamped_forward(const curves::YieldCurve& curve, Date start, Date end, double tau) {
    const Date reference = curve.reference_date();
    const ActiveReal p1 = curve.discount(std::max(reference, start));
    const ActiveReal p2 = curve.discount(std::max(reference, end));
    return (p1 / p2 - 1.0) / tau;
}

std::expected<ForwardRateAgreement, InstrumentError> ForwardRateAgreement::create(
    const indices::IborIndex& index, double notional, double fixed_rate, Date start, Date end, SwapSide side,
    time::DayCountFraction day_count) {
    const std::string subject = fmt::format("{} FRA {} to {}", index.fixing_key, start.to_string(), end.to_string());
    if (auto ok = check_finite(subject, "notional", notional); !ok) return std::unexpected(ok.error());
    if (auto ok = check_finite(subject, "fixed rate", fixed_rate); !ok) return std::unexpected(ok.error());
    if (!index.fixing_calendar) return std::unexpected(InstrumentError::invalid(subject, "index has no fixing calendar"));
    ForwardRateAgreement fra;
    fra.currency = index.currency;
    fra.index_name = index.fixing_key;
    fra.index_family = index.name;
    fra.fixing_calendar = index.fixing_calendar;
    fra.fixing_lag = index.fixing_lag;
    fra.notional = notional;
    fra.fixed_rate = fixed_rate;
    fra.start = start;
    fra.end = end;
    fra.side = side;
    fra.day_count = day_count;
    return fra;
}

Date ForwardRateAgreement::fixing_date() const {
    auto date = fixing_calendar->add_business_days(start, -static_cast<std::int64_t>(fixing_lag));
    return date ? *date : start;
}

ActiveReal ForwardRateAgreement::rate_with(const curves::YieldCurve* projection,
                                           const market::FixingSource* fixings) const {
    if (fixings != nullptr) {
        const Date reset = fixing_date();
        if (projection != nullptr) {
            if (auto fixed = market::stored_reset(*fixings, index_name, reset, projection->reference_date())) {
                return *fixed;
            }
        } else if (fixings->is_materialized(index_name, reset)) {
            if (auto fixed = fixings->fixing(index_name, reset)) return *fixed;
        }
    }
    if (projection == nullptr) return 0.0;
    const double tau = day_count.year_fraction(start, end);
    if (tau <= 0.0) return 0.0;
    return clamped_forward(*projection, start, end, tau);
}

ActiveReal ForwardRateAgreement::settlement_with(const curves::YieldCurve* projection,
                                                 const market::FixingSource* fixings) const {
    const double tau = day_count.year_fraction(start, end);
    if (tau <= 0.0) return 0.0;
    const ActiveReal rate = rate_with(projection, fixings);
    return tau * (rate - fixed_rate) * (sign(side) * notional) / (1.0 + tau * rate);
}

ActiveReal ForwardRateAgreement::npv_with(const curves::YieldCurve& discount, const curves::YieldCurve* projection,
                                          const market::FixingSource* fixings) const {
    if (start < discount.reference_date()) return 0.0;
    return settlement_with(projection, fixings) * discount.discount(start);
}

std::expected<market::RiskFactors, market::PricingError> ForwardRateAgreement::risk_factors() const {
    return rate_risk_factors(currency, collateral, index_name);
}

std::expected<ActiveReal, market::PricingError> ForwardRateAgreement::npv_with(
    const market::PricingInputs& inputs) const {
    return npv_with(inputs.discount, inputs.projection != nullptr ? inputs.projection : &inputs.discount,
                    &inputs.fixings);
}

}  // namespace zadezozad::instruments
