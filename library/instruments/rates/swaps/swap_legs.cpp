#include "instruments/rates/swaps/swap_legs.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "cashflows/any_cashflow.hpp"
#include "cashflows/fixing_overflow.hpp"
#include "cashflows/scratch_lists.hpp"
#include "core/recording_tape.hpp"
#include "curves/curve_error.hpp"

namespace zadezozad::instruments {

namespace {

constexpr std::string_view kSwap = "swap";

InstrumentError leg_error(const cashflows::LegError& error) {
    return InstrumentError::leg(std::string(kSwap), error.display());
}

// A notional near the largest double overflows the legs' sums; an infinite
// annuity would make the par rate 0 and the value infinite or NaN. Every sum
// and answer must be finite, else the notional is refused by name.
InstrumentError overflow(double notional) { return InstrumentError::overflow(std::string(kSwap), notional); }

bool all_finite(std::initializer_list<ActiveReal> values) {
    return std::ranges::all_of(values, [](const ActiveReal& v) { return std::isfinite(v.value()); });
}

// A value past the largest double is refused naming its cause: a stored
// fixing that overflows its coupon, else a discount factor of a payment that
// overflows, else the notional.
InstrumentError valuation_overflow(const cashflows::FixedRateLeg& fixed, const SwapFloatLeg& floating,
                                   const curves::YieldCurve& discount, const curves::YieldCurve* projection,
                                   const market::FixingSource* fixings, double notional) {
    const auto& coupons = floating.coupons().items();
    const auto found =
        cashflows::overflowing_fixing(coupons, projection != nullptr ? projection : &discount, fixings);
    if (found) return InstrumentError::invalid(std::string(kSwap), found->display("its valuation"));
    std::vector<Date> paid = fixed.pay_dates();
    for (const cashflows::AnyCashflow& item : coupons) paid.push_back(cashflows::payment_date(item));
    std::ranges::sort(paid);  // the earliest payment past the doubles is named, as an explicit curve names it
    for (Date date : paid) {
        if (date < discount.reference_date()) continue;
        if (auto usable = curves::check_discount_factor(date, discount.discount(date).value()); !usable) {
            return InstrumentError::invalid(std::string(kSwap), usable.error().display());
        }
    }
    return overflow(notional);
}

std::expected<ActiveReal, InstrumentError> finite(ActiveReal value, double notional) {
    if (std::isfinite(value.value())) return value;
    return std::unexpected(overflow(notional));
}

std::expected<SwapFloatLeg, cashflows::LegError> build_float_leg(std::vector<Date> dates, const SwapIndex& index,
                                                                  DayCountFraction day_count, double notional,
                                                                  const std::optional<cashflows::DateLag>& lag) {
    return std::visit(
        [&](const auto& ix) -> std::expected<SwapFloatLeg, cashflows::LegError> {
            using Index = std::decay_t<decltype(ix)>;
            auto leg = [&] {
                if constexpr (std::is_same_v<Index, indices::OvernightIndex>) {
                    return cashflows::OvernightLeg::create(std::move(dates), ix, cashflows::fixing::RfrPaymentDelay{},
                                                           day_count, notional);
                } else {
                    return cashflows::IborLeg::create(std::move(dates), ix, day_count, notional);
                }
            }();
            if (!leg) return std::unexpected(leg.error());
            if (lag) {
                auto lagged = std::move(*leg).with_payment_lag(*lag);
                if (!lagged) return std::unexpected(lagged.error());
                return SwapFloatLeg(std::move(*lagged));
            }
            return SwapFloatLeg(std::move(*leg));
        },
        index);
}

}  // namespace

std::expected<cashflows::FixedRateLeg, cashflows::LegError> build_fixed_leg(
    std::vector<Date> dates, DayCountFraction day_count, const std::optional<cashflows::DateLag>& payment_lag,
    double notional, double rate) {
    auto leg = cashflows::FixedRateLeg::create(std::move(dates), day_count, notional, rate);
    if (!leg) return leg;
    if (payment_lag) {
        if (auto ok = cashflows::check_lag(*payment_lag); !ok) return std::unexpected(ok.error());
        leg->payment_lag = payment_lag;
        if (auto paid = leg->resolve_pay_dates(); !paid) return std::unexpected(paid.error());
    }
    return leg;
}

std::expected<SwapLegs, InstrumentError> SwapLegs::create(std::vector<Date> fixed_dates,
                                                          std::vector<Date> float_dates,
                                                          DayCountFraction fixed_day_count,
                                                          DayCountFraction float_day_count,
                                                          std::optional<double> fixed_rate, SwapSide side,
                                                          std::optional<cashflows::DateLag> payment_lag,
                                                          double notional, const SwapIndex& index) {
    if (auto ok = check_finite(kSwap, "notional", notional); !ok) return std::unexpected(ok.error());
    if (auto ok = check_finite(kSwap, "fixed rate", fixed_rate); !ok) return std::unexpected(ok.error());
    if (fixed_dates.size() < 2 || float_dates.size() < 2) {
        return std::unexpected(leg_error(cashflows::LegError::empty_schedule()));
    }
    auto floating = build_float_leg(float_dates, index, float_day_count, notional, payment_lag);
    if (!floating) return std::unexpected(leg_error(floating.error()));
    auto fixed = build_fixed_leg(fixed_dates, fixed_day_count, payment_lag, notional, 1.0);
    if (!fixed) return std::unexpected(leg_error(fixed.error()));
    SwapLegs legs(std::move(*fixed), std::move(*floating));
    legs.fixed_rate_ = fixed_rate;
    legs.fixed_dates_ = std::move(fixed_dates);
    legs.float_dates_ = std::move(float_dates);
    legs.payment_lag_ = std::move(payment_lag);
    legs.notional_ = notional;
    legs.side_ = side;
    legs.fixed_day_count_ = fixed_day_count;
    return legs;
}

SwapLegs SwapLegs::with_fixed_rate(std::optional<double> rate) const {
    SwapLegs copy = *this;
    copy.fixed_rate_ = rate;
    return copy;
}

std::expected<ActiveReal, InstrumentError> SwapLegs::par_rate(const curves::YieldCurve& discount,
                                                              const curves::YieldCurve* projection,
                                                              const market::FixingSource* fixings) const {
    const ActiveReal annuity = fixed_.npv(discount);
    if (annuity.value() == 0.0) return std::unexpected(InstrumentError::zero_annuity(std::string(kSwap)));
    const ActiveReal floating = float_.npv(discount, projection, fixings);
    if (!all_finite({floating, annuity})) {
        return std::unexpected(valuation_overflow(fixed_, float_, discount, projection, fixings, notional_));
    }
    return floating / annuity;
}

std::expected<ActiveReal, InstrumentError> SwapLegs::strike(const curves::YieldCurve& discount,
                                                            const curves::YieldCurve* projection,
                                                            const market::FixingSource* fixings) const {
    if (fixed_rate_) return ActiveReal(*fixed_rate_);
    return par_rate(discount, projection, fixings);
}

std::expected<ActiveReal, InstrumentError> SwapLegs::npv(const curves::YieldCurve& discount,
                                                         const curves::YieldCurve* projection,
                                                         const market::FixingSource* fixings) const {
    // Unrecorded, the fixed leg takes the discount factors of the floating
    // payments it shares.
    cashflows::ScratchLease<cashflows::DiscountMemo> memo;
    const ActiveReal floating = float_.npv(discount, projection, fixings, &*memo);
    const ActiveReal annuity = fixed_.npv(discount, &*memo);
    if (!all_finite({floating, annuity})) {
        return std::unexpected(valuation_overflow(fixed_, float_, discount, projection, fixings, notional_));
    }
    if (fixed_rate_) return finite(value_at(floating, annuity, *fixed_rate_), notional_);
    if (annuity.value() == 0.0) return std::unexpected(InstrumentError::zero_annuity(std::string(kSwap)));
    return finite(value_at(floating, annuity, floating / annuity), notional_);
}

ActiveReal SwapLegs::value_at(const ActiveReal& floating, const ActiveReal& annuity, const ActiveReal& rate) const {
    return sign(side_) * (floating - annuity * rate);
}

std::expected<ActiveReal, InstrumentError> SwapLegs::par_spread(const curves::YieldCurve& discount,
                                                                const curves::YieldCurve* projection,
                                                                const market::FixingSource* fixings) const {
    auto rate = strike(discount, projection, fixings);
    if (!rate) return std::unexpected(rate.error());
    const cashflows::CouponLeg& coupons = float_.coupons();
    const ActiveReal float_annuity = cashflows::product_surface::counted_annuity(coupons.items(), discount);
    if (!all_finite({float_annuity})) return std::unexpected(overflow(notional_));
    if (float_annuity.value() == 0.0) return std::unexpected(InstrumentError::zero_annuity(std::string(kSwap)));
    const ActiveReal target = *rate * fixed_.npv(discount);
    auto spread = coupons.par_spread(target, discount, projection, fixings);
    if (!spread) return std::unexpected(leg_error(spread.error()));
    return finite(*spread, notional_);
}

std::expected<std::vector<cashflows::Cashflow>, InstrumentError> SwapLegs::cashflows(
    const curves::YieldCurve& discount, const curves::YieldCurve* projection,
    const market::FixingSource* fixings) const {
    auto rate = strike(discount, projection, fixings);
    if (!rate) return std::unexpected(rate.error());
    auto fixed = build_fixed_leg(fixed_dates_, fixed_day_count_, payment_lag_, notional_, rate->value());
    if (!fixed) return std::unexpected(leg_error(fixed.error()));
    const double s = sign(side_);
    std::vector<cashflows::Cashflow> flows = fixed->cashflows();
    for (cashflows::Cashflow& flow : flows) flow.amount = -s * flow.amount;
    const curves::YieldCurve* curve = projection != nullptr ? projection : &discount;
    for (const cashflows::AnyCashflow& item : float_.coupons().items()) {
        flows.push_back({cashflows::payment_date(item), s * cashflows::amount(item, curve, fixings)});
    }
    std::stable_sort(flows.begin(), flows.end(),
                     [](const cashflows::Cashflow& a, const cashflows::Cashflow& b) { return a.date < b.date; });
    return flows;
}

std::expected<std::vector<cashflows::CashflowDetail>, InstrumentError> SwapLegs::cashflow_details(
    const curves::YieldCurve& discount, const curves::YieldCurve* projection,
    const std::optional<cashflows::FixingSpec>& fixing_rule, const market::FixingSource* fixings) const {
    // Compared on both sides rather than through std::abs, which has no value
    // for the most negative lag.
    if (fixing_rule && (fixing_rule->lag > cashflows::kMaxLagBusinessDays ||
                        fixing_rule->lag < -cashflows::kMaxLagBusinessDays)) {
        return std::unexpected(InstrumentError::invalid(
            std::string(kSwap), fmt::format("fixing lag of {} business days is out of range: at most {}",
                                            fixing_rule->lag, cashflows::kMaxLagBusinessDays)));
    }
    auto rate = strike(discount, projection, fixings);
    if (!rate) return std::unexpected(rate.error());
    auto fixed = build_fixed_leg(fixed_dates_, fixed_day_count_, payment_lag_, notional_, rate->value());
    if (!fixed) return std::unexpected(leg_error(fixed.error()));
    const double s = sign(side_);
    auto scale = [](cashflows::CashflowDetail& row, double by) {
        row.amount *= by;
        if (row.pv) *row.pv *= by;
    };
    std::vector<cashflows::CashflowDetail> rows = fixed->cashflow_details(&discount);
    for (cashflows::CashflowDetail& row : rows) scale(row, -s);
    const curves::YieldCurve* curve = projection != nullptr ? projection : &discount;
    for (cashflows::CashflowDetail row :
         cashflows::product_surface::cashflow_details(float_.coupons().items(), &discount, curve, fixings, fixing_rule)) {
        scale(row, s);
        rows.push_back(row);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const cashflows::CashflowDetail& a,
                                                  const cashflows::CashflowDetail& b) { return a.pay_date < b.pay_date; });
    return rows;
}

std::expected<std::vector<std::pair<Date, double>>, InstrumentError> SwapLegs::npv_curve_sensitivities(
    const curves::PiecewiseDiscountCurve& discount, const market::FixingSource* fixings) const {
    // Refused before anything is computed, so a nested call leaves the open
    // recording exactly as it was.
    if (auto refusal = recording_refusal()) return std::unexpected(InstrumentError::recording(refusal->display()));
    auto rate = strike(discount, &discount, fixings);
    if (!rate) return std::unexpected(rate.error());
    // The swap struck at today's rate: from here on the rate is a constant.
    const double struck = rate->value();
    auto rows = with_recording_tape([&](Tape& tape) {
        curves::PiecewiseDiscountCurve curve = discount;
        curve.register_pillars_in_place();
        ActiveReal value = value_at(float_.npv(curve, nullptr, fixings), fixed_.npv(curve), struck);
        seed_and_sweep(tape, value);
        return curves::discount::contributions_by_date(curve.risk_contributions(tape));
    });
    if (!rows) return std::unexpected(InstrumentError::recording(rows.error().display()));
    return std::move(*rows);
}

}  // namespace zadezozad::instruments
