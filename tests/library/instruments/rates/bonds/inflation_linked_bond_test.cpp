/*
 * Checks inflation-linked bonds by value, by sensitivity and by the market quoting rules applied
 * to them. Stored reference cases flow through linker_static into a bond, while node_curve and
 * context supply the index curve, the published prints and a flat discount curve. The valuation
 * tests compare npv with stored figures or with differences worked out by hand. The risk tests
 * record a valuation on a tape and compare its adjoints with bumped revaluations. The analytics
 * tests skip the market context's discounting and pass prints and curve directly to the linker
 * functions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../rate_test_support.hpp"
#include "core/recording_tape.hpp"
#include "curves/credit/flat_hazard_curve.hpp"
#include "curves/flat_forward_curve.hpp"
#include "curves/inflation/piecewise_inflation_curve.hpp"
#include "instruments/rates/bonds/bond_functions.hpp"
#include "instruments/rates/bonds/inflation_linked_bond.hpp"
#include "instruments/rates/bonds/linker_functions.hpp"
#include "market/market_context.hpp"

namespace zadezozad::instruments {
namespace {

#include "quantlib_linker.inc"

using testing::day;
using testing::dcf;
using time::Frequency;

// One key serves the inflation curve, the stored prints and the bond's own index field. The three
// have to agree, since a bond finds its index data in the context under this name.
constexpr const char* kIndex = "LINKERCPI";

Date ymd(int y, int m, int d) { return Date::from_ymd(y, static_cast<unsigned>(m), static_cast<unsigned>(d)).value(); }

// Valuation date shared by the discount, inflation and hazard curves built from the helpers. Tests
// that need another day build their own context or pass a settlement date.
Date reference() { return ymd(kLinkerReference[0], kLinkerReference[1], kLinkerReference[2]); }

// Each node is dated the first of its month. With the default bumped of SIZE_MAX no position
// matches, so scale has no effect and the plain curve results. Passing a position multiplies that
// one level by scale, which is how the risk test moves a single node.
std::shared_ptr<const curves::PiecewiseInflationCurve> node_curve(double scale = 1.0, std::size_t bumped = SIZE_MAX) {
    std::vector<std::pair<Date, double>> nodes;
    for (std::size_t k = 0; k < std::size(kLinkerNodes); ++k) {
        const auto& n = kLinkerNodes[k];
        nodes.emplace_back(ymd(n.y, n.m, 1), n.level * (k == bumped ? scale : 1.0));
    }
    return std::make_shared<const curves::PiecewiseInflationCurve>(
        curves::PiecewiseInflationCurve::create(reference(), nodes, curves::LevelInterpolation::Linear).value());
}

// The currency selects which cash-collateral discount curve is pinned, so it has to be the bond's
// own when the bond is to be valued. Tests that only borrow the fixings can leave it at USD. A
// rate of 0.0 switches discounting off and lets values be compared as plain sums of cash.
market::MarketContext context(std::shared_ptr<const curves::PiecewiseInflationCurve> curve, double rate = kLinkerRate,
                              std::string_view currency = "USD") {
    market::MarketContext ctx(reference());
    ctx.pin_discount_arc(recipes::CollateralSpec::cash(std::string(currency)),
                         std::make_shared<const curves::FlatForwardCurve>(
                             curves::FlatForwardCurve::continuous(reference(), rate).value()));
    ctx.inflation.insert_or_assign(kIndex, std::move(curve));
    for (const auto& p : kLinkerPrints) {
        ctx.fixings_mut().insert(kIndex, ymd(p.y, p.m, 1), p.level, market::FixingProvenance::Published);
    }
    return ctx;
}

// Redemption floor, indexation style and credit entity are left at their defaults here, and the
// tests that need them set them on the returned struct before building the bond. The case's npv is
// not carried over, so cases made up inside a test can hold 0.0 there.
bonds::InflationBondStatic linker_static(const LinkerCase& c, std::uint16_t calc_type, std::string currency) {
    bonds::InflationBondStatic s;
    s.instrument_id = c.name;
    s.currency = std::move(currency);
    s.index = kIndex;
    s.base_index = c.base;
    s.real_coupon = c.coupon;
    s.indexation_lag_months = c.lag;
    s.day_count = dcf("ACT/ACT.ICMA");
    s.payment_frequency = Frequency::SemiAnnual;
    s.issue = ymd(c.iy, c.im, c.id);
    s.maturity = ymd(c.my, c.mm, c.md);
    s.calc_type = calc_type;
    return s;
}

// TIPS on the reserved TIPS code; gilts on calc type 44 (UK DMO) in GBP.
InflationLinkedBond linker_of(const LinkerCase& c) {
    // The choice rests on the case name alone: a name that does not start with GILT becomes a USD
    // bond on calc type 65001. Cases needing another calc type or currency go through
    // linker_static directly.
    const bool gilt = std::string_view(c.name).starts_with("GILT");
    return InflationLinkedBond::try_from_static(linker_static(c, gilt ? 44 : 65001, gilt ? "GBP" : "USD")).value();
}

TEST(InflationLinkedBondQuantLib, SeasonedLinkersValueAsQuantLibCpiBonds) {
    const auto curve = node_curve();
    for (const LinkerCase& c : kLinkerCases) {
        SCOPED_TRACE(c.name);
        const InflationLinkedBond bond = linker_of(c);
        // The context is rebuilt per case because its discount curve is pinned for one currency,
        // and the cases mix USD and GBP bonds.
        const auto ctx = context(curve, kLinkerRate, bond.currency());
        // Scaling the tolerance by the stored value makes it a relative one: a value near 146 may
        // be off by about 1.5e-10.
        EXPECT_NEAR(bond.npv(ctx).value().value(), c.npv, 1e-12 * std::fabs(c.npv));
    }
}

TEST(InflationLinkedBondQuantLib, ReferenceIndexIsQuantLibsLaggedFixing) {
    const auto curve = node_curve();
    const auto ctx = context(curve);
    for (const LinkerObservation& o : kLinkerObservations) {
        // The lag is a term of the bond, not an argument of reference_index, so each observation
        // needs a bond of its own. Whether to interpolate is passed in the call instead.
        LinkerCase c = kLinkerCases[0];
        c.lag = o.lag;
        const InflationLinkedBond bond =
            InflationLinkedBond::try_from_static(linker_static(c, 65001, "USD")).value();
        const Date date = ymd(o.y, o.m, o.d);
        SCOPED_TRACE(date.to_string() + " lag " + std::to_string(o.lag));
        // Compared for exact equality, so even reordering the arithmetic of the interpolation can
        // fail this line.
        EXPECT_EQ(bond.reference_index(date, o.interpolated, *curve, ctx.fixings.get()).value(), o.level);
    }
}

TEST(InflationLinkedBondTwin, IsTheFixedRateBondOnTheRealCoupon) {
    // The twin is a fixed-rate bond (checked against QuantLib from Python); here
    // its terms: face 100, the real coupon, the linker's schedule and day count.
    const InflationLinkedBond bond = linker_of(kLinkerCases[0]);
    const FixedRateBond& twin = bond.real_twin();
    EXPECT_EQ(twin.face_amount(), 100.0);
    EXPECT_EQ(twin.coupon_rate(), kLinkerCases[0].coupon);
    EXPECT_EQ(twin.yield_convention(), bonds::YieldConvention::UsStreet);
    EXPECT_EQ(twin.schedule(), bond.schedule());
    // Actual days over actual days of the coupon period: 15 January to 10 March 2025 is 54 days of
    // the 181 up to 15 July, so the half-year coupon of 0.625 has accrued about 0.18646. No index
    // ratio enters, as this is the real accrued.
    EXPECT_NEAR(bond.real_accrued(day("2025-03-10")), 100.0 * 0.0125 * 0.5 * 54.0 / 181.0, 1e-13);
}

TEST(InflationLinkedBondValuation, AFlowPaidOnTheCurveDateIsPaid) {
    const auto curve = node_curve();
    const LinkerCase& c = kLinkerCases[0];  // pays 2025-01-15 and 2025-07-15
    const InflationLinkedBond bond = linker_of(c);
    // Values the bond as of the given day, with the discount curve starting on that day and a zero
    // rate. Two neighbouring days then differ only by what was paid between them. No prints are
    // stored in this context, so the index is read from the curve alone.
    const auto on_coupon = [&](const char* date) {
        market::MarketContext ctx(day(date));
        ctx.pin_discount_arc(recipes::CollateralSpec::cash("USD"),
                             std::make_shared<const curves::FlatForwardCurve>(
                                 curves::FlatForwardCurve::continuous(day(date), 0.0).value()));
        ctx.inflation.insert_or_assign(kIndex, curve);
        return bond.npv(ctx).value().value();
    };
    // At a zero rate the value drops by exactly the indexed coupon on the day
    // it is paid, at that day's close, and not again the day after.
    const IndexRatio ratio{bond, *curve, nullptr};
    // The real half-year coupon of 0.625 times the index ratio on the payment date. The ratio is
    // built with a null fixing store to match the contexts above, which hold no prints.
    const double coupon = 100.0 * 0.0125 * 0.5 * ratio.ratio_at(day("2025-07-15")).value();
    EXPECT_NEAR(on_coupon("2025-07-14") - on_coupon("2025-07-15"), coupon, 1e-12);
    EXPECT_NEAR(on_coupon("2025-07-15"), on_coupon("2025-07-16"), 1e-12);
}

TEST(InflationLinkedBondValuation, FloorAndIndexationStyles) {
    // A fall below the base: the floor keeps the redemption at par, coupons fall.
    LinkerCase c = kLinkerCases[0];
    // A base this high pushes the index ratio at maturity below 1, which the ASSERT_LT confirms.
    // Were the ratio above 1, the floor would not bind and the differences tested below would
    // vanish or change sign.
    c.base = 1000.0;
    const auto curve = node_curve();
    const auto ctx = context(curve, 0.0);
    // An empty floor leaves the decision to the calc type, while true or false overrides it. Each
    // call builds a fresh bond from the same case, so two results differ only by the arguments
    // given.
    const auto npv_of = [&](std::uint16_t calc, std::optional<bool> floor, bonds::IndexationStyle style) {
        bonds::InflationBondStatic s = linker_static(c, calc, "USD");
        s.redemption_floor = floor;
        s.indexation_style = style;
        return InflationLinkedBond::try_from_static(s).value().npv(ctx).value().value();
    };
    const IndexRatio ratio{linker_of(c), *curve, ctx.fixings.get()};
    // 15 July 2030 is the redemption date, so r is the ratio applied to the face.
    const double r = ratio.ratio_at(ymd(2030, 7, 15)).value();
    ASSERT_LT(r, 1.0);
    const double floored = npv_of(65001, std::nullopt, bonds::IndexationStyle::CapitalIndexed);
    const double plain = npv_of(65001, false, bonds::IndexationStyle::CapitalIndexed);
    // The zero rate leaves the gap undiscounted. Were r 0.32, the floored bond would redeem 100
    // and the plain one 32, a gap of 68; the coupons are the same in both and cancel. It also
    // shows that calc type 65001 turns the floor on when none is given.
    EXPECT_NEAR(floored - plain, 100.0 * (1.0 - r), 1e-10);
    // Without a calc type the unset floor is off; interest-indexed redeems unindexed par.
    EXPECT_EQ(npv_of(65001, false, bonds::IndexationStyle::CapitalIndexed),
              npv_of(65002 /* RRB: no floor */, std::nullopt, bonds::IndexationStyle::CapitalIndexed) -
                  (npv_of(65002, std::nullopt, bonds::IndexationStyle::CapitalIndexed) - plain));
    // Interest-indexed coupons carry the same ratio as capital-indexed ones, so only the
    // redemption differs: 100 against 100 times r. The unset floor is accepted with this style,
    // whereas the explicit one below is refused.
    EXPECT_NEAR(npv_of(65001, std::nullopt, bonds::IndexationStyle::InterestIndexed) - plain, 100.0 * (1.0 - r), 1e-10);

    bonds::InflationBondStatic refused = linker_static(c, 65001, "USD");
    refused.indexation_style = bonds::IndexationStyle::InterestIndexed;
    refused.redemption_floor = true;
    EXPECT_EQ(InflationLinkedBond::try_from_static(refused).error().display(),
              "linker TIPS 2030: a redemption floor cannot combine with the interest-indexed style — "
              "interest-indexed linkers redeem unindexed par");
}

