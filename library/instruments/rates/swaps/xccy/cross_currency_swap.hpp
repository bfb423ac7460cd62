#pragma once

// A packaged two-currency swap: the holder pays the pay leg in its currency
// and receives the receive leg in the other, with notional exchanges at the
// start and end of each leg. Notionals are constant, or the variable leg's
// notional re-fixes each period at the FX rate of its reset (mark-to-market):
// published fixings of an attached FX index for elapsed resets, forwards
// from the context's spot for future ones, or, without an index, forwards
// implied from the swap's own contractual spot. Valued against the whole
// context, in the pay currency.

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cashflows/any_cashflow.hpp"
#include "cashflows/fixed_rate_leg.hpp"
#include "cashflows/floating_rate_leg.hpp"
#include "core/active_real.hpp"
#include "curves/yield_curve.hpp"
#include "instruments/rates/swaps/spread_leg.hpp"
#include "instruments/rates/swaps/swap_side.hpp"
#include "instruments/rates/swaps/xccy/xccy_error.hpp"
#include "market/market_context.hpp"
#include "statics/indices/any_index.hpp"
#include "statics/indices/fx_index.hpp"
#include "statics/indices/overnight_index.hpp"
#include "statics/time/currency.hpp"

namespace zadezozad::instruments {

using XccyLeg = std::variant<cashflows::FixedRateLeg, cashflows::FloatingRateLeg>;

// What a swap resolves from its own terms, once.
struct ResolvedXccy {
    enum class Plan : std::uint8_t { None, Ready, Mismatch, NoMtmConvention };
    struct Reset {
        Date fixing;
        Date value;
    };
    recipes::CollateralSpec pay_key;
    recipes::CollateralSpec recv_key;
    Plan plan = Plan::None;
    std::vector<Reset> resets;  // Ready: one per period of the variable leg
    bool direct = true;         // Ready: the index quotes the variable currency per constant unit
    std::string text;           // Mismatch: the message; NoMtmConvention: the index's error text
    std::optional<std::pair<time::Currency, time::Currency>> currencies;  // pay, receive when both are valid
};

// One reset of a variable leg as its cashflows report it.
struct XccyResetEntry {
    std::optional<Date> fixing_date;
    ActiveReal rate;
    bool published = false;
};

// Where a coupon under way reads the fixings of its leg's index.
struct XccyFixings {
    const market::FixingSource* store = nullptr;  // none: explicit curves, which carry no fixings
    bool allow_projected_past_resets = false;     // a missing past fixing is projected, not refused
    // With a store, the valuation date: resets before it are published (on
    // it, read when stored). Explicit curves cut at their reference date.
    Date as_of;
};

// A reset of an unpaid floating period that has happened: a term index's
// fixing date, or an overnight index's observation days.
struct ElapsedReset {
    std::size_t period = 0;
    std::string index;  // the fixing key
    std::optional<Date> term_fixing;
    std::vector<cashflows::Observation> observations;
    time::DayCountFraction day_count = time::DayCountFraction::Act360;
    calendars::CalendarHandle fixing_calendar;  // an overnight index's, with its publication lag
    std::uint16_t publication_lag = 0;
    std::optional<indices::IborIndex> term_index;  // a term reset's index: a missing past fixing projects as its
};

// The curves one valuation reads.
struct XccyCurves {
    const curves::YieldCurve* disc_pay = nullptr;
    const curves::YieldCurve* proj_pay = nullptr;  // null: the leg projects off its discount curve
    const curves::YieldCurve* disc_recv = nullptr;
    const curves::YieldCurve* proj_recv = nullptr;
    // The pair's spot date, for which `fx_spot` and today's rate are quoted;
    // absent: the spot date of the pay curve's reference date.
    std::optional<Date> spot_date;
    XccyFixings fixings;
};

// One side's cashflows with the curve their coupons project on.
struct XccySideItems {
    SpreadLeg side;
    bool paid = true;  // the holder pays this leg: the pay leg of a payer, the receive leg of a receiver
    std::vector<cashflows::AnyCashflow> items;
    curves::SharedCurve projection;  // the side's projection curve, else its discount curve
    // Each item's amount: coupons projected on `projection`, a coupon whose
    // rate has fixed (under way or paid) on its index's published fixings.
    std::vector<ActiveReal> amounts;
};

class CrossCurrencySwap {
public:
    // `fx_spot` is receive-currency units per pay-currency unit, for value on
    // the pair's spot date; refused when not finite and positive.
    static std::expected<CrossCurrencySwap, XccyError> from_legs(XccyLeg pay, XccyLeg recv, std::string pay_ccy,
                                                                 std::string recv_ccy, double fx_spot);

