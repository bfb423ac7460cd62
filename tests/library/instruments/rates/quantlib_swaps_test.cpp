// Swaps, zero-coupon swaps and FRAs against QuantLib 1.42.1 on the same dates
// and curves (figures in quantlib_swaps.inc, written by
// tools/swaps/quantlib_reference.py). Values are compared per unit notional.
#include <gtest/gtest.h>

#include <string>

#include "instruments/rates/fra/forward_rate_agreement.hpp"
#include "instruments/rates/swaps/swap_legs.hpp"
#include "instruments/rates/swaps/zero_coupon_swap.hpp"
#include "market/fixing_store.hpp"
#include "rate_test_support.hpp"

namespace zadezozad::instruments {
namespace {

using namespace testing;

struct QlSwapCase {
    const char* name;
    const char* kind;
    const char* index;
    const char* reference;
    const char* fixed_dc;
    const char* float_dc;
    const char* side;
    double notional, rate;
    int lag;
    const char* lag_calendar;
    const char* compounding;
    std::vector<const char*> fixed_dates, float_dates;
    std::vector<std::pair<const char*, double>> fixings, disc, proj;
    double npv, fair_rate, fixed_bps, fixed_npv, float_npv;
};

#include "quantlib_swaps.inc"

constexpr double kTolerance = 1e-10;

class QuantLibSwaps : public ::testing::TestWithParam<QlSwapCase> {};

TEST_P(QuantLibSwaps, ValuesMatchPerUnitNotional) {
    const QlSwapCase& c = GetParam();
    const Date reference = day(c.reference);
    const auto disc = curve(reference, c.disc);
    const auto proj = curve(reference, c.proj);
    const SwapSide side = parse_swap_side(c.side).value();
    const double s = sign(side);
    const double n = c.notional;
    const std::string kind = c.kind;
    market::FixingStore store;
    for (const auto& [d, v] : c.fixings) {
        store.insert(indices::registry::canonical_fixing_key(c.index), day(d), v, market::FixingProvenance::Published);
    }
    if (kind == "irs" || kind == "ois") {
        std::optional<cashflows::DateLag> lag;
        if (c.lag != 0) {
            lag = cashflows::DateLag{calendars::lookup::lookup(c.lag_calendar).value(), c.lag,
                                     time::BusinessDayConvention::Following, cashflows::LagUnit::BusinessDays};
        }
        const SwapIndex index = kind == "irs" ? SwapIndex(ibor(c.index)) : SwapIndex(overnight(c.index));
        const SwapLegs legs = SwapLegs::create(dates(c.fixed_dates), dates(c.float_dates), dcf(c.fixed_dc),
                                               dcf(c.float_dc), c.rate, side, lag, n, index)
                                  .value();
        EXPECT_NEAR(legs.npv(disc, &proj, &store).value().value() / n, c.npv / n, kTolerance);
        EXPECT_NEAR(legs.par_rate(disc, &proj, &store).value().value(), c.fair_rate, kTolerance);
        const double annuity = legs.annuity(disc).value();
        EXPECT_NEAR(-s * annuity * 1e-4 / n, c.fixed_bps / n, kTolerance);
        EXPECT_NEAR(-s * c.rate * annuity / n, c.fixed_npv / n, kTolerance);
        EXPECT_NEAR(s * legs.floating().npv(disc, &proj, &store).value() / n, c.float_npv / n, kTolerance);
    } else if (kind == "zcs") {
        const auto swap = ZeroCouponSwap::create(c.rate, ibor(c.index), dates(c.float_dates), n, side,
                                                 time::AccrualCompounding::Compounded, dcf(c.fixed_dc),
                                                 dcf(c.float_dc), "EUR")
                              .value();
        EXPECT_NEAR(swap.npv_with(disc, &proj).value().value() / n, c.npv / n, kTolerance);
        EXPECT_NEAR(swap.par_rate_with(disc, &proj).value().value(), c.fair_rate, kTolerance);
        EXPECT_NEAR(s * swap.floating_leg().npv(disc, &proj, nullptr).value() / n, c.float_npv / n, kTolerance);
    } else {
        const auto fra = ForwardRateAgreement::create(ibor(c.index), n, c.rate, day(c.fixed_dates.front()),
                                                      day(c.fixed_dates.back()), side, dcf(c.fixed_dc))
                             .value();
        EXPECT_NEAR(fra.rate_with(&proj, nullptr).value(), c.fair_rate, 1e-12);
        EXPECT_NEAR(fra.npv_with(disc, &proj, nullptr).value() / n, c.npv / n, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QuantLibSwaps, ::testing::ValuesIn(kQlSwapCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zadezozad::instruments