TEST(InflationLinkedBondValuation, CreditEntityWeightsFlowsBySurvival) {
    const LinkerCase& c = kLinkerCases[0];
    bonds::InflationBondStatic s = linker_static(c, 65001, "USD");
    s.credit_entity = "ACME";
    const InflationLinkedBond risky = InflationLinkedBond::try_from_static(s).value();
    const InflationLinkedBond riskless = linker_of(c);
    // The context is filled step by step, and the order matters: the first error appears with no
    // credit data, the second once a hazard curve exists but no recovery does.
    auto ctx = context(node_curve());
    EXPECT_EQ(risky.npv(ctx).error().kind, market::PricingError::Kind::MissingCredit);
    const auto survival = [&](double hazard) {
        return std::make_shared<const curves::FlatHazardCurve>(curves::FlatHazardCurve::create(reference(), hazard).value());
    };
    ctx.credit.curves["ACME"] = survival(0.0);
    // A recovery is demanded even though the hazard rate is zero and it could not change the
    // value.
    EXPECT_EQ(risky.npv(ctx).error().kind, market::PricingError::Kind::MissingRecovery);
    ctx.credit.recoveries["ACME"] = 0.4;
    // No default risk: the riskless value; some: less than it.
    EXPECT_NEAR(risky.npv(ctx).value().value(), riskless.npv(ctx).value().value(), 1e-12 * c.npv);
    ctx.credit.curves["ACME"] = survival(0.02);
    EXPECT_LT(risky.npv(ctx).value().value(), riskless.npv(ctx).value().value());
}

