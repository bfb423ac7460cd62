// The Bermudan's vega recalibrates to the builder's swaption products.
#include "products/swaption_strip.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "../designed_text.hpp"
#include "../instruments/rates/rate_test_support.hpp"
#include "../instruments/rates/swaps/swaption_curves.hpp"

namespace zadezozad::products {
namespace {

using namespace zadezozad::instruments::testing;
using namespace zadezozad::testing::swaptions;


// A normal surface on a 1..9 × 1..9 grid: the co-terminal nodes hold the
// strip cases' vols, every other node 0.007.
market::SwaptionVolSurface co_terminal_surface() {
    std::vector<double> axis{1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<std::vector<double>> vols(9, std::vector<double>(9, 0.007));
    for (const auto& c : kStripCases) {
        vols[static_cast<std::size_t>(c.expiry) - 1][static_cast<std::size_t>(c.tenor) - 1] = c.normal_vol;
    }
    return market::SwaptionVolSurface::create(axis, axis, vols, market::VolConvention::Normal).value();
}

TEST(BermudanVega, IsTheRevaluationAfterRecalibratingToTheBumpedProductStrip) {
    const auto legs = instruments::SwapLegs::create(dates(kFixedDates), dates(kFloatDates), dcf("30/360"),
                                                    dcf("ACT/360"), std::nullopt, instruments::SwapSide::Payer,
                                                    std::nullopt, 1e6, ibor("EUR-EURIBOR-6M"))
                          .value();
    const auto u = instruments::underlying_of(instruments::VanillaSwap(legs, "EUR", ibor("EUR-EURIBOR-6M"),
                                                                       day(kFixedDates[0]), day(kFixedDates.back())));
    auto exercises = dates(kFixedDates);
    exercises.pop_back();
    const auto option =
        instruments::BermudanSwaption::create(exercises, u, kSingleCurveAtm, instruments::SwapSide::Payer).value();
    const auto surface = co_terminal_surface();
    market::MarketContext ctx(kRef);
    // One curve in both roles: the floating coupons carry no basis.
    const auto one_curve = std::make_shared<curves::PiecewiseDiscountCurve>(discount());
    ctx.pin_discount_arc(recipes::CollateralSpec::cash("EUR"), one_curve);
    EXPECT_TRUE(testing_support::shows_designed_text(
        bermudan_vega(option, ctx, 0.03).error().display(),
        "hull-white calibration: no projection curve pinned for index EUR-EURIBOR-6M"));
    ASSERT_TRUE(ctx.pin_projection("EUR-EURIBOR-6M", one_curve));
    EXPECT_EQ(bermudan_vega(option, ctx, 0.03).error().display(),
              "hull-white calibration: no swaption vol surface pinned for EUR \u2014 pin one with pin_swaption_vols");
    ctx.swaption_vols["EUR"] = std::make_shared<const market::SwaptionVolSurface>(surface);

    // Annual exercises a year apart into a common maturity: whole-year items.
    const auto strip = strip_from_bermudan(option, kRef);
    ASSERT_EQ(strip.size(), exercises.size());
    for (std::size_t i = 0; i < strip.size(); ++i) {
        EXPECT_EQ(strip[i].expiry_years, static_cast<double>(i + 1)) << i;
        EXPECT_EQ(strip[i].expiry_years + strip[i].tenor_years, 10.0) << i;
    }
    const auto by_hand = [&](const market::SwaptionVolSurface& s) {
        const auto fit = calibrate_hull_white_to_strip(ctx, "EUR", s, strip, 0.03).value();
        return option.hull_white_npv(models::HullWhite1F::create(0.03, fit.sigma).value(), discount(), nullptr, 50)->value();
    };
    const double vega = bermudan_vega(option, ctx, 0.03).value();
    EXPECT_EQ(vega, by_hand(surface.bumped(1e-4).value()) - by_hand(surface));
    EXPECT_GT(vega, 0.0);
    // Every exercise date on or before the valuation date: an empty strip.
    market::MarketContext late = ctx;
    late.valuation_date = day("2034-01-01");
    EXPECT_EQ(bermudan_vega(option, late, 0.03).error().kind, calibration::hw::HwCalibrationError::Kind::EmptyStrip);
}

}  // namespace
}  // namespace zadezozad::products