    CrossCurrencySwap with_collateral(std::string currency) const;
    CrossCurrencySwap with_mtm_resetting(bool resetting) const;
    CrossCurrencySwap with_variable_leg(SpreadLeg leg) const;
    CrossCurrencySwap with_fx_index(indices::FxIndex index) const;
    CrossCurrencySwap with_spread_leg(SpreadLeg leg) const;
    CrossCurrencySwap with_id(std::string id) const;
    // A payer pays the pay leg and receives the receive leg; a receiver holds
    // the other side of the same swap, so every value, marginal and cash
    // amount is the payer's negated, and its fair basis spread is the same.
    CrossCurrencySwap with_side(SwapSide side) const;
    // Stored under the index's canonical fixing key; a name several indices
    // share is refused with their codes.
    std::expected<CrossCurrencySwap, XccyError> with_pay_index(std::string_view index) const;
    std::expected<CrossCurrencySwap, XccyError> with_recv_index(std::string_view index) const;

    const ResolvedXccy& resolved() const;

    // In the pay currency: both discount curves, the legs' projection curves,
    // today's receive-to-pay rate and the reset notionals, from `ctx`.
    std::expected<ActiveReal, XccyError> npv(const market::MarketContext& ctx) const;
    // -npv / spread_marginal on the same inputs.
    std::expected<ActiveReal, XccyError> fair_basis_spread(const market::MarketContext& ctx) const;

    // Explicit inputs; without reset notionals a resetting variable leg
    // implies them from the discount curves and `fx_spot`, read as the rate
    // for the spot date of the curves' reference date.
    std::expected<ActiveReal, XccyError> npv_with_curves_proj_resets(
        const XccyCurves& curves, const ActiveReal& fx_recv_to_pay,
        std::optional<std::span<const ActiveReal>> resets = std::nullopt) const;
    // The caller's curves: both discount curves must be read from one date,
    // else the legs' values, each as of its curve's date, could not be added.
    std::expected<ActiveReal, XccyError> npv_with(const XccyCurves& curves, const ActiveReal& fx_recv_to_pay) const;
    std::expected<ActiveReal, XccyError> fair_basis_spread_with(const XccyCurves& curves,
                                                                const ActiveReal& fx_recv_to_pay) const;

    // One side in its own currency, with its notional exchanges; exchanges
    // dated before the reference date have been paid and count nothing. A
    // floating coupon under way reads its index's fixings from `fixings`
    // (refused on explicit curves, and on a leg without index).
    std::expected<ActiveReal, XccyError> side_value(SpreadLeg side, const curves::YieldCurve& own,
                                                    const curves::YieldCurve* own_projection,
                                                    const curves::YieldCurve& other, Date spot_date,
                                                    std::optional<std::span<const ActiveReal>> resets,
                                                    const XccyFixings& fixings = {}) const;

    // Per period of the side's floating leg, the index's growth less one of
    // an unpaid coupon whose reset is past (before the valuation date, or the
    // projection curve's reference date on explicit curves): a term index's
    // fixing, or an overnight index's published days
    // compounded with the projection of the rest. A missing fixing is
    // MissingRateFixing unless `fixings` allows projecting it; a leg without
    // index (or with one the registry cannot date) is refused, naming it,
    // unless a context's `fixings` allow projecting: then each coupon under
    // way takes the forward over a period as long as its own from the
    // curve's reference date.
    // `paid_by` (default: the discount curve's reference date) is the last
    // payment date whose coupons are skipped; none skips no coupon.
    std::expected<std::vector<std::optional<ActiveReal>>, XccyError> known_accruals(
        SpreadLeg side, const curves::YieldCurve& discount, const curves::YieldCurve* projection,
        const XccyFixings& fixings) const;
    std::expected<std::vector<std::optional<ActiveReal>>, XccyError> known_accruals(
        SpreadLeg side, const curves::YieldCurve& discount, const curves::YieldCurve* projection,
        const XccyFixings& fixings, std::optional<Date> paid_by) const;
    // The (index, date) fixings that the side's coupons under way read on
    // `valuation_date`, an overnight rate's as `read` takes them; a leg that
    // cannot read them is refused as above. Coupons paid on or before
    // `paid_by` (the valuation date when absent) are left out.
    std::expected<std::vector<std::pair<std::string, Date>>, XccyError> coupon_fixings(
        SpreadLeg side, Date valuation_date, indices::RatesRead read = indices::RatesRead::Due,
        std::optional<Date> paid_by = std::nullopt) const;

