#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "products/any_instrument.hpp"
#include "statics/indices/overnight_index.hpp"
#include "statics/recipes/curve_recipes.hpp"

namespace zadezozad::products {

// One quote to fetch: a recipe pillar tagged with the curve it builds.
// Locators compare as periods (12M equals 1Y) or as dates.
struct QuoteKey {
    std::string currency;
    std::string collateral;
    std::string type;
    std::string curve_id;
    recipes::PillarLocator locator;
    bool whole_strip = false;
    friend bool operator==(const QuoteKey&, const QuoteKey&) = default;
};

struct FixingNeed {
    std::string index;
    Date date;
    friend bool operator==(const FixingNeed&, const FixingNeed&) = default;
};

struct FxNeed {
    std::string from;
    std::string to;
    friend bool operator==(const FxNeed&, const FxNeed&) = default;
};

// A whole published strip, fetched by type and curve without a tenor.
struct StripNeed {
    std::string type;
    std::string curve_id;
    friend bool operator==(const StripNeed&, const StripNeed&) = default;
};

struct QuoteKeyHash {
    std::size_t operator()(const QuoteKey& key) const;
};
struct FixingNeedHash {
    std::size_t operator()(const FixingNeed& need) const;
};
struct FxNeedHash {
    std::size_t operator()(const FxNeed& need) const;
};
struct StripNeedHash {
    std::size_t operator()(const StripNeed& need) const;
};

// Why a request could not be derived.
struct RequestError {
    enum class Kind : std::uint8_t { NoRecipe, ProjectionNotCovered, TradeBuild, CannotDerive };
    Kind kind = Kind::NoRecipe;
    std::string first;   // collateral key, currency, message, or key/currency
    std::string second;  // index name or message

    std::string display() const;
    friend bool operator==(const RequestError&, const RequestError&) = default;
};

// What a caller must fetch before it can calibrate and price: four lists in
// first-insertion order, each free of duplicates. Every push is a hash-set
// lookup, so collecting a whole portfolio's needs stays linear.
class MarketDataRequest {
public:
    const std::vector<QuoteKey>& quotes() const { return quotes_; }
    const std::vector<FixingNeed>& fixings() const { return fixings_; }
    const std::vector<FxNeed>& fx() const { return fx_; }
    const std::vector<StripNeed>& strips() const { return strips_; }

    // A whole-strip key also adds its (type, curve_id) strip once.
    void push_quote(QuoteKey key);
    void push_fixing(FixingNeed fixing);
    // Ordered: (USD, EUR) and (EUR, USD) are two pairs.
    void push_fx(FxNeed pair);

private:
    std::vector<QuoteKey> quotes_;
    std::vector<FixingNeed> fixings_;
    std::vector<FxNeed> fx_;
    std::vector<StripNeed> strips_;
    std::unordered_set<QuoteKey, QuoteKeyHash> seen_quotes_;
    std::unordered_set<FixingNeed, FixingNeedHash> seen_fixings_;
    std::unordered_set<FxNeed, FxNeedHash> seen_fx_;
    std::unordered_set<StripNeed, StripNeedHash> seen_strips_;
};

// Each pillar as a quote of the curve of (currency, collateral).
void push_discount_pillars(MarketDataRequest& request, std::span<const recipes::RecipePillar> pillars,
                           std::string_view currency, std::string_view collateral);
// The needs of an own-collateral discount curve, FX-implied ones included.
std::expected<void, RequestError> push_own_discount(MarketDataRequest& request,
                                                    std::span<const recipes::RecipePillar> pillars,
                                                    std::string_view currency,
                                                    const recipes::CurveRecipes& recipes);
// The needs of the discount curve of a collateral key; the recipe of the
// key's own currency when the route used one.
std::expected<std::optional<recipes::CurveRecipe>, RequestError> push_discount_for_key(
    MarketDataRequest& request, const recipes::CollateralSpec& key, const recipes::CurveRecipes& recipes);

// The quotes, past fixings and FX pairs an instrument needs to be priced.
std::expected<void, RequestError> add_market_data(const AnyInstrument& instrument, MarketDataRequest& request,
                                                  Date valuation_date,
                                                  const std::optional<std::string>& reporting_currency,
                                                  const recipes::CurveRecipes& recipes,
                                                  const std::optional<std::string>& default_collateral);

// The fixings of rate indices (term and overnight) that the instrument's
// floating legs read on or before `valuation_date`, those its request asks
// for, without asking a curve recipe (an option on a swap: those of the
// coupons its exercise enters; a total-return swap's, its funding index's
// fixing of the period under way, none when its funding walk keeps its own);
// an overnight rate still to be published by then as `read` takes it.
// Not de-duplicated: a day read twice may be listed twice.
std::vector<FixingNeed> rate_fixings_read(const AnyInstrument& instrument, Date valuation_date,
                                          indices::RatesRead read = indices::RatesRead::Due);

}  // namespace zadezozad::products
