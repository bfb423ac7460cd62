#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "curves/composed_discount_curve.hpp"
#include "curves/curve_origin.hpp"
#include "curves/flat_forward_curve.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "curves/shocked_curve.hpp"
#include "curves/step_forward_curve.hpp"
#include "statics/indices/fx_spot_conventions.hpp"
#include "market/fx_pair_fixings.hpp"
#include "market/curve_map.hpp"
#include "market/market_context.hpp"
#include "market/risk_collectors.hpp"
#include "statics/calendars/settlement_lag.hpp"

namespace zadezozad::market {
namespace {

using curves::CalibratedCurves;
using curves::CalibrationJacobian;
using curves::CurveRole;
using curves::SharedCurve;

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

const Date kToday = ymd(2026, 1, 9);

curves::PiecewiseDiscountCurve piecewise(double rate) {
    const std::vector<std::pair<Date, double>> pillars{{ymd(2027, 1, 11), rate}, {ymd(2031, 1, 9), rate + 0.005}};
    return curves::PiecewiseDiscountCurve::from_zero_rates(kToday, pillars, curves::Interpolation::LogLinear).value();
}

SharedCurve flat(double rate) {
    return std::make_shared<const curves::FlatForwardCurve>(curves::FlatForwardCurve::continuous(kToday, rate).value());
}

// A curve as a calibration hands it out: solved, so its copies are its own.
curves::PiecewiseDiscountCurve solved(double rate) {
    curves::PiecewiseDiscountCurve curve = piecewise(rate);
    curve.mark_solved();
    return curve;
}

// A calibration of the USD discount curve that SOFR telescopes off.
CalibratedCurves sofr_bundle() {
    CalibratedCurves bundle;
    bundle.slots.push_back({solved(0.02), CurveRole::discount(), "discount"});
    bundle.telescoping = {"USD-SOFR"};
    return bundle;
}

CalibratedCurves eur_bundle() {
    CalibratedCurves bundle;
    bundle.slots.push_back({solved(0.02), CurveRole::discount(), "discount"});
    bundle.slots.push_back({solved(0.025), CurveRole::forward("EUR-EURIBOR-3M"), "EUR-EURIBOR-3M"});
    return bundle;
}

TEST(PinCalibrated, FollowsTheRecipeTopologyUnderCanonicalKeys) {
    MarketContext ctx(kToday);
    const CollateralSpec eur = CollateralSpec::cash("EUR");
    ASSERT_TRUE(ctx.pin_calibrated(eur, eur_bundle()));
    const SharedCurve handle = ctx.discount.at(eur);
    // ESTR telescopes onto the very discount handle; the 3M forward is its own curve.
    EXPECT_EQ(ctx.projection.at("ESTR"), handle);
    EXPECT_NEAR(ctx.projection.at("EUR-EURIBOR-3M")->zero_rate(ymd(2027, 1, 11)).value(), 0.025, 1e-12);
    EXPECT_EQ(ctx.projection.size(), 2u);
    EXPECT_EQ(ctx.telescoping_by_key.at(eur), std::vector<std::string>{"ESTR"});

    // A recipe naming a forward the bundle did not calibrate pins nothing for it.
    CalibratedCurves only_discount;
    only_discount.slots.push_back({piecewise(0.02), CurveRole::discount(), "discount"});
    MarketContext partial(kToday);
    ASSERT_TRUE(partial.pin_calibrated(eur, only_discount));
    EXPECT_FALSE(partial.projection.contains("EUR-EURIBOR-3M"));

    // Under a key without any recipe, the bundle's forward is still the
    // curve of its index.
    MarketContext gbp(kToday);
    ASSERT_TRUE(gbp.pin_calibrated(CollateralSpec::cash("GBP"), eur_bundle()));
    EXPECT_EQ(gbp.projection.size(), 1u);
    EXPECT_NEAR(gbp.projection.at("EUR-EURIBOR-3M")->zero_rate(ymd(2027, 1, 11)).value(), 0.025, 1e-12);
    EXPECT_EQ(gbp.discount.size(), 1u);
}

TEST(PinCalibrated, UserRecipeTextsMeetBundleLabelsThroughTheCanonicalKey) {
    MarketContext ctx(kToday);
    recipes::CurveRecipes book;
    ASSERT_TRUE(book.insert(CollateralSpec::cash("USD"), recipes::CurveRecipe::for_currency("USD")
                                                           .with_telescoping_projection("USD-SOFR")
                                                           .with_projection_pillar("EUR-EURIBOR-6M", "IRS", "X", 2)));
    ctx.recipes = std::make_shared<const recipes::CurveRecipes>(std::move(book));
    CalibratedCurves bundle;
    bundle.slots.push_back({piecewise(0.03), CurveRole::discount(), "discount"});
    bundle.slots.push_back({piecewise(0.021), CurveRole::forward("EUR-EURIBOR-3M"), "EUR-EURIBOR-3M"});
    bundle.slots.push_back({piecewise(0.026), CurveRole::forward("EUR-EURIBOR-6M"), "EUR-EURIBOR-6M"});
    ASSERT_TRUE(ctx.pin_calibrated(CollateralSpec::cash("USD"), bundle));
    // "USD-SOFR" and "SOFR" are one curve; 3M and 6M stay two, the 3M the
    // recipe does not name included.
    EXPECT_EQ(ctx.projection.at("SOFR"), ctx.discount.at(CollateralSpec::cash("USD")));
    EXPECT_NEAR(ctx.projection.at("EUR-EURIBOR-6M")->zero_rate(ymd(2027, 1, 11)).value(), 0.026, 1e-12);
    EXPECT_NEAR(ctx.projection.at("EUR-EURIBOR-3M")->zero_rate(ymd(2027, 1, 11)).value(), 0.021, 1e-12);
    EXPECT_EQ(ctx.telescoping_by_key.at(CollateralSpec::cash("USD")), std::vector<std::string>{"SOFR"});
}

TEST(PinCalibrated, RefusesABundleWithoutDiscountSlotAndSharedNames) {
    MarketContext ctx(kToday);
    CalibratedCurves forwards_only;
    forwards_only.slots.push_back({piecewise(0.02), CurveRole::forward("A"), "A"});
    forwards_only.slots.push_back({piecewise(0.02), CurveRole::forward("B"), "B"});
    EXPECT_EQ(ctx.pin_calibrated(CollateralSpec::cash("EUR"), forwards_only).error().display(),
              "calibrated bundle has neither a discount slot nor a single self-discounting slot");
    EXPECT_TRUE(ctx.discount.empty());
    // A single self-discounting slot is the discount curve.
    CalibratedCurves single;
    single.slots.push_back({piecewise(0.02), CurveRole::forward("SOFR"), "SOFR"});
    ASSERT_TRUE(ctx.pin_calibrated(CollateralSpec::cash("USD"), single));
    EXPECT_EQ(ctx.projection.at("SOFR"), ctx.discount.at(CollateralSpec::cash("USD")));

    EXPECT_EQ(ctx.pin_projection("EURIBOR", flat(0.02)).error().display(),
              "index name \"EURIBOR\" is shared by several indices; name one by its code: EUR-EURIBOR-3M, "
              "EUR-EURIBOR-1M, EUR-EURIBOR-6M");
    ASSERT_TRUE(ctx.pin_projection("USD-SOFR", flat(0.05)));
    EXPECT_NEAR(ctx.projection.at("SOFR")->zero_rate(ymd(2027, 1, 1)).value(), 0.05, 1e-15);
}

TEST(Jacobians, KeyedReplaceAnonymousAppendTelescopingEitherOrder) {
    MarketContext ctx(kToday);
    ctx.attach_jacobian(CalibrationJacobian());
    ctx.attach_jacobian(CalibrationJacobian());
    EXPECT_EQ(ctx.jacobian_keys, (std::vector<JacobianKey>{{std::uint64_t{0}}, {std::uint64_t{1}}}));
    const MarketContext before = ctx;

    const CollateralSpec eur = CollateralSpec::cash("EUR");
    ctx.attach_jacobian_for(eur, CalibrationJacobian());
    ASSERT_TRUE(ctx.pin_calibrated(eur, eur_bundle()));
    EXPECT_EQ(ctx.jacobians->at(2).telescoping(), std::vector<std::string>{"ESTR"});
    ctx.attach_jacobian_for(eur, CalibrationJacobian());  // replaces, and learns the names
    EXPECT_EQ(ctx.jacobians->size(), 3u);
    EXPECT_EQ(ctx.jacobians->at(2).telescoping(), std::vector<std::string>{"ESTR"});
    EXPECT_EQ(ctx.jacobian_keys.size(), ctx.jacobians->size());
    // The clone taken before still holds its two.
    EXPECT_EQ(before.jacobians->size(), 2u);
    MarketContext cleared = ctx;
    cleared.clear_jacobians();
    cleared.attach_jacobian(CalibrationJacobian());
    EXPECT_EQ(cleared.jacobian_keys, std::vector<JacobianKey>{{std::uint64_t{2}}});
    EXPECT_EQ(ctx.jacobians->size(), 3u);
    EXPECT_NE(ctx.debug().find("jacobian_keys: [Anonymous(0), Anonymous(1), Keyed(cash(EUR))]"), std::string::npos);
}

// An index pinned away from the calibration that telescoped it leaves its
// Jacobian; pinned back on that calibration's discount curve (a copy of it, as
// a caller hands back the bundle's curve) it rejoins in the recipe's order as
// that very curve, and a clone that shares the Jacobians keeps its own.
TEST(Jacobians, AnIndexPinnedBackOnItsCalibrationsCurveRejoinsInTheRecipesOrder) {
    MarketContext ctx(kToday);
    const CollateralSpec usd = CollateralSpec::cash("USD");
    recipes::CurveRecipes book;
    ASSERT_TRUE(book.insert(usd, recipes::CurveRecipe::for_currency("USD")
                                     .with_telescoping_projection("USD-SOFR")
                                     .with_telescoping_projection("USD-EFFR")));
    ctx.recipes = std::make_shared<const recipes::CurveRecipes>(std::move(book));
    CalibratedCurves bundle;
    bundle.slots.push_back({solved(0.02), CurveRole::discount(), "discount"});
    ASSERT_TRUE(ctx.pin_calibrated(usd, bundle));
    ctx.attach_jacobian_for(usd, CalibrationJacobian());
    const std::vector<std::string> both = ctx.telescoping_by_key.at(usd);
    ASSERT_EQ(both.size(), 2u);
    const auto held = [&] { return ctx.jacobians->at(0).telescoping(); };
    EXPECT_EQ(held(), both);
    const MarketContext before = ctx;

    const SharedCurve back = std::make_shared<const curves::PiecewiseDiscountCurve>(bundle.discount());
    for (const std::string& away : both) {
        ASSERT_TRUE(ctx.pin_projection(away, flat(0.03)));
        const std::vector<std::string> other{both[away == both[0] ? 1 : 0]};
        EXPECT_EQ(ctx.telescoping_by_key.at(usd), other);
        EXPECT_EQ(held(), other);
        ASSERT_TRUE(ctx.pin_projection(away, flat(0.03)));
        EXPECT_EQ(held(), other);
        ASSERT_TRUE(ctx.pin_projection(away, back));
        EXPECT_EQ(ctx.telescoping_by_key.at(usd), both);
        EXPECT_EQ(held(), both);
        EXPECT_EQ(ctx.projection.at(away), ctx.discount.at(usd));
        ASSERT_TRUE(ctx.pin_projection(away, back));
        EXPECT_EQ(held(), both);
    }
    // Both away, then back in the other order: the recipe's order still.
    ASSERT_TRUE(ctx.pin_projection(both[0], flat(0.03)));
    ASSERT_TRUE(ctx.pin_projection(both[1], flat(0.03)));
    EXPECT_TRUE(held().empty());
    ASSERT_TRUE(ctx.pin_projection(both[1], back));
    ASSERT_TRUE(ctx.pin_projection(both[0], back));
    EXPECT_EQ(held(), both);
    // A curve that is not the calibration's never joins it, whatever its values.
    MarketContext other = before;
    ASSERT_TRUE(other.pin_projection(both[0], flat(0.03)));
    for (const curves::PiecewiseDiscountCurve& curve : {piecewise(0.021), piecewise(0.02)}) {
        ASSERT_TRUE(other.pin_projection(both[0], std::make_shared<const curves::PiecewiseDiscountCurve>(curve)));
        EXPECT_EQ(other.jacobians->at(0).telescoping(), std::vector<std::string>{both[1]});
        EXPECT_NE(other.projection.at(both[0]), other.discount.at(usd));
    }
    EXPECT_EQ(before.jacobians->at(0).telescoping(), both);
}

// A discount curve pinned over a calibration's key leaves an index on the
// calibration's curve telescoping; pinned on the curve now discounting, the
// index leaves, and on a copy of the calibration's it is back. A roll and a
// second key's calibration keep what each key holds apart.
TEST(Jacobians, ADiscountCurvePinnedOverACalibrationLeavesItsIndexOnTheCalibrationsCurve) {
    MarketContext ctx(kToday);
    const CollateralSpec usd = CollateralSpec::cash("USD");
    recipes::CurveRecipes book;
    ASSERT_TRUE(book.insert(usd, recipes::CurveRecipe::for_currency("USD").with_telescoping_projection("USD-SOFR")));
    ctx.recipes = std::make_shared<const recipes::CurveRecipes>(std::move(book));
    CalibratedCurves bundle;
    bundle.slots.push_back({solved(0.02), CurveRole::discount(), "discount"});
    ASSERT_TRUE(ctx.pin_calibrated(usd, bundle));
    ctx.attach_jacobian_for(usd, CalibrationJacobian());
    const std::string sofr = ctx.telescoping_by_key.at(usd).at(0);
    const auto telescoped = [&] { return ctx.jacobians->at(0).telescoping(); };
    const MarketContext before = ctx;

    const SharedCurve other = flat(0.03);
    ctx.pin_discount_arc(usd, other);
    EXPECT_EQ(telescoped(), std::vector<std::string>{sofr});
    ASSERT_TRUE(ctx.pin_projection(sofr, other));
    EXPECT_TRUE(telescoped().empty());
    // The key holds another curve: the calibration's, pinned for the index, is
    // a curve of its own, and pinned back over the key it is that one curve.
    const SharedCurve back = std::make_shared<const curves::PiecewiseDiscountCurve>(bundle.discount());
    ASSERT_TRUE(ctx.pin_projection(sofr, back));
    EXPECT_EQ(telescoped(), std::vector<std::string>{sofr});
    EXPECT_EQ(ctx.projection.at(sofr), back);
    ctx.pin_discount_arc(usd, std::make_shared<const curves::PiecewiseDiscountCurve>(bundle.discount()));
    EXPECT_EQ(ctx.discount.at(usd), ctx.projection.at(sofr));
    EXPECT_EQ(ctx.discount.at(usd), ctx.calibration_discount.at(usd));

    // A roll moves the calibration's curve with the discount curve it is; a
    // copy of the unrolled curve is no longer what the key holds.
    auto rolled = before.roll_to(ymd(2026, 1, 12), RollMode::Rigid);
    ASSERT_TRUE(rolled);
    EXPECT_EQ(rolled->calibration_discount.at(usd), rolled->discount.at(usd));
    EXPECT_EQ(rolled->projection.at(sofr), rolled->discount.at(usd));
    EXPECT_EQ(rolled->held_curve(back), back);

    // The index pinned by a calibration under another key leaves this one's.
    CalibratedCurves cross;
    cross.slots.push_back({solved(0.021), CurveRole::discount(), "discount"});
    cross.telescoping = {sofr};
    MarketContext two = before;
    ASSERT_TRUE(two.pin_calibrated(CollateralSpec::collateralized("USD", "EUR"), cross));
    EXPECT_TRUE(two.jacobians->at(0).telescoping().empty());
    EXPECT_EQ(before.jacobians->at(0).telescoping(), std::vector<std::string>{sofr});
}

// A calibration's curve pinned again, in any role, is the curve the context
// already holds unmoved; a curve built anew with the same values, or a copy
// where the held one has moved, is pinned as given.
TEST(Jacobians, ACalibrationsCurvePinnedAgainIsTheOneCurveHeld) {
    MarketContext ctx(kToday);
    const CollateralSpec eur = CollateralSpec::cash("EUR");
    const CalibratedCurves bundle = eur_bundle();
    ASSERT_TRUE(ctx.pin_calibrated(eur, bundle));
    const auto copy = [](const curves::PiecewiseDiscountCurve& curve) {
        return std::make_shared<const curves::PiecewiseDiscountCurve>(curve);
    };
    const SharedCurve discount = ctx.discount.at(eur);
    const std::string euribor = "EUR-EURIBOR-3M";
    const SharedCurve forward = ctx.projection.at(euribor);
    EXPECT_EQ(ctx.held_curve(copy(bundle.slots[0].curve)), discount);
    EXPECT_EQ(ctx.held_curve(copy(bundle.slots[1].curve)), forward);
    ASSERT_TRUE(ctx.pin_projection("EUR-EURIBOR-6M", copy(bundle.slots[1].curve)));
    EXPECT_EQ(ctx.projection.at("EUR-EURIBOR-6M"), forward);
    ctx.pin_discount_arc(CollateralSpec::collateralized("EUR", "USD"), copy(bundle.slots[0].curve));
    EXPECT_EQ(ctx.discount.at(CollateralSpec::collateralized("EUR", "USD")), discount);
    // The same bundle pinned under another key shares its curves too.
    ASSERT_TRUE(ctx.pin_calibrated(CollateralSpec::collateralized("EUR", "GBP"), bundle));
    EXPECT_EQ(ctx.discount.at(CollateralSpec::collateralized("EUR", "GBP")), discount);
    // Equal values, built anew, and a copy changed in its tail are other curves.
    const SharedCurve rebuilt = copy(piecewise(0.02));
    EXPECT_EQ(ctx.held_curve(rebuilt), rebuilt);
    const SharedCurve reshaped = copy(bundle.slots[0].curve.with_extrapolation(curves::Extrapolation::Continue));
    EXPECT_EQ(ctx.held_curve(reshaped), reshaped);
    EXPECT_EQ(curves::origin_of(*reshaped), curves::kNoOrigin);
}

// Every curve of `ctx` shocked as a scenario shocks it, each once, so the
// roles holding one curve hold one moved curve.
void shock_all(MarketContext& ctx) {
    ASSERT_TRUE(map_curves(ctx, CurveSelection::all(),
                           [](const SharedCurve& curve) -> std::expected<SharedCurve, curves::CurveError> {
                               auto moved = curves::ShockedCurve::parallel(curve->clone_box(), "s", 0.001);
                               if (!moved) return std::unexpected(std::move(moved.error()));
                               return std::make_shared<const curves::ShockedCurve>(std::move(*moved));
                           }));
}

// While the calibration's key holds its curve in another state (moved by a
// shock), a copy pinned for an index or under another key is a curve of its
// own, never the object another role holds; where no key holds the
// calibration (a curve pinned over the key), its copies are one curve, and
// pinned back over the key, all are the key's curve again. A copy of a curve
// no calibration pinned joins the copy held.
TEST(Jacobians, ACopyPinnedWhereTheKeyHoldsAnotherStateIsACurveOfItsOwn) {
    const CollateralSpec usd = CollateralSpec::cash("USD");
    const CollateralSpec cross = CollateralSpec::collateralized("USD", "EUR");
    const CalibratedCurves bundle = sofr_bundle();
    const auto copy = [&] { return std::make_shared<const curves::PiecewiseDiscountCurve>(bundle.discount()); };
    MarketContext replaced(kToday);
    ASSERT_TRUE(replaced.pin_calibrated(usd, bundle));
    const SharedCurve held = replaced.discount.at(usd);
    replaced.pin_discount_arc(usd, flat(0.03));
    replaced.pin_discount_arc(cross, copy());
    EXPECT_EQ(replaced.discount.at(cross), held);
    EXPECT_EQ(replaced.projection.at("SOFR"), held);
    replaced.pin_discount_arc(usd, copy());
    EXPECT_EQ(replaced.discount.at(usd), held);
    EXPECT_EQ(replaced.discount.at(cross), held);

    MarketContext shocked(kToday);
    ASSERT_TRUE(shocked.pin_calibrated(usd, bundle));
    shock_all(shocked);
    const SharedCurve moved = shocked.discount.at(usd);
    const SharedCurve sofr_copy = copy();
    ASSERT_TRUE(shocked.pin_projection("USD-SOFR", sofr_copy));
    shocked.pin_discount_arc(cross, copy());
    EXPECT_NE(shocked.discount.at(cross), shocked.projection.at("SOFR"));
    EXPECT_EQ(shocked.discount.at(usd), moved);
    EXPECT_EQ(shocked.held_curve(copy()), sofr_copy);
    // A curve pinned over the key: no key holds the calibration, and its copies are one curve.
    shocked.pin_discount_arc(usd, flat(0.03));
    EXPECT_EQ(shocked.discount.at(cross), sofr_copy);
    EXPECT_EQ(shocked.projection.at("SOFR"), sofr_copy);

    MarketContext plain(kToday);
    plain.pin_discount_arc(usd, copy());
    ASSERT_TRUE(plain.pin_projection("USD-SOFR", copy()));
    plain.pin_discount_arc(cross, copy());
    EXPECT_EQ(plain.projection.at("SOFR"), plain.discount.at(usd));
    EXPECT_EQ(plain.discount.at(cross), plain.discount.at(usd));
}

// Which roles are one curve follows what the context holds, after every pin:
// copies of a calibration's curve in the state its key holds are the key's
// curve; in another state, each a curve of its own, moved alone by a shock;
// where no key holds the calibration (a curve or another calibration pinned
// over its key), its copies in one state are one curve, however they were
// pinned and whether or not they had been apart, a roll included.
TEST(Jacobians, EveryPinRegroupsTheRolesByWhatTheyHold) {
    const CollateralSpec usd = CollateralSpec::cash("USD");
    const CollateralSpec cross = CollateralSpec::collateralized("USD", "EUR");
    const CalibratedCurves bundle = sofr_bundle();
    const auto copy = [&] { return std::make_shared<const curves::PiecewiseDiscountCurve>(bundle.discount()); };
    const auto calibrated = [&](bool both) {
        MarketContext ctx(kToday);
        EXPECT_TRUE(ctx.pin_calibrated(usd, bundle));
        if (both) {
            EXPECT_TRUE(ctx.pin_calibrated(cross, bundle));
        } else {
            ctx.pin_discount_arc(cross, copy());
        }
        EXPECT_TRUE(ctx.pin_projection("USD-EFFR", copy()));
        return ctx;
    };
    const auto held = [](const MarketContext& ctx) {
        return std::vector<SharedCurve>{ctx.discount.at(CollateralSpec::collateralized("USD", "EUR")),
                                        ctx.projection.at("SOFR"), ctx.projection.at("EFFR")};
    };
    const auto one = [&](const MarketContext& ctx) {
        const auto curves = held(ctx);
        return curves[0] == curves[1] && curves[1] == curves[2];
    };
    const auto apart = [&](const MarketContext& ctx) {
        const auto curves = held(ctx);
        return curves[0] != curves[1] && curves[1] != curves[2] && curves[0] != curves[2];
    };

    MarketContext replaced = calibrated(false);
    const SharedCurve solved_held = replaced.discount.at(usd);
    replaced.pin_discount_arc(usd, flat(0.03));
    EXPECT_TRUE(one(replaced));
    EXPECT_EQ(held(replaced)[0], solved_held);
    replaced.pin_discount_arc(usd, copy());
    EXPECT_EQ(replaced.discount.at(usd), solved_held);
    EXPECT_EQ(replaced.calibration_discount.at(usd), solved_held);
    EXPECT_EQ(held(replaced)[0], solved_held);
    EXPECT_TRUE(one(replaced));

    // Moved by a shock and pinned back over, the moved copies are apart;
    // rolled, they stay one state, and are one curve again once no key holds
    // the calibration.
    MarketContext shocked = calibrated(false);
    shock_all(shocked);
    shocked.pin_discount_arc(usd, copy());
    EXPECT_TRUE(apart(shocked));
    EXPECT_EQ(shocked.calibration_discount.at(usd), shocked.discount.at(usd));
    auto rolled = shocked.roll_to(ymd(2026, 1, 12), RollMode::Rigid);
    ASSERT_TRUE(rolled);
    EXPECT_TRUE(apart(*rolled));
    MarketContext let_go = *rolled;
    let_go.pin_discount_arc(usd, flat(0.03));
    EXPECT_TRUE(one(let_go));
    EXPECT_TRUE(apart(*rolled));
    ASSERT_TRUE(shocked.pin_projection("USD-SOFR", copy()));
    EXPECT_EQ(shocked.projection.at("SOFR"), shocked.discount.at(usd));
    EXPECT_EQ(shocked.telescoping_by_key.at(usd), std::vector<std::string>{"SOFR"});
    EXPECT_NE(shocked.projection.at("EFFR"), shocked.discount.at(cross));

    // The calibration under the cross key too still holds its curve there.
    MarketContext both = calibrated(true);
    both.pin_discount_arc(usd, flat(0.03));
    EXPECT_EQ(both.projection.at("SOFR"), both.discount.at(cross));
    EXPECT_EQ(both.projection.at("EFFR"), both.discount.at(cross));

    // Another calibration over the key: no key holds the first one pinned.
    CalibratedCurves second;
    second.slots.push_back({solved(0.021), CurveRole::discount(), "discount"});
    for (const bool replaced_first : {false, true}) {
        MarketContext ctx = calibrated(false);
        shock_all(ctx);
        if (replaced_first) ctx.pin_discount_arc(usd, flat(0.03));
        ASSERT_TRUE(ctx.pin_calibrated(usd, second));
        EXPECT_EQ(ctx.discount.at(cross), ctx.projection.at("EFFR")) << replaced_first;
        EXPECT_NE(ctx.discount.at(cross), ctx.discount.at(usd)) << replaced_first;
    }
}

// A step calibration pinned over a copy of its own curve pinned by hand pins
// its step view, and the calibration's curve pinned for an index is that view.
TEST(Jacobians, AStepCalibrationPinnedOverItsOwnCurveKeepsItsStepView) {
    CalibratedCurves bundle;
    bundle.slots.push_back({solved(0.02), CurveRole::discount(), "discount"});
    const time::KnotKind anonymous{time::KnotKind::Anonymous{}};
    bundle.knots = std::vector<time::KnottedDate>{{anonymous, ymd(2027, 1, 11)}, {anonymous, ymd(2031, 1, 9)}};
    const auto copy = [&] { return std::make_shared<const curves::PiecewiseDiscountCurve>(bundle.discount()); };
    const CollateralSpec usd = CollateralSpec::cash("USD");
    MarketContext ctx(kToday);
    ctx.pin_discount_arc(usd, copy());
    ASSERT_TRUE(ctx.pin_calibrated(usd, bundle));
    EXPECT_NE(dynamic_cast<const curves::StepForwardCurve*>(ctx.discount.at(usd).get()), nullptr);
    ASSERT_TRUE(ctx.pin_projection("USD-SOFR", copy()));
    EXPECT_EQ(ctx.projection.at("SOFR"), ctx.discount.at(usd));
}

// A meeting-step calibration over one solved discount curve.
CalibratedCurves step_bundle() {
    CalibratedCurves bundle;
    bundle.slots.push_back({solved(0.02), CurveRole::discount(), "discount"});
    const time::KnotKind meeting{time::MeetingId{time::CentralBank::Fed, ymd(2027, 1, 11)}};
    const time::KnotKind anonymous{time::KnotKind::Anonymous{}};
    bundle.knots = std::vector<time::KnottedDate>{{meeting, ymd(2027, 1, 11)}, {anonymous, ymd(2031, 1, 9)}};
    return bundle;
}

// Plain copies of a step calibration's curve, under another key (one before
// the calibration's key in key order) or for an index, are its step view
// whether pinned before the calibration or after.
TEST(Jacobians, EveryCopyOfAStepCalibrationsCurveIsItsStepViewInEitherOrder) {
    const CalibratedCurves bundle = step_bundle();
    const CollateralSpec usd = CollateralSpec::cash("USD");
    const CollateralSpec cross = CollateralSpec::collateralized("USD", "EUR");
    const auto pin_copies = [&](MarketContext& ctx) {
        const auto copy = [&] { return std::make_shared<const curves::PiecewiseDiscountCurve>(bundle.discount()); };
        ctx.pin_discount_arc(cross, copy());
        EXPECT_TRUE(ctx.pin_projection("USD-EFFR", copy()));
    };
    for (const bool copies_first : {true, false}) {
        MarketContext ctx(kToday);
        if (copies_first) pin_copies(ctx);
        ASSERT_TRUE(ctx.pin_calibrated(usd, bundle));
        if (!copies_first) pin_copies(ctx);
        const SharedCurve handle = ctx.discount.at(usd);
        EXPECT_NE(dynamic_cast<const curves::StepForwardCurve*>(handle.get()), nullptr);
        EXPECT_EQ(ctx.discount.at(cross), handle) << copies_first;
        EXPECT_EQ(ctx.projection.at("EFFR"), handle) << copies_first;
        EXPECT_EQ(ctx.projection.at("SOFR"), handle) << copies_first;
        EXPECT_EQ(ctx.calibration_discount.at(usd), handle) << copies_first;
    }
}

// A calibration's curve pinned as an outright repo curve is opaque: its
// pillars report on the repo axis as plain rows of no calibration. The same
// curve as a discount curve keeps its knots and its origin, and a spread repo
// curve its own origin.
TEST(Jacobians, AnOutrightRepoCurveReportsPlainPillarsOfNoCalibration) {
    const CollateralSpec usd = CollateralSpec::cash("USD");
    MarketContext ctx(kToday);
    ASSERT_TRUE(ctx.pin_calibrated(usd, step_bundle()));
    const SharedCurve step = ctx.discount.at(usd);
    const SharedCurve spread = std::make_shared<const curves::PiecewiseDiscountCurve>(solved(0.001));
    ctx.repo["BOND"] = RepoEntry{step, std::nullopt};
    ctx.repo["SPREAD"] = RepoEntry{spread, usd};
    auto ok = with_recording_tape([&](Tape& tape) {
        const MarketContext armed = ctx.arm();
        const Date d = ymd(2029, 1, 9);
        ActiveReal v = (*armed.resolve_discount(usd))->discount(d) + (*armed.resolve_repo("BOND"))->discount(d) +
                       (*armed.resolve_repo("SPREAD"))->discount(d);
        seed_and_sweep(tape, v);
        const RiskVector rows = armed.collect_risk(tape).value();
        std::vector<std::string> seen;
        for (const RiskRow& row : rows) {
            const auto* pillar = row.id.curve_pillar();
            ASSERT_NE(pillar, nullptr) << row.id.debug();
            const bool knot = std::holds_alternative<MarketInputId::MeetingKnot>(row.id.value);
            const std::string curve = pillar->curve.debug();
            const bool discount = pillar->curve.kind == CurveId::Kind::Discount;
            seen.push_back(fmt::format("{} {}", discount ? "discount" : pillar->curve.name, knot ? "meeting" : "pillar"));
            if (discount) {
                EXPECT_EQ(pillar->origin, curves::origin_of(*step)) << curve;
            } else if (pillar->curve.name == "BOND") {
                EXPECT_EQ(pillar->origin, curves::kNoOrigin) << curve;
            } else {
                EXPECT_EQ(pillar->origin, curves::origin_of(*spread)) << curve;
            }
        }
        // The discount curve's first pillar is a meeting's knot; the repo curve's is a plain repo pillar.
        EXPECT_EQ(seen, (std::vector<std::string>{"discount pillar", "BOND pillar", "BOND pillar", "SPREAD pillar",
                                                  "SPREAD pillar", "discount meeting"}));
    });
    ASSERT_TRUE(ok);
}

// What a key's calibration telescopes is the last calibration pinned there:
// an index an earlier one telescoped, left on that earlier curve, reads none
// of the later calibration's quotes through a Jacobian attached after.
TEST(Jacobians, ACalibrationThatTelescopesNothingClearsTheKeysTelescopingNames) {
    const CollateralSpec cross = CollateralSpec::collateralized("USD", "EUR");  // no recipe: the bundle's names alone
    CalibratedCurves first;
    first.slots.push_back({solved(0.02), CurveRole::discount(), "discount"});
    first.telescoping = {"USD-SOFR"};
    CalibratedCurves second;
    second.slots.push_back({solved(0.021), CurveRole::discount(), "discount"});
    MarketContext ctx(kToday);
    ASSERT_TRUE(ctx.pin_calibrated(cross, first));
    ASSERT_EQ(ctx.telescoping_by_key.at(cross).size(), 1u);
    ASSERT_TRUE(ctx.pin_calibrated(cross, second));
    ctx.attach_jacobian_for(cross, CalibrationJacobian());
    EXPECT_TRUE(ctx.jacobians->at(0).telescoping().empty());
    EXPECT_FALSE(ctx.telescoping_by_key.contains(cross));
    // Pinned by hand on the second calibration's curve, an index it never
    // telescoped joins it no more than before.
    ASSERT_TRUE(ctx.pin_projection("USD-SOFR", ctx.discount.at(cross)));
    EXPECT_TRUE(ctx.jacobians->at(0).telescoping().empty());
}

TEST(Jacobians, DetachingAKeyDropsItsJacobianAlone) {
    MarketContext ctx(kToday);
    const CollateralSpec eur = CollateralSpec::cash("EUR");
    const CollateralSpec usd = CollateralSpec::cash("USD");
    ctx.attach_jacobian_for(eur, CalibrationJacobian());
    ctx.attach_jacobian(CalibrationJacobian());
    ctx.attach_jacobian_for(usd, CalibrationJacobian());
    const MarketContext before = ctx;
    ctx.detach_jacobian_for(eur);
    ctx.detach_jacobian_for(CollateralSpec::cash("GBP"));  // none attached: nothing changes
    EXPECT_EQ(ctx.jacobian_keys, (std::vector<JacobianKey>{{std::uint64_t{0}}, {usd}}));
    ASSERT_EQ(ctx.jacobians->size(), 2u);
    EXPECT_TRUE(ctx.jacobians->at(1).pinned_key() == usd);
    EXPECT_EQ(before.jacobians->size(), 3u);
    // Attached again, it is appended under its key.
    ctx.attach_jacobian_for(eur, CalibrationJacobian());
    EXPECT_TRUE(ctx.jacobian_keys.back() == JacobianKey{eur});
}

TEST(Resolution, HullWhiteAndSwaptionVols) {
    MarketContext ctx(kToday);
    EXPECT_EQ(ctx.resolve_hull_white("USD").error().display(),
              "no Hull-White parameters pinned for USD \u2014 a callable bond prices on the lattice; pin them with "
              "pin_hull_white");
    EXPECT_EQ(ctx.resolve_swaption_vols("USD").error().display(),
              "no swaption vol surface pinned for USD \u2014 pin one with pin_swaption_vols");
    EXPECT_EQ(ctx.resolve_bond_yield_vols("USD").error().display(),
              "no bond yield-vol surface pinned for USD \u2014 pin one with pin_bond_yield_vols");
    ctx.hull_white.insert_or_assign("USD", models::HullWhite1F::create(0.03, 0.01).value());
    ctx.swaption_vols["USD"] = std::make_shared<const SwaptionVolSurface>(
        SwaptionVolSurface::create({1.0, 5.0}, {2.0, 10.0}, {{0.0080, 0.0085}, {0.0090, 0.0095}}, VolConvention::Normal)
            .value());

    const auto value = [](const MarketContext& c) {
        return (*c.resolve_swaption_vols("USD"))->vol(3.0, 4.0) * 100.0;
    };
    auto ok = with_recording_tape([&](Tape& tape) {
        const MarketContext armed = ctx.arm();
        EXPECT_EQ(*armed.resolve_hull_white("USD"), *ctx.resolve_hull_white("USD"));
        const auto surface = *armed.resolve_swaption_vols("USD");
        EXPECT_NE(surface, ctx.swaption_vols.at("USD"));
        EXPECT_EQ(*armed.resolve_swaption_vols("USD"), surface);
        ActiveReal v = value(armed);
        seed_and_sweep(tape, v);
        const auto rows = armed.collect_risk(tape).value();
        ASSERT_EQ(rows.size(), 4u);
        for (const RiskRow& row : rows) {
            const auto& node = std::get<MarketInputId::VolNode>(row.id.value);
            EXPECT_EQ(node.surface.to_string(), "USD swaption vol");
            std::vector<std::vector<double>> grid{{0.0080, 0.0085}, {0.0090, 0.0095}};
            const auto reprice = [&](double h) {
                auto bumped = grid;
                bumped[node.row][node.column] += h;
                MarketContext c(kToday);
                c.swaption_vols["USD"] = std::make_shared<const SwaptionVolSurface>(
                    SwaptionVolSurface::create({1.0, 5.0}, {2.0, 10.0}, bumped, VolConvention::Normal).value());
                return value(c).value();
            };
            const double slope = (reprice(1e-7) - reprice(-1e-7)) / 2e-7;
            EXPECT_NEAR(row.value, slope, 1e-7 * std::abs(slope)) << row.id.debug();
        }
    });
    ASSERT_TRUE(ok);
    // A surface never registered refuses its vega, naming the surface.
    EXPECT_EQ(ctx.collect_risk(Tape()).error().display(),
              "pinned USD swaption vol surface has unregistered nodes \u2014 register its nodes as tape inputs before "
              "pinning (or resolve it through an armed context, which registers on first touch), or its vega reads as "
              "zero");
}

using DeltaNodes = std::vector<std::vector<std::pair<double, double>>>;

SharedFxDeltaVols delta_surface(const DeltaNodes& smiles) {
    std::vector<std::pair<Date, FxDeltaVolSmile>> dated;
    const Date expiries[] = {ymd(2026, 4, 9), ymd(2027, 1, 11)};
    for (std::size_t i = 0; i < smiles.size(); ++i) {
        dated.emplace_back(expiries[i], FxDeltaVolSmile::create(smiles[i], DeltaConvention::Forward).value());
    }
    return std::make_shared<const FxDeltaVolSurface>(FxDeltaVolSurface::create(kToday, std::move(dated)).value());
}

TEST(Resolution, FxVolsByPairInEitherOrientation) {
    MarketContext ctx(kToday);
    const auto usd = time::Currency::of("USD");
    const auto eur = time::Currency::of("EUR");
    EXPECT_EQ(ctx.resolve_fx_vols(usd, eur).error().display(),
              "no FX vol surface pinned for USD/EUR; pin one with pin_fx_vols(base, quote, surface)");
    EXPECT_EQ(ctx.resolve_fx_vols(eur, usd).error().display(),
              "no FX vol surface pinned for EUR/USD; pin one with pin_fx_vols(base, quote, surface)");
    const DeltaNodes nodes{{{0.25, 0.11}, {0.5, 0.10}, {0.75, 0.105}}, {{0.25, 0.12}, {0.5, 0.11}, {0.75, 0.115}}};
    ctx.pin_fx_vols("usd", "eur", AnyFxVolSurface{delta_surface(nodes)});
    EXPECT_TRUE(ctx.fx_vols.contains(FxPairKey{"EUR", "USD"}));
    EXPECT_EQ(*ctx.resolve_fx_vols(usd, eur), *ctx.resolve_fx_vols(eur, usd));

    const auto sabr = std::make_shared<const FxSabrSurface>(
        FxSabrSurface::create(kToday, {{ymd(2026, 7, 9), FxSabrSmile::create(0.1, 1.0, -0.2, 0.4, 150.0, 0.5).value()}})
            .value());
    ctx.pin_fx_vols("USD", "JPY", AnyFxVolSurface{sabr});

    const auto value = [](const MarketContext& c) {
        const auto surface = std::get<SharedFxDeltaVols>(c.resolve_fx_vols(time::Currency::of("EUR"), time::Currency::of("USD"))->value);
        return surface->vol(ymd(2026, 9, 1), 0.4) * 100.0;
    };
    auto ok = with_recording_tape([&](Tape& tape) {
        const MarketContext armed = ctx.arm();
        EXPECT_EQ(std::get<std::shared_ptr<const FxSabrSurface>>(armed.resolve_fx_vols(time::Currency::of("JPY"), usd)->value),
                  sabr);
        const auto copy = *armed.resolve_fx_vols(eur, usd);
        EXPECT_NE(copy, ctx.fx_vols.at(FxPairKey{"EUR", "USD"}));
        EXPECT_EQ(*armed.resolve_fx_vols(usd, eur), copy);
        ActiveReal v = value(armed);
        seed_and_sweep(tape, v);
        const auto rows = armed.collect_risk(tape).value();
        ASSERT_FALSE(rows.empty());
        for (const RiskRow& row : rows) {
            const auto& node = std::get<MarketInputId::VolNode>(row.id.value);
            EXPECT_EQ(node.surface.to_string(), "EURUSD fx vol");
            const auto reprice = [&](double h) {
                DeltaNodes bumped = nodes;
                bumped[node.row][node.column].second += h;
                MarketContext c(kToday);
                c.pin_fx_vols("EUR", "USD", AnyFxVolSurface{delta_surface(bumped)});
                return value(c).value();
            };
            const double slope = (reprice(1e-6) - reprice(-1e-6)) / 2e-6;
            EXPECT_NEAR(row.value, slope, 1e-7 * std::abs(slope)) << row.id.debug();
        }
    });
    ASSERT_TRUE(ok);
    // The unarmed walk reads pinned delta surfaces too (and skips SABR ones).
    EXPECT_EQ(ctx.collect_risk(Tape()).error().display(),
              "pinned EURUSD fx vol surface has unregistered nodes — register its nodes as tape inputs before "
              "pinning (or resolve it through an armed context, which registers on first touch), or its vega reads as "
              "zero");
}

TEST(FxImpliedCurve, RefusalsInStepOrder) {
    MarketContext ctx(kToday);
    const std::vector<FxForward> forwards{{ymd(2026, 7, 13), 1.10}};
    const auto build = [&](std::string_view base, std::string_view quote) {
        return ctx.fx_implied_curve(forwards, base, quote, std::nullopt, curves::Interpolation::LogLinear, false);
    };
    EXPECT_EQ(build("EUR", "usd").error().kind, FxImpliedError::Kind::Currency);
    EXPECT_EQ(build("EUR", "USD").error().display(), "no funding curve pinned for collateral cash(EUR)");
    ctx.discount[CollateralSpec::cash("EUR")] = flat(0.02);
    EXPECT_EQ(build("EUR", "USD").error().kind, FxImpliedError::Kind::Fx);
    ctx.fx.add(fx::ExchangeRate::create(time::Currency::of("EUR"), time::Currency::of("USD"), 1.09).value());
    EXPECT_EQ(build("EUR", "XYZ").error().kind, FxImpliedError::Kind::Fx);
    const std::vector<FxForward> bad{{ymd(2026, 7, 13), std::nan("")}};
    EXPECT_EQ(ctx.fx_implied_curve(bad, "EUR", "USD", std::nullopt, curves::Interpolation::LogLinear, false)
                  .error()
                  .kind,
              FxImpliedError::Kind::Curve);
    EXPECT_TRUE(ctx.discount.size() == 1u);
}

TEST(FxImpliedCurve, FxFixingRepricesEveryOutright) {
    MarketContext ctx(kToday);
    ctx.discount[CollateralSpec::cash("EUR")] = std::make_shared<const curves::PiecewiseDiscountCurve>(piecewise(0.02));
    ctx.fx.add(fx::ExchangeRate::create(time::Currency::of("EUR"), time::Currency::of("USD"), 1.09).value());
    const indices::FxIndex index = indices::FxIndex::for_pair(time::Currency::of("EUR"), time::Currency::of("USD")).value();
    const calendars::SettlementLag lag{nullptr, index.settlement_calendar, index.fixing_lag_days,
                                       time::BusinessDayConvention::Following, false};
    std::vector<Date> fixing_dates{ymd(2026, 2, 10), ymd(2026, 4, 9), ymd(2026, 7, 9), ymd(2027, 1, 8),
                                   ymd(2028, 1, 10)};
    std::vector<FxForward> forwards;
    for (std::size_t i = 0; i < fixing_dates.size(); ++i) {
        forwards.push_back({lag.apply(fixing_dates[i]).value(), 1.09 + 0.004 * (i + 1) + 0.0007 * i * i});
    }
    // Backward-flat steps hand the next node's value to a query on a node,
    // by design, so it cannot reprice its own nodes.
    int schemes = 0;
    for (std::size_t k = 0; k < curves::kInterpolationCount; ++k) {
        const auto scheme = static_cast<curves::Interpolation>(k);
        if (scheme == curves::Interpolation::BackwardFlat) continue;
        MarketContext c = ctx;
        auto curve = c.fx_implied_curve(forwards, "EUR", "USD", std::nullopt, scheme, true);
        if (!curve) continue;  // a scheme that cannot reproduce the outrights it is given
        ++schemes;
        const CollateralSpec usd_in_eur = CollateralSpec::collateralized("USD", "EUR");
        ASSERT_TRUE(c.discount.contains(usd_in_eur));
        EXPECT_NE(c.discount.at(usd_in_eur).get(), static_cast<const curves::YieldCurve*>(&*curve));
        for (std::size_t i = 0; i < fixing_dates.size(); ++i) {
            const double outright = FxPairFixings(c, index, "EUR").forward(forwards[i].date)->value();
            EXPECT_NEAR(outright, forwards[i].outright, 1e-12 * forwards[i].outright)
                << static_cast<int>(scheme) << " " << fixing_dates[i].to_string();
        }
    }
    EXPECT_EQ(schemes, 5);  // those that interpolate the rates themselves
}

curves::PiecewiseDiscountCurve one_pillar(Date reference, Date pillar) {
    const std::vector<std::pair<Date, double>> pillars{{pillar, 0.01}};
    return curves::PiecewiseDiscountCurve::from_zero_rates(reference, pillars, curves::Interpolation::LogLinear).value();
}

TEST(Pinning, RefusesCurvesThatDoNotStartAtTheValuationDate) {
    MarketContext ctx(kToday);
    const auto later = std::make_shared<const curves::FlatForwardCurve>(
        curves::FlatForwardCurve::continuous(ymd(2026, 1, 12), 0.02).value());
    auto refused = ctx.pin_projection("USD-SOFR", later);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "cannot pin a curve with reference date 2026-01-12 into a context valued at 2026-01-09: build the curve "
              "at the valuation date, or roll the context");
    CalibratedCurves stale;
    stale.slots.push_back({one_pillar(ymd(2026, 1, 8), ymd(2027, 1, 8)), CurveRole::discount(), "discount"});
    EXPECT_FALSE(ctx.pin_calibrated(CollateralSpec::cash("USD"), stale));
    EXPECT_TRUE(ctx.discount.empty() && ctx.projection.empty());
    EXPECT_TRUE(ctx.pin_projection("USD-SOFR", flat(0.02)));
}

TEST(Pinning, RefusesAJacobianOfAnotherBundle) {
    MarketContext ctx(kToday);
    const CalibratedCurves bundle = eur_bundle();
    // Rows of the discount slot only: the forward slot's pillars are missing.
    std::vector<CalibrationJacobian::RowLabel> rows{{CurveRole::discount(), ymd(2027, 1, 11)},
                                                    {CurveRole::discount(), ymd(2031, 1, 9)}};
    CalibrationJacobian partial({{1.0, 0.0}, {0.0, 1.0}}, rows, rows, {std::nullopt, std::nullopt}, {0.02, 0.025});
    auto refused = ctx.pin_calibrated(CollateralSpec::cash("EUR"), bundle, partial);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "the Jacobian does not belong to this calibrated bundle: its row 2 is nothing, the bundle's pillar 2 is "
              "Forward(\"EUR-EURIBOR-3M\") at 2027-01-11 (2 Jacobian rows, 4 pillars)");
    EXPECT_TRUE(ctx.discount.empty() && ctx.jacobians->empty());

