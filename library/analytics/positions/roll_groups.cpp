// The groups a roll splits trades into by the prints they read: each
// trade's own prints, the groups they fall into, walked trade by trade or
// through the summaries a book keeps.
#include "analytics/positions/book.hpp"
#include "analytics/positions/portfolio.hpp"
#include "analytics/positions/roll_summaries.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "analytics/instrument_risk.hpp"
#include "analytics/rolled_fixings.hpp"
#include "cashflows/any_cashflow.hpp"
#include "cashflows/projected_past_fixing.hpp"
#include "market/fx_pair_fixings.hpp"

namespace zadezozad::analytics {

std::expected<void, PositionError> Trade::rolled_prints(const market::MarketContext& source,
                                                       market::MarketContext& rolled, ProjectedRates& rates,
                                                       std::vector<RolledPrint>& out) const {
    // Besides a trade's own prints, any floating leg's past reset that
    // `source` projects must keep the rate it projected, and on a
    // single-curve context every fixing the trade projects is projected off
    // its own curve, so every trade is built then.
    const bool own_prints = rolls_own_prints();
    if (!own_prints && !source.allow_projected_past_resets && !source.single_curve) return {};
    // The cached build, read without touching its count: a roll asks every
    // trade. An overnight swap whose days the roll has looked at already
    // (another swap on its index observing from as far back) has nothing to add.
    const BuiltInstrument* built = cached_in(source);
    if (!own_prints && !source.single_curve && built != nullptr && built->overnight_index != nullptr &&
        rates.overnight_seen_from(built->overnight_index->name, built->first_observation)) {
        return {};
    }
    SharedInstrument held;
    const products::AnyInstrument* instrument = built != nullptr ? &built->instrument : nullptr;
    if (instrument == nullptr) {
        auto resolved = resolve(source);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        held = std::move(*resolved);
        instrument = held.get();
    }
    if (auto ok = projected_prints(*instrument, source, rolled, rates, out); !ok) {
        return std::unexpected(PositionError::pricing(std::move(ok.error())));
    }
    if (!own_prints) return {};
    if (const auto* forward = instrument->as<instruments::BondForward>()) {
        if (auto ok = forward_price_prints(*forward, source, rolled, out); !ok) {
            return std::unexpected(PositionError::pricing(std::move(ok.error())));
        }
        return {};
    }
    if (const auto* swap = instrument->as<instruments::CrossCurrencySwap>()) {
        if (auto ok = swap_prints(*swap, source, rolled, out); !ok) return std::unexpected(position_error(ok.error()));
        return {};
    }
    const auto* swap = instrument->as<instruments::BondTotalReturnSwap>();
    if (swap == nullptr) return {};
    if (auto ok = swap_prints(*swap, source, rolled, out); !ok) return std::unexpected(PositionError::bond_trs(ok.error()));
    return {};
}

namespace {

// The groups of a roll's trades, each trade in the first group whose prints
// agree with its own (the same value for every key and day both hold; an FX
// print compared with the reversed pair's as its inverse), a group's prints
// gathered once per key and day. A trade that reads an index's prints as the
// roll made them agrees with no trade whose print of that index replaces one
// of the roll's by another value. The first group also holds every trade
// without prints, unless its first trade prints off a curve of its own.
// A multi-curve trade lists none of the prints it reads off an index's own
// projection, the roll's and those the roll fills for every reader: a rate
// print it lists is off a curve of its own (a total-return swap's funding
// curve), so only trades listing rate prints of the same indices share a group.
class PrintGroups {
public:
    // The roll's own prints are read from `rolled`'s store as it stands when
    // the groups begin: a roll's shared prints may be written into it on the
    // way, but no trade's print is compared with those. Only a single-curve
    // roll compares with the roll's prints, so only it keeps that store.
    PrintGroups(const market::MarketContext& rolled, bool single_curve)
        : rolled_(single_curve ? rolled.fixings : nullptr), single_curve_(single_curve), groups_(1) {}

