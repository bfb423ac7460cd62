#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../instruments/fx/fx_test_support.hpp"
#include "../designed_text.hpp"

namespace zadezozad::market {
namespace {

using instruments::testing::FxMarketInputs;
using instruments::testing::sloped;
using instruments::testing::ymd;
using recipes::CollateralSpec;
using recipes::CurveRecipe;
using recipes::CurveRecipes;

const Date kToday = ymd(2026, 1, 9);
CollateralSpec try_in_eur() { return CollateralSpec::collateralized("TRY", "EUR"); }

CurveRecipe quoted(std::string currency) {
    return CurveRecipe::for_currency(std::move(currency)).with_discount_pillar("FxSwap", "T", 2);
}

// cash(EUR), TRY-in-USD and EUR-in-USD pinned: TRY-in-EUR closes through USD.
FxMarketInputs sources(std::shared_ptr<CurveRecipes> book) {
    FxMarketInputs in{kToday,
                      {{CollateralSpec::cash("EUR"), sloped(kToday, 0.021, 0.004)},
                       {CollateralSpec::collateralized("TRY", "USD"), sloped(kToday, 0.31, -0.08)},
                       {CollateralSpec::collateralized("EUR", "USD"), sloped(kToday, 0.019, 0.003)}},
                      {}};
    in.recipes = std::move(book);
    return in;
}

std::shared_ptr<CurveRecipes> book(bool auto_triangulate) {
    auto set = std::make_shared<CurveRecipes>(auto_triangulate);
    EXPECT_TRUE(set->insert(CollateralSpec::collateralized("EUR", "USD"), quoted("EUR")));
    return set;
}

double df(const MarketContext& ctx, const CollateralSpec& key, Date d) {
    return ctx.resolve_discount(key).value()->discount(d).value();
}

// TRY-in-EUR through `hub`, read off the three source curves themselves.
double triangle(const MarketContext& ctx, std::string_view hub, Date d) {
    return df(ctx, CollateralSpec::cash("EUR"), d) * df(ctx, CollateralSpec::collateralized("TRY", hub), d) /
           df(ctx, CollateralSpec::collateralized("EUR", hub), d);
}

curves::SharedCurve curve_at(double level) {
    return std::make_shared<const curves::PiecewiseDiscountCurve>(
        curves::PiecewiseDiscountCurve::from_zero_rates(kToday, sloped(kToday, level, 0.002),
                                                        curves::Interpolation::LogLinear)
            .value());
}

TEST(TriangulatedDiscount, OneClosingHubDerivesTheRatioOfItsSources) {
    const auto off = sources(book(false)).context().resolve_discount(try_in_eur());
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error().kind, PricingError::Kind::MissingDiscount);
    const auto ctx = sources(book(true)).context();
    ASSERT_TRUE(ctx.resolve_discount(try_in_eur())) << ctx.resolve_discount(try_in_eur()).error().display();
    for (Date d : {kToday, ymd(2026, 7, 13), ymd(2031, 3, 3)}) {
        const double expected = df(ctx, CollateralSpec::cash("EUR"), d) *
                                df(ctx, CollateralSpec::collateralized("TRY", "USD"), d) /
                                df(ctx, CollateralSpec::collateralized("EUR", "USD"), d);
        EXPECT_NEAR(df(ctx, try_in_eur(), d), expected, 1e-15);
    }
    // A pinned key always wins.
    auto pinned = ctx;
    const curves::SharedCurve eur = pinned.discount.at(CollateralSpec::cash("EUR"));
    pinned.discount[try_in_eur()] = eur;
    EXPECT_EQ(df(pinned, try_in_eur(), ymd(2030, 1, 9)), df(ctx, CollateralSpec::cash("EUR"), ymd(2030, 1, 9)));
    // A missing source is named.
    auto partial = ctx;
    partial.discount.erase(CollateralSpec::collateralized("TRY", "USD"));
    EXPECT_TRUE(testing_support::shows_designed_text(partial.resolve_discount(try_in_eur()).error().display(),
                                                    "no discount curve pinned for collateral TRY-in-USD"));
}

TEST(TriangulatedDiscount, ExplicitRecipeAndAmbiguousHubs) {
    auto explicit_book = book(false);
    auto recipe = CurveRecipe::for_currency("TRY");
    recipe.triangulated = "USD";
    ASSERT_TRUE(explicit_book->insert(try_in_eur(), recipe));
    EXPECT_TRUE(sources(explicit_book).context().resolve_discount(try_in_eur()));

    auto two_hubs = book(true);
    ASSERT_TRUE(two_hubs->insert(CollateralSpec::collateralized("EUR", "GBP"), quoted("EUR")));
    ASSERT_TRUE(two_hubs->insert(CollateralSpec::collateralized("TRY", "GBP"), quoted("TRY")));
    EXPECT_EQ(sources(two_hubs).context().resolve_discount(try_in_eur()).error().display(),
              "auto-triangulation for TRY-in-EUR is ambiguous: hubs [\"GBP\", \"USD\"] all close the triangle, and they "
              "are different basis markets \u2014 disambiguate with an explicit triangulated_discount(via=...) entry "
              "for TRY-in-EUR");
}

TEST(TriangulatedDiscount, AReadAfterAnInputChangesSeesTheNewInputs) {
    const Date d = ymd(2029, 6, 1);
    const MarketContext served = sources(book(true)).context();
    const curves::SharedCurve first = served.resolve_discount(try_in_eur()).value();
    ASSERT_EQ(served.resolve_discount(try_in_eur()).value(), first) << "a second read derives the curve again";
    const double before = first->discount(d).value();

    // A book whose own recipe closes TRY-in-EUR through GBP instead.
    auto via_gbp = book(false);
    ASSERT_TRUE(via_gbp->insert(CollateralSpec::collateralized("EUR", "GBP"), quoted("EUR")));
    ASSERT_TRUE(via_gbp->insert(CollateralSpec::collateralized("TRY", "GBP"), quoted("TRY")));
    auto recipe = CurveRecipe::for_currency("TRY");
    recipe.triangulated = "GBP";
    ASSERT_TRUE(via_gbp->insert(try_in_eur(), recipe));

    struct Case {
        std::string what;
        std::function<void(MarketContext&)> change;
        std::string hub;  // empty: the change leaves the derived curve as it was
    };
    const std::vector<Case> cases = {
        {"cash(EUR) re-pinned", [](MarketContext& c) { c.discount[CollateralSpec::cash("EUR")] = curve_at(0.05); },
         "USD"},
        {"TRY-in-USD re-pinned",
         [](MarketContext& c) { c.pin_discount_arc(CollateralSpec::collateralized("TRY", "USD"), curve_at(0.2)); },
         "USD"},
        {"EUR-in-USD re-pinned",
         [](MarketContext& c) { c.discount[CollateralSpec::collateralized("EUR", "USD")] = curve_at(0.04); }, "USD"},
        {"another book's hub",
         [&](MarketContext& c) {
             c.recipes = via_gbp;
             c.discount[CollateralSpec::collateralized("EUR", "GBP")] = curve_at(0.03);
             c.discount[CollateralSpec::collateralized("TRY", "GBP")] = curve_at(0.35);
         },
         "GBP"},
        {"an unrelated key pinned", [](MarketContext& c) { c.discount[CollateralSpec::cash("USD")] = curve_at(0.04); },
         ""},
        {"a source re-pinned with its own handle",
         [](MarketContext& c) {
             const auto key = CollateralSpec::collateralized("TRY", "USD");
             c.discount[key] = curves::SharedCurve(c.discount.at(key));
         },
         ""},
    };
    for (const Case& test : cases) {
        MarketContext ctx = served;  // carries the served entry
        test.change(ctx);
        const auto now = ctx.resolve_discount(try_in_eur());
        ASSERT_TRUE(now) << test.what << ": " << now.error().display();
        if (test.hub.empty()) {
            EXPECT_EQ(*now, first) << test.what;
        } else {
            EXPECT_NEAR((*now)->discount(d).value(), triangle(ctx, test.hub, d), 1e-15) << test.what;
            EXPECT_GT(std::abs((*now)->discount(d).value() - before), 1e-4) << test.what;
        }
    }
    // A removed source is missing again, not served from the last read.
    MarketContext removed = served;
    removed.discount.erase(CollateralSpec::cash("EUR"));
    EXPECT_TRUE(testing_support::shows_designed_text(removed.resolve_discount(try_in_eur()).error().display(),
                                                    "no discount curve pinned for collateral cash(EUR)"));
    // None of the copies' changes reached the context they were copied from.
    EXPECT_EQ(served.resolve_discount(try_in_eur()).value(), first);
}

// Readers of one context and writers of its copies at once; everything is
// compared after the threads have joined.
TEST(TriangulatedDiscount, ConcurrentReadersAndCopiesEachSeeTheirOwnInputs) {
    const Date d = ymd(2030, 2, 11);
    const MarketContext base = sources(book(true)).context();
    constexpr int kThreads = 8;
    constexpr int kReads = 200;
    std::vector<std::vector<double>> own(kThreads), from_base(kThreads);
    std::vector<double> expected_own(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                MarketContext copy = base;
                if (t % 2 == 1) copy.discount[CollateralSpec::cash("EUR")] = curve_at(0.01 * t);
                expected_own[t] = triangle(copy, "USD", d);
                for (int i = 0; i < kReads; ++i) {
                    own[t].push_back(df(copy, try_in_eur(), d));
                    from_base[t].push_back(df(base, try_in_eur(), d));
                }
            });
        }
    }
    const double expected_base = triangle(base, "USD", d);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kReads; ++i) {
            ASSERT_EQ(own[t][i], expected_own[t]) << "thread " << t << " read " << i;
            ASSERT_EQ(from_base[t][i], expected_base) << "thread " << t << " read " << i;
        }
    }
    EXPECT_NE(expected_own[1], expected_base);
}