    for (const auto& slot : bundle.slots) {
        for (std::size_t k = 1; k < slot.curve.dates().size(); ++k) rows.emplace_back(slot.role, slot.curve.dates()[k]);
    }
    rows.erase(rows.begin(), rows.begin() + 2);
    CalibrationJacobian whole(std::vector<std::vector<double>>(4, std::vector<double>(4, 0.0)), rows, rows,
                              std::vector<std::optional<time::Period>>(4), std::vector<double>(4, 0.0));
    ASSERT_TRUE(ctx.pin_calibrated(CollateralSpec::cash("EUR"), bundle, whole));
    EXPECT_EQ(ctx.jacobians->size(), 1u);
    // Assembled by hand, it is taken as the bundle's own and reads its curves.
    const CalibrationJacobian adopted = ctx.jacobians->at(0);
    EXPECT_TRUE(adopted.solved(bundle.slots[0].curve.origin()) && adopted.solved(bundle.slots[1].curve.origin()));
    // Another calibration's, with the very same rows, is refused and changes nothing.
    const MarketContext before = ctx;
    const auto again = ctx.pin_calibrated(CollateralSpec::cash("EUR"), eur_bundle(), adopted);
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().display().find("solved for the curves of another calibration"), std::string::npos);
    EXPECT_EQ(ctx.discount.at(CollateralSpec::cash("EUR")), before.discount.at(CollateralSpec::cash("EUR")));
}

