/*
 * Turns curve recipes and their quote rows into solved curves and checks both outcomes: a recipe
 * that can be solved must reprice its quotes, and a bad one must be refused with a given error
 * kind or text. A row is tied to a pillar by quote_matches, the two are lowered together to a rate
 * helper, and bootstrap_recipe_inner runs the chain as a whole. The repricing test lowers each
 * pillar a second time on its own and prices that helper on the solved curves. The tests of whole
 * recipes share one reference date, and the bool argument of the bootstrap asks for a Jacobian,
 * which changes the solver used.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "calibration/recipe/recipe_calibration.hpp"
#include "calibration/recipe/recipe_lowering.hpp"
#include "statics/fx/exchange_rate_manager.hpp"
#include "statics/recipes/recipe_authoring.hpp"

namespace zadezozad::calibration::recipe {
namespace {

using recipes::PillarLocator;
using recipes::PillarQuote;
using recipes::RecipePillar;
using time::Period;
using time::PeriodEnum;

// A Monday, so tenors counted from it start on a weekday.
const Date kReference = *Date::from_ymd(2026, 3, 16);

RecipePillar pillar(std::string kind, std::string code, PillarLocator at) {
    // The pillar gets no [start, end] window, which RefusalsComeInTheirOrder relies on when it
    // builds a Turn pillar this way.
    return RecipePillar{std::move(kind), std::move(code), at, false, std::nullopt};
}

// A USD recipe discounting on one SOFR OIS pillar per row, with the rows as its quotes.
struct SofrOis {
    recipes::CurveRecipe recipe = recipes::CurveRecipe::for_currency("USD");
    std::vector<PillarQuote> quotes;
};

SofrOis sofr_ois(std::initializer_list<std::pair<const char*, double>> rows) {
    SofrOis made;
    // Each row goes into the recipe and the quotes alike, so pillar i and quote i belong together.
    for (const auto& [tenor, value] : rows) {
        const Period at = Period::from_str(tenor).value();
        made.recipe.discount.push_back(pillar("OIS", "USD-SOFR-OIS", at));
        made.quotes.push_back({"OIS", "USD-SOFR-OIS", at, value});
    }
    return made;
}

TEST(QuoteMatches, TypeCurveAndLocatorInNormalForm) {
    const PillarLocator one_year = Period(1, PeriodEnum::Year);
    const PillarLocator twelve_months = Period(12, PeriodEnum::Month);
    const PillarLocator date = *Date::from_ymd(2027, 3, 16);
    struct Case {
        PillarQuote quote;
        RecipePillar pillar;
        bool matches;
    };
    // Periods compare in normal form, so 12M equals 1Y and zero months equals zero years. A date
    // does not match a tenor, even though 16 March 2027 is one year after the reference date. A
    // turn row has an empty code and matches whatever code the pillar has; the same empty code on
    // an OIS row does not match an OIS pillar.
    const std::vector<Case> cases{
        {{"OIS", "USD-SOFR-OIS", twelve_months, 0.04}, pillar("OIS", "USD-SOFR-OIS", one_year), true},
        {{"OIS", "USD-SOFR-OIS", date, 0.04}, pillar("OIS", "USD-SOFR-OIS", one_year), false},
        {{"OIS", "USD-SOFR-OIS", date, 0.04}, pillar("OIS", "USD-SOFR-OIS", date), true},
        {{"IRS", "USD-SOFR-OIS", one_year, 0.04}, pillar("OIS", "USD-SOFR-OIS", one_year), false},
        {{"OIS", "EUR-ESTR-OIS", one_year, 0.04}, pillar("OIS", "USD-SOFR-OIS", one_year), false},
        {{"Turn", "", date, 0.05}, pillar("Turn", "USD-SOFR-MeetingOIS", date), true},
        {{"OIS", "", one_year, 0.04}, pillar("OIS", "USD-SOFR-OIS", one_year), false},
        {{"OIS", "USD-SOFR-OIS", Period(0, PeriodEnum::Month), 0.04},
         pillar("OIS", "USD-SOFR-OIS", Period(0, PeriodEnum::Year)), true},
    };
    for (const Case& c : cases) EXPECT_EQ(quote_matches(c.quote, c.pillar), c.matches) << c.pillar.debug();
}

// A deposit tenor rolls on its template's calendar under its convention: not
// into the next month, and not onto a New York holiday.
TEST(DiscountHelper, DepositTenorsEndOnTheTemplateCalendar) {
    struct Case {
        Date reference;
        const char* tenor;
        Date end;
    };
    // In the first case rolling Saturday 28 February forward would reach March, so the end goes
    // back to Friday the 27th. In the second, 24 May is a Sunday and the 25th a holiday, so the
    // end is Tuesday the 26th. The last needs no roll.
    const Case cases[] = {
        {*Date::from_ymd(2026, 1, 30), "1M", *Date::from_ymd(2026, 2, 27)},  // Feb 28 is a Saturday
        {*Date::from_ymd(2026, 4, 24), "1M", *Date::from_ymd(2026, 5, 26)},  // May 25 is Memorial Day
        {*Date::from_ymd(2026, 3, 16), "3M", *Date::from_ymd(2026, 6, 16)},
    };
    TemplateMemo templates;
    for (const Case& c : cases) {
        const Period tenor = Period::from_str(c.tenor).value();
        // The cross inputs stay empty, since a deposit needs neither peers nor FX.
        const auto lowered = discount_helper(pillar("MoneyMarket", "USD-SOFR-DEPO", tenor),
                                             {"MoneyMarket", "USD-SOFR-DEPO", tenor, 0.04}, "USD", c.reference, {},
                                             templates);
        ASSERT_TRUE(lowered) << lowered.error().text;
        EXPECT_EQ(lowered->date, c.end) << c.reference.to_string();
        EXPECT_EQ(lowered->helper->pillar_date(), c.end);
        // The tenor survives the roll: the helper keeps 1M as its quoted maturity while the pillar
        // date holds the rolled end.
        EXPECT_EQ(lowered->helper->quoted_maturity(), curves::QuotedMaturity::tenor(tenor));
    }
}

TEST(BootstrapRecipe, RefusalsComeInTheirOrder) {
    recipes::CurveRecipe recipe = recipes::CurveRecipe::for_currency("TRY");
    // An FX-forward pillar is refused before anything else is looked at.
    recipe.discount.push_back(pillar("Bogus", "NOPE", Period(1, PeriodEnum::Year)));
    recipe.discount.push_back(pillar("FxForward", "USDTRY", Period(1, PeriodEnum::Year)));
    auto fx = bootstrap_recipe_inner(recipe, kReference, {}, curves::Interpolation::LogLinear, nullptr, nullptr, false);
    ASSERT_FALSE(fx);
    EXPECT_EQ(fx.error().kind, RecipeError::Kind::FxForwardPillar);

    recipes::CurveRecipe step = recipes::CurveRecipe::for_currency("USD");
    // The quotes are left empty too, so both refusals below come before a missing quote is
    // reported.
    step.discount.push_back(pillar("Turn", "USD-SOFR-MeetingOIS", Period(1, PeriodEnum::Month)));
    auto interp = bootstrap_recipe_inner(step, kReference, {}, curves::Interpolation::LinearZero, nullptr, nullptr, false);
    ASSERT_FALSE(interp);
    EXPECT_EQ(interp.error().text,
              "curve USD carries meeting/turn step pillars, which require LogLinear interpolation (piecewise-constant "
              "forward between knots)");
    // The same recipe with an interpolation it accepts: now the missing window is the first thing
    // wrong.
    auto window = bootstrap_recipe_inner(step, kReference, {}, curves::Interpolation::LogLinear, nullptr, nullptr, false);
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error().text,
              "step pillar Turn USD-SOFR-MeetingOIS has no [start, end] window (author it through the windowed "
              "builder, not a tenor locator)");

    recipes::CurveRecipe cross = recipes::CurveRecipe::for_currency("USD");
    cross.discount.push_back(pillar("FxSwap", "USD-EUR-FXSWAP", Period(1, PeriodEnum::Year)));
    // The quote matches its pillar, which leaves the two null arguments for peers and FX as the
    // cause.
    const std::vector<PillarQuote> quotes{{"FxSwap", "USD-EUR-FXSWAP", Period(1, PeriodEnum::Year), 0.9}};
    auto peers = bootstrap_recipe_inner(cross, kReference, quotes, curves::Interpolation::LogLinear, nullptr, nullptr, false);
    ASSERT_FALSE(peers);
    EXPECT_EQ(peers.error().text,
              "cross-collateral pillar USD-EUR-FXSWAP needs foreign + collateral peer curves and an FX spot");

    recipes::CurveRecipe wrong = recipes::CurveRecipe::for_currency("USD");
    // An IRS template filed under OIS. The quote row repeats the wrong kind so that it still
    // matches, and the refusal comes from comparing the kind with the template's group.
    wrong.discount.push_back(pillar("OIS", "EUR-EURIBOR-6M-IRS", Period(1, PeriodEnum::Year)));
    const std::vector<PillarQuote> irs{{"OIS", "EUR-EURIBOR-6M-IRS", Period(1, PeriodEnum::Year), 0.02}};
    auto kind = bootstrap_recipe_inner(wrong, kReference, irs, curves::Interpolation::LogLinear, nullptr, nullptr, false);
    ASSERT_FALSE(kind);
    EXPECT_EQ(kind.error().text,
              "pillar kind OIS for EUR-EURIBOR-6M-IRS does not match the template group (a different template group)");
}

// A solve that fails at a pillar names the quote row that pillar came from.
TEST(BootstrapRecipe, AFailedSolveNamesItsQuoteRow) {
    // 0.999 stays below one in size, so it is not refused as a percentage the way -1 is further
    // down. It reaches the solver, which cannot fit it between two 4% quotes.
    const auto [recipe, quotes] = sofr_ois({{"1Y", 0.04}, {"3Y", 0.999}, {"5Y", 0.04}});
    // Both solve paths have to attach the row to the error, so each is run.
    for (const bool jacobian : {false, true}) {
        auto solved =
            bootstrap_recipe_inner(recipe, kReference, quotes, curves::Interpolation::LogLinear, nullptr, nullptr, jacobian);
        ASSERT_FALSE(solved);
        EXPECT_EQ(solved.error().kind, RecipeError::Kind::CalibrationFailed);
        EXPECT_NE(solved.error().text.find("(quote 0.999 of (OIS, USD-SOFR-OIS, 3Y))"), std::string::npos)
            << solved.error().text;
    }
}

// A row for a curve the recipe does not build is refused, unless it is one of
// the book's other curves; a turn row (no template) needs a turn pillar.
TEST(BootstrapRecipe, ARowForACurveNoRecipeNamesIsRefused) {
    const auto [recipe, quotes] = sofr_ois({{"1Y", 0.04}, {"5Y", 0.04}});
    const auto solve = [&](const std::vector<PillarQuote>& rows, const CurveKinds* others) {
        return bootstrap_recipe_inner(recipe, kReference, rows, curves::Interpolation::LogLinear, nullptr, nullptr,
                                      false, others);
    };
    // The unchanged rows solve, so a refusal below is due to the row that was added.
    ASSERT_TRUE(solve(quotes, nullptr));
    const Period seven = Period(7, PeriodEnum::Year);
    // Maps a curve of another recipe to the kinds its pillars take.
    const CurveKinds book{{"EUR-ESTR-OIS", {"OIS"}}};
    // The first stray has one letter too many in its code. The second is a turn row without a
    // code, and this recipe has no Turn pillar for it to match.
    for (const PillarQuote& stray : {PillarQuote{"OIS", "USD-SOFR-OISX", seven, 0.04},
                                     PillarQuote{"Turn", "", *Date::from_ymd(2026, 6, 30), 0.05}}) {
        auto rows = quotes;
        // Inserted after the 1Y row, so the message must say row 1: rows are counted from zero.
        rows.insert(rows.begin() + 1, stray);
        const auto refused = solve(rows, &book);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, RecipeError::Kind::UnquotedCurve);
        EXPECT_EQ(refused.error().text,
                  fmt::format("quote row 1 ({}, {}, {}) quotes a curve no recipe of this calibration names; the USD "
                              "recipe's curves are [\"USD-SOFR-OIS\"]",
                              stray.type, stray.curve_id, recipes::locator_str(stray.locator)));
    }
    auto fed = quotes;
    fed.push_back({"OIS", "EUR-ESTR-OIS", seven, 0.02});
    // The same EUR row is accepted or refused purely by whether the book is passed in.
    EXPECT_TRUE(solve(fed, &book));
    EXPECT_FALSE(solve(fed, nullptr));
}

// A row of a named curve in a kind none of its pillars take (a mistyped
// kind) is read by nothing and refused, naming the kinds the curve takes; a
// rate pillar's quote in percent is refused with the decimal it meant.
TEST(BootstrapRecipe, EveryRowIsReadAndRateQuotesAreDecimals) {
    const auto [recipe, quotes] = sofr_ois({{"2Y", 0.0385}, {"5Y", 0.0385}});
    // The book lists the recipe's own curve as well, next to one that it does not build.
    const CurveKinds book{{"USD-SOFR-OIS", {"OIS"}}, {"EUR-ESTR-OIS", {"OIS"}}};
    const Period two(2, PeriodEnum::Year);
    struct Case {
        PillarQuote row;
        RecipeError::Kind kind;
        std::string text;
    };
    // The first kind starts with the digit zero, so no pillar takes it. The second row shows that
    // the book's other curves are held to their kinds too. The percent rows have a kind their
    // curve takes but no pillar in this recipe at their locator, so the check is not limited to
    // rows that a pillar uses. The suggested decimal is the value over 100, as 3.65 gives 0.0365,
    // and -1 itself is already refused.
    const std::vector<Case> cases{
        {{"0IS", "USD-SOFR-OIS", two, 0.039}, RecipeError::Kind::UnreadQuote,
         "quote row 1 (0IS, USD-SOFR-OIS, 2Y) is read by no pillar: the pillars of \"USD-SOFR-OIS\" take the kinds "
         "[\"OIS\"]"},
        {{"IRS", "EUR-ESTR-OIS", two, 0.039}, RecipeError::Kind::UnreadQuote,
         "quote row 1 (IRS, EUR-ESTR-OIS, 2Y) is read by no pillar: the pillars of \"EUR-ESTR-OIS\" take the kinds "
         "[\"OIS\"]"},
        {{"OIS", "USD-SOFR-OIS", Period(7, PeriodEnum::Year), 3.65}, RecipeError::Kind::PercentQuote,
         "quote row 1 (OIS, USD-SOFR-OIS, 7Y) 3.65: rates are decimals (0.0365 is 3.65%)"},
        {{"OIS", "EUR-ESTR-OIS", two, -1.0}, RecipeError::Kind::PercentQuote,
         "quote row 1 (OIS, EUR-ESTR-OIS, 2Y) -1: rates are decimals (-0.01 is -1%)"},
    };
    for (const Case& c : cases) {
        auto rows = quotes;
        rows.insert(rows.begin() + 1, c.row);
        const auto refused =
            bootstrap_recipe_inner(recipe, kReference, rows, curves::Interpolation::LogLinear, nullptr, nullptr, false,
                                   &book);
        ASSERT_FALSE(refused) << c.text;
        EXPECT_EQ(refused.error().kind, c.kind);
        EXPECT_EQ(refused.error().text, c.text);
    }
}

// A recipe with its quote rows and the peers and FX book its cross pillars read.
struct RepriceCase {
    std::string name;
    recipes::CurveRecipe recipe;
    std::vector<PillarQuote> quotes;
    // Left empty by the single-currency cases; the repricing test then passes a null pointer.
    std::optional<curves::PeerCurves> peers;
    std::shared_ptr<const fx::ExchangeRateManager> fx;
};

Period tenor(const char* text) { return Period::from_str(text).value(); }
Date ymd(int y, unsigned m, unsigned d) { return *Date::from_ymd(y, m, d); }

curves::PiecewiseDiscountCurve flat(double rate) {
    // The far pillar in 2040 lies past the longest swap that reads a peer, which runs five years,
    // so reads stay inside the curve.
    const std::vector<std::pair<Date, double>> pillars = {{ymd(2026, 9, 1), rate}, {ymd(2040, 1, 2), rate}};
    return curves::PiecewiseDiscountCurve::from_zero_rates(kReference, pillars, curves::Interpolation::LogLinear).value();
}

std::shared_ptr<const fx::ExchangeRateManager> fx_book(time::Currency from, time::Currency to, double spot) {
    // spot is the amount of the second currency for one unit of the first: 0.92 is euros for a
    // dollar, and 0.025 is dollars for a lira.
    fx::ExchangeRateManager book;
    book.add(fx::ExchangeRate::create(from, to, spot).value());
    return std::make_shared<const fx::ExchangeRateManager>(book);
}

// Appends tenor pillars of one template to the discount curve, or to an
// index's projection, with their quote rows.
void add(RepriceCase& c, std::optional<std::string> index, std::string_view kind, std::string_view code,
         const std::vector<std::pair<PillarLocator, double>>& rows) {
    std::vector<recipes::AuthoredLocator> locators;
    for (const auto& [at, value] : rows) {
        // Rewraps whatever the pillar locator holds, a date or a period, as the locator type that
        // the authoring calls take.
        locators.push_back(std::visit([](auto v) -> recipes::AuthoredLocator { return v; }, at));
        c.quotes.push_back({std::string(kind), std::string(code), at, value, kind == "RateFuture" ? 0.0002 : 0.0});
    }
    auto authored = index ? recipes::authoring::with_projection(c.recipe, *index, code, locators)
                          : recipes::authoring::with_discount(c.recipe, code, locators);
    // ASSERT_TRUE leaves just this function: on failure the recipe stays as it was, the quote rows
    // are already appended, and the caller goes on.
    ASSERT_TRUE(authored) << authored.error().display();
    // Authoring returns a new recipe, so repeated calls build on each other through this
    // assignment.
    c.recipe = std::move(*authored);
}

std::vector<RepriceCase> reprice_cases() {
    std::vector<RepriceCase> cases;
    {
        RepriceCase c{"deposit, futures and OIS", recipes::CurveRecipe::for_currency("USD"), {}, {}, {}};
        add(c, {}, "MoneyMarket", "USD-SOFR-DEPO", {{tenor("1M"), 0.0431}});
        // Futures rows hold prices, not rates: 95.81 stands for 4.19%. Values far above one pass
        // here because the percent check concerns rate pillars.
        add(c, {}, "RateFuture", "USD-SOFR-3M-FUT", {{ymd(2026, 6, 17), 95.81}, {ymd(2026, 9, 16), 95.93}});
        add(c, {}, "OIS", "USD-SOFR-OIS", {{tenor("2Y"), 0.0364}, {tenor("5Y"), 0.0354}, {tenor("10Y"), 0.0369}});
        cases.push_back(std::move(c));
    }
    {
        RepriceCase c{"meetings, a turn and OIS", recipes::CurveRecipe::for_currency("USD"), {}, {}, {}};
        const recipes::authoring::MeetingLocator meetings[] = {std::uint64_t{1}, std::uint64_t{2}};
        c.recipe = recipes::authoring::with_meeting_discount(c.recipe, "USD-SOFR-MeetingOIS", meetings, kReference)
                       .value();
        const recipes::authoring::MeetingWindow turn[] = {{ymd(2026, 6, 30), ymd(2026, 7, 1)}};
        c.recipe = recipes::authoring::with_turn_windows(c.recipe, turn).value();
        double rate = 0.0430;
        // Rows are written from the pillars that authoring made, so their locators agree by
        // construction. Turn rows get the empty code that quote_matches accepts for them. The rate
        // falls by 0.0005 at each pillar, turns included, so two leading meetings would be quoted
        // 0.0430 and 0.0425.
        for (const RecipePillar& p : c.recipe.discount) {
            c.quotes.push_back({p.kind, p.kind == "Turn" ? "" : p.curve_id, p.locator, p.kind == "Turn" ? 0.06 : rate});
            rate -= 0.0005;
        }
        // Added after the loop, which would otherwise have written rows for these OIS pillars too,
        // at the running rate instead of their own.
        add(c, {}, "OIS", "USD-SOFR-OIS", {{tenor("2Y"), 0.040}, {tenor("5Y"), 0.038}});
        cases.push_back(std::move(c));
    }
    {
        RepriceCase c{"EURIBOR projections: FRA, futures, swaps and a tenor basis",
                      recipes::CurveRecipe::for_currency("EUR"), {}, {}, {}};
        add(c, {}, "OIS", "EUR-ESTR-OIS", {{tenor("1Y"), 0.0200}, {tenor("3Y"), 0.0216}, {tenor("10Y"), 0.0247}});
        // A projection source without pillars: the repricing test finds no pillar list in it and
        // passes over it.
        c.recipe.projection.insert_or_assign("EUR-ESTR", recipes::TelescopingSource{});
        add(c, "EUR-EURIBOR-3M", "FRA", "EUR-EURIBOR-3M-FRA", {{tenor("3M"), 0.0215}});
        add(c, "EUR-EURIBOR-3M", "RateFuture", "EUR-EURIBOR-3M-FUT", {{ymd(2026, 9, 16), 97.80}});
        add(c, "EUR-EURIBOR-3M", "IRS", "EUR-EURIBOR-3M-IRS", {{tenor("2Y"), 0.0230}, {tenor("7Y"), 0.0252}});
        // The 6M projection is quoted as a spread to 3M, so it depends on the 3M curve, which the
        // lines above carry out to the same seven years.
        add(c, "EUR-EURIBOR-6M", "TenorBasis", "EUR-EURIBOR-6M-3M-BASIS", {{tenor("2Y"), 0.0011}, {tenor("7Y"), 0.0009}});
        cases.push_back(std::move(c));
    }
    {
        // USD cashflows under EUR collateral, solved as a basis layer over the USD curve.
        RepriceCase c{"FX swaps and a cross-currency basis", recipes::CurveRecipe::for_currency("USD"), {}, {}, {}};
        // Outrights are euros per dollar like the 0.92 spot; a lower forward fits dollar rates of
        // 3.6% above euro rates of 2.2%.
        add(c, {}, "FxSwap", "USD-EUR-FXSWAP", {{tenor("1Y"), 0.912}, {tenor("2Y"), 0.905}});
        add(c, {}, "Xccy", "EUR-USD-ESTR-SOFR-BASIS", {{tenor("5Y"), -0.0012}});
        // The discount peer and the overnight projection of each currency have the same rate, so a
        // floating leg projects and discounts alike before the basis is applied.
        c.peers = curves::PeerCurves()
                      .with_discount(time::Currency::of("EUR"), flat(0.022))
                      .with_discount(time::Currency::of("USD"), flat(0.036))
                      .with_forward("ESTR", flat(0.022))
                      .with_forward("SOFR", flat(0.036));
        c.fx = fx_book(time::Currency::of("USD"), time::Currency::of("EUR"), 0.92);
        cases.push_back(std::move(c));
    }
    {
        RepriceCase c{"fixed-float cross-currency swaps", recipes::CurveRecipe::for_currency("TRY"), {}, {}, {}};
        // These tenors and those of the quote rows below must stay the same, or quote_of finds no
        // row for a pillar.
        const std::string tenors[] = {"1Y", "2Y", "3Y"};
        c.recipe = recipes::authoring::with_fixed_float_xccy_discount(c.recipe, "TRY-USD-CCS", tenors).value();
        for (const auto& [at, rate] : {std::pair{"1Y", 0.30}, {"2Y", 0.28}, {"3Y", 0.26}}) {
            c.quotes.push_back({"FixedFloatXccy", "TRY-USD-CCS", tenor(at), rate});
        }
        // Just the dollar side is given; the lira discount curve is what the swaps solve for.
        c.peers = curves::PeerCurves().with_discount(time::Currency::of("USD"), flat(0.036)).with_forward("SOFR", flat(0.036));
        c.fx = fx_book(time::Currency::of("TRY"), time::Currency::of("USD"), 0.025);
        cases.push_back(std::move(c));
    }
    return cases;
}

const PillarQuote& quote_of(const RepriceCase& c, const RecipePillar& pillar) {
    // The first match wins and is returned as a reference into c.quotes. On a miss the failure is
    // recorded and the front row returned, because a reference has to refer to something; that
    // requires at least one row.
    for (const PillarQuote& q : c.quotes) {
        if (quote_matches(q, pillar)) return q;
    }
    ADD_FAILURE() << "no quote for " << pillar.debug();
    return c.quotes.front();
}

// Pairs each case with both solve paths, five cases giving ten runs. The cases are copied because
// the argument is a temporary in the caller's range-for and may be gone once the loop body runs,
// while the returned vector lives as long as the loop.
std::vector<std::pair<RepriceCase, bool>> solve_paths(const std::vector<RepriceCase>& cases) {
    std::vector<std::pair<RepriceCase, bool>> paths;
    for (const bool jacobian : {false, true}) {
        for (const RepriceCase& c : cases) paths.emplace_back(c, jacobian);
    }
    return paths;
}

// Each pillar, lowered again from its quote, prices to that quote on the
// calibrated curves, read as the calibration routes them: solved pillar by
// pillar, and by least squares when a Jacobian is asked for.
TEST(BootstrapRecipe, EveryPillarRepricesItsQuote) {
    for (const auto& [c, jacobian] : solve_paths(reprice_cases())) {
        const curves::PeerCurves* peers = c.peers ? &*c.peers : nullptr;
        const auto solved =
            bootstrap_recipe_inner(c.recipe, kReference, c.quotes, curves::Interpolation::LogLinear, peers, c.fx, jacobian);
        ASSERT_TRUE(solved) << c.name << ": " << solved.error().text;
        const curves::CalibratedCurves& curves = solved->curves;
        const auto expect_reprices = [&](const RecipePillar& pillar, const curves::RateHelper& helper,
                                         const curves::YieldCurve* projection, const curves::YieldCurve* base) {
            curves::HelperCurves on;
            on.discount = &curves.discount();
            on.projection = projection;
            // The second curve that a basis pillar reads, such as 3M for a 6M spread; null where
            // the pillar has none.
            on.peer_projection = base;
            on.peers = peers;
            on.fx = c.fx.get();
            EXPECT_NEAR(helper.residual(on).value(), 0.0, 1e-10)
                << c.name << (jacobian ? " (least squares): " : ": ") << pillar.debug();
        };
        const auto forward_of = [&](const curves::RateHelper& helper) -> const curves::YieldCurve* {
            const curves::CurveRole role = helper.pillar_curve();
            return role.is_discount() ? nullptr : curves.forward(role.name);
        };
        TemplateMemo templates;
        for (const RecipePillar& pillar : c.recipe.discount) {
            // Lowered afresh from pillar and quote, not taken from the solve, so a row paired with
            // the wrong pillar during the solve would show up as a residual.
            const auto lowered = discount_helper(pillar, quote_of(c, pillar), c.recipe.currency, kReference,
                                                 CrossInputs{peers, c.fx}, templates);
            ASSERT_TRUE(lowered) << lowered.error().text;
            expect_reprices(pillar, *lowered->helper, forward_of(*lowered->helper), nullptr);
        }
        for (const auto& [index, source] : c.recipe.projection) {
            const auto* pillars = std::get_if<std::vector<RecipePillar>>(&source);
            // A source without a pillar list gives an empty vector, so the loop body is skipped.
            for (const RecipePillar& pillar : pillars ? *pillars : std::vector<RecipePillar>{}) {
                const auto lowered = projection_helper(pillar, quote_of(c, pillar), index, kReference, templates);
                ASSERT_TRUE(lowered) << lowered.error().text;
                // A projection helper may fall back to the discount curve when it gets no
                // projection, and would then be priced on the wrong curve, so a missing forward
                // has to stop the test here.
                ASSERT_NE(forward_of(*lowered->helper), nullptr) << c.name;
                const auto read = lowered->reads ? curves.forward(*lowered->reads) : nullptr;
                expect_reprices(pillar, *lowered->helper, forward_of(*lowered->helper), read);
            }
        }
    }
}

}  // namespace
}  // namespace zadezozad::calibration::recipe
