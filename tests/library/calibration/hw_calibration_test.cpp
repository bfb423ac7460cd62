/*
 * Checks the Hull-White calibration, which fits one volatility σ to a strip of swaptions while the
 * mean reversion is given. Strip items become underlyings priced by the model, a volatility
 * surface supplies the market side, and the fit reports both prices and the vol misfit per item.
 * Reference prices, annuities and vols come from the kStripCases table, so the tests first pin the
 * pricing, then the round trip through the surface, then refusals and the treatment of an active
 * tape.
 */
#include "calibration/hw_calibration.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../designed_text.hpp"
#include "../instruments/rates/rate_test_support.hpp"
#include "../instruments/rates/swaps/swaption_curves.hpp"
#include "core/recording_tape.hpp"

namespace zadezozad::calibration::hw {
namespace {

using namespace zadezozad::instruments::testing;
using namespace zadezozad::testing::swaptions;


// Keeps the order of kStripCases, which lets the tests compare fits[i] with kStripCases[i].
std::vector<StripItem> co_terminal() {
    std::vector<StripItem> strip;
    for (const auto& c : kStripCases) strip.push_back({c.expiry, c.tenor});
    return strip;
}

// A normal surface on a 1..9 × 1..9 grid: the co-terminal nodes hold `vol_of`
// the strip item, every other node `elsewhere`.
market::SwaptionVolSurface co_terminal_surface(const std::function<double(const StripCase&)>& vol_of,
                                               double elsewhere = 0.007,
                                               market::VolConvention convention = market::VolConvention::Normal) {
    std::vector<double> axis{1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<std::vector<double>> vols(9, std::vector<double>(9, elsewhere));
    for (const auto& c : kStripCases) {
        // Rows are expiries and columns tenors, both counted from one year: 3y into 7y lands in
        // vols[2][6]. Cases therefore need whole years from 1 to 9, or they would miss their node
        // or leave the grid.
        vols[static_cast<std::size_t>(c.expiry) - 1][static_cast<std::size_t>(c.tenor) - 1] = vol_of(c);
    }
    return market::SwaptionVolSurface::create(axis, axis, vols, convention).value();
}

TEST(HwCalibration, ModelPriceMatchesQuantLibJamshidian) {
    for (std::size_t i = 0; i < kStripCases.size(); ++i) {
        const auto& c = kStripCases[i];
        const Underlying u = underlying_of(kRef, {c.expiry, c.tenor}, i).value();
        // The annuity, the sum of accrual times discount factor, is checked first and to 1e-12, so
        // that a wrong schedule shows up here and not as a small error in the model price.
        double annuity = 0.0;
        for (std::size_t k = 0; k < u.pay_dates.size(); ++k) annuity += u.accruals[k] * discount().discount(u.pay_dates[k]).value();
        EXPECT_NEAR(annuity, c.annuity, 1e-12 * c.annuity) << c.expiry;
        EXPECT_NEAR(model_price(discount(), u, 0.03, 0.01).value(), c.price, 1e-6 * c.price) << c.expiry;
    }
}

// A round trip: the normal vols are those implied by prices at a = 0.03 and σ = 0.01, so the fit
// has to return that σ and leave no misfit.
TEST(HwCalibration, RecoversSigmaFromTheVolsItsPricesImply) {
    const auto surface = co_terminal_surface([](const StripCase& c) { return c.normal_vol; });
    const auto strip = co_terminal();
    const HwCalibration fit = calibrate_hull_white(discount(), surface, strip, 0.03).value();
    EXPECT_NEAR(fit.sigma, 0.01, 1e-9);
    // Mean reversion is an input that passes through unchanged, hence the exact comparison.
    EXPECT_EQ(fit.a, 0.03);
    ASSERT_EQ(fit.fits.size(), strip.size());
    for (std::size_t i = 0; i < strip.size(); ++i) {
        EXPECT_EQ(fit.fits[i].expiry_years, strip[i].expiry_years);
        EXPECT_NEAR(fit.fits[i].market, kStripCases[i].price, 1e-12);
        EXPECT_NEAR(fit.fits[i].model, kStripCases[i].price, 1e-6 * kStripCases[i].price);
        EXPECT_NEAR(fit.fits[i].vol_misfit, 0.0, 1e-8);
    }
}

TEST(HwCalibration, AgreesWithQuantLibsOwnFit) {
    // QuantLib fits its own swaptions (TARGET dates, EURIBOR legs) to the same
    // flat normal vol: the two strips differ by their date rules only.
    const auto surface = co_terminal_surface([](const StripCase&) { return 0.0085; }, 0.0085);
    const HwCalibration fit = calibrate_hull_white(discount(), surface, co_terminal(), 0.03).value();
    EXPECT_NEAR(fit.sigma, kQuantLibFittedSigma, 1e-4);
}

TEST(HwCalibration, LognormalSurfacesFitAndReportInBlackVols) {
    const auto surface = market::SwaptionVolSurface::create({1.0}, {1.0}, {{0.25}}, market::VolConvention::Lognormal).value();
    const std::vector<StripItem> one{{5.0, 5.0}};
    // The surface has a single node at 1y into 1y, so the 5y into 5y swaption takes its vol of
    // 0.25 from there. With one swaption and one free σ the fit can be exact.
    const HwCalibration fit = calibrate_hull_white(discount(), surface, one, 0.03).value();
    EXPECT_GT(fit.sigma, 0.001);
    EXPECT_NEAR(fit.fits[0].vol_misfit, 0.0, 1e-7);
    EXPECT_NEAR(fit.fits[0].model, fit.fits[0].market, 1e-9);
    // A negative forward has no Black price: refused, naming the swaption.
    const auto rising = curve(kRef, {{"2026-01-15", 1.01}, {"2035-01-15", 1.08}});
    const auto refused = calibrate_hull_white(rising, surface, one, 0.03);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, HwCalibrationError::Kind::BlackForward);
    EXPECT_NE(refused.error().display().find("the swaption 5y into 5y has forward -"), std::string::npos);
}

TEST(HwCalibration, RefusalsNameTheStripAndTheReason) {
    const auto surface = co_terminal_surface([](const StripCase& c) { return c.normal_vol; });
    EXPECT_EQ(calibrate_hull_white(discount(), surface, {}, 0.03).error().display(),
              "hull-white calibration: empty swaption strip \u2014 the bond has no exercisable entries in range "
              "(make-whole entries are skipped)");
    // Items are numbered from zero: the first is valid, so the message names item 1.
    const std::vector<StripItem> bad{{1.0, 9.0}, {2.0, -1.0}};
    EXPECT_EQ(calibrate_hull_white(discount(), surface, bad, 0.03).error().display(),
              "hull-white calibration: strip item 1 has expiry 2 and tenor -1; both must be finite and positive");
    const std::vector<StripItem> nan_item{{std::nan(""), 1.0}};
    EXPECT_EQ(calibrate_hull_white(discount(), surface, nan_item, 0.03).error().kind,
              HwCalibrationError::Kind::InvalidStrip);
    // A tenor of 0.0001 years is about 0.04 days, positive but too short to put a payment after
    // the expiry.
    const std::vector<StripItem> instant{{1.0, 0.0001}};
    EXPECT_EQ(calibrate_hull_white(discount(), surface, instant, 0.03).error().display(),
              "hull-white calibration: strip item 0 pays nothing after its expiry 2025-01-14");
    EXPECT_EQ(calibrate_hull_white(discount(), surface, co_terminal(), std::nan("")).error().display(),
              "hull-white calibration: mean reversion NaN is not finite");
    // Vols no σ up to 0.5 reaches.
    const auto wild = co_terminal_surface([](const StripCase&) { return 0.5; });
    // Only the strip's own nodes hold 0.5. A best σ at the upper end of the range is an error,
    // whereas one at the lower end, below, is accepted.
    EXPECT_EQ(calibrate_hull_white(discount(), wild, co_terminal(), 0.03).error().display(),
              "hull-white calibration: no interior minimum in \u03c3 \u2208 [0, 0.5] \u2014 quoted vols exceed what the "
              "model can reach");
    // Zero vols drive σ to the lower end.
    const auto flat_zero = co_terminal_surface([](const StripCase&) { return 0.0; }, 0.0);
    EXPECT_LT(calibrate_hull_white(discount(), flat_zero, co_terminal(), 0.03)->sigma, 1e-9);
}

TEST(HwCalibration, RecordsNothingAndRestoresTheTape) {
    const auto surface = co_terminal_surface([](const StripCase& c) { return c.normal_vol; });
    ASSERT_TRUE(with_recording_tape([&](Tape& tape) {
                    auto c = curve(kRef, kDiscount);
                    c.register_pillars_in_place();
                    // Counted after the pillars are registered, since those inputs take slots
                    // themselves; any increase would then come from the calibration.
                    const auto before = tape.slot_count();
                    EXPECT_TRUE(calibrate_hull_white(c, surface, co_terminal(), 0.03).has_value());
                    EXPECT_EQ(tape.slot_count(), before);
                    // The caller's tape must be the active one again, or later operations would go
                    // unrecorded.
                    EXPECT_EQ(active_tape_or_null(), &tape);
                }).has_value());
}

}  // namespace
}  // namespace zadezozad::calibration::hw
