#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "curves/carried_shock_curve.hpp"
#include "curves/credit/survival_roll_layers.hpp"
#include "curves/fx_implied_curve.hpp"
#include "curves/roll_layers.hpp"
#include "curves/rolled_curve.hpp"
#include "curves/translated_curve.hpp"
#include "market/curve_map.hpp"
#include "market/fx_pair_fixings.hpp"
#include "market/fx_vol_roll.hpp"
#include "market/market_context.hpp"
#include "market/security_prices.hpp"
#include "statics/indices/fx_index.hpp"
#include "statics/indices/fx_spot_conventions.hpp"
#include "statics/indices/ibor_index.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/indices/overnight_index.hpp"

namespace zadezozad::market {

namespace {

using curves::SharedCurve;

std::unexpected<RollError> curve_query(std::string text) {
    return std::unexpected(RollError{RollError::Kind::CurveQuery, {}, {}, std::move(text)});
}

template <class T>
std::expected<T, RollError> calendar_step(std::expected<T, calendars::CalendarError> step) {
    if (!step) return curve_query(step.error().display());
    return std::move(*step);
}

// The FX-implied curve a curve is, or is laid over (shocked or rolled), when
// it knows the pair whose spot date anchors it.
const curves::FxImpliedCurve* fx_implied_root(const curves::YieldCurve& curve) {
    const curves::YieldCurve* at = &curve;
    while (const auto* wrapped = dynamic_cast<const curves::WrappedCurve*>(at)) at = &wrapped->base();
    const auto* implied = dynamic_cast<const curves::FxImpliedCurve*>(at);
    return implied != nullptr && implied->pair() ? implied : nullptr;
}

// Where a curve anchored at `anchor` on the pair's spot date is anchored once
// the valuation date moves from `from` to `target`: at the pair's spot date
// of the target when it was at that of `from`; a curve built on another day
// moves by as many of the pair's business days as the spot date does.
std::expected<Date, RollError> rolled_spot_anchor(const curves::FxImpliedCurve::Pair& pair, Date anchor, Date from,
                                                  Date target) {
    auto spot_from = indices::fx_conventions::resolve_spot(pair.base, pair.quote, from);
    if (!spot_from) return curve_query(spot_from.error().display());
    auto spot_to = indices::fx_conventions::resolve_spot(pair.base, pair.quote, target);
    if (!spot_to) return curve_query(spot_to.error().display());
    if (anchor == *spot_from) return *spot_to;
    auto calendar = indices::fx_conventions::spot_calendar(pair.base, pair.quote);
    if (!calendar) return curve_query(calendar.error().display());
    const std::int64_t moved = calendar->calendar->business_days_between_inc(*spot_from, *spot_to, false, true);
    return calendar_step(calendar->calendar->add_business_days(anchor, moved));
}

// The curve as the context at `target` reads it, wrapping the curve the
// first roll started from once however many rolls came before. Implied keeps
// every curve's shape in time from the valuation date, and an FX-implied
// curve's from its pair's spot date: its anchor moves with that spot date,
// by business days of the pair where the calendar days rolled would leave it
// after the spot date, and its funding curve moves with the funding curve the
// context holds, so each outright keeps its days from the spot date. Shocks
// laid over it are laid again over the curve so moved, each measured from
// its new anchor, so a shock of nothing rolls as no shock. Rigid re-anchors
// at the target; a curve anchored on or after the target already starts
// where the rolled context looks, and is handed out re-anchored there.
std::expected<SharedCurve, RollError> rolled(const SharedCurve& curve, Date from, Date target, RollMode mode) {
    if (mode == RollMode::Implied) {
        const std::int64_t days = target - from;
        if (const auto* implied = fx_implied_root(*curve)) {
            auto anchor = rolled_spot_anchor(*implied->pair(), curve->reference_date(), from, target);
            if (!anchor) return std::unexpected(std::move(anchor.error()));
            // Its funding curve moves as the context's does, which it can only
            // where the anchor is not left behind the target (a curve anchored
            // on the valuation date over days that do not move the spot) and
            // nothing but shocks lies over it.
            auto layered = *anchor >= target ? curves::shocks_over_core(*curve) : std::nullopt;
            if (layered && layered->core == implied) {
                auto funding = implied->base().reference_date().add_days(days);
                if (!funding) return curve_query(funding.error().display());
                curves::CurveBox moved = std::make_unique<curves::FxImpliedCurve>(
                    implied->reanchored(curves::RolledCurve::compose(implied->base(), days, *funding), *anchor));
                if (layered->shocks.empty()) return SharedCurve(std::move(moved));
                layered->shocks.move_later(*anchor - implied->reference_date());
                return SharedCurve(
                    std::make_unique<curves::CarriedShockCurve>(std::move(moved), std::move(layered->shocks)));
            }
            // Otherwise the whole curve moves with its anchor.
            return SharedCurve(curves::RolledCurve::compose(*curve, *anchor - curve->reference_date(), *anchor));
        }
        auto reference = curve->reference_date().add_days(days);
        if (!reference) return curve_query(reference.error().display());
        return SharedCurve(curves::RolledCurve::compose(*curve, days, *reference));
    }
    if (curve->reference_date() >= target) return curve;
    auto translated = curves::TranslatedCurve::compose(*curve, target);
    if (!translated) return curve_query(translated.error().display());
    return SharedCurve(std::move(*translated));
}

// A survival curve by the same rule: the carry conditions on survival to the
// target, the roll-down moves the curve along the calendar.
std::expected<curves::SharedDefaultCurve, RollError> rolled(const curves::SharedDefaultCurve& curve, Date from,
                                                            Date target, RollMode mode) {
    const bool implied = mode == RollMode::Implied;
    if (!implied && curve->reference_date() >= target) return curve;
    auto reference = implied ? curve->reference_date().add_days(target - from) : decltype(target.add_days(0))(target);
    if (!reference) return curve_query(reference.error().display());
    auto moved = implied ? curves::layered_in_tenor(*curve, *reference) : curves::layered_conditional(*curve, *reference);
    if (!moved) return curve_query(moved.error().display());
    return curves::SharedDefaultCurve(std::move(*moved));
}

// The simple forward rate over [start, end] read off the curve, as a plain number.
std::expected<double, RollError> forward(const curves::YieldCurve& curve, Date start, Date end, double yf) {
    auto df_start = curve.checked_discount(start);
    if (!df_start) return curve_query(df_start.error().display());
    auto df_end = curve.checked_discount(end);
    if (!df_end) return curve_query(df_end.error().display());
    return (df_start->value() / df_end->value() - 1.0) / yf;
}

struct Fixed {
    Date date;
    double rate;
};

// Overnight fixings of every business day in [from, target): day d fixes the
// rate to the next business day. A day before `from` whose rate was still to
// be published at its close fixes at the rate that projected it there (the
// forward from the curve's reference date); a stored print is kept.
std::expected<std::vector<Fixed>, RollError> overnight_window(const indices::OvernightIndex& index,
                                                              const curves::YieldCurve& curve, Date from,
                                                              Date target) {
    std::vector<Fixed> out;
    const Date reference = curve.reference_date();
    const Date unpublished = indices::first_unpublished_day(*index.fixing_calendar, index.publication_lag, from);
    auto d = calendar_step(index.fixing_calendar->next_business_day(std::min(unpublished, from)));
    if (!d) return std::unexpected(d.error());
    while (*d < target) {
        auto e = calendar_step(index.fixing_calendar->add_business_days(*d, 1));
        if (!e) return std::unexpected(e.error());
        Date s = *d;
        Date to = *e;
        if (s < reference) {
            s = reference;
            to = *e > reference ? *e : reference.add_days(*e - *d).value_or(reference);
        }
        const double yf = index.day_count.year_fraction(s, to);
        if (yf > 0.0 && (*d >= reference || (*d < from && *d >= unpublished))) {
            auto rate = forward(curve, s, to, yf);
            if (!rate) return std::unexpected(rate.error());
            out.push_back({*d, *rate});
        }
        if (*e >= target) break;
        d = e;
    }
    return out;
}

// Term fixings of every business day in [from, target), each over the
// period the index's fixing on that day is the rate for.
std::expected<std::vector<Fixed>, RollError> term_window(const indices::IborIndex& index,
                                                         const curves::YieldCurve& curve, Date from, Date target) {
    std::vector<Fixed> out;
    const calendars::Calendar& calendar = *index.fixing_calendar;
    auto d = calendar_step(calendar.next_business_day(from));
    if (!d) return std::unexpected(d.error());
    while (*d < target) {
        auto window = calendar_step(indices::fixing_window(index, *d));
        if (!window) return std::unexpected(window.error());
        const auto [start, end] = *window;
        const double yf = index.day_count.year_fraction(start, end);
        if (yf > 0.0 && start >= curve.reference_date()) {
            auto rate = forward(curve, start, end, yf);
            if (!rate) return std::unexpected(rate.error());
            out.push_back({*d, *rate});
        }
        d = calendar_step(calendar.add_business_days(*d, 1));
        if (!d) return std::unexpected(d.error());
    }
    return out;
}

// Whether the term fixing on `target` has an accrual period that ends inside
// the date range: a roll to a later target would fail only after fixing every
// business day up to it, so it is refused before.
bool term_reach_fits(const indices::IborIndex& index, Date target) {
    return indices::fixing_window(index, target).has_value();
}

// The FX fixings of every pair the context's FX book quotes directly, and
// of every pair whose series the store holds, under either key or both: each
// publication day of the pair's fixing calendar in [from, target) the store
// lacks, under either key, fixes at the held spot, one rate per pair and day
// (held_fx_print): the rate the context rolled to that day reads for the
// day's own value date, so the prints do not depend on how many rolls the
// window took. A quoted pair's print is written under its market key,
// history or none, as an index's prints are for every projection held; a
// series held under the reversed key takes its exact reciprocal, so pricing
// never finds two prints of one day that disagree. A pair whose spot the
// context cannot read is left as it stands: a reset on a day it lacks is
// refused by the valuation that reads it, as before the roll.
std::expected<void, RollError> roll_fx_fixings(const MarketContext& source, MarketContext& rolled, Date target,
                                               const std::set<std::string>* read) {
    // Each pair once, under its market orientation's key, with the keys the
    // store holds it under and whether the book quotes it directly.
    struct Held {
        bool market = false;
        bool reversed = false;
        bool quoted = false;
    };
    std::map<std::pair<std::string, std::string>, Held> pairs;
    for (const auto& [key, dates] : source.fixings->fixings()) {
        const auto codes = dates.empty() ? std::nullopt : fx_key_codes(key);
        if (!codes) continue;
        auto market = normalize_fx_pair(codes->first, codes->second);
        Held& held = pairs[market];
        (market.first == codes->first ? held.market : held.reversed) = true;
    }
    for (const fx::ExchangeRate& quoted : source.fx.stored_rates()) {
        if (quoted.source == quoted.target) continue;
        pairs[normalize_fx_pair(quoted.source.code(), quoted.target.code())].quoted = true;
    }
    for (const auto& [currencies, held] : pairs) {
        auto index = market_fx_index(currencies.first, currencies.second);
        if (!index) continue;
        auto other = indices::FxIndex::for_pair(index->quote, index->base);
        if (!other) continue;
        // A pair no valuation of the call reads is left out where its
        // window cannot be fixed, rather than refusing the roll.
        const bool unread = read != nullptr && !read->contains(fixing_read_key(index->name)) &&
                            !read->contains(fixing_read_key(other->name));
        const calendars::Calendar& calendar = *index->settlement_calendar;
        const std::optional<double> spot = held_fx_print(source, *index);
        // Each series the store holds resolved once: the window reads it day by day.
        const StoredSeries market_prints = held.market ? source.fixings->series(index->name) : StoredSeries{};
        const StoredSeries reversed_prints = held.reversed ? source.fixings->series(other->name) : StoredSeries{};
        std::vector<Date> days;
        bool readable = true;
        std::optional<RollError> failed;
        for (auto d = calendar_step(calendar.next_business_day(source.valuation_date));;
             d = calendar_step(calendar.add_business_days(*d, 1))) {
            if (!d) {
                failed = std::move(d.error());
                break;
            }
            if (!(*d < target)) break;
            if (market_prints.holds(*d) || reversed_prints.holds(*d)) continue;
            if (!spot) {
                readable = false;
                break;
            }
            days.push_back(*d);
        }
        if (failed && !unread) return std::unexpected(std::move(*failed));
        if (failed || !readable || days.empty()) continue;
        const auto write = [&](const std::string& key, double rate) -> std::expected<void, RollError> {
            if (auto stored = rolled.fixings_mut().set_synthesized(key, days, rate); !stored) {
                return curve_query(stored.error().display());
            }
            return {};
        };
        if (held.market || held.quoted) {
            if (auto ok = write(index->name, *spot); !ok) return ok;
        }
        if (held.reversed) {
            if (auto ok = write(other->name, 1.0 / *spot); !ok) return ok;
        }
    }
    return {};
}

}  // namespace

std::string RollError::display() const {
    switch (kind) {
        case Kind::TargetNotAfter:
            return fmt::format("roll_to target {} is not after the current valuation date {}", target.to_string(),
                               valuation_date.to_string());
        case Kind::BootstrapUnavailable: return "the bootstrap roll mode is not yet available";
        case Kind::CurveQuery: return text;
        case Kind::PastRange:
            return fmt::format("roll_to target {} is past the supported range: the {} fixing on it would accrue past "
                               "{}",
                               target.to_string(), text, Date::max().to_string());
    }
    return {};
}

std::expected<MarketContext, RollError> MarketContext::roll_to(Date target, RollMode mode,
                                                               const std::set<std::string>* read) const {
    if (target <= valuation_date) {
        return std::unexpected(RollError{RollError::Kind::TargetNotAfter, valuation_date, target, {}});
    }
    if (mode == RollMode::Bootstrap) return std::unexpected(RollError{RollError::Kind::BootstrapUnavailable, {}, {}, {}});

    MarketContext result = *this;
    result.valuation_date = target;
    result.overlay.reset();
    // Every curve that discounts or prices moves by one rule, once per curve:
    // a curve in several roles stays one curve after the roll.
    auto moved = map_curves(result, CurveSelection::all(),
                            [&](const SharedCurve& curve) { return rolled(curve, valuation_date, target, mode); });
    if (!moved) return std::unexpected(std::move(moved.error()));
    // A survival curve no valuation of the call reads under any of its
    // names is left out where it cannot roll.
    const auto read_under_a_name = [&](const curves::DefaultTermStructure* curve) {
        return std::ranges::any_of(credit.curves, [&](const auto& entry) {
            return entry.second.get() == curve && read->contains(CurveKeysRead::key("credit", entry.first));
        });
    };
    std::map<const curves::DefaultTermStructure*, std::optional<curves::SharedDefaultCurve>> survival_done;
    std::vector<std::string> survival_left_out;
    for (auto& [name, curve] : result.credit.curves) {
        auto [image, fresh] = survival_done.try_emplace(curve.get());
        if (fresh) {
            auto survival = rolled(curve, valuation_date, target, mode);
            if (survival) {
                image->second = std::move(*survival);
            } else if (read == nullptr || read_under_a_name(curve.get())) {
                // A context holds many names: the refusal says whose curve.
                RollError refused = std::move(survival.error());
                refused.text = fmt::format("the survival curve of {} rolled to {}: {}", name, target.to_string(),
                                           refused.text);
                return std::unexpected(std::move(refused));
            }
        }
        if (image->second) {
            curve = *image->second;
        } else {
            survival_left_out.push_back(name);
        }
    }
    for (const std::string& name : survival_left_out) result.credit.curves.erase(name);
    auto fx_vols_rolled = rolled_fx_vols(fx_vols, target, read);
    if (!fx_vols_rolled) return std::unexpected(std::move(fx_vols_rolled.error()));
    result.fx_vols = std::move(*fx_vols_rolled);

    // One projection curve per index fixes its resets: the entry pinned under
    // the index's fixing key wins over one pinned under another of its names,
    // else the first in key order.
    struct Source {
        indices::AnyIndex index;
        const std::string* key;
        const SharedCurve* curve;
    };
    std::map<std::string, Source> by_fixing_key;
    // The prints of an index are read through a projection under any of
    // its names, or by their key (a single-curve valuation's).
    std::set<std::string> prints_read;
    for (const auto* entry : in_key_order(projection)) {
        auto index = indices::registry::index_of_key(entry->first);
        if (!index || std::holds_alternative<indices::PriceIndex>(*index) ||
            std::holds_alternative<indices::FxIndex>(*index)) {
            continue;
        }
        std::string key(indices::fixing_key(*index));
        if (read != nullptr && (read->contains(CurveKeysRead::key("projection", entry->first)) ||
                                read->contains(fixing_read_key(key)))) {
            prints_read.insert(key);
        }
        const auto [it, inserted] = by_fixing_key.try_emplace(key, Source{*index, &entry->first, &entry->second});
        if (!inserted && entry->first == key) it->second = Source{*index, &entry->first, &entry->second};
    }
    // An index no valuation of the call reads is left out where its window
    // cannot be fixed: none of its prints is stored.
    const auto unread_prints = [&](const std::string& key) { return read != nullptr && !prints_read.contains(key); };
    std::set<std::string> left_out;
    for (const auto& [key, source] : by_fixing_key) {
        const auto* term = std::get_if<indices::IborIndex>(&source.index);
        if (term != nullptr && !term_reach_fits(*term, target)) {
            if (unread_prints(key)) {
                left_out.insert(key);
                continue;
            }
            return std::unexpected(RollError{RollError::Kind::PastRange, valuation_date, target, key});
        }
    }
    for (const auto& [key, source] : by_fixing_key) {
        if (left_out.contains(key)) continue;
        // A single-curve valuation projects an index off the discount curve
        // of the trade that reads it: with no trade in view, that of a trade
        // collateralised in the index's own currency, and no print without one.
        SharedCurve projected = *source.curve;
        if (single_curve) {
            const auto* overnight = std::get_if<indices::OvernightIndex>(&source.index);
            const std::string& currency =
                overnight != nullptr ? overnight->currency : std::get<indices::IborIndex>(source.index).currency;
            auto own = resolve_discount(CollateralSpec::cash(currency));
            if (!own) continue;
            projected = std::move(*own);
        }
        const curves::YieldCurve& curve = *projected;
        auto fixed = std::holds_alternative<indices::OvernightIndex>(source.index)
                         ? overnight_window(std::get<indices::OvernightIndex>(source.index), curve, valuation_date, target)
                         : term_window(std::get<indices::IborIndex>(source.index), curve, valuation_date, target);
        if (!fixed) {
            if (unread_prints(key)) continue;
            return std::unexpected(std::move(fixed.error()));
        }
        for (const Fixed& f : *fixed) {
            // A day still to be published at the roll's start keeps the rate an
            // earlier roll fixed it at, so daily rolls fix it as one roll does.
            if (f.date < valuation_date && result.fixings->holds(key, f.date)) continue;
            if (auto stored = result.fixings_mut().set_synthesized(key, f.date, f.rate); !stored) {
                return curve_query(stored.error().display());
            }
        }
    }
    if (auto fx = roll_fx_fixings(*this, result, target, read); !fx) return std::unexpected(std::move(fx.error()));
    return result;
}

}  // namespace zadezozad::market
