// Every built-in rate template builds the instrument made here by hand from
// the conventions the template tables state.
#include <gtest/gtest.h>

#include <cmath>

#include "../instruments/rates/rate_test_support.hpp"
#include "calibration/par_rate_helpers.hpp"
#include "products/product_builder.hpp"
#include "statics/calendars/settlement_lag.hpp"
#include "statics/templates/template_registry.hpp"
#include "statics/time/meeting_schedule.hpp"
#include "statics/time/schedule.hpp"

namespace zadezozad::products {
namespace {

using namespace instruments::testing;
using instruments::SwapLegs;
using instruments::SwapSide;
using time::BusinessDayConvention;

const Date kToday = day("2025-03-12");
constexpr auto MF = BusinessDayConvention::ModifiedFollowing;

struct SwapRow {
    const char* code;
    const char* kind;  // "ois", "irs" or "zcs"
    const char* index;
    const char* calendar;
    const char* fixed_day_count;
    const char* fixed_step;
    const char* float_step;
    int spot_days;
    int pay_lag;
    bool end_of_month;
    BusinessDayConvention convention = MF;
};

const SwapRow kSwapRows[] = {
    {"USD-SOFR-OIS", "ois", "USD-SOFR", "USNY", "ACT/360", "12M", "12M", 2, 2, false},
    {"EUR-ESTR-OIS", "ois", "EUR-ESTR", "EUTA", "ACT/360", "12M", "12M", 2, 1, false},
    {"GBP-SONIA-OIS", "ois", "GBP-SONIA", "GBLO", "ACT/365.FIXED", "12M", "12M", 0, 0, false},
    {"USD-EFFR-OIS", "ois", "USD-EFFR", "USNY", "ACT/360", "12M", "12M", 2, 0, true},
    {"JPY-TONA-OIS", "ois", "JPY-TONA", "JPTO", "ACT/365.FIXED", "12M", "12M", 2, 2, true},
    {"CHF-SARON-OIS", "ois", "CHF-SARON", "CHZU", "ACT/360", "12M", "12M", 2, 0, false},
    {"CAD-CORRA-OIS", "ois", "CAD-CORRA", "CATO", "ACT/365.FIXED", "6M", "6M", 1, 0, false},
    {"AUD-AONIA-OIS", "ois", "AUD-AONIA", "AUSY", "ACT/365.FIXED", "12M", "12M", 1, 0, true},
    {"NZD-NZIONA-OIS", "ois", "NZD-NZIONA", "NZAU", "ACT/365.FIXED", "12M", "12M", 2, 0, false},
    {"TRY-TLREF-OIS", "ois", "TRY-TLREF", "TRIS", "ACT/365.FIXED", "3M", "3M", 1, 0, true},
    {"ZAR-ZARONIA-OIS", "ois", "ZAR-ZARONIA", "ZAJO", "ACT/365.FIXED", "12M", "12M", 0, 0, false},
    {"ILS-SHIR-OIS", "ois", "ILS-SHIR", "ILTA", "ACT/365.FIXED", "12M", "12M", 2, 0, true},
    {"INR-MIBOR-OIS", "ois", "INR-MIBOR", "INMU", "ACT/365.FIXED", "6M", "6M", 1, 0, false},
    {"NOK-NOWA-OIS", "ois", "NOK-NOWA", "NOOS", "ACT/365.FIXED", "12M", "12M", 2, 0, false},
    {"SEK-SWESTR-OIS", "ois", "SEK-SWESTR", "SEST", "ACT/360", "12M", "12M", 2, 0, false},
    {"MXN-F-TIIE-OIS", "ois", "MXN-F-TIIE", "MXMC", "ACT/360", "28D", "28D", 2, 2, false,
     BusinessDayConvention::Following},
    {"CNY-SHIFON-OIS", "ois", "CNY-SHIFON", "CNSH.IB", "ACT/365.FIXED", "0D", "0D", 0, 0, false},
    {"EUR-EURIBOR-3M-IRS", "irs", "EUR-EURIBOR-3M", "EUTA", "30/360", "12M", "3M", 2, 0, false},
    {"EUR-EURIBOR-6M-IRS", "irs", "EUR-EURIBOR-6M", "EUTA", "30/360", "12M", "6M", 2, 0, false},
    {"USD-LIBOR-3M-IRS", "irs", "USD-LIBOR-3M", "USNY", "30/360", "6M", "3M", 2, 0, false},
    {"GBP-LIBOR-3M-IRS", "irs", "GBP-LIBOR-3M", "GBLO", "ACT/365.FIXED", "6M", "3M", 0, 0, false},
    {"JPY-TIBOR-6M-IRS", "irs", "JPY-TIBOR-6M", "JPTO", "ACT/365.FIXED", "6M", "6M", 2, 0, true},
    {"ZAR-JIBAR-3M-IRS", "irs", "ZAR-JIBAR-3M", "ZAJO", "ACT/365.FIXED", "3M", "3M", 0, 0, false},
    {"AUD-BBSW-6M-IRS", "irs", "AUD-BBSW-6M", "AUSY", "ACT/365.FIXED", "6M", "6M", 1, 0, true},
    {"SAR-SAIBOR-3M-IRS", "irs", "SAR-SAIBOR-3M", "SARI", "ACT/360", "12M", "3M", 2, 0, true},
    {"CNH-HIBOR-3M-IRS", "irs", "CNH-HIBOR-3M", "CNSH.IB,HKHK", "ACT/360", "3M", "3M", 2, 0, true},
    {"SEK-STIBOR-3M-IRS", "irs", "SEK-STIBOR-3M", "SEST", "ACT/360", "12M", "3M", 2, 0, false},
    {"CNY-SHIBOR-3M-IRS", "irs", "CNY-SHIBOR-3M", "CNSH.IB", "ACT/365.FIXED", "3M", "3M", 1, 0, false},
    {"EUR-EURIBOR-3M-ZCS", "zcs", "EUR-EURIBOR-3M", "EUTA", "30/360", "3M", "3M", 2, 0, false},
    {"EUR-EURIBOR-1M-ZCS", "zcs", "EUR-EURIBOR-1M", "EUTA", "30/360", "1M", "1M", 2, 0, false},
};

templates::AnyTemplate template_of(std::string_view code) {
    return templates::registry::lookup(code).value().value();
}

std::vector<Date> schedule(Date start, Date end, const calendars::Calendar& calendar, const char* step,
                           BusinessDayConvention convention, bool end_of_month) {
    time::ScheduleRules rules;
    rules.tenor = time::Period::from_str(step).value();
    rules.convention = convention;
    rules.end_of_month = end_of_month;
    return time::Schedule::generate(start, end, calendar, rules).value().dates();
}

void expect_same_flows(const std::vector<cashflows::Cashflow>& built, const std::vector<cashflows::Cashflow>& hand) {
    ASSERT_EQ(built.size(), hand.size());
    for (std::size_t k = 0; k < hand.size(); ++k) {
        EXPECT_EQ(built[k].date, hand[k].date);
        EXPECT_NEAR(built[k].amount.value(), hand[k].amount.value(), 1e-14 * std::fabs(hand[k].amount.value()));
    }
}

class SwapTemplates : public ::testing::TestWithParam<SwapRow> {};

TEST_P(SwapTemplates, BuildTheHandMadeSwap) {
    const SwapRow& row = GetParam();
    const auto calendar = calendars::lookup::lookup(row.calendar).value();
    const calendars::SettlementLag spot_lag{nullptr, calendar, row.spot_days, BusinessDayConvention::Following, false};
    const Date spot = spot_lag.apply(kToday).value();
    const Date maturity = calendar->advance(spot, 10, time::PeriodEnum::Year, row.convention, false).value();
    const auto fixed = schedule(spot, maturity, *calendar, row.fixed_step, row.convention, row.end_of_month);
    const auto floating = schedule(spot, maturity, *calendar, row.float_step, row.convention, row.end_of_month);
    std::optional<cashflows::DateLag> lag;
    if (row.pay_lag != 0) {
        lag = cashflows::DateLag{calendar, row.pay_lag, BusinessDayConvention::Following,
                                 cashflows::LagUnit::BusinessDays};
    }
    ProductBuilder builder(template_of(row.code), time::Period(10, time::PeriodEnum::Year));
    builder.notional = 1e6;
    builder.fixed_rate = 0.03;
    builder.side = SwapSide::Receiver;
    builder.id = "T1";
    const AnyInstrument built = builder.build_in(market::MarketContext(kToday)).value();
    const auto curve = zero_curve(kToday, 0.03, 0.01);
    const std::string kind = row.kind;
    if (kind == "zcs") {
        const auto& zcs = *built.as<instruments::ZeroCouponSwap>();
        const auto hand =
            instruments::ZeroCouponSwap::create(0.03, ibor(row.index), floating, 1e6, SwapSide::Receiver,
                                                time::AccrualCompounding::Compounded, dcf(row.fixed_day_count),
                                                ibor(row.index).day_count, "EUR")
                .value();
        EXPECT_EQ(zcs.floating_leg().schedule(), floating);
        EXPECT_EQ(zcs.pay_date(), maturity);
        EXPECT_EQ(zcs.id, "T1");
        expect_same_flows(zcs.cashflows(curve).value(), hand.cashflows(curve).value());
        EXPECT_NEAR(zcs.npv_with(curve)->value(), hand.npv_with(curve)->value(), 1e-14 * 1e6);
        return;
    }
    const instruments::SwapIndex index =
        kind == "ois" ? instruments::SwapIndex(overnight(row.index)) : instruments::SwapIndex(ibor(row.index));
    const auto float_day_count = std::visit([](const auto& ix) { return ix.day_count; }, index);
    const SwapLegs hand = SwapLegs::create(fixed, floating, dcf(row.fixed_day_count), float_day_count, 0.03,
                                           SwapSide::Receiver, lag, 1e6, index)
                              .value();
    const SwapLegs& legs = kind == "ois" ? built.as<instruments::OvernightIndexedSwap>()->legs
                                         : built.as<instruments::VanillaSwap>()->legs;
    EXPECT_EQ(built.maturity_date(), maturity);
    EXPECT_EQ(legs.fixed_dates(), fixed);
    EXPECT_EQ(legs.float_dates(), floating);
    EXPECT_EQ(legs.fixed().pay_dates(), hand.fixed().pay_dates());
    expect_same_flows(legs.cashflows(curve, nullptr).value(), hand.cashflows(curve, nullptr).value());
    EXPECT_NEAR(legs.npv(curve, nullptr, nullptr)->value(), hand.npv(curve, nullptr, nullptr)->value(),
                1e-14 * 1e6 + 1e-14 * std::fabs(hand.npv(curve, nullptr, nullptr)->value()));
}

INSTANTIATE_TEST_SUITE_P(Rows, SwapTemplates, ::testing::ValuesIn(kSwapRows), [](const auto& info) {
    std::string name = info.param.code;
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// A payment lag in weeks or months is a calendar step adjusted Following (the
// builder once read "1W" as one business day); a day lag stays business days.
// The builder and the OIS helper agree on every unit.
TEST(SwapTemplates, CalendarPaymentLagsStepTheCalendarInBuilderAndHelper) {
    for (const char* lag_text : {"1W", "1M", "2D"}) {
        SCOPED_TRACE(lag_text);
        auto tpl = std::get<templates::OisTemplate>(template_of("USD-SOFR-OIS"));
        const time::Period lag = time::Period::from_str(lag_text).value();
        tpl.payment_lag = lag;
        const auto calendar = tpl.payment_calendar_or_schedule();
        ProductBuilder builder(tpl, time::Period(2, time::PeriodEnum::Year));
        builder.fixed_rate = 0.03;
        const AnyInstrument built = builder.build_in(market::MarketContext(kToday)).value();
        const SwapLegs& legs = built.as<instruments::OvernightIndexedSwap>()->legs;
        const auto& ends = legs.fixed_dates();
        const auto pays = legs.fixed().pay_dates();
        ASSERT_EQ(pays.size(), ends.size() - 1);
        for (std::size_t k = 0; k < pays.size(); ++k) {
            const Date expected = lag.unit() == time::PeriodEnum::Day
                                      ? calendar->add_business_days(ends[k + 1], lag.multiplier()).value()
                                      : calendar->advance(ends[k + 1], lag.multiplier(), lag.unit(),
                                                          BusinessDayConvention::Following, false)
                                            .value();
            EXPECT_EQ(pays[k], expected);
        }
        const auto helper =
            calibration::OisRateHelper::from_tenor(tpl, kToday, time::Period(2, time::PeriodEnum::Year), 0.03).value();
        EXPECT_EQ(helper.pillar_date(), pays.back());
    }
}

TEST(MeetingTemplates, OrdinalOneSpansTheNextTwoMeetings) {
    for (const auto& [code, bank, index, day_count] :
         {std::tuple{"USD-SOFR-MeetingOIS", time::CentralBank::Fed, "USD-SOFR", "ACT/360"},
          std::tuple{"EUR-ESTR-MeetingOIS", time::CentralBank::Ecb, "EUR-ESTR", "ACT/360"},
          std::tuple{"GBP-SONIA-MeetingOIS", time::CentralBank::Boe, "GBP-SONIA", "ACT/365.FIXED"}}) {
        std::vector<Date> after;
        const auto schedule = time::MeetingDateSchedule::seeded(bank);
        for (const auto& knot : schedule->knots()) {
            if (knot.date > kToday) after.push_back(knot.date);
        }
        ProductBuilder builder(template_of(code), time::Period(1, time::PeriodEnum::Year));
        builder.meeting = MeetingOrdinal{1};
        builder.fixed_rate = 0.04;
        const auto built = builder.build_in(market::MarketContext(kToday)).value();
        const auto& swap = *built.as<instruments::OvernightIndexedSwap>();
        const std::vector<Date> window{after[0], after[1]};
        const auto hand = SwapLegs::create(window, window, dcf(day_count), overnight(index).day_count, 0.04,
                                           SwapSide::Payer, std::nullopt, 1.0, overnight(index))
                              .value();
        EXPECT_EQ(swap.legs.fixed_dates(), window) << code;
        EXPECT_EQ(swap.meeting, (time::MeetingId{bank, after[0]}));
        const auto curve = zero_curve(kToday, 0.03, 0.01);
        EXPECT_EQ(swap.npv(curve)->value(), hand.npv(curve, nullptr, nullptr)->value());
    }
}

TEST(MoneyMarketTemplates, FrasAndFuturesStartAtSpotAndRunTheirPeriod) {
    const auto target = calendars::lookup::lookup("EUTA").value();
    const auto curve = zero_curve(kToday, 0.03, 0.01);
    for (const auto& [code, index, months] :
         {std::tuple{"EUR-EURIBOR-3M-FRA", "EUR-EURIBOR-3M", 3},
          std::tuple{"EUR-EURIBOR-6M-FRA", "EUR-EURIBOR-6M", 6}}) {
        ProductBuilder builder(template_of(code), time::Period(3, time::PeriodEnum::Month));
        builder.start_tenor = time::Period(3, time::PeriodEnum::Month);
        builder.notional = 1e6;
        const auto built = builder.build_in(market::MarketContext(kToday)).value();
        const Date spot = target->add_business_days(kToday, 2).value();
        const Date start = target->advance(spot, 3, time::PeriodEnum::Month, MF, false).value();
        const Date end = target->advance(start, months, time::PeriodEnum::Month, MF, false).value();
        const auto hand = instruments::ForwardRateAgreement::create(ibor(index), 1e6, 0.0, start, end,
                                                                    SwapSide::Payer, dcf("ACT/360"))
                              .value();
        const auto& fra = *built.as<instruments::ForwardRateAgreement>();
        EXPECT_EQ(fra.start, start) << code;
        EXPECT_EQ(fra.end, end) << code;
        EXPECT_EQ(fra.fixed_rate, 0.0);
        EXPECT_EQ(fra.npv_with(curve, &curve, nullptr).value(), hand.npv_with(curve, &curve, nullptr).value());
    }
    for (const auto& [code, index, centre, currency] :
         {std::tuple{"USD-SOFR-3M-FUT", "SOFR", "USNY", "USD"},
          std::tuple{"EUR-EURIBOR-3M-FUT", "EUR-EURIBOR-3M", "EUTA", "EUR"}}) {
        ProductBuilder builder(template_of(code), time::Period(3, time::PeriodEnum::Month));
        builder.contracts = 5.0;
        builder.fixed_rate = 97.25;
        builder.side = SwapSide::Receiver;
        const auto built = builder.build_in(market::MarketContext(kToday)).value();
        const auto calendar = calendars::lookup::lookup(centre).value();
        const Date end = calendar->advance(kToday, 3, time::PeriodEnum::Month, MF, false).value();
        const auto hand = instruments::RateFuture::create(currency, index, 5.0, 1e6, 0.25, 97.25, kToday, end,
                                                          SwapSide::Receiver, dcf("ACT/360"))
                              .value();
        const auto& future = *built.as<instruments::RateFuture>();
        EXPECT_EQ(future.index_name, index);
        EXPECT_EQ(future.start, kToday);
        EXPECT_EQ(future.end, end);
        // A curve of a week before: the term contract has fixed by today, and
        // a curve of today would refuse to price it off the forward.
        const auto before = zero_curve(day("2025-03-05"), 0.03, 0.01);
        EXPECT_EQ(future.npv_with(&before)->value(), hand.npv_with(&before)->value());
    }
}

// 30 swap rows, 3 meeting rows, 2 FRAs and 2 futures: every rate template the registry lists.
TEST(RateTemplates, TheTablesCoverEveryRateTemplate) {
    std::size_t rate_templates = 0;
    for (const auto& row : templates::registry::codes()) {
        const auto t = template_of(row.code);
        const std::string_view kind = templates::kind(t);
        if (kind == "ois" || kind == "meeting-ois" || kind == "irs" || kind == "zcs" || kind == "fra" ||
            kind == "future") {
            ++rate_templates;
        }
    }
    EXPECT_EQ(rate_templates, std::size(kSwapRows) + 3 + 2 + 2);
    EXPECT_EQ(rate_templates, 37u);
}

}  // namespace
}  // namespace zadezozad::products
