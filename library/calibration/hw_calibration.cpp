/*
 * Fits one Hull-White volatility, at a given mean reversion, to a strip of swaptions and measures
 * how a callable bond's value responds to the vol surface. Quotes become market prices, a
 * one-dimensional search picks the sigma with the least squared price misses, and the model prices
 * are turned back into vols for the report. One entry point builds plain swaps from year counts;
 * the other takes ready swaptions and values them itself. The callable path derives its strip from
 * the exercise dates and repeats fit and lattice pricing on a bumped surface.
 */
#include "calibration/hw_calibration.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "core/tape_suspension.hpp"
#include "instruments/rates/bonds/callable_lattice_pricer.hpp"
#include "market/bachelier.hpp"
#include "market/bachelier_implied_vol.hpp"
#include "market/black_76.hpp"
#include "models/hull_white.hpp"

namespace zadezozad::calibration::hw {

namespace {

using Kind = HwCalibrationError::Kind;

// Dates become year counts and year counts become dates by this same divisor, so a strip date
// survives the round trip: 400 days is about 1.09589 years, which rounds back to 400.
constexpr double kDaysPerYear = 365.0;
constexpr double kBracketTolerance = 1e-10;
constexpr int kMaxSearchIterations = 200;
// A fitted sigma above this, within 5e-7 of 0.5, counts as stuck at the top of the search range.
constexpr double kUpperEdge = 0.4999995;
constexpr double kGolden = 0.6180339887498949;
// The two starting points are 0.381966 and 0.618034 of a bracket from 0 to 0.5. They do not follow
// kSigmaMax, so a change to that bound needs both of them and kUpperEdge changed with it.
constexpr double kFirstInner = 0.19098300562505255;
constexpr double kSecondInner = 0.30901699437494745;
// The report's lognormal implied vol: bracket and stopping rule.
constexpr double kBlackVolLow = 1e-9;
constexpr double kBlackVolHigh = 5.0;
constexpr double kBlackTolerance = 1e-12;
constexpr int kMaxBlackIterations = 200;
constexpr int kDefaultSteps = 50;
// An absolute shift in vol, one basis point. The vega is the value change for this shift and is
// not divided by it.
constexpr double kVegaBump = 1e-4;

// Rounds to the nearest whole day: 0.25 years is 91.25 days and lands 91 days on.
Date days_after(Date reference, double years) {
    return reference.add_days(static_cast<std::int64_t>(std::round(kDaysPerYear * years))).value();
}

// One strip item with its market side fixed before the search, so that trying another sigma
// reprices the model alone. The forward, annuity and vol are kept for the report.
struct Priced {
    Underlying underlying;
    double annuity;
    double forward;
    double vol;
    double market;
};

// Fills the fields that display prints for a swaption. A caller without the item at hand passes an
// empty one and leaves expiry and tenor for its own caller to set.
HwCalibrationError item_error(Kind kind, const StripItem& item, double value, std::string text = {}) {
    HwCalibrationError e = HwCalibrationError::of(kind);
    e.expiry = item.expiry_years;
    e.tenor = item.tenor_years;
    e.value = value;
    e.text = std::move(text);
    return e;
}

// Prices the at-the-money swaption from the curve and the quoted vol. The forward is the discount
// factor at the start less the one at the last payment, over the annuity: 0.97 and 0.88 with an
// annuity of 2.8 give about 0.0321. The surface's convention selects the formula, and the same
// convention must later turn the model price back into a vol.
std::expected<Priced, HwCalibrationError> priced_item(const curves::YieldCurve& curve,
                                                      const market::SwaptionVolSurface& surface,
                                                      const StripItem& item, std::size_t index) {
    auto underlying = underlying_of(curve.reference_date(), item, index);
    if (!underlying) return std::unexpected(underlying.error());
    double annuity = 0.0;
    for (std::size_t i = 0; i < underlying->pay_dates.size(); ++i) {
        annuity += underlying->accruals[i] * curve.discount(underlying->pay_dates[i]).value();
    }
    const double forward =
        (curve.discount(underlying->start).value() - curve.discount(underlying->pay_dates.back()).value()) / annuity;
    const double vol = surface.vol(item.expiry_years, item.tenor_years).value();
    double market = 0.0;
    if (surface.convention() == market::VolConvention::Normal) {
        market = market::analytic::bachelier(forward, forward, vol, item.expiry_years, annuity, false).value();
    } else {
        // A lognormal forward has to be positive; the test is written so that a NaN forward is
        // refused as well.
        if (!(forward > 0.0)) return std::unexpected(item_error(Kind::BlackForward, item, forward));
        market = market::analytic::black_76(forward, forward, vol, item.expiry_years, annuity, false).value();
    }
    return Priced{std::move(*underlying), annuity, forward, vol, market};
}

// The Black volatility that reproduces an undiscounted at-the-money put price.
std::expected<double, std::string> black_implied_vol(double target, double forward, double expiry) {
    const auto black = [&](double w) {
        return market::analytic::black_76(forward, forward, w, expiry, 1.0, false).value() - target;
    };
    double lo = kBlackVolLow;
    double hi = kBlackVolHigh;
    double f_lo = black(lo);
    const double f_hi = black(hi);
    if (!std::isfinite(f_lo) || !std::isfinite(f_hi)) return std::unexpected(std::string("the price is not finite"));
    // The option price rises with vol, so a target below the price at the lowest vol or above the
    // one at the highest has no root in the bracket.
    if (f_lo > 0.0 || f_hi < 0.0) {
        return std::unexpected(fmt::format("it lies outside the prices of vols {} to {}",
                                           core::plain_decimal(kBlackVolLow), core::plain_decimal(kBlackVolHigh)));
    }
    for (int count = 0; count < kMaxBlackIterations; ++count) {
        const double mid = 0.5 * (lo + hi);
        const double f = black(mid);
        // Stops on a price match or on a narrow bracket, whichever comes first. From a width near
        // 5, the half-width falls below 1e-12 by the 43rd pass, well inside the iteration cap.
        if (std::fabs(f) < kBlackTolerance || 0.5 * (hi - lo) < kBlackTolerance) return mid;
        // An equal sign at the midpoint puts the root above it, so the lower end moves up and
        // keeps its price.
        if (f_lo * f > 0.0) {
            lo = mid;
            f_lo = f;
        } else {
            hi = mid;
        }
    }
    return 0.5 * (lo + hi);
}

}  // namespace

HwCalibrationError HwCalibrationError::from_pricing(market::PricingError error) {
    HwCalibrationError e = of(Kind::Pricing);
    e.pricing = std::move(error);
    return e;
}

std::string HwCalibrationError::display() const {
    const auto swaption = [&] {
        return fmt::format("{}y into {}y", core::plain_decimal(expiry), core::plain_decimal(tenor));
    };
    switch (kind) {
        case Kind::EmptyStrip:
            return "hull-white calibration: empty swaption strip \u2014 the bond has no exercisable entries in range "
                   "(make-whole entries are skipped)";
        case Kind::Pricing: return fmt::format("hull-white calibration: {}", pricing.display());
        case Kind::NoInteriorMinimum:
            return fmt::format(
                "hull-white calibration: no interior minimum in \u03c3 \u2208 [0, {}] \u2014 quoted vols exceed what the "
                "model can reach",
                core::plain_decimal(kSigmaMax));
        case Kind::InvalidStrip:
            return fmt::format("hull-white calibration: strip item {} has expiry {} and tenor {}; both must be finite "
                               "and positive",
                               index, core::plain_decimal(expiry), core::plain_decimal(tenor));
        case Kind::NoFlowAfterExpiry:
            return fmt::format("hull-white calibration: strip item {} pays nothing after its expiry {}", index,
                               date.to_string());
        case Kind::NonFiniteMeanReversion:
            return fmt::format("hull-white calibration: mean reversion {} is not finite", core::plain_decimal(value));
        case Kind::BlackForward:
            return fmt::format("hull-white calibration: the swaption {} has forward {}; Black-76 needs a positive "
                               "forward (quote the surface in the normal convention)",
                               swaption(), core::plain_decimal(value));
        case Kind::ModelPrice: return fmt::format("hull-white calibration: the swaption {}: {}", swaption(), text);
        case Kind::ReportVol:
            return fmt::format("hull-white calibration: no volatility reproduces the model price {} of the swaption "
                               "{}: {}",
                               core::plain_decimal(value), swaption(), text);
    }
    return {};
}

// Builds the swap's dates from year counts measured from the reference date. Accruals are actual
// days between the rounded dates over 365, so they match the dates the curve is read on and not
// the nominal period length.
std::expected<Underlying, HwCalibrationError> underlying_of(Date reference, const StripItem& item, std::size_t index) {
    const double e = item.expiry_years;
    const double l = item.tenor_years;
    // A year count beyond ten thousand years has no date: refuse it with the rest.
    if (!std::isfinite(e) || !std::isfinite(l) || e <= 0.0 || l <= 0.0 || e + l > 1e4) {
        HwCalibrationError error = HwCalibrationError::of(Kind::InvalidStrip);
        error.index = index;
        error.expiry = e;
        error.tenor = l;
        return std::unexpected(error);
    }
    Underlying u;
    u.start = days_after(reference, e);
    // The tenor is cut into equal periods of about a year, at least one. Expiry 1 and tenor 2.4
    // give two periods of 1.2 years: start at day 365, payments at days 803 and 1241, accruals of
    // 438/365 = 1.2.
    const auto periods = std::max<long>(std::lround(l), 1);
    Date previous = u.start;
    for (long i = 1; i <= periods; ++i) {
        const Date pay = days_after(reference, e + static_cast<double>(i) * l / static_cast<double>(periods));
        // Only flows after the expiry enter the option (a period shorter than
        // half a day rounds onto the start).
        if (pay <= u.start) continue;
        u.pay_dates.push_back(pay);
        u.accruals.push_back(static_cast<double>(pay - previous) / kDaysPerYear);
        previous = pay;
    }
    // Happens for a tenor under about half a day: expiry 1 and tenor 0.001 put the payment at
    // 365.365 days, which rounds onto the start. Stopping here lets the pricing code call back()
    // on the payment dates.
    if (u.pay_dates.empty()) {
        HwCalibrationError error = HwCalibrationError::of(Kind::NoFlowAfterExpiry);
        error.index = index;
        error.date = u.start;
        return std::unexpected(error);
    }
    return u;
}

// Values the swaption as an option on a coupon bond struck at 1. The coupons pay the forward rate,
// which makes the bond's forward price exactly 1, so the option is at the money like its market
// quote. The forward is recomputed here by the same formula as in priced_item; the two must stay
// alike or the fit compares different strikes.
std::expected<double, HwCalibrationError> model_price(const curves::YieldCurve& curve, const Underlying& underlying,
                                                      double a, double sigma) {
    double annuity = 0.0;
    for (std::size_t i = 0; i < underlying.pay_dates.size(); ++i) {
        annuity += underlying.accruals[i] * curve.discount(underlying.pay_dates[i]).value();
    }
    const double forward =
        (curve.discount(underlying.start).value() - curve.discount(underlying.pay_dates.back()).value()) / annuity;
    std::vector<double> coupons;
    coupons.reserve(underlying.accruals.size());
    for (double accrual : underlying.accruals) coupons.push_back(forward * accrual);
    // The last flow also repays the principal. With a forward of 0.03 and two accruals of 1, the
    // flows are 0.03 and 1.03.
    coupons.back() += 1.0;
    const auto model = models::HullWhite1F::create(a, sigma);
    // No strip item is known here, so the error leaves with zero expiry and tenor; fit_sigma and
    // the report loop fill them in.
    if (!model) return std::unexpected(item_error(Kind::ModelPrice, {}, 0.0, model.error().display()));
    auto price = models::coupon_bond_option_npv(*model, curve, underlying.start, underlying.pay_dates, coupons, 1.0,
                                                1.0, false);
    if (!price) return std::unexpected(item_error(Kind::ModelPrice, {}, 0.0, price.error().display()));
    return price->value();
}

namespace {

// The golden-section search of σ ∈ [0, kSigmaMax] minimising the summed
// squared misses of `model_at(i, σ)` against `market[i]`; a model price that
// fails stops the search and is returned.
template <class ModelAt>
std::expected<double, HwCalibrationError> fit_sigma(std::span<const double> market, std::span<const StripItem> strip,
                                                    const ModelAt& model_at) {
    std::optional<HwCalibrationError> failure;
    const auto objective = [&](double sigma) {
        double sum = 0.0;
        for (std::size_t i = 0; i < market.size(); ++i) {
            auto price = model_at(i, sigma);
            if (!price) {
                // The first failure is kept, since the second starting point is priced even after
                // the first one has failed. The NaN returned below is never used as a fit: the
                // loop tests failure before comparing, and the function returns the error.
                if (!failure) {
                    failure = price.error();
                    failure->expiry = strip[i].expiry_years;
                    failure->tenor = strip[i].tenor_years;
                }
                return std::nan("");
            }
            // Misses are price differences without weights, so swaptions with larger prices,
            // typically those with a long annuity, pull harder on the fit than an equal miss in
            // vol would suggest.
            const double miss = *price - market[i];
            sum += miss * miss;
        }
        return sum;
    };

    double lo = 0.0;
    double hi = HwCalibrationError::kSigmaMax;
    double x1 = kFirstInner;
    double x2 = kSecondInner;
    double f1 = objective(x1);
    double f2 = objective(x2);
    for (int count = 0; count < kMaxSearchIterations && !failure; ++count) {
        if (hi - lo < kBracketTolerance) break;
        // The better inner point stays inside the bracket with its stored value, so a step prices
        // the strip at one new sigma. A tie keeps the lower part.
        if (f1 <= f2) {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = x2 - kGolden * (x2 - lo);
            f1 = objective(x1);
        } else {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = x1 + kGolden * (hi - x1);
            f2 = objective(x2);
        }
    }
    if (failure) return std::unexpected(*failure);
    const double sigma = 0.5 * (lo + hi);
    // When the misses still shrink towards the highest sigma, the bracket collapses onto the upper
    // bound and the result is no minimum. The lower end has no such test: a sigma close to zero is
    // returned as a fit.
    if (sigma > kUpperEdge) return std::unexpected(HwCalibrationError::of(Kind::NoInteriorMinimum));
    return sigma;
}

// The vol, in the surface's convention, at which the at-the-money option of
// this forward and expiry is worth `per_annuity`.
std::expected<double, HwCalibrationError> report_vol(market::VolConvention convention, const StripItem& item,
                                                     double price, double per_annuity, double forward,
                                                     double expiry) {
    if (convention == market::VolConvention::Normal) {
        auto vol = market::analytic::bachelier_implied_vol(per_annuity, forward, forward, expiry);
        if (!vol) return std::unexpected(item_error(Kind::ReportVol, item, price, vol.error().display()));
        return *vol;
    }
    auto vol = black_implied_vol(per_annuity, forward, expiry);
    if (!vol) return std::unexpected(item_error(Kind::ReportVol, item, price, vol.error()));
    return *vol;
}

// Both calibrations call this before any pricing, so an empty strip or a non-finite mean reversion
// is reported ahead of curve and surface errors. Other limits on the mean reversion are left to
// the model's own create.
std::optional<HwCalibrationError> check_strip_inputs(std::size_t size, double a) {
    if (size == 0) return HwCalibrationError::of(Kind::EmptyStrip);
    if (!std::isfinite(a)) {
        HwCalibrationError error = HwCalibrationError::of(Kind::NonFiniteMeanReversion);
        error.value = a;
        return error;
    }
    return std::nullopt;
}

}  // namespace

// Market prices are computed once per item, then the search varies sigma alone. The items, the
// market prices and the strip share one index, which the search and the report rely on. The first
// item that fails ends the calibration; no partial result is returned.
std::expected<HwCalibration, HwCalibrationError> calibrate_hull_white(const curves::YieldCurve& curve,
                                                                      const market::SwaptionVolSurface& surface,
                                                                      std::span<const StripItem> strip, double a) {
    if (auto refused = check_strip_inputs(strip.size(), a)) return std::unexpected(*refused);
    // Acts by scope, so it has to be created before the first pricing and live until the return.
    // The fit works on plain numbers taken with value().
    const TapeSuspension suspended;

    std::vector<Priced> items;
    std::vector<double> market;
    items.reserve(strip.size());
    for (std::size_t i = 0; i < strip.size(); ++i) {
        auto item = priced_item(curve, surface, strip[i], i);
        if (!item) return std::unexpected(item.error());
        market.push_back(item->market);
        items.push_back(std::move(*item));
    }
    const auto model_at = [&](std::size_t i, double sigma) {
        return model_price(curve, items[i].underlying, a, sigma);
    };
    const auto sigma = fit_sigma(market, strip, model_at);
    if (!sigma) return std::unexpected(sigma.error());

    HwCalibration result{{}, a, *sigma};
    result.fits.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Priced& item = items[i];
        auto price = model_at(i, *sigma);
        if (!price) {
            HwCalibrationError error = price.error();
            error.expiry = strip[i].expiry_years;
            error.tenor = strip[i].tenor_years;
            return std::unexpected(error);
        }
        // Dividing by the annuity gives the undiscounted price that report_vol expects. The last
        // figure stored is model vol less quoted vol: 0.0081 against a quote of 0.0080 is reported
        // as 0.0001.
        auto implied = report_vol(surface.convention(), strip[i], *price, *price / item.annuity, item.forward,
                                  strip[i].expiry_years);
        if (!implied) return std::unexpected(implied.error());
        result.fits.push_back({strip[i].expiry_years, strip[i].tenor_years, item.market, *price, *implied - item.vol});
    }
    return result;
}