const std::string kHeldFixed =
    "the bundle's discount curve was held fixed in its calibration, so pinning the bundle under cash(EUR) would "
    "leave the fixed curve's pillars without par rows; pin each forward curve with pin_projection and attach the "
    "bundle's Jacobian, if any, with attach_jacobian";

// A calibration over a fixed discount curve solved the forward alone: its
// Jacobian, whole for the forward and of that very curve, is refused as the
// key's, saying the discount curve was held fixed and naming the way that
// works; one assembled by hand with the same rows is refused as not the
// bundle's, as before.
TEST(Pinning, RefusesAJacobianThatHeldTheDiscountCurveFixed) {
    const CalibratedCurves bundle = eur_bundle();
    const auto& forward = bundle.slots[1];
    std::vector<CalibrationJacobian::RowLabel> rows;
    for (std::size_t k = 1; k < forward.curve.dates().size(); ++k) rows.emplace_back(forward.role, forward.curve.dates()[k]);
    CalibrationJacobian by_hand({{1.0, 0.0}, {0.0, 1.0}}, rows, rows, {std::nullopt, std::nullopt}, {0.02, 0.025});
    CalibrationJacobian solved_forward = by_hand;
    solved_forward.set_row_origins({forward.curve.origin(), forward.curve.origin()});

    MarketContext ctx(kToday);
    const CollateralSpec eur = CollateralSpec::cash("EUR");
    ASSERT_TRUE(ctx.pin_calibrated(eur, eur_bundle()));
    const MarketContext before = ctx;
    const auto fixed = ctx.pin_calibrated(eur, bundle, solved_forward);
    ASSERT_FALSE(fixed);
    EXPECT_EQ(fixed.error().display(), kHeldFixed);
    const auto foreign = ctx.pin_calibrated(eur, bundle, by_hand);
    ASSERT_FALSE(foreign);
    EXPECT_TRUE(foreign.error().display().starts_with("the Jacobian does not belong to this calibrated bundle: its "
                                                      "row 0 is Forward"));
    EXPECT_EQ(ctx.discount.at(eur), before.discount.at(eur));
    EXPECT_EQ(ctx.projection.at("EUR-EURIBOR-3M"), before.projection.at("EUR-EURIBOR-3M"));
    EXPECT_TRUE(ctx.jacobians->empty());
}