    std::uint32_t add(std::vector<RolledPrint>& prints) {
        for (auto& print : prints) normalise(print);
        own_keys(prints);
        std::uint32_t g = 0;
        while (g < groups_.size() && !joins(groups_[g], prints)) ++g;
        if (g == groups_.size()) groups_.emplace_back();
        Group& group = groups_[g];
        if (group.members++ == 0) group.own_keys = incoming_own_;
        take(group, prints);
        return g;
    }
    std::size_t size() const { return groups_.size(); }
    const std::vector<RolledPrint>& prints(std::size_t g) const { return groups_[g].prints; }

private:
    struct Series {
        std::string key;
        std::unordered_map<std::int64_t, double> days;
        bool read_as_rolled = false;  // a trade of the group reads the roll's prints of the key
        bool replaces_roll = false;   // a print of the group replaces one of the roll's by another value
    };
    struct Group {
        std::vector<Series> table;  // few keys a roll
        std::vector<RolledPrint> prints;
        std::vector<std::string> own_keys;  // multi-curve: the indices its trades print off curves of their own
        std::size_t members = 0;

        const Series* series(std::string_view key) const {
            const auto at = std::ranges::find_if(table, [&](const Series& s) { return s.key == key; });
            return at == table.end() ? nullptr : &*at;
        }
        Series& series_for(const std::string& key) {
            const auto at = std::ranges::find_if(table, [&](const Series& s) { return s.key == key; });
            return at != table.end() ? *at : table.emplace_back(Series{key, {}});
        }
    };

    // Whether a rate print replaces the roll's own print of its day by another value.
    bool replaces_roll(const RolledPrint& print) const {
        if (print.kind != RolledPrint::Kind::Rate || !rolled_) return false;
        const auto rolled = rolled_->fixing(print.fixing.index, print.fixing.date);
        return rolled && !same(rolled->value(), print.fixing.value);
    }
    bool joins(const Group& group, const std::vector<RolledPrint>& incoming) const {
        if (group.members != 0 && group.own_keys != incoming_own_) return false;
        return agrees(group, incoming);
    }
    bool agrees(const Group& group, const std::vector<RolledPrint>& incoming) const {
        for (const RolledPrint& print : incoming) {
            const Series* series = group.series(compared_key(print));
            if (series == nullptr) continue;
            if (print.kind == RolledPrint::Kind::Rolled) {
                if (series->replaces_roll) return false;
                continue;
            }
            if (series->read_as_rolled && replaces_roll(print)) return false;
            const auto held = series->days.find(print.fixing.date - Date::min());
            if (held != series->days.end() && !same(held->second, compared_value(print))) return false;
        }
        return true;
    }
    void take(Group& group, std::vector<RolledPrint>& incoming) const {
        for (RolledPrint& print : incoming) {
            Series& series = group.series_for(compared_key(print));
            if (print.kind == RolledPrint::Kind::Rolled) {
                series.read_as_rolled = true;
                continue;
            }
            if (!series.days.try_emplace(print.fixing.date - Date::min(), compared_value(print)).second) continue;
            series.replaces_roll = series.replaces_roll || replaces_roll(print);
            group.prints.push_back(std::move(print));
        }
    }

    // The indices a multi-curve trade prints off curves of its own, sorted.
    void own_keys(const std::vector<RolledPrint>& prints) {
        incoming_own_.clear();
        if (single_curve_) return;
        for (const RolledPrint& print : prints) {
            if (print.kind == RolledPrint::Kind::Rate) incoming_own_.push_back(print.fixing.index);
        }
        std::ranges::sort(incoming_own_);
        incoming_own_.erase(std::unique(incoming_own_.begin(), incoming_own_.end()), incoming_own_.end());
    }