// Here the swaptions bring their own schedules and are valued by their own methods, with an
// optional separate projection curve. The item beside an option serves as its label in errors and
// in the report; the vol is read at the point the option itself gives.
std::expected<HwCalibration, HwCalibrationError> calibrate_hull_white(const curves::YieldCurve& discount,
                                                                      const curves::YieldCurve* projection,
                                                                      const market::SwaptionVolSurface& surface,
                                                                      std::span<const StripSwaption> strip, double a) {
    if (auto refused = check_strip_inputs(strip.size(), a)) return std::unexpected(*refused);
    const TapeSuspension suspended;

    const Date reference = discount.reference_date();
    struct Quoted {
        double market;
        double annuity;
        double forward;
        double expiry;
        double vol;
    };
    std::vector<StripItem> items;
    std::vector<Quoted> quoted;
    std::vector<double> market;
    for (const StripSwaption& s : strip) {
        // Run at once as a lambda, so that the different pricing failures leave by one route and
        // the item's expiry and tenor are attached in one place below.
        const auto priced = [&]() -> std::expected<Quoted, market::PricingError> {
            auto value = s.option.value_with(discount, projection, surface);
            if (!value) return std::unexpected(std::move(value.error()));
            auto forward = s.option.underlying().par_rate_with(discount, projection, nullptr);
            if (!forward) return std::unexpected(instruments::pricing_error(forward.error()));
            const auto [expiry, tenor] = s.option.surface_point(reference);
            // The basis-point value times 10,000 is the annuity: 0.00045 becomes 4.5.
            return Quoted{value->value(), s.option.underlying().bpv_with(discount).value() * 1e4, forward->value(),
                          expiry, surface.vol(expiry, tenor).value()};
        }();
        if (!priced) {
            HwCalibrationError error = HwCalibrationError::from_pricing(priced.error());
            error.expiry = s.item.expiry_years;
            error.tenor = s.item.tenor_years;
            return std::unexpected(error);
        }
        items.push_back(s.item);
        quoted.push_back(*priced);
        market.push_back(priced->market);
    }
    const auto model_at = [&](std::size_t i, double sigma) -> std::expected<double, HwCalibrationError> {
        const auto model = models::HullWhite1F::create(a, sigma);
        if (!model) return std::unexpected(item_error(Kind::ModelPrice, items[i], 0.0, model.error().display()));
        auto value = strip[i].option.hull_white_value(*model, discount, projection);
        if (!value) return std::unexpected(item_error(Kind::ModelPrice, items[i], 0.0, value.error().display()));
        return value->value();
    };
    const auto sigma = fit_sigma(market, items, model_at);
    if (!sigma) return std::unexpected(sigma.error());

    HwCalibration result{{}, a, *sigma};
    result.fits.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Quoted& q = quoted[i];
        auto price = model_at(i, *sigma);
        if (!price) return std::unexpected(price.error());
        // Uses the expiry from surface_point and not the item's, so the implied vol and the quoted
        // vol it is compared with refer to the same option life.
        auto implied = report_vol(surface.convention(), items[i], *price, *price / q.annuity, q.forward, q.expiry);
        if (!implied) return std::unexpected(implied.error());
        result.fits.push_back({items[i].expiry_years, items[i].tenor_years, q.market, *price, *implied - q.vol});
    }
    return result;
}

