#include <gtest/gtest.h>

#include <cmath>

#include "../curves/calibration_core/test_rate_helpers.hpp"
#include "analytics/valuation_result.hpp"
#include "curves/calibration_core/calibration_system.hpp"
#include "payment_book.hpp"

namespace zadezozad::analytics {
namespace {

using testing::PaymentBook;
using testing::ymd;

const Date kRef = ymd(2026, 3, 16);
const char* const kTenors[] = {"3M", "1Y", "2Y", "5Y", "10Y", "30Y"};
const std::vector<double> kQuotes = {0.0423, 0.039, 0.0364, 0.0354, 0.0369, 0.0374};

// The USD discount curve calibrated to SOFR OIS quotes, pinned with its Jacobian.
market::MarketContext calibrated(const std::vector<double>& quotes) {
    curves::CalibrationSystem system(kRef, curves::Interpolation::LogLinear, curves::Extrapolation::Flat);
    for (std::size_t i = 0; i < quotes.size(); ++i) {
        system.add_helper(curves::testing::OisParHelper::make(kRef, kTenors[i], quotes[i],
                                                              curves::testing::OisParHelper::sofr_template()));
    }
    auto solved = system.calibrate_lm().value();
    market::MarketContext ctx(kRef);
    const auto key = recipes::CollateralSpec::cash("USD");
    EXPECT_TRUE(ctx.pin_calibrated(key, solved.first));
    ctx.attach_jacobian_for(key, std::move(solved.second));
    return ctx;
}

TEST(ParRisk, QuoteRowsMatchOneBasisPointRecalibration) {
    const PaymentBook book("USD", {{"A", "USD", 1e6, ymd(2027, 9, 15)},
                                   {"B", "USD", -2.5e6, ymd(2031, 3, 18)},
                                   {"C", "USD", 4e6, ymd(2045, 6, 1)}});
    const auto result = value(book, calibrated(kQuotes)).value();
    const auto frame = result.risk_frame();
    const auto par = frame.par_rate_sensitivities_auto().value();
    ASSERT_EQ(par.size(), kQuotes.size());
    // The frame's own Jacobian, given explicitly, flips the same way.
    ASSERT_EQ(par, frame.par_rate_sensitivities(frame.jacobians->at(0)).value());

    constexpr double h = 1e-4;
    for (std::size_t q = 0; q < kQuotes.size(); ++q) {
        auto up = kQuotes;
        auto down = kQuotes;
        up[q] += h;
        down[q] -= h;
        const double slope = (book.forward(calibrated(up)).value().total.value() -
                              book.forward(calibrated(down)).value().total.value()) /
                             (2 * h);
        EXPECT_NEAR(par[q].value, slope, 1e-6 * std::abs(slope)) << kTenors[q];
        EXPECT_TRUE(par[q].quote.role.is_discount());
    }
    // The PAR_DV01 ladder is the same rows per basis point.
    const auto report = result.measures({Measure::risk(RiskAxis::Rates, Grouping::Buckets, true)}, {}).value();
    const auto& rows = std::get<Par>(report[0].second).rows;
    ASSERT_EQ(rows.size(), par.size());
    EXPECT_DOUBLE_EQ(rows[3].value, par[3].value * 1e-4);
}

}  // namespace
}  // namespace zadezozad::analytics
