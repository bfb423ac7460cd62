#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/active_real.hpp"
#include "curves/yield_curve.hpp"
#include "instruments/rates/instrument_error.hpp"
#include "instruments/rates/swaps/fixed_float_swap.hpp"
#include "market/market_context.hpp"
#include "market/recording_fixing_source.hpp"

namespace zadezozad::instruments {

// A floating coupon as the Hull-White lattice values it: the discount curve's
// par floater over the accrual period, notional × (P(start) − P(end)), plus a
// deterministic amount paid on the pay date that carries the rest of the
// projected coupon (the projection-discount basis, margin and payment delay),
// so that with no volatility the two parts add up to the coupon's value. A
// coupon whose rate has fixed (read from the store as its leg reads it) is no
// floater: its whole amount is the deterministic part.
struct FloatCouponBasis {
    Date start;
    Date end;
    Date pay;
    double notional = 0.0;
    // the coupon amount, less notional × (DF(start) − DF(end)) / DF(pay) unless fixed
    ActiveReal spread;
    bool fixed = false;
};

// What option pricing needs of the swap entered on exercise: its forward par
// rate and annuity on given curves, its fixed schedule and day count, its
// notional and the keys its curves are found under. Implementations only
// read the swap; they are immutable, so options share them.
class SwaptionUnderlying {
public:
    virtual ~SwaptionUnderlying() = default;

    // The par fixed rate on these curves; without a projection curve the
    // floating leg projects off the discount curve. A coupon reads `fixings`
    // (when given) as the swap's leg does, so a coupon fixed before the
    // curves' date, or today with its print stored, enters at its print;
    // without them every coupon projects.
    virtual std::expected<ActiveReal, InstrumentError> par_rate_with(const curves::YieldCurve& discount,
                                                                     const curves::YieldCurve* projection,
                                                                     const market::FixingSource* fixings) const = 0;
    // The fixed leg's annuity per basis point: notional × Σ accrual × DF over
    // the unpaid periods, × 1e-4. The swap's own rate plays no part.
    virtual ActiveReal bpv_with(const curves::YieldCurve& discount) const = 0;
    // Accrual boundaries of the fixed leg: its start, …, the swap's maturity.
    virtual std::span<const Date> fixed_schedule() const = 0;
    virtual time::DayCountFraction fixed_day_count() const = 0;
    // The fixed leg at a unit rate: each period's notional, year fraction and
    // pay date (the accrual end moved by the swap's payment lag).
    virtual const cashflows::FixedRateLeg& fixed_leg() const = 0;
    virtual double notional() const = 0;
    virtual std::string_view currency() const = 0;
    virtual std::optional<std::string_view> collateral_ccy() const = 0;
    // The floating index's canonical key, which keys its projection curve.
    virtual std::string_view index_name() const = 0;
    // The floating coupons starting on or after `first_start` and the
    // discount curve's reference date, in schedule order, each with its basis
    // on these curves; without a projection curve the coupons project off the
    // discount curve. An earlier coupon is in no swap an exercise enters, so
    // its reset is never read: a Bermudan passes its first exercise date
    // still to come, a European (whose swap starts on its expiry) the
    // reference date.
    // A coupon reads `fixings` (when given) exactly as the swap's leg does: a
    // reset already due, or today's stored one, takes the stored rate and the
    // coupon is fixed, and a missing due reset is asked for, so that a
    // recording source notes the miss. The spread is computed the same way
    // whichever curves are given, so a plain and a recorded valuation agree;
    // on one curve a coupon paying its index flat over its accrual period, on
    // its accrual end, has a spread of 0 up to rounding.
    virtual std::vector<FloatCouponBasis> float_basis_with(const curves::YieldCurve& discount,
                                                           const curves::YieldCurve* projection,
                                                           const market::FixingSource* fixings,
                                                           Date first_start) const = 0;
};

using SharedUnderlying = std::shared_ptr<const SwaptionUnderlying>;

// A vanilla or overnight-indexed swap behind the interface; the swap is held
// as given (its side and rate play no part in option pricing).
SharedUnderlying underlying_of(VanillaSwap swap);
SharedUnderlying underlying_of(OvernightIndexedSwap swap);

// The swap behind an underlying made by underlying_of, when it is one of these.
const VanillaSwap* vanilla_of(const SwaptionUnderlying& underlying);
const OvernightIndexedSwap* overnight_of(const SwaptionUnderlying& underlying);

// The collateral key the underlying discounts on: collateralised when it
// carries a collateral currency, its own cash otherwise.
recipes::CollateralSpec discount_key_of(const SwaptionUnderlying& underlying);

// Maturity: the last fixed-schedule date.
Date maturity_of(const SwaptionUnderlying& underlying);

// `value` called with the context's fixings, read as the swap's legs read
// them on curves dated `as_of`: a reset before that date the store lacks is
// refused naming its index and date, as the swap refuses it, unless the
// context allows projecting past resets.
template <class Value>
std::expected<ActiveReal, market::PricingError> value_on_context_fixings(const market::MarketContext& ctx, Date as_of,
                                                                         Value&& value) {
    market::RecordingFixingSource fixings(*ctx.fixings, as_of);
    std::expected<ActiveReal, market::PricingError> out = value(static_cast<const market::FixingSource*>(&fixings));
    if (!out || ctx.allow_projected_past_resets) return out;
    if (auto miss = fixings.take_first_past_miss()) {
        return std::unexpected(miss->error());
    }
    return out;
}

}  // namespace zadezozad::instruments