namespace {

// Keeps the dates strictly between as_of and maturity and pairs each with the time left to
// maturity. With maturity 1825 days away, a date at 730 days gives expiry 2 and tenor 3; expiry
// and tenor add up to the same 5 years for all items. The result is empty if no date qualifies.
std::vector<StripItem> co_terminal_strip(std::vector<Date> dates, Date as_of, Date maturity) {
    std::erase_if(dates, [&](Date d) { return d <= as_of || d >= maturity; });
    std::sort(dates.begin(), dates.end());
    // unique removes neighbouring repeats alone, so it depends on the sort above. A date that is
    // both a call and a put would otherwise count twice in the fit.
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    std::vector<StripItem> strip;
    strip.reserve(dates.size());
    for (Date d : dates) {
        strip.push_back(
            {static_cast<double>(d - as_of) / kDaysPerYear, static_cast<double>(maturity - d) / kDaysPerYear});
    }
    return strip;
}

}  // namespace

// The value function has to redo its calibration on the surface it is handed, because the
// difference of the two results is the whole measure. A failure on either surface is returned; a
// surface that cannot be bumped is reported as a pricing error.
std::expected<double, HwCalibrationError> vega_by_recalibration(
    const market::SwaptionVolSurface& surface,
    const std::function<std::expected<double, HwCalibrationError>(const market::SwaptionVolSurface&)>& value_on) {
    auto base = value_on(surface);
    if (!base) return base;
    auto bumped_surface = surface.bumped(kVegaBump);
    if (!bumped_surface) {
        return std::unexpected(HwCalibrationError::from_pricing(
            market::PricingError::instrument_undefined(bumped_surface.error().display())));
    }
    auto bumped = value_on(*bumped_surface);
    if (!bumped) return bumped;
    return *bumped - *base;
}

