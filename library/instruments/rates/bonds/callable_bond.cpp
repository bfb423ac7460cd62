#include "instruments/rates/bonds/callable_bond.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "core/tape_suspension.hpp"
#include "curves/flat_spread_curve.hpp"
#include "instruments/rates/bonds/callable_lattice_pricer.hpp"
#include "market/market_context.hpp"
#include "maths/monotone_bisection.hpp"

namespace zadezozad::instruments {

namespace {

struct LatticeInputs {
    curves::SharedCurve discount;
    models::HullWhite1F model;

    // The lattice of `bond` fitted to `curve`: the discount curve or a shift of it.
    std::expected<CallableLatticePricer, market::PricingError> pricer_on(const CallableBond& bond,
                                                                         const curves::YieldCurve& curve) const {
        return CallableLatticePricer::create(bond, curve, kCallableStepsPerYear, model.a(), model.sigma());
    }
};

// The callable's discount curve (cash collateral of its currency, composed
// with its security spread when one is pinned) and Hull-White parameters.
std::expected<LatticeInputs, market::PricingError> lattice_inputs(const CallableBond& bond,
                                                                  const market::MarketContext& ctx) {
    auto discount = bond.lattice_discount(ctx);
    if (!discount) return std::unexpected(std::move(discount.error()));
    auto model = ctx.resolve_hull_white(bond.bond().currency());
    if (!model) return std::unexpected(std::move(model.error()));
    return LatticeInputs{std::move(*discount), *model};
}

std::expected<CallableLatticePricer, market::PricingError> pricer_in(const CallableBond& bond,
                                                                     const market::MarketContext& ctx) {
    auto inputs = lattice_inputs(bond, ctx);
    if (!inputs) return std::unexpected(std::move(inputs.error()));
    return inputs->pricer_on(bond, *inputs->discount);
}

market::PricingError refusal(const CallableBond& bond, const std::string& text) {
    return market::PricingError::instrument_undefined(fmt::format("callable {}: {}", bond.bond().name(), text));
}

market::PricingError non_finite_spread(const CallableBond& bond, double spread) {
    return refusal(bond, fmt::format("spread must be finite, got {}", spread));
}

// A lattice value at `spread` that is not a finite number: discounting at the
// node rate plus the spread overflowed, or underflowed where it is divided by.
std::expected<double, market::PricingError> finite_at_spread(const CallableBond& bond, std::string_view input,
                                                             double spread, std::string_view what, double value) {
    if (std::isfinite(value)) return value;
    return std::unexpected(refusal(
        bond, fmt::format("{} {} takes the lattice's discounting out of the range of doubles: the {} is {}", input,
                          spread, what, core::plain_decimal(value))));
}

}  // namespace

std::expected<CallableBond, BondError> CallableBond::try_from_static(const bonds::BondStatic& s) {
    auto host = FixedRateBond::try_from_static(s);
    if (!host) return std::unexpected(host.error());
    return CallableBond(std::move(*host), s.call_put_schedule);
}

bool CallableBond::is_exercisable() const {
    return std::any_of(schedule_.begin(), schedule_.end(), [](const bonds::Callability& entry) {
        return !std::holds_alternative<bonds::MakeWhole>(entry.price);
    });
}

std::expected<market::RiskFactors, market::PricingError> CallableBond::risk_factors() const {
    auto factors = bond_.risk_factors();
    if (factors && factors->credit_entity) factors->recovery_required = true;
    return factors;
}

std::expected<ActiveReal, market::PricingError> CallableBond::npv_with(const market::PricingInputs& inputs) const {
    if (is_exercisable()) {
        return std::unexpected(market::PricingError::unsupported(
            "a callable bond is not single-curve priceable",
            "CallableBond.npv(ctx) with Hull-White parameters pinned via pin_hull_white"));
    }
    return bond_.npv_with(inputs);
}

std::expected<curves::SharedCurve, market::PricingError> CallableBond::lattice_discount(
    const market::MarketContext& ctx) const {
    market::RiskFactors factors;
    factors.collateral = recipes::CollateralSpec::cash(bond_.currency());
    if (bond_.instrument_id()) factors.security_id = *bond_.instrument_id();
    return ctx.resolve_discount_for(factors);
}

std::expected<ActiveReal, market::PricingError> CallableBond::npv(const market::MarketContext& ctx) const {
    if (!is_exercisable()) return ctx.npv(*this);
    if (bond_.credit_entity()) {
        return std::unexpected(
            market::PricingError::keyed(market::PricingError::Kind::RiskyCallableUnsupported, *bond_.credit_entity()));
    }
    auto inputs = lattice_inputs(*this, ctx);
    if (!inputs) return std::unexpected(std::move(inputs.error()));
    if (!has_flow_after(bond_, inputs->discount->reference_date())) return ActiveReal(0.0);
    auto pricer = inputs->pricer_on(*this, *inputs->discount);
    if (!pricer) return std::unexpected(std::move(pricer.error()));
    return pricer->roll(pricer->valuation_date(), true, 0.0);
}

std::expected<double, market::PricingError> CallableBond::oas(const market::MarketContext& ctx,
                                                             double clean_price) const {
    const TapeSuspension suspended;
    if (!std::isfinite(clean_price)) {
        return std::unexpected(refusal(*this, fmt::format("clean price must be finite, got {}", clean_price)));
    }
    auto pricer = pricer_in(*this, ctx);
    if (!pricer) return std::unexpected(std::move(pricer.error()));
    const double target = clean_price + bond_.accrued_amount(pricer->settlement_date());
    const auto dirty_at = [&](double spread) { return pricer->dirty_per_100(spread); };
    auto solved = maths::monotone_bisection(dirty_at, target, kOasLowest, kOasHighest, 1e-10);
    if (!solved) {
        // The refusal quotes the prices at the bracket's ends in bracket order.
        return std::unexpected(refusal(
            *this, fmt::format("no option-adjusted spread in [{}, {}] reaches the clean price {} (dirty {}): the "
                               "lattice's dirty prices run from {} to {} over that range",
                               kOasLowest, kOasHighest, clean_price, target, dirty_at(kOasLowest),
                               dirty_at(kOasHighest))));
    }
    return *solved;
}

std::expected<double, market::PricingError> CallableBond::price_from_oas(const market::MarketContext& ctx,
                                                                        double spread) const {
    const TapeSuspension suspended;
    if (!std::isfinite(spread)) return std::unexpected(non_finite_spread(*this, spread));
    auto pricer = pricer_in(*this, ctx);
    if (!pricer) return std::unexpected(std::move(pricer.error()));
    auto dirty = finite_at_spread(*this, "spread", spread, "dirty price", pricer->dirty_per_100(spread));
    if (!dirty) return dirty;
    return *dirty - bond_.accrued_amount(pricer->settlement_date());
}

std::expected<EffectiveRisk, market::PricingError> CallableBond::effective_duration_convexity(
    const market::MarketContext& ctx, double spread, double bump) const {
    const TapeSuspension suspended;
    if (!std::isfinite(bump) || bump == 0.0) {
        return std::unexpected(refusal(*this, fmt::format("bump must be finite and non-zero, got {}", bump)));
    }
    // Below the lower bound the bumped prices agree to rounding and the second
    // difference is noise (or underflows); above the upper one the shifted
    // curve's rates are no market's.
    if (std::abs(bump) < kEffectiveBumpSmallest || std::abs(bump) > kEffectiveBumpLargest) {
        static_assert(kEffectiveBumpSmallest == 1e-6 && kEffectiveBumpLargest == 0.5, "the text names the bounds");
        return std::unexpected(refusal(
            *this, fmt::format("bump {} is outside [1e-6, 0.5] in size: a smaller bump loses the price differences "
                               "to rounding, a larger one shifts the curve beyond any market",
                               bump)));
    }
    if (!std::isfinite(spread)) return std::unexpected(non_finite_spread(*this, spread));
    auto inputs = lattice_inputs(*this, ctx);
    if (!inputs) return std::unexpected(std::move(inputs.error()));
    const auto price = [&](double shift) -> std::expected<double, market::PricingError> {
        auto shifted = curves::FlatSpreadCurve::create(inputs->discount->clone_box(), shift);
        if (!shifted) return std::unexpected(refusal(*this, shifted.error().display()));
        auto pricer = inputs->pricer_on(*this, *shifted);
        if (!pricer) return std::unexpected(std::move(pricer.error()));
        return finite_at_spread(*this, "oas", spread, "dirty price", pricer->dirty_per_100(spread));
    };
    auto p0 = price(0.0);
    if (!p0) return std::unexpected(std::move(p0.error()));
    auto up = price(bump);
    if (!up) return std::unexpected(std::move(up.error()));
    auto down = price(-bump);
    if (!down) return std::unexpected(std::move(down.error()));
    if (*p0 == 0.0) {
        return std::unexpected(refusal(*this, fmt::format("its price at oas {} is 0: no duration", spread)));
    }
    const EffectiveRisk risk{(*down - *up) / (2.0 * bump * *p0), (*up + *down - 2.0 * *p0) / (bump * bump * *p0)};
    if (!std::isfinite(risk.duration) || !std::isfinite(risk.convexity)) {
        return std::unexpected(refusal(
            *this, fmt::format("at oas {} and bump {} the duration {} or convexity {} is not a finite number", spread,
                               bump, core::plain_decimal(risk.duration), core::plain_decimal(risk.convexity))));
    }
    return risk;
}

std::expected<double, market::PricingError> CallableBond::option_value(const market::MarketContext& ctx,
                                                                      double spread) const {
    const TapeSuspension suspended;
    if (!std::isfinite(spread)) return std::unexpected(non_finite_spread(*this, spread));
    auto pricer = pricer_in(*this, ctx);
    if (!pricer) return std::unexpected(std::move(pricer.error()));
    const Date valuation = pricer->valuation_date();
    auto bullet =
        finite_at_spread(*this, "spread", spread, "bullet's value", pricer->roll(valuation, false, spread).value());
    if (!bullet) return bullet;
    auto callable =
        finite_at_spread(*this, "spread", spread, "callable's value", pricer->roll(valuation, true, spread).value());
    if (!callable) return callable;
    return *bullet - *callable;
}

}  // namespace zadezozad::instruments
