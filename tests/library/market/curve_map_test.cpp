// Mapping a context's curves keeps one image per source curve, so a curve in
// several roles stays one curve, and a spread curve moves only when asked.

#include <gtest/gtest.h>

#include <string>

#include "curves/flat_forward_curve.hpp"
#include "curves/flat_spread_curve.hpp"
#include "market/curve_map.hpp"
#include "market/curve_roles.hpp"

namespace zadezozad::market {
namespace {

using curves::SharedCurve;

const Date kToday = Date::from_ymd(2026, 1, 9).value();

// Each call allocates a new curve, and shared pointers compare by address, so two curves of the
// same rate still count as different in the checks below.
SharedCurve flat(double rate) {
    return std::make_shared<const curves::FlatForwardCurve>(curves::FlatForwardCurve::continuous(kToday, rate).value());
}

// The spread curve is built over a clone, so the source is left untouched. A failed create throws
// from value() instead of coming back as an error.
std::expected<SharedCurve, std::string> bumped(const SharedCurve& curve) {
    return std::make_shared<const curves::FlatSpreadCurve>(
        curves::FlatSpreadCurve::create(curve->clone_box(), 1e-4).value());
}

// One 0.04 curve object fills the discount, projection and "UST" repo roles, while "GC:UST" and
// the security spread each get an object of their own.
MarketContext shared_roles() {
    MarketContext ctx(kToday);
    const SharedCurve sofr = flat(0.04);
    ctx.discount.insert_or_assign(CollateralSpec::cash("USD"), sofr);
    ctx.projection.insert_or_assign("USD-SOFR", sofr);
    ctx.repo.insert_or_assign("UST", RepoEntry{sofr, std::nullopt});
    ctx.repo.insert_or_assign("GC:UST", RepoEntry{flat(0.001), CollateralSpec::cash("USD")});
    ctx.security_spreads.insert_or_assign("UST", flat(0.002));
    return ctx;
}

TEST(CurveMap, ACurveInSeveralRolesStaysOneCurve) {
    MarketContext ctx = shared_roles();
    // Handles are copied before the map because it replaces entries in ctx itself; holding them
    // also keeps the old addresses from being reused.
    const SharedCurve spread_repo = ctx.repo.at("GC:UST").curve;
    const SharedCurve spread = ctx.security_spreads.at("UST");
    int calls = 0;
    auto mapped = map_curves(ctx, CurveSelection::outright(), [&](const SharedCurve& c) {
        ++calls;
        return bumped(c);
    });
    ASSERT_TRUE(mapped.has_value());
    // Three roles hold the one outright curve, so a call per role would give 3 here.
    EXPECT_EQ(calls, 1);
    const SharedCurve& image = ctx.discount.at(CollateralSpec::cash("USD"));
    EXPECT_EQ(ctx.projection.at("USD-SOFR"), image);
    EXPECT_EQ(ctx.repo.at("UST").curve, image);
    EXPECT_EQ(roles_of(ctx, image.get()).projection, std::vector<std::string>{"USD-SOFR"});
    // Spreads compose over the moved curves and stay as they were.
    EXPECT_EQ(ctx.repo.at("GC:UST").curve, spread_repo);
    EXPECT_EQ(ctx.security_spreads.at("UST"), spread);

    MarketContext all = shared_roles();
    ASSERT_TRUE(map_curves(all, CurveSelection::all(), bumped).has_value());
    EXPECT_NE(all.repo.at("GC:UST").curve, ctx.repo.at("GC:UST").curve);
    EXPECT_NE(all.security_spreads.at("UST"), spread);
}

TEST(CurveMap, AnErrorStopsTheMap) {
    MarketContext ctx = shared_roles();
    // The return type is spelled out because the body alone would deduce std::unexpected, not the
    // std::expected that bumped also returns.
    auto refused = map_curves(ctx, CurveSelection::all(),
                              [](const SharedCurve&) -> std::expected<SharedCurve, std::string> {
                                  return std::unexpected(std::string("refused"));
                              });
    // This must stop the test on failure, since error() is undefined on a result that holds a
    // value.
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "refused");
}

}  // namespace
}  // namespace zadezozad::market