// A bundle that says its discount curve was held fixed is refused through
// either door, whatever Jacobian comes with it, even one assembled by hand
// with a row for every pillar, and the key keeps its curves and Jacobian.
TEST(Pinning, RefusesABundleWhoseDiscountCurveWasHeldFixed) {
    CalibratedCurves bundle = eur_bundle();
    bundle.discount_held_fixed = true;
    std::vector<CalibrationJacobian::RowLabel> rows;
    for (const auto& slot : bundle.slots) {
        for (std::size_t k = 1; k < slot.curve.dates().size(); ++k) rows.emplace_back(slot.role, slot.curve.dates()[k]);
    }
    const CalibrationJacobian whole(std::vector<std::vector<double>>(4, std::vector<double>(4, 0.0)), rows, rows,
                                    std::vector<std::optional<time::Period>>(4), std::vector<double>(4, 0.0));

    MarketContext ctx(kToday);
    const CollateralSpec eur = CollateralSpec::cash("EUR");
    ASSERT_TRUE(ctx.pin_calibrated(eur, eur_bundle(), whole));
    const MarketContext before = ctx;
    const auto bare = ctx.pin_calibrated(eur, bundle);
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error().display(), kHeldFixed);
    const auto with_jacobian = ctx.pin_calibrated(eur, CalibratedCurves(bundle), whole);
    ASSERT_FALSE(with_jacobian);
    EXPECT_EQ(with_jacobian.error().display(), kHeldFixed);
    EXPECT_EQ(ctx.discount.at(eur), before.discount.at(eur));
    EXPECT_EQ(ctx.projection.at("EUR-EURIBOR-3M"), before.projection.at("EUR-EURIBOR-3M"));
    ASSERT_EQ(ctx.jacobians->size(), 1u);
    EXPECT_EQ(ctx.jacobians->at(0).row_origins(), before.jacobians->at(0).row_origins());
}

