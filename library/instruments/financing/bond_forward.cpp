#include "instruments/financing/bond_forward.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/debug_f64.hpp"
#include "instruments/rates/bonds/bond_repo.hpp"
#include "market/security_prices.hpp"

namespace zadezozad::instruments {

std::expected<BondForward, BondError> BondForward::create(FixedRateBond bond, double notional, double strike,
                                                         Date fwd_date, Date settle_date, bool is_long,
                                                         bool dirty_strike) {
    for (auto [field, value] : {std::pair<const char*, double>{"notional", notional}, {"strike", strike}}) {
        if (!std::isfinite(value)) {
            return std::unexpected(BondError::invalid(bond.name(), fmt::format("the forward's {} {} is not finite",
                                                                               field, value)));
        }
    }
    // Delivered on or after its redemption the bond is nothing, and the
    // forward would pay the strike for it. The redemption is due on the
    // date it accrues to, though a holiday (or a stated maturity) may pay it
    // days later: the refusal then names both days.
    const Date due = bond.final_coupon_date();
    if (fwd_date >= due) {
        const Date paid = bond.payment_date(due);
        const std::string redemption =
            paid == due ? fmt::format("maturity {}", due.to_string())
                        : fmt::format("redemption due {} (paid {})", due.to_string(), paid.to_string());
        return std::unexpected(BondError::invalid(
            bond.name(), fmt::format("the forward date {} is on or after the bond's {}: nothing is left to deliver",
                                     fwd_date.to_string(), redemption)));
    }
    // Nor can a bond be delivered before it is issued: priced off the curve
    // as if it existed, the forward would value a bond no one holds yet. On
    // the issue date itself it settles as issued.
    if (fwd_date < bond.issue()) {
        return std::unexpected(BondError::invalid(
            bond.name(), fmt::format("the forward date {} is before the bond's issue date {}: the bond does not yet "
                                     "exist to deliver",
                                     fwd_date.to_string(), bond.issue().to_string())));
    }
    return BondForward{std::move(bond), std::nullopt, notional, strike, fwd_date, settle_date, is_long, dirty_strike,
                       false};
}

BondForward BondForward::with_knockout(std::string entity) const {
    BondForward copy = *this;
    copy.issuer = std::move(entity);
    copy.knockout = true;
    return copy;
}

std::expected<ActiveReal, market::PricingError> BondForward::forward_price(const curves::YieldCurve& discount,
                                                                           const curves::YieldCurve& repo) const {
    auto dirty = bond.forward_dirty_price_from(fwd_date, discount, &repo);
    if (!dirty) return std::unexpected(market::PricingError::curve_query(dirty.error().display()));
    return *dirty * ActiveReal(notional / 100.0);
}

std::optional<ActiveReal> BondForward::stored_delivery_price(const market::MarketContext& ctx) const {
    const auto& id = bond.instrument_id();
    if (!id || ctx.valuation_date < fwd_date) return std::nullopt;
    return market::read_security_price(ctx, *id, fwd_date);
}

std::expected<ActiveReal, market::PricingError> BondForward::carried_dirty_price(
    const market::MarketContext& ctx) const {
    if (fwd_date < ctx.valuation_date) {
        return std::unexpected(market::PricingError::instrument_undefined(fmt::format(
            "{}: the bond forward's forward date {} is before the valuation date {} while it settles on {}; "
            "the forward price fixed on that date is not stored, so value the settlement amount instead",
            bond.name(), fwd_date.to_string(), ctx.valuation_date.to_string(), settle_date.to_string())));
    }
    auto repo = resolve_bond_repo(ctx, bond);
    if (!repo) return std::unexpected(std::move(repo.error()));
    // The bond at its own price in the context, its security spread included.
    auto discount = resolve_bond_discount(ctx, bond);
    if (!discount) return std::unexpected(std::move(discount.error()));
    auto dirty = bond.forward_dirty_price_from(fwd_date, **discount, repo->first.get());
    if (!dirty) return std::unexpected(market::PricingError::curve_query(dirty.error().display()));
    return *dirty;
}

std::expected<ActiveReal, market::PricingError> BondForward::settlement_amount(const market::MarketContext& ctx) const {
    const double accrued = dirty_strike ? 0.0 : bond.accrued_amount(fwd_date);
    const ActiveReal strike_amount(notional / 100.0 * (strike + accrued));
    const ActiveReal sign(is_long ? 1.0 : -1.0);
    // Priced on its forward date: the bond's clean price stored for it.
    if (auto stored = stored_delivery_price(ctx)) {
        const ActiveReal dirty = *stored + ActiveReal(bond.accrued_amount(fwd_date));
        return sign * (dirty * ActiveReal(notional / 100.0) - strike_amount);
    }
    // Carried to the forward date; npv discounts the payoff on the collateral's curve.
    auto dirty = carried_dirty_price(ctx);
    if (!dirty) return std::unexpected(std::move(dirty.error()));
    return sign * (*dirty * ActiveReal(notional / 100.0) - strike_amount);
}

std::expected<ActiveReal, market::PricingError> BondForward::delivery_price(const market::MarketContext& ctx) const {
    if (auto stored = stored_delivery_price(ctx)) return *stored;
    auto dirty = carried_dirty_price(ctx);
    if (!dirty) return std::unexpected(std::move(dirty.error()));
    return *dirty - ActiveReal(bond.accrued_amount(fwd_date));
}

std::expected<ActiveReal, market::PricingError> BondForward::npv(const market::MarketContext& ctx) const {
    // Settled at the close of its settlement date at the latest: nothing is
    // left to pay.
    if (settle_date <= ctx.valuation_date) return ActiveReal(0.0);
    auto payoff = settlement_amount(ctx);
    if (!payoff) return payoff;
    auto discount = ctx.resolve_discount(recipes::CollateralSpec::cash(bond.currency()));
    if (!discount) return std::unexpected(std::move(discount.error()));
    auto settle_df = (*discount)->checked_discount(settle_date);
    if (!settle_df) return std::unexpected(market::PricingError::curve_query(settle_df.error().display()));
    ActiveReal w = *settle_df;
    if (knockout) {
        if (!issuer) return std::unexpected(market::PricingError::keyed(market::PricingError::Kind::MissingCredit,
                                                                        "<no issuer set>"));
        auto survival_curve = ctx.resolve_credit_entity(*issuer);
        if (!survival_curve) return std::unexpected(std::move(survival_curve.error()));
        auto survival = (*survival_curve)->survival_probability(fwd_date);
        if (!survival) return std::unexpected(market::PricingError::curve_query(survival.error().display()));
        w = w * *survival;
    }
    const ActiveReal value = *payoff * w;
    if (auto checked = check_finite_value(bond.name(), fmt::format("forward's value on notional {}",
                                                                   core::debug_f64(notional)),
                                          value.value());
        !checked) {
        return std::unexpected(market::PricingError::instrument_undefined(checked.error().display()));
    }
    return value;
}

}  // namespace zadezozad::instruments