    // Today's rate from the receive to the pay currency on the swap's curves:
    // S D_pay(s) / D_recv(s).
    std::expected<ActiveReal, XccyError> fx_recv_to_pay(const market::MarketContext& ctx) const;
    // One notional per period of the variable leg from the FX index's
    // fixings; without an index, from the pair's forward of each reset date
    // on the context (the swap's own fx_spot serves only explicit curves);
    // none without resetting.
    std::expected<std::optional<std::vector<ActiveReal>>, XccyError> fx_index_reset_notionals(
        const market::MarketContext& ctx) const;
    // The FX fixings the swap reads once the valuation date moves from
    // `ctx`'s to `to`: each reset of its FX index fixing on or after the
    // valuation date and before `to`, as `ctx` gives it (stored, else the
    // pair's forward), under the index's key, and, when `ctx` allows
    // projected past resets, each earlier one it lacks at the rate it
    // projects it at. None without an index.
    std::expected<std::vector<market::KeyedFixing>, XccyError> rolled_fx_fixings(const market::MarketContext& ctx,
                                                                                   Date to) const;
    // The same resets with their fixing dates and published flags.
    std::expected<std::optional<std::vector<XccyResetEntry>>, XccyError> fx_index_reset_entries(
        const market::MarketContext& ctx) const;

    // d npv / d spread on the quoted leg: the receive leg's annuity times the
    // rate, or minus the pay leg's; a resetting quoted leg takes the notionals
    // the value uses. A fixed quoted leg is refused.
    std::expected<ActiveReal, XccyError> spread_marginal(const XccyCurves& curves, const ActiveReal& fx_recv_to_pay,
                                                         std::optional<std::span<const ActiveReal>> resets) const;

    // The side's coupons (on the reset notionals for a resetting leg) and
    // exchanges, in its currency.
    std::expected<std::vector<cashflows::AnyCashflow>, XccyError> side_cashflow_items(
        SpreadLeg side, const XccyCurves& curves, std::optional<std::span<const XccyResetEntry>> entries) const;

    // Both sides' items from the context: its curves and spot date, and the
    // resets of an FX index (published fixings, forwards after today). A
    // coupon whose rate has fixed, paid or not, is at its realised rate; with
    // `paid_after`, those paid on or before it are left as projected (the
    // caller reads none of them) and their fixings are not read.
    std::expected<std::vector<XccySideItems>, XccyError> cashflow_items(
        const market::MarketContext& ctx, std::optional<Date> paid_after = std::nullopt) const;
    // The realised cash of (from, to] in the pay currency, from the holder's
    // side: every flow of both legs paid in the window, the receive leg's at
    // `ctx`'s rate. `ctx` is the market at `to`.
    std::expected<ActiveReal, XccyError> cash_paid(const market::MarketContext& ctx, Date from, Date to) const;

    const XccyLeg& pay_leg() const { return pay_leg_; }
    const XccyLeg& recv_leg() const { return recv_leg_; }
    const std::string& pay_ccy() const { return pay_ccy_; }
    const std::string& recv_ccy() const { return recv_ccy_; }
    const std::string& collateral() const { return collateral_; }
    const std::optional<std::string>& id() const { return id_; }
    const std::optional<std::string>& pay_index() const { return pay_index_; }
    const std::optional<std::string>& recv_index() const { return recv_index_; }
    const std::optional<indices::FxIndex>& fx_index() const { return fx_index_; }
    double fx_spot() const { return fx_spot_; }
    SpreadLeg spread_leg() const { return spread_leg_; }
    bool mtm_resetting() const { return mtm_resetting_; }
    SpreadLeg variable_leg() const { return variable_leg_; }
    SwapSide side() const { return side_; }
    // The last date of the pay leg's schedule.
    Date maturity_date() const;
    const std::vector<Date>& pay_schedule() const;
    const std::vector<Date>& leg_schedule(SpreadLeg side) const;
    // The overnight or term index the side's floating coupons read, found
    // by the fixing key the leg names; none for a fixed leg or a key no such
    // index of the registry files its fixings under.
    std::optional<indices::AnyIndex> rate_index(SpreadLeg side) const;

private:
    CrossCurrencySwap(XccyLeg pay, XccyLeg recv, std::string pay_ccy, std::string recv_ccy, double fx_spot)
        : pay_leg_(std::move(pay)), recv_leg_(std::move(recv)), pay_ccy_(std::move(pay_ccy)),
          recv_ccy_(std::move(recv_ccy)), fx_spot_(fx_spot) {}

