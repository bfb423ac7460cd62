#pragma once

#include <expected>
#include <utility>
#include <vector>

#include "curves/yield_curve.hpp"
#include "instruments/rates/bonds/bond_error.hpp"
#include "instruments/rates/bonds/fixed_rate_bond.hpp"
#include "market/pricing_error.hpp"
#include "market/pricing_inputs.hpp"
#include "market/risk_factors.hpp"
#include "statics/bonds/bond_static.hpp"

namespace zadezozad::market {
class MarketContext;
}

namespace zadezozad::instruments {

// Effective duration and convexity of a callable at a fixed spread.
struct EffectiveRisk {
    double duration;
    double convexity;
};

// A fixed-coupon bond with its call and put rights. A schedule without a
// clean or dirty exercise price (empty, or make-whole only) is a bullet and
// values exactly as its host; an exercisable one needs an option model and
// is refused by the single-curve valuation.
class CallableBond {
public:
    CallableBond(FixedRateBond host, std::vector<bonds::Callability> schedule)
        : bond_(std::move(host)), schedule_(std::move(schedule)) {}
    static std::expected<CallableBond, BondError> try_from_static(const bonds::BondStatic& bond);

    const FixedRateBond& bond() const { return bond_; }
    const std::vector<bonds::Callability>& call_put_schedule() const { return schedule_; }
    // Whether an entry has a clean or dirty exercise price, whatever its date.
    bool is_exercisable() const;

    std::expected<market::RiskFactors, market::PricingError> risk_factors() const;
    std::expected<ActiveReal, market::PricingError> npv_with(const market::PricingInputs& inputs) const;

    // The whole-context value. An exercisable schedule is valued on the
    // Hull-White lattice (50 steps a year) fitted to the discount curve, with
    // the parameters pinned for the currency, at zero spread (the host's own
    // spread is not applied there) and recorded on the active tape; a bond
    // tagged to a credit entity is refused. Other schedules value as the
    // context values the host. A bond with no flow left is worth 0.
    std::expected<ActiveReal, market::PricingError> npv(const market::MarketContext& ctx) const;

    // The lattice operations below run on the bond's discount curve and
    // pinned Hull-White parameters whatever the schedule, record nothing, and
    // refuse a bond with no flow left. Prices are clean per 100 at the bond's
    // settlement date; spreads are continuously compounded over the short rate.
    // The spread in [-0.9, 5.0] at which the lattice gives `clean_price`; a
    // price no spread in that range reaches is an error.
    std::expected<double, market::PricingError> oas(const market::MarketContext& ctx, double clean_price) const;
    std::expected<double, market::PricingError> price_from_oas(const market::MarketContext& ctx, double spread) const;
    // Central differences of the price at `spread` under parallel shifts of
    // ±bump (continuously compounded) of the discount curve, the lattice
    // refitted to each. The sign of the bump does not matter; a bump whose
    // size is not within [1e-6, 0.5] is refused, and so is a spread at which
    // a price or the result is not a finite number.
    std::expected<EffectiveRisk, market::PricingError> effective_duration_convexity(const market::MarketContext& ctx,
                                                                                  double spread, double bump) const;
    // The discount curve of the lattice: the cash collateral curve of the
    // currency, composed with the security's spread curve when one is pinned.
    std::expected<curves::SharedCurve, market::PricingError> lattice_discount(const market::MarketContext& ctx) const;
    // The bullet's lattice value less the callable's, at `spread`. Here and
    // in price_from_oas a spread that takes the lattice's discounting out of
    // the range of doubles is refused, naming it.
    std::expected<double, market::PricingError> option_value(const market::MarketContext& ctx, double spread) const;

private:
    FixedRateBond bond_;
    std::vector<bonds::Callability> schedule_;
};

}  // namespace zadezozad::instruments