TEST(InflationLinkedBondValuation, ObservedMonthsHoldWhatTheFaceReadsOnDefault) {
    // A TIPS to 2034 on 13 May 2027: the July coupon reads April and May. Lost on default, the face reads February
    // and March that day and, on later dates, March and April, which have ended by then.
    bonds::InflationBondStatic s = linker_static(kLinkerCases[0], 65001, "USD");
    s.issue = ymd(2024, 7, 15);
    s.maturity = ymd(2034, 7, 15);
    s.indexation_lag_months = 3;
    const Date as_of = ymd(2027, 5, 13);
    // July less the lag of 3 months is April, and since the 15th lies inside the month, May is
    // read too. The following coupon, in January 2028, would read October and November 2027; these
    // come after the as-of month and are not listed.
    const std::vector<Date> coupon{ymd(2027, 4, 1), ymd(2027, 5, 1)};
    EXPECT_EQ(InflationLinkedBond::try_from_static(s).value().observed_months(as_of), coupon);
    s.credit_entity = "ACME";
    // Default on 13 May reads May less 3 months, February, together with March. Adding March and
    // April for later default dates and the coupon's April and May gives four months, each listed
    // once and in ascending order.
    const std::vector<Date> with_face{ymd(2027, 2, 1), ymd(2027, 3, 1), ymd(2027, 4, 1), ymd(2027, 5, 1)};
    EXPECT_EQ(InflationLinkedBond::try_from_static(s).value().observed_months(as_of), with_face);
    // An interest-indexed bond loses its face unindexed.
    s.indexation_style = bonds::IndexationStyle::InterestIndexed;
    s.redemption_floor = false;
    EXPECT_EQ(InflationLinkedBond::try_from_static(s).value().observed_months(as_of), coupon);
}