    struct Cache {
        std::once_flag once;
        ResolvedXccy value;
    };
    CrossCurrencySwap fresh() const;  // a copy with an empty cache
    bool resets_side(SpreadLeg side) const { return mtm_resetting_ && side == variable_leg_; }
    const XccyLeg& leg(SpreadLeg side) const { return side == SpreadLeg::Pay ? pay_leg_ : recv_leg_; }
    double reset_factor(SpreadLeg side) const { return side == SpreadLeg::Receive ? fx_spot_ : 1.0 / fx_spot_; }
    // The resolved curves of a context valuation.
    struct ContextInputs;
    std::expected<ContextInputs, XccyError> inputs(const market::MarketContext& ctx) const;
    // The variable leg's notional per reset: the constant leg's first
    // notional at each reset's rate.
    std::vector<ActiveReal> reset_notionals(std::span<const XccyResetEntry> entries) const;
    // Implied resets for the variable side from the two discount curves.
    // A resetting leg without an FX index: the pair's forwards on `ctx`.
    std::expected<std::optional<std::vector<XccyResetEntry>>, XccyError> forward_reset_entries(
        const market::MarketContext& ctx) const;
    // Refusal of a reset before the valuation date with no FX index to read it from.
    XccyError reset_without_index(SpreadLeg side, Date reset, Date today) const;
    std::expected<std::vector<ActiveReal>, XccyError> implied_resets(SpreadLeg side, const curves::YieldCurve& own,
                                                                     const curves::YieldCurve& other,
                                                                     Date spot_date) const;
    std::expected<Date, XccyError> spot_date_of(const XccyCurves& curves) const;
    // Why a value on these curves is not a finite number, naming the input:
    // a stored coupon fixing past the doubles, a payment's discount factor.
    XccyError valuation_overflow(const XccyCurves& curves) const;
    // The resets of the side's periods that happened by `cut`, but for those
    // paid on or before `paid_by` (none: every period); a leg without index,
    // or with one the registry cannot date, is refused when it has one.
    std::expected<std::vector<ElapsedReset>, XccyError> elapsed_resets(SpreadLeg side, Date cut,
                                                                       std::optional<Date> paid_by) const;
    // Whether the side's index is one the registry dates fixings of: an
    // overnight or term rate index.
    bool dates_its_fixings(SpreadLeg side) const;
    // The accruals of the side's coupons under way at `cut` (but for those
    // paid by `paid_by`) when its fixings cannot be dated and may be
    // projected: the forward over a period as long as each coupon's from
    // the curve's reference date, so the elapsed days never accrue at 0.
    std::vector<std::optional<ActiveReal>> undated_accruals(SpreadLeg side, const curves::YieldCurve& curve, Date cut,
                                                            std::optional<Date> paid_by) const;
    // The payer's value and marginal, which the side signs.
    std::expected<ActiveReal, XccyError> payer_value(const XccyCurves& curves, const ActiveReal& fx_recv_to_pay,
                                                     std::optional<std::span<const ActiveReal>> resets) const;
    std::expected<ActiveReal, XccyError> payer_marginal(const XccyCurves& curves, const ActiveReal& fx_recv_to_pay,
                                                        std::optional<std::span<const ActiveReal>> resets) const;
    ActiveReal signed_value(ActiveReal payer) const { return side_ == SwapSide::Payer ? payer : -payer; }
    // Both codes, or the first invalid one (receive, then pay).
    std::expected<std::pair<time::Currency, time::Currency>, XccyError> valid_currencies() const;
    std::expected<ActiveReal, XccyError> fair_spread(const XccyCurves& curves, const ActiveReal& fx,
                                                     std::optional<std::span<const ActiveReal>> resets) const;
    std::expected<CrossCurrencySwap, XccyError> with_index(std::optional<std::string> CrossCurrencySwap::*field,
                                                           std::string_view index) const;

    XccyLeg pay_leg_;
    XccyLeg recv_leg_;
    std::string pay_ccy_;
    std::string recv_ccy_;
    std::string collateral_ = "USD";
    std::optional<std::string> id_;
    std::optional<std::string> pay_index_;
    std::optional<std::string> recv_index_;
    std::optional<indices::FxIndex> fx_index_;
    double fx_spot_;
    SpreadLeg spread_leg_ = SpreadLeg::Receive;
    bool mtm_resetting_ = false;
    SpreadLeg variable_leg_ = SpreadLeg::Receive;
    SwapSide side_ = SwapSide::Payer;
    std::shared_ptr<Cache> cache_ = std::make_shared<Cache>();
};

// notional_i = base x factor x D_other_i / D_own_i; the strips must align.
std::expected<std::vector<ActiveReal>, XccyError> reset_notionals_from_dfs(std::span<const ActiveReal> base_dfs,
                                                                            std::span<const ActiveReal> quote_dfs,
                                                                            const ActiveReal& base_notional,
                                                                            double fx_factor);

}  // namespace zadezozad::instruments
