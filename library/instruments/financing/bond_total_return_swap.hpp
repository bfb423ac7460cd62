#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "cashflows/floating_rate_leg.hpp"
#include "instruments/financing/bond_trs_error.hpp"
#include "instruments/rates/bonds/fixed_rate_bond.hpp"
#include "market/fx_pair_fixings.hpp"
#include "market/market_context.hpp"
#include "statics/indices/overnight_index.hpp"
#include "statics/recipes/collateral_key.hpp"
#include "statics/recipes/curve_recipes.hpp"
#include "statics/time/day_count_fraction.hpp"

namespace zadezozad::instruments {

// The total return of a reference fixed-rate bond against a floating
// funding leg plus a margin. Each period pays the change in the bond's dirty
// value plus the coupons a holder over the period receives, so accrued
// interest is paid once; the funding leg lends the bond's dirty value at the
// period's start, as a repo-financed holding of the bond borrows it.
// The bond is priced as it prices itself in the context: on its discount
// curve with the security spread held for it, carried on its repo curve.
// The swap's own flows discount on the funding collateral's curve. A bond
// amount in another currency than the funding converts at the pair's FX
// fixing of its date, the one number every reader of that day shares (stored,
// else the forward for the fixing's value date), the funded value included.
// A period that reset before the valuation date starts at the bond's clean
// price stored for that date under the swap's security id, as a fixing of
// the bond.
// The first period holds the bond bought for settlement on the swap's
// start, as every later period holds it from its reset: it starts at the
// dirty price for settlement that day and receives only the coupons that
// settlement is entitled to, so a swap starting in a coupon's ex period
// leaves that coupon with the seller. The funding lends from the same day,
// so a swap struck at the bond's own price on one curve is worth nothing; a
// bond in another currency keeps only the two currencies' carry between its
// reset days and their fixings' value dates.
class BondTotalReturnSwap {
public:
    struct Terms {
        std::vector<Date> schedule;  // period boundaries of both legs, at least two, ascending
        std::optional<std::string> funding_index;
        recipes::CollateralSpec funding_collateral;
        double notional = 0.0;        // bond face referenced
        // Clean per 100 at the first period's start; absent, the first
        // period starts as any other (reset_clean_price at the start date).
        std::optional<double> initial_price;
        // Funding-currency units per bond-currency unit at the start, as the
        // build's context forwarded them; only reported (funded_notional),
        // the valuation converting at its own context's FX forward.
        std::optional<double> initial_fx;
        double funding_margin = 0.0;
        double funding_gearing = 1.0;
        bool pay_total_return = false;
        bool coupons_on_own_dates = false;
        time::DayCountFraction funding_day_count = time::DayCountFraction::Act360;
        // The security master's key the swap is booked on, under which its
        // reset prices are stored; absent, the bond's own id. The bond's repo
        // and security-spread curves stay keyed by the bond's own id.
        std::optional<std::string> security_id;
    };

    // Refuses a schedule of under two dates or out of order, or starting
    // before the bond's issue date, and terms that are not finite (an initial
    // price must also be positive).
    static std::expected<BondTotalReturnSwap, BondError> create(FixedRateBond bond, Terms terms);

    const FixedRateBond& bond() const { return bond_; }
    const Terms& terms() const { return terms_; }
    // The id the swap's reset prices are stored, read and requested under:
    // the master's key it is booked on, else the bond's own id.
    const std::optional<std::string>& price_id() const {
        return terms_.security_id ? terms_.security_id : bond_.instrument_id();
    }
    const std::string& bond_ccy() const { return bond_.currency(); }
    std::string_view funding_ccy() const { return terms_.funding_collateral.cashflow_ccy.view(); }
    // The first period's funding notional in the funding currency: the
    // notional's dirty value at the initial price (clean plus the accrued at
    // the start) converted at the start's FX; absent while the
    // start price, or for another currency the start's FX, is left to the
    // valuation context.
    std::optional<double> funded_notional() const;
    // The overnight index a funding leg without an index of its own
    // compounds over a period under way: the one the recipe of its funding
    // collateral projects off that key's own discount curve (SOFR for cash in
    // USD), whatever else the pinned funding curve projects, so the prints
    // pricing reads are the ones the market-data request lists. Refused where
    // the recipe names none or several, for then no stored fixing says what
    // the funding paid.
    std::expected<indices::OvernightIndex, BondTrsError> funding_overnight(const recipes::CurveRecipes& recipes) const;
    // The last schedule date, else the bond's maturity.
    Date maturity_date() const;