TEST(InflationLinkedBondMaterialisation, RefusesWhatItCannotObserve) {
    LinkerCase c = kLinkerCases[0];
    struct Row {
        std::uint32_t lag;
        std::uint16_t calc;
        const char* text;
    };
    // Each row breaks one rule and keeps the other terms acceptable, so the message found belongs
    // to that rule. The longest lag accepted is 120 months, hence 121. The third row goes back to
    // a lag of 3 so that the calc type is what gets refused.
    for (const Row& row : {Row{0, 65001, "a zero indexation lag cannot interpolate"},
                           Row{121, 44, "indexation lag of 121 months exceeds 120 months"},
                           Row{3, 1, "vendor calc type 1 is a fixed-bullet convention"}}) {
        c.lag = row.lag;
        auto built = InflationLinkedBond::try_from_static(linker_static(c, row.calc, "GBP"));
        ASSERT_FALSE(built.has_value());
        EXPECT_NE(built.error().display().find(row.text), std::string::npos) << built.error().display();
    }
    c.lag = 0;  // a zero lag is fine where nothing interpolates
    EXPECT_TRUE(InflationLinkedBond::try_from_static(linker_static(c, 1193, "BRL")).has_value());
}

TEST(InflationLinkedBondExDividend, GiltsGoExSevenBusinessDaysOnTheLondonCalendar) {
    const InflationLinkedBond gilt = linker_of(kLinkerCases[2]);  // coupons 22 May / 22 Nov
    // 2025-05-22 is a Thursday; seven London business days back is 2025-05-13
    // (Monday 2025-05-05 and 2025-05-26 are bank holidays, neither in the window).
    // A settlement on the ex date itself is ex.
    EXPECT_FALSE(gilt.is_ex_div(day("2025-05-12")));
    EXPECT_TRUE(gilt.is_ex_div(day("2025-05-13")));
    // From the ex date the seller keeps the coming coupon, so the accrued interest turns negative:
    // it gives the buyer back the days between settlement and 22 May.
    EXPECT_LT(gilt.real_accrued(day("2025-05-13")), 0.0);
    EXPECT_EQ(gilt.forgone_coupon_date(day("2025-05-13")), day("2025-05-22"));
    // A zero real coupon is never ex-dividend and accrues nothing.
    LinkerCase zero = kLinkerCases[2];
    zero.coupon = 0.0;
    const InflationLinkedBond strip = InflationLinkedBond::try_from_static(linker_static(zero, 44, "GBP")).value();
    // 14 May lies inside the window in which the bond with a coupon is ex-dividend, so the answer
    // here can only come from the zero coupon.
    EXPECT_FALSE(strip.is_ex_div(day("2025-05-14")));
    EXPECT_EQ(strip.real_accrued(day("2025-05-14")), 0.0);
}