// A composite whose second factor starts after its reference date cannot be
// read over its first days: the query and the pricing resolution both return
// the error, neither reaches the factor's own precondition.
TEST(Resolution, ACompositeReadBeforeItsLaterFactorIsAnError) {
    const auto later =
        std::make_shared<const curves::PiecewiseDiscountCurve>(one_pillar(ymd(2026, 1, 20), ymd(2027, 1, 20)));
    const auto composed = std::make_shared<const curves::ComposedDiscountCurve>(
        curves::ComposedDiscountCurve::from_shared(std::make_shared<const curves::PiecewiseDiscountCurve>(piecewise(0.02)),
                                                   later));
    EXPECT_EQ(composed->earliest_readable_date(), ymd(2026, 1, 20));
    auto query = composed->checked_discount(ymd(2026, 1, 15));
    ASSERT_FALSE(query);
    EXPECT_EQ(query.error().kind, curves::CurveError::Kind::BeforeReadable);
    EXPECT_TRUE(composed->checked_discount(ymd(2026, 1, 20)));

    MarketContext ctx(kToday);
    ASSERT_TRUE(ctx.check_pinnable(*composed));  // its reference date is the base's
    ctx.pin_discount_arc(CollateralSpec::cash("USD"), composed);
    auto resolved = ctx.resolve_discount(CollateralSpec::cash("USD"));
    ASSERT_FALSE(resolved);
    EXPECT_NE(resolved.error().display().find("date 2026-01-09 is before 2026-01-20"), std::string::npos)
        << resolved.error().display();
}

}  // namespace
}  // namespace zadezozad::market
