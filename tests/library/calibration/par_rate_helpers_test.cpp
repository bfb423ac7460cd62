/*
 * Checks the helpers that turn par quotes of overnight swaps, deposits, term-rate swaps and basis
 * swaps into conditions on curves. Small builders look up a template, pair it with quotes and a
 * reference date, and put the resulting helpers into a CalibrationSystem, which solves the
 * discount curve and the forward curves together. Solved curves are compared with QuantLib rows or
 * fed back into the helpers, whose residuals must vanish. Other tests look at a helper alone: its
 * pillar date and curve role, the dates it reads from a curve, and the terms it refuses. Quote
 * order matters throughout, because fixture rows and Jacobian inputs are matched by position.
 */
#include "calibration/par_rate_helpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "calibration/basis_swap_helper.hpp"
#include "curves/calibration_core/calibration_system.hpp"
#include "calibration/money_market_helpers.hpp"
#include "../curves/calibration_core/jacobian_bumps.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/templates/template_registry.hpp"
#include "../curves/calibration_core/quantlib_fixture_rows.hpp"
#include "../curves/calibration_core/test_rate_helpers.hpp"

namespace zadezozad::calibration {
namespace {

using curves::testing::ymd;

using SofrQuote = curves::testing::QuotedTenor;
using SofrDiscount = curves::testing::DatedDiscount;
#include "../curves/calibration_core/sofr_ois_quantlib.inc"

using curves::testing::DatedDiscount;
using curves::testing::QuotedTenor;
#include "rate_helpers_quantlib.inc"

// Each fixture set carries its own reference date, and its curves have to be solved on that date
// to meet the stored discounts.
const Date kSofrRef = ymd(kSofrReference[0], kSofrReference[1], kSofrReference[2]);
const Date kRef = ymd(kReference[0], kReference[1], kReference[2]);

template <class T>
T template_of(std::string_view code) {
    // The code has to name a template of kind T: std::get throws when the registry holds another
    // kind under it.
    return std::get<T>(*templates::registry::lookup(code).value());
}
templates::OisTemplate ois(std::string_view code) { return template_of<templates::OisTemplate>(code); }
templates::SwapTemplate irs(std::string_view code) { return template_of<templates::SwapTemplate>(code); }

time::Period tenor(const char* text) { return time::Period::from_str(text).value(); }

// Takes the freshly built helper by value and moves it into shared ownership, the form the
// system's add_helper() is given. A refusal is reported with its own text.
template <class H>
curves::SharedHelper share(std::expected<H, RateHelperError> h) {
    EXPECT_TRUE(h) << h.error().display();
    return std::make_shared<H>(std::move(*h));
}

// Helpers come out in the order of the quotes, which lets callers match helpers[k] with row k of
// the fixtures. When values is given it replaces the quotes by position and needs an entry for
// each of them; when empty, the fixture's own quotes apply.
std::vector<curves::SharedHelper> ois_helpers(std::string_view code, Date ref, std::span<const QuotedTenor> quotes,
                                      std::span<const double> values = {}) {
    std::vector<curves::SharedHelper> out;
    for (std::size_t i = 0; i < quotes.size(); ++i) {
        const double q = values.empty() ? quotes[i].quote : values[i];
        out.push_back(share(OisRateHelper::from_tenor(ois(code), ref, tenor(quotes[i].tenor), q)));
    }
    return out;
}

std::vector<curves::SharedHelper> swap_helpers(std::string_view code, std::span<const QuotedTenor> quotes,
                                       std::span<const double> values = {}) {
    std::vector<curves::SharedHelper> out;
    for (std::size_t i = 0; i < quotes.size(); ++i) {
        const double q = values.empty() ? quotes[i].quote : values[i];
        // The false makes the helper pin the forward curve of its index; true would make it pin
        // the discount curve.
        out.push_back(share(SwapRateHelper::from_tenor(irs(code), kRef, tenor(quotes[i].tenor), false, q)));
    }
    return out;
}

curves::CalibrationSystem system_of(Date ref, const std::vector<curves::SharedHelper>& helpers) {
    // The interpolation scheme is part of what is compared: the rows between pillars agree with
    // QuantLib only if both sides join the pillars in the same way.
    curves::CalibrationSystem system(ref, curves::Interpolation::LogLinear, curves::Extrapolation::Flat);
    for (const auto& h : helpers) system.add_helper(h);
    return system;
}

// Pillar rows test the solve itself, rows in between test the interpolation. The tolerance of
// 1e-10 is absolute, on the discount factor.
void expect_curve_matches(const curves::YieldCurve& curve, std::span<const DatedDiscount> pillars,
                          std::span<const DatedDiscount> between, const char* name) {
    for (const auto* rows : {&pillars, &between}) {
        for (const auto& p : *rows) {
            const Date d = ymd(p.ymd[0], static_cast<unsigned>(p.ymd[1]), static_cast<unsigned>(p.ymd[2]));
            EXPECT_NEAR(curve.discount(d).value(), p.discount, 1e-10) << name << " at " << d.to_string();
        }
    }
}

TEST(ParRateHelpers, OisCurvesMatchQuantLib) {
    struct Case {
        const char* name;
        const char* code;
        Date ref;
        std::span<const QuotedTenor> quotes;
        std::span<const DatedDiscount> pillars;
        std::span<const DatedDiscount> between;
    };
    const Case cases[] = {
        {"SOFR", "USD-SOFR-OIS", kSofrRef, kSofrQuotes, kSofrPillars, kSofrBetween},
        {"ESTR", "EUR-ESTR-OIS", kRef, kEstrQuotes, kEstrPillars, kEstrBetween},
        {"SONIA", "GBP-SONIA-OIS", kRef, kSoniaQuotes, kSoniaPillars, kSoniaBetween},
    };
    for (const auto& c : cases) {
        const auto helpers = ois_helpers(c.code, c.ref, c.quotes);
        // Pillar dates are compared before solving, so that a wrong calendar or payment lag is
        // reported as a date and not as a drift in the discounts. This relies on pillars[k] being
        // the row of quotes[k].
        for (std::size_t k = 0; k < helpers.size(); ++k) {
            const Date want = ymd(c.pillars[k].ymd[0], c.pillars[k].ymd[1], c.pillars[k].ymd[2]);
            EXPECT_EQ(helpers[k]->pillar_date(), want) << c.name << " " << c.quotes[k].tenor << " " << helpers[k]->pillar_date().to_string() << " vs " << want.to_string();
        }
        const auto solved = system_of(c.ref, helpers).calibrate();
        ASSERT_TRUE(solved) << c.name << ": " << solved.error().display();
        expect_curve_matches(solved->discount(), c.pillars, c.between, c.name);
    }
}

TEST(ParRateHelpers, DepositCurveMatchesQuantLib) {
    std::vector<curves::SharedHelper> helpers;
    for (const auto& q : kDepositQuotes) {
        // The maturity is given as a tenor, so the helper has to derive the end date itself; the
        // fixture's pillar rows then check that date through the discount factor.
        helpers.push_back(share(DepositRateHelper::create(kRef, curves::QuotedMaturity::tenor(tenor(q.tenor)), q.quote,
                                                          time::DayCountFraction::Act360)));
    }
    const auto solved = system_of(kRef, helpers).calibrate();
    ASSERT_TRUE(solved) << solved.error().display();
    expect_curve_matches(solved->discount(), kDepositPillars, kDepositBetween, "deposits");
}

// ESTR discounting and one EURIBOR projection curve, solved together.
curves::CalibrationSystem euribor_system(const char* code, std::span<const QuotedTenor> quotes,
                                 std::span<const double> values = {}, std::span<const double> estr = {}) {
    // ESTR helpers go in first and the swaps after them. The Jacobian test lays out its quote
    // vector in the same order.
    auto helpers = ois_helpers("EUR-ESTR-OIS", kRef, kEstrQuotes, estr);
    for (auto& h : swap_helpers(code, quotes, values)) helpers.push_back(std::move(h));
    return system_of(kRef, helpers);
}

TEST(ParRateHelpers, EuriborForwardCurvesOnEstrDiscountingMatchQuantLib) {
    struct Case {
        const char* code;
        const char* key;
        std::span<const QuotedTenor> quotes;
        std::span<const DatedDiscount> pillars;
        std::span<const DatedDiscount> between;
    };
    const Case cases[] = {
        {"EUR-EURIBOR-6M-IRS", "EUR-EURIBOR-6M", kEuribor6mQuotes, kEuribor6mPillars, kEuribor6mBetween},
        {"EUR-EURIBOR-3M-IRS", "EUR-EURIBOR-3M", kEuribor3mQuotes, kEuribor3mPillars, kEuribor3mBetween},
    };
    for (const auto& c : cases) {
        const auto system = euribor_system(c.code, c.quotes);
        // The swaps have to be gathered under the name of their index, since the same key fetches
        // the solved curve below.
        ASSERT_EQ(system.forward_groups().count(c.key), 1u) << c.code;
        const auto solved = system.calibrate();
        ASSERT_TRUE(solved) << c.code << ": " << solved.error().display();
        // The ESTR curve must come out as it does in QuantLib even with the swaps solved beside
        // it, because the overnight quotes alone determine it.
        expect_curve_matches(solved->discount(), kEstrPillars, kEstrBetween, "ESTR");
        // forward() returns a pointer, so it is tested before the dereference.
        ASSERT_NE(solved->forward(c.key), nullptr);
        expect_curve_matches(*solved->forward(c.key), c.pillars, c.between, c.code);
    }
}

TEST(ParRateHelpers, AnswersOfTheInterface) {
    const auto sofr = ois("USD-SOFR-OIS");
    const auto by_tenor = OisRateHelper::from_tenor(sofr, kSofrRef, tenor("10Y"), 0.04).value();
    EXPECT_EQ(by_tenor.quoted_maturity(), curves::QuotedMaturity::tenor(tenor("10Y")));
    EXPECT_EQ(by_tenor.index_name(), "SOFR");
    EXPECT_EQ(by_tenor.pillar_curve(), curves::CurveRole::discount());
    const auto by_date = OisRateHelper::from_ois(sofr, kSofrRef, ymd(2036, 3, 18), 0.04).value();
    // A helper built from a date reports its pillar as the quoted maturity: 2036-03-20, when the
    // last payment falls, and not the 2036-03-18 passed in as the end of the swap.
    EXPECT_EQ(by_date.quoted_maturity(), curves::QuotedMaturity::date(by_date.pillar_date()));
    // Payment lag 2 on USNY: 2036-03-18 is a Tuesday, paid Thursday.
    EXPECT_EQ(by_date.pillar_date(), ymd(2036, 3, 20));

    const auto e6 = irs("EUR-EURIBOR-6M-IRS");
    const auto forward = SwapRateHelper::from_tenor(e6, kRef, tenor("5Y"), false, 0.025).value();
    EXPECT_EQ(forward.pillar_curve(), curves::CurveRole::forward("EUR-EURIBOR-6M"));
    EXPECT_EQ(forward.index_name(), "EUR-EURIBOR-6M");
    EXPECT_EQ(forward.pillar_date(), ymd(2031, 3, 18));  // no payment lag: the last fixed boundary
    // The same swap with the flag set pins the discount curve instead, so the flag alone decides
    // which curve the quote solves.
    EXPECT_EQ(SwapRateHelper::from_tenor(e6, kRef, tenor("5Y"), true, 0.025)->pillar_curve(), curves::CurveRole::discount());

    // With no projection curve a swap projects on the discount curve.
    const std::vector<std::pair<Date, double>> nodes = {{ymd(2027, 3, 16), 0.03}, {ymd(2040, 3, 16), 0.03}};
    const auto flat = curves::PiecewiseDiscountCurve::from_zero_rates(kRef, nodes, curves::Interpolation::LogLinear).value();
    curves::HelperCurves single{&flat};
    curves::HelperCurves dual{&flat, &flat};
    // Exact equality is right here: both views end up reading the same curve object, so the
    // arithmetic is identical.
    EXPECT_EQ(forward.implied_quote(single).value(), forward.implied_quote(dual).value());

    // A leg helper pins the later lagged end of its two legs.
    const auto usny = calendars::lookup::lookup("USNY").value();
    LegRateHelper::Legs legs{{ymd(2026, 3, 18), ymd(2027, 3, 18)},
                             {ymd(2026, 3, 18), ymd(2027, 3, 18)},
                             time::DayCountFraction::Act360,
                             time::DayCountFraction::Act360,
                             cashflows::DateLag{usny, 3},
                             cashflows::DateLag{usny, 1}};
    const auto sofr_index = std::get<indices::OvernightIndex>(*indices::registry::lookup("USD-SOFR"));
    const auto leg = LegRateHelper::from_overnight_legs(legs, sofr_index, 0.04).value();
    // Both legs end on Thursday 2027-03-18. A lag of one business day pays on Friday the 19th, a
    // lag of three on Tuesday the 23rd, and the later date is the pillar.
    EXPECT_EQ(leg.pillar_date(), ymd(2027, 3, 23));
    EXPECT_EQ(leg.pillar_curve(), curves::CurveRole::discount());
    EXPECT_EQ(leg.quoted_maturity(), curves::QuotedMaturity::date(ymd(2027, 3, 23)));
    const auto e3 = std::get<indices::IborIndex>(*indices::registry::lookup("EUR-EURIBOR-3M"));
    legs.fixed_lag.reset();
    legs.float_lag.reset();
    // The kind of index picks the curve: the overnight legs above pin the discount curve, while
    // term-rate legs pin the forward curve named after their index. The lags are optional and are
    // cleared here.
    EXPECT_EQ(LegRateHelper::from_ibor_legs(legs, e3, 0.02)->pillar_curve(), curves::CurveRole::forward("EUR-EURIBOR-3M"));
}

// Compares the dates a helper declares with those its valuation asks the curves for. A declared
// list that is too short would hide a dependence on a pillar, and one that is too long would claim
// a dependence that is not there.
TEST(ParRateHelpers, ReadTheDatesTheirValuationReadsButAPaymentBothLegsShareAlone) {
    const std::vector<std::pair<Date, double>> nodes = {{ymd(2027, 3, 16), 0.03}, {ymd(2060, 3, 16), 0.03}};
    const auto flat = curves::PiecewiseDiscountCurve::from_zero_rates(kRef, nodes, curves::Interpolation::LogLinear).value();
    // Sorts and removes duplicates, so that lists gathered leg by leg can be compared with the
    // valued ones. An empty second list just normalises the first.
    const auto sorted_union = [](std::vector<Date> a, const std::vector<Date>& b) {
        a.insert(a.end(), b.begin(), b.end());
        std::sort(a.begin(), a.end());
        a.erase(std::unique(a.begin(), a.end()), a.end());
        return a;
    };
    const auto sofr = ois("USD-SOFR-OIS");
    const auto e6 = irs("EUR-EURIBOR-6M-IRS");
    const std::vector<std::shared_ptr<const ParRateHelper>> helpers{
        std::make_shared<OisRateHelper>(OisRateHelper::from_tenor(sofr, kRef, tenor("1Y"), 0.04).value()),
        std::make_shared<OisRateHelper>(OisRateHelper::from_tenor(sofr, kRef, tenor("2Y"), 0.04).value()),
        std::make_shared<OisRateHelper>(OisRateHelper::from_tenor(sofr, kRef, tenor("30Y"), 0.04).value()),
        std::make_shared<SwapRateHelper>(SwapRateHelper::from_tenor(e6, kRef, tenor("6M"), false, 0.025).value()),
        std::make_shared<SwapRateHelper>(SwapRateHelper::from_tenor(e6, kRef, tenor("7Y"), false, 0.025).value()),
    };
    for (const auto& helper : helpers) {
        // Read off the schedules, and off a valuation that notes every date it asks for.
        const curves::CurveReads declared = helper->curve_reads(curves::HelperCurves{&flat});
        // The valuation gets a separate projection entry, even though it is the same curve, so
        // that its reads are noted under two roles. The declared reads are split by role even when
        // only a discount curve is given.
        const curves::CurveReads valued = curves::valued_reads(*helper, curves::HelperCurves{&flat, &flat});
        // A term coupon's fixing period may end past the next one's start.
        EXPECT_EQ(sorted_union(declared.projection, {}), valued.projection) << helper->instrument();
        std::vector<Date> payments = valued.discount;
        // With one payment on each side, on the same day, the par rate is floating amount × D /
        // (accrual × D). With an amount of 0.02, an accrual of 1 and D = 0.95 that is 0.019 / 0.95
        // = 0.02, and it stays 0.02 for any other D.
        const bool one_payment = helper->legs().fixed.period_count() == 1 &&
                                 helper->legs().floating.coupons().items().size() == 1;
        // A one-period swap pays both legs on its pillar alone: that factor cancels.
        if (one_payment) std::erase(payments, helper->pillar_date());
        EXPECT_EQ(sorted_union(declared.discount, {}), payments) << helper->instrument();
        // Counted on the raw list, because sorted_union would hide a repeat: with several payments
        // both legs pay on the pillar date, yet it has to be declared once.
        EXPECT_EQ(std::count(declared.discount.begin(), declared.discount.end(), helper->pillar_date()),
                  one_payment ? 0 : 1)
            << helper->instrument();
    }
}

// The bounds are a shortcut to the range of a helper's reads. They have to equal the bounds
// computed from the full list, whichever way the helper obtains them.
TEST(ParRateHelpers, TheirReadsBoundsAreThoseOfTheirReads) {
    const auto sofr = ois("USD-SOFR-OIS");
    const auto e6 = irs("EUR-EURIBOR-6M-IRS");
    // Built afresh for each curve, so that the bounds are read both before the schedule's dates are kept and after.
    const auto helpers = [&] {
        return std::vector<std::shared_ptr<const ParRateHelper>>{
            std::make_shared<OisRateHelper>(OisRateHelper::from_tenor(sofr, kRef, tenor("1M"), 0.04).value()),
            std::make_shared<OisRateHelper>(OisRateHelper::from_tenor(sofr, kRef, tenor("1Y"), 0.04).value()),
            std::make_shared<OisRateHelper>(OisRateHelper::from_tenor(sofr, kRef, tenor("18M"), 0.04).value()),
            std::make_shared<OisRateHelper>(OisRateHelper::from_tenor(sofr, kRef, tenor("30Y"), 0.04).value()),
            std::make_shared<SwapRateHelper>(SwapRateHelper::from_tenor(e6, kRef, tenor("6M"), false, 0.025).value()),
            std::make_shared<SwapRateHelper>(SwapRateHelper::from_tenor(e6, kRef, tenor("7Y"), false, 0.025).value()),
        };
    };
    // Curves dated before the swaps start, on their start, inside their first period and past their first payments.
    for (const Date reference : {kRef, kRef.add_days(2).value(), kRef.add_days(40).value(), kRef.add_days(800).value()}) {
        // The first node is in 2035, later than each of the reference dates tried, the last of
        // which is only 800 days after kRef. The same nodes therefore serve all the curves.
        const std::vector<std::pair<Date, double>> nodes = {{ymd(2035, 3, 16), 0.03}, {ymd(2060, 3, 16), 0.03}};
        const auto flat =
            curves::PiecewiseDiscountCurve::from_zero_rates(reference, nodes, curves::Interpolation::LogLinear).value();
        for (const curves::HelperCurves view : {curves::HelperCurves{&flat}, curves::HelperCurves{&flat, &flat}}) {
            for (const auto& helper : helpers()) {
                // Has to come before curve_reads(): this call sees a helper whose schedule dates
                // are not kept yet, and the repeated call below sees them kept. Swapping the two
                // would leave the first path untested.
                const curves::CurveReadBounds fresh = helper->curve_read_bounds(view);
                const curves::CurveReadBounds read = curves::bounds_of(helper->curve_reads(view));
                EXPECT_EQ(fresh, read) << helper->instrument() << " on a curve dated " << reference.to_string();
                EXPECT_EQ(helper->curve_read_bounds(view), read) << helper->instrument() << ", kept";
            }
        }
    }
}

TEST(ParRateHelpers, BadTermsAreRefused) {
    // Turns either outcome into text, so that terms accepted by mistake show up as "<ok>" against
    // the expected message.
    const auto text = [](const auto& r) { return r ? std::string("<ok>") : r.error().display(); };
    const auto sofr = ois("USD-SOFR-OIS");
    const auto index = std::get<indices::OvernightIndex>(*indices::registry::lookup("USD-SOFR"));
    const auto one_date = LegRateHelper::Legs{{ymd(2026, 3, 18)},
                                              {ymd(2026, 3, 18), ymd(2027, 3, 18)},
                                              time::DayCountFraction::Act360,
                                              time::DayCountFraction::Act360,
                                              std::nullopt,
                                              std::nullopt};
    // The second case ends on its own start date, 2026-03-18, so equality is refused as well as an
    // earlier end. The last has a valid floating leg, which leaves the single fixed date as the
    // only fault.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {text(OisRateHelper::from_ois(sofr, kSofrRef, ymd(2027, 3, 18), std::nan(""))),
         "quote must be a finite number, got nan"},
        {text(OisRateHelper::from_ois(sofr, kSofrRef, ymd(2026, 3, 18), 0.04)),
         "swap ends on 2026-03-18, not after its start 2026-03-18"},
        {text(SwapRateHelper::build(irs("EUR-EURIBOR-6M-IRS"), kRef, ymd(2026, 1, 2), false, 0.02)),
         "swap ends on 2026-01-02, not after its start 2026-03-18"},
        {text(LegRateHelper::from_overnight_legs(one_date, index, 0.04)), "fixed leg has 1 date(s); a leg needs at least 2"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(ParRateHelpers, JacobiansMatchBumpAndRecalibrate) {
    std::vector<double> estr;
    for (const auto& q : kEstrQuotes) estr.push_back(q.quote);
    // The callback rebuilds the whole system from a quote vector, so each bumped set is solved
    // afresh and differenced against the Jacobian under test.
    curves::testing::expect_matches_bumps(
        [](const std::vector<double>& q) { return system_of(kRef, ois_helpers("EUR-ESTR-OIS", kRef, kEstrQuotes, q)); },
        estr);

    // The EURIBOR set: rows of both curves, columns of both quote sets.
    std::vector<double> both = estr;
    for (const auto& q : kEuribor6mQuotes) both.push_back(q.quote);
    curves::testing::expect_matches_bumps(
        [n = estr.size()](const std::vector<double>& q) {
            const std::span<const double> all(q);
            // The vector holds the n ESTR quotes first and the swap quotes after them, while
            // euribor_system() takes the swap values before the ESTR ones. With n = 3 and five
            // quotes, entries 3 and 4 go to the swaps and 0 to 2 to ESTR.
            return euribor_system("EUR-EURIBOR-6M-IRS", kEuribor6mQuotes, all.subspan(n), all.first(n));
        },
        both);
}

// Accrual boundaries every `months` from the EUR spot date, adjusted
// modified following on TARGET.
std::vector<Date> euro_dates(int months, int years) {
    const auto target = calendars::lookup::lookup("EUTA").value();
    std::vector<Date> dates;
    // Both ends are included, so 3 months over 1 year gives k = 0 to 4: five dates, four periods.
    // Each date is stepped from the unadjusted start, so a weekend shift never carries into later
    // dates. Two years on, 2028-03-18 is a Saturday and becomes Monday the 20th.
    for (int k = 0; k * months <= 12 * years; ++k) {
        dates.push_back(target->adjust(ymd(2026, 3, 18).add_months(months * k).value(),
                                       time::BusinessDayConvention::ModifiedFollowing)
                            .value());
    }
    return dates;
}

// The first leg carries the spread and its index names the curve to solve; the second leg's index
// is read from a curve solved elsewhere in the system. The default steps of 3 and 6 months suit
// the EURIBOR pair used below.
std::expected<BasisSwapHelper, RateHelperError> basis(const char* spread_index, const char* base_index, int years,
                                                      double quote, int spread_months = 3, int base_months = 6) {
    const auto act360 = time::DayCountFraction(time::DayCountFraction::Act360);
    return BasisSwapHelper::from_legs(
        instruments::basis_leg_from_name(spread_index, euro_dates(spread_months, years), act360).value(),
        instruments::basis_leg_from_name(base_index, euro_dates(base_months, years), act360).value(), 1.0, quote);
}

TEST(BasisSwapHelper, ThreeMonthCurveOverTheSixMonthSetReprices) {
    auto system = euribor_system("EUR-EURIBOR-6M-IRS", kEuribor6mQuotes);
    const std::pair<int, double> spreads[] = {{1, -0.0010}, {4, -0.0009}, {5, -0.00085}, {7, -0.0008}, {10, -0.00075}};
    // The base index is written in lower case and still has to resolve to the curve solved from
    // the six-month swaps, or the basis helpers would find no peer.
    for (const auto& [years, spread] : spreads) system.add_helper(share(basis("EUR-EURIBOR-3M", "eur-euribor-6m", years, spread)));
    // The basis helpers read the six-month curve while it is itself being solved, and the system
    // has to recognise that dependence.
    ASSERT_TRUE(system.has_co_solved_reads());
    const auto solved = system.calibrate();
    ASSERT_TRUE(solved) << solved.error().display();
    // Each helper is given the curves it asks for: discount for all, a projection if it pins a
    // forward curve, and a peer if it names one. The OIS helpers keep a null projection and so
    // project on the discount curve. The pointers lead into the solved set, which has to outlive
    // them.
    for (const auto& helper : system.flat_helpers()) {
        curves::HelperCurves c{&solved->discount()};
        if (const auto role = helper->pillar_curve(); !role.is_discount()) c.projection = solved->forward(role.name);
        if (const auto peer = helper->peer_index()) c.peer_projection = solved->forward(*peer);
        EXPECT_NEAR(helper->residual(c).value(), 0.0, 1e-10) << helper->pillar_date().to_string();
    }
}

TEST(BasisSwapHelper, AnswersAndRefusals) {
    const auto helper = basis("EUR-EURIBOR-3M", "EUR-EURIBOR-6M", 2, -0.001).value();
    EXPECT_EQ(helper.pillar_curve(), curves::CurveRole::forward("EUR-EURIBOR-3M"));
    EXPECT_EQ(helper.peer_index(), "EUR-EURIBOR-6M");
    ASSERT_EQ(helper.required_peers().size(), 1u);
    // The requirement names the curve by its index, which lets the system supply the right forward
    // curve as the peer.
    EXPECT_EQ(std::get<curves::PeerRequirement::Forward>(helper.required_peers()[0].value).index, "EUR-EURIBOR-6M");
    EXPECT_EQ(helper.quoted_maturity(), curves::QuotedMaturity::date(ymd(2028, 3, 20)));
    // The later last payment: a one-year spread leg against a two-year base leg.
    const auto act360 = time::DayCountFraction(time::DayCountFraction::Act360);
    const auto short_spread =
        BasisSwapHelper::from_legs(instruments::basis_leg_from_name("EUR-EURIBOR-3M", euro_dates(3, 1), act360).value(),
                                   instruments::basis_leg_from_name("EUR-EURIBOR-6M", euro_dates(6, 2), act360).value(),
                                   1.0, 0.0);
    // The spread leg ends on 2027-03-18 and the base leg on 2028-03-20. The pillar follows the
    // later payment, although the curve being solved belongs to the shorter leg.
    EXPECT_EQ(short_spread->pillar_date(), ymd(2028, 3, 20));

    const auto text = [](const auto& r) { return r ? std::string("<ok>") : r.error().display(); };
    // "SOFR" and "USD-SOFR" are two names of one index. The refusal shows that the resolved curves
    // are compared and not the strings passed in; otherwise the helper would read the very curve
    // it solves.
    EXPECT_EQ(text(basis("SOFR", "USD-SOFR", 2, 0.0, 12, 12)),
              "both basis legs project on the curve SOFR; a basis helper cannot read the curve it solves");
    EXPECT_EQ(text(basis("EUR-EURIBOR-3M", "EUR-EURIBOR-6M", 2, std::nan(""))), "quote must be a finite number, got nan");
}

}  // namespace
}  // namespace zadezozad::calibration
