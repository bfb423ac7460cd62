// Cross-currency leg schedules from their templates: the same dates through the
// basis helpers, `build_in` and booking, on every business day; month-end starts
// against QuantLib's Schedule (figures in quantlib_xccy_schedules.inc, written by
// tools/calibration/quantlib_xccy_schedules.py).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/positions.hpp"
#include "calibration/xccy_helpers.hpp"
#include "instruments/rates/swaps/xccy/cross_currency_swap.hpp"
#include "products/product_builder.hpp"
#include "statics/fx/exchange_rate.hpp"
#include "statics/templates/template_registry.hpp"
#include "statics/templates/trade_dates.hpp"

namespace zadezozad::calibration {
namespace {

using templates::XccySwapTemplate;
using time::Period;
using time::PeriodEnum;

constexpr const char* kCodes[] = {"TRY-USD-CCS",
                                  "USD-BRL-ZERO",
                                  "EUR-USD-ESTR-SOFR-BASIS",
                                  "GBP-USD-SONIA-SOFR-BASIS",
                                  "CAD-USD-CORRA-SOFR-BASIS",
                                  "CNH-USD-CCS",
                                  "CZK-EUR-PRIBOR-EURIBOR-BASIS",
                                  "DKK-USD-CIBOR-SOFR-BASIS",
                                  "HKD-USD-HIBOR-SOFR-BASIS"};
constexpr int kQuotedYears[] = {1, 2, 3, 5, 7, 10, 15, 20, 30};

Date ymd(int number) { return Date::from_ymd(number / 10000, (number / 100) % 100, number % 100).value(); }

XccySwapTemplate xccy_template(std::string_view code) {
    return std::get<XccySwapTemplate>(templates::registry::lookup(code).value().value());
}

time::Currency currency(const std::string& code) { return time::Currency::from_str(code).value(); }

fx::ExchangeRate unit_rate(const XccySwapTemplate& t) {
    return fx::ExchangeRate::create(currency(t.first_leg.currency), currency(t.second_leg.currency), 1.0).value();
}

// Booked as a desk books it: a constant-notional swap struck at a rate of one,
// a resetting one sized at the spot of its build context.
products::ProductBuilder product(const XccySwapTemplate& t, Period tenor, std::optional<Date> effective) {
    products::ProductBuilder b(t, tenor);
    b.notional = 1e7;
    b.fixed_rate = 0.001;
    b.effective_date = effective;
    if (!t.mtm_reset) b.fx_rate = unit_rate(t);
    return b;
}

market::MarketContext build_context(const XccySwapTemplate& t, Date day) {
    market::MarketContext ctx(day);
    ctx.fx.add(unit_rate(t));
    return ctx;
}

// Empty when the leg runs from `start` (when given) to `maturity` on strictly
// ascending dates.
std::string leg_fault(const std::vector<Date>& dates, std::optional<Date> start, Date maturity) {
    for (std::size_t i = 1; i < dates.size(); ++i) {
        if (dates[i] <= dates[i - 1]) return dates[i].to_string() + " follows " + dates[i - 1].to_string();
    }
    if (dates.size() < 2 || (start && dates.front() != *start) || dates.back() != maturity) {
        return "runs " + dates.front().to_string() + ".." + dates.back().to_string() + ", not " +
               (start ? start->to_string() : "") + ".." + maturity.to_string();
    }
    return {};
}

struct Scan {
    int tried = 0;
    std::vector<std::string> refused;