TEST(InflationLinkedBondRisk, RecordedValueMatchesBumpsOfInflationNodes) {
    const LinkerCase& c = kLinkerCases[0];
    const InflationLinkedBond bond = linker_of(c);
    // Nodes of the 2030 maturity's reference months, and July 2025, which no flow observes.
    const std::size_t april_2030 = (2030 - 2004) * 12 + 3;
    // With a lag of 3 months the July 2030 flows read April and May 2030, positions 315 and 316
    // counted from January 2004. January and July payments never read a July level, so position
    // 258, July 2025, should have no effect.
    const std::vector<std::size_t> probes{april_2030, april_2030 + 1, 12 * 21 + 6};
    const std::vector<double> rows = with_recording_tape([&](Tape& tape) {
                                         // The shared curve is const, so a copy is made whose
                                         // nodes can be registered as tape inputs. Registration
                                         // has to come before the valuation, or the tape would not
                                         // link the value to the nodes.
                                         auto armed = std::make_shared<curves::PiecewiseInflationCurve>(*node_curve());
                                         const auto nodes = armed->register_nodes_as_inputs();
                                         auto ctx = context(armed);
                                         ActiveReal v = bond.npv(ctx).value();
                                         seed_and_sweep(tape, v);
                                         std::vector<double> out;
                                         // Adjoints are read after the sweep and while the tape
                                         // still exists; only plain doubles leave the lambda.
                                         for (std::size_t k : probes) out.push_back(tape.adjoint(nodes[k].slot()));
                                         return out;
                                     }).value();
    std::vector<double> bumped;
    for (std::size_t k : probes) {
        const double h = 1e-6;
        const double up = bond.npv(context(node_curve(1.0 + h, k))).value().value();
        const double down = bond.npv(context(node_curve(1.0 - h, k))).value().value();
        // The bump is relative but the adjoint is per index point, so the divisor includes the
        // node's level. At a level of 300, h moves it by 0.0003 each way and the difference is
        // divided by 0.0006.
        bumped.push_back((up - down) / (2.0 * h * kLinkerNodes[k].level));
    }
    testing::expect_rows_match(rows, bumped);
    // Guards against agreement by emptiness: two sets of zeros would match each other too. The
    // unobserved node must give exactly zero, not merely something small.
    EXPECT_NE(rows[0], 0.0);
    EXPECT_EQ(rows[2], 0.0);
}

TEST(InflationLinkedBondRisk, ArmedContextReportsThePrintsItReads) {
    // The 3-month gilt's March 2025 coupon reads the December and January prints.
    const InflationLinkedBond gilt = linker_of(kLinkerCases[3]);
    const auto ctx = context(node_curve(), kLinkerRate, "GBP");
    const market::RiskVector rows = with_recording_tape([&](Tape& tape) {
                                        // Arming yields a second context whose inputs are recorded
                                        // on the tape. The original stays unarmed and serves as
                                        // the starting point for the bumps below. Risk is
                                        // collected after the sweep and before the tape goes away.
                                        const market::MarketContext armed = ctx.arm();
                                        ActiveReal v = gilt.npv(armed).value();
                                        seed_and_sweep(tape, v);
                                        return armed.collect_risk(tape).value();
                                    }).value();
    int prints = 0;
    for (const market::RiskRow& row : rows) {
        const auto* fixing = std::get_if<market::MarketInputId::Fixing>(&row.id.value);
        // The risk vector also holds rows for other market inputs; get_if gives null for those and
        // they are passed over.
        if (!fixing) continue;
        ++prints;
        const double stored = *ctx.fixings->get(kIndex, fixing->date);
        const auto bumped = [&](double h) {
            // Each bump works on a new copy of the context and replaces the print with the stored
            // level plus h, so the up and down moves do not add up.
            auto moved = ctx;
            moved.fixings_mut().insert(kIndex, fixing->date, stored + h, market::FixingProvenance::Published);
            return gilt.npv(moved).value().value();
        };
        // The value is linear in a print: a wide bump keeps the difference
        // clear of the rounding of two values near 146.
        EXPECT_NEAR(row.value, (bumped(1e-2) - bumped(-1e-2)) / 2e-2, 1e-7 * std::fabs(row.value))
            << fixing->date.to_string();
        EXPECT_LE(fixing->date, ymd(2025, 1, 1));
    }
    // Without this count the loop would pass even if no print had been reported at all.
    EXPECT_EQ(prints, 2);
}

