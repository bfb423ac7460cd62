#include "instruments/rates/future/rate_future.hpp"

#include <cmath>

#include <fmt/format.h>

#include "cashflows/overnight_coupon_rate.hpp"
#include "core/decimal_rate.hpp"
#include "cashflows/projection.hpp"
#include "instruments/rates/fra/forward_rate_agreement.hpp"
#include "instruments/rates/swaps/fixed_float_swap.hpp"

namespace zadezozad::instruments {

std::expected<RateFuture, InstrumentError> RateFuture::create(std::string currency, std::string index_name,
                                                              double contracts, double contract_notional,
                                                              double contract_accrual, double traded_price,
                                                              Date start, Date end, SwapSide side,
                                                              time::DayCountFraction day_count) {
    RateFuture future;
    future.currency = std::move(currency);
    future.index_name = std::move(index_name);
    future.start = start;
    future.end = end;
    const std::string subject = future.name();
    for (auto [field, value] : {std::pair<std::string_view, double>{"contracts", contracts},
                                {"contract notional", contract_notional},
                                {"contract accrual", contract_accrual},
                                {"traded price", traded_price}}) {
        if (auto ok = check_finite(subject, field, value); !ok) return std::unexpected(ok.error());
    }
    if (!(traded_price > 0.0 && traded_price < 200.0)) {
        return std::unexpected(InstrumentError::invalid(
            subject, fmt::format("traded price must be between 0 and 200, got {}", traded_price)));
    }
    future.contracts = contracts;
    future.contract_notional = contract_notional;
    future.contract_accrual = contract_accrual;
    future.traded_price = traded_price;
    // Finite terms can still overflow the position's point value, which would
    // value the future at an infinity or, on a price equal to the traded one, NaN.
    if (!std::isfinite(contracts * future.price_point_value())) {
        return std::unexpected(InstrumentError::invalid(
            subject, fmt::format("contracts {} overflow the position's point value", contracts)));
    }
    future.side = side;
    future.day_count = day_count;
    return future;
}

std::string RateFuture::name() const {
    if (id) return fmt::format("rate future {}", *id);
    return fmt::format("{} future {} to {}", index_name, start.to_string(), end.to_string());
}

std::expected<RateFuture, InstrumentError> RateFuture::with_convexity_adjustment(double adjustment) const {
    if (auto ok = check_finite(name(), "convexity adjustment", adjustment); !ok) return std::unexpected(ok.error());
    if (auto refusal = core::percent_rate_refusal("convexity adjustment", adjustment)) {
        return std::unexpected(InstrumentError::invalid(name(), std::move(*refusal)));
    }
    RateFuture copy = *this;
    copy.convexity_adjustment = adjustment;
    return copy;
}

std::expected<RateFuture, InstrumentError> RateFuture::settling_on(const indices::AnyIndex& index) const {
    RateFuture copy = *this;
    if (const auto* overnight = std::get_if<indices::OvernightIndex>(&index)) {
        // The window accrues as one coupon of an overnight leg on the index's
        // own publication calendar, compounded day by day.
        auto leg = cashflows::OvernightLeg::create({start, end}, *overnight, cashflows::fixing::Compound{}, day_count,
                                                   1.0);
        if (!leg) return std::unexpected(InstrumentError::invalid(name(), leg.error().display()));
        copy.settles_on = std::move(*leg);
    } else if (const auto* term = std::get_if<indices::IborIndex>(&index)) {
        if (!term->fixing_calendar) return std::unexpected(InstrumentError::invalid(name(), "index has no fixing calendar"));
        copy.settles_on = *term;
    } else {
        copy.settles_on = std::monostate{};
    }
    return copy;
}

std::optional<Date> RateFuture::fixing_date() const {
    const auto* term = std::get_if<indices::IborIndex>(&settles_on);
    if (term == nullptr) return std::nullopt;
    auto date = term->fixing_calendar->add_business_days(start, -static_cast<std::int64_t>(term->fixing_lag));
    return date ? *date : start;
}

bool RateFuture::reads_prints(Date reference) const {
    if (std::holds_alternative<cashflows::OvernightLeg>(settles_on)) return start <= reference;
    const auto reset = fixing_date();
    return reset && *reset <= reference;
}

namespace {

// Whether every observation day of `coupon` has its print stored: a day
// still projected (a print not yet out, or a gap filled off the curve)
// leaves the rate partly to come.
bool all_printed(const cashflows::OvernightCompoundedCoupon& coupon, const market::FixingSource& fixings) {
    bool printed = true;
    cashflows::for_each_observation(coupon.observations, [&](const cashflows::Observation& o) {
        printed = printed && fixings.unpublished_fixing(coupon.index, o.window_start).has_value();
    });
    return printed;
}

}  // namespace

std::expected<ActiveReal, InstrumentError> RateFuture::rate_with(const curves::YieldCurve* curve,
                                                                 const market::FixingSource& fixings) const {
    if (curve == nullptr) return ActiveReal(0.0);
    const double tau = day_count.year_fraction(start, end);
    if (tau <= 0.0) return ActiveReal(0.0);
    const Date reference = curve->reference_date();
    if (std::holds_alternative<std::monostate>(settles_on)) {
        // Neither the days nor the fixing it settles on are known, so the
        // elapsed part can be neither read nor projected.
        if (start < reference) {
            return std::unexpected(InstrumentError::invalid(
                name(), fmt::format("it started on {}, before the valuation date {}, and settles on {}, an index "
                                    "the library does not hold: the rates published over its elapsed days can be "
                                    "neither read nor projected",
                                    start.to_string(), reference.to_string(), index_name)));
        }
        return forward_rate(*curve);
    }
    if (!reads_prints(reference)) return forward_rate(*curve);
    // A rate wholly known is what the contract settles on: the adjustment
    // prices the convexity of a rate still to come, and goes with it.
    if (const auto* leg = std::get_if<cashflows::OvernightLeg>(&settles_on)) {
        const auto& coupon = std::get<cashflows::OvernightCompoundedCoupon>(leg->items().front());
        const ActiveReal rate = cashflows::rate_with_carry(coupon, curve, &fixings, std::nullopt).rate;
        const bool known = end <= reference && all_printed(coupon, fixings);
        return known ? rate : rate + convexity_adjustment;
    }
    const Date fixing = *fixing_date();
    if (auto fixed = market::stored_reset(fixings, index_name, fixing, reference)) return *fixed;
    // Today's fixing not yet stored projects over the window, as a coupon
    // fixing today does. A past one missing was fixed on a day the curve does
    // not reach back to: the window clamped to the curve would accrue its
    // elapsed days at nothing, so it is the index's fixing on the curve's
    // reference date, the earliest the curve projects.
    if (fixing < reference) {
        auto projected = projected_fixing(std::get<indices::IborIndex>(settles_on), *curve);
        if (!projected) return projected;
        return *projected + convexity_adjustment;
    }
    return forward_rate(*curve);
}

std::expected<ActiveReal, InstrumentError> RateFuture::projected_fixing(const indices::IborIndex& index,
                                                                        const curves::YieldCurve& curve) const {
    auto fixing = cashflows::reference_date_fixing(index, curve);
    if (!fixing) {
        return std::unexpected(InstrumentError::invalid(
            name(), fmt::format("its missing {} fixing cannot be projected as the fixing of {}: {}", index_name,
                                curve.reference_date().to_string(), fixing.error().display())));
    }
    return *fixing;
}

std::vector<Date> RateFuture::fixings_read(Date as_of, indices::RatesRead read) const {
    if (!reads_prints(as_of)) return {};
    if (const auto* leg = std::get_if<cashflows::OvernightLeg>(&settles_on)) {
        return leg->elapsed_observation_dates(as_of, read);
    }
    return {*fixing_date()};
}

std::optional<InstrumentError> RateFuture::started_before(Date reference) const {
    const std::optional<Date> fixing = fixing_date();
    const Date read = fixing.value_or(start);
    if (!(read < reference)) return std::nullopt;
    return InstrumentError::invalid(
        name(), fmt::format("it {} on {}, before the curve's reference date {}, and settles on {}; explicit curves "
                            "carry no fixings: price it in a MarketContext that holds them (par_rate(ctx), npv(ctx))",
                            fixing ? "fixes" : "started", read.to_string(), reference.to_string(),
                            fixing ? fmt::format("the {} fixing of that day", index_name)
                                   : fmt::format("the {} rates published over its elapsed days", index_name)));
}

std::expected<ActiveReal, InstrumentError> RateFuture::rate_with(const curves::YieldCurve* curve) const {
    if (curve == nullptr) return ActiveReal(0.0);
    if (auto refusal = started_before(curve->reference_date())) return std::unexpected(std::move(*refusal));
    return forward_rate(*curve);
}

std::expected<ActiveReal, InstrumentError> RateFuture::price_with(const curves::YieldCurve* curve) const {
    auto rate = rate_with(curve);
    if (!rate) return rate;
    return 100.0 - 100.0 * *rate;
}

std::expected<ActiveReal, InstrumentError> RateFuture::npv_with(const curves::YieldCurve* curve) const {
    auto price = price_with(curve);
    if (!price) return price;
    return margin_value(*price);
}

ActiveReal RateFuture::forward_rate(const curves::YieldCurve& curve) const {
    const double tau = day_count.year_fraction(start, end);
    if (tau <= 0.0) return 0.0;
    return clamped_forward(curve, start, end, tau) + convexity_adjustment;
}

ActiveReal RateFuture::margin_value(ActiveReal price) const {
    const double s = side == SwapSide::Receiver ? 1.0 : -1.0;
    return (price - traded_price) * (s * contracts * price_point_value());
}

std::expected<market::RiskFactors, market::PricingError> RateFuture::risk_factors() const {
    return rate_risk_factors(currency, collateral, index_name);
}

std::expected<ActiveReal, market::PricingError> RateFuture::rate_with(const market::PricingInputs& inputs) const {
    auto rate = rate_with(inputs.projection != nullptr ? inputs.projection : &inputs.discount, inputs.fixings);
    if (!rate) return std::unexpected(market::PricingError::instrument_undefined(rate.error().display()));
    return *rate;
}

std::expected<ActiveReal, market::PricingError> RateFuture::npv_with(const market::PricingInputs& inputs) const {
    auto rate = rate_with(inputs);
    if (!rate) return rate;
    return margin_value(100.0 - 100.0 * *rate);
}

}  // namespace zadezozad::instruments
