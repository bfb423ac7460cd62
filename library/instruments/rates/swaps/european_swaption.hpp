#pragma once

#include <expected>
#include <optional>
#include <utility>

#include "core/active_real.hpp"
#include "instruments/rates/swaps/swap_side.hpp"
#include "instruments/rates/swaps/swaption_underlying.hpp"
#include "market/market_context.hpp"
#include "market/pricing_error.hpp"
#include "market/swaption_vol_surface.hpp"
#include "models/hull_white.hpp"

namespace zadezozad::instruments {

// The right, on one expiry date, to enter the underlying swap paying
// (payer) or receiving (receiver) a fixed strike. Priced as annuity × Black-76
// or Bachelier on the swap's forward par rate, the formula chosen by the
// convention of the swaption surface pinned for the currency. The swap starts
// at expiry, so its first coupon fixes before it: from that fixing on, the
// coupon enters the swap's value, and so its forward, at its print. Without a
// strike the option is struck at the par rate of the market it is valued on,
// and the strike is part of that value: its risk moves the strike with the
// curves, as a revaluation on a shifted market does.
class EuropeanSwaption {
public:
    EuropeanSwaption(SharedUnderlying underlying, std::optional<double> strike, Date expiry, SwapSide side)
        : underlying_(std::move(underlying)), strike_(strike), expiry_(expiry), side_(side) {}

    // Discount curve by the underlying's collateral key, its projection curve
    // by index (none on a single-curve context), the currency's swaption
    // surface, then value_with on the context's fixings. A coupon fixed
    // before the valuation date whose print the store lacks is refused naming
    // index and date, unless the context allows projecting past resets.
    std::expected<ActiveReal, market::PricingError> npv(const market::MarketContext& ctx) const;

    // The value on explicit inputs. An expiry before the discount curve's
    // reference date is worth 0; one on it, its intrinsic value. A lognormal
    // surface with a forward that is not positive or a negative strike is
    // refused rather than valued at intrinsic, and so is a negative vol read
    // from a bumped surface. A coupon whose reset is due, or is today with
    // its print stored, reads `fixings` as its leg does (without them every
    // coupon projects).
    std::expected<ActiveReal, market::PricingError> value_with(const curves::YieldCurve& discount,
                                                               const curves::YieldCurve* projection,
                                                               const market::SwaptionVolSurface& vols,
                                                               const market::FixingSource* fixings = nullptr) const;

    // The value under the Hull-White model on the discount curve, each
    // floating coupon carrying its basis as on the Bermudan lattice: a put
    // (payer) or call (receiver) on the exercise bonds by Jamshidian's
    // decomposition, struck as value_with strikes. For calibration: only the
    // discount factors are recorded, the basis and strike enter as constants.
    // A coupon whose reset is due reads `fixings` as its leg does (without
    // them every coupon projects).
    std::expected<ActiveReal, market::PricingError> hull_white_value(
        const models::HullWhite1F& model, const curves::YieldCurve& discount, const curves::YieldCurve* projection,
        const market::FixingSource* fixings = nullptr) const;

    // (expiry, tenor) in years at which value_with reads the surface: days to
    // expiry from `reference`, and the fixed schedule's span, over 365.
    std::pair<double, double> surface_point(Date reference) const;

    const SwaptionUnderlying& underlying() const { return *underlying_; }
    const SharedUnderlying& shared_underlying() const { return underlying_; }
    // None: struck at the par rate at pricing.
    std::optional<double> strike() const { return strike_; }
    Date expiry() const { return expiry_; }
    SwapSide side() const { return side_; }
    bool is_payer() const { return side_ == SwapSide::Payer; }

private:
    SharedUnderlying underlying_;
    std::optional<double> strike_;
    Date expiry_;
    SwapSide side_;
};

}  // namespace zadezozad::instruments