// Street analytics against TreasuryDirect's published index ratios of the
// 2.375% TIPS due 15 January 2017 (series A-2017, Ref CPI on the dated date
// 201.66452), from the BLS CPI-U (NSA) prints of October 2007 to April 2008.
TEST(LinkerStreetAnalytics, TipsIndexRatiosAreTheTreasurysPublishedOnes) {
    // Built directly rather than through linker_of; the trailing 0.0 fills the npv field, which
    // this test does not read.
    LinkerCase c{"912828GD6", 2007, 1, 15, 2017, 1, 15, 0.02375, 201.66452, 3, 0.0};
    const InflationLinkedBond bond = InflationLinkedBond::try_from_static(linker_static(c, 65001, "USD")).value();
    // A single node of 150 in January 1990 keeps the curve away from the answers. The months
    // needed are all in the store, and a ratio taken from that node would be about 0.744 instead
    // of a value above 1.03.
    const auto far = std::make_shared<const curves::PiecewiseInflationCurve>(
        curves::PiecewiseInflationCurve::create(ymd(2008, 1, 1), {{ymd(1990, 1, 1), 150.0}},
                                                curves::LevelInterpolation::Linear)
            .value());
    market::FixingStore store;
    const std::pair<Date, double> cpi_u[] = {{ymd(2007, 10, 1), 208.936}, {ymd(2007, 11, 1), 210.177},
                                             {ymd(2007, 12, 1), 210.036}, {ymd(2008, 1, 1), 211.080},
                                             {ymd(2008, 2, 1), 211.693},  {ymd(2008, 3, 1), 213.528},
                                             {ymd(2008, 4, 1), 214.823}};
    for (const auto& [month, level] : cpi_u) store.insert(kIndex, month, level, market::FixingProvenance::Published);
    const LinkerIndexData data{&store, *far};
    const std::pair<Date, double> published[] = {
        {ymd(2008, 1, 1), 1.03606}, {ymd(2008, 1, 2), 1.03626}, {ymd(2008, 1, 15), 1.03884},
        {ymd(2008, 2, 1), 1.04221}, {ymd(2008, 2, 2), 1.04219}, {ymd(2008, 3, 1), 1.04151},
        {ymd(2008, 4, 1), 1.04669}, {ymd(2008, 5, 1), 1.04973}, {ymd(2008, 6, 1), 1.05883},
        {ymd(2008, 7, 1), 1.06525},
    };
    for (const auto& [date, ratio] : published) {
        // Exact equality works because index_ratio rounds to five decimals. For 2 January 2008 the
        // index is 208.936 plus 1/31 of the rise to 210.177, about 208.97603; divided by 201.66452
        // this is 1.036256, rounded to 1.03626. Where November's 210.177 gives way to December's
        // 210.036, the ratio falls from one day to the next.
        EXPECT_EQ(linker::index_ratio(bond, date, data).value(), ratio) << date.to_string();
    }
}

// TreasuryDirect's daily Ref CPI of 2006 (CPI-U Oct 2005 199.2, Nov 197.6,
// Dec 196.8, Jan 2006 198.3): the unrounded reference index agrees to its
// five published decimals, and the first of a month reads one print exactly.
TEST(LinkerStreetAnalytics, ReferenceIndexIsTheTreasurysDailyRefCpi) {
    LinkerCase c{"TIPS", 2004, 1, 15, 2014, 1, 15, 0.02, 180.0, 3, 0.0};
    const InflationLinkedBond bond = InflationLinkedBond::try_from_static(linker_static(c, 65001, "USD")).value();
    const auto far = std::make_shared<const curves::PiecewiseInflationCurve>(
        curves::PiecewiseInflationCurve::create(ymd(2006, 1, 1), {{ymd(1990, 1, 1), 150.0}},
                                                curves::LevelInterpolation::Linear)
            .value());
    market::FixingStore store;
    for (const auto& [month, level] : {std::pair{ymd(2005, 10, 1), 199.2}, std::pair{ymd(2005, 11, 1), 197.6},
                                       std::pair{ymd(2005, 12, 1), 196.8}, std::pair{ymd(2006, 1, 1), 198.3}}) {
        store.insert(kIndex, month, level, market::FixingProvenance::Published);
    }
    const std::pair<Date, double> published[] = {{ymd(2006, 1, 1), 199.2},      {ymd(2006, 1, 2), 199.14839},
                                                 {ymd(2006, 1, 15), 198.47742}, {ymd(2006, 2, 2), 197.57143},
                                                 {ymd(2006, 3, 2), 196.84839},  {ymd(2006, 3, 17), 197.57419}};
    for (const auto& [date, ref_cpi] : published) {
        // For 15 January 2006 the lag of 3 months leads to October and November 2005: 199.2 plus
        // 14/31 of the fall of 1.6 is 198.47742. The denominator is the number of days in the
        // settlement month, so 2 February uses 1/28.
        const double ri = bond.reference_index(date, true, *far, &store).value();
        // Half a unit of the fifth decimal, the most that rounding can take from the published
        // figure.
        EXPECT_NEAR(ri, ref_cpi, 5e-6) << date.to_string();
    }
}