    // An FX print is compared under the pair's key that sorts first.
    void normalise(RolledPrint& print) {
        if (print.kind != RolledPrint::Kind::Fx) return;
        const std::string& key = print.fixing.index;
        auto known = std::ranges::find_if(reversed_, [&](const auto& entry) { return entry.first == key; });
        if (known == reversed_.end()) {
            auto reversed = market::reversed_fx_fixing_key(key);
            reversed_.emplace_back(key, reversed && *reversed < key ? std::move(*reversed) : std::string());
            known = reversed_.end() - 1;
        }
        if (!known->second.empty()) {
            print.compared = known->second;
            print.inverted = true;
        }
    }
    static const std::string& compared_key(const RolledPrint& print) {
        return print.inverted ? print.compared : print.fixing.index;
    }
    static double compared_value(const RolledPrint& print) {
        return print.inverted ? 1.0 / print.fixing.value : print.fixing.value;
    }
    // Two trades' prints of one day agree when they are one number: an FX
    // print and its reversed pair's inverse may differ in the last bits.
    static bool same(double a, double b) { return a == b || std::abs(a - b) <= 1e-12 * std::max(std::abs(a), std::abs(b)); }

    std::shared_ptr<const market::FixingStore> rolled_;
    bool single_curve_;
    std::vector<Group> groups_;
    std::vector<std::string> incoming_own_;  // the trade being added's
    // Each FX key met, with the reversed pair's key it is compared under (empty: its own).
    std::vector<std::pair<std::string, std::string>> reversed_;
};

// Writes into `rolled` the past prints the trades `summary` passes over
// read, as their walk would: each overnight index's days from the first any
// of its swaps observes on, once, and each other past fixing they read on
// `source`'s date (`reads`) that `rolled` lacks. False, with nothing
// written, when a trade's walk could differ by the trade: an index without
// a projection of its own is projected off each trade's discount curve.
std::expected<bool, PositionError> fill_summarised(const Book::RollSummary& summary,
                                                   const Book::RollSummary::PastReads& reads,
                                                   const market::MarketContext& source,
                                                   market::MarketContext& rolled, ProjectedRates& rates) {
    const Date today = source.valuation_date;
    // The projection of `key`: none when the context refuses it (no trade's
    // walk projects it then); false when it is each trade's discount curve.
    const auto projection = [&](const std::string& key) -> std::optional<std::optional<curves::SharedCurve>> {
        auto pinned = source.resolve_projection_by_index(key);
        if (!pinned) return std::optional<curves::SharedCurve>{};
        if (!*pinned) return std::nullopt;
        return std::optional{std::move(**pinned)};
    };
    std::vector<std::pair<const Book::RollSummary::Overnight*, curves::SharedCurve>> filled;
    for (const auto& overnight : summary.overnight) {
        if (!(overnight.earliest < today)) continue;
        auto curve = projection(overnight.key);
        if (!curve) return false;
        if (*curve) filled.emplace_back(&overnight, std::move(**curve));
    }
    std::vector<std::pair<const std::pair<std::string, std::vector<Date>>*, curves::SharedCurve>> read;
    for (const auto& entry : reads.by_key) {
        auto curve = projection(entry.first);
        if (!curve) return false;
        if (*curve) read.emplace_back(&entry, std::move(**curve));
    }
    const auto refused = [](const market::FixingError& error) {
        return PositionError::pricing(market::PricingError::instrument_undefined(error.display()));
    };
    for (const auto& [overnight, curve] : filled) {
        if (auto ok = rates.fill_overnight_gaps(overnight->index, overnight->key, *curve, overnight->earliest, source,
                                                rolled);
            !ok) {
            return std::unexpected(refused(ok.error()));
        }
    }
    for (const auto& [entry, curve] : read) {
        const auto& [key, days] = *entry;
        for (const Date day : days) {
            if (rolled.fixings->holds(key, day)) continue;
            const auto rate = cashflows::projected_past_fixing(key, day, *curve);
            if (!rate) continue;
            if (auto ok = rolled.fixings_mut().set_synthesized(key, day, rate->value()); !ok) {
                return std::unexpected(refused(ok.error()));
            }
        }
    }
    return true;
}

// The past fixings `summary`'s `Reads` trades read on `source`'s date, kept
// with the summary for the next roll from that date.
std::shared_ptr<const Book::RollSummary::PastReads> past_reads(const Book& book, const Book::RollSummary& summary,
                                                               const market::MarketContext& source) {
    using RollSummary = Book::RollSummary;
    const Date today = source.valuation_date;
    auto known = summary.past.load(std::memory_order_acquire);
    if (known && known->today == today) return known;
    auto reads = std::make_shared<RollSummary::PastReads>();
    reads->today = today;
    std::size_t at = 0;
    for (const Trade& trade : book.trades()) {
        if (summary.kind[at++] != RollSummary::Kind::Reads) continue;
        // Built in `source` (the summary is current there).
        for (products::FixingNeed& need : products::rate_fixings_read(trade.built_record(source)->instrument, today)) {
            if (!(need.date < today)) continue;
            auto entry = std::ranges::find_if(reads->by_key, [&](const auto& e) { return e.first == need.index; });
            if (entry == reads->by_key.end()) entry = reads->by_key.insert(reads->by_key.end(), {std::move(need.index), {}});
            entry->second.push_back(need.date);
        }
    }
    for (auto& [key, days] : reads->by_key) {
        std::ranges::sort(days);
        days.erase(std::unique(days.begin(), days.end()), days.end());
    }
    std::shared_ptr<const RollSummary::PastReads> made = std::move(reads);
    summary.past.store(made, std::memory_order_release);
    return made;
}

// One roll's walk over its trades in booking order: the prints each lists,
// the groups they fall into, and what the roll keeps from trade to trade.
class TradeRoll {
public:
    TradeRoll(const market::MarketContext& source, market::MarketContext rolled, std::size_t count)
        : source_(source), rolled_(std::move(rolled)), groups_(rolled_, source.single_curve), count_(count) {}

