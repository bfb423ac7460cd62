#pragma once

#include <expected>
#include <string>

#include "core/active_real.hpp"
#include "instruments/rates/bonds/fixed_rate_bond.hpp"
#include "instruments/rates/bonds/strike_basis.hpp"
#include "market/pricing_error.hpp"

namespace zadezozad::market {
class MarketContext;
}

namespace zadezozad::instruments {

// A bond-option strike: a clean or dirty price per 100, or a yield.
struct BondOptionStrike {
    StrikeBasis basis = StrikeBasis::Clean;
    double value = 0.0;
};

// A bond option's premium with every quantity that made it.
struct BondOptionValuation {
    ActiveReal value;            // premium in currency units
    double forward_dirty;        // per 100 at the exercise settlement
    double forward_yield;        // compounded at the bond's frequency
    double forward_duration;     // modified, at the forward yield
    double yield_vol;            // read at (expiry, forward duration)
    double price_vol;            // handed to the option formula
    double accrued_at_exercise;  // per 100
    double dirty_strike;         // per 100
    double expiry_years;
};

// A European option on a fixed-rate bond, priced on the currency's bond
// yield-volatility surface: the forward dirty price (carried on the bond's
// repo curve, else its discount curve), its yield and modified duration, the
// yield vol at (expiry, duration) turned into a price vol by duration, then
// Black-76 (lognormal surface) or Bachelier (normal) on the forward against
// the strike as a dirty price. Past expiry it is worth 0.
class BondOption {
public:
    BondOption(FixedRateBond bond, BondOptionStrike strike, Date expiry, bool is_call)
        : bond_(std::move(bond)), strike_(strike), expiry_(expiry), is_call_(is_call) {}
    // As the constructor, refusing a strike that is not a finite number.
    static std::expected<BondOption, market::PricingError> create(FixedRateBond bond, BondOptionStrike strike,
                                                                  Date expiry, bool is_call);

    const FixedRateBond& bond() const { return bond_; }
    const BondOptionStrike& strike() const { return strike_; }
    Date expiry() const { return expiry_; }
    bool is_call() const { return is_call_; }

    // The expiry advanced by the bond's settlement lag on its calendar.
    std::expected<Date, market::PricingError> exercise_settlement() const;
    // The strike as a dirty price per 100 at the exercise settlement.
    // A yield strike at which the bond's flows cannot be discounted, or a
    // strike that is not finite, is refused.
    std::expected<double, market::PricingError> dirty_strike_per_100(Date settlement) const;

    // The premium in currency units, recorded on the active tape; 0 past expiry.
    std::expected<ActiveReal, market::PricingError> npv(const market::MarketContext& ctx) const;
    // The premium with its intermediate quantities; an expired option is an
    // error naming its expiry. A lognormal surface refuses a forward yield or
    // price not above zero, and a negative strike.
    std::expected<BondOptionValuation, market::PricingError> value_in(const market::MarketContext& ctx) const;
    // The premium under the Hull-White parameters pinned for the currency
    // (Jamshidian), a plain number; 0 past expiry. The dirty strike is paid
    // on the exercise settlement for the flows after it.
    std::expected<double, market::PricingError> hull_white_npv(const market::MarketContext& ctx) const;

private:
    FixedRateBond bond_;
    BondOptionStrike strike_;
    Date expiry_;
    bool is_call_;
};

}  // namespace zadezozad::instruments
