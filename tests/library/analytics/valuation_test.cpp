#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "analytics/valuation_result.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "payment_book.hpp"

namespace zadezozad::analytics {
namespace {

using namespace testing;
using market::MarketInputId;

const Date kToday = ymd(2026, 1, 7);  // a Wednesday

struct Inputs {
    std::vector<std::pair<Date, double>> usd{{ymd(2027, 1, 7), 0.03}, {ymd(2031, 1, 7), 0.035}, {ymd(2036, 1, 7), 0.04}};
    std::vector<std::pair<Date, double>> eur{{ymd(2028, 1, 7), 0.02}, {ymd(2033, 1, 7), 0.025}};
    double eur_usd = 1.09;
    double fixing = 0.043;
};

curves::SharedCurve zeros(const std::vector<std::pair<Date, double>>& pillars) {
    return std::make_shared<const curves::PiecewiseDiscountCurve>(
        curves::PiecewiseDiscountCurve::from_zero_rates(kToday, pillars, curves::Interpolation::LogLinear).value());
}

MarketContext context(const Inputs& in = {}) {
    MarketContext ctx(kToday);
    ctx.discount[CollateralSpec::cash("USD")] = zeros(in.usd);
    ctx.discount[CollateralSpec::cash("EUR")] = zeros(in.eur);
    ctx.fx.add(fx::ExchangeRate::create(time::Currency::of("EUR"), time::Currency::of("USD"), in.eur_usd).value());
    EXPECT_TRUE(ctx.fixings_mut().write("SOFR", kReset, in.fixing, market::FixingProvenance::Published));
    return ctx;
}

std::vector<Payment> mixed_book(std::size_t n) {
    std::vector<Payment> trades;
    for (std::size_t k = 0; k < n; ++k) {
        const bool eur = k % 3 == 1;
        trades.push_back({"T" + std::to_string(k), eur ? "EUR" : "USD", 1e6 * (1.0 + 0.01 * double(k)) * (k % 2 ? -1 : 1),
                          ymd(2027 + int(k % 9), 1 + unsigned(k % 12), 15), k % 5 == 0});
    }
    return trades;
}

TEST(BookForward, FanOutMatchesTheSequentialSumBitForBit) {
    const MarketContext ctx = context();
    for (std::size_t n : {63u, 64u, 65u, 100u}) {
        const auto trades = mixed_book(n);
        const auto pass = PaymentBook("USD", trades).forward(ctx).value();
        // The sequential walk: translate and add in trade order.
        ActiveReal total(0.0);
        for (const auto& t : trades) {
            auto [local, ccy] = price(t, ctx).value();
            total += ccy.code() == "USD" ? local : ctx.fx.convert(local, ccy, time::Currency::of("USD")).value();
        }
        EXPECT_EQ(pass.total.value(), total.value()) << n;
        ASSERT_EQ(pass.rows.size(), n);
        double rows = 0.0;
        for (const auto& row : pass.rows) rows += row.npv_base.value();
        EXPECT_EQ(rows, pass.total.value()) << n;
        EXPECT_EQ(pass.rows[1].ccy, time::Currency::of("EUR"));
        EXPECT_EQ(pass.rows[1].npv_base.value(), pass.rows[1].npv_local.value() * 1.09);
        // Recorded (always sequential) gives the same total.
        EXPECT_EQ(value(PaymentBook("USD", trades), ctx).value().npv, total.value()) << n;
    }
}

TEST(BookForward, FirstFailureInTradeOrderWinsInBothModes) {
    const MarketContext ctx = context();
    auto trades = mixed_book(100);
    trades[10].fails = true;
    trades[70].fails = true;
    const PaymentBook book("USD", trades);
    EXPECT_NE(book.forward(ctx).error().display().find("T10"), std::string::npos);
    EXPECT_NE(value(book, ctx).error().display().find("T10"), std::string::npos);
    // The thread values again at once.
    trades[10].fails = trades[70].fails = false;
    EXPECT_TRUE(value(PaymentBook("USD", trades), ctx));
}

TEST(BookForward, ReportingCurrencyIsCheckedBeforeAnyPricingAndFxPathsAreRequired) {
    const MarketContext ctx = context();
    auto trades = mixed_book(3);
    trades[0].fails = true;
    EXPECT_EQ(PaymentBook("usd", trades).forward(ctx).error().display(), "invalid reporting currency: usd");
    EXPECT_EQ(PaymentBook("usd", {}).forward(ctx).error().display(), "invalid reporting currency: usd");
    const auto empty = PaymentBook("USD", {}).forward(ctx).value();
    EXPECT_EQ(empty.total.value(), 0.0);
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_EQ(PaymentBook("JPY", mixed_book(2)).forward(ctx).error().display(),
              "book FX translation failed: no FX conversion path from USD to JPY");
}

TEST(PortfolioForward, BooksMustShareTheirCurrencyText) {
    const MarketContext ctx = context();
    const std::vector<PaymentBook> same{PaymentBook("USD", mixed_book(3)), PaymentBook("USD", mixed_book(70))};
    const auto pass = portfolio_forward(std::span<const PaymentBook>(same), ctx).value();
    EXPECT_EQ(pass.total.value(), same[0].forward(ctx)->total.value() + same[1].forward(ctx)->total.value());
    EXPECT_EQ(pass.rows.size(), 73u);
    const std::vector<PaymentBook> mixed{PaymentBook("USD", mixed_book(3)), PaymentBook("EUR", mixed_book(3))};
    EXPECT_EQ(portfolio_forward(std::span<const PaymentBook>(mixed), ctx).error().debug(),
              R"(MixedBaseCurrency { first: "USD", other: "EUR" })");
    const auto empty = portfolio_forward(std::span<const PaymentBook>(), ctx).value();
    EXPECT_EQ(empty.total.value(), 0.0);
    EXPECT_TRUE(empty.rows.empty());
}

// Central bump-and-reprice of one input, to set against a recorded row.
double bumped(const std::vector<Payment>& trades, const MarketInputId& id) {
    const auto reprice = [&](double h) {
        Inputs in;
        if (const auto* pillar = std::get_if<MarketInputId::CurvePillar>(&id.value)) {
            auto& zeros = pillar->curve.collateral == CollateralSpec::cash("EUR") ? in.eur : in.usd;
            zeros[pillar->node].second += h;
        } else if (std::holds_alternative<MarketInputId::FxSpot>(id.value)) {
            in.eur_usd += h;
        } else if (std::holds_alternative<MarketInputId::Fixing>(id.value)) {
            in.fixing += h;
        } else {
            ADD_FAILURE() << id.debug();
        }
        return PaymentBook("USD", trades).forward(context(in)).value().total.value();
    };
    const double h = 1e-6;
    return (reprice(h) - reprice(-h)) / (2 * h);
}

TEST(Value, EverySensitivityMatchesBumpAndReprice) {
    const auto trades = mixed_book(12);
    const MarketContext ctx = context();
    const auto result = value(PaymentBook("USD", trades), ctx).value();
    std::size_t pillars = 0, fx = 0, fixings = 0;
    for (const auto& row : result.risk) {
        const double slope = bumped(trades, row.id);
        EXPECT_NEAR(row.value, slope, 1e-6 * std::abs(slope)) << row.id.debug();
        pillars += std::holds_alternative<MarketInputId::CurvePillar>(row.id.value);
        fx += std::holds_alternative<MarketInputId::FxSpot>(row.id.value);
        fixings += std::holds_alternative<MarketInputId::Fixing>(row.id.value);
    }
    EXPECT_EQ(pillars, 5u);
    EXPECT_EQ(fx, 1u);
    EXPECT_EQ(fixings, 1u);
    EXPECT_EQ(result.valuation_date, kToday);
    EXPECT_EQ(result.jacobians.get(), ctx.jacobians.get());  // shared, not copied
    EXPECT_EQ(result.by_trade.size(), 12u);
    // The caller's context is untouched, and a second valuation is identical.
    EXPECT_FALSE(ctx.fixings->armed_or_passive("SOFR", kReset)->has_slot());
    const auto again = value(PaymentBook("USD", trades), ctx).value();
    EXPECT_EQ(again.npv, result.npv);
    EXPECT_EQ(again.risk, result.risk);
    EXPECT_EQ(result.risk_frame().risk, result.risk);
}

// Armed copies of the pinned curves outlive a valuation on its thread and are
// armed again by the next: each must read the curve pinned now, and a copy
// still held elsewhere must not be re-registered under its holder.
TEST(Value, ArmedCopiesReusedAcrossValuationsReadTheCurvesPinnedNow) {
    const PaymentBook book("USD", mixed_book(12));
    const MarketContext ctx = context();
    const auto first = value(book, ctx).value();
    const auto in_place = value(book, MarketContext(ctx)).value();
    EXPECT_EQ(in_place.npv, first.npv);
    EXPECT_EQ(in_place.risk, first.risk);

    Inputs moved;
    moved.usd[1].second = 0.045;
    const auto fresh = value(book, context(moved)).value();
    ASSERT_NE(fresh.npv, first.npv);
    // A curve re-pinned under the key, and one made after the first died.
    MarketContext repinned = ctx;
    repinned.discount[CollateralSpec::cash("USD")] = zeros(moved.usd);
    for (const auto& market : {repinned, context(moved)}) {
        const auto result = value(book, market).value();
        EXPECT_EQ(result.npv, fresh.npv);
        EXPECT_EQ(result.risk, fresh.risk);
    }

    // A copy a caller keeps past its recording keeps its slots.
    curves::SharedCurve held;
    std::vector<ActiveReal> slots;
    ASSERT_TRUE(with_recording_tape([&](Tape&) {
        held = ctx.arm().resolve_discount(CollateralSpec::cash("USD")).value();
        slots = dynamic_cast<const curves::PiecewiseDiscountCurve&>(*held).log_dfs();
    }));
    const auto again = value(book, ctx).value();
    EXPECT_EQ(again.risk, first.risk);
    const auto& kept = dynamic_cast<const curves::PiecewiseDiscountCurve&>(*held).log_dfs();
    ASSERT_EQ(kept.size(), slots.size());
    for (std::size_t k = 1; k < kept.size(); ++k) EXPECT_EQ(kept[k].slot(), slots[k].slot()) << k;
}

TEST(Value, EmptyContainerValuesToZeroWithoutRisk) {
    const auto result = value(PaymentBook("USD", {}), context()).value();
    EXPECT_EQ(result.npv, 0.0);
    EXPECT_TRUE(result.by_trade.empty());
    EXPECT_TRUE(result.risk.empty());
}

TEST(Value, RefusedInsideAnOpenRecordingOrAnActiveTape) {
    const MarketContext ctx = context();
    const PaymentBook book("USD", mixed_book(2));
    auto nested = with_recording_tape([&](Tape&) { return value(book, ctx); }).value();
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error().display(),
              "with_recording_tape: a recording is already open on this thread \u2014 recordings do not nest");
    Tape user_tape;
    ASSERT_TRUE(activate_tape(user_tape));
    const auto refused = value(book, ctx);
    EXPECT_EQ(active_tape_or_null(), &user_tape);  // left as it was
    deactivate_tape(user_tape);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "A tape is already active on this thread");
    EXPECT_TRUE(value(book, ctx));
}

