/*
 * Checks how a CalibrationSystem turns helpers into curves and how it reports failure. Helpers are
 * sorted into a discount group and forward groups by index, the system picks a staged
 * pillar-by-pillar solve or a joint least-squares solve, and calibrate or calibrate_lm returns the
 * curves or an error. Solved curves are compared with rates that follow by simple addition from
 * the quotes, while failures are compared with their full message, so changing a message means
 * changing it here. Small helper classes defined between the tests misbehave on purpose to reach
 * failure paths that ordinary quotes do not.
 */
#include "curves/calibration_core/calibration_system.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "curves/calibration_core/least_squares.hpp"
#include "statics/fx/exchange_rate_manager.hpp"
#include "test_rate_helpers.hpp"

namespace zadezozad::curves {
namespace {

using testing::BasisHelper;
using testing::DepositHelper;
using testing::FxForwardHelper;
using testing::StuckHelper;
using testing::ymd;
using testing::ZeroRateHelper;

// The four pillar dates ascend, at roughly half a year, one, two and five years after the
// reference date. Several expected messages spell these dates out, so moving one also means
// editing text below.
const Date kRef = ymd(2026, 1, 5);
const Date kD1 = ymd(2026, 7, 6);
const Date kD2 = ymd(2027, 1, 5);
const Date kD3 = ymd(2028, 1, 5);
const Date kD4 = ymd(2031, 1, 6);

// A zero-rate quote states the rate of its curve at its own date, so the solved rate at that
// pillar should equal q.
SharedHelper zero(Date d, double q, CurveRole role = CurveRole::discount()) {
    return std::make_shared<ZeroRateHelper>(d, q, std::move(role));
}
SharedHelper fwd(Date d, double q, const char* index) { return zero(d, q, CurveRole::forward(index)); }

CalibrationSystem make_system(Interpolation scheme = Interpolation::LogLinear) {
    return CalibrationSystem(kRef, scheme, Extrapolation::Flat);
}

// Two discount pillars and three SOFR-like forward pillars.
CalibrationSystem two_curve_system() {
    // Default weights, no custom pillars and no curve reading another: the routing test needs this
    // system to start on the staged route, then adds one feature at a time.
    auto system = make_system();
    system.add_helper(zero(kD1, 0.03)).add_helper(zero(kD2, 0.031)).add_helper(zero(kD4, 0.033));
    system.add_helper(fwd(kD1, 0.035, "IDX-A")).add_helper(fwd(kD2, 0.036, "IDX-A")).add_helper(fwd(kD4, 0.037, "IDX-A"));
    return system;
}

// Two pillars suffice: with equal zero rates the log discount factor is a straight line in time,
// and log-linear interpolation returns the same rate at dates in between, such as kD2.
PiecewiseDiscountCurve flat_curve(double rate) {
    const std::vector<std::pair<Date, double>> pillars = {{kD1, rate}, {kD4, rate}};
    return PiecewiseDiscountCurve::from_zero_rates(kRef, pillars, Interpolation::LogLinear).value();
}

// Maps success to "<ok>" so that one string comparison covers both outcomes, and an unexpected
// success shows up as readable text.
std::string error_text(const auto& result) { return result ? std::string("<ok>") : result.error().display(); }

TEST(CalibrationSystem, SelfDiscountingMovesHelpersBehindTheDiscountHelpers) {
    // The helpers are kept in named variables because the checks below compare shared pointers:
    // the same objects must be moved, in the same order.
    auto d = zero(kD1, 0.03);
    auto e1 = fwd(kD2, 0.031, "EUR-ESTR");
    auto e2 = fwd(kD3, 0.032, "EUR-ESTR");
    auto system = make_system();
    system.add_helper(d).add_weighted_helper(e1, 1.0).add_weighted_helper(e2, 0.5);
    // The declaration comes after e1 and e2 were filed as a forward group, so it has to move them,
    // weights included. Declaring the index a second time must change nothing.
    system = std::move(system).with_self_discounting("EUR-ESTR").with_self_discounting("EUR-ESTR");
    EXPECT_EQ(system.discount_helpers(), (std::vector<SharedHelper>{d, e1, e2}));
    EXPECT_EQ(system.discount_weights(), (std::vector<double>{1.0, 1.0, 0.5}));
    EXPECT_TRUE(system.forward_groups().empty());
    EXPECT_TRUE(system.forward_weights().empty());
    // Once the index is declared, a new helper on it goes straight to the discount group.
    auto e3 = fwd(kD4, 0.033, "EUR-ESTR");
    system.add_helper(e3);
    EXPECT_EQ(system.discount_helpers().back(), e3);
    EXPECT_TRUE(system.solves_index("EUR-ESTR"));
    EXPECT_EQ(system.self_discounting_indices(), std::vector<std::string>{"EUR-ESTR"});
}

TEST(CalibrationSystem, RoutingRule) {
    EXPECT_FALSE(two_curve_system().needs_least_squares());
    // Each entry changes one thing, and the loop starts from a fresh system each time, so a route
    // cannot pass because of a change made by an earlier entry.
    const std::vector<std::pair<const char*, std::function<void(CalibrationSystem&)>>> routes = {
        {"pillars", [](CalibrationSystem& s) { s.pillars = std::vector<Date>{kD1, kD4}; }},
        {"smoothing", [](CalibrationSystem& s) { s.smoothing = 0.1; }},
        {"split", [](CalibrationSystem& s) { s.split = SplitSpec{kD2, Interpolation::LinearZero}; }},
        {"base", [](CalibrationSystem& s) { s.base = std::make_shared<PiecewiseDiscountCurve>(flat_curve(0.01)); }},
        {"discount weight", [](CalibrationSystem& s) { s.add_weighted_helper(zero(kD3, 0.032), 0.5); }},
        {"forward weight", [](CalibrationSystem& s) { s.add_weighted_helper(fwd(kD3, 0.032, "IDX-A"), 2.0); }},
        {"co-solved read",
         [](CalibrationSystem& s) { s.add_helper(std::make_shared<BasisHelper>(kD2, 0.001, "IDX-B", "IDX-A")); }},
    };
    for (const auto& [name, change] : routes) {
        auto system = two_curve_system();
        change(system);
        EXPECT_TRUE(system.needs_least_squares()) << name;
    }
    // A basis helper whose peer is not solved here keeps the staged route.
    auto system = two_curve_system();
    // IDX-B is solved here but the curve it reads, IDX-Z, is not, so there is nothing to solve
    // jointly. Only the IDX-A case above needs both curves at once.
    system.add_helper(std::make_shared<BasisHelper>(kD2, 0.001, "IDX-B", "IDX-Z"));
    EXPECT_FALSE(system.has_co_solved_reads());
}

TEST(CalibrationSystem, SelfDiscountingValidation) {
    auto two_groups = make_system();
    // No helper belongs to EUR-ESTR or to a discount curve, and with two other indices present
    // neither can be singled out as the discounting one.
    two_groups.add_helper(fwd(kD1, 0.03, "IDX-A")).add_helper(fwd(kD1, 0.03, "IDX-B"));
    two_groups = std::move(two_groups).with_self_discounting("EUR-ESTR");
    EXPECT_EQ(error_text(two_groups.calibrate()),
              "index \"EUR-ESTR\" is declared self-discounting, but no helper pins a discount curve and 2 other "
              "forward indices are present, so which curve it would be is unspecified");

    // With a single forward group the choice is clear, since that group's curve also serves for
    // discounting, so the same declaration is accepted.
    auto one_group = make_system();
    one_group.add_helper(fwd(kD1, 0.03, "IDX-A"));
    one_group = std::move(one_group).with_self_discounting("EUR-ESTR");
    EXPECT_TRUE(one_group.validate_self_discounting());

    auto with_peer = two_curve_system();
    with_peer = std::move(with_peer).with_self_discounting("EUR-ESTR");
    // An index declared self-discounting is projected from the discount curve, so a peer curve for
    // the same index conflicts with it.
    with_peer.peers = PeerCurves().with_forward("EUR-ESTR", flat_curve(0.02));
    EXPECT_EQ(error_text(with_peer.calibrate_lm()),
              "index \"EUR-ESTR\" is declared self-discounting, but a peer forward curve for it is also attached — "
              "the projection would have two answers");
}

TEST(CalibrationSystem, PeersAndFxAreCheckedBeforeSolving) {
    auto basis = two_curve_system();
    basis.add_helper(std::make_shared<BasisHelper>(kD2, 0.001, "IDX-B", "IDX-Z"));
    EXPECT_EQ(error_text(basis.calibrate()), "required peer curve not found: IDX-Z");

    const auto eur = time::Currency::of("EUR");
    const auto usd = time::Currency::of("USD");
    auto fx = make_system();
    // The missing inputs are supplied one at a time below, and each calibrate call must name the
    // next one: the EUR curve, then the FX rates, then a conversion path.
    fx.add_helper(std::make_shared<FxForwardHelper>(kD2, 1.1, eur, usd));
    EXPECT_EQ(error_text(fx.calibrate()), "required peer curve not found: EUR");
    fx.peers = PeerCurves().with_discount(eur, flat_curve(0.02));
    EXPECT_EQ(error_text(fx.calibrate()), "required peer curve not found: fx");
    fx::ExchangeRateManager book;
    // Only a GBP to USD rate at first, so rates are attached but EUR cannot be reached.
    book.add(fx::ExchangeRate::create(time::Currency::of("GBP"), usd, 1.3).value());
    fx.fx = std::make_shared<const fx::ExchangeRateManager>(book);
    EXPECT_EQ(error_text(fx.calibrate()), "no FX conversion path from EUR to USD");
    book.add(fx::ExchangeRate::create(eur, usd, 1.1).value());
    // The system holds a manager constructed from book earlier, so after adding a rate to book a
    // new one has to be attached.
    fx.fx = std::make_shared<const fx::ExchangeRateManager>(book);
    const auto solved = fx.calibrate();
    ASSERT_TRUE(solved) << error_text(solved);
    // Outright = spot x DF_EUR / DF_USD at the spot itself: the two curves agree.
    EXPECT_NEAR(solved->discount().zero_rate(kD2).value(), 0.02, 1e-12);
}

TEST(CalibrationSystem, GridCollapsesEqualPillars) {
    const Date a = ymd(2027, 1, 4);
    const Date b = ymd(2026, 7, 2);
    const std::vector<SharedHelper> helpers = {zero(a, 0.03), zero(b, 0.03), zero(a, 0.03)};
    // Date a occurs twice and comes first in the input, so the default grid has to be both sorted
    // and free of repeats.
    EXPECT_EQ(make_system().grid_for(helpers), (std::vector<Date>{b, a}));
    auto custom = make_system();
    custom.pillars = std::vector<Date>{kD4, kD1};
    // A custom grid is returned just as given, even in descending order; rejecting a bad order is
    // left to calibrate.
    EXPECT_EQ(custom.grid_for(helpers), (std::vector<Date>{kD4, kD1}));
}

TEST(CalibrationSystem, StagedErrors) {
    // Builds a system from the listed helpers in the order given, solves it and returns the
    // message, so each case below is a single comparison.
    const auto with = [](std::vector<SharedHelper> helpers, Interpolation scheme = Interpolation::LogLinear) {
        auto system = make_system(scheme);
        for (auto& h : helpers) system.add_helper(h);
        return error_text(system.calibrate());
    };
    EXPECT_EQ(with({}), "bootstrap has no helpers");
    EXPECT_EQ(with({fwd(kD1, 0.03, "IDX-A"), fwd(kD1, 0.03, "IDX-B")}),
              "multi-curve system has forward helpers but no discount helpers");
    // The clashing quotes are not neighbours in the input, and the message still has to find both
    // and give their values.
    EXPECT_EQ(with({zero(kD2, 0.03), zero(kD1, 0.03), zero(kD2, 0.04)}),
              "two helpers pin the same pillar date 2027-01-05 — the exact-fit contract is one quote per pillar: the "
              "helper quoted 0.03 and the helper quoted 0.04");
    // A helper no curve can start from is named with its quote and the cause,
    // not reported as an ordering fault.
    EXPECT_EQ(with({zero(kRef, 0.03), zero(kD1, 0.03)}),
              "the helper quoted 0.03 with pillar 2026-01-05 is on or before the curve's reference date 2026-01-05");
    // A rate of 1e6 over about half a year needs a discount factor near exp(-500000), which
    // underflows to zero in double precision and has no logarithm to solve for.
    EXPECT_EQ(with({zero(kD1, 1e6)}), "no solution for quote 1000000.0 of the helper with pillar 2026-07-06: it implies a "
                                      "discount factor of 0.0, which no curve can reach");
    EXPECT_EQ(with({zero(kD1, 0.03)}, Interpolation::ForwardFlat),
              "interpolation forwardflat cannot be calibrated by the sequential bootstrap: a step scheme holds the "
              "forward constant across the segment, so the pillar being solved does not move the instrument maturing "
              "at it and the Newton step is singular");
    EXPECT_EQ(with({zero(kD1, 0.03)}, Interpolation::BackwardFlat).substr(0, 33), "interpolation backwardflat cannot");
    EXPECT_EQ(with({zero(kD1, 0.03)}, Interpolation::ConvexMonotone),
              "interpolation convexmonotone cannot be calibrated by the sequential bootstrap: the Hagan-West "
              "interpolant is non-local in the forward direction — the segment before a pillar depends on the "
              "pillar after it, which a sequential front-to-back solve has not yet determined");
    // Newton has no guard of its own: a zero derivative or a NaN residual
    // ends the solve at that pillar.
    EXPECT_EQ(with({zero(kD1, 0.03), std::make_shared<StuckHelper>(kD2, 0.03, 0.02)}),
              "pillar solve did not converge at 2027-01-05");
    EXPECT_EQ(with({zero(kD1, 0.03), std::make_shared<StuckHelper>(kD2, 0.03, NAN)}),
              "pillar solve did not converge at 2027-01-05");
}

// Exact whenever it is recorded (the Newton passes), NaN when it is not (the
// re-sweep checks): a NaN residual must count as a miss there.
class NanWhenUnrecorded final : public testing::TestHelper {
public:
    using TestHelper::TestHelper;
    ActiveReal implied_quote(const HelperCurves& c) const override {
        // The active tape tells the two kinds of call apart: with a recording open the helper
        // gives the true zero rate and Newton converges, without one it gives NaN.
        if (!active_tape_or_null()) return ActiveReal(NAN);
        return testing::zero_rate_on(c.projection_curve(), pillar_);
    }
    // What it reads when recorded.
    CurveReads curve_reads(const HelperCurves&) const override { return {{pillar_}, {}, {}}; }
};

TEST(CalibrationSystem, NanResidualIsAMissInTheResweep) {
    auto system = make_system();
    system.add_helper(zero(kD1, 0.03)).add_helper(std::make_shared<NanWhenUnrecorded>(kD2, 0.03, CurveRole::discount()));
    // Comparisons with NaN are false, so a check that only asks whether the miss exceeds a
    // tolerance would accept this helper. The message must report the NaN instead.
    EXPECT_EQ(error_text(system.calibrate()),
              "calibration re-sweep did not reach exact fit: the helper at 2027-01-05 still misses its quote by NaN");
}

TEST(CalibrationSystem, PeerNotSolvedHereIsReadFromThePeerCurves) {
    // On the least-squares route a basis helper whose peer index is attached
    // (not solved here) reads that peer, not the discount slot.
    auto system = make_system();
    // The weight of 0.5 is there only to select the least-squares route; it does not stop either
    // quote from being met.
    system.add_weighted_helper(zero(kD1, 0.03), 0.5).add_helper(zero(kD4, 0.03));
    system.add_helper(std::make_shared<BasisHelper>(kD2, 0.001, "IDX-B", "IDX-Z"));
    system.add_helper(std::make_shared<BasisHelper>(kD4, 0.001, "IDX-B", "IDX-Z"));
    system.peers = PeerCurves().with_forward("IDX-Z", flat_curve(0.05));
    ASSERT_TRUE(system.needs_least_squares());
    const auto curves = system.calibrate();
    ASSERT_TRUE(curves) << error_text(curves);
    // The IDX-Z peer is flat at 0.05 and the basis quote adds 0.001, giving 0.051. Reading the
    // discount curve by mistake would give 0.031.
    EXPECT_NEAR(curves->forward("IDX-B")->zero_rate(kD2).value(), 0.051, 1e-12);

    // A self-discounting peer is the discount curve solved alongside.
    auto telescoped = make_system();
    // Declared before any helper is added, so the IDX-Z helpers below go directly to the discount
    // group and IDX-B reads a curve solved in the same system.
    telescoped = std::move(telescoped).with_self_discounting("IDX-Z");
    telescoped.add_helper(fwd(kD1, 0.03, "IDX-Z")).add_helper(fwd(kD4, 0.03, "IDX-Z"));
    telescoped.add_helper(std::make_shared<BasisHelper>(kD2, 0.001, "IDX-B", "IDX-Z"));
    telescoped.add_helper(std::make_shared<BasisHelper>(kD4, 0.001, "IDX-B", "IDX-Z"));
    ASSERT_TRUE(telescoped.has_co_solved_reads());
    const auto joint = telescoped.calibrate();
    ASSERT_TRUE(joint) << error_text(joint);
    EXPECT_NEAR(joint->forward("IDX-B")->zero_rate(kD2).value(), 0.031, 1e-12);
    // Compares addresses: the index is served by the discount curve itself, not by an equal copy.
    EXPECT_EQ(joint->forward("IDX-Z"), &joint->discount());
}

TEST(CalibrationSystem, SingleForwardGroupDiscountsItself) {
    auto system = make_system();
    // The later pillar is added first, so the solve must not depend on the order of insertion.
    system.add_helper(fwd(kD2, 0.03, "IDX-A")).add_helper(fwd(kD1, 0.029, "IDX-A"));
    const auto curves = system.calibrate();
    ASSERT_TRUE(curves) << error_text(curves);
    // One slot serves both purposes. It keeps the forward role and label, and discount() falls
    // back to it.
    ASSERT_EQ(curves->slots.size(), 1u);
    EXPECT_EQ(curves->slots[0].role, CurveRole::forward("IDX-A"));
    EXPECT_EQ(curves->slots[0].label, "IDX-A");
    EXPECT_EQ(curves->forward("IDX-A"), &curves->discount());
    EXPECT_NEAR(curves->discount().zero_rate(kD2).value(), 0.03, 1e-13);
    EXPECT_FALSE(curves->discount_held_fixed);
}

TEST(CalibrationSystem, FixedDiscountCurve) {
    const auto fixed = flat_curve(0.02);
    auto system = make_system();
    system.fixed_discount = fixed;
    // A fixed curve is an input and not a quote, so on its own it leaves nothing to solve.
    EXPECT_EQ(error_text(system.calibrate()), "bootstrap has no helpers");
    // IDX-B is added before IDX-A, but the slots come out as discount, IDX-A, IDX-B.
    system.add_helper(std::make_shared<DepositHelper>(kD2, 0.04, CurveRole::forward("IDX-B")));
    system.add_helper(std::make_shared<DepositHelper>(kD1, 0.03, CurveRole::forward("IDX-A")));
    const auto curves = system.calibrate();
    ASSERT_TRUE(curves) << error_text(curves);
    ASSERT_EQ(curves->slots.size(), 3u);
    // Comparing the debug text shows that the supplied curve passes through the solve unchanged.
    EXPECT_EQ(curves->slots[0].curve.debug(), fixed.debug());
    EXPECT_EQ(curves->slots[1].label, "IDX-A");
    EXPECT_EQ(curves->slots[2].label, "IDX-B");
    EXPECT_TRUE(curves->discount_held_fixed);

    // On the Jacobian route the fixed curve keeps its slot but owns no rows.
    const auto lm = system.calibrate_lm();
    ASSERT_TRUE(lm) << error_text(lm);
    EXPECT_EQ(lm->first.slots[0].curve.debug(), fixed.debug());
    EXPECT_TRUE(lm->first.discount_held_fixed);
    // Two rows for three slots: one pillar for each forward curve. Code that maps Jacobian rows to
    // slots has to skip the fixed discount slot, because row 0 already belongs to IDX-A.
    EXPECT_EQ(lm->second.row_labels().size(), 2u);
    EXPECT_EQ(lm->second.row_labels()[0].first, CurveRole::forward("IDX-A"));
}

TEST(CalibrationSystem, FixedDiscountRefusals) {
    const std::string both =
        "a fixed discount curve cannot be used here: discount helpers were supplied alongside it — either solve the "
        "discount curve from helpers or supply one, not both";
    const std::string least_squares =
        "a fixed discount curve cannot be used here: this system routes to the least-squares solver (custom pillars, "
        "smoothing, or non-default weights), which does not carry a fixed discount curve";
    auto with_helper = make_system();
    with_helper.fixed_discount = flat_curve(0.02);
    // Discount helpers next to a fixed curve give two answers for one curve, and both entry points
    // must refuse with the same words.
    with_helper.add_helper(zero(kD1, 0.03)).add_helper(fwd(kD1, 0.03, "IDX-A"));
    EXPECT_EQ(error_text(with_helper.calibrate()), both);
    EXPECT_EQ(error_text(with_helper.calibrate_lm()), both);

    for (auto change : std::vector<std::function<void(CalibrationSystem&)>>{
             [](CalibrationSystem& s) { s.smoothing = 0.1; },
             [](CalibrationSystem& s) { s.split = SplitSpec{kD2, Interpolation::LinearZero}; },
             [](CalibrationSystem& s) { s.base = std::make_shared<PiecewiseDiscountCurve>(flat_curve(0.01)); }}) {
        auto system = make_system();
        system.fixed_discount = flat_curve(0.02);
        // Only forward helpers are used, so the refusal about discount helpers cannot fire first
        // and hide the one tested here.
        system.add_helper(fwd(kD1, 0.03, "IDX-A")).add_helper(fwd(kD2, 0.03, "IDX-A")).add_helper(fwd(kD4, 0.03, "IDX-A"));
        change(system);
        EXPECT_EQ(error_text(system.calibrate()), least_squares);
        EXPECT_EQ(error_text(system.calibrate_lm()), least_squares);
    }
}

TEST(CalibrationSystem, LeastSquaresInputErrors) {
    const auto with_pillars = [](std::vector<Date> pillars, std::optional<double> smoothing = std::nullopt) {
        auto system = make_system();
        // Three quotes in each case; only the grid and the smoothing vary.
        system.add_helper(zero(kD1, 0.03)).add_helper(zero(kD2, 0.031)).add_helper(zero(kD4, 0.033));
        system.pillars = std::move(pillars);
        system.smoothing = smoothing;
        return error_text(system.calibrate());
    };
    // An empty list still counts as set, so it is an error and does not fall back to the helper
    // dates.
    EXPECT_EQ(with_pillars({}), "invalid pillars= list: empty pillar list");
    EXPECT_EQ(with_pillars({kD1, kRef}), "invalid pillars= list: pillar 2026-01-05 is on or before the reference date 2026-01-05");
    EXPECT_EQ(with_pillars({kD1, kD2, kD2}), "invalid pillars= list: duplicate pillar 2027-01-05");
    // The date named is the one that breaks the order, kD1, and not the kD2 in front of it.
    EXPECT_EQ(with_pillars({kD2, kD1}), "invalid pillars= list: pillars not ascending at 2026-07-06");
    EXPECT_EQ(with_pillars({kD1, kD2, kD3, ymd(2029, 1, 5), kD4}),
              "under-determined calibration: 3 helper(s) for 5 pillar parameter(s); pass smoothing= to make the "
              "least-squares solution unique");
    // Three consecutive pillars give one smoothing row, so five pillars give three. With the three
    // quotes that makes six rows for five parameters, enough for a unique solution.
    EXPECT_EQ(with_pillars({kD1, kD2, kD3, ymd(2029, 1, 5), kD4}, 1e-4), "<ok>");

    auto split = make_system();
    split.add_helper(zero(kD1, 0.03)).add_helper(zero(kD2, 0.031));
    // The split date lies beyond both helper pillars. Only the start of the message is compared,
    // so the rest of its wording is free to change.
    split.split = SplitSpec{kD3, Interpolation::LinearZero};
    EXPECT_EQ(error_text(split.calibrate()).substr(0, 23), "invalid pillars= list: ");
}

TEST(CalibrationSystem, FailedWarmStartIsNotReported) {
    // The staged warm start refuses a step scheme; least squares starts from
    // the flat seed and solves anyway.
    auto system = make_system(Interpolation::ForwardFlat);
    system.add_helper(zero(kD1, 0.03)).add_helper(zero(kD2, 0.031)).add_helper(zero(kD4, 0.033));
    // The same dates the helpers would give by default, but setting them explicitly is enough to
    // leave the staged route, which would refuse this scheme.
    system.pillars = std::vector<Date>{kD1, kD2, kD4};
    const auto curves = system.calibrate();
    ASSERT_TRUE(curves) << error_text(curves);
    EXPECT_NEAR(curves->discount().zero_rate(kD4).value(), 0.033, 1e-12);
}

TEST(CalibrationSystem, LeastSquaresNamesTheUnfixedPillarOrTheFirstNanHelper) {
    // A square split system cannot stop on a small gradient: it must reach
    // exact fit, which a stuck helper prevents. The stuck helper reads no
    // pillar, so its own is fixed by no quote, and is named so.
    auto stuck = make_system();
    stuck.add_helper(zero(kD1, 0.03)).add_helper(std::make_shared<StuckHelper>(kD2, 0.03, 0.02)).add_helper(zero(kD4, 0.03));
    stuck.split = SplitSpec{kD2, Interpolation::LinearZero};
    EXPECT_EQ(error_text(stuck.calibrate()),
              "under-determined calibration: no quote fixes the pillar at 2027-01-05; add a quote that reads it or "
              "pass smoothing=");

    auto nan = make_system();
    // The weight of 2.0 selects least squares. Two helpers return NaN, and the message has to name
    // the first of them, at kD3.
    nan.add_weighted_helper(zero(kD1, 0.03), 2.0)
        .add_helper(std::make_shared<StuckHelper>(kD3, 0.03, NAN))
        .add_helper(std::make_shared<StuckHelper>(kD4, 0.03, NAN));
    EXPECT_EQ(error_text(nan.calibrate()), "pillar solve did not converge at 2028-01-05");
}

// A zero-rate quote whose recorded slope has the wrong sign: no step its
// Jacobian proposes lowers the misfit, so the loop reaches the damping cap at
// no optimum.
class BackwardsHelper final : public testing::TestHelper {
public:
    BackwardsHelper(Date pillar, double quote) : TestHelper(pillar, quote, CurveRole::discount()) {}
    ActiveReal implied_quote(const HelperCurves& c) const override {
        const ActiveReal z = testing::zero_rate_on(c.discount_curve(), pillar_);
        // The plain double 2 x z carries no derivative, so the value is right and the recorded
        // slope is reversed. With z = 0.031 the result is 0.062 - 0.031 = 0.031, but its
        // derivative is -1 times that of z.
        return ActiveReal(2.0 * z.value()) - z;
    }
};

TEST(CalibrationSystem, AnOverDeterminedFitWithNoOptimumInReachNamesItsWorstHelper) {
    // The Gauss-Newton step tried at the damping cap lands where the gradient
    // still points away: no step lowers the objective, so the point the loop
    // reached is refused naming the pillar that step moves most.
    auto backwards = make_system();
    // Four quotes for three pillars, with the clash at kD2. There the recorded gradient is (z -
    // 0.031) - (z - 0.034) = 0.003 whatever z is, so it never reaches zero, and the Gauss-Newton
    // step keeps asking for a move of -0.0015 in the rate. That is why kD2 is the pillar named.
    backwards.add_weighted_helper(zero(kD1, 0.03), 2.0)
        .add_helper(zero(kD2, 0.031))
        .add_helper(std::make_shared<BackwardsHelper>(kD2, 0.034))
        .add_helper(zero(kD4, 0.033));
    EXPECT_EQ(error_text(backwards.calibrate()),
              "the least-squares optimum cannot be placed in double precision: a Gauss-Newton step from the best "
              "point reached still moves the pillar at 2027-01-05 beyond round-off");
}

TEST(CalibrationSystem, BusyTapeIsAnErrorValue) {
    auto system = two_curve_system();
    const std::string nested =
        "with_recording_tape: a recording is already open on this thread — recordings do not nest";
    // Runs the solve while a recording is open on this thread. The solve needs a recording of its
    // own, so it must return an error instead of disturbing the outer one.
    auto inside = with_recording_tape([&](Tape&) { return error_text(system.calibrate()); });
    EXPECT_EQ(*inside, nested);
    Tape user_tape;
    ASSERT_TRUE(activate_tape(user_tape));
    EXPECT_EQ(error_text(system.calibrate_lm()), "A tape is already active on this thread");
    // The active tape is a state of the thread, so it has to be released here or later solves on
    // this thread would fail too. The final calibrate also shows that the refused calls left no
    // tape open.
    deactivate_tape(user_tape);
    EXPECT_TRUE(system.calibrate());
}

TEST(CalibrationSystem, CoSolvedBasisAndBaseLayer) {
    // IDX-B reads IDX-A solved alongside: least squares solves both at once.
    auto system = two_curve_system();
    system.add_helper(std::make_shared<BasisHelper>(kD2, 0.002, "IDX-B", "IDX-A"));
    system.add_helper(std::make_shared<BasisHelper>(kD4, 0.003, "IDX-B", "IDX-A"));
    const auto curves = system.calibrate();
    ASSERT_TRUE(curves) << error_text(curves);
    const auto* a = curves->forward("IDX-A");
    const auto* b = curves->forward("IDX-B");
    ASSERT_TRUE(a && b);
    // Only the difference between the curves is quoted, so the check is on the spread: 0.002 at
    // kD2 and 0.003 at kD4.
    EXPECT_NEAR(b->zero_rate(kD2).value() - a->zero_rate(kD2).value(), 0.002, 1e-12);
    EXPECT_NEAR(b->zero_rate(kD4).value() - a->zero_rate(kD4).value(), 0.003, 1e-12);

    // A layer over a base curve starts at discount factor 1 and prices on base x layer.
    auto layered = make_system();
    layered.base = std::make_shared<PiecewiseDiscountCurve>(flat_curve(0.01));
    layered.add_helper(zero(kD1, 0.03)).add_helper(zero(kD4, 0.035));
    // The layer starts as a neutral factor, so base x layer equals the base before the first step.
    // Index 2 is the second pillar, since the reference date holds index 0.
    const auto seed = seed_flat_layer(kRef, std::vector<Date>{kD1, kD4}, Interpolation::LogLinear);
    ASSERT_TRUE(seed);
    EXPECT_EQ(seed->nodes(false)[2].second, 1.0);
    const auto spread = layered.calibrate();
    ASSERT_TRUE(spread) << error_text(spread);
    // The returned curve is the layer alone. Discount factors multiply, so zero rates add: 0.03 -
    // 0.01 = 0.02 here and 0.035 - 0.01 = 0.025 at the later pillar.
    EXPECT_NEAR(spread->discount().zero_rate(kD1).value(), 0.02, 1e-12);
    EXPECT_NEAR(spread->discount().zero_rate(kD4).value(), 0.025, 1e-12);
}

TEST(CalibrationSystem, NonLocalSchemesConvergeByResweeping) {
    // Under these schemes a later pillar can change the shape of earlier segments, so one pass
    // from front to back may disturb quotes already met, and further sweeps have to settle them.
    for (auto scheme : {Interpolation::NaturalCubic, Interpolation::LogCubic, Interpolation::Hermite}) {
        auto system = make_system(scheme);
        system.add_helper(std::make_shared<DepositHelper>(kD1, 0.03, CurveRole::discount()));
        system.add_helper(std::make_shared<DepositHelper>(kD2, 0.034, CurveRole::discount()));
        system.add_helper(std::make_shared<DepositHelper>(kD3, 0.031, CurveRole::discount()));
        system.add_helper(std::make_shared<DepositHelper>(kD4, 0.036, CurveRole::discount()));
        const auto curves = system.calibrate();
        ASSERT_TRUE(curves) << error_text(curves);
        HelperCurves view;
        // The view only borrows the curve, so curves has to outlive it. Residuals are then read
        // from the finished curve, independently of what the solver reported.
        view.discount = &curves->discount();
        for (const auto& h : system.discount_helpers()) EXPECT_LT(std::fabs(h->residual(view).value()), 1e-12);
    }
}

TEST(CalibrationSystem, SmoothingRowsPenaliseZeroRateCurvature) {
    const std::vector<std::pair<Date, double>> three = {{kD1, 0.01}, {kD2, 0.02}, {kD4, 0.04}};
    const std::vector<std::pair<Date, double>> two = {{kD1, 0.01}, {kD2, 0.02}};
    std::vector<CurveSlot> slots;
    slots.push_back({PiecewiseDiscountCurve::from_zero_rates(kRef, two, Interpolation::LogLinear).value(),
                     CurveRole::discount(), "discount"});
    slots.push_back({PiecewiseDiscountCurve::from_zero_rates(kRef, three, Interpolation::LogLinear).value(),
                     CurveRole::forward("IDX-A"), "IDX-A"});
    const auto offsets = slot_offsets(slots);
    // The first curve has two pillars and the second three, so their parameters start at 0 and 2
    // in the joint vector of 5. Reference nodes are not counted.
    EXPECT_EQ(offsets.offsets, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(offsets.total, 5u);
    const auto rows = smoothing_rows(slots, offsets.offsets, offsets.total, 2.0);
    // A second difference needs three points, so the two-pillar curve adds no row.
    ASSERT_EQ(rows.rows.size(), 1u);
    const auto& taus = slots[1].curve.taus();
    // A zero rate is -log(DF) / tau, so the weights 1, -2, 1 on the rates become -1/tau, 2/tau,
    // -1/tau on the log discount factors, scaled by 2.0. The leading zeros are the other curve's
    // parameters, and taus start at index 1 because index 0 is the reference date.
    EXPECT_EQ(rows.rows[0], (std::vector<double>{0, 0, 2.0 * (-1 / taus[1]), 2.0 * (2 / taus[2]), 2.0 * (-1 / taus[3])}));
    // The value is 2 x (0.01 - 0.04 + 0.04) = 0.02.
    EXPECT_NEAR(rows.values[0], 2.0 * (0.01 - 2 * 0.02 + 0.04), 1e-15);

    auto params = read_parameters(slots);
    ASSERT_EQ(params.size(), 5u);
    // Parameter 4 is the third pillar of the second curve, which is node 3. Writing back must
    // leave node 0 at zero, or the discount factor at the reference date would no longer be 1.
    params[4] = -0.5;
    write_parameters(slots, params);
    EXPECT_EQ(slots[1].curve.log_dfs()[3].value(), -0.5);
    EXPECT_EQ(slots[1].curve.log_dfs()[0].value(), 0.0);
}

TEST(BootstrapError, Texts) {
    const Date d = ymd(2027, 3, 1);
    // The sizes of the misses are chosen for their formatting: a small value, a negative whole
    // number written as -1e0, and 0.1 + 0.2, whose last digit must survive. The index name
    // containing a quotation mark checks that it is escaped.
    const std::vector<std::pair<BootstrapError, std::string>> cases = {
        {BootstrapError::resweep_miss(d, 2.5e-9),
         "calibration re-sweep did not reach exact fit: the helper at 2027-03-01 still misses its quote by 2.5e-9"},
        {BootstrapError::resweep_miss(d, -1.0), "calibration re-sweep did not reach exact fit: the helper at 2027-03-01 still misses its quote by -1e0"},
        {BootstrapError::resweep_miss(d, 0.1 + 0.2),
         "calibration re-sweep did not reach exact fit: the helper at 2027-03-01 still misses its quote by 3.0000000000000004e-1"},
        {BootstrapError::calendar_not_bus252("ACT/360"),
         "calendar= applies only to the BUS/252 day count; ACT/360 is not calendar-aware"},
        {BootstrapError::self_discounting("A\"B", "x"), "index \"A\\\"B\" is declared self-discounting, but x"},
        {BootstrapError::no_fx_path("EUR", "JPY"), "no FX conversion path from EUR to JPY"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);
    EXPECT_EQ(exponent_notation(123.0), "1.23e2");
    // NaN has no digits or exponent, so it is printed as a bare word, the same one the re-sweep
    // message uses.
    EXPECT_EQ(exponent_notation(NAN), "NaN");
}

}  // namespace
}  // namespace zadezozad::curves
