#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "../instruments/financing/financing_test_support.hpp"
#include "curves/flat_forward_curve.hpp"
#include "products/market_data/market_data_request.hpp"
#include "products/product_builder.hpp"
#include "statics/fx/exchange_rate.hpp"
#include "statics/templates/template_registry.hpp"

namespace zadezozad::products {
namespace {

using namespace instruments::testing;

ProductBuilder trs_builder(const char* code, const char* tenor) {
    ProductBuilder b(templates::registry::lookup(code).value().value(), into_start_tenor(tenor)->second);
    b.underlying = "US91282CJJ18";
    b.funding_spread = 0.0015;
    b.notional = 5e6;
    return b;
}

TEST(TrsBuild, BooksTheBondOfTheMasterOnAWeekdaySchedule) {
    FinancingMarket m;
    // 12 March 2025 + 1Y is Thursday 12 March 2026; + 6M lands on Friday 12
    // September; an effective date of 14 December 2024 + 15M is Saturday 14 March 2026.
    ProductBuilder b = trs_builder("TRS-FLOAT-FUNDING", "1Y");
    const AnyInstrument built = b.build_in(m.ctx).value();
    const auto* trs = built.as<instruments::BondTotalReturnSwap>();
    ASSERT_NE(trs, nullptr);
    EXPECT_EQ(trs->terms().schedule, dates({"2025-03-12", "2025-06-12", "2025-09-12", "2025-12-12", "2026-03-12"}));
    EXPECT_TRUE(trs->terms().pay_total_return);  // the payer pays the total return
    EXPECT_EQ(trs->terms().funding_gearing, 1.0);
    EXPECT_EQ(trs->terms().funding_margin, 0.0015);
    // The first period starts at the bond's price on the context's curves.
    const Date start = day("2025-03-12");
    const auto& repo = *m.ctx.resolve_repo("GC:USD").value();
    const auto& disc = *m.ctx.resolve_discount(recipes::CollateralSpec::cash("USD")).value();
    const double clean = trs->bond().forward_clean_price_from(start, disc, &repo)->value();
    EXPECT_EQ(trs->terms().initial_price, clean);
    EXPECT_DOUBLE_EQ(*trs->funded_notional(), 5e6 * (clean + trs->bond().accrued_amount(start)) / 100.0);
    // Without the curves (a book's trade build) the price is the valuation context's.
    market::MarketContext bare(kFinancingToday);
    bare.securities = m.ctx.securities;
    const AnyInstrument open = trs_builder("TRS-FLOAT-FUNDING", "1Y").build_in(bare).value();
    EXPECT_FALSE(open.as<instruments::BondTotalReturnSwap>()->funded_notional());
    EXPECT_DOUBLE_EQ(open.as<instruments::BondTotalReturnSwap>()->npv(m.ctx)->value(), trs->npv(m.ctx)->value());
    b.effective_date = day("2024-12-14");
    b.tenor = time::Period(15, time::PeriodEnum::Month);
    b.side = instruments::SwapSide::Receiver;
    const AnyInstrument weekend = b.build_in(m.ctx).value();
    EXPECT_EQ(weekend.maturity_date(), day("2026-03-16"));
    EXPECT_FALSE(weekend.as<instruments::BondTotalReturnSwap>()->terms().pay_total_return);
    const AnyInstrument fixed = trs_builder("TRS-FIXED-FUNDING", "6M").build_in(m.ctx).value();
    EXPECT_EQ(fixed.as<instruments::BondTotalReturnSwap>()->terms().funding_gearing, 0.0);
}

TEST(TrsBuild, RefusalsNameTheMissingTerm) {
    FinancingMarket m;
    const auto text = [&](ProductBuilder b) { return b.build_in(m.ctx).error().display(); };
    ProductBuilder b = trs_builder("TRS-FLOAT-FUNDING", "1Y");
    b.underlying.reset();
    EXPECT_EQ(text(b), "TRS build is missing a required field: bond_id; set it with with_underlying");
    b = trs_builder("TRS-FLOAT-FUNDING", "1Y");
    b.funding_spread.reset();
    EXPECT_EQ(text(b), "TRS build is missing a required field: funding_spread; set it with with_funding_spread");
    b = trs_builder("TRS-FLOAT-FUNDING", "1Y");
    b.underlying = "XS0";
    EXPECT_EQ(text(b), "unknown security id \"XS0\": not registered in the security master as a fixed, floating, "
                       "or inflation static");
}

// The start, every reset and the end fall on days the bond settles, SOFR (the
// dollar funding's index) fixes and, for a bond in another currency, the pair
// fixes: each moves to the next such day. Schedules built from the 2027
// holiday lists of New York, SOFR, TARGET and London.
TEST(TrsBuild, ResetsFallOnDaysTheBondSettlesAndItsFixingsPublish) {
    struct Case {
        const char* what;
        const char* currency;
        const char* effective;
        const char* tenor;
        std::vector<Date> schedule;
    };
    const std::vector<Case> cases = {
        {"treasury from a Sunday, 4 July observed on the 5th", "USD", "2027-04-04", "1Y",
         dates({"2027-04-05", "2027-07-06", "2027-10-04", "2028-01-04", "2028-04-04"})},
        {"treasury on Good Friday: New York open, SOFR closed", "USD", "2027-03-26", "6M",
         dates({"2027-03-29", "2027-06-28", "2027-09-27"})},
        // Ends on Saturday 29 May 2027: not the following Monday, Memorial Day.
        {"treasury ending before Memorial Day", "USD", "2026-05-29", "1Y",
         dates({"2026-05-29", "2026-08-31", "2026-11-30", "2027-03-01", "2027-06-01"})},
        {"bund from Easter Monday", "EUR", "2027-03-29", "6M", dates({"2027-03-30", "2027-06-29", "2027-09-29"})},
        {"bund over 4 July", "EUR", "2027-04-05", "6M", dates({"2027-04-05", "2027-07-06", "2027-10-05"})},
        {"gilt from the May Day bank holiday", "GBP", "2027-05-03", "3M", dates({"2027-05-04", "2027-08-03"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        market::MarketContext ctx(day("2026-05-01"));
        auto master = std::make_shared<bonds::Securities>();
        bonds::BondStatic bond = treasury_static();
        bond.currency = c.currency;
        master->insert("US91282CJJ18", bond);
        ctx.securities = master;
        // Fixed funding pays on the same days as floating.
        for (const char* code : {"TRS-FLOAT-FUNDING", "TRS-FIXED-FUNDING"}) {
            ProductBuilder b = trs_builder(code, c.tenor);
            b.effective_date = day(c.effective);
            const AnyInstrument built = b.build_in(ctx).value();
            EXPECT_EQ(built.as<instruments::BondTotalReturnSwap>()->terms().schedule, c.schedule) << code;
        }
    }
}

// A swap's market-data request asks for the bond's price at each reset a
// period not ended before the close started at, and at the swap's end on
// the close it ends on, filed under the security id; a traded start price
// needs none. (The funding leg's overnight fixings are asked for
// beside them.)
TEST(TrsBuild, MarketDataRequestAsksForResetPrices) {
    FinancingMarket m;
    market::MarketContext bare(kFinancingToday);
    bare.securities = m.ctx.securities;
    const recipes::CurveRecipes recipes;
    const auto fixings_at = [&](const AnyInstrument& trs, Date valuation) {
        MarketDataRequest request;
        EXPECT_TRUE(add_market_data(trs, request, valuation, std::nullopt, recipes, std::nullopt));
        std::vector<FixingNeed> prices;
        for (const FixingNeed& need : request.fixings()) {
            if (need.index == "US91282CJJ18") prices.push_back(need);
        }
        return prices;
    };
    const AnyInstrument traded = trs_builder("TRS-FLOAT-FUNDING", "1Y").build_in(m.ctx).value();
    const AnyInstrument open = trs_builder("TRS-FLOAT-FUNDING", "1Y").build_in(bare).value();
    EXPECT_EQ(fixings_at(traded, day("2025-04-01")), std::vector<FixingNeed>{});
    EXPECT_EQ(fixings_at(open, day("2025-04-01")), (std::vector<FixingNeed>{{"US91282CJJ18", day("2025-03-12")}}));
    EXPECT_EQ(fixings_at(traded, day("2025-07-01")), (std::vector<FixingNeed>{{"US91282CJJ18", day("2025-06-12")}}));
    // The close a period ends on pays its return at the price of that day,
    // from the price it started at: both are asked for on it.
    const std::vector<Date>& dates = open.as<instruments::BondTotalReturnSwap>()->terms().schedule;
    const auto at = [](Date d) { return FixingNeed{"US91282CJJ18", d}; };
    EXPECT_EQ(fixings_at(open, dates[1]), (std::vector<FixingNeed>{at(dates[0]), at(dates[1])}));
    EXPECT_EQ(fixings_at(traded, dates[1]), (std::vector<FixingNeed>{at(dates[1])}));
    EXPECT_EQ(fixings_at(open, dates.back()), (std::vector<FixingNeed>{at(dates[dates.size() - 2]), at(dates.back())}));
    EXPECT_EQ(fixings_at(open, dates.back().add_days(1).value()), std::vector<FixingNeed>{});
}

// The funding index keys its projection by its fixing key; a name several
// indices share cannot say which and is refused with their codes.
TEST(TrsBuild, FundingIndexIsKeyedByItsFixingKey) {
    FinancingMarket m;
    auto t = std::get<templates::TrsTemplate>(templates::registry::lookup("TRS-FLOAT-FUNDING").value().value());
    t.funding_index = "EURIBOR";
    ProductBuilder b = trs_builder("TRS-FLOAT-FUNDING", "1Y");
    b.template_record = t;
    const std::string refused = b.build_in(m.ctx).error().display();
    EXPECT_NE(refused.find("EUR-EURIBOR-3M"), std::string::npos) << refused;
    t.funding_index = "USD-SOFR";
    b.template_record = t;
    const AnyInstrument built = b.build_in(m.ctx).value();
    EXPECT_EQ(built.as<instruments::BondTotalReturnSwap>()->terms().funding_index,
              indices::registry::canonical_fixing_key("USD-SOFR"));
}


namespace replication {

constexpr double kRate = 0.037;

// One flat continuously compounded curve discounts, projects the funding
// index and finances the bond: a repo-financed holding of the bond.
market::MarketContext flat_market(Date today) {
    market::MarketContext ctx(today);
    auto curve = std::make_shared<curves::FlatForwardCurve>(curves::FlatForwardCurve::continuous(today, kRate).value());
    ctx.pin_discount_arc(recipes::CollateralSpec::cash("USD"), curve);
    ctx.repo.insert_or_assign("GC:USD", market::RepoEntry{curve, std::nullopt});
    EXPECT_TRUE(ctx.pin_projection("USD-SOFR", curve));
    auto master = std::make_shared<bonds::Securities>();
    master->insert("US91282CJJ18", treasury_static());
    ctx.securities = master;
    return ctx;
}

double df(Date today, Date d) { return std::exp(-kRate * static_cast<double>(d - today) / 365.0); }

// Books the swap on `market_of(start)` and values it on `market_of(today)`,
// where the bond is held on repo at the funding curve's rate and converts
// into dollars at `spot` on every date: its fair margin is zero (for fixed
// funding, the repo's par rate over the funded values, in which the FX rate
// cancels) and it is worth nothing at that margin.
void expect_replicates(const std::function<market::MarketContext(Date)>& market_of, const char* code,
                       const char* tenor, Date today, double spot) {
    const Date start = kFinancingToday;
    auto t = std::get<templates::TrsTemplate>(templates::registry::lookup(code).value().value());
    t.funding_index = "USD-SOFR";
    ProductBuilder b = trs_builder(code, tenor);
    b.template_record = t;
    b.notional = 1e7;
    b.funding_spread = 0.0;
    const AnyInstrument built = b.build_in(market_of(start)).value();
    const auto& trs = *built.as<instruments::BondTotalReturnSwap>();
    const std::vector<Date>& dates = trs.terms().schedule;
    const double first_dirty = *trs.terms().initial_price + trs.bond().accrued_amount(start);
    EXPECT_NEAR(*trs.funded_notional(), 1e5 * first_dirty * spot, 1e-6);
    market::MarketContext ctx = market_of(today);
    // The first funding period fixed at its start on the start's curve.
    const double first_tau = static_cast<double>(dates[1] - dates[0]) / 360.0;
    ctx.fixings_mut().insert(*trs.terms().funding_index, start,
                             (df(start, dates[0]) / df(start, dates[1]) - 1.0) / first_tau,
                             market::FixingProvenance::Published);
    const auto fair = trs.fair_margin(ctx);
    ASSERT_TRUE(fair) << fair.error().display();
    double expected = 0.0;
    if (trs.terms().funding_gearing == 0.0) {
        const auto& curve = *ctx.resolve_discount(recipes::CollateralSpec::cash("USD")).value();
        double accrued = 0.0;
        double annuity = 0.0;
        for (std::size_t k = 0; k + 1 < dates.size(); ++k) {
            const double dirty =
                k == 0 ? first_dirty : trs.bond().forward_dirty_price_from(dates[k], curve, &curve)->value();
            const double tau = static_cast<double>(dates[k + 1] - dates[k]) / 360.0;
            accrued += dirty * (df(today, dates[k]) - df(today, dates[k + 1]));
            annuity += dirty * tau * df(today, dates[k + 1]);
        }
        expected = accrued / annuity;
    }
    EXPECT_NEAR(fair->value(), expected, 1e-5);
    b.funding_spread = fair->value();
    const AnyInstrument at_fair = b.build_in(market_of(start)).value();
    EXPECT_NEAR(at_fair.as<instruments::BondTotalReturnSwap>()->npv(ctx)->value(), 0.0, 1e-8 * 1e7);
}

}  // namespace replication

// A swap on a bond whose repo curve is the funding curve is the bond held on
// repo, new or seasoned.
TEST(TrsBuild, RepoFinancedBondReplicatesTheSwap) {
    using namespace replication;
    for (const char* code : {"TRS-FLOAT-FUNDING", "TRS-FIXED-FUNDING"}) {
        for (const char* tenor : {"3M", "1Y", "5Y"}) {
            for (const Date today : {kFinancingToday, day("2025-04-21")}) {  // the second before the 15 May coupon
                SCOPED_TRACE(std::string(code) + " " + tenor + " valued " + today.to_string());
                expect_replicates(flat_market, code, tenor, today, 1.0);
            }
        }
    }
}

// The same with the bond in another currency than the funding: the funding
// leg lends the bond's value converted into dollars at each start. One rate
// in every currency keeps every FX forward at the spot, so a seasoned swap's
// stored start fixing is the spot too.
TEST(TrsBuild, CrossCurrencyFundingReplicatesAtAnyFxRate) {
    using namespace replication;
    for (const char* ccy : {"EUR", "GBP"}) {
        for (const double spot : {1.0, 1.10, 1.50}) {
            const auto cross_market = [&](Date today) {
                market::MarketContext ctx = flat_market(today);
                const auto curve = ctx.resolve_discount(recipes::CollateralSpec::cash("USD")).value();
                ctx.pin_discount_arc(recipes::CollateralSpec::cash(ccy), curve);
                ctx.pin_discount_arc(recipes::CollateralSpec::collateralized(ccy, "USD"), curve);
                ctx.repo.insert_or_assign(std::string("GC:") + ccy, market::RepoEntry{curve, std::nullopt});
                ctx.fx.add(
                    fx::ExchangeRate::create(time::Currency::from_str(ccy).value(), time::Currency::of("USD"), spot)
                        .value());
                auto master = std::make_shared<bonds::Securities>();
                bonds::BondStatic bond = treasury_static();
                bond.currency = ccy;
                master->insert("US91282CJJ18", bond);
                ctx.securities = master;
                ctx.fixings_mut().insert(std::string("FX-") + ccy + "USD", kFinancingToday, spot,
                                         market::FixingProvenance::Published);
                return ctx;
            };
            for (const char* code : {"TRS-FLOAT-FUNDING", "TRS-FIXED-FUNDING"}) {
                for (const Date today : {kFinancingToday, day("2025-04-21")}) {
                    SCOPED_TRACE(std::string(ccy) + " at " + std::to_string(spot) + " " + code + " valued " +
                                 today.to_string());
                    expect_replicates(cross_market, code, "1Y", today, spot);
                }
            }
        }
    }
}

}  // namespace
}  // namespace zadezozad::products