// A context that has served the derived curve, then armed: the armed copy
// must derive it from its own registered sources, so the risk is that of a
// context that never served it.
TEST(TriangulatedDiscount, AnArmedCopyOfAServedContextRecordsTheSources) {
    const auto risk_of = [](const MarketContext& ctx) {
        market::RiskVector rows;
        EXPECT_TRUE(with_recording_tape([&](Tape& tape) {
            const MarketContext armed = ctx.arm();
            ActiveReal v = armed.resolve_discount(try_in_eur()).value()->discount(ymd(2029, 6, 1));
            seed_and_sweep(tape, v);
            rows = armed.collect_risk(tape).value();
        }));
        return rows;
    };
    const MarketContext fresh = sources(book(true)).context();
    const MarketContext served = sources(book(true)).context();
    (void)served.resolve_discount(try_in_eur()).value();
    const market::RiskVector expected = risk_of(fresh);
    const market::RiskVector rows = risk_of(served);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, expected[i].id);
        EXPECT_DOUBLE_EQ(rows[i].value, expected[i].value);
    }
}

TEST(TriangulatedDiscount, RiskLandsOnTheSourcePillars) {
    expect_risk_matches_bumps(sources(book(true)), [](const MarketContext& ctx) {
        return ctx.resolve_discount(try_in_eur()).value()->discount(ymd(2029, 6, 1));
    });
}

}  // namespace
}  // namespace zadezozad::market
