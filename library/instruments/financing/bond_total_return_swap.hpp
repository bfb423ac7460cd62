#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "cashflows/floating_rate_leg.hpp"
#include "instruments/financing/bond_trs_error.hpp"
#include "instruments/rates/bonds/fixed_rate_bond.hpp"
#include "market/market_context.hpp"
#include "statics/recipes/collateral_key.hpp"
#include "statics/time/day_count_fraction.hpp"

namespace zadezozad::instruments {

// The total return of a reference fixed-rate bond against a floating
// funding leg plus a margin. Each period pays the change in the bond's dirty
// value plus the coupons a holder over the period receives, so accrued
// interest is paid once; the funding leg lends the bond's dirty value at the
// period's start, as a repo-financed holding of the bond borrows it.
// Forward prices are carried on the bond's repo curve; a bond amount in
// another currency than the funding converts at the FX forward of its date
// (the stored fixing for a date already past).
class BondTotalReturnSwap {
public:
    struct Terms {
        std::vector<Date> schedule;  // period boundaries of both legs, at least two, ascending
        std::optional<std::string> funding_index;
        recipes::CollateralSpec funding_collateral;
        double notional = 0.0;        // bond face referenced
        // Clean per 100 at the first period's start; absent, the bond's
        // forward clean price there on the valuation context's curves,
        // which a swap that started before the valuation date cannot have.
        std::optional<double> initial_price;
        double funding_margin = 0.0;
        double funding_gearing = 1.0;
        bool pay_total_return = false;
        bool coupons_on_own_dates = false;
        time::DayCountFraction funding_day_count = time::DayCountFraction::Act360;
    };

    // Refuses a schedule of under two dates or out of order, and terms that
    // are not finite (an initial price must also be positive).
    static std::expected<BondTotalReturnSwap, BondError> create(FixedRateBond bond, Terms terms);

    const FixedRateBond& bond() const { return bond_; }
    const Terms& terms() const { return terms_; }
    const std::string& bond_ccy() const { return bond_.currency(); }
    std::string_view funding_ccy() const { return terms_.funding_collateral.cashflow_ccy.view(); }
    // The first period's funding notional: the notional's dirty value at the
    // initial price (clean plus the accrued at the start); absent while the
    // start price is left to the valuation context.
    std::optional<double> funded_notional() const;
    // The last schedule date, else the bond's maturity.
    Date maturity_date() const;

    // Receiver of the total return: return leg minus funding leg; negated
    // for the payer. In the funding currency.
    std::expected<ActiveReal, BondTrsError> npv(const market::MarketContext& ctx) const;
    // The total-return leg's value on `repo` carry, in the funding currency.
    // Periods ended on or before the valuation date count nothing; a started
    // period other than the first has no reset price and is refused.
    std::expected<ActiveReal, BondTrsError> return_leg_npv(const market::MarketContext& ctx,
                                                           const curves::YieldCurve& repo) const;
    // The bond's dirty price per 100 at each period's start: the initial
    // price plus accrued for the first, the forward on `repo` after; 0 for
    // a period already ended.
    std::expected<std::vector<ActiveReal>, BondTrsError> start_prices(const market::MarketContext& ctx,
                                                                      const curves::YieldCurve& repo) const;
    // The funding leg: each period lends the notional's value at its start
    // price (`start_prices`), at the given margin.
    std::expected<cashflows::FloatingRateLeg, BondTrsError> funding_leg(const std::vector<ActiveReal>& start_prices,
                                                                        double margin) const;
    // Funding-currency units per bond-currency unit for delivery on `date`:
    // 1 for one currency; a past date's stored fixing; else the spot grown
    // from the pair's spot date on both discount curves.
    std::expected<ActiveReal, BondTrsError> fx_forward(const market::MarketContext& ctx, Date date,
                                                       const curves::YieldCurve& funding_discount) const;
    // The margin at which the package is worth zero, whatever the side.
    std::expected<ActiveReal, BondTrsError> fair_margin(const market::MarketContext& ctx) const;

private:
    BondTotalReturnSwap(FixedRateBond bond, Terms terms) : bond_(std::move(bond)), terms_(std::move(terms)) {}

    struct Curves {
        curves::SharedCurve repo;
        curves::SharedCurve funding;
        std::optional<curves::SharedCurve> projection;
    };
    std::expected<Curves, BondTrsError> resolve(const market::MarketContext& ctx) const;
    std::expected<ActiveReal, BondTrsError> return_leg_value(const market::MarketContext& ctx,
                                                             const curves::YieldCurve& repo,
                                                             const std::vector<ActiveReal>& starts) const;
    // The return leg's value and the funding leg at `margin`, on one set of
    // start prices.
    struct Legs {
        ActiveReal returned;
        cashflows::FloatingRateLeg funding;
    };
    std::expected<Legs, BondTrsError> legs(const market::MarketContext& ctx, const Curves& curves,
                                           double margin) const;
    // The funding leg's value; a first period under way pays the rate its
    // index fixed at the period's start (from the store), not a forward
    // from today.
    std::expected<ActiveReal, BondTrsError> funding_value(const market::MarketContext& ctx,
                                                          const cashflows::FloatingRateLeg& leg,
                                                          const Curves& curves) const;

    FixedRateBond bond_;
    Terms terms_;
};

}  // namespace zadezozad::instruments
