#include "instruments/rates/swaps/european_swaption.hpp"

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "instruments/rates/swaps/swaption_exercise.hpp"
#include "market/bachelier.hpp"
#include "market/black_76.hpp"

namespace zadezozad::instruments {

namespace {

constexpr double kDaysPerYear = 365.0;
constexpr double kPerBasisPoint = 1e4;

}  // namespace

std::expected<ActiveReal, market::PricingError> EuropeanSwaption::npv(const market::MarketContext& ctx) const {
    auto discount = ctx.resolve_discount(discount_key_of(*underlying_));
    if (!discount) return std::unexpected(std::move(discount.error()));
    auto projection = ctx.resolve_projection_by_index(underlying_->index_name());
    if (!projection) return std::unexpected(std::move(projection.error()));
    auto vols = ctx.resolve_swaption_vols(underlying_->currency());
    if (!vols) return std::unexpected(std::move(vols.error()));
    return value_on_context_fixings(ctx, (*discount)->reference_date(), [&](const market::FixingSource* fixings) {
        return value_with(**discount, *projection ? (*projection)->get() : nullptr, **vols, fixings);
    });
}

std::pair<double, double> EuropeanSwaption::surface_point(Date reference) const {
    const auto schedule = underlying_->fixed_schedule();
    return {static_cast<double>(expiry_ - reference) / kDaysPerYear,
            static_cast<double>(schedule.back() - schedule.front()) / kDaysPerYear};
}

std::expected<ActiveReal, market::PricingError> EuropeanSwaption::value_with(
    const curves::YieldCurve& discount, const curves::YieldCurve* projection,
    const market::SwaptionVolSurface& vols, const market::FixingSource* fixings) const {
    const Date reference = discount.reference_date();
    // Expired: the right has lapsed (exercised or not, it is no longer this option).
    if (expiry_ < reference) return ActiveReal(0.0);
    // A coupon that has fixed pays its print on exercise: its value enters the
    // forward whole, as it enters the swap's.
    auto forward = underlying_->par_rate_with(discount, projection, fixings);
    if (!forward) return std::unexpected(pricing_error(forward.error()));
    const ActiveReal annuity = underlying_->bpv_with(discount) * kPerBasisPoint;
    // Without a strike the option is struck at the par rate of the market it
    // is valued on, so the strike moves with the curves and its risk with it.
    const ActiveReal strike = strike_ ? ActiveReal(*strike_) : *forward;
    const auto [expiry, tenor] = surface_point(reference);
    const ActiveReal vol = vols.vol(expiry, tenor);
    // A surface is built without negative nodes, but a bumped copy may have them.
    if (vol.value() < 0.0) {
        return std::unexpected(market::PricingError::instrument_undefined(
            fmt::format("swaption expiring {}: the surface gives a negative vol {} at expiry {}y, tenor {}y",
                        expiry_.to_string(), core::plain_decimal(vol.value()), core::plain_decimal(expiry),
                        core::plain_decimal(tenor))));
    }
    const bool is_call = is_payer();
    if (vols.convention() == market::VolConvention::Lognormal) {
        if (!(forward->value() > 0.0) || !(strike.value() >= 0.0)) {
            return std::unexpected(market::PricingError::instrument_undefined(fmt::format(
                "swaption expiring {}: Black-76 needs a positive forward and a non-negative strike, got forward {} "
                "and strike {}; price it on a normal surface",
                expiry_.to_string(), core::plain_decimal(forward->value()), core::plain_decimal(strike.value()))));
        }
        return market::analytic::black_76(*forward, strike, vol, expiry, annuity, is_call);
    }
    return market::analytic::bachelier(*forward, strike, vol, expiry, annuity, is_call);
}

std::expected<ActiveReal, market::PricingError> EuropeanSwaption::hull_white_value(
    const models::HullWhite1F& model, const curves::YieldCurve& discount, const curves::YieldCurve* projection,
    const market::FixingSource* fixings) const {
    const Date reference = discount.reference_date();
    if (expiry_ < reference) return ActiveReal(0.0);
    double strike = 0.0;
    if (strike_) {
        strike = *strike_;
    } else {
        auto forward = underlying_->par_rate_with(discount, projection, fixings);
        if (!forward) return std::unexpected(pricing_error(forward.error()));
        strike = forward->value();
    }
    const auto basis = underlying_->float_basis_with(discount, projection, fixings, reference);
    // Payer value at expiry: Σ w·P(expiry, T). The bond maturing at expiry is
    // the strike of an option on the rest: a put on Σ −w·P for a payer, a
    // call for a receiver.
    double head = 0.0;
    std::vector<Date> pay_dates;
    std::vector<double> coupons;
    for (const ExerciseBond& bond : exercise_bonds(*underlying_, basis, expiry_, strike)) {
        if (bond.maturity == expiry_) {
            head = bond.weight.value();
            continue;
        }
        pay_dates.push_back(bond.maturity);
        coupons.push_back(-bond.weight.value());
    }
    auto value = models::coupon_bond_option_npv(model, discount, expiry_, pay_dates, coupons, head,
                                                underlying_->notional(), !is_payer());
    if (!value) {
        return std::unexpected(market::PricingError::instrument_undefined(
            fmt::format("swaption expiring {} under Hull-White: {}", expiry_.to_string(), value.error().display())));
    }
    return *value;
}

}  // namespace zadezozad::instruments
