#include "instruments/rates/bonds/asset_swap.hpp"

#include <cmath>

#include <fmt/format.h>

#include "cashflows/leg_valuation.hpp"
#include "core/debug_f64.hpp"
#include "core/tape_suspension.hpp"
#include "curves/spread_overlay.hpp"
#include "instruments/rates/bonds/bond_functions.hpp"
#include "instruments/rates/bonds/bond_schedule.hpp"

namespace zadezozad::instruments {

std::string AssetSwapError::display() const {
    switch (kind) {
        case Kind::NoDiscount:
            return "AssetSwap pricing failed: no discount curve pinned for currency " + payload;
        case Kind::NonPositiveNotional: return "AssetSwap pricing failed: notional is zero or negative";
        case Kind::ZeroAnnuity:
            return "AssetSwap pricing failed: floating-leg annuity is zero (no remaining sub-periods)";
        case Kind::QuoteResolution: return "AssetSwap pricing failed: quote resolution failed: " + payload;
        case Kind::AnnuityNotional:
            return "AssetSwap pricing failed: the annuity's notional " + payload +
                   " must be positive and small enough for a finite annuity";
        case Kind::NegativeNotional: break;
    }
    return "AssetSwap build failed: notional " + payload + " is negative";
}

std::expected<AssetSwap, AssetSwapError> AssetSwap::build(FixedRateBond bond, AssetSwapKind kind, bool buyer,
                                                          time::Frequency float_frequency,
                                                          time::DayCountFraction float_day_count,
                                                          std::optional<double> notional) {
    const double n = notional.value_or(bond.face_amount());
    if (n < 0.0 || std::isnan(n)) return std::unexpected(AssetSwapError{AssetSwapError::Kind::NegativeNotional, core::debug_f64(n)});
    AssetSwap swap;
    // The schedule of a bond's coupons, at the floating frequency, to the date its last coupon accrues to.
    auto dates = build_schedule(bond.issue(), bond.final_coupon_date(), float_frequency, *bond.calendar(), false);
    if (dates) swap.float_schedule_ = std::move(*dates);
    swap.id_ = fmt::format("ASW-{}", bond.instrument_id() ? *bond.instrument_id() : std::string("BOND"));
    swap.bond_ = std::make_shared<const FixedRateBond>(std::move(bond));
    swap.notional_ = n;
    swap.kind_ = kind;
    swap.buyer_ = buyer;
    swap.float_day_count_ = float_day_count;
    return swap;
}

const std::optional<cashflows::FixedRateLeg>& AssetSwap::unit_leg() const {
    std::call_once(unit_leg_->once, [&] {
        auto leg = cashflows::FixedRateLeg::create(float_schedule_, float_day_count_, 1.0, 1.0);
        if (leg) unit_leg_->leg = std::move(*leg);
    });
    return unit_leg_->leg;
}

std::expected<curves::SharedCurve, AssetSwapError> AssetSwap::risk_free_disc(const market::MarketContext& ctx) const {
    auto curve = ctx.resolve_discount(recipes::CollateralSpec::cash(bond_->currency()));
    if (!curve) return std::unexpected(AssetSwapError{AssetSwapError::Kind::NoDiscount, bond_->currency()});
    return std::move(*curve);
}

std::expected<ActiveReal, AssetSwapError> AssetSwap::annuity_on(const curves::YieldCurve& curve, double n) const {
    const auto& leg = unit_leg();
    const AssetSwapError zero{AssetSwapError::Kind::ZeroAnnuity, {}};
    const AssetSwapError by_notional{AssetSwapError::Kind::AnnuityNotional, core::debug_f64(n)};
    if (!(n > 0.0) || !std::isfinite(n)) return std::unexpected(by_notional);
    if (!leg) return std::unexpected(zero);
    const ActiveReal a = leg->npv(curve) * ActiveReal(n);
    if (!std::isfinite(a.value())) return std::unexpected(by_notional);
    if (!(a.value() > 0.0)) return std::unexpected(zero);
    return a;
}

ActiveReal AssetSwap::pv_riskfree(const curves::YieldCurve& curve) const {
    return cashflows::primitives::discounted_sum_as_of(bond_->compiled_cashflows(), curve, curve.reference_date());
}

std::expected<double, AssetSwapError> AssetSwap::dirty_price(const bonds::BondQuote& quote, Date settlement,
                                                             const curves::YieldCurve& risk_free,
                                                             std::optional<time::Compounding> compounding) const {
    using M = bonds::BondMeasure;
    using U = bonds::QuoteUnits;
    const auto per_100 = [&](double value) { return quote.units == U::Amount ? value / bond_->face_amount() * 100.0 : value; };
    const bool price_units = quote.units == U::PercentOfPar || quote.units == U::Amount;
    if (quote.measure == M::CleanPrice && price_units) return per_100(quote.value) + bond_->accrued_amount(settlement);
    if (quote.measure == M::DirtyPrice && price_units) return per_100(quote.value);
    if (quote.measure == M::Yield && quote.units == U::BasisPoints) {
        auto price = bond_functions::price_from_yield(*bond_, quote.value / 10000.0, settlement,
                                                      compounding.value_or(time::Compounding::Compounded),
                                                      PriceBasis::Dirty);
        if (!price) {
            return std::unexpected(AssetSwapError{AssetSwapError::Kind::QuoteResolution, price.error().display()});
        }
        return *price;
    }
    if (quote.measure == M::CreditSpread && quote.units == U::BasisPoints) {
        const curves::SpreadOverlay overlaid(risk_free, quote.value / 10000.0);
        auto price = bond_->dirty_per_100_on(overlaid, nullptr, settlement);
        if (!price) {
            return std::unexpected(AssetSwapError{AssetSwapError::Kind::QuoteResolution, price.error().display()});
        }
        return *price;
    }
    return std::unexpected(AssetSwapError{
        AssetSwapError::Kind::QuoteResolution,
        fmt::format("unsupported quote: measure {} in units {}", quote.measure.code(), quote.units.code())});
}

std::expected<ActiveReal, AssetSwapError> AssetSwap::spread(const bonds::BondQuote& quote,
                                                            const market::MarketContext& ctx,
                                                            std::optional<time::Compounding> compounding) const {
    if (!(notional_ > 0.0)) return std::unexpected(AssetSwapError{AssetSwapError::Kind::NonPositiveNotional, {}});
    auto curve = risk_free_disc(ctx);
    if (!curve) return std::unexpected(std::move(curve.error()));
    auto settlement = bond_->settlement_date(ctx.valuation_date);
    if (!settlement) {
        return std::unexpected(AssetSwapError{AssetSwapError::Kind::QuoteResolution, settlement.error().display()});
    }
    auto price = [&] {
        TapeSuspension plain;
        return dirty_price(quote, *settlement, **curve, compounding);
    }();
    if (!price) return std::unexpected(std::move(price.error()));
    const double proceeds = *price / 100.0 * notional_;
    // The bond's flows are per its face: scaled to the swap's notional.
    const ActiveReal pv = pv_riskfree(**curve) * ActiveReal(notional_ / bond_->face_amount());
    auto a = annuity_on(**curve, kind_ == AssetSwapKind::ParPar ? notional_ : proceeds);
    if (!a) return std::unexpected(std::move(a.error()));
    const ActiveReal s = (pv - ActiveReal(proceeds)) / *a;
    return buyer_ ? s : -s;
}

std::expected<ActiveReal, AssetSwapError> AssetSwap::annuity(const market::MarketContext& ctx, double n) const {
    auto curve = risk_free_disc(ctx);
    if (!curve) return std::unexpected(std::move(curve.error()));
    return annuity_on(**curve, n);
}

std::expected<ActiveReal, AssetSwapError> AssetSwap::pv_riskfree(const market::MarketContext& ctx) const {
    auto curve = risk_free_disc(ctx);
    if (!curve) return std::unexpected(std::move(curve.error()));
    return pv_riskfree(**curve);
}

double continuous_to_compounded(double spread, double periods) { return periods * std::expm1(spread / periods); }

}  // namespace zadezozad::instruments