TEST(Theta, OneFlowOnAFlatCurveMatchesTheClosedForm) {
    // Flat continuous zero rate on ACT/365: DF(T) = exp(-r (T - t) / 365), and
    // rolling keeps that shape in either mode.
    const double r = 0.03;
    Inputs in;
    in.usd = {{ymd(2027, 1, 7), r}, {ymd(2036, 1, 7), r}};
    const MarketContext ctx = context(in);
    const Date pay = ymd(2030, 6, 14);
    const double n = 1e6;
    const auto result = value(PaymentBook("USD", {{"A", "USD", n, pay}}), ctx).value();
    const auto df = [&](Date from) { return std::exp(-r * double(pay - from) / 365.0); };
    const struct {
        std::int64_t days;
        Date target;
    } cases[] = {{1, ymd(2026, 1, 8)}, {3, ymd(2026, 1, 12)}, {5, ymd(2026, 1, 14)}, {12, ymd(2026, 1, 23)}};
    for (const auto mode : {market::RollMode::Implied, market::RollMode::Rigid}) {
        for (const auto& c : cases) {
            const double expected = n * (df(c.target) - df(kToday)) / double(c.days);
            EXPECT_NEAR(result.theta(ctx, c.days, mode).value(), expected, 1e-9 * std::abs(expected)) << c.days;
        }
    }
}

