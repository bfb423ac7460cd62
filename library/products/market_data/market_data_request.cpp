#include "products/market_data/market_data_request.hpp"

#include <algorithm>
#include <functional>
#include <span>

#include <fmt/format.h>

#include "cashflows/any_cashflow.hpp"
#include "cashflows/overloaded.hpp"
#include "market/fx_pair_fixings.hpp"
#include "products/market_data/paid_on_close.hpp"
#include "products/market_data/rate_fixing_days.hpp"
#include "products/market_data/trs_reset_fixings.hpp"
#include "statics/indices/index_registry.hpp"

namespace zadezozad::products {

namespace {

using recipes::CollateralSpec;
using recipes::CurveRecipe;
using recipes::RecipePillar;

std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

std::unexpected<RequestError> no_recipe(const CollateralSpec& key) {
    return std::unexpected(RequestError{RequestError::Kind::NoRecipe, key.to_string(), {}});
}

std::expected<CurveRecipe, RequestError> recipe_for(const CollateralSpec& key, const recipes::CurveRecipes& recipes) {
    auto recipe = recipes.resolve(key);
    if (!recipe) return no_recipe(key);
    return std::move(*recipe);
}

// The recipe's projection source for an index key: the entry that is that
// key, else the one whose text reads as it (a code, a name one index
// carries). An entry that is itself a fixing key is read as that key, never
// as a name another index carries.
const recipes::ProjectionSource* projection_source(const CurveRecipe& recipe, std::string_view index) {
    if (auto found = recipe.projection.find(index); found != recipe.projection.end()) return &found->second;
    for (const auto& [name, source] : recipe.projection) {
        if (const auto key = indices::registry::unambiguous_fixing_key(name); key && *key == index) return &source;
    }
    return nullptr;
}

// The reset dates whose fixings pricing may read: the term resets of a swap,
// a zero-coupon swap's compounding periods and an FRA's period, a
// floating-rate note's fixing dates (its fixing lag before each accrual
// start), an overnight leg's published observations (none before its first
// published day), a future's published prints once its period (or a term
// future's fixing) is due; an overnight rate still to be published as `read`
// takes it.
std::vector<Date> fixing_candidates(const AnyInstrument& instrument, Date valuation_date,
                                    indices::RatesRead read = indices::RatesRead::Due) {
    std::optional<std::vector<Date>> dates = std::visit(
        cashflows::Overloaded{
            [](const instruments::VanillaSwap& swap) { return std::optional(swap.float_fixing_dates()); },
            [](const instruments::ZeroCouponSwap& swap) { return std::optional(swap.float_fixing_dates()); },
            // A FRA fixes before it starts, so its reset can be past while
            // its start date, and with it the settlement, is still ahead.
            [](const instruments::ForwardRateAgreement& fra) {
                return std::optional(std::vector<Date>{fra.fixing_date()});
            },
            // A future in its period reads the prints it settles on.
            [&](const instruments::RateFuture& future) {
                return std::optional(future.fixings_read(valuation_date, read));
            },
            [](const instruments::FloatingRateBond& note) { return std::optional(note.fixing_dates()); },
            [&](const instruments::OvernightIndexedSwap& swap) -> std::optional<std::vector<Date>> {
                if (const auto* leg = std::get_if<cashflows::OvernightLeg>(&swap.legs.floating().leg())) {
                    return leg->elapsed_observation_dates(valuation_date, read);
                }
                return std::nullopt;
            },
            [](const auto&) -> std::optional<std::vector<Date>> { return std::nullopt; },
        },
        instrument.member());
    if (!dates || dates->empty()) {
        // An overnight leg whose first observation is still ahead reads
        // nothing yet, whatever day its accrual starts on.
        if (dates && instrument.as<instruments::OvernightIndexedSwap>() != nullptr) return {};
        dates.emplace();
        const auto schedule = instrument.float_schedule();
        if (!schedule.empty()) dates->assign(schedule.begin(), schedule.end() - 1);
    }
    return std::move(*dates);
}

// The days `index` publishes a fixing on: the business days of its fixing
// calendar, or every day when the library holds none for it.
class PublishedDays {
public:
    explicit PublishedDays(std::string_view index) : calendar_(publishing_calendar(index)) {}
    bool publishes(Date date) const { return !calendar_ || calendar_->is_business_day(date); }

private:
    calendars::CalendarHandle calendar_;
};

// Hands `take` each of `dates` on or before the valuation date on which `index` publishes.
template <class Take>
void for_each_published(std::string_view index, std::span<const Date> dates, Date valuation_date, Take&& take) {
    const PublishedDays published(index);
    for (Date date : dates) {
        if (date <= valuation_date && published.publishes(date)) take(date);
    }
}

void push_published_fixings(MarketDataRequest& request, std::string_view index, std::span<const Date> dates,
                            Date valuation_date) {
    for_each_published(index, dates, valuation_date,
                       [&](Date date) { request.push_fixing({std::string(index), date}); });
}

// What the coupons under way of a cross-currency swap's indexed floating leg
// read, and those paid on the close (paid_on_close): a term fixing dated
// before its start, an overnight coupon's published days.
void push_coupon_fixings(MarketDataRequest& request, const instruments::CrossCurrencySwap& swap,
                         instruments::SpreadLeg side, Date valuation_date) {
    if (auto read = swap.coupon_fixings(side, valuation_date, indices::RatesRead::Due,
                                        last_settled_payment(valuation_date))) {
        for (auto& [key, date] : *read) request.push_fixing({std::move(key), date});
    }
}

// The underlying of an option on a swap; none for another instrument.
const instruments::SwaptionUnderlying* swaption_underlying(const AnyInstrument& instrument) {
    if (const auto* option = instrument.as<instruments::EuropeanSwaption>()) return &option->underlying();
    if (const auto* option = instrument.as<instruments::BermudanSwaption>()) return &option->underlying();
    return nullptr;
}

// The term fixings an option on a swap reads: those of the underlying's
// coupons an exercise enters, which may have fixed before it. A European's
// are the coupons starting on or after the valuation date; a Bermudan's those
// starting on or after its first exercise date still to come, an earlier
// coupon being in no swap the holder can enter. An overnight underlying's
// coupons starting then read no print published before it; an option past
// its last exercise date is worth nothing and reads none.
std::vector<Date> swaption_fixings(const AnyInstrument& option, Date valuation_date) {
    std::vector<Date> out;
    const auto* european = option.as<instruments::EuropeanSwaption>();
    if (european != nullptr && european->expiry() < valuation_date) return out;
    Date first_start = valuation_date;
    if (const auto* bermudan = option.as<instruments::BermudanSwaption>()) {
        const auto next = bermudan->next_exercise(valuation_date);
        if (!next) return out;
        first_start = *next;
    }
    const instruments::SwaptionUnderlying* underlying = swaption_underlying(option);
    const auto* swap = underlying != nullptr ? instruments::vanilla_of(*underlying) : nullptr;
    if (swap == nullptr) return out;
    for (const cashflows::AnyCashflow& item : swap->legs.floating().coupons().items()) {
        const auto* coupon = std::get_if<cashflows::IborCoupon>(&item);
        const auto period = cashflows::accrual_period(item);
        if (coupon != nullptr && coupon->fixing_date && period && !(period->first < first_start)) {
            out.push_back(*coupon->fixing_date);
        }
    }
    return out;
}

// Whether an overnight index has published its rate for a day by the close
// of the valuation date: a lag-zero index publishes the day's own rate that
// day; a rate published later is not yet a fixing to ask for.
class PublishedBy {
public:
    PublishedBy(const indices::OvernightIndex& index, Date valuation_date)
        : valuation_(valuation_date),
          lagged_(index.publication_lag != 0 && index.fixing_calendar),
          first_unpublished_(lagged_ ? indices::first_unpublished_day(*index.fixing_calendar, index.publication_lag,
                                                                      valuation_date)
                                     : valuation_date) {}
    bool published(Date day) const { return lagged_ ? day < first_unpublished_ : day <= valuation_; }

private:
    Date valuation_;
    bool lagged_;
    Date first_unpublished_;
};

}  // namespace

std::size_t QuoteKeyHash::operator()(const QuoteKey& key) const {
    std::size_t h = text_hash(key.currency);
    h = mix(h, text_hash(key.collateral));
    h = mix(h, text_hash(key.type));
    h = mix(h, text_hash(key.curve_id));
    h = mix(h, std::visit(cashflows::Overloaded{
                              [](const time::Period& p) { return static_cast<std::size_t>(p.stable_hash()); },
                              [](const Date& d) { return std::hash<std::int32_t>{}(d.serial()) ^ 0x5bd1e995u; },
                          },
                          key.locator));
    return mix(h, key.whole_strip ? 1 : 0);
}

std::size_t FixingNeedHash::operator()(const FixingNeed& need) const {
    return mix(text_hash(need.index), std::hash<std::int32_t>{}(need.date.serial()));
}

std::size_t FxNeedHash::operator()(const FxNeed& need) const {
    return mix(text_hash(need.from), text_hash(need.to));
}

std::size_t StripNeedHash::operator()(const StripNeed& need) const {
    return mix(text_hash(need.type), text_hash(need.curve_id));
}

std::string RequestError::display() const {
    switch (kind) {
        case Kind::NoRecipe:
            return fmt::format("no curve recipe registered for {}", first);
        case Kind::ProjectionNotCovered:
            return fmt::format("{} recipe does not cover projection index {}", first, second);
        case Kind::TradeBuild:
            return fmt::format("trade build failed during request derivation: {}", first);
        case Kind::CannotDerive:
            break;
    }
    return fmt::format("{} recipe cannot derive its own request: {}", first, second);
}

void MarketDataRequest::push_quote(QuoteKey key) {
    if (key.whole_strip) {
        StripNeed strip{key.type, key.curve_id};
        if (seen_strips_.insert(strip).second) strips_.push_back(std::move(strip));
    }
    if (seen_quotes_.contains(key)) return;
    seen_quotes_.insert(key);
    quotes_.push_back(std::move(key));
}

void MarketDataRequest::push_fixing(FixingNeed fixing) {
    if (seen_fixings_.insert(fixing).second) fixings_.push_back(std::move(fixing));
}

void MarketDataRequest::push_fx(FxNeed pair) {
    if (seen_fx_.insert(pair).second) fx_.push_back(std::move(pair));
}

void push_discount_pillars(MarketDataRequest& request, std::span<const RecipePillar> pillars,
                           std::string_view currency, std::string_view collateral) {
    for (const RecipePillar& pillar : pillars) {
        request.push_quote(QuoteKey{std::string(currency), std::string(collateral), pillar.kind, pillar.curve_id,
                                    pillar.locator, pillar.whole_strip});
    }
}

std::expected<void, RequestError> push_own_discount(MarketDataRequest& request, std::span<const RecipePillar> pillars,
                                                    std::string_view currency, const recipes::CurveRecipes& recipes) {
    const bool fx_implied = !pillars.empty() && std::all_of(pillars.begin(), pillars.end(), [](const auto& p) {
        return p.kind == "FxForward";
    });
    if (!fx_implied) {
        push_discount_pillars(request, pillars, currency, currency);
        return {};
    }
    const std::string funding = pillars.front().curve_id.substr(0, 3);
    auto base = recipe_for(CollateralSpec::cash(funding), recipes);
    if (!base) return std::unexpected(base.error());
    push_discount_pillars(request, base->discount, funding, funding);
    push_discount_pillars(request, pillars, currency, currency);
    request.push_fx({funding, std::string(currency)});
    return {};
}

std::expected<std::optional<CurveRecipe>, RequestError> push_discount_for_key(MarketDataRequest& request,
                                                                              const CollateralSpec& key,
                                                                              const recipes::CurveRecipes& recipes) {
    const std::string currency(key.cashflow_ccy.view());
    const std::string collateral(key.collateral_ccy.view());
    if (key.is_cash()) {
        auto own = recipe_for(key, recipes);
        if (!own) return std::unexpected(own.error());
        if (auto pushed = push_own_discount(request, own->discount, currency, recipes); !pushed) {
            return std::unexpected(pushed.error());
        }
        return std::optional<CurveRecipe>(std::move(*own));
    }
    auto funding = recipe_for(CollateralSpec::cash(collateral), recipes);
    if (!funding) return std::unexpected(funding.error());
    auto cross = recipe_for(key, recipes);
    if (!cross) return std::unexpected(cross.error());
    const auto xccy = std::count_if(cross->discount.begin(), cross->discount.end(),
                                    [](const RecipePillar& p) { return p.kind == "FixedFloatXccy"; });
    const auto total = static_cast<std::ptrdiff_t>(cross->discount.size());
    if (xccy > 0 && xccy < total) {
        return std::unexpected(RequestError{RequestError::Kind::CannotDerive, key.to_string(),
                                            "cross discount mixes FixedFloatXccy with other kinds"});
    }
    std::optional<CurveRecipe> own;
    if (xccy == 0 && total > 0) {
        auto own_recipe = recipe_for(CollateralSpec::cash(currency), recipes);
        if (!own_recipe) return std::unexpected(own_recipe.error());
        push_discount_pillars(request, own_recipe->discount, currency, currency);
        own = std::move(*own_recipe);
    }
    push_discount_pillars(request, funding->discount, collateral, collateral);
    push_discount_pillars(request, cross->discount, currency, collateral);
    request.push_fx({currency, collateral});
    return own;
}

namespace {

// A cross-currency swap: both legs' discount keys under its collateral, each
// indexed floating leg's projection and past fixings, the past FX fixings of
// its mark-to-market resets, and the pair.
std::expected<void, RequestError> add_xccy_market_data(const instruments::CrossCurrencySwap& swap,
                                                       MarketDataRequest& request, Date valuation_date,
                                                       const std::optional<std::string>& reporting_currency,
                                                       const recipes::CurveRecipes& recipes) {
    for (const std::string* currency : {&swap.pay_ccy(), &swap.recv_ccy()}) {
        auto routed = push_discount_for_key(request, CollateralSpec::collateralized(*currency, swap.collateral()),
                                            recipes);
        if (!routed) return std::unexpected(routed.error());
    }
    using instruments::SpreadLeg;
    for (SpreadLeg side : {SpreadLeg::Pay, SpreadLeg::Receive}) {
        const auto& index = side == SpreadLeg::Pay ? swap.pay_index() : swap.recv_index();
        const auto& leg = side == SpreadLeg::Pay ? swap.pay_leg() : swap.recv_leg();
        if (!index || !std::holds_alternative<cashflows::FloatingRateLeg>(leg)) continue;
        const std::string& currency = side == SpreadLeg::Pay ? swap.pay_ccy() : swap.recv_ccy();
        auto recipe = recipe_for(CollateralSpec::cash(currency), recipes);
        if (!recipe) return std::unexpected(recipe.error());
        const recipes::ProjectionSource* source = projection_source(*recipe, *index);
        if (source == nullptr) {
            return std::unexpected(RequestError{RequestError::Kind::ProjectionNotCovered, currency, *index});
        }
        if (const auto* pillars = std::get_if<std::vector<RecipePillar>>(source)) {
            push_discount_pillars(request, *pillars, currency, currency);
        }
        // Only the prints the coupons under way or paid on the close read
        // and their index has published by the close, as an OIS on the index
        // asks them: a period starting today, or a rate still to be
        // published, asks none.
        push_coupon_fixings(request, swap, side, valuation_date);
    }
    if (swap.mtm_resetting() && swap.fx_index()) {
        const indices::FxIndex& fx_index = *swap.fx_index();
        // Asked under the series the market publishes; pricing reads either orientation.
        const auto market_index = market::market_fx_index(fx_index.base.code(), fx_index.quote.code());
        const std::string& fx_key = market_index ? market_index->name : fx_index.name;
        const auto& dates = swap.leg_schedule(swap.variable_leg());
        for (std::size_t i = 0; i + 1 < dates.size(); ++i) {
            auto fixing = fx_index.mtm_fixing_date(dates[i]);
            if (!fixing) return std::unexpected(RequestError{RequestError::Kind::TradeBuild, fixing.error().display(), {}});
            if (*fixing <= valuation_date) request.push_fixing({fx_key, *fixing});
        }
    }
    request.push_fx({swap.recv_ccy(), swap.pay_ccy()});
    if (reporting_currency && *reporting_currency != swap.pay_ccy()) {
        request.push_fx({swap.pay_ccy(), *reporting_currency});
    }
    return {};
}

}  // namespace

namespace {

// The discount curve under `key` (a cash key moves to the default
// collateral), the projection curve of `index` with its fixings among
// `resets` up to the valuation date, on days the index publishes.
std::expected<void, RequestError> push_rate_needs(MarketDataRequest& request, CollateralSpec key,
                                                  std::optional<std::string_view> index, std::span<const Date> resets,
                                                  Date valuation_date, const recipes::CurveRecipes& recipes,
                                                  const std::optional<std::string>& default_collateral) {
    const std::string currency(key.cashflow_ccy.view());
    if (key.is_cash() && default_collateral && *default_collateral != currency) {
        key = CollateralSpec::collateralized(currency, *default_collateral);
    }
    auto routed = push_discount_for_key(request, key, recipes);
    if (!routed) return std::unexpected(routed.error());
    std::optional<CurveRecipe> recipe = std::move(*routed);
    if (!recipe) {
        auto own = recipe_for(CollateralSpec::cash(currency), recipes);
        if (!own) return std::unexpected(own.error());
        recipe = std::move(*own);
    }
    if (!index) return {};
    const recipes::ProjectionSource* source = projection_source(*recipe, *index);
    if (source == nullptr) {
        return std::unexpected(RequestError{RequestError::Kind::ProjectionNotCovered, currency, std::string(*index)});
    }
    if (const auto* pillars = std::get_if<std::vector<RecipePillar>>(source)) {
        push_discount_pillars(request, *pillars, currency, currency);
    }
    push_published_fixings(request, *index, resets, valuation_date);
    return {};
}

void push_reporting_fx(MarketDataRequest& request, std::string_view currency,
                       const std::optional<std::string>& reporting_currency) {
    if (reporting_currency && *reporting_currency != currency) {
        request.push_fx({std::string(currency), *reporting_currency});
    }
}

// An option on a swap needs the swap's curves and the prints of the coupons
// its exercise enters that have fixed; its volatilities and model parameters
// are no quotes of a curve recipe.
std::expected<void, RequestError> add_swaption_market_data(const AnyInstrument& option,
                                                           MarketDataRequest& request, Date valuation_date,
                                                           const std::optional<std::string>& reporting_currency,
                                                           const recipes::CurveRecipes& recipes,
                                                           const std::optional<std::string>& default_collateral) {
    const instruments::SwaptionUnderlying& swap = *swaption_underlying(option);
    const auto collateral = swap.collateral_ccy();
    const CollateralSpec key = collateral ? CollateralSpec::collateralized(swap.currency(), *collateral)
                                          : CollateralSpec::cash(swap.currency());
    if (auto ok = push_rate_needs(request, key, swap.index_name(), swaption_fixings(option, valuation_date),
                                  valuation_date, recipes, default_collateral);
        !ok) {
        return ok;
    }
    push_reporting_fx(request, swap.currency(), reporting_currency);
    return {};
}

// A bond's discount curve and its security spread; its repo curve is pinned,
// never built from a recipe's quotes.
std::expected<void, RequestError> push_bond_needs(MarketDataRequest& request, const instruments::FixedRateBond& bond,
                                                  Date valuation_date, const recipes::CurveRecipes& recipes,
                                                  const std::optional<std::string>& default_collateral) {
    const std::string& currency = bond.currency();
    if (auto ok = push_rate_needs(request, CollateralSpec::cash(currency), std::nullopt, {}, valuation_date, recipes,
                                  default_collateral);
        !ok) {
        return ok;
    }
    if (const auto& id = bond.instrument_id(); id && !id->empty()) {
        request.push_quote(QuoteKey{currency, currency, "SecuritySpread", *id, bond.maturity(), false});
    }
    return {};
}

// A funding period under way at the funding curve's own rate compounds the
// fixings of the swap's funding overnight index (the one its funding
// collateral's recipe telescopes, as pricing reads it) from the period's
// start, on the days the index has published by the valuation date; so does
// one paid on the close (paid_on_close), whose last day's print that close
// publishes.
void push_overnight_funding_fixings(MarketDataRequest& request, const instruments::BondTotalReturnSwap& swap,
                                    Date valuation_date, const recipes::CurveRecipes& recipes) {
    const std::vector<Date>& schedule = swap.terms().schedule;
    // The period that started before today and is not settled before it.
    const auto after = std::find_if(schedule.begin(), schedule.end(),
                                    [&](Date end) { return !settled_before_close(end, valuation_date); });
    if (after == schedule.begin() || after == schedule.end() || !(*(after - 1) < valuation_date)) return;
    const Date start = *(after - 1);
    const Date end = *after;
    // A funding recipe naming no overnight index, or several, has none whose
    // prints pricing would read: it projects the period or refuses.
    const auto overnight = swap.funding_overnight(recipes);
    if (!overnight) return;
    const PublishedBy published(*overnight, valuation_date);
    for (Date day = start; day <= valuation_date && day < end;) {
        if (overnight->fixing_calendar->is_business_day(day) && published.published(day)) {
            request.push_fixing({overnight->fixing_key, day});
        }
        auto next = day.add_days(1);
        if (!next) break;
        day = *next;
    }
}

// A total-return swap needs its bond's curves (as the bond itself) and its
// funding leg's: the funding discount and index curves and the funding
// fixings of the periods already started.
std::expected<void, RequestError> add_trs_market_data(const instruments::BondTotalReturnSwap& swap,
                                                      MarketDataRequest& request, Date valuation_date,
                                                      const std::optional<std::string>& reporting_currency,
                                                      const recipes::CurveRecipes& recipes,
                                                      const std::optional<std::string>& default_collateral) {
    const std::string& bond_ccy = swap.bond_ccy();
    if (auto ok = push_bond_needs(request, swap.bond(), valuation_date, recipes, default_collateral); !ok) return ok;
    const auto& terms = swap.terms();
    const std::span<const Date> starts(terms.schedule.data(), terms.schedule.size() - 1);
    std::optional<std::string_view> index;
    if (terms.funding_index) index = *terms.funding_index;
    if (auto ok = push_rate_needs(request, terms.funding_collateral, index, starts, valuation_date, recipes,
                                  default_collateral);
        !ok) {
        return ok;
    }
    const std::string funding(swap.funding_ccy());
    if (!terms.funding_index && terms.funding_gearing != 0.0) {
        push_overnight_funding_fixings(request, swap, valuation_date, recipes);
    }
    if (funding != bond_ccy) request.push_fx({bond_ccy, funding});
    push_trs_reset_fixings(swap, request, valuation_date);
    push_reporting_fx(request, funding, reporting_currency);
    return {};
}

}  // namespace

std::expected<void, RequestError> add_market_data(const AnyInstrument& instrument, MarketDataRequest& request,
                                                  Date valuation_date,
                                                  const std::optional<std::string>& reporting_currency,
                                                  const recipes::CurveRecipes& recipes,
                                                  const std::optional<std::string>& default_collateral) {
    if (const auto* swap = instrument.as<instruments::CrossCurrencySwap>()) {
        return add_xccy_market_data(*swap, request, valuation_date, reporting_currency, recipes);
    }
    if (instrument.as<instruments::EuropeanSwaption>() != nullptr) {
        return add_swaption_market_data(instrument, request, valuation_date, reporting_currency, recipes,
                                        default_collateral);
    }
    if (const auto* trs = instrument.as<instruments::BondTotalReturnSwap>()) {
        return add_trs_market_data(*trs, request, valuation_date, reporting_currency, recipes, default_collateral);
    }
    if (const auto* linker = instrument.as<instruments::InflationLinkedBond>()) {
        // The nominal curve and the index months out by now that its value
        // reads, today or on a later date (its flows' and, credit-risky, its
        // face's); its inflation curve is pinned, never built from a recipe's
        // quotes.
        const std::string& currency = linker->currency();
        if (auto ok = push_rate_needs(request, CollateralSpec::cash(currency), std::nullopt, {}, valuation_date, recipes,
                                      default_collateral);
            !ok) {
            return ok;
        }
        if (const auto& id = linker->instrument_id(); id && !id->empty()) {
            request.push_quote(QuoteKey{currency, currency, "SecuritySpread", *id, linker->maturity(), false});
        }
        for (const Date month : linker->observed_months(valuation_date)) {
            request.push_fixing({linker->fixing_key(), month});
        }
        push_reporting_fx(request, currency, reporting_currency);
        return {};
    }
    if (const auto* forward = instrument.as<instruments::BondForward>()) {
        if (auto ok = push_bond_needs(request, forward->bond, valuation_date, recipes, default_collateral); !ok) {
            return ok;
        }
        push_reporting_fx(request, forward->bond.currency(), reporting_currency);
        return {};
    }
    auto factors = instrument.risk_factors();
    if (!factors) {
        return std::unexpected(RequestError{
            RequestError::Kind::CannotDerive, std::string(instrument.currency()),
            factors.error().display() +
                "; market-data needs are not auto-derived for this product — declare the curves it needs via their "
                "own recipes"});
    }
    const std::string currency(factors->collateral.cashflow_ccy.view());
    std::vector<Date> resets;
    if (factors->projection_index) resets = fixing_candidates(instrument, valuation_date);
    if (auto ok = push_rate_needs(request, factors->collateral, factors->projection_index, resets, valuation_date,
                                  recipes, default_collateral);
        !ok) {
        return ok;
    }
    if (factors->security_id) {
        request.push_quote(QuoteKey{currency, currency, "SecuritySpread", std::string(*factors->security_id),
                                    instrument.maturity_date(), false});
    }
    push_reporting_fx(request, currency, reporting_currency);
    return {};
}

std::vector<FixingNeed> rate_fixings_read(const AnyInstrument& instrument, Date valuation_date,
                                          indices::RatesRead read) {
    // Listed straight into a vector: a roll lists every trade of a book, and
    // its reader takes a day listed twice (a lockout's) as once.
    std::vector<FixingNeed> out;
    const auto list = [&](std::string_view index, std::span<const Date> dates) {
        out.reserve(out.size() + dates.size());
        for_each_published(index, dates, valuation_date,
                           [&](Date date) { out.push_back({std::string(index), date}); });
    };
    if (const auto* swap = instrument.as<instruments::CrossCurrencySwap>()) {
        for (instruments::SpreadLeg side : {instruments::SpreadLeg::Pay, instruments::SpreadLeg::Receive}) {
            const auto& index = side == instruments::SpreadLeg::Pay ? swap->pay_index() : swap->recv_index();
            if (!index) continue;
            if (auto fixings = swap->coupon_fixings(side, valuation_date, read)) {
                for (auto& [key, date] : *fixings) out.push_back({std::move(key), date});
            }
        }
        return out;
    }
    if (const auto* swap = instrument.as<instruments::BondTotalReturnSwap>()) {
        // A funding leg on an index of its own reads its fixing at the start
        // of the period under way; one without keeps its own walk.
        const auto& terms = swap->terms();
        if (!terms.funding_index || terms.funding_gearing == 0.0) return {};
        const auto after = std::upper_bound(terms.schedule.begin(), terms.schedule.end(), valuation_date);
        if (after == terms.schedule.begin() || after == terms.schedule.end()) return {};
        const Date start = *(after - 1);
        list(*terms.funding_index, std::span(&start, 1));
        return out;
    }
    if (const auto* underlying = swaption_underlying(instrument)) {
        list(underlying->index_name(), swaption_fixings(instrument, valuation_date));
        return out;
    }
    auto factors = instrument.risk_factors();
    if (!factors || !factors->projection_index) return {};
    list(*factors->projection_index, fixing_candidates(instrument, valuation_date, read));
    return out;
}

}  // namespace zadezozad::products
