/*
 * These tests build a market context from a handful of literal inputs and check it from several
 * sides: algorithmic sensitivities against bump-and-reprice, lookups with their fallbacks and
 * error texts, fixing bumps, and rolls of the valuation date. The sensitivity path is ordered: arm
 * the context on a recording tape, value through that armed context, sweep, then collect the risk
 * rows. Curves join the tape when they are first resolved, so valuation has to come before
 * collection. Expected numbers are mostly recomputed in the test from the same curves or from
 * closed formulas. Equality between resolved curves compares pointers, which is how sharing and
 * caching are observed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "curves/credit/flat_hazard_curve.hpp"
#include "curves/flat_forward_curve.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "curves/shocked_curve.hpp"
#include "market/fixing_bump.hpp"
#include "market/market_context.hpp"
#include "market/security_prices.hpp"
#include "../designed_text.hpp"

namespace zadezozad::market {
namespace {

using curves::SharedCurve;
using Id = MarketInputId;

// Unwraps the checked date, so the literals passed in must be real calendar dates.
Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

const Date kToday = ymd(2026, 1, 9);  // a Friday

// The curve starts at the reference date, so a context with another valuation date must pass its
// own. Discount factors are exp(-rate * days / 365), as the expected value in the past-reset test
// shows.
SharedCurve flat(double rate, Date reference = kToday) {
    return std::make_shared<const curves::FlatForwardCurve>(curves::FlatForwardCurve::continuous(reference, rate).value());
}

// The order of the pillars matters to callers: a position in this vector is the node number that
// risk rows report for the curve.
SharedCurve zeros(const std::vector<std::pair<Date, double>>& pillars, Date reference = kToday) {
    return std::make_shared<const curves::PiecewiseDiscountCurve>(
        curves::PiecewiseDiscountCurve::from_zero_rates(reference, pillars, curves::Interpolation::LogLinear).value());
}

// Every input kind a risk pass reads, with the values the context is built from.
struct Inputs {
    // bumped_slope indexes this vector and the other pillar vectors by the node of a risk row, so
    // the pairs must stay in date order.
    std::vector<std::pair<Date, double>> discount{{ymd(2027, 1, 11), 0.03}, {ymd(2029, 1, 9), 0.035},
                                                  {ymd(2036, 1, 9), 0.04}};
    std::vector<std::pair<Date, double>> sofr{{ymd(2027, 1, 11), 0.031}, {ymd(2031, 1, 9), 0.036}};
    // One number describes the whole hazard curve, so a credit row has no pillar vector to index
    // when it is bumped.
    double hazard = 0.02;
    std::vector<std::pair<Date, double>> cpi{{ymd(2026, 1, 1), 310.0}, {ymd(2028, 1, 1), 325.0}};
    double eur_usd = 1.09;
    double scalar = 0.01;
    double fixing = 0.0432;
    std::vector<std::pair<Date, double>> spread{{ymd(2028, 1, 10), 0.004}, {ymd(2032, 1, 9), 0.006}};
    std::vector<std::pair<Date, double>> repo{{ymd(2026, 7, 9), -0.002}, {ymd(2027, 1, 11), -0.001}};
    double shock = 0.0003;
};

// A Wednesday, two days before kToday, so the reset has elapsed and its value comes from the
// fixing store and not from a curve.
const Date kPastReset = ymd(2026, 1, 7);

MarketContext build(const Inputs& in) {
    // Everything below is rebuilt from the plain numbers on each call, so a bumped Inputs reaches
    // every curve without any state left over from an earlier reprice.
    MarketContext ctx(kToday);
    ctx.discount[CollateralSpec::cash("USD")] = zeros(in.discount);
    ctx.projection["SOFR"] = zeros(in.sofr);
    ctx.credit.curves["ACME"] = std::make_shared<const curves::FlatHazardCurve>(
        curves::FlatHazardCurve::create(kToday, in.hazard).value());
    ctx.inflation["CPI"] = std::make_shared<const curves::PiecewiseInflationCurve>(
        curves::PiecewiseInflationCurve::create(kToday, in.cpi, curves::LevelInterpolation::Linear).value());
    ctx.fx.add(fx::ExchangeRate::create(time::Currency::of("EUR"), time::Currency::of("USD"), in.eur_usd).value());
    // The expectations here are the non-fatal kind because a fatal ASSERT needs a function
    // returning void, and this one returns the context.
    EXPECT_TRUE(ctx.set_exogenous("shift", in.scalar));
    EXPECT_TRUE(ctx.fixings_mut().write("SOFR", kPastReset, in.fixing, FixingProvenance::Published));
    ctx.security_spreads["BOND"] = zeros(in.spread);
    // The repo curve is a spread over the USD discount curve, under a labelled parallel shock.
    ctx.repo["BOND"] = RepoEntry{
        std::make_shared<const curves::ShockedCurve>(
            curves::ShockedCurve::parallel(zeros(in.repo)->clone_box(), "repo+3bp", in.shock).value()),
        CollateralSpec::cash("USD")};
    return ctx;
}

// A valuation touching each kind once; on an armed context every factor is a tape input.
ActiveReal value(const MarketContext& ctx) {
    // The outer dereference unwraps the lookup result and the arrow then goes through the shared
    // curve pointer. The date lies between the 2029 and 2036 pillars, so with log-linear
    // interpolation both of them move this factor.
    const ActiveReal df = (*ctx.resolve_discount(CollateralSpec::cash("USD")))->discount(ymd(2030, 6, 1));
    // Two dereferences are needed before the arrow because a successful projection lookup may
    // still hold no curve, as happens in single-curve mode.
    const ActiveReal fwd = (**ctx.resolve_projection_by_index("SOFR"))->discount(ymd(2028, 3, 1));
    const ActiveReal survival = *(*ctx.resolve_credit_entity("ACME"))->survival_probability(ymd(2029, 1, 1));
    // This date is halfway between the two CPI pillars, so linear interpolation gives 317.5 and
    // both pillars carry half of the level's sensitivity.
    const ActiveReal level = (*ctx.resolve_inflation("CPI"))->index_level(ymd(2027, 1, 1));
    const ActiveReal spot = *ctx.fx.spot(time::Currency::of("EUR"), time::Currency::of("USD"));
    const ActiveReal scalar = ctx.exogenous->at("shift");
    const ActiveReal fixing = *ctx.fixings->fixing("SOFR", kPastReset);
    // The flow falls between the 2028 and 2032 spread pillars, which gives both of them a non-zero
    // slope.
    const Date bond_flow = ymd(2029, 7, 1);
    const ActiveReal risky = (*ctx.resolve_discount_for({CollateralSpec::cash("USD"), {}, {}, "BOND"}))->discount(bond_flow);
    // The repo curve sits on the USD discount curve, and this date precedes the first discount
    // pillar of 2027-01-11. It is the one read here that gives that pillar a sensitivity; without
    // it the first discount row would have a zero slope.
    const ActiveReal financed = (*ctx.resolve_repo("BOND"))->discount(ymd(2026, 10, 1));
    // Multiplying the factors makes each derivative depend on the values of the others, so an
    // error in one input shows up in several rows. The division by 100 brings the index level to
    // about 3.2, near the size of the other terms.
    return df * fwd * survival * (level / 100.0) * spot * (1.0 + scalar) * (1.0 + fixing) + risky * financed;
}

// Central bump-and-reprice of the input a row names.
double bumped_slope(const Id& id) {
    // Runs the same valuation on a fresh, unarmed context in which just the input named by the row
    // is shifted by h. No tape is involved, so the result is independent of the derivative being
    // checked.
    const auto reprice = [&](double h) {
        Inputs in;
        std::visit(
            [&](const auto& input) {
                using T = std::decay_t<decltype(input)>;
                // The variant is dispatched at compile time, one branch per input type, and each
                // branch changes the member of Inputs that build feeds into that part of the
                // context.
                if constexpr (std::is_same_v<T, Id::CurvePillar>) {
                    switch (input.curve.kind) {
                        case CurveId::Kind::Discount: in.discount[input.node].second += h; break;
                        case CurveId::Kind::Projection: in.sofr[input.node].second += h; break;
                        // The node is ignored because the hazard curve is built from a single
                        // rate.
                        case CurveId::Kind::Credit: in.hazard += h; break;
                        case CurveId::Kind::Inflation: in.cpi[input.node].second += h; break;
                        case CurveId::Kind::SecuritySpread: in.spread[input.node].second += h; break;
                        case CurveId::Kind::Repo: in.repo[input.node].second += h; break;
                        // An unhandled curve kind is reported as a failure and nothing is shifted,
                        // so both reprices agree and the slope comes out as zero.
                        default: ADD_FAILURE() << input.curve.debug();
                    }
                } else if constexpr (std::is_same_v<T, Id::FxSpot>) {
                    in.eur_usd += h;
                } else if constexpr (std::is_same_v<T, Id::Exogenous>) {
                    in.scalar += h;
                } else if constexpr (std::is_same_v<T, Id::Fixing>) {
                    in.fixing += h;
                } else if constexpr (std::is_same_v<T, Id::ScenarioShock>) {
                    in.shock += h;
                } else {
                    ADD_FAILURE() << "unexpected row";
                }
            },
            id.value);
        return value(build(in)).value();
    };
    // A central difference has an error that shrinks with h squared, while floating-point rounding
    // grows as 1/h. Changing the step therefore moves two errors in opposite directions, and the
    // 1e-7 relative tolerance of the caller depends on both.
    const double h = 1e-6;
    return (reprice(h) - reprice(-h)) / (2 * h);
}

TEST(MarketContext, EveryRowKindMatchesBumpAndReprice) {
    const MarketContext ctx = build(Inputs{});
    // The rows are returned out of the lambda as plain results, so the comparison below runs after
    // the recording has ended.
    const auto rows = with_recording_tape([&](Tape& tape) {
        const MarketContext armed = ctx.arm();
        // The valuation must use the armed copy: resolving its curves is what registers their
        // pillars, and collect_risk on the same copy then finds them.
        ActiveReal v = value(armed);
        seed_and_sweep(tape, v);
        return armed.collect_risk(tape).value();
    }).value();

    std::vector<int> ranks;
    for (const RiskRow& row : rows) {
        ranks.push_back(row.id.rank());
        const double slope = bumped_slope(row.id);
        // The tolerance is relative to the slope, so a row with a slope of exactly zero would have
        // to match exactly. The dates in value keep each pillar in play.
        EXPECT_NEAR(row.value, slope, 1e-7 * std::abs(slope)) << row.id.debug();
    }
    EXPECT_TRUE(std::is_sorted(ranks.begin(), ranks.end()));
    // Pillar rows by curve kind: discount (its dates and the bond's and the
    // repo's, all on the one armed copy), projection, credit, repo, security
    // spread, inflation; then the FX spot, the fixing, the shock, the scalar.
    std::vector<std::string> kinds;
    for (const RiskRow& row : rows) {
        if (const auto* pillar = std::get_if<Id::CurvePillar>(&row.id.value)) {
            // The debug text is cut at its first bracket, so Projection("SOFR") becomes Projection
            // and the key plays no part in the comparison.
            const std::string kind = pillar->curve.debug().substr(0, pillar->curve.debug().find('('));
            // Only neighbouring repeats are merged. A kind whose rows were split into two runs
            // would be listed twice and fail the comparison below.
            if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
        }
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"Discount", "Projection", "Credit", "Repo", "SecuritySpread", "Inflation"}));
    const std::size_t n = rows.size();
    // The size is unsigned, so n - 4 would wrap to a huge index on a shorter list; the fatal check
    // stops the test first.
    ASSERT_GE(n, 4u);
    EXPECT_EQ(rows[n - 4].id, (Id{Id::FxSpot{FxPair{"EUR", "USD"}}}));
    EXPECT_EQ(rows[n - 3].id, (Id{Id::Fixing{"SOFR", kPastReset}}));
    EXPECT_EQ(rows[n - 2].id, (Id{Id::ScenarioShock{"repo+3bp"}}));
    EXPECT_EQ(rows[n - 1].id, (Id{Id::Exogenous{"shift"}}));
    // The source context was never touched.
    EXPECT_FALSE(ctx.exogenous->at("shift").has_slot());
    EXPECT_FALSE(ctx.fixings->armed_or_passive("SOFR", kPastReset)->has_slot());
}

TEST(MarketContext, ArmingRegistersRatesThenScalarsThenFixings) {
    MarketContext ctx(kToday);
    // GBP goes in before EUR, yet the checks below find EUR->USD in slot 0, so slots do not follow
    // the order of insertion.
    ctx.fx.add(fx::ExchangeRate::create(time::Currency::of("GBP"), time::Currency::of("USD"), 1.27).value());
    ctx.fx.add(fx::ExchangeRate::create(time::Currency::of("EUR"), time::Currency::of("USD"), 1.09).value());
    ASSERT_TRUE(ctx.set_exogenous("x", 1.0));
    ASSERT_TRUE(ctx.fixings_mut().write("SOFR", kPastReset, 0.04, FixingProvenance::Published));
    ctx.discount[CollateralSpec::cash("USD")] = flat(0.03);
    auto ok = with_recording_tape([&](Tape& tape) {
        const MarketContext armed = ctx.arm();
        const auto rates = armed.fx.stored_rates();
        EXPECT_EQ(rates[0].rate.slot(), 0u);  // EUR->USD
        EXPECT_EQ(rates[1].rate.slot(), 1u);  // GBP->USD
        // With two FX rates in slots 0 and 1, the one scalar takes slot 2 and the one fixing slot
        // 3. The pinned discount curve adds nothing to the count of 4.
        EXPECT_EQ(armed.exogenous->at("x").slot(), 2u);
        EXPECT_EQ(armed.fixings->armed_or_passive("SOFR", kPastReset)->slot(), 3u);
        EXPECT_EQ(tape.slot_count(), 4u);  // curves wait for their first resolution

        // Arming an armed context starts a fresh cache; the first is untouched.
        const auto first = *armed.resolve_discount(CollateralSpec::cash("USD"));
        const MarketContext again = armed.arm();
        EXPECT_NE(again.overlay, armed.overlay);
        EXPECT_TRUE(again.overlay->discount.empty());
        EXPECT_EQ(armed.overlay->discount.size(), 1u);
        // Resolving again on the first context returns the same pointer, which shows that arming
        // the second one neither cleared nor replaced its cache.
        EXPECT_EQ(*armed.resolve_discount(CollateralSpec::cash("USD")), first);
    });
    ASSERT_TRUE(ok);
}

TEST(MarketContext, ArmedResolutionCopiesAndRegistersOnce) {
    MarketContext ctx(kToday);
    const CollateralSpec usd = CollateralSpec::cash("USD");
    // Two pillars mean two tape slots, the count that is checked after the first resolution.
    ctx.discount[usd] = zeros({{ymd(2027, 1, 11), 0.03}, {ymd(2030, 1, 9), 0.035}});
    ctx.security_spreads["BOND1"] = flat(0.01);
    auto ok = with_recording_tape([&](Tape& tape) {
        const MarketContext armed = ctx.arm();
        const auto a = *armed.resolve_discount(usd);
        const auto slots = tape.slot_count();
        EXPECT_EQ(slots, 2u);
        // The repeated lookup gives back the cached copy, and the slot count stays at 2. A second
        // registration would split the curve's sensitivity over two sets of slots.
        EXPECT_EQ(*armed.resolve_discount(usd), a);
        EXPECT_EQ(tape.slot_count(), slots);
        // The armed curve is a separate object from the pinned one, so the source context keeps a
        // curve without tape slots.
        EXPECT_NE(a, ctx.discount.at(usd));

        // A key that is not pinned fails as unarmed and caches nothing.
        EXPECT_TRUE(testing_support::shows_designed_text(armed.resolve_discount(CollateralSpec::cash("EUR")).error().display(),
                                                        "no discount curve pinned for collateral cash(EUR)"));
        EXPECT_EQ(armed.overlay->discount.size(), 1u);

        const RiskFactors bond{usd, {}, {}, "BOND1"};
        const auto composed = *armed.resolve_discount_for(bond);
        // The composed curve is cached as well, hence pointer equality on a second request and a
        // single entry in the overlay.
        EXPECT_EQ(*armed.resolve_discount_for(bond), composed);
        EXPECT_EQ(armed.overlay->security_spread.size(), 1u);
        // Composition multiplies discount factors: the bond's curve on a date equals the armed USD
        // factor times the spread curve's factor on that date.
        EXPECT_NEAR(composed->discount(ymd(2028, 1, 10)).value(),
                    a->discount(ymd(2028, 1, 10)).value() * ctx.security_spreads.at("BOND1")->discount(ymd(2028, 1, 10)).value(),
                    1e-15);

        // A clone of an armed context shares its cache.
        const MarketContext clone = armed;
        EXPECT_EQ(*clone.resolve_discount(usd), a);
    });
    ASSERT_TRUE(ok);
}

TEST(MarketContext, CloneSharesCurvesAndKeepsItsOwnMaps) {
    MarketContext source(kToday);
    const CollateralSpec usd = CollateralSpec::cash("USD");
    const auto curve = flat(0.03);
    source.pin_discount_arc(usd, curve);
    MarketContext clone = source;
    // Copying a context copies the map but shares the curves in it, so the clone resolves to the
    // very same pointer.
    EXPECT_EQ(*clone.resolve_discount(usd), curve);
    // Replacing an entry in the clone's map, or adding one, leaves the source with its old curve
    // and without a EUR entry.
    clone.pin_discount_arc(usd, flat(0.05));
    clone.pin_discount_arc(CollateralSpec::cash("EUR"), flat(0.02));
    EXPECT_EQ(*source.resolve_discount(usd), curve);
    EXPECT_FALSE(source.resolve_discount(CollateralSpec::cash("EUR")));
    // Shared stores are copied before a write.
    ASSERT_TRUE(clone.fixings_mut().write("SOFR", kPastReset, 0.04, FixingProvenance::Published));
    ASSERT_TRUE(clone.set_exogenous("x", 2.0));
    // A non-finite scalar is refused with an error naming the key, and the next check shows that
    // the key was not stored.
    EXPECT_EQ(clone.set_exogenous("y", std::nan("")).error().display(), "y must be finite, got nan");
    EXPECT_FALSE(clone.exogenous->contains("y"));
    EXPECT_TRUE(source.fixings->empty());
    EXPECT_TRUE(source.exogenous->empty());
}

TEST(MarketContext, ProjectionSpreadAndRepoResolution) {
    MarketContext ctx(kToday);
    const CollateralSpec usd = CollateralSpec::cash("USD");
    ctx.projection["SOFR"] = flat(0.03);
    // In single-curve mode the lookup succeeds but holds no curve, even though one is pinned.
    // Callers have to tell this empty result from an error.
    ctx.single_curve = true;
    EXPECT_FALSE(ctx.resolve_projection_by_index("SOFR")->has_value());
    ctx.single_curve = false;
    EXPECT_EQ(**ctx.resolve_projection_by_index("SOFR"), ctx.projection.at("SOFR"));
    // The lookup by index name is case-sensitive, so the lower-case spelling misses the curve
    // pinned as SOFR.
    EXPECT_TRUE(testing_support::shows_designed_text(ctx.resolve_projection_by_index("sofr").error().display(),
                                                    "no projection curve pinned for index sofr"));

    // A spread is never used alone.
    ctx.security_spreads["B"] = flat(0.01);
    EXPECT_EQ(ctx.resolve_discount_for({usd, {}, {}, "B"}).error().kind, PricingError::Kind::MissingDiscount);
    ctx.discount[usd] = flat(0.03);
    // With no spread pinned for the security, the plain discount curve comes back itself, not a
    // wrapped copy.
    EXPECT_EQ(*ctx.resolve_discount_for({usd, {}, {}, "OTHER"}), ctx.discount.at(usd));

    // Without a security or an issuer, the general key built from the currency is the one
    // reported.
    EXPECT_EQ(ctx.resolve_repo_cascade({}, {}, "EUR").error().display(),
              "no repo curve pinned for GC:EUR; pin it with pin_repo(\"GC:EUR\", \u2026)");
    // When nothing in the cascade matches, the error names the most specific key, BOND, and not
    // the issuer or the GC key.
    EXPECT_EQ(ctx.resolve_repo_cascade("BOND", "ISSUER", "EUR").error().display(),
              "no repo curve pinned for BOND; pin it with pin_repo(\"BOND\", \u2026)");
    // An entry without collateral is a complete curve and resolves to itself; an entry with
    // collateral is a spread that needs the matching discount curve.
    ctx.repo["GC:USD"] = RepoEntry{flat(0.02), std::nullopt};
    const auto [gc, tier] = *ctx.resolve_repo_cascade("BOND", std::nullopt, "USD");
    // The tier marks the level of the cascade that matched, not the number of lookups made: it is
    // 2 here although no issuer was given.
    EXPECT_EQ(tier, 2);
    EXPECT_EQ(gc, ctx.repo.at("GC:USD").curve);
    // The security's own entry now takes precedence over GC:USD. Its EUR discount curve is absent,
    // and the cascade reports that error and does not fall back to the general curve.
    ctx.repo["BOND"] = RepoEntry{flat(0.001), CollateralSpec::cash("EUR")};
    EXPECT_TRUE(testing_support::shows_designed_text(ctx.resolve_repo_cascade("BOND", std::nullopt, "USD").error().display(),
                                                    "no discount curve pinned for collateral cash(EUR)"));
}

TEST(MarketContext, CreditRecoveryAndCorrelation) {
    MarketContext ctx(kToday);
    ctx.credit.recoveries["A"] = 0.25;
    ctx.credit.default_recovery = 0.4;
    // The last argument states whether the trade needs a recovery, which decides between an error
    // and an empty result when none is found.
    const auto recovery = [&](const char* entity, bool required) {
        return ctx.resolve_view_recovery({CollateralSpec::cash("USD"), {}, entity, {}, required});
    };
    // A has its own recovery of 0.25, while B has none and takes the default of 0.4.
    EXPECT_EQ(**recovery("A", true), 0.25);
    EXPECT_EQ(**recovery("B", true), 0.4);
    ctx.credit.default_recovery.reset();
    EXPECT_EQ(recovery("X", true).error().display(),
              "no market recovery pinned for reference entity X; pin one with pin_recovery or set a registry default "
              "with set_default_recovery");
    // With no entry and no default left, a trade that does not need a recovery gets a successful
    // but empty result.
    EXPECT_FALSE(recovery("X", false)->has_value());
    // Both requirement flags are set but there is no reference entity, so there is nothing to look
    // up: recovery is empty and correlation is a null pointer, neither of them an error.
    const RiskFactors none{CollateralSpec::cash("USD"), {}, {}, {}, true, true};
    EXPECT_FALSE(ctx.resolve_view_recovery(none)->has_value());
    EXPECT_EQ(*ctx.resolve_view_correlation(none), nullptr);
    EXPECT_FALSE(ctx.resolve_credit(std::nullopt)->has_value());
    EXPECT_EQ(ctx.resolve_view_correlation({CollateralSpec::cash("USD"), {}, "T", {}, false, true}).error().display(),
              "no base-correlation curve pinned for T; pin one with pin_base_correlation");
}

TEST(MarketContext, NormalizeFxPair) {
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(normalize_fx_pair("EUR", "USD"), P("EUR", "USD"));
    // Both orders of a pair give the same result, so one market quote serves either direction.
    EXPECT_EQ(normalize_fx_pair("USD", "EUR"), P("EUR", "USD"));
    EXPECT_EQ(normalize_fx_pair("JPY", "USD"), P("USD", "JPY"));
    EXPECT_EQ(normalize_fx_pair("JPY", "GBP"), P("GBP", "JPY"));
    // Lower-case codes come back in upper case as well as in the conventional order.
    EXPECT_EQ(normalize_fx_pair("jpy", "gbp"), P("GBP", "JPY"));
}

TEST(MarketContext, CollectWithoutOverlayRefusesUnregisteredCurves) {
    MarketContext ctx(kToday);
    ctx.projection["SOFR"] = zeros({{ymd(2027, 1, 11), 0.03}});
    // This context was not armed, so its curve has no tape slots. Collection fails loudly here
    // because a silent zero would look like a genuine absence of risk.
    EXPECT_EQ(ctx.collect_risk(Tape()).error().display(),
              "pinned curve Projection(\"SOFR\") has unregistered pillars \u2014 register its pillars as tape inputs "
              "before pinning, or its risk reads as zero");
}

TEST(PricingError, Texts) {
    using K = PricingError::Kind;
    const std::vector<std::pair<PricingError, std::string>> cases{
        {PricingError::missing_discount(CollateralSpec::collateralized("TRY", "USD")),
         "no discount curve pinned for collateral TRY-in-USD"},
        {PricingError::keyed(K::MissingHullWhite, "USD"),
         "no Hull-White parameters pinned for USD \u2014 a callable bond prices on the lattice; pin them with "
         "pin_hull_white"},
        {PricingError::keyed(K::MissingFxVols, "USD/EUR"),
         "no FX vol surface pinned for USD/EUR; pin one with pin_fx_vols(base, quote, surface)"},
        {PricingError::missing_fx_fixing("FX-EURUSD", ymd(2026, 1, 2)),
         "no published FX fixing for index FX-EURUSD on elapsed fixing date 2026-01-02 \u2014 feed it into the fixing "
         "store, or call allow_projected_past_resets() to project it off the curves"},
        {PricingError::unsupported("a swaption is not single-curve priceable",
                                   "as_swaption().npv(ctx) with a pinned swaption vol surface"),
         "a swaption is not single-curve priceable; use as_swaption().npv(ctx) with a pinned swaption vol surface"},
        {PricingError::missing_fx_spot("EUR", "TRY"), "no FX spot available for EUR/TRY"},
    };
    for (const auto& [error, text] : cases) EXPECT_TRUE(testing_support::shows_designed_text(error.display(), text));
    // The debug form lists the fields of the error, unlike the display sentences compared above.
    EXPECT_EQ(PricingError::missing_rate_fixing("SOFR", ymd(2026, 1, 2)).debug(),
              "MissingRateFixing { index: \"SOFR\", date: 2026-01-02 }");
}

// A product that reads one reset, past or future, and discounts one flow.
struct OneReset {
    Date reset;
    // Declares what npv on the context must resolve before it calls npv_with, here the USD
    // discount curve and the SOFR projection.
    std::expected<RiskFactors, PricingError> risk_factors() const {
        return RiskFactors{CollateralSpec::cash("USD"), "SOFR", {}, {}};
    }
    std::expected<ActiveReal, PricingError> npv_with(const PricingInputs& in) const {
        const Date pay = ymd(2026, 7, 9);
        // A missing fixing quietly becomes a forward rate at this point, so the refusal of past
        // resets has to come from the context. The argument of value_or is evaluated in either
        // case, so the projection curve is read even when a fixing exists.
        ActiveReal rate = in.fixings.fixing("SOFR", reset).value_or(in.projection->forward_rate(reset, pay));
        return rate * in.discount.discount(pay);
    }
};
// Checks the product's interface at compile time, so a mismatch is reported here and not inside
// the context's templates.
static_assert(Priceable<OneReset>);

TEST(MarketContext, NpvRefusesAProjectedPastReset) {
    MarketContext ctx(kToday);
    ctx.discount[CollateralSpec::cash("USD")] = flat(0.03);
    ctx.projection["SOFR"] = flat(0.04);
    EXPECT_EQ(ctx.npv(OneReset{ymd(2026, 1, 5)}).error().display(),
              "no fixing for index SOFR on reset date 2026-01-05, which is already past \u2014 feed it into the fixing "
              "store, or call allow_projected_past_resets() to project it off the curve");
    EXPECT_TRUE(ctx.npv(OneReset{ymd(2026, 2, 5)}));
    // The flag lets the same past reset be priced off the curve; it is switched off again so that
    // the next success can only come from the stored fixing.
    ctx.allow_projected_past_resets = true;
    EXPECT_TRUE(ctx.npv(OneReset{ymd(2026, 1, 5)}));
    ctx.allow_projected_past_resets = false;
    // The fixing is written as USD-SOFR while the product asks for SOFR, so both names must lead
    // to the same entry in the store.
    ASSERT_TRUE(ctx.fixings_mut().write("USD-SOFR", ymd(2026, 1, 5), 0.05, FixingProvenance::Published));
    // The payment is 181 days after kToday, so the value is 0.05 * exp(-0.03 * 181 / 365), about
    // 0.04926.
    EXPECT_NEAR(ctx.npv(OneReset{ymd(2026, 1, 5)})->value(), 0.05 * std::exp(-0.03 * 181 / 365.0), 1e-15);
    ctx.projection.clear();
    // A stored fixing does not remove the need for the curve: the product declares the SOFR
    // projection, and its absence is an error.
    EXPECT_EQ(ctx.npv(OneReset{ymd(2026, 1, 5)}).error().kind, PricingError::Kind::MissingProjection);
}

TEST(MarketContext, BumpFixingMaterialisesATermReset) {
    MarketContext ctx(kToday);
    const auto curve = zeros({{ymd(2026, 6, 9), 0.025}, {ymd(2027, 1, 11), 0.027}});
    ctx.projection["EUR-EURIBOR-6M"] = curve;
    // The 50% rate on the 3M curve is far from the 6M one, so reading the wrong tenor would be
    // obvious in the result.
    ctx.projection["EUR-EURIBOR-3M"] = flat(0.5);
    const Date reset = ymd(2026, 2, 3);
    // 6M window: T+2 on TARGET, then six months modified following.
    const Date start = ymd(2026, 2, 5), end = ymd(2026, 8, 5);
    // Simple interest over the window on a 360-day year. From 5 February to 5 August is 181 days,
    // so the divisor is 181 / 360, about 0.503.
    const double forward = (curve->discount(start).value() / curve->discount(end).value() - 1.0) / ((end - start) / 360.0);
    EXPECT_NEAR(*bump_fixing(ctx, "EUR-EURIBOR-6M", reset, 0.0), forward, 1e-15);
    // The bump is in basis points, so 1.0 adds 1e-4 to the rate. The lower-case name is accepted
    // and leads to the same entry, which the next check reads under the upper-case code.
    EXPECT_NEAR(*bump_fixing(ctx, "eur-euribor-6m", reset, 1.0), forward + 1e-4, 1e-15);
    EXPECT_NEAR(ctx.fixings->get("EUR-EURIBOR-6M", reset).value(), forward + 1e-4, 1e-15);

    // The refusals cover a name shared by several tenors, an unknown name, an overnight index, and
    // a valid term index with no curve pinned.
    const std::vector<std::pair<std::string, std::string>> refusals{
        {"EURIBOR", "index name \"EURIBOR\" is shared by several indices; name one by its code: "
                    "EUR-EURIBOR-3M, EUR-EURIBOR-1M, EUR-EURIBOR-6M"},
        {"NOPE", "index NOPE: not a registered index; name it by registry code (\"EUR-EURIBOR-3M\") or by index name "
                 "(\"EURIBOR\")"},
        {"SOFR", "index SOFR: not a term index \u2014 an overnight reset has no single fixing window to materialise"},
        {"EUR-EURIBOR-1M", "no projection curve pinned for index EUR-EURIBOR-1M"},
    };
    for (const auto& [text, message] : refusals) {
        EXPECT_TRUE(testing_support::shows_designed_text(bump_fixing(ctx, text, reset, 0.0).error().display(), message));
    }
    EXPECT_EQ(bump_fixing(ctx, "EUR-EURIBOR-6M", reset, std::nan("")).error().display(),
              "bump_bp must be a finite number of basis points, got NaN");
    // A refusal stores nothing.
    EXPECT_FALSE(ctx.fixings->get("EUR-EURIBOR-1M", reset).has_value());
    // What a bump stores is a fixing like any other: a decimal rate, or refused with the store as it was.
    const auto huge = bump_fixing(ctx, "EUR-EURIBOR-6M", reset, 1.7e308);
    // The bump of 1.7e308 is finite and so passes the check that stops NaN. The resulting rate of
    // about 1.7e304 is then turned down as a fixing that is not a decimal rate.
    ASSERT_FALSE(huge.has_value());
    EXPECT_TRUE(huge.error().display().starts_with("fixing 1.7"));
    EXPECT_NE(huge.error().display().find("\"EUR-EURIBOR-6M\" on 2026-02-03: rates are decimals"), std::string::npos);
    EXPECT_NEAR(ctx.fixings->get("EUR-EURIBOR-6M", reset).value(), forward + 1e-4, 1e-15);
}

TEST(MarketContext, RollRefusals) {
    const MarketContext ctx(ymd(2026, 1, 2));
    // The target must be strictly later than the valuation date, so rolling to the same day is
    // refused.
    EXPECT_EQ(ctx.roll_to(ymd(2026, 1, 2), RollMode::Rigid).error().display(),
              "roll_to target 2026-01-02 is not after the current valuation date 2026-01-02");
    EXPECT_EQ(ctx.roll_to(ymd(2026, 1, 5), RollMode::Bootstrap).error().display(),
              "the bootstrap roll mode is not yet available");
    // With both an earlier target and the unavailable mode, the date error is the one returned:
    // the target is checked before the mode.
    EXPECT_EQ(ctx.roll_to(ymd(2026, 1, 1), RollMode::Bootstrap).error().kind, RollError::Kind::TargetNotAfter);
}

TEST(MarketContext, RollSynthesizesOvernightFixingsOffTheSourceCurve) {
    MarketContext ctx(kToday);  // Friday
    const auto sofr = zeros({{ymd(2026, 6, 9), 0.04}, {ymd(2027, 1, 11), 0.045}});
    ctx.projection["SOFR"] = sofr;
    // A projection key that matches no registered index yields no fixing, which is why a single
    // entry is expected below.
    ctx.projection["NOT-AN-INDEX"] = flat(0.01);
    const Date monday = ymd(2026, 1, 12);
    const MarketContext rolled = *ctx.roll_to(monday, RollMode::Implied);
    const auto stored = rolled.fixings->synthesized_entries();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].index, "SOFR");
    EXPECT_EQ(stored[0].date, kToday);
    // Friday's overnight rate covers the three days to Monday, hence the factor 360 / 3. It is
    // read off the source curve, since the rolled one starts on Monday.
    EXPECT_NEAR(stored[0].value, (sofr->discount(kToday).value() / sofr->discount(monday).value() - 1.0) * 360.0 / 3.0,
                1e-15);
    EXPECT_TRUE(ctx.fixings->empty());
    EXPECT_EQ(rolled.valuation_date, monday);

    // Saturday to Wednesday fixes Monday and Tuesday, and Friday, whose rate
    // was still to be published at Saturday's close; a published fixing stays.
    MarketContext weekend = ctx;
    // The valuation date moves to Saturday while the curve still starts on Friday, so the curve
    // can supply Friday's rate.
    weekend.valuation_date = ymd(2026, 1, 10);
    // Monday is inside the range to be rolled over. The 0.5 must survive, and being published it
    // is absent from the synthesized entries, leaving Friday and Tuesday.
    ASSERT_TRUE(weekend.fixings_mut().write("SOFR", monday, 0.5, FixingProvenance::Published));
    const MarketContext wed = *weekend.roll_to(ymd(2026, 1, 14), RollMode::Rigid);
    EXPECT_EQ(wed.fixings->get("SOFR", monday), 0.5);
    auto synthesized = wed.fixings->synthesized_entries();
    // Sorting by date keeps the checks independent of the order in which the store returns its
    // entries.
    std::sort(synthesized.begin(), synthesized.end(), [](const auto& a, const auto& b) { return a.date < b.date; });
    ASSERT_EQ(synthesized.size(), 2u);
    EXPECT_EQ(synthesized[0].date, kToday);
    EXPECT_EQ(synthesized[1].date, ymd(2026, 1, 13));
}

TEST(MarketContext, RollReexpressesCurvesByMode) {
    MarketContext ctx(kToday);
    const CollateralSpec usd = CollateralSpec::cash("USD");
    const auto curve = zeros({{ymd(2027, 1, 11), 0.03}, {ymd(2031, 1, 9), 0.04}});
    ctx.discount[usd] = curve;
    const Date target = ymd(2026, 2, 9);
    // The overlay holds curve copies tied to the current tape, so a context rolled from an armed
    // one starts without it.
    auto ok = with_recording_tape([&](Tape&) { EXPECT_FALSE(ctx.arm().roll_to(target, RollMode::Rigid)->overlay); });
    ASSERT_TRUE(ok);
    const auto rigid = ctx.roll_to(target, RollMode::Rigid)->discount.at(usd);
    // A rigid roll rebases the curve, so that the discount factor on the new valuation date is
    // one.
    EXPECT_DOUBLE_EQ(rigid->discount(target).value(), 1.0);
    const Date a = ymd(2027, 6, 1), b = ymd(2029, 3, 1);
    // Forward rates between two fixed calendar dates are unchanged by a rigid roll, since rebasing
    // divides both discount factors by the same number.
    EXPECT_NEAR(rigid->forward_rate(a, b).value(), curve->forward_rate(a, b).value(), 1e-14);

    const auto implied = ctx.roll_to(target, RollMode::Implied)->discount.at(usd);
    const std::int64_t n = 400;
    // An implied roll keeps discount factors by distance from the valuation date: 400 days after 9
    // February on the rolled curve equals 400 days after 9 January on the source.
    EXPECT_NEAR(implied->discount(target.add_days(n).value()).value(), curve->discount(kToday.add_days(n).value()).value(),
                1e-15);
    EXPECT_EQ(ctx.discount.at(usd), curve);
}

// A roll made for one call's trades leaves out what they do not read and cannot roll: near the end of the
// date range, a EURIBOR 6M fixing on the target would accrue past the last date there is.
TEST(MarketContext, RollForACallLeavesOutWhatItsTradesDoNotReadAndCannotRoll) {
    const Date today = ymd(9999, 12, 20), target = ymd(9999, 12, 27);
    MarketContext ctx(today);
    ctx.projection["SOFR"] = flat(0.04, today);
    ctx.projection["EUR-EURIBOR-6M"] = flat(0.03, today);
    const std::string refused =
        "roll_to target 9999-12-27 is past the supported range: the EUR-EURIBOR-6M fixing on it would accrue past "
        "9999-12-31";
    // Without a set of keys the roll covers every projection curve, so the EURIBOR fixing that
    // cannot accrue stops the whole roll.
    EXPECT_EQ(ctx.roll_to(target, RollMode::Rigid).error().display(), refused);
    const std::set<std::string> euribor_read{CurveKeysRead::key("projection", "EUR-EURIBOR-6M")};
    EXPECT_EQ(ctx.roll_to(target, RollMode::Rigid, &euribor_read).error().display(), refused);
    // Read by its prints alone (a single-curve valuation's), it is read all the same.
    const std::set<std::string> prints_read{fixing_read_key("EUR-EURIBOR-6M")};
    EXPECT_EQ(ctx.roll_to(target, RollMode::Rigid, &prints_read).error().display(), refused);
    // With only SOFR read, the EURIBOR curve is left out and the same target is reached. The final
    // loop confirms that no EURIBOR fixing was made up on the way.
    const std::set<std::string> sofr_read{CurveKeysRead::key("projection", "SOFR")};
    const auto rolled = ctx.roll_to(target, RollMode::Rigid, &sofr_read);
    ASSERT_TRUE(rolled) << rolled.error().display();
    EXPECT_EQ(rolled->valuation_date, target);
    EXPECT_TRUE(rolled->fixings->holds("SOFR", ymd(9999, 12, 20)));
    for (const auto& entry : rolled->fixings->synthesized_entries()) EXPECT_EQ(entry.index, "SOFR");
}

TEST(MarketContext, RollPrefersTheFixingKeyEntryAndSkipsWindowsBeforeTheCurve) {
    MarketContext ctx(kToday);
    ctx.projection["SOFR"] = flat(0.04);
    ctx.projection["USD-SOFR"] = flat(0.09);  // another name of the same index
    const auto rolled = *ctx.roll_to(ymd(2026, 1, 12), RollMode::Implied);
    const double rate = rolled.fixings->get("SOFR", kToday).value();
    // The rate follows the 4% curve pinned under the fixing key: (exp(0.04 * 3 / 365) - 1) * 120
    // is about 0.03946. The 9% curve under the other name would give about 0.0888.
    EXPECT_NEAR(rate, (std::exp(0.04 * 3 / 365.0) - 1.0) * 360.0 / 3.0, 1e-14);

    MarketContext late(kToday);
    late.projection["SOFR"] = flat(0.04, ymd(2026, 1, 13));  // starts inside the window
    const auto skipped = *late.roll_to(ymd(2026, 1, 16), RollMode::Implied);
    const auto entries = skipped.fixings->synthesized_entries();
    for (const auto& e : entries) EXPECT_GE(e.date, ymd(2026, 1, 13));
    // The roll runs from Friday the 9th to Friday the 16th. The windows opening on the 9th and the
    // 12th begin before the curve and are skipped without an error.
    EXPECT_EQ(entries.size(), 3u);  // 13, 14, 15 January
}

}  // namespace
}  // namespace zadezozad::market
