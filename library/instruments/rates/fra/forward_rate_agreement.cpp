#include "instruments/rates/fra/forward_rate_agreement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "cashflows/fixing_overflow.hpp"
#include "cashflows/projection.hpp"
#include "core/debug_f64.hpp"
#include "curves/curve_error.hpp"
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
    fra.index = index;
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

namespace {

// The stored fixing the period's rate is, when it is one.
std::optional<ActiveReal> stored_rate(const ForwardRateAgreement& fra, const curves::YieldCurve* projection,
                                      const market::FixingSource* fixings) {
    if (fixings == nullptr) return std::nullopt;
    const Date reset = fra.fixing_date();
    if (projection != nullptr) return market::stored_reset(*fixings, fra.index_name, reset, projection->reference_date());
    if (fixings->is_materialized(fra.index_name, reset)) return fixings->fixing(fra.index_name, reset);
    return std::nullopt;
}

}  // namespace

ActiveReal ForwardRateAgreement::rate_with(const curves::YieldCurve* projection,
                                           const market::FixingSource* fixings) const {
    if (auto fixed = stored_rate(*this, projection, fixings)) return *fixed;
    if (projection == nullptr) return 0.0;
    if (fixing_date() < projection->reference_date()) {
        // Not a number when the index's calendar cannot date that fixing:
        // the value's finite check refuses it.
        auto fixing = cashflows::reference_date_fixing(index, *projection);
        return fixing ? *fixing : ActiveReal(std::numeric_limits<double>::quiet_NaN());
    }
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
    // Settled at the close of its start date: paid, not valued.
    if (start <= discount.reference_date()) return 0.0;
    return settlement_with(projection, fixings) * discount.discount(start);
}

std::optional<InstrumentError> ForwardRateAgreement::overflow_refusal(const curves::YieldCurve* discount,
                                                                      const curves::YieldCurve* projection,
                                                                      const market::FixingSource* fixings) const {
    const std::string subject = fmt::format("{} FRA {} to {}", index_name, start.to_string(), end.to_string());
    const ActiveReal settlement = settlement_with(projection, fixings);
    if (!std::isfinite(settlement.value())) {
        if (auto fixed = stored_rate(*this, projection, fixings)) {
            const cashflows::OverflowingFixing overflow{index_name, fixing_date(), fixed->value()};
            return InstrumentError::invalid(subject, overflow.display("its settlement"));
        }
        if (projection != nullptr) {
            for (Date date : {start, end}) {
                const Date read = std::max(date, projection->reference_date());
                if (auto usable = curves::check_discount_factor(read, projection->discount(read).value()); !usable) {
                    return InstrumentError::invalid(subject, fmt::format("the {} projection curve's {}", index_name,
                                                                         usable.error().display()));
                }
            }
        }
        const ActiveReal rate = rate_with(projection, fixings);
        return InstrumentError::invalid(
            subject, fmt::format("the forward {} from {} to {} on the {} projection curve leaves 1 + tau x forward = "
                                 "{}, whose reciprocal overflows the settlement",
                                 core::debug_f64(rate.value()), start.to_string(), end.to_string(), index_name,
                                 core::debug_f64(1.0 + day_count.year_fraction(start, end) * rate.value())));
    }
    if (discount == nullptr || start <= discount->reference_date()) return std::nullopt;
    const double df = discount->discount(start).value();
    if (std::isfinite((settlement * df).value())) return std::nullopt;
    if (auto usable = curves::check_discount_factor(start, df); !usable) {
        return InstrumentError::invalid(subject, usable.error().display());
    }
    return InstrumentError::invalid(subject, fmt::format("the settlement {} discounted at {} from {} overflows",
                                                         core::debug_f64(settlement.value()), core::debug_f64(df),
                                                         start.to_string()));
}

std::expected<market::RiskFactors, market::PricingError> ForwardRateAgreement::risk_factors() const {
    return rate_risk_factors(currency, collateral, index_name);
}

std::expected<ActiveReal, market::PricingError> ForwardRateAgreement::npv_with(
    const market::PricingInputs& inputs) const {
    const curves::YieldCurve* projection = inputs.projection != nullptr ? inputs.projection : &inputs.discount;
    ActiveReal value = npv_with(inputs.discount, projection, &inputs.fixings);
    if (std::isfinite(value.value())) return value;
    const auto refusal = overflow_refusal(&inputs.discount, projection, &inputs.fixings);
    return std::unexpected(market::PricingError::instrument_undefined(
        refusal ? refusal->display() : fmt::format("{} FRA {} to {}: its value is not finite", index_name,
                                                   start.to_string(), end.to_string())));
}

}  // namespace zadezozad::instruments
