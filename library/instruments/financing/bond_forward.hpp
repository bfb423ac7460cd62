#pragma once

#include <expected>
#include <optional>
#include <string>

#include "curves/yield_curve.hpp"
#include "instruments/rates/bonds/fixed_rate_bond.hpp"
#include "market/market_context.hpp"
#include "market/pricing_error.hpp"

namespace zadezozad::instruments {

// A long or short position in a fixed-rate bond for forward settlement
// against a locked strike: the bond is carried to the forward date on its
// repo curve, the strike paid against it, and the difference discounted from
// the settlement date. Under the knockout the payoff is scaled by the
// issuer's survival to the forward date (no recovery).
struct BondForward {
    FixedRateBond bond;
    std::optional<std::string> issuer;
    double notional = 0.0;  // face traded
    double strike = 0.0;    // per 100, clean unless dirty_strike
    Date fwd_date;
    Date settle_date;
    bool is_long = true;
    bool dirty_strike = false;
    bool knockout = false;

    // The terms as given (a settlement before the forward date is accepted);
    // a notional or strike that is not finite is refused, and so is a
    // forward date before the bond's issue date or on or after its maturity.
    static std::expected<BondForward, BondError> create(FixedRateBond bond, double notional, double strike,
                                                        Date fwd_date, Date settle_date, bool is_long,
                                                        bool dirty_strike);

    // The same terms with the knockout on, against `entity`.
    BondForward with_knockout(std::string entity) const;

    // The notional-scaled forward dirty price at the forward date: priced off
    // `discount` (the bond's spread overlaid) and carried on `repo`. A
    // forward date before either curve's date is refused.
    std::expected<ActiveReal, market::PricingError> forward_price(const curves::YieldCurve& discount,
                                                                  const curves::YieldCurve& repo) const;

    // What changes hands on the settlement date, undiscounted: the bond's
    // forward dirty value less the strike, signed for the side. Once the
    // forward date has passed, the bond's clean price stored under its
    // security id for that date; refused without one. On the forward date
    // itself the price stored for it when there is one, the close's own.
    std::expected<ActiveReal, market::PricingError> settlement_amount(const market::MarketContext& ctx) const;
    // The bond's clean price per 100 the forward delivers at, for settlement
    // on the forward date: the stored one as settlement_amount reads it, else
    // the bond's own price in `ctx` carried on its repo to that date.
    std::expected<ActiveReal, market::PricingError> delivery_price(const market::MarketContext& ctx) const;
    // The value in bond currency from the whole context: the repo cascade of
    // the bond id, its repo group and currency; the currency's cash discount
    // curve; the issuer's survival under the knockout. A forward settled on
    // or before the valuation date is worth 0; one whose forward date has
    // passed but which settles later has no stored forward price and is
    // refused naming its dates.
    std::expected<ActiveReal, market::PricingError> npv(const market::MarketContext& ctx) const;

private:
    // The price stored for the forward date once it has come (none before).
    std::optional<ActiveReal> stored_delivery_price(const market::MarketContext& ctx) const;
    // The bond's dirty price per 100 for settlement on the forward date: its
    // own price in `ctx` carried on its repo; refused once that date has
    // passed, when only a stored price can say it.
    std::expected<ActiveReal, market::PricingError> carried_dirty_price(const market::MarketContext& ctx) const;
};

}  // namespace zadezozad::instruments
