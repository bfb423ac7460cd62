/*
 * Applies perturbations (curve, hazard and spread shifts, rolls, replacements from a donor
 * context) to a small hand-built market and checks the resulting numbers, error texts and curve
 * identities. context() supplies the market and book() the payments; a perturbation's apply
 * returns a new context and leaves its input alone, so tests compare shocked and base side by
 * side. Later tests chain such steps into named scenarios and take second differences of a book's
 * value for gamma. Two order rules run through the cases: arguments are checked before targets are
 * looked up, and a roll comes before a replacement from a later-dated donor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analytics/scenarios/curve_roll.hpp"
#include "analytics/scenarios/curve_shift.hpp"
#include "analytics/scenarios/entity_shifts.hpp"
#include "analytics/scenarios/gamma.hpp"
#include "analytics/scenarios/scenario_runner.hpp"
#include "curves/credit/flat_hazard_curve.hpp"
#include "curves/credit/isda_survival_curve.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "payment_book.hpp"

namespace zadezozad::analytics {
namespace {

using namespace testing;
using market::MarketInputId;

// Anchor date of the curves built by zeros() and of the ACME hazard curve. Time in the expected
// values is counted from here as days / 365, so 2031-01-07, 1826 days on, is 5.0027 years and not
// 5.
const Date kToday = ymd(2026, 1, 7);
const CollateralSpec kUsd = CollateralSpec::cash("USD");

// Takes pairs of date and zero rate. Each call makes a new curve object, so tests that compare
// shared pointers can tell a curve that was kept or shared from one rebuilt with equal values.
curves::SharedCurve zeros(std::vector<std::pair<Date, double>> pillars) {
    return std::make_shared<const curves::PiecewiseDiscountCurve>(
        curves::PiecewiseDiscountCurve::from_zero_rates(kToday, pillars, curves::Interpolation::LogLinear).value());
}

// EUR-ESTR holds the same curve object as the EUR discount key, not an equal copy; the OneCurve
// test depends on that sharing. GBP, the repo keys and the entity "nobody" are left out on purpose
// of the cases that need an unpinned target, so pinning one of them here would change which error
// those cases meet.
MarketContext context() {
    MarketContext ctx(kToday);
    ctx.discount[kUsd] = zeros({{ymd(2027, 1, 7), 0.03}, {ymd(2031, 1, 7), 0.035}, {ymd(2036, 1, 7), 0.04}});
    ctx.discount[CollateralSpec::cash("EUR")] = zeros({{ymd(2028, 1, 7), 0.02}, {ymd(2033, 1, 7), 0.025}});
    ctx.projection.insert_or_assign(std::string("EUR-ESTR"), ctx.discount[CollateralSpec::cash("EUR")]);
    ctx.fx.add(fx::ExchangeRate::create(time::Currency::of("EUR"), time::Currency::of("USD"), 1.09).value());
    ctx.credit.curves.insert_or_assign(std::string("ACME"), std::make_shared<const curves::FlatHazardCurve>(
                                                                curves::FlatHazardCurve::create(kToday, 0.02).value()));
    return ctx;
}

// B pays in EUR while the book reports in USD, so valuing the book needs the EURUSD rate; the
// scenario that drops FX relies on this. B and C also pay after the last pillar of their own
// curves (2033 and 2036), which brings extrapolated discount factors into the value.
PaymentBook book() {
    return PaymentBook("USD", {{"A", "USD", 1e6, ymd(2029, 3, 15)}, {"B", "EUR", -2e6, ymd(2034, 6, 15)},
                               {"C", "USD", 3e6, ymd(2040, 1, 15)}});
}

// Works on any result that converts to bool and whose error has display(). Success becomes "ok",
// so one table of expected strings can mix refusals with cases that must pass.
std::string error_of(const auto& result) { return result ? std::string("ok") : result.error().display(); }

// The key must be pinned in ctx: the iterator from find is dereferenced without a check.
double df(const MarketContext& ctx, const CollateralSpec& key, Date d) { return ctx.discount.find(key)->second->discount(d).value(); }

// parallel takes its amount as a rate (0.0003) and key_rate takes basis points (3.0), yet both
// labels print 2.9999999999999996. The amount is held as a rate, and 0.0003 times 1e4 in doubles
// falls just short of 3; the label shows that double unrounded. Rounding it for looks would break
// these texts and blur labels that differ slightly.
TEST(CurveShift, LabelsPrintTheSignedBasisPointsExactly) {
    const auto estr = ShockTarget::projection("EUR-ESTR");
    EXPECT_EQ(CurveShift::parallel(estr, 0.0).label(), "EUR-ESTR parallel +0bp");
    EXPECT_EQ(CurveShift::parallel(estr, -0.001).label(), "EUR-ESTR parallel -10bp");
    EXPECT_EQ(CurveShift::parallel(estr, 0.0003).label(), "EUR-ESTR parallel +2.9999999999999996bp");
    EXPECT_EQ(CurveShift::key_rate(estr, ymd(2030, 1, 15), 30, 3.0).value().label(),
              "key-rate 2030-01-15 +2.9999999999999996bp (EUR-ESTR)");
    EXPECT_EQ(HazardShift("ACME", 0.0025).label(), "ACME hazard +25bp");
    EXPECT_EQ(SecuritySpreadShift("XS1", 0.00125).label(), "XS1 spread +12.5bp");
    const auto ctx = context();
    // An unpinned discount target is named by its full collateral spec, a repo target by its key
    // with a "repo:" prefix, so the two roles cannot be confused in the message.
    EXPECT_EQ(error_of(CurveShift::parallel(ShockTarget::discount(CollateralSpec::cash("GBP")), 0.001).apply(ctx)),
              "scenario targets an unpinned curve: CollateralSpec { cashflow_ccy: \"GBP\", collateral_ccy: \"GBP\" }");
    EXPECT_EQ(error_of(CurveShift::parallel(ShockTarget::repo("GC-UST"), 0.001).apply(ctx)),
              "scenario targets an unpinned curve: repo:GC-UST");
}

// The first two cases are wrong in two ways at once, which is how the order shows. GBP is unpinned
// and the shift is Relative, and the type is reported; X is unpinned and the pillar list is empty,
// and the pillars are reported.
TEST(CurveShift, ChecksShiftTypeThenPillarsThenTargetAndRefusesBadProfiles) {
    const auto gbp = ShockTarget::discount(CollateralSpec::cash("GBP"));
    const auto ctx = context();
    EXPECT_EQ(error_of(CurveShift::term(gbp, {{ymd(2030, 1, 1), 0.001}}, "t", ShiftType::Relative).apply(ctx)),
              "t (CollateralSpec { cashflow_ccy: \"GBP\", collateral_ccy: \"GBP\" }): only absolute curve shifts are "
              "supported");
    EXPECT_EQ(error_of(CurveShift::term(ShockTarget::projection("X"), {}, "t").apply(ctx)),
              "invalid perturbation: t (X): term shift has no pillars");
    const auto usd = ShockTarget::discount(kUsd);
    // Profile factories return a result and refuse bad dates themselves, so no apply is needed to
    // see the error. A negative half width would put the left wing after the pillar and the right
    // wing before it.
    EXPECT_EQ(error_of(CurveShift::key_rate(usd, ymd(2030, 1, 15), -1, 5.0)),
              "invalid perturbation: key-rate 2030-01-15 +5bp: half width -1 days is negative, which puts the wings "
              "out of order");
    // A half width of 4,000,000 days is more than 10,900 years; wings that far out are refused as
    // well.
    EXPECT_FALSE(CurveShift::key_rate(usd, ymd(2030, 1, 15), 4'000'000, 5.0));
    EXPECT_EQ(error_of(CurveShift::butterfly(usd, ymd(2030, 1, 1), ymd(2029, 1, 1), ymd(2035, 1, 1), 1.0, 2.0)),
              "invalid perturbation: butterfly 2029-01-01: profile dates must be strictly ascending, got 2030-01-01 "
              "then 2029-01-01");
    // Equal dates are refused like descending ones: between two profile points on the same day
    // there is no interval to interpolate over.
    EXPECT_FALSE(CurveShift::pivot_tilt(usd, ymd(2030, 1, 1), ymd(2030, 1, 1), ymd(2035, 1, 1), 1.0, 2.0));
    EXPECT_FALSE(CurveShift::butterfly(usd, ymd(2028, 1, 1), ymd(2030, 1, 1), ymd(2035, 1, 1), NAN, 2.0));
    // parallel returns a plain shift with no way to report an error, so an infinite amount can be
    // built and is refused in apply. The butterfly above returns a result and refuses its NaN at
    // construction.
    EXPECT_FALSE(CurveShift::parallel(usd, INFINITY).apply(ctx));
}

// Adding s to a zero rate multiplies the discount factor by exp(-s * tau), so the ratio of shocked
// to base isolates the shift from the curve's own level. For 25bp at one year the ratio is
// exp(-0.0025), about 0.9975.
TEST(CurveShift, ParallelAndProfilesScaleDiscountFactorsByTheirShift) {
    const auto base = context();
    const auto usd = ShockTarget::discount(kUsd);
    const auto tau = [](Date d) { return double(d - kToday) / 365.0; };
    const Date pillar = ymd(2031, 1, 15);
    const auto shocked = [&](const CurveShift& shift, Date d) {
        return df(shift.apply(base).value(), kUsd, d) / df(base, kUsd, d);
    };
    // All three dates lie outside the tent, whose wings fall 100 days either side of 2031-01-15,
    // on 2030-10-07 and 2031-04-25. The tent ratio must therefore be exactly 1.0, while the
    // parallel shift still acts, even in 2060, long after the last pillar in 2036.
    for (const Date d : {ymd(2026, 6, 1), ymd(2033, 1, 1), ymd(2060, 1, 1)}) {
        EXPECT_NEAR(shocked(CurveShift::parallel(usd, 0.0025), d), std::exp(-0.0025 * tau(d)), 1e-15);
        // Zero up to the first wing, half at mid-wing, the peak at the pillar.
        const auto tent = CurveShift::key_rate(usd, pillar, 100, 10.0).value();
        EXPECT_EQ(shocked(tent, d), 1.0);
        EXPECT_EQ(shocked(CurveShift::key_rate(usd, pillar, 0, 10.0).value(), d), 1.0);
    }
    const auto tent = CurveShift::key_rate(usd, pillar, 100, 10.0).value();
    EXPECT_NEAR(shocked(tent, pillar), std::exp(-0.001 * tau(pillar)), 1e-15);
    const Date mid = ymd(2031, 3, 6);  // 50 days after the pillar
    EXPECT_NEAR(shocked(tent, mid), std::exp(-0.0005 * tau(mid)), 1e-15);
    // With a half width of zero the wings meet at the pillar and the shift is nil everywhere, the
    // pillar included. It is accepted, unlike a negative width, but it shocks nothing.
    EXPECT_EQ(shocked(CurveShift::key_rate(usd, pillar, 0, 10.0).value(), pillar), 1.0);
    // Two shifts stack; the pinned curve of the input is untouched.
    const auto twice = CurveShift::parallel(usd, 0.001).apply_owned(CurveShift::parallel(usd, 0.002).apply(base).value()).value();
    EXPECT_NEAR(df(twice, kUsd, pillar) / df(base, kUsd, pillar), std::exp(-0.003 * tau(pillar)), 1e-15);
    // A second, freshly built context gives the reference value, so a shift that wrote through the
    // shared curve of base would show up here.
    EXPECT_EQ(df(base, kUsd, pillar), df(context(), kUsd, pillar));
}

TEST(CurveShift, ButterflyAndPivotTiltHoldTheirEndsAndInterpolateBetween) {
    const auto base = context();
    const auto usd = ShockTarget::discount(kUsd);
    const auto tau = [](Date d) { return double(d - kToday) / 365.0; };
    // Inverts the discount factor ratio to read the shift back in basis points: -ln(ratio) / tau
    // is the change in the zero rate. The date must differ from kToday, where tau is zero.
    const auto shift_at = [&](const CurveShift& shift, Date d) {
        return -std::log(df(shift.apply(base).value(), kUsd, d) / df(base, kUsd, d)) / tau(d) * 1e4;
    };
    const Date a = ymd(2028, 1, 7), b = ymd(2031, 1, 7), c = ymd(2036, 1, 7);
    // a to b is 1096 days, so half of it is a whole 548 and ab is the exact midpoint. The expected
    // values there are plain averages: (10 - 20) / 2 = -5 for the butterfly and (-5 + 0) / 2 =
    // -2.5 for the tilt.
    const Date ab = *a.add_days((b - a) / 2);
    const auto fly = CurveShift::butterfly(usd, a, b, c, 10.0, -20.0).value();
    const auto tilt = CurveShift::pivot_tilt(usd, a, b, c, -5.0, 15.0).value();
    // Dates before a and after c check that the end values are held flat and do not fade to zero,
    // as a key-rate tent does outside its wings. The tilt is zero at its pivot b and takes its two
    // amounts at the ends.
    const struct {
        const CurveShift* shift;
        Date date;
        double bp;
    } cases[] = {{&fly, ymd(2027, 1, 7), 10.0}, {&fly, b, -20.0}, {&fly, ab, -5.0}, {&fly, ymd(2045, 1, 7), 10.0},
                 {&tilt, ymd(2026, 6, 1), -5.0}, {&tilt, b, 0.0}, {&tilt, ab, -2.5}, {&tilt, ymd(2050, 1, 7), 15.0}};
    for (const auto& k : cases) EXPECT_NEAR(shift_at(*k.shift, k.date), k.bp, 1e-9) << k.date.to_string();
}

// A parallel shock moves the whole zero curve by one amount, so by the chain rule the sensitivity
// to it equals the sum of the sensitivities to the curve's pillars. The book holds a single USD
// payment, which keeps other curves out of the sum.
TEST(CurveShift, AParallelShockRowIsTheSumOfTheCurvesPillarRows) {
    const auto ctx = CurveShift::parallel(ShockTarget::discount(kUsd), 0.001).apply(context()).value();
    PaymentBook usd("USD", {{"A", "USD", 1e6, ymd(2029, 3, 15)}});
    const auto result = value(usd, ctx).value();
    double pillars = 0.0, shock = 0.0;
    // The result carries both kinds of row for the same curve. They describe one exposure in two
    // ways, so they are summed apart; adding them together would count it twice.
    for (const auto& row : result.risk) {
        if (const auto* p = std::get_if<MarketInputId::CurvePillar>(&row.id.value)) pillars += row.value;
        if (const auto* s = std::get_if<MarketInputId::ScenarioShock>(&row.id.value)) {
            EXPECT_EQ(s->label, "CollateralSpec { cashflow_ccy: \"USD\", collateral_ccy: \"USD\" } parallel +10bp");
            shock += row.value;
        }
    }
    // The tolerance is relative because the sums scale with the payment of 1e6.
    EXPECT_NEAR(shock, pillars, 1e-10 * std::fabs(pillars));
}

TEST(CurveShift, ARepoShiftKeepsTheEntrysBaseKey) {
    auto ctx = context();
    // The repo entry shares its curve object with the USD discount key. The ratio below therefore
    // divides by the factor from the unshifted ctx, which holds whether or not the shift also
    // moves the discount role.
    ctx.repo.insert_or_assign(std::string("GC-UST"), market::RepoEntry{ctx.discount[kUsd], kUsd});
    const auto shifted = CurveShift::parallel(ShockTarget::repo("GC-UST"), 0.001).apply(ctx).value();
    const auto& entry = shifted.repo.find(std::string("GC-UST"))->second;
    EXPECT_EQ(entry.base, kUsd);
    const Date d = ymd(2030, 1, 7);
    EXPECT_NEAR(entry.curve->discount(d).value() / df(ctx, kUsd, d), std::exp(-0.001 * double(d - kToday) / 365.0), 1e-15);
}

TEST(EntityShifts, HazardScalesSurvivalAndASpreadWithoutCurveIsFlat) {
    const auto base = context();
    const auto shocked = HazardShift("ACME", 0.001).apply(base).value();
    const Date d = ymd(2031, 1, 7);
    const double t = double(d - kToday) / 365.0;
    // The flat hazard of 0.02 plus the shift of 0.001 gives 0.021, and survival is exp(-0.021 *
    // t).
    EXPECT_NEAR(shocked.credit.get("ACME")->get()->survival_probability(d).value().value(), std::exp(-0.021 * t), 1e-15);
    // Entity names match by exact case, so "acme" does not find ACME.
    EXPECT_EQ(error_of(HazardShift("acme", 0.001).apply(base)), "scenario targets an unpinned curve: acme");
    EXPECT_EQ(error_of(HazardShift("ACME", 0.001, ShiftType::Scaled).apply(base)),
              "ACME hazard +10bp: only absolute curve shifts are supported");
    // The context has no spread for XS1. Where a hazard shift needs an existing curve, a spread
    // shift starts from nothing and pins a flat curve at the shifted amount, discounting by
    // exp(-0.001 * t).
    const auto spread = SecuritySpreadShift("XS1", 0.001).apply(base).value();
    EXPECT_NEAR(spread.security_spreads.find(std::string("XS1"))->second->discount(d).value(), std::exp(-0.001 * t), 1e-15);
}

// Every parallel perturbation refuses a non-finite amount (named by its
// subject: no label can print it), then an unsupported shift type, and either
// before looking for its curve; a hazard shift then refuses to take a hazard
// below zero, naming the entity, the pillar and the hazard it would be.
TEST(EntityShifts, ParallelShiftsRefuseNonFiniteAmountThenTypeBeforeTheTarget) {
    auto base = context();
    const Date first = ymd(2027, 1, 7), second = ymd(2031, 1, 7);
    // A stepped curve with hazard 0.03 up to the first pillar and 0.01 from there to the second,
    // so that a downward shift can sink one segment while the other stays positive.
    base.credit.curves.insert_or_assign(
        std::string("STEP"), std::make_shared<const curves::IsdaSurvivalCurve>(
                                 curves::IsdaSurvivalCurve::create(kToday, std::vector<double>{0.03, 0.01},
                                                                   {first, second})
                                     .value()));
    const auto unpinned = ShockTarget::discount(CollateralSpec::cash("GBP"));
    // ACME goes from 0.02 to about -0.01 and is named at the curve's anchor date. For STEP, a
    // shift of -0.02 leaves 0.01 on the first segment but makes the second -0.01, so the message
    // names the 2031 pillar. A shift that lands on a hazard of exactly zero passes: STEP with
    // -0.01 and ACME with -0.02.
    const struct {
        SharedPerturbation shift;
        const char* error;
    } cases[] = {
        {std::make_shared<CurveShift>(CurveShift::parallel(unpinned, NAN)),
         "invalid perturbation: CollateralSpec { cashflow_ccy: \"GBP\", collateral_ccy: \"GBP\" } parallel: a shift "
         "of NaN bp is not finite"},
        {std::make_shared<CurveShift>(CurveShift::parallel(unpinned, NAN, ShiftType::Relative)),
         "invalid perturbation: CollateralSpec { cashflow_ccy: \"GBP\", collateral_ccy: \"GBP\" } parallel: a shift "
         "of NaN bp is not finite"},
        {std::make_shared<CurveShift>(CurveShift::parallel(unpinned, 0.001, ShiftType::Relative)),
         "CollateralSpec { cashflow_ccy: \"GBP\", collateral_ccy: \"GBP\" } parallel +10bp: only absolute curve "
         "shifts are supported"},
        {std::make_shared<HazardShift>("nobody", INFINITY), "invalid perturbation: nobody hazard: a shift of inf bp is not finite"},
        {std::make_shared<SecuritySpreadShift>("XS9", -INFINITY, ShiftType::Scaled),
         "invalid perturbation: XS9 spread: a shift of -inf bp is not finite"},
        {std::make_shared<HazardShift>("ACME", -0.03),
         "invalid perturbation: ACME hazard -300bp: the hazard rate of ACME at pillar 2026-01-07 would be "
         "-0.009999999999999998, below zero"},
        {std::make_shared<HazardShift>("STEP", -0.02),
         "invalid perturbation: STEP hazard -200bp: the hazard rate of STEP at pillar 2031-01-07 would be -0.01, below "
         "zero"},
        {std::make_shared<HazardShift>("STEP", -0.01), "ok"},
        {std::make_shared<HazardShift>("ACME", -0.02), "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.shift->apply(base)), c.error);
}

// A curve pinned in two roles (EUR-ESTR projects off the EUR discount curve)
// stays one curve through shifts and rolls, whichever role they name; a
// replacement (an explain rung) moves the role it names and the indices it
// carries.
TEST(OneCurve, ShiftsRollsAndReplacementsMoveEveryRoleOfTheCurve) {
    const auto base = context();
    const auto eur = CollateralSpec::cash("EUR");
    const std::string estr = "EUR-ESTR";
    // Compares the shared pointers and not the rates. Two curves with equal numbers would fail,
    // because the rule under test is that both roles still hold one object.
    const auto same = [&](const MarketContext& ctx) { return ctx.discount.find(eur)->second == ctx.projection.find(estr)->second; };
    ASSERT_TRUE(same(base));
    const Date d = ymd(2031, 1, 7);
    // The factor for 10bp at d. The tent below peaks on d with the same 10bp, so this one factor
    // serves both the parallel shift and the tent.
    const double factor = std::exp(-0.001 * double(d - kToday) / 365.0);
    for (const auto& target : {ShockTarget::discount(eur), ShockTarget::projection(estr)}) {
        const auto shifted = CurveShift::parallel(target, 0.001).apply(base).value();
        EXPECT_TRUE(same(shifted));
        EXPECT_NEAR(shifted.projection.find(estr)->second->discount(d).value(), factor * df(base, eur, d), 1e-15);
        const auto tent = CurveShift::key_rate(target, d, 300, 10.0).value().apply(base).value();
        EXPECT_TRUE(same(tent));
        EXPECT_NEAR(df(tent, eur, d), factor * df(base, eur, d), 1e-15);
    }
    // The USD curve plays one role only and keeps it.
    EXPECT_EQ(CurveShift::parallel(ShockTarget::discount(eur), 0.001).apply(base).value().discount.find(kUsd)->second,
              base.discount.find(kUsd)->second);
    const Date next = ymd(2026, 1, 8);
    // A roll that rebuilt the curve once per role would give equal rates but two objects, and
    // would fail here.
    for (const auto mode : {CurveRoll::Mode::Translate, CurveRoll::Mode::StaticShape}) {
        EXPECT_TRUE(same(CurveRoll(mode, next).apply(base).value()));
    }
    // Replacing the discount curve takes the donor's curve for the index riding on it.
    auto donor_ctx = context();
    // Replace compares the donor's valuation date with that of the working context, so the donor
    // is set a day on. The date is set by hand and not by a roll: the donor's other curves stay
    // anchored at kToday.
    donor_ctx.valuation_date = next;
    auto moved = std::make_shared<const curves::PiecewiseDiscountCurve>(
        curves::PiecewiseDiscountCurve::from_zero_rates(next, std::vector<std::pair<Date, double>>{{ymd(2030, 1, 7), 0.05}},
                                                        curves::Interpolation::LogLinear)
            .value());
    donor_ctx.discount[eur] = moved;
    donor_ctx.projection.insert_or_assign(estr, moved);
    const auto donor = std::make_shared<const MarketContext>(donor_ctx);
    // The working context has to stand at the donor's date before any replacement is applied to
    // it.
    const auto rolled = CurveRoll(CurveRoll::Mode::Translate, next).apply(base).value();
    // The last set lists the indices that ride on the discount key; these take the donor's curve
    // along with it. The two replacements further down leave the set out and move a single role.
    const auto replaced = Replace(donor, {Replace::Kind::Tag::Discount, eur, {}, {}, {estr}}).apply(rolled).value();
    EXPECT_EQ(replaced.projection.find(estr)->second, moved);
    EXPECT_EQ(replaced.discount.find(eur)->second, moved);
    // Each role moves alone otherwise: the key without its rider, the index without its key.
    const auto key_alone = Replace(donor, {Replace::Kind::Tag::Discount, eur, {}}).apply(rolled).value();
    EXPECT_EQ(key_alone.discount.find(eur)->second, moved);
    EXPECT_EQ(key_alone.projection.find(estr)->second, rolled.projection.find(estr)->second);
    const auto index_alone = Replace(donor, {Replace::Kind::Tag::Projection, {}, estr}).apply(rolled).value();
    EXPECT_EQ(index_alone.projection.find(estr)->second, moved);
    EXPECT_EQ(index_alone.discount.find(eur)->second, rolled.discount.find(eur)->second);
}

TEST(CurveRoll, RollsForwardAndReplaceNeedsTheRollFirst) {
    const auto base = context();
    // The target must lie strictly after the valuation date; rolling to the same day is an error
    // and not a no-op.
    EXPECT_EQ(error_of(CurveRoll(CurveRoll::Mode::Translate, kToday).apply(base)),
              "scenario roll failed: roll_to target 2026-01-07 is not after the current valuation date 2026-01-07");
    const Date next = ymd(2026, 1, 8);
    auto donor_ctx = context();
    donor_ctx.valuation_date = next;
    const std::vector<std::pair<Date, double>> donor_pillars{{ymd(2030, 1, 7), 0.05}};
    donor_ctx.discount[kUsd] = std::make_shared<const curves::PiecewiseDiscountCurve>(
        curves::PiecewiseDiscountCurve::from_zero_rates(next, donor_pillars, curves::Interpolation::LogLinear).value());
    // The donor gets a fresh FX manager that knows GBPUSD and not EURUSD. That makes it visible
    // below that an FX replacement swaps the whole set of rates and does not merge the donor's
    // into the existing ones.
    donor_ctx.fx = fx::ExchangeRateManager();
    donor_ctx.fx.add(fx::ExchangeRate::create(time::Currency::of("GBP"), time::Currency::of("USD"), 1.3).value());
    const auto donor = std::make_shared<const MarketContext>(donor_ctx);
    const Replace discount(donor, {Replace::Kind::Tag::Discount, kUsd, {}});
    EXPECT_EQ(discount.label(), "replace discount cash(USD) from target");
    // base is still at 2026-01-07 and the donor at 2026-01-08, so the replacement is refused until
    // a roll has moved the working context.
    EXPECT_EQ(error_of(discount.apply(base)),
              "invalid perturbation: replacement donor is anchored at 2026-01-08 but the working context is at "
              "2026-01-07 (the ladder's time rung must run first)");
    const auto rolled = CurveRoll(CurveRoll::Mode::Translate, next).apply(base).value();
    EXPECT_EQ(rolled.valuation_date, next);
    // The donor's EUR curve is still anchored at the base date: refused naming both dates.
    EXPECT_EQ(error_of(Replace(donor, {Replace::Kind::Tag::Discount, CollateralSpec::cash("EUR"), {}}).apply(rolled)),
              "invalid perturbation: replacement discount cash(EUR) is anchored at 2026-01-07 but the working context "
              "is at 2026-01-08");
    const auto replaced = discount.apply(rolled).value();
    // The pointers are equal: the result shares the donor's curve object instead of rebuilding it.
    EXPECT_EQ(replaced.discount.find(kUsd)->second, donor->discount.find(kUsd)->second);
    const auto fx = Replace(donor, {Replace::Kind::Tag::Fx, {}, {}}).apply(rolled).value();
    EXPECT_TRUE(fx.fx.direct_or_inverse("GBP", "USD"));
    EXPECT_FALSE(fx.fx.direct_or_inverse("EUR", "USD"));
    // The missing curve is on the donor's side, and the text says "target context" to tell this
    // apart from a missing curve in the working context.
    EXPECT_EQ(error_of(Replace(donor, {Replace::Kind::Tag::Projection, {}, "USD-SOFR"}).apply(rolled)),
              "scenario targets an unpinned curve: target context projection USD-SOFR");
}

TEST(Replace, PublishedFixingsReplaceSynthesizedOnesInKeyOrder) {
    auto working = context();
    const Date d = ymd(2026, 1, 6);
    // B is inserted before A, yet the errors below name A first: the entries are visited in key
    // order, which makes the reported failure independent of insertion order.
    working.fixings_mut().insert("B", d, 0.01, market::FixingProvenance::Synthesized);
    working.fixings_mut().insert("A", d, 0.02, market::FixingProvenance::Synthesized);
    auto donor_ctx = context();
    // Takes the donor by value, so each call freezes the donor as it stands and donor_ctx can be
    // amended between calls.
    const auto fixings = [&](MarketContext donor) {
        return Replace(std::make_shared<const MarketContext>(std::move(donor)), {Replace::Kind::Tag::PublishedFixings, {}, {}})
            .apply(working);
    };
    EXPECT_EQ(error_of(fixings(donor_ctx)),
              "target context has no published fixing for A on 2026-01-06 and does not allow projected past resets");
    donor_ctx.fixings_mut().insert("A", d, 0.021, market::FixingProvenance::Synthesized);
    EXPECT_EQ(error_of(fixings(donor_ctx)),
              "target context's fixing for A on 2026-01-06 is itself synthesized, not published");
    // Overwrites the synthesized A for the same day. A Materialized print is accepted like a
    // Published one; what the replacement refuses is a Synthesized one, since that would swap one
    // projection for another.
    donor_ctx.fixings_mut().insert("A", d, 0.021, market::FixingProvenance::Materialized);
    donor_ctx.fixings_mut().insert("B", d, 0.011, market::FixingProvenance::Published);
    const auto replaced = fixings(donor_ctx).value();
    EXPECT_EQ(replaced.fixings->get("A", d), 0.021);
    EXPECT_TRUE(replaced.fixings->synthesized_entries().empty());
    // The working context keeps its own 0.02, although the replaced copy reads 0.021.
    EXPECT_EQ(working.fixings->get("A", d), 0.02);
}

ScenarioDefinition scenario(std::string name, std::vector<SharedPerturbation> steps) { return {std::move(name), std::move(steps)}; }

TEST(Replace, APrintTheTargetLacksButProjectsIsProjectedAsTheTargetDoes) {
    // The working context reads A rolled and B as the base stored it; the
    // target holds neither on the 6th and projects both, and B on the 5th at
    // another value.
    const Date d = ymd(2026, 1, 6);
    auto working = context();
    working.fixings_mut().insert("A", d, 0.02, market::FixingProvenance::Synthesized);
    working.fixings_mut().insert("B", d, 0.01, market::FixingProvenance::Published);
    working.fixings_mut().insert("B", ymd(2026, 1, 5), 0.012, market::FixingProvenance::Published);
    working.fixings_mut().insert("B", kToday, 0.013, market::FixingProvenance::Published);
    auto donor_ctx = context();
    donor_ctx.fixings_mut().insert("B", ymd(2026, 1, 5), 0.011, market::FixingProvenance::Published);
    donor_ctx.fixings_mut().insert("B", ymd(2026, 1, 2), 0.015, market::FixingProvenance::Published);
    // nullopt covers all the indices, while a set limits the replacement to the names in it. The
    // outcome for a print depends on three things: whether the target holds it, whether the target
    // allows projected past resets, and whether the print falls on the target's own day.
    const auto replace = [&](const MarketContext& donor, std::optional<std::set<std::string>> keys) {
        return Replace(std::make_shared<const MarketContext>(donor), {Replace::Kind::Tag::PublishedFixings, {}, {}, keys})
            .apply(working);
    };
    // A target that refuses the day: the rolled print is refused naming what
    // it lacks, and the stored one, which no valuation of it reads, stays.
    const std::string refused =
        "target context has no published fixing for A on 2026-01-06 and does not allow projected past resets";
    EXPECT_EQ(error_of(replace(donor_ctx, std::nullopt)), refused);
    // A print of the target's own day it lacks goes, flag or not: the target
    // projects that day's reset.
    const auto only_b = replace(donor_ctx, std::set<std::string>{"B"}).value();
    EXPECT_EQ(only_b.fixings->get("B", d), 0.01);
    // The target holds this day itself, at 0.011, so the working value of 0.012 gives way even
    // though the flag is off.
    EXPECT_EQ(only_b.fixings->get("B", ymd(2026, 1, 5)), 0.011);
    EXPECT_FALSE(only_b.fixings->holds("B", kToday));
    EXPECT_FALSE(only_b.allow_projected_past_resets);

    donor_ctx.allow_projected_past_resets = true;
    const auto projected = replace(donor_ctx, std::nullopt).value();
    // The target's flag travels with its fixings. The prints dropped for the 6th lie in the past,
    // and a valuation that needs them can project them only where the flag allows it.
    EXPECT_TRUE(projected.allow_projected_past_resets);
    EXPECT_FALSE(projected.fixings->holds("A", d));
    EXPECT_FALSE(projected.fixings->holds("B", d));
    // A print the target holds at another value moves to the target's, and
    // one the working context lacks arrives.
    EXPECT_EQ(projected.fixings->get("B", ymd(2026, 1, 5)), 0.011);
    EXPECT_EQ(projected.fixings->get("B", ymd(2026, 1, 2)), 0.015);
    EXPECT_FALSE(projected.fixings->holds("B", kToday));
    // Only the indices asked for move; the working context is left as it was.
    const auto only_a = replace(donor_ctx, std::set<std::string>{"A"}).value();
    EXPECT_FALSE(only_a.fixings->holds("A", d));
    EXPECT_EQ(only_a.fixings->get("B", d), 0.01);
    EXPECT_EQ(only_a.fixings->get("B", ymd(2026, 1, 5)), 0.012);
    EXPECT_FALSE(only_a.fixings->holds("B", ymd(2026, 1, 2)));
    EXPECT_EQ(working.fixings->get("A", d), 0.02);
    EXPECT_FALSE(working.allow_projected_past_resets);

    // A scenario's replace step refuses with the same text.
    auto rolled_base = context();
    rolled_base.fixings_mut().insert("A", d, 0.02, market::FixingProvenance::Synthesized);
    auto lacking = context();
    const auto step = std::make_shared<const Replace>(std::make_shared<const MarketContext>(lacking),
                                                      Replace::Kind{Replace::Kind::Tag::PublishedFixings, {}, {}});
    const std::vector<ScenarioDefinition> late{scenario("late", {step})};
    // A failing step's error comes out of the run as it is, without the scenario's name in front,
    // which is why it can be compared with the same string.
    EXPECT_EQ(error_of(run_scenarios(late, book(), rolled_base)), refused);
}

TEST(ScenarioRuns, FirstFailureInOrderWinsAndNamesAreUnique) {
    const auto base = context();
    const auto up = std::make_shared<const CurveShift>(CurveShift::parallel(ShockTarget::discount(kUsd), 0.001));
    const auto unpinned = std::make_shared<const CurveShift>(CurveShift::parallel(ShockTarget::repo("GC"), 0.001));
    // An empty FX manager, used as a donor, removes the rates. The replacement itself succeeds,
    // and the trouble appears later, when the EUR payment has to be converted to USD.
    auto no_fx = base;
    no_fx.fx = fx::ExchangeRateManager();
    const auto drop_fx = std::make_shared<const Replace>(std::make_shared<const MarketContext>(no_fx),
                                                         Replace::Kind{Replace::Kind::Tag::Fx, {}, {}});
    // A would succeed, B fails while its shift is applied and C fails in valuation. B's error must
    // be returned because it comes first in the list, and the full and compact runs have to agree
    // on that.
    const std::vector<ScenarioDefinition> failing{scenario("A", {up}), scenario("B", {unpinned}), scenario("C", {drop_fx})};
    const auto b = book();
    EXPECT_EQ(error_of(run_scenarios(failing, b, base)), "scenario targets an unpinned curve: repo:GC");
    EXPECT_EQ(error_of(run_scenarios_compact(failing, b, base, std::nullopt)), "scenario targets an unpinned curve: repo:GC");
    const std::vector<ScenarioDefinition> c_only{scenario("C", {drop_fx})};
    // Here the market step worked and the valuation failed, so the message does carry the
    // scenario's name.
    EXPECT_TRUE(error_of(run_scenarios(c_only, b, base)).starts_with("scenario 'C' valuation failed: Fx("));

    // One name twice would lose a scenario's result: both runs refuse before valuing anything.
    const std::vector<ScenarioDefinition> twice{scenario("up", {up}), scenario("b", {unpinned}), scenario("up", {})};
    // Scenario "b" in this list targets an unpinned repo curve and would fail if it ran. Getting
    // the duplicate-name text shows that the names are checked first.
    const char* duplicate = "scenario name 'up' is used more than once in the run; each scenario needs its own name";
    EXPECT_EQ(error_of(run_scenarios(twice, b, base)), duplicate);
    EXPECT_EQ(error_of(run_scenarios_compact(twice, b, base, std::nullopt)), duplicate);

    const std::vector<ScenarioDefinition> named{scenario("up", {up}), scenario("b", {}), scenario("a", {})};
    const auto cube = run_scenarios(named, b, base).value();
    ASSERT_EQ(cube.size(), 3u);
    // The full run is keyed by name and iterates in name order, so "a" comes first although it was
    // given last. The compact run below keeps the order of the input, with "up" at index 0.
    EXPECT_EQ(cube.begin()->first, "a");
    // A scenario without steps is valid and gives the value of the base market.
    EXPECT_EQ(cube.at("b")->npv, value(b, base).value().npv);
    const auto rows = run_scenarios_compact(named, b, base, std::nullopt).value();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].npv, cube.at("up")->npv);
    EXPECT_EQ(rows[0].measures.size(), 2u);
    EXPECT_EQ(rows[0].measures[1].first.name(), "ZERO_DV01");
    // An empty list is a successful run with an empty result, not an error.
    EXPECT_TRUE(run_scenarios({}, b, base).value().empty());
}

// The test holds a tape active around both runs. The compact run declines to start in that state;
// the full run works and must leave the outer tape active again when it returns.
TEST(ScenarioRuns, CompactRunIsRefusedInsideAnActiveTapeAndTheFullRunSetsItAside) {
    Tape outer;
    ASSERT_TRUE(activate_tape(outer));
    const std::vector<ScenarioDefinition> one{scenario("s", {})};
    const auto b = book();
    EXPECT_FALSE(run_scenarios_compact(one, b, context(), std::nullopt));
    EXPECT_TRUE(run_scenarios(one, b, context()));
    EXPECT_EQ(active_tape_or_null(), &outer);
    // Pairs with the activation above, so the tape is inactive before the object goes out of
    // scope.
    deactivate_tape(outer);
}

// With a flat curve and one flow at tau = 10, the value under a shift s is v * exp(-10 * s), which
// has an exact second difference to compare with.
TEST(Gamma, CentralParallelGammaOfOneFlowMatchesTheClosedForm) {
    MarketContext ctx(kToday);
    const double r = 0.03;
    const Date pay = *kToday.add_days(3650);  // tau = 10 on days / 365
    ctx.discount[kUsd] = zeros({{ymd(2030, 1, 7), r}, {ymd(2040, 1, 7), r}});
    const PaymentBook one("USD", {{"A", "USD", 1e6, pay}});
    const double v = 1e6 * std::exp(-r * 10.0);
    const double b = 1e-3;
    const auto central = gamma::run_gamma(one, ctx, {std::nullopt, b, DiffScheme::Central}).value();
    // The central difference (V(b) + V(-b) - 2V) / b^2 equals v * 4 * sinh(10b / 2)^2 / b^2, a
    // form that avoids subtracting nearly equal numbers. The factor 1e-8 turns it into gamma per
    // basis point squared. Here v is about 740818 and the result about 0.741.
    const double expected = v * 4.0 * std::pow(std::sinh(b * 10.0 / 2.0), 2) * 1e-8 / (b * b);
    EXPECT_NEAR(*central.parallel, expected, 1e-10 * expected);
    double total = 0.0;
    for (const auto& [label, g] : *central.bucketed) total += g;
    // The buckets need to add up to the parallel figure within 1e-5, far looser than the 1e-10
    // demanded of the closed form.
    EXPECT_NEAR(total, *central.parallel, 1e-5 * expected);
    // The tenors are given out of order and the buckets still come out ascending. Two cut points
    // make three buckets: below 1Y, between the two, and from 5Y on.
    const auto one_sided = gamma::run_gamma(one, ctx, {std::vector<std::string>{"5Y", "1Y"}, 1e-4, DiffScheme::OneSided}).value();
    ASSERT_EQ(one_sided.bucketed->size(), 3u);
    EXPECT_EQ((*one_sided.bucketed)[0].first, "0-1Y");
    EXPECT_EQ((*one_sided.bucketed)[2].first, "5Y+");
    // In the one-sided scheme the parallel figure is the sum of the buckets, so the equality is
    // exact and depends on adding them in this order.
    EXPECT_EQ(*one_sided.parallel, (*one_sided.bucketed)[0].second + (*one_sided.bucketed)[1].second + (*one_sided.bucketed)[2].second);
    // A one-sided difference has an error of first order in the bump. Bump times tau is 1e-4 * 10
    // = 1e-3 here, hence a tolerance of 2e-3 where the central scheme meets 1e-10.
    EXPECT_NEAR(*one_sided.parallel, expected, 2e-3 * expected);
}

TEST(Gamma, RefusesABadBumpOrTenorBeforeValuingAndAnEmptyBookHasNoGamma) {
    const auto ctx = context();
    const auto b = book();
    EXPECT_EQ(error_of(gamma::run_gamma(b, ctx, {std::nullopt, 0.0, DiffScheme::Central})),
              "gamma bump 0 must be finite and non-zero with a magnitude from 1e-08 to 1 (0.0001 bp to 10000 bp): "
              "the differences divide by it, the central second difference by its square");
    // Too small a bump squares to nothing (NaN) or differences rounding; too
    // large a one shifts long discount factors out of the doubles.
    for (const double bump : {double(NAN), double(INFINITY), 1e-300, -5e-324, 9e-9, 1.5, -200.0}) {
        // The limits belong to the bump and not to the scheme, so both schemes must refuse the
        // same values, and the message has to quote the offending one.
        for (const DiffScheme scheme : {DiffScheme::Central, DiffScheme::OneSided}) {
            const auto refused = gamma::run_gamma(b, ctx, {std::nullopt, bump, scheme});
            ASSERT_FALSE(refused) << bump;
            EXPECT_NE(refused.error().display().find(fmt::format("gamma bump {} must", bump)), std::string::npos);
        }
    }
    // The two ends of the range are allowed, and the sign does not count: 1e-8 and -1.0 both give
    // a finite figure.
    for (const double bump : {1e-8, -1.0}) {
        const auto edge = gamma::run_gamma(b, ctx, {std::nullopt, bump, DiffScheme::Central}).value();
        EXPECT_TRUE(std::isfinite(*edge.parallel)) << bump;
    }
    // The valid "1Y" does not rescue the list; one tenor that cannot be used refuses the whole
    // request.
    EXPECT_EQ(error_of(gamma::run_gamma(b, ctx, {std::vector<std::string>{"1Y", "900000Y"}, 1e-4, DiffScheme::Central})),
              "invalid period: 900000Y");
    const PaymentBook empty("USD", {});
    const auto central = gamma::run_gamma(empty, ctx, {std::nullopt, 1e-4, DiffScheme::Central}).value();
    EXPECT_EQ(*central.parallel, 0.0);
    EXPECT_TRUE(central.bucketed->empty());
    const auto one_sided = gamma::run_gamma(empty, ctx, {std::nullopt, 1e-4, DiffScheme::OneSided}).value();
    // The one-sided figure for an empty book is negative zero. It compares equal to 0.0, so the
    // sign bit is what pins it down, and a sum started from plain 0.0 would fail here.
    EXPECT_TRUE(std::signbit(*one_sided.parallel));
    // A negative bump swaps up and down: the central figures do not move.
    const auto down = gamma::run_gamma(b, ctx, {std::nullopt, -1e-4, DiffScheme::Central}).value();
    const auto up = gamma::run_gamma(b, ctx, {std::nullopt, 1e-4, DiffScheme::Central}).value();
    EXPECT_NEAR(*down.parallel, *up.parallel, 1e-12 * std::fabs(*up.parallel));
}

}  // namespace
}  // namespace zadezozad::analytics