TEST(LinkerStreetAnalytics, FamiliesRefuseOtherConventions) {
    const auto curve = node_curve();
    const auto ctx = context(curve);
    const LinkerIndexData data{ctx.fixings.get(), *curve};
    const InflationLinkedBond gilt8 = linker_of(kLinkerCases[2]);
    EXPECT_EQ(linker::invoice(gilt8, 100.0, reference(), data).error().display(),
              "this entry point serves the 3-month-lag settlement (8-month-lag gilts invoice in money terms) family; "
              "the bond's convention is UK DMO — use its own family's functions");
    LinkerCase c = kLinkerCases[0];
    bonds::InflationBondStatic none = linker_static(c, 65001, "USD");
    // The bond still builds without a calc type and can be valued, but the quoting functions have
    // no convention to follow and report that as an error kind of its own.
    none.calc_type.reset();
    const InflationLinkedBond plain = InflationLinkedBond::try_from_static(none).value();
    EXPECT_EQ(linker::index_ratio(plain, reference(), data).error().kind,
              LinkerAnalyticsError::Kind::NoStreetConvention);
    const InflationLinkedBond ntnb = InflationLinkedBond::try_from_static(linker_static(c, 1193, "BRL")).value();
    EXPECT_EQ(linker::real_price_from_yield(ntnb, 0.05, reference(), bonds::PriceBasis::Clean, nullptr, {})
                  .error()
                  .display(),
              "this entry point serves the real-yield (TIPS/RRB/DMO) family; the bond's convention is ANBIMA "
              "BUS/252 — use its own family's functions");
    // Same function as above, now on a bond of a family it does serve. An 8-month-lag gilt gets
    // this far and fails only because no index data was supplied.
    EXPECT_EQ(linker::real_price_from_yield(gilt8, 0.01, reference(), bonds::PriceBasis::Clean, nullptr, {})
                  .error()
                  .display(),
              "the UK DMO 8-month-lag clean price needs index data (published fixings and an inflation curve) — "
              "supply them (from Python, pass a market context)");
}

TEST(LinkerStreetAnalytics, RealYieldRoundTripsAndInvoiceIndexesTheRealPrice) {
    const auto curve = node_curve();
    const auto ctx = context(curve);
    const LinkerIndexData data{ctx.fixings.get(), *curve};
    const InflationLinkedBond tips = linker_of(kLinkerCases[1]);
    const Date settlement = day("2025-03-11");
    const double clean = linker::real_price_from_yield(tips, 0.021, settlement, bonds::PriceBasis::Clean, nullptr, {}).value();
    // The real clean price is the nominal price of the fixed-rate twin less real accrued, so
    // adding the accrued back must give the twin's dirty price at the same yield.
    EXPECT_NEAR(clean + tips.real_accrued(settlement),
                bond_functions::street_dirty_price(tips.real_twin(), settlement, 0.021).value(), 1e-12);
    EXPECT_NEAR(linker::real_yield_from_price(tips, clean, settlement, nullptr, {}).value(), 0.021, 1e-10);
    const auto inv = linker::invoice(tips, clean, settlement, data).value();
    // The index ratio multiplies clean price and accrued together, and it is the ratio rounded to
    // five decimals, as the next check shows. Using an unrounded ratio would miss the invoice
    // amount.
    EXPECT_NEAR(inv.dirty, inv.index_ratio * (clean + tips.real_accrued(settlement)), 1e-12);
    EXPECT_EQ(inv.index_ratio, std::round(inv.index_ratio * 1e5) / 1e5);

    // 8-month gilts: the money price round-trips through its own search.
    const InflationLinkedBond gilt8 = linker_of(kLinkerCases[2]);
    const double money = linker::uk_money_dirty_from_real_yield(gilt8, settlement, data, {}, 0.012).value();
    EXPECT_NEAR(linker::uk_real_yield_from_money_dirty(gilt8, settlement, data, {}, money).value(), 0.012, 1e-10);
    // A price that no yield in the search range can produce comes back as an error, not as the
    // yield at the edge of the range.
    const auto unreachable = linker::uk_real_yield_from_money_dirty(gilt8, settlement, data, {}, 1e6);
    ASSERT_FALSE(unreachable.has_value());
    EXPECT_NE(unreachable.error().display().find("outside the reachable range"), std::string::npos);
}