TEST(Theta, RefusesTargetsNotAfterTodayAndOffTheCalendar) {
    const MarketContext ctx = context();
    const auto result = value(PaymentBook("USD", mixed_book(2)), ctx).value();
    const struct {
        std::int64_t days;
        market::RollMode mode;
        std::string message;
    } cases[] = {
        {0, market::RollMode::Bootstrap,
         "theta roll failed: roll_to target 2026-01-07 is not after the current valuation date 2026-01-07"},
        {-1, market::RollMode::Implied,
         "theta roll failed: roll_to target 2026-01-06 is not after the current valuation date 2026-01-07"},
        {1, market::RollMode::Bootstrap, "theta roll failed: the bootstrap roll mode is not yet available"},
        {INT64_MAX, market::RollMode::Implied,
         "theta roll failed: 9223372036854775807 weekdays from 2026-01-07 leave the supported date range"},
        {3000000, market::RollMode::Implied,
         "theta roll failed: 3000000 weekdays from 2026-01-07 leave the supported date range"},
    };
    for (const auto& c : cases) EXPECT_EQ(result.theta(ctx, c.days, c.mode).error().display(), c.message) << c.days;
    // The snapshot reprices in a context that lacks its curve: a reprice failure.
    MarketContext bare(kToday);
    EXPECT_EQ(result.theta(bare, 1, market::RollMode::Implied).error().display().rfind("theta reprice failed: ", 0), 0u);
}

TEST(AddWeekdays, SkipsWeekendsBothWays) {
    const Date friday = ymd(2026, 1, 9);
    EXPECT_EQ(add_weekdays(friday, 1), ymd(2026, 1, 12));
    EXPECT_EQ(add_weekdays(friday, 0), friday);
    EXPECT_EQ(add_weekdays(ymd(2026, 1, 10), 0), ymd(2026, 1, 10));
    EXPECT_EQ(add_weekdays(ymd(2026, 1, 12), -1), friday);
    EXPECT_EQ(add_weekdays(ymd(2026, 1, 14), 5), ymd(2026, 1, 21));
    EXPECT_EQ(add_weekdays(ymd(2026, 1, 10), 10), ymd(2026, 1, 23));
    EXPECT_EQ(add_weekdays(ymd(2026, 1, 11), -6), ymd(2026, 1, 2));
    EXPECT_FALSE(add_weekdays(ymd(9999, 12, 30), 5));
}

}  // namespace
}  // namespace zadezozad::analytics
