#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "../instruments/rates/rate_test_support.hpp"
#include "calibration/recipe/recipe_calibration.hpp"
#include "market/market_context.hpp"
#include "products/market_data/market_data_request.hpp"
#include "products/product_builder.hpp"
#include "statics/recipes/builtin_recipes.hpp"
#include "statics/recipes/recipe_authoring.hpp"
#include "statics/templates/template_registry.hpp"

// From a book of trades to a priced book: the request names the quotes and
// fixings, curves are calibrated from quotes for exactly the requested keys,
// and pricing reads nothing the request left out.
namespace zadezozad::products {
namespace {

using namespace instruments::testing;
using recipes::CollateralSpec;
using time::Period;
using time::PeriodEnum;

const Date kToday = day("2025-09-17");

// Every lookup pricing makes, passed on to the store.
class ReadLog final : public market::FixingSource {
public:
    explicit ReadLog(const market::FixingSource& inner) : inner_(inner) {}
    std::optional<ActiveReal> fixing(std::string_view index, Date date) const override {
        std::lock_guard lock(mutex_);
        reads_.insert({std::string(index), date});
        return inner_.fixing(index, date);
    }
    bool is_materialized(std::string_view index, Date date) const override {
        return inner_.is_materialized(index, date);
    }
    std::optional<Date> latest_print(std::string_view index) const override { return inner_.latest_print(index); }
    std::set<std::pair<std::string, Date>> reads_until(Date last) const {
        std::set<std::pair<std::string, Date>> out;
        for (const auto& read : reads_) {
            if (read.second <= last) out.insert(read);
        }
        return out;
    }

private:
    const market::FixingSource& inner_;
    mutable std::mutex mutex_;
    mutable std::set<std::pair<std::string, Date>> reads_;
};

AnyInstrument build(std::string_view code, Period tenor, Date effective, double rate) {
    ProductBuilder b(templates::registry::lookup(code).value().value(), tenor);
    b.fixed_rate = rate;
    b.effective_date = effective;
    if (code.ends_with("-FUT")) b.contracts = 5.0;
    auto built = b.build_in(market::MarketContext(kToday));
    if (!built) ADD_FAILURE() << code << ": " << built.error().display();
    return std::move(built).value();
}

// A plausible quote for each kind of pillar, rising slowly along the request.
double synthetic_quote(const QuoteKey& key, std::size_t position) {
    const double rate = 0.025 + 0.0004 * static_cast<double>(position % 12);
    return key.type == "RateFuture" ? 100.0 * (1.0 - rate) : rate;
}

struct RoundTrip {
    std::shared_ptr<recipes::CurveRecipes> book = std::make_shared<recipes::CurveRecipes>();
    std::vector<AnyInstrument> trades;
    MarketDataRequest request;
    std::map<CollateralSpec, curves::CalibratedCurves> calibrated;
};

RoundTrip round_trip() {
    RoundTrip rt;
    auto eur = recipes::recipe_for(CollateralSpec::cash("EUR")).value();
    const recipes::AuthoredLocator six_month_tenors[] = {Period(1, PeriodEnum::Year), Period(2, PeriodEnum::Year),
                                                         Period(5, PeriodEnum::Year), Period(10, PeriodEnum::Year)};
    eur = recipes::authoring::with_projection(eur, "EUR-EURIBOR-6M", "EUR-EURIBOR-6M-IRS", six_month_tenors).value();
    EXPECT_TRUE(rt.book->insert(CollateralSpec::cash("EUR"), eur));

    rt.trades = {build("EUR-EURIBOR-6M-IRS", Period(5, PeriodEnum::Year), day("2024-03-19"), 0.028),
                 build("USD-SOFR-OIS", Period(1, PeriodEnum::Year), day("2025-09-10"), 0.041),
                 build("EUR-EURIBOR-3M-FRA", Period(3, PeriodEnum::Month), day("2025-09-18"), 0.021),
                 build("USD-SOFR-3M-FUT", Period(3, PeriodEnum::Month), day("2025-09-03"), 96.2)};
    for (const AnyInstrument& trade : rt.trades) {
        const auto added = add_market_data(trade, rt.request, kToday, std::nullopt, *rt.book, std::nullopt);
        EXPECT_TRUE(added) << added.error().display();
    }

    std::map<CollateralSpec, std::vector<recipes::PillarQuote>> rows;
    for (std::size_t k = 0; k < rt.request.quotes().size(); ++k) {
        const QuoteKey& q = rt.request.quotes()[k];
        EXPECT_FALSE(q.whole_strip);
        const CollateralSpec key = q.currency == q.collateral ? CollateralSpec::cash(q.currency)
                                                              : CollateralSpec::collateralized(q.currency, q.collateral);
        rows[key].push_back({q.type, q.curve_id, q.locator, synthetic_quote(q, k)});
    }
    for (const auto& [key, quotes] : rows) {
        const auto solved = calibration::recipe::bootstrap_recipe_inner(rt.book->resolve(key).value(), kToday, quotes,
                                                                   curves::Interpolation::LogLinear, nullptr,
                                                                   nullptr, false);
        EXPECT_TRUE(solved) << key.to_string() << ": " << solved.error().text;
        if (solved) rt.calibrated.emplace(key, solved->curves);
    }
    return rt;
}

// The calibrated curves and the requested fixings, all but `dropped`.
market::MarketContext context_of(const RoundTrip& rt, std::optional<std::size_t> dropped = std::nullopt) {
    market::MarketContext ctx(kToday);
    ctx.recipes = rt.book;
    for (const auto& [key, curves] : rt.calibrated) EXPECT_TRUE(ctx.pin_calibrated(key, curves)) << key.to_string();
    for (std::size_t k = 0; k < rt.request.fixings().size(); ++k) {
        if (k == dropped) continue;
        const FixingNeed& f = rt.request.fixings()[k];
        ctx.fixings_mut().insert(f.index, f.date, 0.02, market::FixingProvenance::Published);
    }
    return ctx;
}

using FixingSet = std::set<std::pair<std::string, Date>>;

// Prices every trade in the context and returns the fixings pricing looked up
// dated on or before today, through a source that logs every lookup.
FixingSet priced_reads(const RoundTrip& rt, const market::MarketContext& ctx,
                       std::vector<FixingSet>* by_trade = nullptr) {
    FixingSet read;
    for (const AnyInstrument& trade : rt.trades) {
        const auto npv = ctx.npv(trade);
        EXPECT_TRUE(npv) << trade.currency() << ": " << npv.error().display();
        if (!npv) continue;
        EXPECT_TRUE(std::isfinite(npv->value()));
        const auto inputs = ctx.resolve_inputs(trade.risk_factors().value()).value();
        const ReadLog log(*ctx.fixings);
        EXPECT_EQ(trade.npv_with(inputs.inputs(log))->value(), npv->value());
        FixingSet reads = log.reads_until(kToday);
        if (by_trade) by_trade->push_back(reads);
        read.merge(reads);
    }
    return read;
}

// A seasoned EURIBOR 6M swap under a user recipe adding the 6M projection, a
// seasoned SOFR OIS, a FRA whose reset is past but whose start is not, and a
// SOFR future in its period: calibrated from quotes for the requested keys
// alone, with the requested fixings alone, the book prices and reads nothing
// else; a requested past fixing is named, when dropped, by every trade that
// reads it.
TEST(RequestsRoundTrip, RequestedCurvesAndFixingsPriceTheBookAndNothingElse) {
    const RoundTrip rt = round_trip();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(rt.calibrated.size(), 2u);
    ASSERT_NE(rt.calibrated.at(CollateralSpec::cash("EUR")).forward("EUR-EURIBOR-6M"), nullptr);
    ASSERT_TRUE(rt.calibrated.contains(CollateralSpec::cash("USD")));

    FixingSet requested;
    for (const FixingNeed& f : rt.request.fixings()) requested.insert({f.index, f.date});
    std::vector<FixingSet> by_trade;
    FixingSet read = priced_reads(rt, context_of(rt), &by_trade);
    ASSERT_FALSE(HasFailure());
    // Today's SOFR is published tomorrow: read when stored, never asked for.
    EXPECT_EQ(read.erase({"SOFR", kToday}), 1u);
    EXPECT_TRUE(std::includes(requested.begin(), requested.end(), read.begin(), read.end()));
    for (const std::string index : {"EUR-EURIBOR-6M", "EUR-EURIBOR-3M", "SOFR"}) {
        EXPECT_TRUE(std::any_of(read.begin(), read.end(), [&](const auto& f) { return f.first == index; })) << index;
    }
    // The future compounds the prints since its start on 3 Sep, the OIS's among them.
    ASSERT_EQ(by_trade.size(), 4u);
    EXPECT_TRUE(by_trade[3].contains({"SOFR", day("2025-09-03")}));
    EXPECT_TRUE(std::includes(by_trade[3].begin(), by_trade[3].end(), by_trade[1].begin(), by_trade[1].end()));
    // The swap's reset on the valuation date is requested; it projects when absent.
    EXPECT_TRUE(requested.contains({"EUR-EURIBOR-6M", kToday}));

    for (std::size_t k = 0; k < rt.request.fixings().size(); ++k) {
        const FixingNeed& f = rt.request.fixings()[k];
        const auto readers = static_cast<std::size_t>(std::count_if(
            by_trade.begin(), by_trade.end(), [&](const FixingSet& reads) { return reads.contains({f.index, f.date}); }));
        const std::size_t needed = f.date < kToday ? readers : 0u;
        const market::MarketContext ctx = context_of(rt, k);
        std::size_t refusals = 0;
        for (const AnyInstrument& trade : rt.trades) {
            const auto npv = ctx.npv(trade);
            if (npv) continue;
            ++refusals;
            EXPECT_EQ(npv.error(), market::PricingError::missing_rate_fixing(f.index, f.date))
                << f.index << " " << f.date.to_string();
        }
        // A reset of a coupon already paid is requested but counts nothing.
        EXPECT_EQ(refusals, needed) << f.index << " " << f.date.to_string();
    }
}

}  // namespace
}  // namespace zadezozad::products
