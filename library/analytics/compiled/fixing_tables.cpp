// The fixing-table stage: the ranges of days the coupons the walk left read,
// gathered by chunk, merged and tabled once per pass.
#include "analytics/compiled/fixing_tables.hpp"

#include <algorithm>
#include <ranges>
#include <string>
#include <utility>
#include <variant>

#include "analytics/compiled/coupon_walk.hpp"
#include "analytics/compiled/pass_work.hpp"
#include "analytics/compiled/seasoned_coupons.hpp"
#include "analytics/pass_table_cache.hpp"
#include "core/tape_suspension.hpp"

namespace zadezozad::analytics::compiled {

namespace {

// The entry of `ranges` for an index's fixings, added empty if missing.
FixingTable& range_of(std::vector<FixingTable>& ranges, std::string_view index) {
    for (FixingTable& table : ranges) {
        if (table.index == index) return table;
    }
    return ranges.emplace_back(FixingTable{index, INT32_MAX, INT32_MIN, 0, {}});
}

// The entry of `ranges` for a calendar's steps, added empty if missing.
BusinessDaySteps& range_of(std::vector<BusinessDaySteps>& ranges, const calendars::CalendarHandle& calendar) {
    for (BusinessDaySteps& step : ranges) {
        if (step.calendar == calendar.get()) return step;
    }
    return ranges.emplace_back(BusinessDaySteps{calendar.get(), INT32_MAX, INT32_MIN, {}, &calendar});
}

// The days a book's seasoned coupons compound on one index, calendar and
// day count.
struct CompoundingRange {
    std::string_view index;
    const calendars::Calendar* calendar = nullptr;
    time::DayCountFraction day_count;
    std::int32_t first = INT32_MAX;
    std::int32_t end = INT32_MIN;
    const calendars::CalendarHandle* handle = nullptr;  // the calendar's, held by a coupon of the pass
};

// The entry of `ranges` for a coupon's running products, added empty if missing.
CompoundingRange& range_of(std::vector<CompoundingRange>& ranges, const CompoundingRange& key) {
    for (CompoundingRange& range : ranges) {
        if (range.index == key.index && range.calendar == key.calendar &&
            range.day_count.kind() == key.day_count.kind()) {
            return range;
        }
    }
    return ranges.emplace_back(CompoundingRange{key.index, key.calendar, key.day_count, INT32_MAX, INT32_MIN, key.handle});
}

// The business-day steps of a calendar over a range of days: calendars do
// not change, so they serve every later pass over the same range.
struct StepsKey {
    calendars::CalendarHandle calendar;
    std::int32_t first = 0;
    std::int32_t end = 0;

    bool operator==(const StepsKey&) const = default;
};

// Never destroyed: a pass may still run while the process exits.
PassTableCache<StepsKey, std::vector<std::int32_t>>& kept_steps() {
    static auto* kept = new PassTableCache<StepsKey, std::vector<std::int32_t>>(16);
    return *kept;
}

// The running products of an index's fixings, for the passes that read the
// same state of a fixing store over the same days.
struct CompoundingKey {
    std::uint64_t generation = 0;
    std::string index;
    calendars::CalendarHandle calendar;
    time::DayCountFraction day_count;
    std::int32_t first = 0;
    std::int32_t end = 0;