    // Receiver of the total return: return leg minus funding leg; negated
    // for the payer. In the funding currency.
    std::expected<ActiveReal, BondTrsError> npv(const market::MarketContext& ctx) const;
    // The total-return leg's value on `repo` carry, in the funding currency.
    // Periods ended on or before the valuation date count nothing.
    std::expected<ActiveReal, BondTrsError> return_leg_npv(const market::MarketContext& ctx,
                                                           const curves::YieldCurve& repo) const;
    // The bond's dirty price per 100 at each period's start: the initial
    // price plus accrued for the first when it was traded, else the reset
    // price (reset_clean_price) plus accrued; 0 for a period ended by
    // `settled_by` (the valuation date when absent).
    std::expected<std::vector<ActiveReal>, BondTrsError> start_prices(const market::MarketContext& ctx,
                                                                      const curves::YieldCurve& repo,
                                                                      std::optional<Date> settled_by = std::nullopt) const;
    // The bond's clean price per 100 at which a period resetting on `date`
    // starts: for a date before the valuation date the price stored under
    // price_id (refused when missing, unless past resets may be
    // projected, when today's price stands in); for the valuation date its
    // stored price when there is one; otherwise the forward clean price on
    // `bond_discount` (the bond's own, resolve_bond_discount) carried on
    // `repo`, for settlement on the date.
    std::expected<ActiveReal, BondTrsError> reset_clean_price(const market::MarketContext& ctx, Date date,
                                                              const curves::YieldCurve& bond_discount,
                                                              const curves::YieldCurve& repo) const;
    // The funding leg: each period lends the value per 100 of face given for
    // it, in the funding currency (the start price times the start's FX),
    // at the given margin.
    std::expected<cashflows::FloatingRateLeg, BondTrsError> funding_leg(const std::vector<ActiveReal>& start_values,
                                                                        double margin) const;
    // Funding-currency units per bond-currency unit converted on `date`: 1
    // for one currency, else the pair's fixing of that date as the market's
    // FX fixings give it (stored under the pair or the reversed pair; for
    // today when none is stored, and for a later date, the pair's forward on
    // its collateral-keyed curves for the fixing's value date).
    std::expected<ActiveReal, BondTrsError> fx_forward(const market::MarketContext& ctx, Date date) const;
    // What the receiver of the total return is paid in (from, to], in the
    // funding currency, from `ctx` at `to`: each period's return and coupons
    // on the dates the value owes them, less each funding period paid at the
    // rate it realised; negated for the payer. The resets and fixings behind
    // them are read from the store.
    std::expected<ActiveReal, BondTrsError> cash_paid(const market::MarketContext& ctx, Date from, Date to) const;
    // The margin at which the package is worth zero, whatever the side.
    std::expected<ActiveReal, BondTrsError> fair_margin(const market::MarketContext& ctx) const;

    // The fixings the swap reads once the valuation date moves from `ctx`'s
    // to `to`: for each reset (the start included) on or after the valuation
    // date and before `to`, the bond's clean price as `ctx` forwards it,
    // under price_id, and for another funding currency the pair's FX
    // fixing as fx_forward gives it; a funding leg that projects off its
    // funding curve, that curve's overnight fixings of the window's days in
    // the swap's life. When `ctx` allows projected past resets, the reset
    // before the valuation date of the period under way that `ctx` lacks, at
    // the price (and FX fixing) `ctx` projects it at. A bond without a
    // security id has no price series and gives no prices.
    struct RolledFixings {
        std::vector<market::KeyedFixing> prices;  // under price_id
        std::vector<market::KeyedFixing> fx;      // under the pair's FX fixing key
        // A funding leg without an index of its own: the overnight fixings
        // of its funding curve's index in the window, off that curve, and
        // those of the period under way that `ctx` lacks and projects.
        std::vector<market::KeyedFixing> rates;
    };
    std::expected<RolledFixings, BondTrsError> rolled_fixings(const market::MarketContext& ctx, Date to) const;

private:
    BondTotalReturnSwap(FixedRateBond bond, Terms terms) : bond_(std::move(bond)), terms_(std::move(terms)) {}

    struct Curves {
        curves::SharedCurve repo;
        curves::SharedCurve funding;
        std::optional<curves::SharedCurve> projection;
    };
    std::expected<Curves, BondTrsError> resolve(const market::MarketContext& ctx) const;
    // X_s of every period, funding-currency units per bond-currency unit at
    // its start; 1 for a period already ended.
    std::expected<std::vector<ActiveReal>, BondTrsError> start_fx(const market::MarketContext& ctx,
                                                                  std::optional<market::FxPairFixings>& pair,
                                                                  std::optional<Date> settled_by = std::nullopt) const;
    // What the return leg owes on each date, in the funding currency, for
    // the periods ending after `settled_by`.
    std::expected<std::vector<cashflows::Cashflow>, BondTrsError> return_leg_flows(
        const market::MarketContext& ctx, const curves::YieldCurve& repo, const std::vector<ActiveReal>& starts,
        const std::vector<ActiveReal>& fx, std::optional<market::FxPairFixings>& pair, Date settled_by) const;
    std::expected<ActiveReal, BondTrsError> return_leg_value(const market::MarketContext& ctx,
                                                             const curves::YieldCurve& repo,
                                                             const std::vector<ActiveReal>& starts,
                                                             const std::vector<ActiveReal>& fx,
                                                             std::optional<market::FxPairFixings>& pair) const;
    // The fixings of the pair from the bond's currency into the funding
    // currency, its market under the funding's collateral; none for one
    // currency.
    std::expected<std::optional<market::FxPairFixings>, BondTrsError> pair_fixings(
        const market::MarketContext& ctx) const;
    // 1 without a pair, else the pair's fixing of `date`.
    static std::expected<ActiveReal, BondTrsError> fx_at(std::optional<market::FxPairFixings>& pair, Date date);
    // The return leg's value and the funding leg at `margin`, on one set of
    // start prices.
    struct Legs {
        ActiveReal returned;
        cashflows::FloatingRateLeg funding;
    };
    std::expected<Legs, BondTrsError> legs(const market::MarketContext& ctx, const Curves& curves,
                                           double margin) const;
    // The funding leg's value; the period under way pays the rate its index
    // fixed at the period's start (from the store, or its projection from the
    // curve's date when missing and past resets may be projected), not a
    // forward from today. A period starting today reads today's stored print
    // and is otherwise projected.
    std::expected<ActiveReal, BondTrsError> funding_value(const market::MarketContext& ctx,
                                                          const cashflows::FloatingRateLeg& leg,
                                                          const Curves& curves) const;

    FixedRateBond bond_;
    Terms terms_;
};

}  // namespace zadezozad::instruments
