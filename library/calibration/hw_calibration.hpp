#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "curves/yield_curve.hpp"
#include "instruments/rates/bonds/callable_bond.hpp"
#include "instruments/rates/swaps/european_swaption.hpp"
#include "market/market_context.hpp"
#include "market/pricing_error.hpp"
#include "market/swaption_vol_surface.hpp"

// The Hull-White short-rate volatility σ fitted, at an exogenous mean
// reversion, to a strip of at-the-money swaptions quoted on a swaption
// surface: a golden-section search over σ ∈ [0, 0.5] of the summed squared
// price differences, with a per-instrument report of the fit.
namespace zadezozad::calibration::hw {

// One strip swaption: option expiry and swap tenor, in years from the curve's
// reference date.
struct StripItem {
    double expiry_years = 0.0;
    double tenor_years = 0.0;
};

// The swap under a strip item: M = max(round(tenor), 1) periods of equal
// length in years, dates at whole days from the reference date, accruals in
// days over 365. Only pay dates after the start are kept.
struct Underlying {
    std::vector<Date> pay_dates;
    std::vector<double> accruals;
    Date start;
};

// One row of the fit report; vol_misfit is the model's implied vol less the
// surface's, in the surface's convention.
struct HwFit {
    double expiry_years;
    double tenor_years;
    double market;
    double model;
    double vol_misfit;
};

struct HwCalibration {
    std::vector<HwFit> fits;
    double a;
    double sigma;
};

struct HwCalibrationError {
    enum class Kind : std::uint8_t {
        EmptyStrip,
        Pricing,
        NoInteriorMinimum,
        InvalidStrip,      // index, expiry, tenor
        NoFlowAfterExpiry,  // index, date
        NonFiniteMeanReversion,  // value
        BlackForward,      // expiry, tenor, value (the forward)
        ModelPrice,        // expiry, tenor, text
        ReportVol,         // expiry, tenor, value (the model price), text
    };
    static constexpr double kSigmaMax = 0.5;

    Kind kind = Kind::EmptyStrip;
    market::PricingError pricing{market::PricingError::Kind::MissingDiscount, {}, {}, {}, {}, {}};
    std::size_t index = 0;
    double expiry = 0.0;
    double tenor = 0.0;
    double value = 0.0;
    Date date;
    std::string text;

    static HwCalibrationError of(Kind kind) {
        HwCalibrationError e;
        e.kind = kind;
        return e;
    }
    static HwCalibrationError from_pricing(market::PricingError error);
    std::string display() const;
};

std::expected<Underlying, HwCalibrationError> underlying_of(Date reference, const StripItem& item, std::size_t index);

// The model value of a payer swaption on `underlying` struck at its forward,
// per unit notional: a put on the coupon bond by Jamshidian's decomposition.
std::expected<double, HwCalibrationError> model_price(const curves::YieldCurve& curve, const Underlying& underlying,
                                                      double a, double sigma);

// Fits σ at mean reversion `a` to the strip's at-the-money swaptions. The
// thread's tape is suspended throughout: nothing of the fit is recorded.
std::expected<HwCalibration, HwCalibrationError> calibrate_hull_white(const curves::YieldCurve& curve,
                                                                      const market::SwaptionVolSurface& surface,
                                                                      std::span<const StripItem> strip, double a);

// One strip swaption as the product builder makes it: the at-the-money
// European "EyLy" on the currency's swap template, with its strip item.
struct StripSwaption {
    StripItem item;
    instruments::EuropeanSwaption option;
};

// Fits σ at mean reversion `a` to the strip's products: each priced on the
// surface as its own npv (market) and by Jamshidian's decomposition with its
// floating coupons' basis (model), on the discount and projection curves
// (none: one curve). Rows are in the products' own units and notional;
// vol_misfit is measured at each product's own expiry and tenor. Nothing is
// recorded.
std::expected<HwCalibration, HwCalibrationError> calibrate_hull_white(const curves::YieldCurve& discount,
                                                                      const curves::YieldCurve* projection,
                                                                      const market::SwaptionVolSurface& surface,
                                                                      std::span<const StripSwaption> strip, double a);

// The co-terminal strip of a callable: one item per distinct clean or dirty
// exercise date strictly inside (as_of, the date its redemption is due), each
// swaption ending on that date; make-whole entries are skipped.
std::vector<StripItem> strip_from_callable(const instruments::CallableBond& bond, Date as_of);

// Vega by recalibration as for the Bermudan: the callable valued on the
// lattice at 50 steps a year, at zero spread, on its own discount curve;
// 0 without exercisable entries, before anything is resolved.
std::expected<double, HwCalibrationError> callable_vega(const instruments::CallableBond& bond,
                                                        const market::MarketContext& ctx, double mean_reversion);

// Vega by recalibration: `value_on` (a value on σ fitted to the surface it is
// given) on the surface bumped up by one basis point in every node, less it on
// the surface as quoted.
std::expected<double, HwCalibrationError> vega_by_recalibration(
    const market::SwaptionVolSurface& surface,
    const std::function<std::expected<double, HwCalibrationError>(const market::SwaptionVolSurface&)>& value_on);

}  // namespace zadezozad::calibration::hw
