#include "analytics/rolled_fixings.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "cashflows/projected_past_fixing.hpp"
#include "instruments/rates/bonds/bond_repo.hpp"
#include "market/curve_roles.hpp"
#include "market/fx_pair_fixings.hpp"
#include "market/security_prices.hpp"
#include "products/market_data/market_data_request.hpp"
#include "statics/indices/fx_index.hpp"
#include "statics/indices/index_registry.hpp"

namespace zadezozad::analytics {

namespace {

// A trade's own print of a pair's fixing: the roll's print of that day under
// the reversed pair's series gives way to it, so the two never disagree.
std::expected<void, market::FixingError> write_fx_fixing(market::FixingStore& store, const market::KeyedFixing& fx) {
    if (auto ok = store.set_synthesized(fx.index, fx.date, fx.value); !ok) return ok;
    if (auto reversed = market::reversed_fx_fixing_key(fx.index)) store.drop_synthesized(*reversed, fx.date);
    return {};
}

// Whether the swap's funding curve is pinned as the projection of the
// overnight index keyed `key` too, the curve a multi-curve roll prints the
// index off.
bool funds_off_projection(const instruments::BondTotalReturnSwap& swap, const market::MarketContext& source,
                          const std::string& key) {
    const auto pinned = source.discount.find(swap.terms().funding_collateral);
    if (pinned == source.discount.end()) return false;
    return std::ranges::any_of(market::roles_of(source, pinned->second.get()).projection, [&](const std::string& name) {
        const auto index = indices::registry::index_of_key(name);
        return index && indices::fixing_key(*index) == key;
    });
}

// A trade's FX prints of the roll's window (its fixing from the base date on)
// that the store lacks are the roll's own rule's, the held spot, whatever
// collateral the trade converts under: only a past print projected under
// the flag keeps the rate the base gave it.
void hold_window_fx(std::vector<market::KeyedFixing>& fx, const market::MarketContext& source) {
    for (market::KeyedFixing& print : fx) {
        if (print.date < source.valuation_date || source.fixings->holds(print.index, print.date)) continue;
        const auto reversed = market::reversed_fx_fixing_key(print.index);
        if (!reversed || source.fixings->holds(*reversed, print.date)) continue;
        const auto index = market::fx_index_of_key(print.index);
        if (!index) continue;
        if (const auto spot = market::held_fx_print(source, *index)) print.value = *spot;
    }
}

}  // namespace

std::expected<void, market::FixingError> store_prints(std::span<const RolledPrint> prints,
                                                      market::MarketContext& rolled) {
    if (prints.empty()) return {};
    market::FixingStore& store = rolled.fixings_mut();
    for (const RolledPrint& print : prints) {
        const market::KeyedFixing& f = print.fixing;
        std::expected<void, market::FixingError> ok;
        switch (print.kind) {
            case RolledPrint::Kind::Price: ok = market::synthesize_security_price(store, f.index, f.date, f.value); break;
            case RolledPrint::Kind::Rate: ok = store.set_synthesized(f.index, f.date, f.value); break;
            case RolledPrint::Kind::Fx: ok = write_fx_fixing(store, f); break;
            case RolledPrint::Kind::Rolled: break;
        }
        if (!ok) return ok;
    }
    return {};
}

std::expected<void, instruments::BondTrsError> swap_prints(const instruments::BondTotalReturnSwap& swap,
                                                           const market::MarketContext& source,
                                                           const market::MarketContext& rolled,
                                                           std::vector<RolledPrint>& out) {
    auto fixings = swap.rolled_fixings(source, rolled.valuation_date);
    if (!fixings) return std::unexpected(std::move(fixings.error()));
    for (auto& price : fixings->prices) out.push_back({RolledPrint::Kind::Price, std::move(price)});
    // The funding leg compounds its overnight index off the funding curve,
    // each day at the swap's own rate, even where the roll holds a print of
    // the day that another trade reads at another value. Multi-curve, a
    // funding curve that is the index's own projection prints the index as
    // the roll does: a day the roll holds is the roll's.
    const bool as_rolled = !source.single_curve && !fixings->rates.empty() &&
                           funds_off_projection(swap, source, fixings->rates.front().index);
    for (auto& rate : fixings->rates) {
        if (as_rolled && rolled.fixings->get(rate.index, rate.date)) continue;
        out.push_back({RolledPrint::Kind::Rate, std::move(rate)});
    }
    hold_window_fx(fixings->fx, source);
    for (auto& fx : fixings->fx) out.push_back({RolledPrint::Kind::Fx, std::move(fx)});
    return {};
}

std::expected<void, instruments::XccyError> swap_prints(const instruments::CrossCurrencySwap& swap,
                                                        const market::MarketContext& source,
                                                        const market::MarketContext& rolled,
                                                        std::vector<RolledPrint>& out) {
    auto fixings = swap.rolled_fx_fixings(source, rolled.valuation_date);
    if (!fixings) return std::unexpected(std::move(fixings.error()));
    hold_window_fx(*fixings, source);
    for (auto& fx : *fixings) out.push_back({RolledPrint::Kind::Fx, std::move(fx)});
    return {};
}

namespace {

std::expected<void, market::PricingError> delivery_price_print(const instruments::BondForward& forward,
                                                               const market::MarketContext& priced_in,
                                                               std::vector<RolledPrint>& out) {
    const auto& id = forward.bond.instrument_id();
    if (!id) return {};
    auto price = forward.delivery_price(priced_in);
    if (!price) return std::unexpected(std::move(price.error()));
    out.push_back({RolledPrint::Kind::Price, {*id, forward.fwd_date, price->value()}});
    return {};
}

std::expected<void, market::PricingError> store_delivery_price(const instruments::BondForward& forward,
                                                               const market::MarketContext& priced_in,
                                                               market::MarketContext& into) {
    std::vector<RolledPrint> prints;
    if (auto ok = delivery_price_print(forward, priced_in, prints); !ok) return ok;
    if (auto ok = store_prints(prints, into); !ok) {
        return std::unexpected(market::PricingError::instrument_undefined(ok.error().display()));
    }
    return {};
}

}  // namespace

std::expected<void, market::PricingError> forward_price_prints(const instruments::BondForward& forward,
                                                               const market::MarketContext& source,
                                                               const market::MarketContext& rolled,
                                                               std::vector<RolledPrint>& out) {
    if (forward.fwd_date < source.valuation_date || !(forward.fwd_date < rolled.valuation_date)) return {};
    return delivery_price_print(forward, source, out);
}

std::expected<void, market::PricingError> synthesize_forward_price(const instruments::BondForward& forward,
                                                                   const market::MarketContext& source,
                                                                   market::MarketContext& rolled) {
    if (forward.fwd_date < source.valuation_date || !(forward.fwd_date < rolled.valuation_date)) return {};
    return store_delivery_price(forward, source, rolled);
}

std::expected<void, market::PricingError> ready_delivery_price(const instruments::BondForward& forward, Date from,
                                                               const market::MarketContext& close,
                                                               market::MarketContext& realised) {
    const Date day = forward.fwd_date;
    if (day == close.valuation_date) return store_delivery_price(forward, close, realised);
    // Only a delivery that both fixes and settles inside the window is paid
    // there on a price of its own.
    const Date to = close.valuation_date;
    if (!(from < day && day < to && forward.settle_date <= to)) return {};
    const auto& id = forward.bond.instrument_id();
    if (id && realised.fixings->is_published(*id, day)) return {};
    return std::unexpected(market::PricingError::instrument_undefined(fmt::format(
        "{}: the bond forward delivers on {}, inside the window from {} to {}, and the closing market publishes no "
        "price of the bond for that day; store the bond's clean price of {} under its security id {}",
        forward.bond.name(), day.to_string(), from.to_string(), to.to_string(), day.to_string(),
        id ? *id : std::string("(none)"))));
}

std::expected<void, instruments::BondTrsError> ready_return_prices(const instruments::BondTotalReturnSwap& swap,
                                                                   Date from, const market::MarketContext& close,
                                                                   market::MarketContext& realised) {
    using instruments::BondTrsError;
    const Date today = close.valuation_date;
    const std::vector<Date>& dates = swap.terms().schedule;
    if (const auto& id = swap.price_id()) {
        for (std::size_t k = 1; k < dates.size(); ++k) {
            const Date end = dates[k];
            if (!(from < end && end < today) || realised.fixings->is_published(*id, end)) continue;
            return std::unexpected(BondTrsError::of(market::PricingError::instrument_undefined(fmt::format(
                "{}: the total-return swap's period ending {}, inside the window from {} to {}, pays its return at "
                "the bond's price of that day, and the closing market publishes none; store the bond's clean price "
                "of {} under {}",
                swap.bond().name(), end.to_string(), from.to_string(), today.to_string(), end.to_string(), *id))));
        }
    }
    if (std::ranges::find(dates, today) == dates.end()) return {};
    const auto refused = [](const market::FixingError& error) {
        return BondTrsError::of(market::PricingError::instrument_undefined(error.display()));
    };
    if (const auto& id = swap.price_id()) {
        auto repo = instruments::resolve_bond_repo(close, swap.bond());
        if (!repo) return std::unexpected(BondTrsError::of(std::move(repo.error())));
        auto discount = instruments::resolve_bond_discount(close, swap.bond());
        if (!discount) return std::unexpected(BondTrsError::of(std::move(discount.error())));
        auto price = swap.reset_clean_price(close, today, **discount, *repo->first);
        if (!price) return std::unexpected(std::move(price.error()));
        if (auto ok = market::synthesize_security_price(realised.fixings_mut(), *id, today, price->value()); !ok) {
            return std::unexpected(refused(ok.error()));
        }
    }
    if (swap.bond_ccy() == swap.funding_ccy()) return {};
    auto rate = swap.fx_forward(close, today);
    if (!rate) return std::unexpected(std::move(rate.error()));
    auto base = time::Currency::from_str(swap.bond_ccy());
    auto quote = time::Currency::from_str(swap.funding_ccy());
    if (!base || !quote) return std::unexpected(BondTrsError::fx("the swap's currencies are not valid"));
    auto index = indices::FxIndex::for_pair(*base, *quote);
    if (!index) return std::unexpected(BondTrsError::fx(index.error().display()));
    if (auto ok = realised.fixings_mut().set_synthesized(index->name, today, rate->value()); !ok) {
        return std::unexpected(refused(ok.error()));
    }
    return {};
}

namespace {

// The curve a valuation of `instrument` on `source` projects `key` off: the
// index's projection curve, or on a single-curve context the instrument's
// discount curve (an option's, its underlying's; a total-return swap's, its
// funding curve); none when the context holds neither.
std::optional<curves::SharedCurve> projection_of(const products::AnyInstrument& instrument,
                                                 const market::MarketContext& source, std::string_view key) {
    auto projection = source.resolve_projection_by_index(key);
    if (!projection) return std::nullopt;
    if (*projection) return **projection;
    const instruments::SwaptionUnderlying* underlying = nullptr;
    if (const auto* option = instrument.as<instruments::EuropeanSwaption>()) underlying = &option->underlying();
    if (const auto* option = instrument.as<instruments::BermudanSwaption>()) underlying = &option->underlying();
    if (underlying != nullptr) {
        auto discount = source.resolve_discount(instruments::discount_key_of(*underlying));
        if (!discount) return std::nullopt;
        return *discount;
    }
    if (const auto* swap = instrument.as<instruments::BondTotalReturnSwap>()) {
        auto funding = source.resolve_discount(swap->terms().funding_collateral);
        if (!funding) return std::nullopt;
        return *funding;
    }
    // A cross-currency swap projects each leg's index off that leg's own
    // discount curve, which differs from leg to leg.
    if (const auto* swap = instrument.as<instruments::CrossCurrencySwap>()) {
        // Both are keys the library holds, so they meet exactly.
        const auto reads = [&](const std::optional<std::string>& index) { return index && *index == key; };
        const instruments::ResolvedXccy& legs = swap->resolved();
        const recipes::CollateralSpec* side = reads(swap->pay_index())    ? &legs.pay_key
                                              : reads(swap->recv_index()) ? &legs.recv_key
                                                                          : nullptr;
        if (side == nullptr) return std::nullopt;
        auto discount = source.resolve_discount(*side);
        if (!discount) return std::nullopt;
        return *discount;
    }
    auto factors = instrument.risk_factors();
    if (!factors) return std::nullopt;
    auto discount = source.resolve_discount_for(*factors);
    if (!discount) return std::nullopt;
    return *discount;
}

}  // namespace

std::size_t ProjectedRates::KeyHash::operator()(const Key& key) const {
    std::size_t h = std::hash<const void*>{}(key.curve);
    h ^= std::hash<std::string>{}(key.index) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<std::int64_t>{}(key.day - Date::min()) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

std::optional<double> ProjectedRates::rate(const curves::SharedCurve& curve, std::string_view key, Date day) {
    if (curve.get() != last_held_) {
        held_.try_emplace(curve.get(), curve);
        last_held_ = curve.get();
    }
    auto [at, inserted] = rates_.try_emplace(Key{curve.get(), std::string(key), day});
    if (inserted) {
        if (auto rate = cashflows::projected_fixing(key, day, *curve)) at->second = rate->value();
    }
    return at->second;
}

namespace {

// The index whose fixings the instrument's floating leg reads, when it has
// one leg on one index; none otherwise.
std::optional<std::string> projected_index(const products::AnyInstrument& instrument) {
    if (instrument.as<instruments::CrossCurrencySwap>() != nullptr) return std::nullopt;
    if (const auto* swap = instrument.as<instruments::BondTotalReturnSwap>()) return swap->terms().funding_index;
    const instruments::SwaptionUnderlying* underlying = nullptr;
    if (const auto* option = instrument.as<instruments::EuropeanSwaption>()) underlying = &option->underlying();
    if (const auto* option = instrument.as<instruments::BermudanSwaption>()) underlying = &option->underlying();
    if (underlying != nullptr) return std::string(underlying->index_name());
    auto factors = instrument.risk_factors();
    if (!factors || !factors->projection_index) return std::nullopt;
    return std::string(*factors->projection_index);
}

// Off the index's own curve, a past reset's rate is the index's and the
// date's, whichever trade reads it: written into the roll itself. An
// overnight swap's leg reads every published day from its first observation
// on, so the days its index lacks are found once for every such swap of the
// roll, not day by day for each.
std::expected<void, market::PricingError> index_past_prints(const products::AnyInstrument& instrument,
                                                            const market::MarketContext& source,
                                                            market::MarketContext& rolled, ProjectedRates& rates) {
    if (!source.allow_projected_past_resets) return {};
    const Date today = source.valuation_date;
    if (const auto* swap = instrument.as<instruments::OvernightIndexedSwap>()) {
        if (const auto* leg = std::get_if<cashflows::OvernightLeg>(&swap->legs.floating().leg())) {
            const auto first = leg->first_observation_date();
            if (!first || !(*first < today) || rates.overnight_seen_from(leg->index.name, *first)) return {};
            if (!leg->index.fixing_calendar) return {};
            const auto factors = instrument.risk_factors();
            if (!factors || !factors->projection_index) return {};
            const std::string key(*factors->projection_index);
            const auto curve = projection_of(instrument, source, key);
            if (!curve) return {};
            if (auto ok = rates.fill_overnight_gaps(leg->index, key, **curve, *first, source, rolled); !ok) {
                return std::unexpected(market::PricingError::instrument_undefined(ok.error().display()));
            }
            return {};
        }
    }
    for (const products::FixingNeed& need : products::rate_fixings_read(instrument, today)) {
        // Today's print and one the roll fixed are the roll's; a stored one stays.
        if (!(need.date < today) || rolled.fixings->holds(need.index, need.date)) continue;
        const auto curve = projection_of(instrument, source, need.index);
        if (!curve) continue;
        const auto rate = cashflows::projected_past_fixing(need.index, need.date, **curve);
        if (!rate) continue;
        if (auto ok = rolled.fixings_mut().set_synthesized(need.index, need.date, rate->value()); !ok) {
            return std::unexpected(market::PricingError::instrument_undefined(ok.error().display()));
        }
    }
    return {};
}

}  // namespace

bool ProjectedRates::overnight_seen_from(std::string_view name, Date first) const {
    const auto seen = std::ranges::find_if(overnight_, [&](const OvernightSeen& s) { return s.name == name; });
    return seen != overnight_.end() && !(first < seen->from);
}

std::expected<void, market::FixingError> ProjectedRates::fill_overnight_gaps(const indices::OvernightIndex& index,
                                                                             const std::string& key,
                                                                             const curves::YieldCurve& curve,
                                                                             Date first,
                                                                             const market::MarketContext& source,
                                                                             market::MarketContext& rolled) {
    auto seen = std::ranges::find_if(overnight_, [&](const OvernightSeen& s) { return s.name == index.name; });
    if (seen == overnight_.end()) {
        // A day from the first unpublished one on is today's to the valuation,
        // and the roll's own.
        const Date today = source.valuation_date;
        const Date unpublished = index.publication_lag == 0
                                     ? today
                                     : indices::first_unpublished_day(*index.fixing_calendar, index.publication_lag,
                                                                      today);
        seen = overnight_.insert(overnight_.end(), OvernightSeen{index.name, std::min(unpublished, today)});
    }
    const Date until = seen->from;
    if (!(first < until)) return {};
    seen->from = first;
    const calendars::Calendar& calendar = *index.fixing_calendar;
    for (Date day = first; day < until;) {
        if (calendar.is_business_day(day) && !rolled.fixings->holds(key, day)) {
            if (const auto rate = cashflows::projected_past_fixing(key, day, curve)) {
                if (auto ok = rolled.fixings_mut().set_synthesized(key, day, rate->value()); !ok) return ok;
            }
        }
        auto next = day.add_days(1);
        if (!next) break;
        day = *next;
    }
    return {};
}

const ProjectedRates::LegIndex& ProjectedRates::leg_index(const instruments::CrossCurrencySwap& swap,
                                                          instruments::SpreadLeg side, const std::string& key) {
    auto known = std::ranges::find_if(leg_indices_, [&](const LegIndex& l) { return l.key == key; });
    if (known != leg_indices_.end()) return *known;
    return leg_indices_.emplace_back(LegIndex{key, swap.rate_index(side), products::publishing_calendar(key)});
}

namespace {

// The days each indexed floating leg of the swap reads; none when a leg's
// days cannot be told so (they are listed by rate_fixings_read then).
std::optional<std::vector<products::RateFixingDays>> leg_days(const instruments::CrossCurrencySwap& swap,
                                                              ProjectedRates& rates) {
    std::vector<products::RateFixingDays> out;
    for (const instruments::SpreadLeg side : {instruments::SpreadLeg::Pay, instruments::SpreadLeg::Receive}) {
        const std::optional<std::string>& key = side == instruments::SpreadLeg::Pay ? swap.pay_index()
                                                                                    : swap.recv_index();
        if (!key || !std::holds_alternative<cashflows::FloatingRateLeg>(side == instruments::SpreadLeg::Pay
                                                                           ? swap.pay_leg()
                                                                           : swap.recv_leg())) {
            continue;
        }
        const ProjectedRates::LegIndex& index = rates.leg_index(swap, side, *key);
        if (!index.index) return std::nullopt;
        auto days = products::RateFixingDays::of_leg(*key, *index.index, index.published, swap.leg_schedule(side));
        if (!days) return std::nullopt;
        out.push_back(std::move(*days));
    }
    return out;
}

}  // namespace

const std::vector<Date>& ProjectedRates::lacking(const market::MarketContext& source, const std::string& key,
                                                 const calendars::CalendarHandle& published, Date first, Date to) {
    auto known = std::ranges::find_if(lacking_, [&](const Lacking& l) { return l.key == key; });
    if (known == lacking_.end()) known = lacking_.insert(lacking_.end(), Lacking{key, to, {}});
    if (!(first < known->from)) return known->days;
    const market::StoredSeries held = source.fixings->series(key);
    std::vector<Date> earlier;
    for (Date day = first; day < known->from;) {
        if ((!published || published->is_business_day(day)) && !held.holds(day)) earlier.push_back(day);
        const auto next = day.add_days(1);
        if (!next) break;
        day = *next;
    }
    known->days.insert(known->days.begin(), earlier.begin(), earlier.end());
    known->from = first;
    return known->days;
}

bool ProjectedRates::rolled_off(const market::MarketContext& source, const std::string& key,
                                const curves::YieldCurve& curve) {
    auto known = std::ranges::find_if(roll_curves_, [&](const auto& entry) { return entry.first == key; });
    if (known == roll_curves_.end()) {
        curves::SharedCurve rolled;
        const auto index = indices::registry::index_of_key(key);
        const std::string* currency = nullptr;
        if (index) {
            if (const auto* term = std::get_if<indices::IborIndex>(&*index)) currency = &term->currency;
            if (const auto* overnight = std::get_if<indices::OvernightIndex>(&*index)) currency = &overnight->currency;
        }
        if (currency != nullptr && source.projection.contains(key)) {
            if (auto own = source.resolve_discount(recipes::CollateralSpec::cash(*currency))) rolled = std::move(*own);
        }
        known = roll_curves_.emplace(roll_curves_.end(), key, rolled);
    }
    return known->second.get() == &curve;
}

std::expected<void, market::PricingError> projected_prints(const products::AnyInstrument& instrument,
                                                           const market::MarketContext& source,
                                                           market::MarketContext& rolled, ProjectedRates& rates,
                                                           std::vector<RolledPrint>& out) {
    const Date today = source.valuation_date;
    if (!source.single_curve) return index_past_prints(instrument, source, rolled, rates);
    // A trade projecting off the curve the roll printed its index off reads
    // the roll's prints of the window; a past reset it lacks is its own.
    std::optional<std::string> rolled_index;
    // The curve each index key is projected off, found once a trade.
    std::vector<std::pair<std::string, std::optional<curves::SharedCurve>>> curves_of;
    if (auto index = projected_index(instrument)) {
        const auto& curve = curves_of.emplace_back(*index, projection_of(instrument, source, *index)).second;
        if (curve && rates.rolled_off(source, *index, **curve)) {
            rolled_index = std::move(index);
            if (!source.allow_projected_past_resets) {
                out.push_back({RolledPrint::Kind::Rolled, {std::move(*rolled_index), Date(), 0.0}});
                return {};
            }
        }
    }
    // A single-curve valuation projects an index off the trade's own curve,
    // which the roll of the context alone does not know: every day the roll
    // makes past that the store lacks is the trade's to print, today's and
    // (projected) earlier ones alike. They are the days the rolled valuation
    // reads: an overnight rate still to be published on the target too,
    // which it reads as today's at the print the roll stores.
    const Date to = rolled.valuation_date;
    const auto curve_of = [&](const std::string& key) -> const std::optional<curves::SharedCurve>& {
        for (const auto& [index, curve] : curves_of) {
            if (index == key) return curve;
        }
        return curves_of.emplace_back(key, projection_of(instrument, source, key)).second;
    };
    if (const auto* swap = instrument.as<instruments::CrossCurrencySwap>()) {
        if (auto days = leg_days(*swap, rates)) {
            // Each leg's days among those the store lacks: a coupon reads most
            // of its days from the store, and listing them all would cost the
            // roll what valuing the coupons costs.
            std::vector<Date> read;
            for (const products::RateFixingDays& leg : *days) {
                const auto first = leg.first();
                if (!first || !(*first < to)) continue;
                const auto& curve = curve_of(leg.index());
                if (!curve) continue;
                read.clear();
                leg.read_among(rates.lacking(source, leg.index(), leg.published(), *first, to),
                               std::min(leg.read_until(to, indices::RatesRead::WhenStored), to), read);
                for (const Date day : read) {
                    if (const auto rate = rates.rate(*curve, leg.index(), day)) {
                        out.push_back({RolledPrint::Kind::Rate, {leg.index(), day, *rate}});
                    }
                }
            }
            return {};
        }
    }
    const std::vector<products::FixingNeed> needs =
        rolled_index ? products::rate_fixings_read(instrument, today)
                     : products::rate_fixings_read(instrument, to, indices::RatesRead::WhenStored);
    for (const products::FixingNeed& need : needs) {
        if (!(need.date < to) || source.fixings->holds(need.index, need.date)) continue;
        if (rolled_index && (!(need.date < today) || rolled.fixings->holds(need.index, need.date))) continue;
        const auto& curve = curve_of(need.index);
        if (!curve) continue;
        const auto rate = rates.rate(*curve, need.index, need.date);
        if (!rate) continue;
        out.push_back({RolledPrint::Kind::Rate, {need.index, need.date, *rate}});
    }
    if (rolled_index) out.push_back({RolledPrint::Kind::Rolled, {std::move(*rolled_index), Date(), 0.0}});
    return {};
}

std::expected<void, market::PricingError> synthesize_projected_resets(const products::AnyInstrument& instrument,
                                                                      const market::MarketContext& source,
                                                                      market::MarketContext& rolled) {
    ProjectedRates rates;
    std::vector<RolledPrint> prints;
    if (auto ok = projected_prints(instrument, source, rolled, rates, prints); !ok) return ok;
    if (auto ok = store_prints(prints, rolled); !ok) {
        return std::unexpected(market::PricingError::instrument_undefined(ok.error().display()));
    }
    return {};
}

}  // namespace zadezozad::analytics