    bool operator==(const CompoundingKey& other) const {
        return generation == other.generation && calendar == other.calendar &&
               day_count.kind() == other.day_count.kind() && first == other.first && end == other.end &&
               index == other.index;
    }
};

PassTableCache<CompoundingKey, DailyCompoundingTable>& kept_compounding() {
    static auto* kept = new PassTableCache<CompoundingKey, DailyCompoundingTable>(16);
    return *kept;
}

// Each chunk gathers the ranges its trades read.
void gather_ranges(PassWork& w, std::vector<std::vector<FixingTable>>& chunk_fixings,
                   std::vector<std::vector<BusinessDaySteps>>& chunk_steps,
                   std::vector<std::vector<CompoundingRange>>& chunk_compounding) {
    const std::size_t chunk = w.layout.size;
    const std::size_t chunks = w.layout.count;
    const auto chunk_end = [&](std::size_t k) { return w.layout.end(k); };
    const bool fan_out = w.fan_out;
    const bool taped = w.taped;
    const std::span<const Plan> plans = w.plans;
    const std::vector<CurveTable>& tables = w.tables;
    const std::vector<std::uint32_t>& general = w.general;
    const std::span<const KnownCoupons> known = w.known;
    for_chunks(chunks, fan_out, [&](std::size_t c) {
        // The trades of a route read one index: its table is found once per
        // route, not by its text trade by trade (books interleave routes).
        std::vector<std::pair<const IndexReads*, std::size_t>> table_of_reads;
        // Likewise the steps and running products of the swaps whose overnight
        // coupons are observed day by day, by route, calendar and day count.
        struct DailyRanges {
            const IndexReads* reads;
            const calendars::Calendar* calendar;
            time::DayCountFraction day_count;
            std::pair<std::size_t, std::size_t> at;  // (steps, running products)
        };
        std::vector<DailyRanges> daily_ranges;
        const auto daily_ranges_of = [&](const Plan& plan) -> std::pair<std::size_t, std::size_t>& {
            const calendars::CalendarHandle& calendar = *plan.daily_calendar;
            const time::DayCountFraction day_count = plan.daily_day_count;
            for (DailyRanges& known_ranges : daily_ranges) {
                if (known_ranges.reads == plan.reads && known_ranges.calendar == calendar.get() &&
                    known_ranges.day_count.kind() == day_count.kind()) {
                    return known_ranges.at;
                }
            }
            const std::size_t step_at =
                std::size_t(&range_of(chunk_steps[c], calendar) - chunk_steps[c].data());
            const std::size_t range_at = std::size_t(
                &range_of(chunk_compounding[c], {plan.swap->index, calendar.get(), day_count, INT32_MAX, INT32_MIN,
                                                 &calendar}) -
                chunk_compounding[c].data());
            return daily_ranges.emplace_back(DailyRanges{plan.reads, calendar.get(), day_count, {step_at, range_at}}).at;
        };
        for (std::size_t t = c * chunk; t < chunk_end(c); ++t) {
            const bool known_on_tables = taped && known[t].first != kNoCoupon;
            if (general[t] == kNoCoupon && !known_on_tables) continue;
            const Plan& plan = plans[t];
            const std::int32_t dref = tables[plan.discount].reference;
            const std::int32_t pref = tables[plan.projection].reference;
            auto found = std::ranges::find(table_of_reads, plan.reads, &std::pair<const IndexReads*, std::size_t>::first);
            if (found == table_of_reads.end()) {
                const std::size_t at =
                    std::size_t(&range_of(chunk_fixings[c], plan.swap->index) - chunk_fixings[c].data());
                found = table_of_reads.emplace(table_of_reads.end(), plan.reads, at);
            }
            FixingTable& table = chunk_fixings[c][found->second];
            if (known_on_tables) {
                // Their fixings are tabled as for the coupons valued by hand
                // (which these would be on the general path), so theirs and
                // these add up at one place.
                for_known_coupons(*plan.swap, known[t].first, dref, pref, *plan.reads,
                                  [&](std::size_t j, const KnownFixing&) {
                                      const FloatCouponRecord& r = plan.floating[j];
                                      table.first = std::min({table.first, r.start, r.due});
                                      table.end = std::max(table.end, pref + 1);
                                      ++table.coupons;
                                  });
                continue;
            }
            for_general_records(plan, general[t], dref, pref, !taped, [&](std::size_t j) {
                const FloatCouponRecord& r = plan.floating[j];
                table.first = std::min({table.first, r.start, r.due == INT32_MIN ? r.start : r.due});
                table.end = std::max(table.end, pref + 1);
                ++table.coupons;
                if (plan.daily_calendar != nullptr && r.due == INT32_MIN) {
                    // Observed day by day on the swap's calendar: read off its records.
                    auto& [step_at, range_at] = daily_ranges_of(plan);
                    BusinessDaySteps& step = chunk_steps[c][step_at];
                    step.first = std::min(step.first, r.start);
                    step.end = std::max(step.end, pref + 1);
                    if (r.start < pref) {
                        CompoundingRange& range = chunk_compounding[c][range_at];
                        range.first = std::min(range.first, r.start);
                        range.end = std::max(range.end, pref + 1);
                    }
                    return;
                }
                const auto* on = std::get_if<cashflows::OvernightCompoundedCoupon>(&(*plan.swap->items)[j]);
                const auto* rule = on ? std::get_if<cashflows::DailyObservationRule>(&on->observations) : nullptr;
                if (rule == nullptr) return;
                BusinessDaySteps& step = range_of(chunk_steps[c], rule->calendar);
                step.first = std::min(step.first, r.start);
                step.end = std::max(step.end, pref + 1);
                if (rule->first && rule->first->serial() < pref) {
                    CompoundingRange& range =
                        range_of(chunk_compounding[c], {on->index, rule->calendar.get(), rule->day_count, INT32_MAX,
                                                        INT32_MIN, &rule->calendar});
                    range.first = std::min(range.first, rule->first->serial());
                    range.end = std::max(range.end, pref + 1);
                }
            });
        }
    });
}

// The chunks' ranges merged in chunk order: the fixings' and steps' into
// the pass's, the running products' returned.
std::vector<CompoundingRange> merged_ranges(PassWork& w, const std::vector<std::vector<FixingTable>>& chunk_fixings,
                                            const std::vector<std::vector<BusinessDaySteps>>& chunk_steps,
                                            const std::vector<std::vector<CompoundingRange>>& chunk_compounding) {
    const std::size_t chunks = w.layout.count;
    std::vector<FixingTable>& fixing_tables = w.fixing_tables;
    std::vector<BusinessDaySteps>& steps = w.steps;
    for (std::size_t c = 0; c < chunks; ++c) {
        for (const FixingTable& part : chunk_fixings[c]) {
            FixingTable& table = range_of(fixing_tables, part.index);
            table.first = std::min(table.first, part.first);
            table.end = std::max(table.end, part.end);
            table.coupons += part.coupons;
        }
        for (const BusinessDaySteps& part : chunk_steps[c]) {
            BusinessDaySteps& step = range_of(steps, *part.handle);
            step.first = std::min(step.first, part.first);
            step.end = std::max(step.end, part.end);
        }
    }
    std::vector<CompoundingRange> compounding_ranges;
    for (const auto& chunk_ranges : chunk_compounding) {
        for (const CompoundingRange& part : chunk_ranges) {
            CompoundingRange& range = range_of(compounding_ranges, part);
            range.first = std::min(range.first, part.first);
            range.end = std::max(range.end, part.end);
        }
    }
    return compounding_ranges;
}

void step_calendars(std::vector<BusinessDaySteps>& steps) {
    for (BusinessDaySteps& step : steps) {
        if (step.first >= step.end) continue;
        step.next = kept_steps().find_or_build({*step.handle, step.first, step.end}, [&] {
            auto next = std::make_shared<std::vector<std::int32_t>>(std::size_t(step.end - step.first), 0);
            Date day = Date::from_serial(step.first).value();
            if (!step.calendar->is_business_day(day)) {
                auto first = step.calendar->next_business_day(day);
                if (!first) return std::shared_ptr<const std::vector<std::int32_t>>(std::move(next));
                day = *first;
            }
            while (day.serial() < step.end) {
                auto after = step.calendar->add_business_days(day, 1);
                if (!after) break;
                (*next)[std::size_t(day.serial() - step.first)] = after->serial();
                day = *after;
            }
            return std::shared_ptr<const std::vector<std::int32_t>>(std::move(next));
        });
    }
}

void read_tabled_fixings(PassWork& w) {
    const market::MarketContext& ctx = w.ctx;
    std::vector<FixingTable>& fixing_tables = w.fixing_tables;
    // Worth it once several coupons share an index; a few read the store directly.
    constexpr std::size_t kTabledCoupons = 8;
    for (FixingTable& table : fixing_tables) {
        if (table.coupons < kTabledCoupons || table.first >= table.end) continue;
        table.values.resize(std::size_t(table.end - table.first));
        for (std::int32_t day = table.first; day < table.end; ++day) {
            table.values[std::size_t(day - table.first)] = ctx.fixings->fixing(table.index, Date::from_serial(day).value());
        }
    }
}

void build_running_products(PassWork& w, const std::vector<CompoundingRange>& compounding_ranges) {
    const market::MarketContext& ctx = w.ctx;
    const bool fan_out = w.fan_out;
    // The running products of the realised days, read plain from the store:
    // they give values, never derivatives. Built once for each state of the
    // store, kept while it names its state.
    const std::optional<std::uint64_t> generation =
        ctx.fixings->plain_reads_repeat() ? std::optional(ctx.fixings->generation()) : std::nullopt;
    std::vector<std::shared_ptr<const DailyCompoundingTable>> built(compounding_ranges.size());
    for_chunks(built.size(), fan_out && built.size() > 1, [&](std::size_t i) {
        const TapeSuspension plain;
        const CompoundingRange& range = compounding_ranges[i];
        auto first = Date::from_serial(range.first);
        auto end = Date::from_serial(range.end);
        if (!first || !end) return;
        const auto build = [&] {
            return std::make_shared<const DailyCompoundingTable>(range.index, *range.calendar, range.day_count, *first,
                                                                 *end, *ctx.fixings);
        };
        built[i] = generation ? kept_compounding().find_or_build({*generation, std::string(range.index), *range.handle,
                                                                  range.day_count, range.first, range.end},
                                                                 build)
                              : build();
    });
    std::vector<std::shared_ptr<const DailyCompoundingTable>>& compounding = w.compounding;
    for (auto& table : built) {
        if (table) compounding.push_back(std::move(table));
    }
}

void link_index_reads(PassWork& w) {
    const std::vector<std::shared_ptr<const DailyCompoundingTable>>& compounding = w.compounding;
    const std::vector<FixingTable>& fixing_tables = w.fixing_tables;
    const std::vector<CurveTable>& tables = w.tables;
    std::deque<IndexReads>& index_reads = w.index_reads;
    // Each route's running products and fixing table, found once by its index.
    for (IndexReads& reads : index_reads) {
        for (const auto& running : compounding) {
            if (running->index() != reads.index) continue;
            reads.running.push_back(running.get());
            std::vector<double>& rates = reads.gap_rates.emplace_back(running->gap_count());
            for (std::size_t g = 0; g < rates.size(); ++g) {
                const std::size_t step = running->gap(g);
                rates[g] = projected_window(tables[reads.projection], running->day(step), running->next(step),
                                            running->day_count()).rate;
            }
        }
        for (const FixingTable& table : fixing_tables) {
            if (table.index == reads.index) reads.fixings = &table;
        }
    }
}

// With a recording, each step's fixing as the fixing tables hold it (with
// its tape slot), found once per pass rather than once per coupon and day.
void tabled_step_fixings(PassWork& w) {
    const std::vector<std::shared_ptr<const DailyCompoundingTable>>& compounding = w.compounding;
    const std::vector<FixingTable>& fixing_tables = w.fixing_tables;
    w.step_fixings.resize(w.taped ? compounding.size() : 0);
    std::vector<std::vector<const ActiveReal*>>& step_fixings = w.step_fixings;
    for (std::size_t i = 0; i < step_fixings.size(); ++i) {
        const DailyCompoundingTable& running = *compounding[i];
        const auto table = std::find_if(fixing_tables.begin(), fixing_tables.end(),
                                        [&](const FixingTable& t) { return t.index == running.index(); });
        if (table == fixing_tables.end() || table->values.empty()) continue;
        step_fixings[i].assign(running.steps(), nullptr);
        for (std::size_t k = 0; k < running.steps(); ++k) {
            const std::int32_t day = running.day(k).serial();
            if (day < table->first || day >= table->end) continue;
            if (const auto& value = table->values[std::size_t(day - table->first)]) step_fixings[i][k] = &*value;
        }
    }
}

}  // namespace

void table_fixings(PassWork& w) {
    // The realised days seasoned coupons read, by index, once per pass: each
    // chunk gathers the ranges its trades read, merged in chunk order.
    const std::size_t chunks = w.layout.count;
    std::vector<std::vector<FixingTable>> chunk_fixings(chunks);
    std::vector<std::vector<BusinessDaySteps>> chunk_steps(chunks);
    std::vector<std::vector<CompoundingRange>> chunk_compounding(chunks);
    gather_ranges(w, chunk_fixings, chunk_steps, chunk_compounding);
    const std::vector<CompoundingRange> compounding_ranges =
        merged_ranges(w, chunk_fixings, chunk_steps, chunk_compounding);
    step_calendars(w.steps);
    read_tabled_fixings(w);
    build_running_products(w, compounding_ranges);
    link_index_reads(w);
    tabled_step_fixings(w);
}

}  // namespace zadezozad::analytics::compiled