    const market::MarketContext& source() const { return source_; }
    market::MarketContext& rolled() { return rolled_; }
    ProjectedRates& rates() { return rates_; }

    // Places the next trade by the prints it lists.
    std::expected<void, PositionError> walk(const Trade& trade) {
        prints_.clear();
        if (auto ok = trade.rolled_prints(source_, rolled_, rates_, prints_); !ok) return ok;
        place(groups_.add(prints_));
        return {};
    }
    // Places the next trade, one that lists no print.
    void place_without_prints() {
        prints_.clear();
        place(groups_.add(prints_));
    }
    // The group of a trade listing `prints`, the trade not placed yet.
    std::uint32_t group_of(std::vector<RolledPrint>& prints) { return groups_.add(prints); }
    // Places the next trade in `group`, the group of the prints it lists.
    void place(std::uint32_t group) {
        // Each trade's group is listed once a trade falls outside the first.
        if (group != 0 && group_of_.empty()) {
            group_of_.reserve(count_);
            group_of_.assign(placed_, 0);
        }
        if (!group_of_.empty()) group_of_.push_back(group);
        ++placed_;
    }

    std::expected<RolledGroups, PositionError> groups() && {
        const auto stored = [](const market::FixingError& error) {
            return PositionError::pricing(market::PricingError::instrument_undefined(error.display()));
        };
        RolledGroups out;
        out.contexts.reserve(groups_.size());
        for (std::size_t g = 1; g < groups_.size(); ++g) out.contexts.push_back(rolled_);
        out.contexts.insert(out.contexts.begin(), std::move(rolled_));
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            if (auto ok = store_prints(groups_.prints(g), out.contexts[g]); !ok) {
                return std::unexpected(stored(ok.error()));
            }
        }
        if (groups_.size() > 1) out.group_of = std::move(group_of_);
        return out;
    }

private:
    const market::MarketContext& source_;
    market::MarketContext rolled_;
    ProjectedRates rates_;
    PrintGroups groups_;
    std::size_t count_;
    std::vector<std::uint32_t> group_of_;
    std::size_t placed_ = 0;
    std::vector<RolledPrint> prints_;
};

// Places the book's trades by its single-curve summary. A summarised trade
// prints the days it reads that `source` lacks, off its own discount curve;
// when that is the curve the roll printed its index off, only the past ones
// the roll lacks too, the window's being the roll's. Trades reading the same
// of those days under one projection list the same prints, so they fall in
// the same group, found for the first of them; the others cost a look-up.
std::expected<void, PositionError> walk_single_curve(const Book& book, const Book::SingleCurveSummary& summary,
                                                     TradeRoll& roll) {
    using Summary = Book::SingleCurveSummary;
    const market::MarketContext& source = roll.source();
    const Date today = source.valuation_date;
    const Date to = roll.rolled().valuation_date;
    // The days of an index a trade may print, found on the first trade that
    // may print one: those before `to` that `source` lacks and, of those,
    // the ones before `today` the roll lacks too.
    struct IndexDays {
        bool found = false;
        std::vector<Date> lacking;
        std::vector<Date> lacking_rolled;
        Date until_today;
        Date until_to;
    };
    std::vector<IndexDays> index_days(summary.indices.size());
    const auto days_of = [&](std::uint32_t i) -> const IndexDays& {
        IndexDays& days = index_days[i];
        if (days.found) return days;
        days.found = true;
        const Summary::Index& index = summary.indices[i];
        const products::RateFixingDays& horizon = summary.days[index.horizon];
        const calendars::CalendarHandle& published = horizon.published();
        days.until_today = std::min(horizon.read_until(today), today);
        // On a target its index does not publish, the rolled valuation reads
        // the rates still to come as today's, at the prints the roll stores.
        days.until_to = std::min(horizon.read_until(to, indices::RatesRead::WhenStored), to);
        const market::StoredSeries held = source.fixings->series(index.key);
        const market::StoredSeries rolled = roll.rolled().fixings->series(index.key);
        for (Date day = index.first; day < to;) {
            if ((!published || published->is_business_day(day)) && !held.holds(day)) {
                days.lacking.push_back(day);
                if (day < today && !rolled.holds(day)) days.lacking_rolled.push_back(day);
            }
            const auto next = day.add_days(1);
            if (!next) break;
            day = *next;
        }
        return days;
    };
    // What a projection's trades are projected off on this roll, resolved on
    // the first of them, and the group of the trades listing each set of days.
    struct ProjectionRoll {
        bool resolved = false;
        std::optional<curves::SharedCurve> curve;
        bool rolled = false;
        std::map<std::vector<Date>, std::uint32_t> groups;
    };
    std::vector<ProjectionRoll> projections(summary.projections.size());
    std::vector<Date> read;
    std::vector<RolledPrint> prints;
    std::size_t at = 0;
    std::size_t indexed = 0;
    for (const Trade& trade : book.trades()) {
        const Summary::Kind kind = summary.kind[at++];
        if (kind == Summary::Kind::Walked) {
            if (auto ok = roll.walk(trade); !ok) return ok;
            continue;
        }
        if (kind == Summary::Kind::Quiet) {
            roll.place_without_prints();
            continue;
        }
        const std::uint32_t p = summary.projection_of[indexed];
        const products::RateFixingDays& days = summary.days[indexed++];
        const Summary::Projection& projection = summary.projections[p];
        const std::string& key = summary.indices[projection.index].key;
        ProjectionRoll& projected = projections[p];
        if (!projected.resolved) {
            projected.resolved = true;
            // As a valuation on `source` resolves it: no projection of the
            // index's own, the trade's discount curve. The single-curve look-up
            // answers with nothing; it is made so that `source` notes the key as
            // read, as a valuation's look-up notes it.
            (void)source.resolve_projection_by_index(key);
            market::RiskFactors factors;
            factors.collateral = projection.collateral;
            if (projection.security_id) factors.security_id = *projection.security_id;
            if (auto curve = source.resolve_discount_for(factors)) projected.curve = std::move(*curve);
            projected.rolled = projected.curve && roll.rates().rolled_off(source, key, **projected.curve);
        }
        if (!projected.curve) {
            roll.place_without_prints();
            continue;
        }
        read.clear();
        if (!projected.rolled) {
            const IndexDays& index = days_of(projection.index);
            if (!index.lacking.empty()) days.read_among(index.lacking, index.until_to, read);
        } else if (source.allow_projected_past_resets) {
            const IndexDays& index = days_of(projection.index);
            if (!index.lacking_rolled.empty()) days.read_among(index.lacking_rolled, index.until_today, read);
        }
        const auto [group, fresh] = projected.groups.try_emplace(read, 0);
        if (fresh) {
            prints.clear();
            for (const Date day : read) {
                if (const auto rate = roll.rates().rate(*projected.curve, key, day)) {
                    prints.push_back({RolledPrint::Kind::Rate, {key, day, *rate}});
                }
            }
            if (projected.rolled) prints.push_back({RolledPrint::Kind::Rolled, {key, Date(), 0.0}});
            group->second = roll.group_of(prints);
        }
        roll.place(group->second);
    }
    return {};
}

// Places the book's trades in booking order: through the book's summary
// where it tells a trade's prints, else by asking the trade.
std::expected<void, PositionError> walk_book(const Book& book, TradeRoll& roll) {
    const market::MarketContext& source = roll.source();
    if (source.single_curve) {
        if (const auto summary = book.single_curve_summary(source)) return walk_single_curve(book, *summary, roll);
    }
    const Book::RollSummary* summary = nullptr;
    if (source.allow_projected_past_resets && !source.single_curve) summary = book.roll_summary(source);
    if (summary != nullptr) {
        auto filled =
            fill_summarised(*summary, *past_reads(book, *summary, source), source, roll.rolled(), roll.rates());
        if (!filled) return std::unexpected(std::move(filled.error()));
        if (!*filled) summary = nullptr;
    }
    std::size_t at = 0;
    for (const Trade& trade : book.trades()) {
        if (summary != nullptr && summary->kind[at++] != Book::RollSummary::Kind::Walked) {
            roll.place_without_prints();
        } else if (auto ok = roll.walk(trade); !ok) {
            return ok;
        }
    }
    return {};
}

}  // namespace

std::expected<RolledGroups, PositionError> Trade::roll_groups(const market::MarketContext& source,
                                                              market::MarketContext rolled) const {
    TradeRoll roll(source, std::move(rolled), 1);
    if (auto ok = roll.walk(*this); !ok) return std::unexpected(std::move(ok.error()));
    return std::move(roll).groups();
}

std::expected<RolledGroups, PositionError> Book::roll_groups(const market::MarketContext& source,
                                                             market::MarketContext rolled) const {
    TradeRoll roll(source, std::move(rolled), trades().size());
    if (auto ok = walk_book(*this, roll); !ok) return std::unexpected(std::move(ok.error()));
    return std::move(roll).groups();
}

std::expected<RolledGroups, PositionError> Portfolio::roll_groups(const market::MarketContext& source,
                                                                  market::MarketContext rolled) const {
    std::size_t count = 0;
    for (const Book& book : books) count += book.trades().size();
    TradeRoll roll(source, std::move(rolled), count);
    for (const Book& book : books) {
        if (auto ok = walk_book(book, roll); !ok) return std::unexpected(std::move(ok.error()));
    }
    return std::move(roll).groups();
}

}  // namespace zadezozad::analytics
