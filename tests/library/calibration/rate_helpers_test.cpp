/*
 * Calibrates curves from the rate helpers and then asks every helper for its residual on the
 * solved curves, once after the staged solve and once after least squares. Further tests compare
 * helper answers, refusal texts, cross-currency leg values and schedule dates with numbers worked
 * out by hand. Small builders turn factory results into shared helpers that a CalibrationSystem
 * can hold, and they share one reference date, one EUR/USD spot and flat peer curves.
 * Cross-currency systems get their peers and FX book before calibrate() runs, since those helpers
 * read both while the curve is being solved.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "curves/calibration_core/calibration_system.hpp"
#include "calibration/fx_basis_reads.hpp"
#include "calibration/basis_swap_helper.hpp"
#include "calibration/fx_swap_helper.hpp"
#include "calibration/money_market_helpers.hpp"
#include "calibration/par_rate_helpers.hpp"
#include "calibration/xccy_helpers.hpp"
#include "../curves/calibration_core/jacobian_bumps.hpp"
#include "statics/fx/exchange_rate_manager.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/templates/template_registry.hpp"
#include "../curves/calibration_core/test_rate_helpers.hpp"

namespace zadezozad::calibration {
namespace {

using curves::testing::ymd;
using time::Currency;
using time::DayCountFraction;

const Date kRef = ymd(2026, 1, 5);  // a Monday; EUR/USD spot is 2026-01-07
const Currency kEur = Currency::of("EUR");
const Currency kUsd = Currency::of("USD");
// Dollars per euro: the book quotes EUR to USD at this value, so outrights such as 1.1075 are in
// the same direction.
constexpr double kSpot = 1.1;

curves::PiecewiseDiscountCurve flat(double rate) {
    // The same rate sits on both pillars, and the far one in 2040 lies beyond the dates these
    // tests read, so no result hangs on extrapolation past the last pillar.
    const std::vector<std::pair<Date, double>> pillars = {{ymd(2026, 6, 1), rate}, {ymd(2040, 1, 2), rate}};
    return curves::PiecewiseDiscountCurve::from_zero_rates(kRef, pillars, curves::Interpolation::LogLinear).value();
}

std::shared_ptr<const fx::ExchangeRateManager> eur_usd_book(double spot = kSpot) {
    fx::ExchangeRateManager book;
    book.add(fx::ExchangeRate::create(kEur, kUsd, spot).value());
    // The manager is filled while mutable, then copied into a const shared object, so systems that
    // hold it cannot change the quotes.
    return std::make_shared<const fx::ExchangeRateManager>(book);
}

// Dollar rates stand 1.5% above euro rates, so the forward rises over time: with continuous
// compounding 1.1 * exp(0.015) is about 1.1166 after one year. The 1.116 outright used below sits
// close to that, which leaves a small basis to solve for.
curves::PeerCurves eur_usd_peers() { return curves::PeerCurves().with_discount(kEur, flat(0.025)).with_discount(kUsd, flat(0.04)); }

template <class H>
curves::SharedHelper share(std::expected<H, RateHelperError> h) {
    // The message is streamed only when the check fails, so error() is not read on a result that
    // holds a helper. ASSERT_TRUE would not compile here, as it needs a function returning void.
    EXPECT_TRUE(h) << h.error().display();
    return std::make_shared<H>(std::move(*h));
}
// Both cross-currency helpers are built from the same terms type, so H cannot be deduced and the
// caller has to name it.
template <class H>
curves::SharedHelper share_xccy(std::expected<XccyHelperTerms, XccyHelperError> terms) {
    EXPECT_TRUE(terms) << terms.error().display();
    return std::make_shared<H>(std::move(*terms));
}

// Quarterly boundaries from the EUR/USD spot date, rolled off weekends.
std::vector<Date> quarterly(int years) {
    const Date spot = ymd(2026, 1, 7);
    std::vector<Date> dates;
    // The bound is inclusive, so two years give nine dates and eight periods.
    for (int k = 0; k <= 4 * years; ++k) {
        // Months are counted from spot and not from the previous date, so a weekend roll is not
        // carried on. For three years, k = 11 lands on Saturday 7 October 2028 and moves to the
        // 9th, while k = 12 starts again from the 7th and rolls Sunday 7 January 2029 to the 8th.
        Date d = spot.add_months(3 * k).value();
        while (d.is_weekend()) d = d.add_days(1).value();
        dates.push_back(d);
    }
    return dates;
}

// quoted marks the leg that carries the quoted rate or spread, and mtm the leg whose notional
// resets with the forward FX rate. The braces fill XccyLegSpec by position, so the three
// neighbouring flags must keep its order; the compiler would accept them swapped.
XccyLegSpec leg(Currency currency, std::vector<Date> dates, bool fixed, bool quoted, bool mtm = false) {
    return {std::string(currency.code()), std::move(dates), fixed, quoted, mtm, DayCountFraction::Act360};
}

// The pillar date also serves as the quoted maturity, so no tenor is rolled here.
curves::SharedHelper fx_swap(Date pillar, double outright) {
    return share(FxSwapHelper::create(kEur, kUsd, kRef, pillar, curves::QuotedMaturity::date(pillar), outright));
}
// The spread goes on the euro leg; the dollar leg is flat, and mtm_usd decides whether its
// notional resets. Both legs share one quarterly schedule, so their exchanges fall on the same
// days.
curves::SharedHelper xccy_basis(int years, double spread, bool mtm_usd = false) {
    return share_xccy<XccyBasisHelper>(XccyHelperTerms::from_legs(
        kEur, kUsd, kRef, leg(kEur, quarterly(years), false, true), leg(kUsd, quarterly(years), false, false, mtm_usd),
        spread));
}

templates::OisTemplate estr_ois() {
    // std::get throws if the registry entry is another kind of template, so a wrong name stops the
    // test at once.
    return std::get<templates::OisTemplate>(*templates::registry::lookup("EUR-ESTR-OIS").value());
}
curves::SharedHelper estr_swap(const char* tenor, double quote) {
    return share(OisRateHelper::from_tenor(estr_ois(), kRef, time::Period::from_str(tenor).value(), quote));
}

// Dates every `months` from the EUR spot date for `years`, rolled off weekends.
std::vector<Date> every(int months, int years) {
    std::vector<Date> dates;
    // Both ends are included: every(6, 5) gives 11 dates and every(12, 2) gives 3. When months
    // does not divide the span, the last date falls short of the full term.
    for (int k = 0; k * months <= 12 * years; ++k) {
        Date d = ymd(2026, 1, 7).add_months(months * k).value();
        while (d.is_weekend()) d = d.add_days(1).value();
        dates.push_back(d);
    }
    return dates;
}

// The spread is put on the 3M leg against a plain 6M leg. Both run from spot over the same years,
// so the 3M schedule has twice as many periods as the 6M one.
curves::SharedHelper basis_3m_6m(int years, double spread) {
    const auto act360 = DayCountFraction(DayCountFraction::Act360);
    auto spread_leg = instruments::basis_leg_from_name("EUR-EURIBOR-3M", every(3, years), act360);
    auto base_leg = instruments::basis_leg_from_name("EUR-EURIBOR-6M", every(6, years), act360);
    return share(BasisSwapHelper::from_legs(spread_leg.value(), base_leg.value(), 1.0, spread));
}

// A calibration case: its system with every helper added, peers and FX set.
struct RepriceCase {
    const char* name;
    // Each call builds a new system with the given weight on every helper, so the staged and the
    // least-squares runs do not share a system.
    std::function<curves::CalibrationSystem(double weight)> system;
};

std::vector<RepriceCase> reprice_cases() {
    // The case lambdas copy this through [=] because they outlive reprice_cases(); a reference
    // capture would dangle.
    const auto make = [] { return curves::CalibrationSystem(kRef, curves::Interpolation::LogLinear, curves::Extrapolation::Flat); };
    return {
        {"deposits and a turn",
         [=](double w) {
             auto s = make();
             const auto dep = [](curves::QuotedMaturity m, double q) {
                 return share(DepositRateHelper::create(kRef, m, q, DayCountFraction::Act360));
             };
             s.add_weighted_helper(dep(curves::QuotedMaturity::tenor(time::Period::from_str("1M").value()), 0.031), w);
             s.add_weighted_helper(dep(curves::QuotedMaturity::tenor(time::Period::from_str("6M").value()), 0.033), w);
             // The window covers the four days over year end and lies between the 6M deposit,
             // ending in July 2026, and the deposit to July 2027, so that last deposit accrues
             // across it.
             s.add_weighted_helper(
                 share(TurnRateHelper::create(ymd(2026, 12, 31), ymd(2027, 1, 4), 0.05, DayCountFraction::Act360)), w);
             s.add_weighted_helper(dep(curves::QuotedMaturity::date(ymd(2027, 7, 5)), 0.034), w);
             return s;
         }},
        {"futures and rate forwards on a projection curve",
         [=](double w) {
             auto s = make();
             // One deposit to 2028 carries the discount curve beyond the last projection window,
             // so the forward and futures quotes below are left to shape the 3M projection.
             s.add_weighted_helper(
                 share(DepositRateHelper::create(kRef, curves::QuotedMaturity::date(ymd(2028, 1, 5)), 0.03,
                                                 DayCountFraction::Act365Fixed)),
                 w);
             // This window ends on 7 April, after the futures window opens on 18 March, so the two
             // overlap; the last forward starts on 17 June, where the futures window ends. A later
             // window therefore starts on a stretch that earlier quotes determine.
             s.add_weighted_helper(share(RateForwardHelper::create("EUR-EURIBOR-3M", ymd(2026, 1, 7),
                                                                   ymd(2026, 4, 7), DayCountFraction::Act360, 0.021)),
                                   w);
             // A price of 97.8 is a rate of 0.022, and the 0.0002 adjustment is added to the
             // curve's forward before the two are compared, so the forward solves to 0.0218. The
             // index is in lower case here, unlike in the forwards around it.
             s.add_weighted_helper(share(FuturesRateHelper::create(ymd(2026, 3, 18), ymd(2026, 6, 17), 97.8,
                                                                   DayCountFraction::Act360, 0.0002,
                                                                   std::string("eur-euribor-3m"))),
                                   w);
             s.add_weighted_helper(share(RateForwardHelper::create("EUR-EURIBOR-3M", ymd(2026, 6, 17),
                                                                   ymd(2026, 9, 16), DayCountFraction::Act360, 0.023)),
                                   w);
             return s;
         }},
        {"OIS, leg and swap helpers",
         [=](double w) {
             auto s = make();
             s.add_weighted_helper(estr_swap("6M", 0.0195), w);
             s.add_weighted_helper(estr_swap("1Y", 0.02), w);
             s.add_weighted_helper(estr_swap("3Y", 0.0216), w);
             const auto estr = std::get<indices::OvernightIndex>(*indices::registry::lookup("EUR-ESTR"));
             const auto target = calendars::lookup::lookup("EUTA").value();
             // Annual legs over two years, so this quote falls between the 1Y and 3Y swaps. It is
             // added after the 3Y one, which means the system cannot rely on helpers arriving in
             // pillar order.
             s.add_weighted_helper(share(LegRateHelper::from_overnight_legs(
                                       {every(12, 2), every(12, 2), DayCountFraction::Act360, DayCountFraction::Act360,
                                        cashflows::DateLag{target, 1}, cashflows::DateLag{target, 1}},
                                       estr, 0.021)),
                                   w);
             // Swaps on the 6M index need a projection of their own, discounted on the curve that
             // the overnight quotes above determine.
             const auto swap = std::get<templates::SwapTemplate>(*templates::registry::lookup("EUR-EURIBOR-6M-IRS").value());
             // The first element spells out std::pair so that the list's type can be deduced; the
             // bare braces after it could not supply one.
             for (const auto& [tenor, rate] : {std::pair{"1Y", 0.0224}, {"2Y", 0.0233}, {"5Y", 0.0251}}) {
                 s.add_weighted_helper(
                     share(SwapRateHelper::from_tenor(swap, kRef, time::Period::from_str(tenor).value(), false, rate)),
                     w);
             }
             return s;
         }},
        {"tenor basis swaps on a peer curve",
         [=](double w) {
             auto s = make();
             s.add_weighted_helper(estr_swap("1Y", 0.02), w);
             s.add_weighted_helper(estr_swap("5Y", 0.0227), w);
             // The 6M forwards come from this given curve and are not solved, so each basis quote
             // has one unknown left, the 3M projection at its end.
             s.peers = curves::PeerCurves().with_forward("EUR-EURIBOR-6M", flat(0.026));
             s.add_weighted_helper(basis_3m_6m(2, -0.0011), w);
             s.add_weighted_helper(basis_3m_6m(5, -0.0009), w);
             return s;
         }},
        {"FX swaps and cross-currency basis swaps",
         [=](double w) {
             auto s = make();
             // The solved discount curve is here a basis on top of the EUR peer: euro cashflows
             // under dollar collateral are discounted by the product of the two. Both peers and
             // the spot are therefore needed before these helpers can price.
             s.peers = eur_usd_peers();
             s.fx = eur_usd_book();
             s.add_weighted_helper(fx_swap(ymd(2026, 7, 7), 1.1075), w);
             s.add_weighted_helper(fx_swap(ymd(2027, 1, 7), 1.116), w);
             s.add_weighted_helper(xccy_basis(2, -0.0012), w);
             // The 3Y swap resets its dollar notional and the 2Y one does not, so both ways of
             // pricing the collateral leg enter one curve.
             s.add_weighted_helper(xccy_basis(3, -0.0015, true), w);
             return s;
         }},
        {"fixed-float cross-currency swaps",
         [=](double w) {
             auto s = make();
             // No EUR peer is given: the solved curve discounts the euro leg by itself, without a
             // peer underneath, unlike in the FX swap and basis case.
             s.peers = curves::PeerCurves().with_discount(kUsd, flat(0.04));
             s.fx = eur_usd_book();
             for (const auto& [years, rate] : {std::pair{1, 0.024}, {2, 0.025}, {5, 0.027}}) {
                 s.add_weighted_helper(share_xccy<FixedFloatXccyHelper>(XccyHelperTerms::from_legs(
                                           kEur, kUsd, kRef, leg(kEur, quarterly(years), true, true),
                                           leg(kUsd, quarterly(years), false, false, true), rate)),
                                       w);
             }
             return s;
         }},
    };
}

// Evaluates every helper on the solved curves, as the system routes them.
void expect_reprices(const curves::CalibrationSystem& system, const curves::CalibratedCurves& curves, const std::string& name) {
    for (const auto& helper : system.flat_helpers()) {
        // c holds plain pointers into curves and system, so both must stay alive while residual()
        // runs.
        curves::HelperCurves c;
        c.discount = &curves.discount();
        const auto role = helper->pillar_curve();
        // A helper that pillars on the discount curve is left with a null projection; the others
        // get the solved forward curve of their own role.
        if (!role.is_discount()) c.projection = curves.forward(role.name);
        c.peers = system.peers ? &*system.peers : nullptr;
        c.fx = system.fx.get();
        EXPECT_NEAR(helper->residual(c).value(), 0.0, 1e-10) << name << " at " << helper->pillar_date().to_string();
    }
}

TEST(RateHelpers, EveryKindRepricesItsQuoteStagedAndByLeastSquares) {
    for (const auto& c : reprice_cases()) {
        const auto staged_system = c.system(1.0);
        // Checks that the unit weight really leads to the staged solver; otherwise both halves of
        // the loop could run the same path and still pass.
        ASSERT_FALSE(staged_system.needs_least_squares()) << c.name;
        const auto staged = staged_system.calibrate();
        ASSERT_TRUE(staged) << c.name << ": " << staged.error().display();
        expect_reprices(staged_system, *staged, std::string(c.name) + " (staged)");

        // A weight of 2 on every helper selects least squares. Scaling all residuals alike does
        // not move an exact fit, so the quotes must still be met to the same 1e-10.
        const auto lsq_system = c.system(2.0);
        ASSERT_TRUE(lsq_system.needs_least_squares()) << c.name;
        const auto lsq = lsq_system.calibrate_lm();
        ASSERT_TRUE(lsq) << c.name << ": " << lsq.error().display();
        expect_reprices(lsq_system, lsq->first, std::string(c.name) + " (least squares)");
    }
}

TEST(RateHelpers, AnswersOfTheInterface) {
    const auto deposit = DepositRateHelper::create(kRef, curves::QuotedMaturity::tenor(time::Period::from_str("3M").value()),
                                                   0.03, DayCountFraction::Act360)
                             .value();
    // The quoted maturity keeps the 3M tenor as given, while the pillar date is rolled off the
    // weekend.
    EXPECT_EQ(deposit.quoted_maturity(), curves::QuotedMaturity::tenor(time::Period::from_str("3M").value()));
    EXPECT_EQ(deposit.pillar_date(), ymd(2026, 4, 6));  // 5 April 2026 is a Sunday

    const auto future = FuturesRateHelper::create(ymd(2026, 3, 18), ymd(2026, 6, 17), 95.5, DayCountFraction::Act360,
                                                  0.002, std::nullopt)
                            .value();
    // (100 - 95.5) / 100: the quote is the plain futures rate, and the convexity adjustment is
    // left out of it.
    EXPECT_DOUBLE_EQ(future.quote().value(), 0.045);
    EXPECT_EQ(future.pillar_curve(), curves::CurveRole::discount());
    EXPECT_EQ(future.quoted_maturity(), curves::QuotedMaturity::date(ymd(2026, 6, 17)));
    // Without an index the future reads the discount curve even when a projection is supplied.
    const auto disc = flat(0.03);
    const auto proj = flat(0.05);
    curves::HelperCurves c{&disc, &proj};
    // 18 March to 17 June is 13 + 30 + 31 + 17 = 91 days.
    const double tau = 91.0 / 360.0;
    const double forward = (disc.discount(ymd(2026, 3, 18)).value() / disc.discount(ymd(2026, 6, 17)).value() - 1) / tau;
    // The adjustment goes on the implied side, so forward plus 0.002 is what gets compared with
    // the 0.045 quote. Had the helper read proj, the result would be near 0.05 and miss the
    // expected value.
    EXPECT_NEAR(future.implied_quote(c).value(), forward + 0.002, 1e-15);

    const auto fra = RateForwardHelper::create("ESTR", ymd(2026, 3, 18), ymd(2026, 6, 17), DayCountFraction::Act360,
                                               0.02)
                         .value();
    EXPECT_EQ(fra.pillar_curve(), curves::CurveRole::forward("ESTR"));
    EXPECT_EQ(fra.index_name(), "ESTR");
    curves::HelperCurves discount_only{&disc};
    // With no projection supplied this helper falls back to the discount curve, so it gives the
    // same forward as above but without an adjustment.
    EXPECT_NEAR(fra.implied_quote(discount_only).value(), forward, 1e-15);
    // The currency prefix is dropped: ESTR and EUR-ESTR must name one curve, or quotes under the
    // two spellings would split over two.
    EXPECT_EQ(RateForwardHelper::create("EUR-ESTR", ymd(2026, 3, 18), ymd(2026, 6, 17), DayCountFraction::Act360, 0.02)
                  ->pillar_curve(),
              curves::CurveRole::forward("ESTR"));

    const auto fx = FxSwapHelper::create(kEur, kUsd, kRef, ymd(2027, 1, 7), curves::QuotedMaturity::date(ymd(2027, 1, 7)), 1.3)
                        .value();
    // The discount factor at the reference date is one, so its log is zero whatever the outright,
    // here 1.3 against a spot of 1.1.
    EXPECT_EQ(fx.seed_log_df(kRef), 0.0);
    EXPECT_EQ(fx.spot_date(), ymd(2026, 1, 7));
    EXPECT_EQ(fx.fx_pair(), (std::pair{kEur, kUsd}));
    EXPECT_EQ(fx.required_peers().size(), 2u);
}

TEST(RateHelpers, DepositOnBus252CountsTheCalendarsBusinessDays) {
    const auto brazil = calendars::lookup::lookup("BRBD").value();
    // 2026-02-16/17 is carnival in Brazil; one month from 2026-01-31 is 2026-02-28, a Saturday: Monday 2 March.
    const Date ref = ymd(2026, 1, 31);
    const auto with = DepositRateHelper::create(ref, curves::QuotedMaturity::tenor(time::Period::from_str("1M").value()), 0.1,
                                                DayCountFraction::Bus252, brazil)
                          .value();
    EXPECT_EQ(with.pillar_date(), ymd(2026, 3, 2));
    // 2 to 27 February holds 20 weekdays, and the two carnival days leave 18. The expected value
    // asks the calendar itself, so the check does not depend on how it treats the end points.
    EXPECT_DOUBLE_EQ(with.year_fraction(), static_cast<double>(brazil->business_days_between(ref, ymd(2026, 3, 2))) / 252.0);
    // Without a calendar the helper uses the day count's own fraction, which does not take
    // carnival out and so comes to the larger of the two.
    const auto without = DepositRateHelper::create(ref, curves::QuotedMaturity::date(ymd(2026, 3, 2)), 0.1,
                                                   DayCountFraction::Bus252)
                             .value();
    EXPECT_DOUBLE_EQ(without.year_fraction(), DayCountFraction(DayCountFraction::Bus252).year_fraction(ref, ymd(2026, 3, 2)));
    EXPECT_GT(without.year_fraction(), with.year_fraction());
}

TEST(RateHelpers, BadTermsAreRefusedNamingTheInput) {
    const auto nan = std::nan("");
    const auto act360 = DayCountFraction(DayCountFraction::Act360);
    const auto d = [](Date date) { return curves::QuotedMaturity::date(date); };
    // An unexpected success becomes "<ok>" and shows up as a text mismatch; calling error() on a
    // result that holds a value would be undefined. The generic parameter lets one lambda take the
    // different result types of the factories.
    const auto text = [](const auto& r) { return r ? std::string("<ok>") : r.error().display(); };
    // Both legs float; the rows below vary the dates and which leg is quoted.
    const auto legs = [](std::vector<Date> eur, std::vector<Date> usd, bool q1, bool q2) {
        return std::pair{leg(kEur, std::move(eur), false, q1), leg(kUsd, std::move(usd), false, q2)};
    };
    const auto xccy = [&](Currency foreign, Currency collateral, std::pair<XccyLegSpec, XccyLegSpec> l, double q) {
        return text(XccyHelperTerms::from_legs(foreign, collateral, kRef, l.first, l.second, q));
    };
    // Each row spoils one input, and the message must name it. Windows of zero length are refused
    // just like reversed ones, as the deposit ending on kRef and the turn from 31 December to 31
    // December show. A NaN outright is reported as not finite and a zero one as not positive. The
    // message about a shared index name is cut to its first 30 characters, the length of the
    // expected text, so its remaining wording is not checked.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {text(DepositRateHelper::create(kRef, d(ymd(2026, 7, 6)), nan, act360)), "quote must be a finite number, got nan"},
        {text(DepositRateHelper::create(kRef, d(kRef), 0.03, act360)),
         "deposit ends on 2026-01-05, not after its start 2026-01-05"},
        {text(DepositRateHelper::create(kRef, d(ymd(2026, 7, 6)), 0.03, act360, calendars::lookup::lookup("USNY").value())),
         "calendar= applies only to the BUS/252 day count; ACT/360 is not calendar-aware"},
        {text(FuturesRateHelper::create(ymd(2026, 6, 17), ymd(2026, 3, 18), 97.0, act360, 0.0, std::nullopt)),
         "futures window ends on 2026-03-18, not after its start 2026-06-17"},
        {text(FuturesRateHelper::create(ymd(2026, 3, 18), ymd(2026, 6, 17), 97.0, act360, INFINITY, std::nullopt)),
         "convexity_adjustment must be a finite number, got inf"},
        {text(FuturesRateHelper::create(ymd(2026, 3, 18), ymd(2026, 6, 17), nan, act360, 0.0, std::nullopt)),
         "price must be a finite number, got nan"},
        {text(RateForwardHelper::create("EURIBOR", ymd(2026, 3, 18), ymd(2026, 6, 17), act360, 0.02)).substr(0, 30),
         "index name \"EURIBOR\" is shared"},
        {text(TurnRateHelper::create(ymd(2026, 12, 31), ymd(2026, 12, 31), 0.05, act360)),
         "turn ends on 2026-12-31, not after its start 2026-12-31"},
        {text(FxSwapHelper::create(kEur, kUsd, kRef, ymd(2027, 1, 7), d(ymd(2027, 1, 7)), 0.0)),
         "outright must be positive, got 0"},
        {text(FxSwapHelper::create(kEur, kUsd, kRef, ymd(2027, 1, 7), d(ymd(2027, 1, 7)), nan)),
         "outright must be a finite number, got nan"},
        {text(FxSwapHelper::create(kEur, kEur, kRef, ymd(2027, 1, 7), d(ymd(2027, 1, 7)), 1.0)),
         "foreign and collateral currency must differ; both are EUR"},
        {xccy(Currency::of("GBP"), kUsd, legs(quarterly(1), quarterly(1), true, false), 0.0),
         "exactly one leg must be the foreign (cashflow) currency GBP; the legs are EUR and USD"},
        {xccy(kEur, kUsd, legs(quarterly(1), quarterly(1), true, true), 0.0),
         "exactly one leg must carry the quoted rate/spread; 2 do"},
        {xccy(kEur, kUsd, legs(quarterly(1), {kRef}, true, false), 0.0),
         "leg 2 has 1 schedule date(s); a coupon period needs at least 2"},
        {xccy(kEur, kUsd, legs(quarterly(1), quarterly(1), true, false), nan), "quote must be a finite number, got nan"},
        {xccy(kEur, Currency::of("GBP"), legs(quarterly(1), quarterly(1), true, false), 0.0),
         "the leg that is not in the foreign currency EUR must be in the collateral currency GBP; it is in USD"},
        {xccy(kEur, kUsd, legs({ymd(2026, 7, 7), ymd(2026, 1, 7)}, quarterly(1), true, false), 0.0),
         "leg 1 dates must ascend strictly; 2026-01-07 follows 2026-07-07"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// Reads for hand-checked leg values: flat peers and a flat basis.
struct FlatReads {
    // pf and pc must stay declared ahead of peers, because members are initialised in declaration
    // order and the constructor builds peers from both.
    curves::PiecewiseDiscountCurve pf = flat(0.025);
    curves::PiecewiseDiscountCurve pc = flat(0.04);
    curves::PiecewiseDiscountCurve basis;
    curves::PeerCurves peers;
    std::shared_ptr<const fx::ExchangeRateManager> fx = eur_usd_book();
    explicit FlatReads(double basis_rate)
        : basis(flat(basis_rate)), peers(curves::PeerCurves().with_discount(kEur, pf).with_discount(kUsd, pc)) {}
    // The result points into this object, so it must not outlive it.
    curves::HelperCurves curves() const {
        curves::HelperCurves c{&basis};
        c.peers = &peers;
        c.fx = fx.get();
        return c;
    }
    // foreign_peer tells whether the solved curve is a basis over the EUR peer or the euro
    // discount curve itself. The tests pass true with XccyBasisHelper legs and false with
    // FixedFloatXccyHelper legs.
    FxBasisReads reads(bool foreign_peer) const {
        return FxBasisReads::from(curves(), "test", kEur, kUsd, foreign_peer, ymd(2026, 1, 7));
    }
};

TEST(RateHelpers, CrossCurrencyClosedForms) {
    const FlatReads flat_basis(0.0);
    const auto act360 = DayCountFraction(DayCountFraction::Act360);
    const auto dates = quarterly(2);
    // Lowering is told that EUR is the foreign currency, so the USD legs below are treated as
    // collateral legs.
    const auto lower = [](const XccyLegSpec& spec) { return LoweredXccyLeg::lower(spec, kEur); };
    const auto reads = flat_basis.reads(true);
    const double pc0 = flat_basis.pc.discount(dates.front()).value();
    const double pcn = flat_basis.pc.discount(dates.back()).value();

    // A fixed collateral leg without resets carries only its exchanges.
    const auto fixed_usd = XccyBasisHelper::price_leg(lower(leg(kUsd, dates, true, false)), reads);
    // Per unit of euro notional the leg pays 1.1 dollars at the first date and gets them back at
    // the last. Fixed coupons are not part of value; they are reported through annuity.
    EXPECT_NEAR(fixed_usd.value.value(), kSpot * (pcn - pc0), 1e-14);
    // Floating legs projected and discounted on one curve are worth nothing.
    EXPECT_NEAR(XccyBasisHelper::price_leg(lower(leg(kUsd, dates, false, false)), reads).value.value(), 0.0, 1e-14);
    // With foreign_peer false the zero-rate curve stands as the euro curve itself, both for
    // projecting and for discounting.
    EXPECT_NEAR(FixedFloatXccyHelper::price_leg(lower(leg(kEur, dates, false, false)), flat_basis.reads(false))
                    .value.value(),
                0.0, 1e-14);
    // With no basis both floating legs are worth the same, so the spread is 0.
    const XccyBasisHelper even(
        XccyHelperTerms::from_legs(kEur, kUsd, kRef, leg(kEur, dates, false, true), leg(kUsd, dates, false, false), 0.0)
            .value());
    EXPECT_NEAR(even.implied_quote(flat_basis.curves()).value(), 0.0, 1e-14);

    // The fixed-float helper never resets notionals.
    const FlatReads basis(0.004);
    const auto fixed_float = [&](bool mtm) {
        return FixedFloatXccyHelper(XccyHelperTerms::from_legs(kEur, kUsd, kRef, leg(kEur, dates, true, true),
                                                               leg(kUsd, dates, false, false, mtm), 0.0)
                                        .value())
            .implied_quote(basis.curves())
            .value();
    };
    // Compared exactly: a resetting floater is worth about zero as well, as the last check of this
    // test shows, so a tolerance could not tell whether the flag was ignored.
    EXPECT_EQ(fixed_float(true), fixed_float(false));

    // A resetting collateral leg pays F_i from each period start, F_i the
    // forward from spot: every inner boundary exchanges the difference.
    const auto reads_b = basis.reads(true);
    const double g_s = reads_b.growth(dates[0]).value();
    // Dividing by the growth at spot makes the first notional equal to kSpot; later ones follow
    // the forward.
    const auto fwd = [&](Date t) { return kSpot * reads_b.growth(t).value() / g_s; };
    const auto pc = [&](Date t) { return basis.pc.discount(t).value(); };
    // Nine dates make eight periods. The first notional is paid at the start, and the one set for
    // the last period comes back at the end, hence size() - 2.
    double exchanges = -fwd(dates[0]) * pc(dates[0]) + fwd(dates[dates.size() - 2]) * pc(dates.back());
    double annuity = 0.0;
    for (std::size_t i = 1; i < dates.size(); ++i) {
        // At an inner date the old notional comes back and the new one goes out. The last date is
        // left out because the starting value of exchanges has already counted it.
        if (i + 1 < dates.size()) exchanges += (fwd(dates[i - 1]) - fwd(dates[i])) * pc(dates[i]);
        // Each coupon accrues on the notional set at its period's start, so date i - 1 gives the
        // forward although payment falls on date i.
        annuity += fwd(dates[i - 1]) * act360.year_fraction(dates[i - 1], dates[i]) * pc(dates[i]);
    }
    const auto fixed_mtm = XccyBasisHelper::price_leg(lower(leg(kUsd, dates, true, false, true)), reads_b);
    EXPECT_NEAR(fixed_mtm.value.value(), exchanges, 1e-13);
    EXPECT_NEAR(fixed_mtm.annuity.value(), annuity, 1e-13);
    // Floating, the resetting leg is a string of par floaters: worth nothing.
    EXPECT_NEAR(XccyBasisHelper::price_leg(lower(leg(kUsd, dates, false, false, true)), reads_b).value.value(), 0.0,
                1e-14);
}

// A quote's tenor dates the helper as the product of that tenor is dated: an
// FX swap's far leg on spot plus the tenor, rolled where New York settles
// too (1Y from Monday 23 November 2026 would be Thanksgiving 2027), and a
// basis swap from spot.
TEST(RateHelpers, TenorsDateHelpersAsTheirProducts) {
    const Date trade = ymd(2026, 11, 23);
    const time::Period year(1, time::PeriodEnum::Year);
    // Spot is Wednesday 25 November 2026, so one year on is the holiday itself, Thursday 25
    // November 2027, and the date moves to Friday.
    const auto far = fx_swap_pillar(kEur, kUsd, trade, curves::QuotedMaturity::tenor(year));
    ASSERT_TRUE(far) << far.error().display();
    EXPECT_EQ(*far, ymd(2027, 11, 26));
    // An explicit date is taken as given and not rolled, even when it is that same holiday.
    EXPECT_EQ(fx_swap_pillar(kEur, kUsd, trade, curves::QuotedMaturity::date(ymd(2027, 11, 25))), ymd(2027, 11, 25));

    const auto tpl =
        std::get<templates::XccySwapTemplate>(*templates::registry::lookup("EUR-USD-ESTR-SOFR-BASIS").value());
    const auto window = xccy_swap_window(tpl, trade, curves::QuotedMaturity::tenor(time::Period(2, time::PeriodEnum::Year)));
    ASSERT_TRUE(window) << window.error().display();
    EXPECT_EQ(*window, std::pair(ymd(2026, 11, 25), ymd(2028, 11, 27)));  // 25 November 2028 is a Saturday
    // for_trade has to arrive at the window computed above, so that the leg schedule, the pillar
    // and the spot date agree on one start and one end.
    const auto terms =
        XccyHelperTerms::for_trade(tpl, kEur, kUsd, trade, curves::QuotedMaturity::tenor(time::Period(2, time::PeriodEnum::Year)),
                                   -0.001);
    ASSERT_TRUE(terms) << terms.error().display();
    EXPECT_EQ(terms->leg1.dates.front(), window->first);
    EXPECT_EQ(terms->pillar, window->second);
    EXPECT_EQ(terms->spot_date, window->first);
}

TEST(RateHelpers, CrossCurrencyTemplateLegs) {
    const auto tpl =
        std::get<templates::XccySwapTemplate>(*templates::registry::lookup("EUR-USD-ESTR-SOFR-BASIS").value());
    const auto terms =
        XccyHelperTerms::from_template(tpl, kEur, kUsd, kRef, ymd(2026, 1, 7), ymd(2028, 1, 7), -0.001).value();
    EXPECT_TRUE(terms.leg1.is_foreign && terms.leg1.quoted && !terms.leg1.fixed);
    EXPECT_FALSE(terms.leg2.is_foreign || terms.leg2.quoted);
    // The template resets the USD notional (its FX index resets USD).
    EXPECT_TRUE(terms.leg2.mtm_variable);
    EXPECT_FALSE(terms.leg1.mtm_variable);
    EXPECT_EQ(terms.leg1.dates.size(), 9u);
    EXPECT_EQ(terms.pillar, ymd(2028, 1, 7));

    // A Once leg is one period to the adjusted termination.
    auto brl = std::get<templates::XccySwapTemplate>(*templates::registry::lookup("USD-BRL-ZERO").value());
    const auto zero = XccyHelperTerms::from_template(brl, Currency::of("BRL"), kUsd, kRef, ymd(2026, 1, 7),
                                                     ymd(2028, 1, 8), 0.1);
    ASSERT_TRUE(zero) << zero.error().display();
    EXPECT_EQ(zero->leg1.dates, (std::vector<Date>{ymd(2026, 1, 7), ymd(2028, 1, 10)}));  // 8 January 2028 is a Saturday
    brl.non_deliverable = "BRL";
    EXPECT_EQ(XccyHelperTerms::from_template(brl, Currency::of("BRL"), kUsd, kRef, ymd(2026, 1, 7), ymd(2028, 1, 8), 0.1)
                  .error()
                  .display(),
              "non-deliverable cross-currency templates are not yet supported");
}

TEST(RateHelpers, OneFxSwapPillarFixesTheBasisGrowthFromSpot) {
    const Date pillar = ymd(2027, 1, 7);
    const Date spot = ymd(2026, 1, 7);
    const double outright = 1.117;
    auto system = curves::CalibrationSystem(kRef, curves::Interpolation::LogLinear, curves::Extrapolation::Flat);
    system.peers = eur_usd_peers();
    system.fx = eur_usd_book();
    system.add_helper(fx_swap(pillar, outright));
    const auto solved = system.calibrate();
    ASSERT_TRUE(solved) << solved.error().display();
    const auto& b = solved->discount();
    const auto& pf = *system.peers->discount(kEur);
    const auto& pc = *system.peers->discount(kUsd);
    const auto df = [](const curves::YieldCurve& c, Date d) { return c.discount(d).value(); };
    // Solving outright = kSpot * [b pf / pc](pillar) / [b pf / pc](spot) for the basis gives this
    // ratio. With continuous rates it is about 1.117 / 1.1 * exp(-0.015) = 1.00034. A ratio is
    // tested because the FX swap starts at spot and says nothing about the basis before that date.
    EXPECT_NEAR(df(b, pillar) / df(b, spot),
                outright * df(pc, pillar) * df(pf, spot) / (kSpot * df(pf, pillar) * df(pc, spot)), 1e-12);

    // A book quoting the pair the other way round gives the same outright.
    fx::ExchangeRateManager inverse;
    inverse.add(fx::ExchangeRate::create(kUsd, kEur, 1.0 / kSpot).value());
    curves::HelperCurves c{&b};
    c.peers = &*system.peers;
    c.fx = system.fx.get();
    const auto helper = system.discount_helpers().front();
    const double direct = helper->implied_quote(c).value();
    // Just the book is swapped; curves and helper stay, so a difference can come only from reading
    // the inverted pair.
    c.fx = &inverse;
    EXPECT_NEAR(helper->implied_quote(c).value(), direct, 1e-14);
    // Looser than the check above, since this one includes the solver's own error.
    EXPECT_NEAR(direct, outright, 1e-10);
}

TEST(RateHelpers, BasisCurveJacobianMatchesBumpAndRecalibrate) {
    const std::vector<double> quotes = {1.1075, 1.116, -0.0012, -0.0015};
    curves::testing::expect_matches_bumps(
        [](const std::vector<double>& q) {
            // A fresh system for every quote vector keeps a bumped solve from seeing anything of
            // the unbumped one. The first two entries are FX outrights and the last two basis
            // spreads, in the order of the quotes above.
            auto s = curves::CalibrationSystem(kRef, curves::Interpolation::LogLinear, curves::Extrapolation::Flat);
            s.peers = eur_usd_peers();
            s.fx = eur_usd_book();
            s.add_helper(fx_swap(ymd(2026, 7, 7), q[0]));
            s.add_helper(fx_swap(ymd(2027, 1, 7), q[1]));
            s.add_helper(xccy_basis(2, q[2]));
            s.add_helper(xccy_basis(3, q[3], true));
            return s;
        },
        quotes);
}

}  // namespace
}  // namespace zadezozad::calibration