// Calls and puts both contribute their dates. Make-whole entries are left out, so a bond with no
// other kind of entry yields an empty strip, which the calibration refuses.
std::vector<StripItem> strip_from_callable(const instruments::CallableBond& bond, Date as_of) {
    std::vector<Date> dates;
    for (const auto& entry : bond.call_put_schedule()) {
        if (!std::holds_alternative<bonds::MakeWhole>(entry.price)) dates.push_back(entry.date);
    }
    // Co-terminal on the day the redemption is due, as the lattice ends its
    // rights there: a stated maturity may be paid days after it.
    return co_terminal_strip(std::move(dates), as_of, bond.bond().final_coupon_date());
}

// The discount curve, the strip and the mean reversion are fixed once and shared by both
// valuations, so the difference comes from the vols alone, through the refitted sigma.
std::expected<double, HwCalibrationError> callable_vega(const instruments::CallableBond& bond,
                                                        const market::MarketContext& ctx, double mean_reversion) {
    // Without exercise rights there is no option to value, so the answer is zero and neither a
    // curve nor a vol surface is asked for.
    if (!bond.is_exercisable()) return 0.0;
    const TapeSuspension suspended;
    auto discount = bond.lattice_discount(ctx);
    if (!discount) return std::unexpected(HwCalibrationError::from_pricing(std::move(discount.error())));
    auto surface = ctx.resolve_swaption_vols(bond.bond().currency());
    if (!surface) return std::unexpected(HwCalibrationError::from_pricing(std::move(surface.error())));
    const auto strip = strip_from_callable(bond, ctx.valuation_date);
    const auto value_on = [&](const market::SwaptionVolSurface& vols) -> std::expected<double, HwCalibrationError> {
        // The lattice takes its parameters from the fit on the surface passed in, not from an
        // earlier fit. Both runs use the same number of steps, so the grid size does not add to
        // the difference.
        auto fit = calibrate_hull_white(**discount, vols, strip, mean_reversion);
        if (!fit) return std::unexpected(fit.error());
        auto pricer = instruments::CallableLatticePricer::create(bond, **discount, kDefaultSteps, fit->a, fit->sigma);
        if (!pricer) return std::unexpected(HwCalibrationError::from_pricing(std::move(pricer.error())));
        return pricer->roll(pricer->valuation_date(), true, 0.0).value();
    };
    return vega_by_recalibration(**surface, value_on);
}

}  // namespace zadezozad::calibration::hw
