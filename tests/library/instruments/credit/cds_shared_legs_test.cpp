// Contracts valued together from shared integrals against each one's own legs.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "curves/credit/flat_hazard_curve.hpp"
#include "curves/credit/isda_survival_curve.hpp"
#include "curves/credit/survival_curve.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "curves/piecewise_spread_curve.hpp"
#include "curves/repo_quote_curve.hpp"
#include "curves/shocked_curve.hpp"
#include "instruments/credit/cds/cds_measures.hpp"
#include "instruments/credit/cds/cds_shared_legs.hpp"
#include "statics/calendars/weekends_only.hpp"

namespace zadezozad::instruments::credit {
namespace {

Date day(std::string_view text) { return Date::parse(text).value(); }

const Date kToday = day("2026-03-12");

// Quarterly pillars, the rate rising from 1% to 4.5% (negative for a while);
// `bumped` pillar's zero rate moved by `bump`.
curves::PiecewiseDiscountCurve discount_curve(Date ref, curves::Interpolation interp = curves::Interpolation::LogLinear,
                                              std::size_t bumped = SIZE_MAX, double bump = 0.0) {
    std::vector<std::pair<Date, double>> pillars;
    double log_df = 0.0;
    Date previous = ref;
    for (int k = 1; k <= 50; ++k) {
        const Date d = ref.add_days(91 * k).value();
        const double rate = k < 6 ? -0.004 : 0.01 + 0.0007 * k;
        log_df -= rate * double(d - previous) / 365.0;
        const double moved = std::size_t(k - 1) == bumped ? -bump * double(d - ref) / 365.0 : 0.0;
        pillars.emplace_back(d, std::exp(log_df + moved));
        previous = d;
    }
    return curves::PiecewiseDiscountCurve::from_discount_factors(ref, pillars, interp).value();
}

curves::IsdaSurvivalCurve survival_curve(Date ref, double level) {
    std::vector<double> hazards;
    std::vector<Date> pillars;
    const char* dates[] = {"2026-09-20", "2027-03-20", "2028-06-20", "2029-06-20", "2031-06-20", "2036-06-20"};
    for (std::size_t k = 0; k < std::size(dates); ++k) {
        hazards.push_back(level * (1.0 + 0.3 * double(k % 3)));
        pillars.push_back(day(dates[k]));
    }
    return curves::IsdaSurvivalCurve::create(ref, hazards, pillars).value();
}

// The survival curves whose hazard is flat between their nodes: calibrated
// pillars, one hazard with no nodes at all, log-linear survival probabilities.
std::vector<std::pair<std::string, curves::OwnedDefaultCurve>> survival_kinds(Date ref) {
    std::vector<std::pair<std::string, curves::OwnedDefaultCurve>> out;
    out.emplace_back("ISDA", std::make_unique<curves::IsdaSurvivalCurve>(survival_curve(ref, 0.02)));
    out.emplace_back("flat hazard", std::make_unique<curves::FlatHazardCurve>(
                                        curves::FlatHazardCurve::create(ref, 0.02).value()));
    const std::vector<std::pair<Date, double>> pillars{{day("2027-03-20"), 0.98}, {day("2031-06-20"), 0.9}};
    out.emplace_back("log-linear survival", std::make_unique<curves::SurvivalCurve>(
                                                curves::SurvivalCurve::create(ref, pillars).value()));
    return out;
}

CdsStatic standard(Date traded, std::uint32_t years, SwapSide side, double notional, double spread) {
    return CdsStatic::standard_isda(traded, "X", "USD", side, years, notional, spread, std::nullopt).value();
}

// The contracts a book holds, and the terms a standard one can be given.
std::vector<std::pair<std::string, CdsStatic>> contracts() {
    std::vector<std::pair<std::string, CdsStatic>> out;
    // First, so that a contract reading nothing comes before those that do.
    out.emplace_back("matured", standard(day("2024-01-10"), 1, SwapSide::Payer, 1e7, 0.01));
    for (std::uint32_t years : {1u, 5u, 10u}) {
        out.emplace_back("new " + std::to_string(years) + "Y", standard(kToday, years, SwapSide::Payer, 1e7, 0.01));
        // Traded earlier on the same day of the month: shares the new one's IMM dates.
        out.emplace_back("seasoned " + std::to_string(years) + "Y",
                         standard(day("2024-12-12"), years, SwapSide::Receiver, 3e6, 0.05));
    }
    out.emplace_back("same terms, another notional", standard(kToday, 5, SwapSide::Receiver, 2.5e7, 0.01));
    // Other terms, the same dates read from today on.
    out.emplace_back("same maturity, traded earlier", standard(day("2026-02-27"), 5, SwapSide::Receiver, 4e6, 0.02));
    out.emplace_back("traded today on a Friday", standard(day("2026-03-13"), 3, SwapSide::Payer, 1e7, 0.01));
    out.emplace_back("forward start", standard(day("2026-05-04"), 5, SwapSide::Payer, 1e7, 0.01));
    CdsStatic upfront = standard(kToday, 7, SwapSide::Payer, 1e7, 0.05);
    upfront.upfront = 0.031;
    upfront.compile_grid();
    out.emplace_back("upfront", upfront);
    CdsStatic half = standard(kToday, 4, SwapSide::Payer, 1e7, 0.01);
    half.accrual_on_default = AccrualOnDefault::HalfPeriod;
    half.compile_grid();
    out.emplace_back("half-period accrual", half);
    CdsStatic none = standard(day("2025-06-01"), 4, SwapSide::Receiver, 1e7, 0.01);
    none.accrual_on_default = AccrualOnDefault::None;
    none.compile_grid();
    out.emplace_back("no accrual", none);
    CdsStatic lagged = standard(day("2025-11-30"), 6, SwapSide::Payer, 1e7, 0.01);
    lagged.payment_lag = cashflows::DateLag{std::make_shared<const calendars::WeekendsOnly>(), 20, time::BusinessDayConvention::Following,
                                            cashflows::LagUnit::BusinessDays};
    lagged.compile_grid();
    out.emplace_back("payment lag", lagged);
    CdsStatic stale = standard(kToday, 8, SwapSide::Payer, 1e7, 0.01);
    stale.maturity_date = day("2031-06-20");
    stale.premium_schedule.resize(stale.premium_schedule.size() - 12);
    out.emplace_back("terms changed since built", stale);
    return out;
}

double notional_of(const CdsStatic& cds) { return std::abs(cds.notional); }

// The discount curves a book's contracts may share: log-linear, jumping
// at its pillars, bending between them, bent by a scenario's term shock, and
// wrappers with knots of their own, stepped (jumping between pillars of the
// curve they wrap) or bending.
std::vector<std::pair<std::string, curves::CurveBox>> discount_kinds(Date ref) {
    std::vector<std::pair<std::string, curves::CurveBox>> out;
    for (const auto interp : {curves::Interpolation::LogLinear, curves::Interpolation::ForwardFlat,
                              curves::Interpolation::LinearZero, curves::Interpolation::NaturalCubic}) {
        out.emplace_back(std::string(curves::debug_name(interp)),
                         std::make_unique<curves::PiecewiseDiscountCurve>(discount_curve(ref, interp)));
    }
    std::vector<curves::ShockNode> fly{{2.0, "2Y", 5e-4}, {5.0, "5Y", -8e-4}, {10.0, "10Y", 5e-4}};
    out.emplace_back("butterfly", std::make_unique<curves::ShockedCurve>(
                                      curves::ShockedCurve::term(discount_curve(ref).clone_box(), fly).value()));
    // Knots off the base's pillars, the first before the contracts' first dates.
    const std::vector<std::pair<Date, double>> knots{{day("2026-05-04"), 1e-3}, {day("2027-01-04"), -5e-4},
                                                     {day("2029-08-01"), 8e-4}, {day("2032-02-02"), 2e-4}};
    for (const auto interp : {curves::Interpolation::ForwardFlat, curves::Interpolation::BackwardFlat,
                              curves::Interpolation::LogLinear}) {
        out.emplace_back("spread, " + std::string(curves::debug_name(interp)),
                         std::make_unique<curves::PiecewiseSpreadCurve>(
                             curves::PiecewiseSpreadCurve::create(discount_curve(ref).clone_box(), knots, interp)
                                 .value()));
    }
    // Quotes after every valuation date the tests take.
    const std::vector<std::pair<Date, double>> quotes{{day("2026-07-06"), 0.041}, {day("2027-01-04"), 0.043},
                                                      {day("2029-08-01"), 0.038}, {day("2032-02-02"), 0.036}};
    for (const auto mode : {curves::RepoQuoteInterp::Continuous, curves::RepoQuoteInterp::SimpleAct360}) {
        for (const auto interp : {curves::Interpolation::ForwardFlat, curves::Interpolation::BackwardFlat}) {
            out.emplace_back(std::string(mode == curves::RepoQuoteInterp::Continuous ? "repo, continuous, "
                                                                                     : "repo, simple, ") +
                                 std::string(curves::debug_name(interp)),
                             std::make_unique<curves::RepoQuoteCurve>(
                                 curves::RepoQuoteCurve::create(ref, quotes, mode, interp).value()));
        }
    }
    return out;
}

// Each contract's value equals cds_npv's to 1e-12 of its notional, whatever
// else the list holds, on curves dated at or before the valuation date and
// on every kind of discount curve.
TEST(SharedCdsIntegrals, EveryContractValuesAsItsOwnLegs) {
    const auto list = contracts();
    std::vector<SharedCdsContract> shared;
    for (const auto& [label, cds] : list) shared.push_back({&cds, label == "upfront" ? 0.25 : 0.4});
    for (const Date survival_date : {kToday, day("2026-03-09")}) {
        // The trade date, a day its upfront is still to be paid, the day it is paid, and later.
        for (const Date valuation :
             {kToday, day("2026-03-14"), day("2026-03-17"), day("2026-06-19"), day("2026-06-20")}) {
            for (const auto& [survival_kind, survival_box] : survival_kinds(survival_date)) {
                const curves::DefaultTermStructure& survival = *survival_box;
                ASSERT_TRUE(integrals_shareable(survival, time::DayCountFraction::Act365Fixed)) << survival_kind;
                for (const auto& [discount_kind, discount] : discount_kinds(valuation)) {
                    const std::string kind = discount_kind + ", " + survival_kind;
                    SharedCdsValues out;
                    ASSERT_TRUE(value_sharing_integrals(shared, *discount, survival, false, out));
                    ASSERT_EQ(out.values.size(), list.size());
                    for (std::size_t i = 0; i < list.size(); ++i) {
                        const auto expected = cds_npv(*shared[i].cds, *discount, survival, shared[i].recovery);
                        ASSERT_TRUE(expected) << list[i].first;
                        EXPECT_NEAR(out.values[i], expected->value(), 1e-12 * notional_of(*shared[i].cds))
                            << list[i].first << " on " << valuation.to_string() << ", " << kind;
                    }
                    // Alone, each contract values as among the others.
                    for (std::size_t i = 0; i < list.size(); ++i) {
                        SharedCdsValues one;
                        ASSERT_TRUE(value_sharing_integrals(std::span(&shared[i], 1), *discount, survival, false, one));
                        EXPECT_NEAR(one.values[0], out.values[i], 1e-12 * notional_of(*shared[i].cds))
                            << list[i].first << " alone on " << valuation.to_string() << ", " << kind;
                    }
                }
            }
        }
    }
}

// The partials of the summed values in the survival probabilities read,
// carried to each segment's hazard (dQ/dh = -Q x the date's time in the
// segment), against central differences of cds_npv's sum in that hazard.
TEST(SharedCdsIntegrals, PartialsOfTheSumMatchBumpedCurves) {
    const auto list = contracts();
    std::vector<SharedCdsContract> shared;
    for (const auto& [label, cds] : list) shared.push_back({&cds, 0.4});
    const auto discount = discount_curve(kToday);
    const auto survival = survival_curve(kToday, 0.02);
    SharedCdsValues out;
    ASSERT_TRUE(value_sharing_integrals(shared, discount, survival, true, out));

    const auto total_on = [&](const curves::DefaultTermStructure& s, const curves::YieldCurve& d) {
        double total = 0.0;
        for (const auto& c : shared) total += cds_npv(*c.cds, d, s, c.recovery).value().value();
        return total;
    };
    const auto& pillars = survival.pillar_dates();
    const auto& hazards = survival.segment_hazard_rates();
    for (std::size_t j = 0; j < pillars.size(); ++j) {
        const double h = 1e-6;
        std::vector<double> up, down;
        for (const auto& x : hazards) up.push_back(x.value()), down.push_back(x.value());
        up[j] += h;
        down[j] -= h;
        const auto s_up = curves::IsdaSurvivalCurve::create(kToday, up, pillars).value();
        const auto s_down = curves::IsdaSurvivalCurve::create(kToday, down, pillars).value();
        const double bumped = (total_on(s_up, discount) - total_on(s_down, discount)) / (2 * h);
        double by_hand = 0.0;
        for (std::size_t k = 0; k < out.survival_dates.size(); ++k) {
            const Date d = out.survival_dates[k];
            const Date from = j == 0 ? kToday : pillars[j - 1];
            const bool last = j + 1 == pillars.size();
            const Date to = last ? std::max(d, pillars[j]) : pillars[j];
            const double overlap = d <= from ? 0.0 : double(std::min(d, to) - from) / 365.0;
            by_hand -= out.survival_partials[k] * survival.survival_probability(d).value().value() * overlap;
        }
        EXPECT_NEAR(by_hand, bumped, 1e-6 * std::abs(bumped) + 1e-2) << "hazard " << j;
    }
}

// The partials of the summed values in the discount factors read, carried
// to each pillar's zero rate, against central differences of cds_npv's sum
// on curves with that pillar moved: where the curve bends between pillars
// too, so the spans off its nodes are differentiated with the chain.
TEST(SharedCdsIntegrals, DiscountPartialsMatchBumpedPillars) {
    const auto list = contracts();
    std::vector<SharedCdsContract> shared;
    for (const auto& [label, cds] : list) shared.push_back({&cds, 0.4});
    const auto survival = survival_curve(kToday, 0.02);
    for (const auto interp : {curves::Interpolation::LogLinear, curves::Interpolation::NaturalCubic}) {
        const auto discount = discount_curve(kToday, interp);
        SharedCdsValues out;
        ASSERT_TRUE(value_sharing_integrals(shared, discount, survival, true, out));
        std::vector<std::vector<std::pair<Date, double>>> sensitivities;
        for (const Date d : out.discount_dates) sensitivities.push_back(discount.zero_rate_sensitivities(d).value());
        const auto total_on = [&](const curves::YieldCurve& d) {
            double total = 0.0;
            for (const auto& c : shared) total += cds_npv(*c.cds, d, survival, c.recovery).value().value();
            return total;
        };
        for (const std::size_t j : {0u, 3u, 11u, 19u, 30u, 41u}) {
            const double h = 1e-6;
            const double bumped = (total_on(discount_curve(kToday, interp, j, h)) -
                                   total_on(discount_curve(kToday, interp, j, -h))) / (2 * h);
            double by_hand = 0.0;
            for (std::size_t k = 0; k < out.discount_dates.size(); ++k) {
                by_hand += out.discount_partials[k] * sensitivities[k].at(j).second;
            }
            EXPECT_NEAR(by_hand, bumped, 1e-6 * std::abs(bumped) + 1e-2)
                << curves::debug_name(interp) << ", pillar " << j;
        }
    }
}

// A hazard not flat between the survival curve's nodes, or time not running
// with days, would integrate differently when cut at other contracts' dates:
// those are not shared.
TEST(SharedCdsIntegrals, OnlyHazardsFlatBetweenNodesOverDaysAreShared) {
    const auto survival = survival_curve(kToday, 0.02);
    const auto act365 = time::DayCountFraction::Act365Fixed;
    const auto act360 = time::DayCountFraction::Act360;
    const auto thirty = time::DayCountFraction::Thirty360;
    EXPECT_TRUE(integrals_shareable(survival, act365));
    EXPECT_TRUE(integrals_shareable(survival, act360));
    EXPECT_FALSE(integrals_shareable(survival, thirty));
    // A flat hazard is one piece; its time must run with days as the protection's does.
    for (const auto [curve_days, protection_days, shared] :
         {std::tuple<time::DayCountFraction, time::DayCountFraction, bool>{act365, act365, true},
          {act360, act365, true}, {act365, act360, true},
          {thirty, act365, false}, {time::DayCountFraction::ActActIsda, act365, false}, {act365, thirty, false}}) {
        EXPECT_EQ(integrals_shareable(curves::FlatHazardCurve::create(kToday, 0.02, curve_days).value(),
                                      protection_days),
                  shared)
            << curve_days.debug() << " over " << protection_days.debug();
    }
    // Log-linear survival is a flat hazard between pillars; a spline of it is not.
    const std::vector<std::pair<Date, double>> pillars{{day("2027-03-20"), 0.98}, {day("2029-06-20"), 0.95},
                                                       {day("2031-06-20"), 0.9}};
    EXPECT_TRUE(integrals_shareable(curves::SurvivalCurve::create(kToday, pillars).value(), act365));
    EXPECT_FALSE(integrals_shareable(
        curves::SurvivalCurve::create(kToday, pillars, act365, curves::Interpolation::LogCubic).value(), act365));
}

// Refusals are those of the contract's own legs.
TEST(SharedCdsIntegrals, ASurvivalCurveDatedAfterTheValuationIsRefused) {
    const auto list = contracts();
    std::vector<SharedCdsContract> shared{{&list.front().second, 0.4}};
    SharedCdsValues out;
    const auto discount = discount_curve(kToday);
    const auto later = survival_curve(day("2026-03-13"), 0.02);
    const auto refused = value_sharing_integrals(shared, discount, later, false, out);
    const auto expected = cds_npv(*shared[0].cds, discount, later, 0.4);
    ASSERT_FALSE(refused);
    ASSERT_FALSE(expected);
    EXPECT_EQ(refused.error().display(), expected.error().display());
}

}  // namespace
}  // namespace zadezozad::instruments::credit
