#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/active_real.hpp"
#include "instruments/rates/swaps/swap_side.hpp"
#include "instruments/rates/swaps/swaption_underlying.hpp"
#include "market/market_context.hpp"
#include "market/pricing_error.hpp"
#include "models/hull_white.hpp"

namespace zadezozad::instruments {

// The lattice resolution of booked Bermudans and of the Python default.
inline constexpr std::uint32_t kDefaultStepsPerYear = 50;

// Why a Bermudan swaption was not built.
struct BermudanSwaptionError {
    enum class Kind : std::uint8_t { NoExerciseDates, NotAccrualDate, AtOrAfterMaturity };
    Kind kind = Kind::NoExerciseDates;
    Date date;      // the first failing exercise date
    Date maturity;  // AtOrAfterMaturity

    std::string display() const;
};

// The right to enter the rest of the underlying swap, paying or receiving a
// fixed strike, on any one of several accrual dates of its fixed leg. Priced
// on the Hull-White trinomial lattice fitted to the discount curve, every
// exercise date a level of the lattice. Each floating coupon is the discount
// curve's par floater over its accrual period plus its projection-discount
// basis as a deterministic spread, computed once per valuation, and every
// coupon, fixed or floating, pays on its pay date (after the accrual end
// under a payment lag), so with no volatility the option is worth its best
// exercise of the swap as the curves value it, plain or recorded. It reads
// no volatility surface: its recorded risk is on the discount and
// projection curves.
class BermudanSwaption {
public:
    // Dates are kept in the caller's order, repeats included; each must be a
    // fixed-schedule date before the maturity (the first failing one is named).
    static std::expected<BermudanSwaption, BermudanSwaptionError> create(std::vector<Date> exercise_dates,
                                                                         SharedUnderlying underlying, double strike,
                                                                         SwapSide side);

    // npv_with_model with the Hull-White parameters pinned for the
    // underlying's currency.
    std::expected<ActiveReal, market::PricingError> npv(const market::MarketContext& ctx,
                                                        std::uint32_t steps_per_year) const;

    // The discount curve by the underlying's collateral key, the projection
    // curve by its index (none on a single-curve context) and the context's
    // fixings, read as the swap's legs read them, then hull_white_npv. A
    // reset already due that the store lacks is refused as the swap refuses
    // it, unless the context allows projecting past resets.
    std::expected<ActiveReal, market::PricingError> npv_with_model(const market::MarketContext& ctx,
                                                                    const models::HullWhite1F& model,
                                                                    std::uint32_t steps_per_year) const;

    // The lattice value for explicit parameters and curve; a negative
    // notional is the option sold, exactly minus the bought one. At the first
    // exercise after today each node's payoff is averaged over its cell.
    // Exercise dates before the curve's reference date have lapsed: with none
    // left the option is worth 0, and with only today's it is worth
    // max(exercise value, 0). Zero steps and lattices beyond the node limit
    // are refused. Without a projection curve the floating coupons project
    // off the discount curve; without fixings every coupon projects.
    std::expected<ActiveReal, market::PricingError> hull_white_npv(
        const models::HullWhite1F& model, const curves::YieldCurve& discount, const curves::YieldCurve* projection,
        std::uint32_t steps_per_year, const market::FixingSource* fixings = nullptr) const;

    const std::vector<Date>& exercise_dates() const { return exercise_dates_; }
    // The earliest exercise date on or after `day`, the first the holder can
    // still use; none once every one has lapsed.
    std::optional<Date> next_exercise(Date day) const;
    const SwaptionUnderlying& underlying() const { return *underlying_; }
    const SharedUnderlying& shared_underlying() const { return underlying_; }
    double strike() const { return strike_; }
    SwapSide side() const { return side_; }
    bool is_payer() const { return side_ == SwapSide::Payer; }

private:
    BermudanSwaption(std::vector<Date> dates, SharedUnderlying underlying, double strike, SwapSide side)
        : exercise_dates_(std::move(dates)), underlying_(std::move(underlying)), strike_(strike), side_(side) {}

    // npv_with_model on `model`, or on the pinned parameters when null,
    // resolved after the curves.
    std::expected<ActiveReal, market::PricingError> npv_in(const market::MarketContext& ctx,
                                                           const models::HullWhite1F* model,
                                                           std::uint32_t steps_per_year) const;

    std::vector<Date> exercise_dates_;
    SharedUnderlying underlying_;
    double strike_;
    SwapSide side_;
};

// The exercise checks of a Bermudan against a fixed schedule, shared with the
// product builder.
std::expected<void, BermudanSwaptionError> check_exercise_dates(std::span<const Date> exercise_dates,
                                                                std::span<const Date> fixed_schedule);

}  // namespace zadezozad::instruments
