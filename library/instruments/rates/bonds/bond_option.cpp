/*
 * Values an option on a fixed-rate bond in two independent ways. One turns a yield volatility into
 * a price volatility through the bond's duration and applies Black-76 or Bachelier to the forward
 * dirty price; the other hands the bond's remaining flows to a Hull-White coupon-bond formula.
 * Both work from the exercise settlement date and a strike converted to a dirty price per 100. The
 * first keeps derivatives flowing through active numbers, while the second runs with the tape
 * suspended and returns a plain number.
 */
#include "instruments/rates/bonds/bond_option.hpp"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "core/tape_suspension.hpp"
#include "instruments/rates/bonds/bond_functions.hpp"
#include "instruments/rates/bonds/bond_repo.hpp"
#include "market/bachelier.hpp"
#include "market/black_76.hpp"
#include "market/market_context.hpp"
#include "models/hull_white.hpp"

namespace zadezozad::instruments {

namespace {

constexpr double kDaysPerYear = 365.0;

market::PricingError refusal(const BondOption& option, const std::string& text) {
    return market::PricingError::instrument_undefined(
        fmt::format("bond option on {} expiring {}: {}", option.bond().name(), option.expiry().to_string(), text));
}

market::PricingError non_finite_strike(const BondOption& option) {
    return refusal(option, fmt::format("strike must be a finite number, got {}", option.strike().value));
}

// The bond's identifier joins the lookup only when it has one; otherwise the curve is resolved
// from cash collateral in the bond's currency alone.
std::expected<curves::SharedCurve, market::PricingError> discount_of(const FixedRateBond& bond,
                                                                     const market::MarketContext& ctx) {
    market::RiskFactors factors;
    factors.collateral = recipes::CollateralSpec::cash(bond.currency());
    if (bond.instrument_id()) factors.security_id = *bond.instrument_id();
    return ctx.resolve_discount_for(factors);
}

}  // namespace

// The option is built before the strike is checked because the refusal reads the bond's name and
// the expiry from it, and the bond argument has already been moved.
std::expected<BondOption, market::PricingError> BondOption::create(FixedRateBond bond, BondOptionStrike strike,
                                                                   Date expiry, bool is_call) {
    BondOption option(std::move(bond), strike, expiry, is_call);
    if (!std::isfinite(strike.value)) return std::unexpected(non_finite_strike(option));
    return option;
}

// Applies the bond's own settlement rule to the expiry. Forward, yield, accrued interest and
// strike must all use this one date to be comparable.
std::expected<Date, market::PricingError> BondOption::exercise_settlement() const {
    auto settlement = bond_.settlement_date(expiry_);
    if (!settlement) return std::unexpected(refusal(*this, settlement.error().display()));
    return *settlement;
}

// Brings each strike basis to a dirty price per 100: a clean strike of 99 with 1.2 accrued becomes
// 100.2, and a yield strike is repriced at the exercise settlement.
std::expected<double, market::PricingError> BondOption::dirty_strike_per_100(Date settlement) const {
    if (!std::isfinite(strike_.value)) return std::unexpected(non_finite_strike(*this));
    switch (strike_.basis) {
        case StrikeBasis::Dirty: return strike_.value;
        case StrikeBasis::Clean: return strike_.value + bond_.accrued_amount(settlement);
        case StrikeBasis::Yield: {
            auto price = bond_functions::price_from_yield(bond_, strike_.value, settlement,
                                                          time::Compounding::Compounded, PriceBasis::Dirty);
            if (!price) return std::unexpected(refusal(*this, "strike: " + price.error().display()));
            return *price;
        }
    }
    return strike_.value;
}

std::expected<ActiveReal, market::PricingError> BondOption::npv(const market::MarketContext& ctx) const {
    // An expired option is worth 0 here, whereas value_in refuses it, so this test must come
    // first. Expiry on the valuation date itself still goes on to be valued.
    if (expiry_ < ctx.valuation_date) return ActiveReal(0.0);
    auto valuation = value_in(ctx);
    if (!valuation) return std::unexpected(std::move(valuation.error()));
    return valuation->value;
}

std::expected<BondOptionValuation, market::PricingError> BondOption::value_in(const market::MarketContext& ctx) const {
    if (expiry_ < ctx.valuation_date) {
        return std::unexpected(refusal(
            *this, fmt::format("expired before the valuation date {}: worth 0, no diagnostics",
                               ctx.valuation_date.to_string())));
    }
    auto discount = discount_of(bond_, ctx);
    if (!discount) return std::unexpected(std::move(discount.error()));
    auto repo = resolve_bond_repo(ctx, bond_);
    // Without a repo curve the discount curve carries the bond. The pointer is borrowed, so the
    // local that owns the curve must outlive the forward calculation.
    const curves::YieldCurve* carry = repo ? repo->first.get() : discount->get();
    auto surface = ctx.resolve_bond_yield_vols(bond_.currency());
    if (!surface) return std::unexpected(std::move(surface.error()));
    auto settlement = exercise_settlement();
    if (!settlement) return std::unexpected(std::move(settlement.error()));
    auto forward = bond_.dirty_price_with_carry_ad(**discount, carry, *settlement);
    if (!forward) return std::unexpected(refusal(*this, forward.error().display()));
    const ActiveReal f = *forward;

    // The solver sees only the plain forward value; the derivatives lost here are reattached
    // below.
    auto solved = bond_functions::ytm(bond_, *settlement, time::Compounding::Compounded, f.value());
    if (!solved) return std::unexpected(refusal(*this, "forward yield: " + solved.error().display()));
    const double y = *solved;
    const auto m = bond_functions::moments(bond_, *settlement, time::Compounding::Compounded, y);
    // The negated test also catches a NaN price, and a zero slope would break the divisions by
    // m.first below.
    if (!(m.price > 0.0) || m.first == 0.0) {
        return std::unexpected(
            refusal(*this, fmt::format("forward yield {}: no duration at a price of {}", y, m.price)));
    }
    // Modified duration, -P'/P: a price of 100 with a slope of -450 gives 4.5.
    const double d = -m.first / m.price;
    // The yield and duration as functions of the forward price, through the price-yield slope.
    const ActiveReal yield = ActiveReal::unary(f, y, 1.0 / m.first);
    // The quotient rule gives dD/dy = D² - P''/P, and dividing by dP/dy turns it into a derivative
    // by price.
    const ActiveReal duration = ActiveReal::unary(f, d, (d * d - m.second / m.price) / m.first);

    const double tau = static_cast<double>(expiry_ - ctx.valuation_date) / kDaysPerYear;
    const market::SwaptionVolSurface& vols = **surface;
    // The bump grows with duration but never drops below 1e-6; a duration of 8 gives 8e-6.
    const double h = 1e-6 * std::max(1.0, d);
    const double vol_slope = (vols.vol(tau, d + h).value() - vols.vol(tau, d - h).value()) / (2.0 * h);
    // The added term is zero in value, since duration equals d, but it carries the surface's slope
    // along duration into the derivatives.
    const ActiveReal yield_vol = vols.vol(tau, d) + vol_slope * (duration - d);

    auto strike = dirty_strike_per_100(*settlement);
    if (!strike) return std::unexpected(std::move(strike.error()));
    const double k = *strike;
    // The premium is discounted on the discount curve even when a repo curve shaped the forward.
    const ActiveReal df = (*discount)->discount(expiry_);
    ActiveReal premium;
    ActiveReal price_vol;
    if (vols.convention() == market::VolConvention::Lognormal) {
        // Written as negations so that a NaN yield or forward is refused too; a strike of exactly
        // 0 passes.
        if (!(y > 0.0) || !(f.value() > 0.0) || k < 0.0) {
            return std::unexpected(refusal(
                *this, fmt::format("a lognormal yield vol needs a positive forward yield and price and a strike not "
                                   "below zero, got yield {}, forward {}, strike {}",
                                   y, f.value(), k)));
        }
        // A relative yield move becomes a relative price move: vol 0.20, duration 5 and yield 0.04
        // give 0.04.
        price_vol = yield_vol * duration * yield;
        premium = market::analytic::black_76(f, k, price_vol, tau, df, is_call_);
    } else {
        // An absolute yield move becomes an absolute price move: vol 0.008, duration 5 and forward
        // 100 give 4 price points.
        price_vol = yield_vol * duration * f;
        premium = market::analytic::bachelier(f, k, price_vol, tau, df, is_call_);
    }
    // The premium is per 100 of face, so 1.5 on a face of 1,000,000 becomes 15,000.
    return BondOptionValuation{premium * (bond_.face_amount() / 100.0),
                               f.value(),
                               y,
                               d,
                               yield_vol.value(),
                               price_vol.value(),
                               bond_.accrued_amount(*settlement),
                               k,
                               tau};
}

std::expected<double, market::PricingError> BondOption::hull_white_npv(const market::MarketContext& ctx) const {
    const TapeSuspension suspended;
    if (expiry_ < ctx.valuation_date) return 0.0;
    auto model = ctx.resolve_hull_white(bond_.currency());
    if (!model) return std::unexpected(std::move(model.error()));
    auto discount = discount_of(bond_, ctx);
    if (!discount) return std::unexpected(std::move(discount.error()));
    auto settlement = exercise_settlement();
    if (!settlement) return std::unexpected(std::move(settlement.error()));
    std::vector<Date> dates;
    std::vector<double> amounts;
    for (const cashflows::Cashflow& flow : bond_.flows_received(*settlement)) {
        dates.push_back(flow.date);
        // Flows are scaled to one unit of face, matching the strike divided by 100 below: 25,000
        // on 1,000,000 becomes 0.025, and a strike of 101.5 becomes 1.015.
        amounts.push_back(flow.amount.value() / bond_.face_amount());
    }
    if (dates.empty()) {
        return std::unexpected(refusal(*this, fmt::format("no flow after the exercise settlement {}",
                                                          settlement->to_string())));
    }
    auto strike = dirty_strike_per_100(*settlement);
    if (!strike) return std::unexpected(std::move(strike.error()));
    // The strike is paid for the bond on the exercise settlement, as the
    // flows it buys are those after that day.
    auto premium = models::coupon_bond_option_npv(*model, **discount, expiry_, *settlement, dates, amounts,
                                                  *strike / 100.0, bond_.face_amount(), is_call_);
    if (!premium) return std::unexpected(refusal(*this, premium.error().display()));
    return premium->value();
}

}  // namespace zadezozad::instruments