    void check(const std::string& label, const std::string& fault) {
        ++tried;
        if (!fault.empty()) refused.push_back(label + ": " + fault);
    }
    template <class Result>
    void check(const std::string& label, const Result& result, auto&& fault_of) {
        check(label, result ? fault_of(*result) : "refused: " + result.error().display());
    }
    std::string first_refusals() const {
        std::string out;
        for (std::size_t i = 0; i < refused.size() && i < 10; ++i) out += refused[i] + "\n";
        return out;
    }
};

std::string swap_fault(const products::AnyInstrument& built, std::optional<Date> start, Date maturity) {
    const auto* swap = built.as<instruments::CrossCurrencySwap>();
    if (swap == nullptr) return "not a cross-currency swap";
    const std::string pay = leg_fault(swap->pay_schedule(), start, maturity);
    if (!pay.empty()) return "first leg " + pay;
    return leg_fault(swap->leg_schedule(instruments::SpreadLeg::Receive), start, maturity);
}

// Every template at every quoted tenor, traded on every weekday of two years
// (month ends, holidays and tenors whose end falls on a holiday among them):
// the helper of the quote and the booked swap, spot-starting or starting on
// the day itself, ascend and end on the maturity the convention adjusts (on
// the month end of the tenor from a month-end start where both legs roll on
// month ends).
TEST(XccyLegSchedules, EveryTemplateBuildsOnEveryWeekdayAtEveryQuotedTenor) {
    Scan helpers, spot_bookings, dated_bookings;
    for (const char* code : kCodes) {
        const XccySwapTemplate t = xccy_template(code);
        // The days the swap settles on: a leg compounding SOFR closes Good Friday.
        const auto calendar = templates::swap_calendar(t, t.first_leg);
        const auto convention = t.first_leg.business_day_convention;
        const bool end_of_month = templates::swap_end_of_month(t);
        const time::Currency collateral = currency(t.csa.currency);
        const time::Currency foreign =
            currency(t.first_leg.currency == t.csa.currency ? t.second_leg.currency : t.first_leg.currency);
        for (Date day = ymd(20250101); day <= ymd(20261231); day = *day.add_days(1)) {
            if (day.is_weekend()) continue;
            const market::MarketContext ctx = build_context(t, day);
            const Date spot = templates::spot_date(day, t.spot_lag, calendar, convention).value();
            for (int years : kQuotedYears) {
                const Period tenor(years, PeriodEnum::Year);
                const std::string label = std::string(code) + " " + tenor.to_string() + " on " + day.to_string();
                const auto end_from = [&](Date start) {
                    return templates::swap_termination(start, tenor, *calendar, convention, end_of_month).value();
                };
                const Date spot_end = end_from(spot);
                const Date dated_end = end_from(day);
                const auto quoted = curves::QuotedMaturity::tenor(tenor);
                helpers.check(label, XccyHelperTerms::for_trade(t, foreign, collateral, day, quoted, 0.001),
                              [&](const XccyHelperTerms& terms) {
                                  const std::string one = leg_fault(terms.leg1.dates, spot, spot_end);
                                  return one.empty() ? leg_fault(terms.leg2.dates, spot, spot_end) : one;
                              });
                spot_bookings.check(label, product(t, tenor, std::nullopt).build_in(ctx),
                                    [&](const products::AnyInstrument& b) { return swap_fault(b, spot, spot_end); });
                // Dated from a holiday, a leg starts where its convention puts it.
                dated_bookings.check(label, product(t, tenor, day).build_in(ctx),
                                     [&](const products::AnyInstrument& b) {
                                         return swap_fault(b, std::nullopt, dated_end);
                                     });
            }
        }
    }
    for (const Scan* scan : {&helpers, &spot_bookings, &dated_bookings}) {
        EXPECT_EQ(scan->tried, 42'282);
        EXPECT_EQ(scan->refused.size(), 0u) << scan->first_refusals();
    }
}

// A month-end start of a template whose legs roll on month ends ends on the
// month end of its tenor (Thursday 31 May 2029, not 29 May, the spot's day),
// so its last quarter is as regular as the others. A maturity given short of
// its month end stops the month-end steps there.
TEST(XccyLegSchedules, MonthEndStartEndsOnTheMonthEndOfItsTenor) {
    const XccySwapTemplate eur = xccy_template("EUR-USD-ESTR-SOFR-BASIS");
    const auto terms = XccyHelperTerms::for_trade(eur, currency("EUR"), currency("USD"), ymd(20270526),
                                                  curves::QuotedMaturity::tenor(Period(2, PeriodEnum::Year)), -0.001);
    ASSERT_TRUE(terms) << terms.error().display();
    std::vector<Date> expected = {ymd(20270528), ymd(20270831), ymd(20271130), ymd(20280229), ymd(20280531),
                                  ymd(20280831), ymd(20281130), ymd(20290228), ymd(20290531)};
    EXPECT_EQ(terms->leg1.dates, expected);
    EXPECT_EQ(terms->leg2.dates, expected);
    EXPECT_EQ(terms->pillar, ymd(20290531));

    const auto dated = XccyHelperTerms::for_trade(eur, currency("EUR"), currency("USD"), ymd(20270526),
                                                  curves::QuotedMaturity::date(ymd(20290529)), -0.001);
    ASSERT_TRUE(dated) << dated.error().display();
    expected.back() = ymd(20290529);
    EXPECT_EQ(dated->leg1.dates, expected);

    // A start that is no month end keeps its day of month.
    const auto mid = template_leg_spec(eur, eur.first_leg, ymd(20270527), ymd(20280529), false, std::nullopt).value();
    EXPECT_EQ(mid.dates[1], ymd(20270827));
    // Nor does a start on a holiday after the month's last business day
    // anchor the month ends: from Saturday 30 May 2026 the fifth quarter ends
    // on Monday 30 August 2027, not on the month's last business day.
    const auto holiday = template_leg_spec(eur, eur.first_leg, ymd(20260530), ymd(20280530), false, std::nullopt).value();
    EXPECT_EQ(holiday.dates[5], ymd(20270830));
}

// Traded so that the swap starts on its month's last business day, every
// month of two years, every template at every quoted tenor: the helper's legs,
// `build_in`'s spot-starting and dated swaps and the booked trade's carry the
// same dates, one schedule whatever door built it.
TEST(XccyLegSchedules, MonthEndStartsGiveOneScheduleAtEveryDoor) {
    int compared = 0;
    for (const char* code : kCodes) {
        const XccySwapTemplate t = xccy_template(code);
        const auto& calendar = *t.first_leg.calendar;
        const auto convention = t.first_leg.business_day_convention;
        const bool end_of_month = templates::swap_end_of_month(t);
        const time::Currency collateral = currency(t.csa.currency);
        const time::Currency foreign =
            currency(t.first_leg.currency == t.csa.currency ? t.second_leg.currency : t.first_leg.currency);
        for (int month = 0; month < 24; ++month) {
            const Date start = calendar.end_of_month(ymd(20250101 + (month / 12) * 10000 + (month % 12) * 100)).value();
            // The trade day whose spot is that start.
            std::optional<Date> traded;
            for (Date day = *start.add_days(-7); day <= start; day = *day.add_days(1)) {
                if (!day.is_weekend() && templates::spot_date(day, t.spot_lag, t.first_leg.calendar, convention) == start) {
                    traded = day;
                }
            }
            ASSERT_TRUE(traded) << code << " " << start.to_string();
            const market::MarketContext ctx = build_context(t, *traded);
            for (int years : kQuotedYears) {
                const Period tenor(years, PeriodEnum::Year);
                const std::string label = std::string(code) + " " + tenor.to_string() + " from " + start.to_string();
                const auto helper = XccyHelperTerms::for_trade(t, foreign, collateral, *traded,
                                                               curves::QuotedMaturity::tenor(tenor), 0.001);
                ASSERT_TRUE(helper) << label << ": " << helper.error().display();
                const auto spot = product(t, tenor, std::nullopt).build_in(ctx);
                const auto dated = product(t, tenor, start).build_in(ctx);
                const auto booked = analytics::Trade::create(
                    "T", "", *traded, instruments::SwapSide::Payer, 1e7,
                    std::make_shared<const products::ProductBuilder>(product(t, tenor, std::nullopt)));
                ASSERT_TRUE(spot && dated && booked) << label;
                const auto resolved = booked->resolve(ctx);
                ASSERT_TRUE(resolved) << label << ": " << resolved.error().display();
                for (const products::AnyInstrument* built : {&*spot, &*dated, &**resolved}) {
                    const auto* swap = built->as<instruments::CrossCurrencySwap>();
                    ASSERT_NE(swap, nullptr) << label;
                    EXPECT_EQ(swap->pay_schedule(), helper->leg1.dates) << label;
                    EXPECT_EQ(swap->leg_schedule(instruments::SpreadLeg::Receive), helper->leg2.dates) << label;
                }
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 9 * 24 * 9);
}

struct QlXccyScheduleCase {
    const char* code;
    int start;
    const char* tenor;
    std::vector<int> first;
    std::vector<int> second;  // empty: the first leg's dates
};

#include "quantlib_xccy_schedules.inc"

std::vector<int> numbers(const std::vector<Date>& dates) {
    std::vector<int> out;
    for (Date d : dates) {
        out.push_back(d.year() * 10000 + static_cast<int>(d.month()) * 100 + static_cast<int>(d.day()));
    }
    return out;
}

TEST(XccyLegSchedules, MonthEndStartsMatchQuantLibSchedule) {
    ASSERT_EQ(kQlXccyScheduleCases.size(), 8u * 42u * 7u);
    for (const QlXccyScheduleCase& c : kQlXccyScheduleCases) {
        const XccySwapTemplate t = xccy_template(c.code);
        const Date start = ymd(c.start);
        const auto built = product(t, products::into_start_tenor(c.tenor)->second, start)
                               .build_in(build_context(t, start));
        const std::string label = std::string(c.code) + " " + c.tenor + " from " + start.to_string();
        ASSERT_TRUE(built) << label << ": " << built.error().display();
        const auto* swap = built->as<instruments::CrossCurrencySwap>();
        EXPECT_EQ(numbers(swap->pay_schedule()), c.first) << label;
        const std::vector<int>& second = c.second.empty() ? c.first : c.second;
        EXPECT_EQ(numbers(swap->leg_schedule(instruments::SpreadLeg::Receive)), second) << label;
    }
}

}  // namespace
}  // namespace zadezozad::calibration
