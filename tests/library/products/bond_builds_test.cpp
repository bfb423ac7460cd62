#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../instruments/rates/rate_test_support.hpp"
#include "analytics/positions.hpp"
#include "curves/flat_forward_curve.hpp"
#include "curves/inflation/piecewise_inflation_curve.hpp"
#include "market/measure_in_context.hpp"
#include "products/product_builder.hpp"
#include "statics/calendars/null_calendar.hpp"
#include "statics/templates/template_registry.hpp"

namespace zadezozad::products {
namespace {

using instruments::testing::day;
using instruments::testing::dcf;
using instruments::testing::tips_static;
using time::Frequency;

const Date kToday = day("2025-03-10");

bonds::BondStatic fixed_static(const char* id) {
    bonds::BondStatic s;
    s.instrument_id = id;
    s.currency = "USD";
    s.coupon_rate = 0.045;
    s.day_count = dcf("ACT/ACT.ICMA");
    s.payment_frequency = Frequency::SemiAnnual;
    s.issue = day("2022-05-15");
    s.maturity = day("2032-05-15");
    s.settlement_days = 1;
    s.calc_type = 1;
    return s;
}

bonds::FloatingBondStatic floating_static() {
    bonds::FloatingBondStatic s;
    s.instrument_id = "FRN";
    s.index = instruments::testing::ibor("USD-LIBOR-3M");
    s.quoted_margin = 0.002;
    s.fixing_lag = 2;
    s.issue = day("2024-03-15");
    s.maturity = day("2028-03-15");
    return s;
}

market::MarketContext bond_context() {
    market::MarketContext ctx(kToday);
    ctx.pin_discount_arc(recipes::CollateralSpec::cash("USD"),
                         std::make_shared<const curves::FlatForwardCurve>(
                             curves::FlatForwardCurve::continuous(kToday, 0.035).value()));
    ctx.inflation.insert_or_assign(
        "CPURNSA", std::make_shared<const curves::PiecewiseInflationCurve>(
                       curves::PiecewiseInflationCurve::create(
                           kToday, {{day("2019-01-01"), 250.0}, {day("2035-01-01"), 380.0}},
                           curves::LevelInterpolation::Linear)
                           .value()));
    auto securities = std::make_shared<bonds::Securities>();
    securities->insert("UST", fixed_static("UST"));
    bonds::BondStatic callable = fixed_static("CALL");
    callable.call_put_schedule.push_back({bonds::CallabilityType::Call, day("2027-05-15"), bonds::CleanPrice{100.0}});
    securities->insert("CALL", callable);
    bonds::BondStatic make_whole = fixed_static("MW");
    make_whole.call_put_schedule.push_back(
        {bonds::CallabilityType::Call, day("2027-05-15"), bonds::MakeWhole{"UST", 25.0}});
    securities->insert("MW", make_whole);
    bonds::BondStatic pik = fixed_static("PIK");
    pik.pays_in_kind = true;
    pik.calc_type.reset();
    securities->insert("PIK", pik);
    securities->insert_floating("FRN", floating_static());
    securities->insert_inflation("TIPS", tips_static());
    ctx.securities = std::move(securities);
    return ctx;
}

ProductBuilder bond_ref(const char* id, double notional, instruments::SwapSide side = instruments::SwapSide::Receiver) {
    ProductBuilder b(templates::BondTemplate{"BOND-REF", std::make_shared<calendars::NullCalendar>(), 0, 0},
                     time::Period::from_str("1Y").value());
    b.underlying = id;
    b.notional = notional;
    b.side = side;
    return b;
}

TEST(BondBuilds, EachStaticKindBuildsTheHandBuiltInstrument) {
    const market::MarketContext ctx = bond_context();
    const auto single_curve = [&](const auto& bond) {
        return market::measure_in(ctx, bond, [&](const market::PricingInputs& in) { return bond.npv_with(in); })
            .value()
            .value();
    };
    const auto fixed = ProductBuilder(bond_ref("UST", 2e6)).build_in(ctx).value();
    ASSERT_NE(fixed.as<instruments::CallableBond>(), nullptr);
    const auto hand_fixed = instruments::FixedRateBond::try_from_static(fixed_static("UST"))
                                .value()
                                .with_face_amount(2e6)
                                .value();
    EXPECT_NEAR(ctx.npv(fixed).value().value(), single_curve(hand_fixed), 1e-14 * 2e6);

    const auto pik = ProductBuilder(bond_ref("PIK", 5e5)).build_in(ctx).value();
    ASSERT_NE(pik.as<instruments::PaymentInKindBond>(), nullptr);
    const auto hand_pik = instruments::PaymentInKindBond::try_from_static(ctx.securities->resolve("PIK").value())
                              .value()
                              .with_face(5e5);
    EXPECT_NEAR(ctx.npv(pik).value().value(), single_curve(hand_pik), 1e-14 * 5e5);
    EXPECT_EQ(pik.float_schedule().size(), hand_pik.schedule().size());

    const auto linker = ProductBuilder(bond_ref("TIPS", 1e6, instruments::SwapSide::Payer)).build_in(ctx).value();
    ASSERT_NE(linker.as<instruments::InflationLinkedBond>(), nullptr);
    const auto hand_linker = instruments::InflationLinkedBond::try_from_static(tips_static()).value().with_face(-1e6);
    const double linker_value = analytics::price_instrument(ctx, linker).value().value();
    EXPECT_NEAR(linker_value, hand_linker.npv(ctx).value().value(), 1e-14 * 1e6);
    EXPECT_LT(linker_value, 0.0);  // a payer's linker is paid
    EXPECT_EQ(ctx.npv(linker).error().kind, market::PricingError::Kind::UnsupportedForProduct);
    EXPECT_EQ(linker.currency(), "USD");
    EXPECT_EQ(linker.maturity_date(), day("2030-07-15"));
}

TEST(BondBuilds, FloatingNotesCarryTheFixingsKnownAtBooking) {
    market::MarketContext ctx = bond_context();
    ctx.pin_projection("USD-LIBOR-3M", std::make_shared<const curves::FlatForwardCurve>(
                                           curves::FlatForwardCurve::continuous(kToday, 0.04).value()))
        .value();
    const auto before = ProductBuilder(bond_ref("FRN", 100.0)).build_in(ctx).value();
    const auto* note = before.as<instruments::FloatingRateBond>();
    ASSERT_NE(note, nullptr);
    // The period under way fixed before today; its fixing arrives after the first booking.
    std::size_t current = 0;
    while (note->schedule()[current + 1] <= kToday) ++current;
    const Date fixing_date = note->fixing_dates()[current];
    ctx.fixings_mut().insert(note->fixing_key(), fixing_date, 0.0512, market::FixingProvenance::Published);
    const auto after = ProductBuilder(bond_ref("FRN", 100.0)).build_in(ctx).value();
    const auto& fixings = after.as<instruments::FloatingRateBond>()->realized_fixings();
    EXPECT_FALSE(note->realized_fixings()[current].has_value());
    EXPECT_EQ(fixings[current], 0.0512);
    EXPECT_EQ(after.float_schedule().size(), note->schedule().size());
}

TEST(BondBuilds, RefusalsNameWhatIsMissing) {
    const market::MarketContext ctx = bond_context();
    ProductBuilder no_id = bond_ref("UST", 1.0);
    no_id.underlying.reset();
    EXPECT_EQ(no_id.build_in(ctx).error().display(), "bond build missing required field: bond_id");
    EXPECT_EQ(ProductBuilder(bond_ref("NOPE", 1.0)).build_in(ctx).error().kind, ProductError::Kind::UnknownSecurity);
    // An exercisable call needs the lattice; make-whole only values as the host.
    const auto callable = ProductBuilder(bond_ref("CALL", 1.0)).build_in(ctx).value();
    EXPECT_EQ(ctx.npv(callable).error().display(),
              "a callable bond is not single-curve priceable; use CallableBond.npv(ctx) with Hull-White parameters "
              "pinned via pin_hull_white");
    const auto make_whole = ProductBuilder(bond_ref("MW", 1.0)).build_in(ctx).value();
    const auto bullet = ProductBuilder(bond_ref("UST", 1.0)).build_in(ctx).value();
    EXPECT_EQ(ctx.npv(make_whole).value().value(), ctx.npv(bullet).value().value());
    // A forward start books a bond forward, which no linker, note or callable underlies.
    for (const auto& [id, text] : {std::pair{"TIPS", "a forward on an inflation-linked bond is not modelled"},
                                   std::pair{"FRN", "a forward on a floating-rate note is not modelled"},
                                   std::pair{"PIK", "a forward on a pay-in-kind bond is not modelled"},
                                   std::pair{"CALL", "a forward on a callable bond is not modelled"}}) {
        ProductBuilder forward = bond_ref(id, 1.0);
        forward.forward_start = time::Period::from_str("3M").value();
        forward.fixed_rate = 99.0;
        const auto error = forward.build_in(ctx).error().display();
        EXPECT_NE(error.find(text), std::string::npos) << error;
    }
}

TEST(BondBuilds, AForwardStartOnABulletBooksABondForwardStruckAtTheLockedPrice) {
    const market::MarketContext ctx = bond_context();
    ProductBuilder forward = bond_ref("UST", 1e6);
    forward.forward_start = time::Period::from_str("3M").value();
    EXPECT_NE(forward.build_in(ctx).error().display().find("a bond forward requires an explicit strike"),
              std::string::npos);
    forward.fixed_rate = 99.5;
    for (const auto side : {instruments::SwapSide::Receiver, instruments::SwapSide::Payer}) {
        forward.side = side;
        const AnyInstrument built = forward.build_in(ctx).value();
        const auto* f = built.as<instruments::BondForward>();
        ASSERT_NE(f, nullptr);
        const auto bullet = instruments::FixedRateBond::try_from_static(ctx.securities->resolve("UST").value()).value();
        const auto& calendar = *f->bond.calendar();
        const Date settlement = calendar.advance(kToday, bullet.settlement_days(), time::PeriodEnum::Day,
                                                 time::BusinessDayConvention::Following, false).value();
        EXPECT_EQ(f->fwd_date, calendar.advance(settlement, 3, time::PeriodEnum::Month,
                                                time::BusinessDayConvention::Following, false).value());
        EXPECT_EQ(f->settle_date, f->fwd_date);
        EXPECT_EQ(f->notional, 1e6);
        EXPECT_EQ(f->strike, 99.5);
        EXPECT_FALSE(f->knockout);
        // A payer pays the bond away, as a bond product's face is paid by a payer.
        EXPECT_EQ(f->is_long, side == instruments::SwapSide::Receiver);
    }
}

TEST(BondBuilds, BooksOfBondTradesValueAsTheirMembers) {
    const market::MarketContext ctx = bond_context();
    analytics::Book book("bonds", "USD");
    double expected = 0.0;
    int n = 0;
    for (const auto& [id, side] : {std::pair{"UST", instruments::SwapSide::Receiver},
                                   std::pair{"PIK", instruments::SwapSide::Payer},
                                   std::pair{"TIPS", instruments::SwapSide::Receiver},
                                   std::pair{"MW", instruments::SwapSide::Payer}}) {
        const auto builder = std::make_shared<const ProductBuilder>(bond_ref(id, 1.0));
        auto trade = analytics::Trade::create("T" + std::to_string(++n), "", kToday, side, 1e6, builder).value();
        const double alone = trade.forward(ctx).value().total.value();
        const auto instrument = trade.resolve(ctx).value();
        EXPECT_EQ(alone, analytics::price_instrument(ctx, *instrument).value().value()) << id;
        expected += alone;
        ASSERT_TRUE(book.add_trade(std::move(trade)));
    }
    EXPECT_NEAR(book.npv(ctx).value().value(), expected, 1e-9);
}

TEST(BondBuilds, ABookedBondKeepsItsBuildOnlyWhileTheMasterHoldsTheEntryItWasBuiltFrom) {
    const market::MarketContext ctx = bond_context();
    const auto trade = analytics::Trade::create("T", "", kToday, instruments::SwapSide::Receiver, 1e6,
                                                std::make_shared<const ProductBuilder>(bond_ref("UST", 1e6)))
                           .value();
    ASSERT_TRUE(trade.reads_master());
    const auto first = trade.resolve(ctx).value();
    // A copy of the context shares the master, so the build serves it; no compiled record is published.
    market::MarketContext copy = ctx;
    EXPECT_EQ(trade.resolve(copy).value(), first);
    EXPECT_EQ(trade.compiled(ctx), nullptr);
    EXPECT_EQ(trade.built_instrument(ctx), nullptr);
    // An insert under another id leaves this one's entry, and the build, as they were.
    auto other = std::make_shared<bonds::Securities>(*ctx.securities);
    other->insert("OTHER", fixed_static("OTHER"));
    copy.securities = other;
    EXPECT_EQ(trade.resolve(copy).value(), first);
    // The entry replaced, even by an equal static, is built anew; the copied trade follows a correction.
    auto same = std::make_shared<bonds::Securities>(*ctx.securities);
    same->insert("UST", fixed_static("UST"));
    copy.securities = same;
    EXPECT_NE(trade.resolve(copy).value(), first);
    EXPECT_EQ(trade.priced(copy)->first.value(), trade.priced(ctx)->first.value());
    auto corrected = std::make_shared<bonds::Securities>(*ctx.securities);
    bonds::BondStatic higher = fixed_static("UST");
    higher.coupon_rate = 0.06;
    corrected->insert("UST", higher);
    copy.securities = corrected;
    const analytics::Trade clone = trade;
    const auto rebuilt = clone.resolve(copy).value();
    EXPECT_NE(rebuilt, first);
    EXPECT_GT(clone.priced(copy)->first.value(), trade.priced(ctx)->first.value());
    EXPECT_EQ(clone.resolve(copy).value(), rebuilt);
    // A swap's build reads no master and is published compiled as before.
    ProductBuilder swap(templates::registry::lookup("USD-SOFR-OIS").value().value(), time::Period::from_str("5Y").value());
    swap.fixed_rate = 0.04;
    EXPECT_FALSE(analytics::Trade::create("S", "", kToday, instruments::SwapSide::Payer, 1e6,
                                          std::make_shared<const ProductBuilder>(std::move(swap)))
                     .value()
                     .reads_master());
}

}  // namespace
}  // namespace zadezozad::products