TEST(LinkerStreetAnalytics, AustralianPriceFollowsTheKtFormula) {
    // A quarterly capital-indexed bond on calc type 175 (7 calendar days ex).
    bonds::InflationBondStatic s = linker_static(kLinkerCases[0], 175, "AUD");
    // Quarterly from 21 February 2020, so interest falls on the 21st of February, May, August and
    // November.
    s.payment_frequency = Frequency::Quarterly;
    s.issue = ymd(2020, 2, 21);
    s.maturity = ymd(2030, 2, 21);
    s.real_coupon = 0.025;
    const InflationLinkedBond bond = InflationLinkedBond::try_from_static(s).value();
    const auto curve = node_curve();
    const auto ctx = context(curve, kLinkerRate, "AUD");
    const LinkerIndexData data{ctx.fixings.get(), *curve};
    const Date settlement = ymd(2025, 3, 10);  // in [2025-02-21, 2025-05-21)
    const AustralianSnapshot snap = linker::australian_snapshot(bond, settlement, data, 1.25).value().value();
    // Counts the interest periods after the next payment: 21 May 2025 to 21 February 2030 is 19
    // quarters. The next payment itself is 72 days away in a period of 89 days, and g is a quarter
    // of the yearly 2.5 per 100, 0.625.
    EXPECT_EQ(snap.n, 19u);
    EXPECT_NEAR(snap.f_over_d, 72.0 / 89.0, 1e-15);
    EXPECT_EQ(snap.g, 0.625);
    EXPECT_FALSE(snap.ex_interest);
    const double i = 0.012 / 4.0;
    const double v = 1.0 / (1.0 + i);
    const double vn = std::pow(v, 19.0);
    // The redemption is discounted over 19 periods; the coupons are the next one, counted as 1,
    // plus an annuity of the 19 after it. The power of f_over_d then brings everything from the
    // next payment date back to settlement, and kt_adjusted indexes the result.
    const double expected =
        snap.kt_adjusted * std::pow(v, snap.f_over_d) * (100.0 * vn + 0.625 * (1.0 + (1.0 - vn) / i)) / 100.0;
    const double price = linker::australian_price_from_real_yield(bond, 0.012, settlement, 1.25, data).value();
    EXPECT_EQ(price, std::round(expected * 1000.0) / 1000.0);
    const double y = linker::australian_real_yield_from_price(bond, price, settlement, 1.25, data).value();
    // The price is rounded to three decimals, so a small band of yields leads to the same price
    // and the yield found need not be 0.012 exactly. What must hold is that it prices back to the
    // same rounded figure.
    EXPECT_EQ(linker::australian_price_from_real_yield(bond, y, settlement, 1.25, data).value(), price);
    // After the last interest date nothing is left: the price is 0, the yield an error.
    EXPECT_EQ(linker::australian_price_from_real_yield(bond, 0.01, ymd(2030, 3, 1), 1.25, data).value(), 0.0);
    EXPECT_FALSE(linker::australian_real_yield_from_price(bond, 100.0, ymd(2030, 3, 1), 1.25, data).has_value());
}

TEST(LinkerStreetAnalytics, UkMoneyAccruedReadsThePrintOfTheNextCouponsMonth) {
    const InflationLinkedBond gilt8 = linker_of(kLinkerCases[2]);  // coupons 22 May / 22 Nov, lag 8
    const auto curve = node_curve();
    auto ctx = context(curve, kLinkerRate, "GBP");
    const Date settlement = ymd(2025, 3, 10);
    const double real = gilt8.real_accrued(settlement);
    // The May 2025 coupon's month less 8 months is September 2024, which is printed.
    const double print = *ctx.fixings->get(kIndex, ymd(2024, 9, 1));
    const LinkerIndexData data{ctx.fixings.get(), *curve};
    // Money accrued is the real accrued scaled by a single print over the base, with no
    // interpolation between months.
    EXPECT_NEAR(linker::uk_money_accrued(gilt8, settlement, data, {}).value(), print / kLinkerCases[2].base * real,
                1e-12);
    // Without the print the ratio projects the latest print at the assumed inflation.
    market::FixingStore none;
    const LinkerIndexData projected{&none, *curve};
    // Half-year factor at 3% yearly inflation, the rate assumed when the assumptions argument is
    // left empty.
    const double u = std::pow(1.03, -0.5);
    // With an empty store the latest level comes from the curve at February 2025, the month before
    // settlement. Months are counted from zero, so the exponent covers 24301 - 24296 = 5 months
    // back to September 2024, and the level is scaled by 1.03 to the power -5/12, about 0.9878.
    const double a = curve->index_level(ymd(2025, 2, 1)).value() / kLinkerCases[2].base *
                     std::pow(u, 2.0 * (2025 * 12 + 1 - (2024 * 12 + 8)) / 12.0);
    EXPECT_NEAR(linker::uk_money_accrued(gilt8, settlement, projected, {}).value(), a * real, 1e-12);
}

}  // namespace
}  // namespace zadezozad::instruments
