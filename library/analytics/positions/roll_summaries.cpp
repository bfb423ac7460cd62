// The roll summaries a book builds once for its trades and keeps while the
// counterparty master serves their builds.
#include "analytics/positions/roll_summaries.hpp"

#include <algorithm>

#include "analytics/rolled_fixings.hpp"
#include "cashflows/any_cashflow.hpp"
#include "instruments/rates/swaps/fixed_float_swap.hpp"

namespace zadezozad::analytics {

// Sorts a book's trades into those a roll must still ask for their prints and those whose index,
// key or days are noted ahead. Both methods walk the trades in booking order, read each build
// through `built_record`, and return null without storing anything when a build they need is
// missing. `current_in` spares a later call under the same counterparty stamp the walk over the
// builds. The multi-curve summary is stored once and lent as a raw pointer that the trade list
// keeps alive; the single-curve one can be replaced, so callers share its ownership.
const Book::RollSummary* Book::roll_summary(const market::MarketContext& source) const {
    const TradeList& list = *list_;
    const std::uint64_t stamp = source.counterparties->stamp();
    // A trade settling its collateral from the counterparty master is passed
    // over only while the build serving `source` is cached, as its walk
    // would read that build.
    const auto current = [&](const RollSummary& summary) {
        // The stamp is kept plus one, so a master at stamp 0 is noted as 1 and cannot match the
        // initial 0.
        if (!summary.reads_counterparties || summary.current_in.load(std::memory_order_acquire) == stamp + 1) {
            return true;
        }
        std::size_t at = 0;
        for (const Trade& trade : trades()) {
            // The increment sits in the first operand, which runs for every trade, so `at` stays
            // in step with `kind` even when the rest is short-circuited.
            if (summary.kind[at++] != RollSummary::Kind::Walked && trade.reads_counterparties() &&
                trade.built_record(source) == nullptr) {
                return false;
            }
        }
        summary.current_in.store(stamp + 1, std::memory_order_release);
        return true;
    };
    if (auto known = list.roll_summary.load(std::memory_order_acquire)) {
        // An unusable summary stays stored, so later rolls get null at once instead of building it
        // again.
        return known->usable && current(*known) ? known.get() : nullptr;
    }
    auto summary = std::make_shared<RollSummary>();
    summary->kind.reserve(trades().size());
    for (const Trade& trade : trades()) {
        RollSummary::Kind kind = RollSummary::Kind::Walked;
        // Tested before the build is looked up, so such a trade, when unbuilt, does not hold back
        // the summary of the others.
        if (trade.rolls_own_prints() || trade.depends_on_market()) {
            summary->kind.push_back(kind);
            continue;
        }
        const BuiltInstrument* built = trade.built_record(source);
        // A trade not built yet leaves the summary for a later roll.
        if (built == nullptr) return nullptr;
        const auto* swap = built->instrument.as<instruments::OvernightIndexedSwap>();
        if (swap == nullptr || !std::holds_alternative<cashflows::OvernightLeg>(swap->legs.floating().leg())) {
            // An overnight swap that fails any test in this branch (no index noted on its build,
            // no fixing calendar, no projection key) stays Walked.
            kind = RollSummary::Kind::Reads;
        } else if (built->overnight_index != nullptr && built->overnight_index->fixing_calendar) {
            const auto factors = built->instrument.risk_factors();
            if (factors && factors->projection_index) {
                const std::string_view key = *factors->projection_index;
                const std::string& name = built->overnight_index->name;
                auto& overnight = summary->overnight;
                auto known = std::ranges::find_if(overnight, [&](const auto& o) { return o.index.name == name; });
                if (known == overnight.end()) {
                    overnight.push_back({*built->overnight_index, std::string(key), built->first_observation});
                } else if (known->key != key) {
                    // One index under two keys refuses the whole summary, not this swap alone; the
                    // walk goes on, but the result is null for every caller.
                    summary->usable = false;
                } else {
                    known->earliest = std::min(known->earliest, built->first_observation);
                }
                kind = RollSummary::Kind::Overnight;
            }
        }
        if (kind != RollSummary::Kind::Walked) {
            summary->reads_counterparties = summary->reads_counterparties || trade.reads_counterparties();
        }
        summary->kind.push_back(kind);
    }
    // Relaxed is enough because no other thread can see the summary until the exchange below
    // publishes it.
    summary->current_in.store(stamp + 1, std::memory_order_relaxed);
    std::shared_ptr<const RollSummary> made = std::move(summary);
    std::shared_ptr<const RollSummary> earlier;
    // Another thread's summary of the same trades is as good.
    if (!list.roll_summary.compare_exchange_strong(earlier, made)) made = std::move(earlier);
    // Checked again because the summary may be another thread's, made under a different
    // counterparty master.
    return made->usable && current(*made) ? made.get() : nullptr;
}

// Reuses the stored summary when its builds also serve `source`, else makes a new one and stores
// it over the old. Trades that fit no shared index stay Walked, so a mixed book still gets a
// summary.
std::shared_ptr<const Book::SingleCurveSummary> Book::single_curve_summary(const market::MarketContext& source) const {
    using Summary = SingleCurveSummary;
    const TradeList& list = *list_;
    const std::uint64_t stamp = source.counterparties->stamp();
    if (auto known = list.single_curve.load(std::memory_order_acquire)) {
        if (known->current_in.load(std::memory_order_acquire) == stamp + 1) return known;
        // A trade settling its collateral from the counterparty master is
        // summarised under the collateral of the build that served: the
        // summary serves another master while each such build is the one
        // serving there.
        auto settled = known->settled.begin();
        std::size_t at = 0;
        for (const Trade& trade : trades()) {
            if (settled == known->settled.end()) break;
            // `settled` is in booking order, so one pass pairs it with the trades: with places 1
            // and 4, trades 0, 2 and 3 are skipped and the loop ends after 4.
            if (settled->first != at++) continue;
            if (trade.built_record(source) != settled->second) break;
            ++settled;
        }
        // Also true at once when `settled` is empty: such a summary serves any master.
        if (settled == known->settled.end()) {
            known->current_in.store(stamp + 1, std::memory_order_release);
            return known;
        }
    }
    auto summary = std::make_shared<Summary>();
    summary->kind.reserve(trades().size());
    std::size_t at = 0;
    for (const Trade& trade : trades()) {
        // Counted before any `continue`, so it is the place among all trades, not among the
        // Indexed ones.
        const std::size_t place = at++;
        Summary::Kind& kind = summary->kind.emplace_back(Summary::Kind::Walked);
        if (trade.rolls_own_prints() || trade.depends_on_market()) continue;
        const BuiltInstrument* built = trade.built_record(source);
        // A trade not built yet leaves the summary for a later roll.
        if (built == nullptr) return nullptr;
        const products::AnyInstrument& instrument = built->instrument;
        // Options on swaps and the swaps of more than one curve project as
        // their own walk says.
        if (instrument.as<instruments::EuropeanSwaption>() != nullptr ||
            instrument.as<instruments::BermudanSwaption>() != nullptr ||
            instrument.as<instruments::BondTotalReturnSwap>() != nullptr ||
            instrument.as<instruments::CrossCurrencySwap>() != nullptr) {
            continue;
        }
        const auto factors = instrument.risk_factors();
        if (!factors || !factors->projection_index) {
            kind = Summary::Kind::Quiet;
            continue;
        }
        const auto& days = built->fixing_days;
        if (!days) continue;
        auto index =
            std::ranges::find_if(summary->indices, [&](const Summary::Index& i) { return i.key == days->index(); });
        if (index == summary->indices.end()) {
            // The horizon is the place this trade's days take when pushed below: with two Indexed
            // trades already in, it is 2. No `continue` may come between here and that push, or
            // the place would belong to another trade.
            index = summary->indices.insert(
                summary->indices.end(),
                Summary::Index{days->index(), Date::max(), static_cast<std::uint32_t>(summary->days.size())});
        } else if (!summary->days[index->horizon].same_horizon(*days)) {
            continue;
        }
        // A trade without a first day leaves the bound alone; `Date::max()` gives way to the first
        // real day.
        if (const auto first = days->first()) index->first = std::min(index->first, *first);
        const auto index_at = static_cast<std::uint32_t>(index - summary->indices.begin());
        const auto security = factors->security_id;
        // Securities match when both are absent or both are equal; one present and one absent
        // makes a separate projection.
        auto projection = std::ranges::find_if(summary->projections, [&](const Summary::Projection& p) {
            return p.index == index_at && p.collateral == factors->collateral &&
                   (p.security_id ? security && *security == *p.security_id : !security);
        });
        if (projection == summary->projections.end()) {
            projection = summary->projections.insert(
                summary->projections.end(),
                Summary::Projection{index_at, factors->collateral,
                                    security ? std::optional<std::string>(*security) : std::nullopt});
        }
        // Grows together with `days`, one entry each per Indexed trade, so the same position in
        // both means the same trade.
        summary->projection_of.push_back(static_cast<std::uint32_t>(projection - summary->projections.begin()));
        summary->days.push_back(*days);
        if (trade.reads_counterparties()) summary->settled.emplace_back(place, built);
        kind = Summary::Kind::Indexed;
    }
    summary->current_in.store(stamp + 1, std::memory_order_relaxed);
    std::shared_ptr<const Summary> made = std::move(summary);
    // Overwrites whatever is stored; a caller still holding the earlier summary keeps it alive
    // through its own pointer.
    list.single_curve.store(made, std::memory_order_release);
    return made;
}

}  // namespace zadezozad::analytics
