#include "instruments/rates/swaps/swaption_underlying.hpp"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "cashflows/any_cashflow.hpp"
#include "core/panic.hpp"

namespace zadezozad::instruments {

namespace {

constexpr double kBasisPoint = 1e-4;

// Whether a term coupon's rate is already known: its leg reads a stored
// fixing for it (the store's rule, not a second one), or its reset is past,
// so on exercise it pays a fixed amount. A past reset the store lacks and
// that may be projected is taken at its projection and is as fixed as the
// print it stands for: the value is the one with that print stored. An
// overnight coupon starting today is still mostly ahead and stays a floater;
// today's stored day enters its projected amount.
bool fixed_term_reset(const cashflows::AnyCashflow& item, const curves::YieldCurve& projecting,
                      const market::FixingSource* fixings) {
    const auto* ibor = std::get_if<cashflows::IborCoupon>(&item);
    if (fixings == nullptr || ibor == nullptr || !ibor->fixing_date) return false;
    if (*ibor->fixing_date < projecting.reference_date()) return true;
    return market::stored_reset(*fixings, ibor->index, *ibor->fixing_date, projecting.reference_date()).has_value();
}

template <class Swap>
class SwapUnderlying final : public SwaptionUnderlying {
public:
    explicit SwapUnderlying(Swap swap) : swap_(std::move(swap)) {}

    std::expected<ActiveReal, InstrumentError> par_rate_with(const curves::YieldCurve& discount,
                                                             const curves::YieldCurve* projection,
                                                             const market::FixingSource* fixings) const override {
        return swap_.legs.par_rate(discount, projection, fixings);
    }
    ActiveReal bpv_with(const curves::YieldCurve& discount) const override {
        return swap_.legs.annuity(discount) * kBasisPoint;
    }
    std::span<const Date> fixed_schedule() const override { return swap_.legs.fixed_dates(); }
    time::DayCountFraction fixed_day_count() const override { return swap_.legs.fixed_day_count(); }
    const cashflows::FixedRateLeg& fixed_leg() const override { return swap_.legs.fixed(); }
    double notional() const override { return swap_.legs.notional(); }
    std::string_view currency() const override { return swap_.currency; }
    std::optional<std::string_view> collateral_ccy() const override {
        if (!swap_.collateral) return std::nullopt;
        return std::string_view(*swap_.collateral);
    }
    std::string_view index_name() const override { return swap_.projection_key(); }
    std::vector<FloatCouponBasis> float_basis_with(const curves::YieldCurve& discount,
                                                   const curves::YieldCurve* projection,
                                                   const market::FixingSource* fixings,
                                                   Date first_start) const override {
        // A plain and a recorded valuation must decide the basis alike: an
        // armed context hands a self-discounting index's projection out as a
        // copy of its discount curve, so no shortcut may hang on the curves
        // being one object. Every spread is the projected amount less the
        // discount curve's par floater, paid on the pay date, which also
        // carries a payment lag.
        const curves::YieldCurve& projecting = projection != nullptr ? *projection : discount;
        const Date from = std::max(first_start, discount.reference_date());
        std::vector<FloatCouponBasis> out;
        for (const cashflows::AnyCashflow& item : swap_.legs.floating().coupons().items()) {
            const auto period = cashflows::accrual_period(item);
            const auto nominal = cashflows::nominal_and_year_fraction(item);
            if (!period || !nominal || period->first < from) continue;
            const bool fixed = fixed_term_reset(item, projecting, fixings);
            FloatCouponBasis coupon{period->first, period->second, cashflows::payment_date(item),
                                    nominal->first.value(), ActiveReal(0.0), fixed};
            coupon.spread = cashflows::amount(item, &projecting, fixings);
            if (!coupon.fixed) {
                coupon.spread -= coupon.notional * (discount.discount(coupon.start) - discount.discount(coupon.end)) /
                                 discount.discount(coupon.pay);
            }
            out.push_back(std::move(coupon));
        }
        return out;
    }

    const Swap& swap() const { return swap_; }

private:
    Swap swap_;
};

}  // namespace

SharedUnderlying underlying_of(VanillaSwap swap) {
    return std::make_shared<const SwapUnderlying<VanillaSwap>>(std::move(swap));
}

SharedUnderlying underlying_of(OvernightIndexedSwap swap) {
    return std::make_shared<const SwapUnderlying<OvernightIndexedSwap>>(std::move(swap));
}

const VanillaSwap* vanilla_of(const SwaptionUnderlying& underlying) {
    const auto* held = dynamic_cast<const SwapUnderlying<VanillaSwap>*>(&underlying);
    return held ? &held->swap() : nullptr;
}

const OvernightIndexedSwap* overnight_of(const SwaptionUnderlying& underlying) {
    const auto* held = dynamic_cast<const SwapUnderlying<OvernightIndexedSwap>*>(&underlying);
    return held ? &held->swap() : nullptr;
}

recipes::CollateralSpec discount_key_of(const SwaptionUnderlying& underlying) {
    const auto collateral = underlying.collateral_ccy();
    return discount_key(std::string(underlying.currency()),
                        collateral ? std::optional<std::string>(*collateral) : std::nullopt);
}

Date maturity_of(const SwaptionUnderlying& underlying) {
    const auto schedule = underlying.fixed_schedule();
    if (schedule.empty()) panic("a built swap always has a fixed schedule");
    return schedule.back();
}

}  // namespace zadezozad::instruments
