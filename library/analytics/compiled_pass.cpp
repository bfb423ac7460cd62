#include "analytics/compiled_pass.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <ranges>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <tbb/parallel_for.h>

#include "analytics/compiled_cds.hpp"
#include "analytics/daily_compounding_table.hpp"
#include "analytics/pass_table_cache.hpp"
#include "analytics/weighted_discounts.hpp"
#include "cashflows/overnight_coupon_rate.hpp"
#include "cashflows/term_coupon_rates.hpp"
#include "core/panic.hpp"
#include "core/worker_pool.hpp"
#include "core/tape_suspension.hpp"
#include "market/recording_fixing_source.hpp"
#include "statics/indices/overnight_index.hpp"

namespace zadezozad::analytics {

namespace {

// Chunks depend on the trade count only, never on the pool, so every sum is
// taken in the same order whatever the number of threads. A recorded pass
// keeps one sensitivity array per chunk, so it cuts fewer.
constexpr std::size_t kMaxChunks = 64;
constexpr std::size_t kMaxRecordedChunks = 16;
constexpr std::size_t kMinChunk = 32;
// Days of a factor table one task evaluates.
constexpr std::size_t kDaysPerTask = 512;
// How many trades ahead the walk fetches records.
constexpr std::size_t kLookAhead = 4;
// Slots of a book one task gathers the live trades of.
constexpr std::size_t kSlotsPerBlock = 2048;

// One resolved curve and its discount factor on every day from its
// reference date to the last one a trade reads: dense, so a coupon finds its
// factors by subtraction, and cheap, since a book reads most of those days.
struct CurveTable {
    curves::SharedCurve handle;
    std::int32_t reference = 0;
    std::int32_t last = INT32_MIN;
    std::size_t offset = 0;     // of its first day in the pass's sensitivity arrays
    std::vector<double> value;  // by day - reference

    double factor(std::int32_t day) const { return value[std::size_t(day - reference)]; }
    std::size_t index(std::int32_t day) const { return offset + std::size_t(day - reference); }
};

// Where a chunk of trades first takes a route, and the last day its trades
// on that route read.
struct RouteUse {
    RouteId route;
    std::size_t first;
    std::int32_t last_day;
};
constexpr std::uint32_t kNoUse = UINT32_MAX;

struct Route {
    bool resolved = false;
    bool ok = false;
    std::uint16_t discount = 0;
    std::uint16_t projection = 0;
    std::uint16_t currency = 0;
    std::uint32_t reads = 0;
    // The curve keys resolving the route asks for, where a caller notes what
    // each trade reads: what every swap on the route reads of the curves.
    CurveKeys keys;
};

struct FixingTable;

// What the pass asks the fixing store about one index, found once per
// valuation: its stored series, and whether it holds the fixing of the
// projection curve's reference date, which every coupon resetting that day
// asks about.
struct IndexReads {
    market::StoredSeries series;
    std::int32_t today = INT32_MIN;
    bool held_today = false;
    bool materialized = false;  // whether the store holds any materialised fixing
    // The latest materialised reset of `series`; before every reset when it
    // holds none, so a reset after it is projected without a look-up.
    std::int32_t last_materialized = INT32_MIN;
    // The day's stored fixing, read once per pass: the term coupons
    // resetting today are valued on the tables from it. A recording reads
    // it as its tape input, once the routes are resolved.
    std::optional<double> today_fixing;
    ActiveReal today_input;
    std::string_view index;
    // Whether a term coupon's past reset may be read from `series`: a plain
    // read of the store answers with what the series holds.
    bool past_known = false;
    // Whether a plain read of the store gives the day's fixing, which an
    // overnight coupon then compounds as realised.
    bool reads_today = false;
    // The pass's running products and fixing table of `index`, once built;
    // for each running products, the rate each of its whole steps without a
    // fixing projects at on the route's projection curve (table `projection`).
    std::vector<const DailyCompoundingTable*> running;
    std::vector<std::vector<double>> gap_rates;
    const FixingTable* fixings = nullptr;
    std::uint16_t projection = 0;
    // Whether a past day the store lacks is projected rather than refused.
    bool projects_past = false;
    // The first day whose rate is not yet due at the projection curve's
    // reference date, for the route's first trade's publication terms.
    const calendars::Calendar* publication_calendar = nullptr;
    std::uint16_t publication_lag = 0;
    std::int32_t unpublished_from = INT32_MIN;

    bool holds(std::int32_t day) const {
        return day == today ? held_today : series.holds(Date::from_serial(day).value());
    }
};

// What the walk reads of one trade, copied out of its compiled swap so the
// walk touches the trade's records and nothing else of it. Trivial, so the
// pass's vector of them is zeroed in one sweep: a zero plan has no swap and
// takes the per-trade path.
struct Plan {
    const CompiledSwap* swap;  // none: the per-trade path
    const IndexReads* reads;   // set with the trade's route
    const FixedFlowRecord* fixed;
    const FloatCouponRecord* floating;
    std::uint32_t fixed_count;
    std::uint32_t float_count;
    double side;
    double strike;
    double float_scale;
    double gearing;
    double spread;
    RouteId route;
    std::int32_t last_day;
    std::uint16_t discount;
    std::uint16_t projection;
    std::uint16_t currency;
    bool keyed;
    bool ordered;
    const calendars::CalendarHandle* daily_calendar;  // the swap's, for its overnight coupons
    time::DayCountFraction::Kind daily_day_count;
    bool plain_terms;
    const double* leads;
    const calendars::Calendar* publication_calendar;  // the swap's, for its overnight coupons
    std::uint16_t publication_lag;
};
static_assert(std::is_trivial_v<Plan>);

struct CurrencyRate {
    time::Currency ccy;
    std::expected<ActiveReal, fx::FxError> rate;  // one unit in the reporting currency
    double weight = 0.0;                              // its value, 0 when it has none
};

// A coupon is valued from the table when nothing of it lies before the
// projection curve's reference date and its reset, if any, is not read from
// the store (the day's own fixing on the reference date, a materialised one
// later); otherwise it takes the general path.
[[gnu::noinline]] bool materialized_reset(const IndexReads& reads, std::int32_t day) {
    return reads.series.is_materialized(Date::from_serial(day).value());
}

inline bool projected(const FloatCouponRecord& r, std::int32_t reference, const IndexReads& reads) {
    if (r.start < reference) return false;
    // An overnight coupon's first day is its reset.
    if (r.due == INT32_MIN) return r.start > reference || !reads.holds(r.start);
    if (r.due < reference) return false;
    if (r.due == reference) return !reads.holds(r.due);
    return r.due > reads.last_materialized || !materialized_reset(reads, r.due);
}

// The stored fixing a term coupon resetting on the reference date takes on
// the tables, when the pass read it; none leaves the coupon to the general
// path.
inline const double* fixed_today(const FloatCouponRecord& r, std::int32_t reference, const IndexReads& reads) {
    if (!reads.today_fixing || r.due == INT32_MIN || r.due != reference || r.start < reference) return nullptr;
    return &*reads.today_fixing;
}

// The stored fixing a term coupon that is not projected takes on the tables:
// today's, or that of a reset before the reference date, which the store
// holds. None leaves the coupon to the general path (a missing past reset is
// refused or projected there).
struct KnownFixing {
    double value;
    bool today;
};

inline std::optional<KnownFixing> known_fixing(const FloatCouponRecord& r, std::int32_t reference,
                                               const IndexReads& reads, bool keyed) {
    if (const double* today = fixed_today(r, reference, reads)) return KnownFixing{*today, true};
    if (!keyed || !reads.past_known || r.due == INT32_MIN || r.due >= reference) return std::nullopt;
    if (const auto stored = reads.series.value(Date::from_serial(r.due).value())) return KnownFixing{*stored, false};
    return std::nullopt;
}

// The first lines of a trade's record lists; the hardware follows on.
void prefetch_records(const Plan& plan) {
    constexpr std::size_t kLine = 64;
    const auto* fixed = reinterpret_cast<const char*>(plan.fixed);
    const auto* floating = reinterpret_cast<const char*>(plan.floating);
    const std::size_t fixed_bytes = std::min<std::size_t>(plan.fixed_count * sizeof(FixedFlowRecord), 4 * kLine);
    const std::size_t float_bytes = std::min<std::size_t>(plan.float_count * sizeof(FloatCouponRecord), 8 * kLine);
    for (std::size_t b = 0; b < fixed_bytes; b += kLine) __builtin_prefetch(fixed + b);
    for (std::size_t b = 0; b < float_bytes; b += kLine) __builtin_prefetch(floating + b);
}

constexpr std::uint32_t kNoCoupon = UINT32_MAX;

// A recorded walk's coupons of one trade whose fixing is known from the
// store, valued on the tables: the first one's weighted derivatives, added to
// the chunk's arrays after the walk in the order the general path adds them.
struct KnownCoupons {
    std::uint32_t first;  // none when the trade has none on the tables
    std::uint32_t count;
    std::size_t at;    // the first one's payment factor, in the factor arrays
    double by_factor;  // its weight x d value / d factor
    double by_fixing;  // its weight x d value / d fixing
    double walked;     // the trade's value without them
    bool past;         // whether any resets before today
};
static_assert(std::is_trivial_v<KnownCoupons>);

// One compiled swap over the tables: its value from the projected coupons,
// and whether any coupon was left to the general path. With `grad`, adds
// weight x d value / d factor for every factor read. The coupons whose fixing
// is known from the store are valued as the general path values them, summed
// apart and added to the rest (a plain pass keeps today's resets with the
// projected coupons, as it always has); a recording notes their derivatives
// in `known`. With a coupon on the general path they join it there
// (`first_general` then names the first of them), as it sums them with its
// own.
template <bool Gradient>
double walk(const Plan& c, const CurveTable& d, const CurveTable& p, std::uint32_t& first_general, double weight = 0.0,
            double* grad = nullptr, KnownCoupons* known = nullptr) {
    const std::int32_t dref = d.reference;
    const std::int32_t pref = p.reference;
    double annuity = 0.0;
    for (std::uint32_t i = 0; i < c.fixed_count; ++i) {
        const FixedFlowRecord& f = c.fixed[i];
        if (f.pay <= dref) continue;
        annuity += f.amount * d.factor(f.pay);
        if constexpr (Gradient) grad[d.index(f.pay)] -= weight * c.side * c.strike * f.amount;
    }
    double coupons = 0.0;
    double resetting = 0.0;
    KnownCoupons noted{kNoCoupon, 0, 0, 0.0, 0.0, 0.0, false};
    for (std::uint32_t j = 0; j < c.float_count; ++j) {
        const FloatCouponRecord& r = c.floating[j];
        if (r.pay <= dref) continue;
        if (!projected(r, pref, *c.reads)) {
            if (const auto fixing = known_fixing(r, pref, *c.reads, c.keyed)) {
                // As the general path values a reset read from the store.
                const double rate = c.gearing * fixing->value + c.spread;
                if (!Gradient && fixing->today) {
                    coupons += rate * r.accrual * d.factor(r.pay);
                    continue;
                }
                const double df = d.factor(r.pay);
                resetting = resetting + (rate * r.accrual) * df;
                noted.past = noted.past || !fixing->today;
                if (noted.count++ == 0) {
                    const double w = weight * (c.side * c.float_scale) * r.accrual;
                    noted.first = j;
                    noted.at = d.index(r.pay);
                    noted.by_factor = w * rate;
                    noted.by_fixing = w * df * c.gearing;
                }
                continue;
            }
            if (first_general == kNoCoupon) first_general = j;
            continue;
        }
        const double ps = p.factor(r.start);
        const double pe = p.factor(r.end);
        const double rate = c.gearing * ((ps / pe - 1.0) / r.period) + c.spread;
        const double df = d.factor(r.pay);
        coupons += rate * r.accrual * df;
        if constexpr (Gradient) {
            const double w = weight * c.side * c.float_scale * r.accrual;
            grad[d.index(r.pay)] += w * rate;
            // d (start / end) / d end = -(1 / end) x (start / end), taken as two
            // quotients: the end factor squared underflows to zero long before
            // either quotient leaves the doubles (a rate of a hundred, five
            // years out).
            const double dratio = w * df * c.gearing / r.period;
            const double by_start = dratio / pe;
            grad[p.index(r.start)] += by_start;
            grad[p.index(r.end)] -= by_start * (ps / pe);
        }
    }
    const double value = c.side * (c.float_scale * coupons - annuity * c.strike);
    if (noted.count != 0) {
        if (first_general == kNoCoupon) {
            if constexpr (Gradient) {
                noted.walked = value;
                *known = noted;
            }
            return value + (c.side * c.float_scale) * resetting;
        }
        first_general = std::min(first_general, noted.first);
    }
    return value;
}

// Calls visit(j, fixing) for each coupon from `first` on whose fixing is
// known and which is valued on the tables, in order.
template <class Visit>
void for_known_coupons(const CompiledSwap& c, std::uint32_t first, std::int32_t dref, std::int32_t pref,
                       const IndexReads& reads, const Visit& visit) {
    for (std::size_t j = first; j < c.floating.size(); ++j) {
        const FloatCouponRecord& r = c.floating[j];
        if (c.ordered && r.due > pref) break;
        if (r.pay <= dref || projected(r, pref, reads)) continue;
        if (const auto fixing = known_fixing(r, pref, reads, c.keyed)) visit(j, *fixing);
    }
}

// The days after the reference date a seasoned overnight coupon's
// projected part resumes within, as a rule (the next business day); a later
// one is read off the curve.
constexpr std::int32_t kResumeDays = 8;

// Marks the days `walk` reads. What it reads of the trade and the tables is
// read first into locals: a byte stored may alias anything, so a field read
// after one would be read again.
void mark_reads(const Plan& c, const std::vector<CurveTable>& tables, std::vector<std::vector<std::uint8_t>>& used) {
    const std::int32_t dref = tables[c.discount].reference;
    const std::int32_t pref = tables[c.projection].reference;
    std::uint8_t* const dused = used[c.discount].data();
    std::uint8_t* const pused = used[c.projection].data();
    const IndexReads& reads = *c.reads;
    // Marked from several threads at once: every writer stores the same 1.
    const auto mark = [](std::uint8_t* used_days, std::int32_t offset) {
        std::atomic_ref<std::uint8_t>(used_days[std::size_t(offset)]).store(1, std::memory_order_relaxed);
    };
    const std::span<const FixedFlowRecord> fixed(c.fixed, c.fixed_count);
    const std::span<const FloatCouponRecord> floating(c.floating, c.float_count);
    for (const FixedFlowRecord& flow : fixed) {
        const std::int32_t pay = flow.pay;
        if (pay > dref) mark(dused, pay - dref);
    }
    for (const FloatCouponRecord& r : floating) {
        const FloatCouponRecord record = r;
        if (record.pay <= dref) continue;
        if (!projected(record, pref, reads)) {
            // A coupon whose fixing is known reads its pay day on the tables,
            // a seasoned overnight one its window's end and the days its
            // projected part may resume from (the first kResumeDays of every
            // projection table, marked once per table: see mark_resume_days).
            mark(dused, record.pay - dref);
            if (record.due == INT32_MIN && record.end > pref) mark(pused, record.end - pref);
            continue;
        }
        mark(dused, record.pay - dref);
        mark(pused, record.start - pref);
        mark(pused, record.end - pref);
    }
}

// Marks the days a seasoned overnight coupon's projected part may resume
// from, for every coupon projecting off the table at once: a superset of
// what each reads, and only evaluated factors more.
void mark_resume_days(std::vector<std::uint8_t>& used) {
    std::fill_n(used.begin(), std::min(used.size(), std::size_t(kResumeDays)), std::uint8_t(1));
}

// The fixings of one index on every day of a range, read from the context's
// store once per pass: seasoned overnight coupons compound hundreds of
// realised days each, and look them up here instead of in the store.
struct FixingTable {
    std::string_view index;
    std::int32_t first = 0;
    std::int32_t end = 0;  // one past the last day
    std::size_t coupons = 0;
    std::vector<std::optional<ActiveReal>> values;  // by day - first
};

// The tables in front of a source: a day a table covers and holds answers
// from it; everything else (a missing fixing included, so a past miss is
// recorded as before) goes to the source.
class TabledFixings final : public market::FixingSource {
public:
    TabledFixings(std::span<const FixingTable> tables, const market::FixingSource& inner)
        : tables_(tables), inner_(inner) {}

    std::optional<ActiveReal> fixing(std::string_view index, Date date) const override {
        if (auto tabled = from_table(index, date)) return tabled;
        return inner_.fixing(index, date);
    }
    std::optional<ActiveReal> unpublished_fixing(std::string_view index, Date date) const override {
        if (auto tabled = from_table(index, date)) return tabled;
        return inner_.unpublished_fixing(index, date);
    }
    bool is_materialized(std::string_view index, Date date) const override {
        return inner_.is_materialized(index, date);
    }

private:
    std::optional<ActiveReal> from_table(std::string_view index, Date date) const {
        // A coupon asks with the same text day after day: the table it found
        // last is tried first, by address.
        const FixingTable* table = last_ != nullptr && last_text_ == index.data() ? last_ : nullptr;
        for (std::size_t i = 0; table == nullptr && i < tables_.size(); ++i) {
            if (tables_[i].index == index) table = &tables_[i];
        }
        if (table != nullptr) {
            last_ = table;
            last_text_ = index.data();
            const std::int32_t day = date.serial();
            if (day >= table->first && day < table->end && !table->values.empty()) {
                if (const auto& value = table->values[std::size_t(day - table->first)]) return value;
            }
        }
        return std::nullopt;
    }

    std::span<const FixingTable> tables_;
    const market::FixingSource& inner_;
    // One source serves one coupon walk on one thread.
    mutable const FixingTable* last_ = nullptr;
    mutable const char* last_text_ = nullptr;
};

// The next business day after each business day of a range on one calendar,
// stepped once for the passes that read that range: a seasoned overnight
// coupon walks its realised days through it instead of asking the calendar
// day by day.
struct BusinessDaySteps {
    const calendars::Calendar* calendar = nullptr;
    std::int32_t first = INT32_MAX;
    std::int32_t end = INT32_MIN;  // one past the last day stepped from
    // By day - first; 0 where the day was not stepped from. None until stepped.
    std::shared_ptr<const std::vector<std::int32_t>> next;
    const calendars::CalendarHandle* handle = nullptr;  // the calendar's, held by a coupon of the pass

    // The calendar's next business day after `day`, none past the date range.
    std::optional<Date> after(Date day) const {
        const std::int32_t d = day.serial();
        if (d >= first && d < end && next && (*next)[std::size_t(d - first)] != 0) {
            return Date::from_serial((*next)[std::size_t(d - first)]).value();
        }
        auto moved = calendar->add_business_days(day, 1);
        return moved ? std::optional<Date>(*moved) : std::nullopt;
    }
};

// What a recording needs of the running products' steps, found once per
// pass: each step's fixing's place among the tabled inputs and its w / (1 +
// r w), and how many steps up to each have no place (no tabled fixing, or
// one without a tape slot or place).
struct StepPartials {
    std::vector<std::uint32_t> place;     // by step
    std::vector<double> ratio;            // by step
    std::vector<double> rate;             // by step: the tabled fixing
    std::vector<std::uint32_t> unplaced;  // by step + 1, running

    bool places(std::size_t begin, std::size_t end, std::size_t gaps = 0) const {
        return end < unplaced.size() && unplaced[end] - unplaced[begin] == gaps;
    }
};

// The realised days of a compounded overnight coupon whose daily rule
// started before the reference date, compounded in plain numbers: the
// product, its weights, the day the projected part resumes from, and the
// rates read with d product / d r = product x w / (1 + r w) each. Off the
// recording thread a rate without a tape slot (a fixing missing from the
// tables, projected) makes the part unusable there: it is redone on the
// recording thread.
struct RealisedDays {
    double product = 1.0;
    double total = 0.0;
    Date resume;
    std::vector<ActiveReal> rates;
    std::vector<double> shares;
    bool complete = true;
    // Instead of `rates` and `shares` when every realised fixing has its
    // place: d product / d r is product x `partials->ratio` on the steps
    // [begin, end), the last one's with its own weight.
    const StepPartials* partials = nullptr;
    std::size_t begin = 0;
    std::size_t end = 0;
    double last_ratio = 0.0;
};

RealisedDays realised_days(const cashflows::OvernightCompoundedCoupon& coupon,
                           const cashflows::DailyObservationRule& rule, const curves::YieldCurve& projection,
                           const market::FixingSource& fixings, const BusinessDaySteps& steps,
                           const DailyCompoundingTable* compounding, bool need_slots,
                           std::span<const ActiveReal* const> tabled = {}, const StepPartials* partials = nullptr) {
    const Date reference = projection.reference_date();
    // The days before the reference date are realised, and the reference
    // date itself once its fixing is stored.
    Date stop = reference;
    if (reference < rule.window_end && fixings.fixing(coupon.index, reference)) {
        if (auto after = reference.add_days(1)) stop = *after;
    }
    RealisedDays out;
    // The days the period opens on before its first observation compound
    // nothing but count in the annualisation.
    const double lead = cashflows::unobserved_lead(coupon);
    out.total = lead;
    // The product and weights come from the running products, the days
    // they lack added one by one, and a recording still reads each fixing
    // for its slot, d product / d r = product x w / (1 + r w).
    const cashflows::PublicationCut cut(coupon, reference);
    if (const auto running = compounding ? compounding->compound(*rule.first, rule.window_end, stop)
                                         : std::nullopt) {
        out.product = running->product;
        out.total = lead + running->total;
        out.resume = running->resume;
        // The days the table lacks are read as the coupon reads them (the
        // store asked, a miss noted, the rate projected) and enter the
        // product in place of their 1.
        std::vector<ActiveReal> gap_rates;
        gap_rates.reserve(running->gaps_end - running->gaps_begin);
        for (std::size_t g = running->gaps_begin; g < running->gaps_end; ++g) {
            const Date day = compounding->day(compounding->gap(g));
            const ActiveReal& r = gap_rates.emplace_back(cashflows::daily_rate(
                coupon, day, compounding->gap_end(*running, g), &projection, &fixings, cut));
            out.product = out.product * (1.0 + r.value() * compounding->gap_weight(*running, g));
        }
        // Off any recording the fixings' slots are of no use.
        const bool slots = need_slots || active_tape_or_null() != nullptr;
        if (slots && gap_rates.empty() && partials != nullptr && partials->places(running->begin, running->end)) {
            const double w = running->last_weight;
            out.partials = partials;
            out.begin = running->begin;
            out.end = running->end;
            out.last_ratio = w / (1.0 + partials->rate[running->end - 1] * w);
            return out;
        }
        if (slots) {
            out.rates.reserve(running->end - running->begin);
            out.shares.reserve(running->end - running->begin);
        }
        std::size_t g = running->gaps_begin;
        for (std::size_t k = running->begin; slots && k < running->end; ++k) {
            // What `fixings` answers from its tables, found once per pass.
            const ActiveReal* r = k < tabled.size() ? tabled[k] : nullptr;
            std::optional<ActiveReal> read;
            if (g < running->gaps_end && compounding->gap(g) == k) {
                r = &gap_rates[g++ - running->gaps_begin];
            } else if (r == nullptr) {
                read = fixings.fixing(coupon.index, compounding->day(k));
                // The store changed under the pass: walk the days as they are.
                if (!read) return realised_days(coupon, rule, projection, fixings, steps, nullptr, need_slots);
                r = &*read;
            }
            if (r->has_slot()) {
                const double w = k + 1 == running->end ? running->last_weight : compounding->weight(k);
                out.rates.push_back(*r);
                out.shares.push_back(out.product * (w / (1.0 + r->value() * w)));
            } else if (need_slots) {
                out.complete = false;
            }
        }
        return out;
    }
    Date d = *rule.first;
    while (d < rule.window_end && d < stop) {
        const Date e = std::min(rule.window_end, steps.after(d).value_or(rule.window_end));
        const double w = rule.day_count.year_fraction(d, e);
        const ActiveReal r = cashflows::daily_rate(coupon, d, e, &projection, &fixings, cut);
        const double factor = 1.0 + r.value() * w;
        out.product = out.product * factor;
        if (r.has_slot()) {
            out.rates.push_back(r);
            out.shares.push_back(w / factor);
        } else if (need_slots) {
            out.complete = false;
        }
        out.total += w;
        d = e;
    }
    out.resume = d;
    for (double& share : out.shares) share *= out.product;
    return out;
}

// The coupon rate from its realised days: the projected days from `resume`
// telescope into one ratio of discount factors, as the coupon computes it.
ActiveReal seasoned_overnight_rate(const cashflows::OvernightCompoundedCoupon& coupon,
                                   const cashflows::DailyObservationRule& rule, const curves::YieldCurve& projection,
                                   const RealisedDays& realised) {
    double total = realised.total;
    ActiveReal product = linearized(realised.product, realised.rates, realised.shares);
    if (realised.resume < rule.window_end) {
        total += rule.day_count.year_fraction(realised.resume, rule.window_end);
        const ActiveReal df_end = projection.discount(rule.window_end);
        product = product * (projection.discount(realised.resume) / df_end);
    }
    const ActiveReal compounded =
        total > 0.0 ? (product - ActiveReal(1.0)) / ActiveReal(total) : ActiveReal(0.0);
    return coupon.gearing * compounded + coupon.spread;
}

// The tape inputs of the tabled fixings, each given a place in the chunks'
// arrays of d value / d fixing, so coupons that share a fixing add up there
// instead of listing it once each.
class FixingPlaces {
public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    explicit FixingPlaces(std::span<const FixingTable> tables) {
        std::uint32_t low = UINT32_MAX;
        std::uint32_t high = 0;
        for (const FixingTable& table : tables) {
            for (const auto& value : table.values) {
                if (!value || !value->has_slot()) continue;
                low = std::min(low, value->slot());
                high = std::max(high, value->slot());
                inputs_.push_back(*value);
            }
        }
        // The tables register their fixings one after another, so their
        // slots are nearly contiguous; a scattered set is left to the lists.
        if (inputs_.empty() || std::size_t(high - low) >= 4 * inputs_.size() + 64) {
            inputs_.clear();
            return;
        }
        first_ = low;
        place_.assign(std::size_t(high - low) + 1, kNone);
        for (std::size_t i = 0; i < inputs_.size(); ++i) place_[inputs_[i].slot() - low] = std::uint32_t(i);
    }

    std::uint32_t of(const ActiveReal& fixing) const {
        const std::uint32_t slot = fixing.slot();
        return slot >= first_ && slot - first_ < place_.size() ? place_[slot - first_] : kNone;
    }
    std::size_t size() const { return inputs_.size(); }
    const ActiveReal& input(std::size_t place) const { return inputs_[place]; }

private:
    std::uint32_t first_ = 0;
    std::vector<std::uint32_t> place_;  // by slot - first_
    std::vector<ActiveReal> inputs_;    // by place
};

// What a chunk of a recorded pass owes the tape beyond its factors: d value
// / d fixing in the reporting currency for each realised fixing a seasoned
// coupon read, by place for the tabled ones, else listed in trade order.
struct FixingPartials {
    std::vector<double> by_place;
    std::vector<ActiveReal> fixings;
    std::vector<double> partials;

    void add(const FixingPlaces& places, const ActiveReal& fixing, double partial) {
        if (const std::uint32_t place = places.of(fixing); place != FixingPlaces::kNone) {
            by_place[place] += partial;
        } else {
            fixings.push_back(fixing);
            partials.push_back(partial);
        }
    }
};

// The business-day steps of a rule's calendar, if the pass tabled them.
const BusinessDaySteps* steps_for(std::span<const BusinessDaySteps> steps, const cashflows::DailyObservationRule& rule) {
    for (const BusinessDaySteps& step : steps) {
        if (step.calendar == rule.calendar.get()) return &step;
    }
    return nullptr;
}

// The running products of a coupon's index on its rule's calendar and day
// count, if the pass built them.
const DailyCompoundingTable* compounding_for(std::span<const std::shared_ptr<const DailyCompoundingTable>> tables,
                                             std::string_view index, const cashflows::DailyObservationRule& rule) {
    for (const auto& table : tables) {
        if (table->serves(index, rule.calendar.get(), rule.day_count)) return table.get();
    }
    return nullptr;
}

// A seasoned daily-rule overnight coupon, when `item` is one.
const cashflows::DailyObservationRule* seasoned_rule(const cashflows::AnyCashflow& item, Date reference) {
    const auto* on = std::get_if<cashflows::OvernightCompoundedCoupon>(&item);
    const auto* rule = on ? std::get_if<cashflows::DailyObservationRule>(&on->observations) : nullptr;
    return rule != nullptr && rule->first && *rule->first < reference ? rule : nullptr;
}

// Calls visit(j) for each coupon from `first` on that the tables do not
// serve, in order, stopping at the first projected one when the coupons are
// ordered and nothing is materialised. A recording's general path takes the
// coupons resetting today of the trades it values (`today_on_tables` false).
template <class Visit>
void for_general_in(std::span<const FloatCouponRecord> floating, bool ordered, std::uint32_t first,
                    std::int32_t dref, std::int32_t pref, const IndexReads& reads, bool today_on_tables,
                    const Visit& visit) {
    for (std::size_t j = first; j < floating.size(); ++j) {
        const FloatCouponRecord& r = floating[j];
        if (r.pay <= dref) continue;
        if (projected(r, pref, reads)) {
            if (ordered && !reads.materialized) break;
            continue;
        }
        if (today_on_tables && fixed_today(r, pref, reads)) continue;
        visit(j);
    }
}

template <class Visit>
void for_general_coupons(const CompiledSwap& c, std::uint32_t first, std::int32_t dref, std::int32_t pref,
                         const IndexReads& reads, bool today_on_tables, const Visit& visit) {
    for_general_in(c.floating, c.ordered, first, dref, pref, reads, today_on_tables, visit);
}

// The same over a trade's plan: its records alone.
template <class Visit>
void for_general_records(const Plan& c, std::uint32_t first, std::int32_t dref, std::int32_t pref,
                         bool today_on_tables, const Visit& visit) {
    for_general_in({c.floating, c.float_count}, c.ordered, first, dref, pref, *c.reads, today_on_tables, visit);
}

// The derivatives one trade's coupons owe, gathered before any is added to
// the chunk's arrays, so a trade that cannot be valued by hand leaves none.
struct PendingPartials {
    std::vector<std::pair<std::size_t, double>> factors;  // (place in the factor arrays, d value / d factor)
    // A compact seasoned coupon's realised fixings, owed before `fixings`:
    // d value / d product times d product / d r on each of its steps.
    const RealisedDays* realised = nullptr;
    double by_product = 0.0;
    std::vector<std::pair<ActiveReal, double>> fixings;

    void clear() {
        factors.clear();
        realised = nullptr;
        fixings.clear();
    }
};

// A seasoned overnight coupon's d value / d product, from its payment's
// weighted factor `w` x `df`, with the derivatives its projected part owes
// the projection factors where it resumes (`ps`) and at the window's end
// (`pe`): d value / d realised product, what its realised fixings are owed.
double owe_seasoned_factors(PendingPartials& pending, const CurveTable& p, double w, double df, double gearing,
                            double days, double realised_product, bool projects, Date resume, Date window_end,
                            double ps, double pe) {
    const double by_product = days > 0.0 ? w * df * gearing / days : 0.0;
    if (!projects) return by_product;
    // d (start / end) / d end = -(1 / end) x (start / end), taken as two
    // quotients: the end factor squared underflows long before either leaves
    // the doubles.
    const double by_start = by_product * realised_product / pe;
    pending.factors.emplace_back(p.index(resume.serial()), by_start);
    pending.factors.emplace_back(p.index(window_end.serial()), -by_start * (ps / pe));
    return by_product * (ps / pe);
}

// Adds the pending fixings' derivatives to `owed`, in the order they were read.
// A step without a place is a day the store lacks, owed by its projection.
void owe_fixings(const PendingPartials& pending, const FixingPlaces& places, FixingPartials& owed) {
    if (const RealisedDays* r = pending.realised) {
        const StepPartials& steps = *r->partials;
        for (std::size_t k = r->begin; k + 1 < r->end; ++k) {
            if (steps.place[k] == FixingPlaces::kNone) continue;
            owed.by_place[steps.place[k]] += pending.by_product * (r->product * steps.ratio[k]);
        }
        if (steps.place[r->end - 1] != FixingPlaces::kNone) {
            owed.by_place[steps.place[r->end - 1]] += pending.by_product * (r->product * r->last_ratio);
        }
    }
    for (const auto& [fixing, partial] : pending.fixings) owed.add(places, fixing, partial);
}

// Adds a trade's pending derivatives to its chunk's: d value / d factor to
// `grad`, d value / d fixing to `owed`.
void owe_pending(const PendingPartials& pending, double* grad, const FixingPlaces& places, FixingPartials& owed) {
    for (const auto& [at, partial] : pending.factors) grad[at] += partial;
    owe_fixings(pending, places, owed);
}

// The coupons of a compiled swap the tables do not serve, valued off the
// recording thread with their derivatives taken by hand, when each is a term
// coupon whose reset is read from the store or the trade's first coupon,
// seasoned overnight with its realised days compounded beforehand: d value /
// d factor for each pay day and projected window end go into the chunk's
// per-(curve, day) array, d value / d fixing into `owed`, each times
// `weight`. The value is the one general_coupons records, operation for
// operation, so recorded and plain passes total alike. None when a coupon is
// of another kind, a day lies outside the tables, a fixing is missing or has
// no tape slot, a coupon's terms carry slots of their own, or the trade's
// value (`walked`, what the tables gave, plus these coupons) is not finite:
// the coupons are then recorded on the calling thread.
std::optional<double> general_by_hand(const CompiledSwap& c, std::uint32_t first, const RealisedDays* realised,
                                      const CurveTable& d, const CurveTable& p,
                                      market::RecordingFixingSource& recording, const market::FixingSource& source,
                                      const IndexReads& reads, double walked, double weight,
                                      double* grad, const FixingPlaces& places, FixingPartials& owed,
                                      PendingPartials& pending) {
    pending.clear();
    const double scale = c.side * c.float_scale;
    const Date pref = p.handle->reference_date();
    bool ok = true;
    double total = 0.0;
    for_general_coupons(c, first, d.reference, p.reference, reads, false, [&](std::size_t j) {
        if (!ok) return;
        const FloatCouponRecord& r = c.floating[j];
        const cashflows::AnyCashflow& item = (*c.items)[j];
        if (r.pay > d.last) {
            ok = false;
            return;
        }
        const double df = d.handle->discount(Date::from_serial(r.pay).value()).value();
        const double w = weight * scale * r.accrual;
        double rate = 0.0;
        if (const auto* ibor = std::get_if<cashflows::IborCoupon>(&item)) {
            // As rate_with_carry reads a reset that is due.
            if (!ibor->fixing_date || ibor->gearing.has_slot() || ibor->spread.has_slot()) {
                ok = false;
                return;
            }
            const Date fixing_date = *ibor->fixing_date;
            const std::optional<ActiveReal> fixed = market::stored_reset(source, ibor->index, fixing_date, pref);
            if (!fixed || !fixed->has_slot()) {
                ok = false;
                return;
            }
            rate = ibor->gearing.value() * fixed->value() + ibor->spread.value();
            pending.fixings.emplace_back(*fixed, w * df * ibor->gearing.value());
        } else if (const auto* rule = seasoned_rule(item, pref);
                   rule != nullptr && j == first && realised != nullptr && realised->complete) {
            // As seasoned_overnight_rate compounds it.
            const auto& coupon = std::get<cashflows::OvernightCompoundedCoupon>(item);
            if (coupon.gearing.has_slot() || coupon.spread.has_slot()) {
                ok = false;
                return;
            }
            double days = realised->total;
            double product = realised->product;
            const bool projects = realised->resume < rule->window_end;
            double ps = 1.0;
            double pe = 1.0;
            if (projects) {
                if (realised->resume.serial() < p.reference || rule->window_end.serial() > p.last) {
                    ok = false;
                    return;
                }
                days += rule->day_count.year_fraction(realised->resume, rule->window_end);
                pe = p.handle->discount(rule->window_end).value();
                ps = p.handle->discount(realised->resume).value();
                product = product * (ps / pe);
            }
            const double gearing = coupon.gearing.value();
            const double compounded = days > 0.0 ? (product - 1.0) / days : 0.0;
            rate = gearing * compounded + coupon.spread.value();
            const double by_realised = owe_seasoned_factors(pending, p, w, df, gearing, days, realised->product,
                                                            projects, realised->resume, rule->window_end, ps, pe);
            if (realised->partials != nullptr) {
                pending.realised = realised;
                pending.by_product = by_realised;
            }
            for (std::size_t i = 0; i < realised->rates.size(); ++i) {
                pending.fixings.emplace_back(realised->rates[i], by_realised * realised->shares[i]);
            }
        } else {
            ok = false;
            return;
        }
        total = total + (rate * r.accrual) * df;
        pending.factors.emplace_back(d.index(r.pay), w * rate);
    });
    if (!ok || recording.take_first_past_miss()) return std::nullopt;
    const double value = scale * total;
    const double local = walked + value;
    if (!std::isfinite(local) || !std::isfinite(local * weight)) return std::nullopt;
    owe_pending(pending, grad, places, owed);
    return value;
}

// The derivatives of a trade's coupons whose fixing is known, valued on the
// tables by the walk, as general_by_hand takes them for such a coupon: d value
// / d factor for its payment's factor, d value / d fixing for its fixing's
// tape input (today's, read once per pass, or an earlier one's as `source`
// answers). False, adding nothing, when an earlier fixing has no input there
// or not the value the walk read: the coupons then take the general path.
template <class SourceOf>
bool known_by_hand(const Plan& c, std::uint32_t first, const CurveTable& d, const CurveTable& p, double weight,
                   const FixingTable* table, const SourceOf& source_of, double* grad, const FixingPlaces& places,
                   FixingPartials& owed, PendingPartials& pending) {
    pending.clear();
    const double scaled = weight * (c.side * c.float_scale);
    const IndexReads& reads = *c.reads;
    const Date reference = p.handle->reference_date();
    bool ok = true;
    for_known_coupons(*c.swap, first, d.reference, p.reference, reads, [&](std::size_t j, const KnownFixing& fixing) {
        if (!ok) return;
        const FloatCouponRecord& r = c.floating[j];
        ActiveReal input = reads.today_input;
        if (!fixing.today) {
            // The index's fixing table answers as the source would, without
            // asking it (the coupon reads its fixing under the swap's index).
            std::optional<ActiveReal> stored;
            if (table != nullptr && r.due >= table->first && r.due < table->end && !table->values.empty()) {
                stored = table->values[std::size_t(r.due - table->first)];
            }
            if (!stored) {
                const auto& coupon = std::get<cashflows::IborCoupon>((*c.swap->items)[j]);
                stored = market::stored_reset(source_of(), coupon.index, Date::from_serial(r.due).value(), reference);
            }
            if (!stored || !stored->has_slot() || stored->value() != fixing.value) {
                ok = false;
                return;
            }
            input = *stored;
        }
        const double rate = c.gearing * fixing.value + c.spread;
        const double w = scaled * r.accrual;
        pending.factors.emplace_back(d.index(r.pay), w * rate);
        pending.fixings.emplace_back(input, w * d.factor(r.pay) * c.gearing);
    });
    if (!ok) return false;
    owe_pending(pending, grad, places, owed);
    return true;
}

// A projection factor on the tables, or off the curve on a day they did not
// evaluate.
double projection_factor(const CurveTable& p, Date day) {
    const std::int32_t at = day.serial();
    if (at >= p.reference && at <= p.last) {
        if (const double tabled = p.factor(at); tabled != 0.0) return tabled;
    }
    return p.handle->discount(day).value();
}

// The running products a trade's seasoned overnight coupons compound on:
// its route's, on its swap's calendar and day count; none when the swap's
// coupons are not all observed day by day or the pass built none.
const DailyCompoundingTable* running_for(const Plan& c) {
    if (c.daily_calendar == nullptr) return nullptr;
    for (const DailyCompoundingTable* running : c.reads->running) {
        if (running->steps_on(c.daily_calendar->get(), c.daily_day_count)) return running;
    }
    return nullptr;
}

// A seasoned overnight coupon observed day by day, from its record, as
// realised_days compounds it and seasoned_overnight_rate rates it: its
// realised steps, the annualising days, the product with the projected part,
// that part's factors and the rate, a realised day the store lacks
// projected. None when a realised day lies outside the running products, or
// one the store lacks is due and the context refuses to project it.
struct SeasonedCoupon {
    DailyCompoundingTable::Realised realised;
    double days = 0.0;
    double product = 1.0;
    double realised_product = 1.0;  // of the realised days alone, those the store lacks projected
    bool projects = false;
    double ps = 1.0;  // the projection factor where the projected part resumes
    double pe = 1.0;  // and at the window's end
    double rate = 0.0;
};

// A realised day the store lacks, projected as daily_rate projects it: at
// the forward from the reference date over as many days as its window, the
// end `e` of that span, its year fraction and the factors it reads.
struct ProjectedGap {
    double rate = 0.0;
    double weight = 0.0;  // of the day in the coupon's product
    Date e;
    double tau = 0.0;
    double at_reference = 1.0;
    double at_end = 1.0;
};

ProjectedGap projected_window(const CurveTable& p, Date a, Date b, time::DayCountFraction day_count) {
    const Date reference = p.handle->reference_date();
    ProjectedGap out;
    out.e = b <= reference ? reference.add_days(b - a).value_or(reference) : b;
    out.tau = day_count.year_fraction(reference, out.e);
    if (out.tau <= 0.0) return out;
    out.at_reference = projection_factor(p, reference);
    out.at_end = projection_factor(p, out.e);
    out.rate = (out.at_reference / out.at_end - 1.0) / out.tau;
    return out;
}

ProjectedGap projected_gap(const DailyCompoundingTable& running, const DailyCompoundingTable::Realised& realised,
                           std::size_t g, const CurveTable& p, time::DayCountFraction day_count) {
    ProjectedGap out = projected_window(p, running.day(running.gap(g)), running.gap_end(realised, g), day_count);
    out.weight = running.gap_weight(realised, g);
    return out;
}

std::optional<SeasonedCoupon> seasoned_coupon(const Plan& c, std::uint32_t j, const CurveTable& p,
                                              const DailyCompoundingTable& running, bool today_realised) {
    const FloatCouponRecord& r = c.floating[j];
    const Date reference = p.handle->reference_date();
    const Date window_end = Date::from_serial(r.end).value();
    Date stop = reference;
    if (reference < window_end && today_realised) {
        if (auto after = reference.add_days(1)) stop = *after;
    }
    const auto realised = running.compound(Date::from_serial(r.start).value(), window_end, stop);
    if (!realised) return std::nullopt;
    SeasonedCoupon out;
    out.realised = *realised;
    out.days = c.leads[j] + realised->total;
    out.product = realised->product;
    if (realised->gaps_begin != realised->gaps_end) {
        // The days the store lacks: a published one is projected only where
        // the context allows it (else the general path refuses it).
        const IndexReads& reads = *c.reads;
        std::int32_t unpublished_from = reads.unpublished_from;
        if (c.publication_calendar != reads.publication_calendar ||
            (c.publication_calendar != nullptr && c.publication_lag != reads.publication_lag)) {
            unpublished_from = c.publication_calendar == nullptr
                                   ? p.reference
                                   : indices::first_unpublished_day(*c.publication_calendar, c.publication_lag,
                                                                    reference).serial();
        }
        const std::vector<double>* whole = nullptr;
        for (std::size_t i = 0; i < reads.gap_rates.size(); ++i) {
            if (reads.running[i] == &running) whole = &reads.gap_rates[i];
        }
        for (std::size_t g = realised->gaps_begin; g < realised->gaps_end; ++g) {
            const std::size_t step = running.gap(g);
            if (running.day(step).serial() < unpublished_from && !reads.projects_past) return std::nullopt;
            if (whole != nullptr && running.whole_gap(*realised, g)) {
                out.product = out.product * (1.0 + (*whole)[g] * running.weight(step));
                continue;
            }
            const ProjectedGap gap = projected_gap(running, *realised, g, p, c.daily_day_count);
            out.product = out.product * (1.0 + gap.rate * gap.weight);
        }
    }
    out.realised_product = out.product;
    out.projects = realised->resume < window_end;
    if (out.projects) {
        out.days += time::DayCountFraction(c.daily_day_count).year_fraction(realised->resume, window_end);
        out.pe = projection_factor(p, window_end);
        out.ps = projection_factor(p, realised->resume);
        out.product = out.product * (out.ps / out.pe);
    }
    const double compounded = out.days > 0.0 ? (out.product - 1.0) / out.days : 0.0;
    out.rate = c.gearing * compounded + c.spread;
    return out;
}

// Whether a record is a seasoned overnight coupon: its first observed day
// lies before the reference date.
bool seasoned_record(const FloatCouponRecord& r, std::int32_t reference) {
    return r.due == INT32_MIN && r.start < reference;
}

// The coupons of a compiled swap the tables do not serve, in plain numbers,
// when each is a seasoned overnight coupon observed day by day whose realised
// days its route's running products compound: the value general_coupons
// gives, operation for operation, from the trade's records alone, with the
// days that follow and the payment read on the tables. None otherwise (a
// term coupon, a missing fixing due and not projected): general_coupons values them.
std::optional<double> seasoned_by_hand(const Plan& c, std::uint32_t first, const CurveTable& d, const CurveTable& p) {
    const DailyCompoundingTable* running = running_for(c);
    if (running == nullptr) return std::nullopt;
    bool ok = true;
    double total = 0.0;
    for_general_records(c, first, d.reference, p.reference, true, [&](std::size_t j) {
        const FloatCouponRecord& r = c.floating[j];
        if (!ok || !seasoned_record(r, p.reference) || r.pay > d.last) {
            ok = false;
            return;
        }
        const auto coupon = seasoned_coupon(c, std::uint32_t(j), p, *running, c.reads->reads_today);
        if (!coupon) {
            ok = false;
            return;
        }
        total = total + (coupon->rate * r.accrual) * d.factor(r.pay);
    });
    if (!ok) return std::nullopt;
    return (c.side * c.float_scale) * total;
}

// The coupons of a compiled swap the tables do not serve, off the recording
// thread with their derivatives taken by hand, when they are one seasoned
// overnight coupon observed day by day whose every realised fixing has its
// place: what general_by_hand gives and owes for it, operation for
// operation, from the trade's records alone. Whether today's fixing is
// realised is read in the index's fixing table. None otherwise
// (general_by_hand then tries the coupons as they are).
std::optional<double> seasoned_by_hand_recorded(const Plan& c, std::uint32_t first, const CurveTable& d,
                                                const CurveTable& p, const StepPartials* partials, double walked,
                                                double weight, double* grad, const FixingPlaces& places,
                                                FixingPartials& owed, PendingPartials& pending) {
    const DailyCompoundingTable* running = running_for(c);
    const FixingTable* fixings = c.reads->fixings;
    const std::int32_t pref = p.reference;
    if (running == nullptr || partials == nullptr || !c.plain_terms || fixings == nullptr ||
        fixings->values.empty() || pref < fixings->first || pref >= fixings->end) {
        return std::nullopt;
    }
    // general_by_hand values a seasoned overnight coupon only as the first
    // coupon it visits (today's resets included), with nothing after it.
    std::uint32_t visited = 0;
    bool first_visited = false;
    for_general_records(c, first, d.reference, pref, false, [&](std::size_t j) {
        first_visited = first_visited || j == first;
        ++visited;
    });
    const FloatCouponRecord& r = c.floating[first];
    if (visited != 1 || !first_visited || !seasoned_record(r, pref) || r.pay > d.last) return std::nullopt;
    const bool today_realised = fixings->values[std::size_t(pref - fixings->first)].has_value();
    const auto coupon = seasoned_coupon(c, first, p, *running, today_realised);
    if (!coupon) return std::nullopt;
    const DailyCompoundingTable::Realised& steps = coupon->realised;
    if (!partials->places(steps.begin, steps.end, steps.gaps_end - steps.gaps_begin)) return std::nullopt;
    const Date window_end = Date::from_serial(r.end).value();
    if (coupon->projects && (steps.resume.serial() < pref || window_end.serial() > p.last)) {
        return std::nullopt;
    }
    // As realised_days lists the realised fixings when each has its place.
    RealisedDays realised;
    realised.product = coupon->realised_product;
    realised.partials = partials;
    realised.begin = coupon->realised.begin;
    realised.end = coupon->realised.end;
    const double last_weight = coupon->realised.last_weight;
    realised.last_ratio = last_weight / (1.0 + partials->rate[realised.end - 1] * last_weight);
    // As general_by_hand takes the derivatives.
    pending.clear();
    const double scale = c.side * c.float_scale;
    const double df = d.factor(r.pay);
    const double w = weight * scale * r.accrual;
    pending.realised = &realised;
    pending.by_product = owe_seasoned_factors(pending, p, w, df, c.gearing, coupon->days, realised.product,
                                              coupon->projects, coupon->realised.resume, window_end, coupon->ps,
                                              coupon->pe);
    // A day the store lacks owes its rate's projection factors, as the
    // quotient's two ends (see owe_seasoned_factors).
    for (std::size_t g = steps.gaps_begin; g < steps.gaps_end; ++g) {
        const ProjectedGap gap = projected_gap(*running, steps, g, p, c.daily_day_count);
        if (gap.tau <= 0.0) continue;
        if (gap.e.serial() > p.last) return std::nullopt;
        const double by_rate = pending.by_product * (realised.product * (gap.weight / (1.0 + gap.rate * gap.weight)));
        const double by_reference = by_rate / (gap.at_end * gap.tau);
        pending.factors.emplace_back(p.index(pref), by_reference);
        pending.factors.emplace_back(p.index(gap.e.serial()), -by_reference * (gap.at_reference / gap.at_end));
    }
    double total = 0.0;
    total = total + (coupon->rate * r.accrual) * df;
    pending.factors.emplace_back(d.index(r.pay), w * coupon->rate);
    const double value = scale * total;
    const double local = walked + value;
    if (!std::isfinite(local) || !std::isfinite(local * weight)) return std::nullopt;
    owe_pending(pending, grad, places, owed);
    pending.clear();
    return value;
}

// The coupons of a compiled swap the tables do not serve, on the general
// path with the swap's side and notional: a past reset from the store, a
// realised overnight day compounded one by one. A past reset the store does
// not hold is refused unless the context allows projecting it.
std::expected<ActiveReal, PositionError> general_coupons(const CompiledSwap& c, const curves::YieldCurve& discount,
                                                         const curves::YieldCurve& projection,
                                                         const market::MarketContext& ctx, const IndexReads& reads,
                                                         std::span<const FixingTable> fixing_tables,
                                                         std::span<const BusinessDaySteps> steps,
                                                         std::span<const std::shared_ptr<const DailyCompoundingTable>> compounding,
                                                         std::uint32_t first_general, bool today_on_tables,
                                                         const RealisedDays* first_realised = nullptr) {
    const std::int32_t dref = discount.reference_date().serial();
    const std::int32_t pref = projection.reference_date().serial();
    market::RecordingFixingSource recording(*ctx.fixings, discount.reference_date());
    const TabledFixings source(fixing_tables, recording);
    ActiveReal total(0.0);
    for_general_coupons(c, first_general, dref, pref, reads, today_on_tables, [&](std::size_t j) {
        const FloatCouponRecord& r = c.floating[j];
        const cashflows::AnyCashflow& item = (*c.items)[j];
        const ActiveReal rate = std::visit(
            [&](const auto& coupon) -> ActiveReal {
                using Coupon = std::decay_t<decltype(coupon)>;
                if constexpr (std::is_same_v<Coupon, cashflows::OvernightCompoundedCoupon>) {
                    if (const auto* rule = seasoned_rule(item, projection.reference_date())) {
                        if (j == first_general && first_realised != nullptr && first_realised->complete &&
                            first_realised->partials == nullptr) {
                            return seasoned_overnight_rate(coupon, *rule, projection, *first_realised);
                        }
                        if (const BusinessDaySteps* step = steps_for(steps, *rule)) {
                            const RealisedDays realised =
                                realised_days(coupon, *rule, projection, source, *step,
                                              compounding_for(compounding, coupon.index, *rule), false);
                            return seasoned_overnight_rate(coupon, *rule, projection, realised);
                        }
                    }
                    return cashflows::rate_with_carry(coupon, &projection, &source, std::nullopt).rate;
                } else if constexpr (std::is_same_v<Coupon, cashflows::IborCoupon>) {
                    return cashflows::rate_with_carry(coupon, &projection, &source, std::nullopt).rate;
                } else {
                    panic("a compiled swap holds a coupon that is neither a term nor an overnight coupon");
                }
            },
            item);
        const Date pay = Date::from_serial(r.pay).value();
        total = total + (rate * ActiveReal(r.accrual)) * discount.discount(pay);
    });
    if (!ctx.allow_projected_past_resets) {
        if (auto miss = recording.take_first_past_miss()) {
            return std::unexpected(
                PositionError::pricing(market::PricingError::missing_rate_fixing(miss->index, miss->date)));
        }
    }
    return ActiveReal(c.side * c.float_scale) * total;
}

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

// Rows of doubles in a buffer borrowed from the calling thread for one pass
// and handed back after it (a pass nested in another takes a fresh one).
class GradientRows {
public:
    GradientRows(std::size_t rows, std::size_t width)
        : buffer_(std::exchange(kept(), {})), rows_(rows), width_(width) {
        buffer_.resize(std::max(buffer_.size(), rows * width));
    }
    ~GradientRows() {
        // Kept only while modest, so a thread that once valued a huge book
        // does not hold its memory for good.
        if (buffer_.size() <= kKeptDoubles) kept() = std::move(buffer_);
    }
    GradientRows(const GradientRows&) = delete;
    GradientRows& operator=(const GradientRows&) = delete;

    std::size_t rows() const { return rows_; }
    double* row(std::size_t k) { return buffer_.data() + k * width_; }
    // Row `k`, zeroed; each row is zeroed by the chunk that fills it.
    double* zeroed(std::size_t k) {
        std::fill_n(row(k), width_, 0.0);
        return row(k);
    }

private:
    static constexpr std::size_t kKeptDoubles = std::size_t{4} << 20;  // 32 MB
    static std::vector<double>& kept() {
        thread_local std::vector<double> buffer;
        return buffer;
    }
    std::vector<double> buffer_;
    std::size_t rows_;
    std::size_t width_;
};

// Each chunk is a task of its own, so a region of a few large chunks (a
// recorded pass cuts 16) spreads them one by one over the threads.
template <class Body>
void for_chunks(std::size_t chunks, bool fan_out, const Body& body) {
    if (!fan_out) {
        for (std::size_t k = 0; k < chunks; ++k) body(k);
        return;
    }
    core::run_in_pool([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, chunks, 1),
            [&](const tbb::blocked_range<std::size_t>& range) {
                for (std::size_t k = range.begin(); k < range.end(); ++k) body(k);
            },
            tbb::simple_partitioner());
    });
}

// Values trades one by one on a copy of a context that notes, trade by
// trade, the curve keys each asks for; the copy values as the context does.
class ReadsNoted {
public:
    explicit ReadsNoted(const market::MarketContext& ctx) : ctx_(ctx) {}

    PricedTrade priced(const Trade& trade, CurveKeys& reads) {
        if (!watched_) watched_.emplace(ctx_);
        watched_->keys_read = std::make_shared<market::CurveKeysRead>();
        PricedTrade out = trade.priced(*watched_);
        const std::set<std::string> keys = watched_->keys_read->keys();
        reads = std::make_shared<const std::vector<std::string>>(keys.begin(), keys.end());
        watched_->keys_read.reset();
        return out;
    }

private:
    const market::MarketContext& ctx_;
    std::optional<market::MarketContext> watched_;  // made for the first trade valued one by one
};

}  // namespace

std::expected<ForwardPass, PositionError> compiled_forward(const LiveTrades& trades,
                                                           std::string_view reporting_ccy,
                                                           const market::MarketContext& ctx, Rows rows,
                                                           const PassReuse* reuse) {
    return compiled_forward(std::span<const LiveTrades>(&trades, 1), reporting_ccy, ctx, rows, reuse);
}

std::expected<ForwardPass, PositionError> compiled_forward(std::span<const LiveTrades> books,
                                                           std::string_view reporting_ccy,
                                                           const market::MarketContext& ctx, Rows rows,
                                                           const PassReuse* reuse) {
    auto reporting = currency(reporting_ccy);
    if (!reporting) return std::unexpected(std::move(reporting.error()));
    // The live trades in book then booking order, gathered on the pool in
    // blocks of slots: each block counts its live trades (all of them in a
    // book with no removed trade), then lists them from where the blocks
    // before it end.
    std::size_t live = 0;
    for (const LiveTrades& book : books) live += book.size();
    const bool fan_out = live >= kParallelThreshold;
    struct SlotBlock {
        std::span<const std::optional<Trade>> slots;
        bool all_live = false;
        std::size_t at = 0;  // its live trades, then where they start
    };
    std::vector<SlotBlock> blocks;
    std::vector<std::size_t> book_block_ends;
    for (const LiveTrades& book : books) {
        const std::span<const std::optional<Trade>> slots = book.slots();
        const bool all_live = slots.size() == book.size();
        for (std::size_t s = 0; s < slots.size(); s += kSlotsPerBlock) {
            blocks.push_back({slots.subspan(s, std::min(kSlotsPerBlock, slots.size() - s)), all_live});
        }
        book_block_ends.push_back(blocks.size());
    }
    for_chunks(blocks.size(), fan_out, [&](std::size_t k) {
        const auto& slots = blocks[k].slots;
        blocks[k].at = blocks[k].all_live ? slots.size()
                                          : std::size_t(std::ranges::count_if(
                                                slots, [](const auto& slot) { return slot.has_value(); }));
    });
    std::vector<std::size_t> book_ends;
    std::size_t n = 0;
    for (std::size_t b = 0, k = 0; b < books.size(); ++b) {
        for (; k < book_block_ends[b]; ++k) n += std::exchange(blocks[k].at, n);
        book_ends.push_back(n);
    }
    std::vector<const Trade*> trades(n);
    for_chunks(blocks.size(), fan_out, [&](std::size_t k) {
        std::size_t at = blocks[k].at;
        for (const std::optional<Trade>& slot : blocks[k].slots) {
            if (blocks[k].all_live || slot) trades[at++] = &*slot;
        }
    });
    const bool taped = active_tape_or_null() != nullptr;
    // Rows taken over, and the reads of trades noted, only without a
    // recording: a kept row carries no sensitivity. A kept compiled swap is
    // neither planned nor walked, and its curves are read for no other.
    const bool keeping = reuse != nullptr && !taped && reuse->previous != nullptr && reuse->keep.size() == n &&
                         reuse->previous->size() == n;
    const auto is_kept = [&](std::size_t t) { return keeping && reuse->keep[t] != 0; };
    const bool note_reads = reuse != nullptr && !taped && reuse->reads != nullptr;
    // The trades valued are listed apart from those keeping their rows, so
    // nothing below passes over a kept one; `place` gives a trade valued its
    // place in the list of all (a trade values alike in any list).
    const std::size_t count = n;
    std::vector<std::size_t> places_of;  // empty: every trade is valued, in place
    if (keeping) {
        std::vector<const Trade*> valued;
        for (std::size_t t = 0; t < count; ++t) {
            if (is_kept(t)) continue;
            places_of.push_back(t);
            valued.push_back(trades[t]);
        }
        trades = std::move(valued);
        n = trades.size();
    }
    const auto place = [&](std::size_t t) { return places_of.empty() ? t : places_of[t]; };
    const std::size_t chunk = std::max(kMinChunk, (n + (taped ? kMaxRecordedChunks : kMaxChunks) - 1) /
                                                      (taped ? kMaxRecordedChunks : kMaxChunks));
    const std::size_t chunks = (n + chunk - 1) / chunk;
    const auto chunk_end = [&](std::size_t k) { return std::min(n, (k + 1) * chunk); };

    // Instruments are built (and compiled) once per trade, in parallel on a
    // cold book, and what the walk reads is copied out; a build failure is
    // reported by the per-trade path, in order. Each chunk writes its own
    // trades' plans (a zero one for a trade without a compiled swap), lists
    // the routes they take in the order it first meets them, and counts the
    // records they read.
    const auto plan_storage = std::make_unique_for_overwrite<Plan[]>(n);
    const std::span<Plan> plans(plan_storage.get(), n);
    std::vector<std::vector<RouteUse>> chunk_routes(chunks);
    std::vector<std::size_t> chunk_reads(chunks, 0);
    ForwardPass pass{ActiveReal(0.0), {}};
    const bool keep_rows = rows == Rows::kept;
    // Kept rows stay where they are: the rows of the trades valued are
    // written over the rows taken out of the pass before.
    if (keeping && keep_rows) pass.rows = std::move(*reuse->previous);
    const std::vector<TradeAttribution>* kept_rows = !keeping ? nullptr : keep_rows ? &pass.rows : reuse->previous;
    for_chunks(chunks, fan_out, [&](std::size_t k) {
        const TapeSuspension plain;
        std::vector<std::uint32_t> use_of;  // by route id: its place in the chunk's list
        std::size_t reads = 0;
        for (std::size_t t = k * chunk; t < chunk_end(k); ++t) {
            if (t + kLookAhead < n) trades[t + kLookAhead]->prefetch_compiled();
            const Trade& trade = *trades[t];
            Plan& plan = plans[t];
            plan = Plan{};
            if (!trade.depends_on_market() && trade.compiled(ctx) == nullptr) (void)trade.resolve(ctx);
            const CompiledSwap* swap = trade.compiled(ctx);
            if (swap == nullptr) continue;
            plan.swap = swap;
            plan.fixed = swap->fixed.data();
            plan.floating = swap->floating.data();
            plan.fixed_count = std::uint32_t(swap->fixed.size());
            plan.float_count = std::uint32_t(swap->floating.size());
            plan.side = swap->side;
            plan.strike = swap->strike;
            plan.float_scale = swap->float_scale;
            plan.gearing = swap->gearing;
            plan.spread = swap->spread;
            plan.route = swap->route;
            plan.last_day = swap->last_day;
            plan.keyed = swap->keyed;
            plan.ordered = swap->ordered;
            plan.daily_calendar = swap->keyed ? swap->daily_calendar : nullptr;
            plan.daily_day_count = swap->daily_day_count.kind();
            plan.plain_terms = swap->plain_terms;
            plan.leads = swap->leads.data();
            plan.publication_calendar = swap->publication_calendar;
            plan.publication_lag = swap->publication_lag;
            reads += plan.fixed_count + 3 * std::size_t(plan.float_count);
            if (plan.route >= use_of.size()) use_of.resize(plan.route + 1, kNoUse);
            std::uint32_t& use = use_of[plan.route];
            if (use == kNoUse) {
                use = std::uint32_t(chunk_routes[k].size());
                chunk_routes[k].push_back({plan.route, t, plan.last_day});
            }
            RouteUse& used = chunk_routes[k][use];
            used.last_day = std::max(used.last_day, plan.last_day);
        }
        chunk_reads[k] = reads;
    });

    // Routes and curves, each resolved once; a route that does not resolve
    // leaves its trades to the per-trade path, which reports why.
    std::vector<Route> routes;
    std::deque<IndexReads> index_reads;  // one per route
    std::vector<CurveTable> tables;
    std::vector<CurrencyRate> rates;
    std::optional<market::MarketContext> watched;  // made for the first route whose reads are noted
    const auto table_of = [&](const curves::SharedCurve& curve) {
        for (std::size_t i = 0; i < tables.size(); ++i) {
            if (tables[i].handle.get() == curve.get()) return std::uint16_t(i);
        }
        CurveTable& table = tables.emplace_back();
        table.handle = curve;
        table.reference = curve->reference_date().serial();
        return std::uint16_t(tables.size() - 1);
    };
    // The chunks' lists in chunk order meet each route where the list of
    // trades first takes it, so curves and currencies are numbered as a walk
    // in trade order would number them.
    for (const RouteUse& use : std::views::join(chunk_routes)) {
        const Plan& plan = plans[use.first];
        if (plan.route >= routes.size()) routes.resize(plan.route + 1);
        Route& route = routes[plan.route];
        if (!route.resolved) {
            route.resolved = true;
            auto inputs = ctx.resolve_inputs(route_factors(plan.route));
            if (inputs) {
                route.ok = true;
                if (note_reads) {
                    if (!watched) watched.emplace(ctx);
                    watched->keys_read = std::make_shared<market::CurveKeysRead>();
                    (void)watched->resolve_inputs(route_factors(plan.route));
                    const std::set<std::string> keys = watched->keys_read->keys();
                    route.keys = std::make_shared<const std::vector<std::string>>(keys.begin(), keys.end());
                    watched->keys_read.reset();
                }
                route.discount = table_of(inputs->discount);
                route.projection = inputs->projection ? table_of(*inputs->projection) : route.discount;
                const time::Currency ccy = plan.swap->currency;
                std::size_t c = 0;
                while (c < rates.size() && rates[c].ccy != ccy) ++c;
                if (c == rates.size()) {
                    rates.push_back({ccy, ctx.fx.convert(1.0, ccy, *reporting)});
                    if (rates.back().rate) rates.back().weight = rates.back().rate->value();
                }
                route.currency = std::uint16_t(c);
                // Every trade of a route reads the same index.
                route.reads = std::uint32_t(index_reads.size());
                IndexReads& reads = index_reads.emplace_back();
                reads.projects_past = ctx.allow_projected_past_resets;
                reads.projection = route.projection;
                reads.unpublished_from = tables[route.projection].reference;
                if (plan.swap->publication_calendar != nullptr) {
                    reads.publication_calendar = plan.swap->publication_calendar;
                    reads.publication_lag = plan.swap->publication_lag;
                    reads.unpublished_from = indices::first_unpublished_day(
                        *reads.publication_calendar, reads.publication_lag,
                        Date::from_serial(reads.unpublished_from).value()).serial();
                }
                if (!ctx.fixings->empty()) {
                    reads.series = ctx.fixings->series(plan.swap->index);
                    reads.today = tables[route.projection].reference;
                    const Date today = Date::from_serial(reads.today).value();
                    reads.held_today = reads.series.holds(today);
                    reads.materialized = ctx.fixings->has_materialized();
                    if (reads.materialized) {
                        if (const auto last = reads.series.last_materialized()) reads.last_materialized = last->serial();
                    }
                    reads.index = plan.swap->index;
                    reads.past_known = ctx.fixings->plain_reads_repeat();
                    if (reads.held_today && !taped) {
                        if (auto fixed = market::stored_reset(*ctx.fixings, plan.swap->index, today, today)) {
                            reads.today_fixing = fixed->value();
                        }
                    }
                    if (!taped) reads.reads_today = ctx.fixings->fixing(plan.swap->index, today).has_value();
                }
            }
        }
        if (!route.ok) continue;
        CurveTable& d = tables[route.discount];
        CurveTable& p = tables[route.projection];
        d.last = std::max(d.last, use.last_day);
        p.last = std::max(p.last, use.last_day);
    }
    // With a recording, today's fixing is read as its tape input, after the
    // curves have registered theirs, so it lies among the fixings the pass
    // tables below; one the store gained after it was armed has none, and
    // stays with the general path.
    for (IndexReads& reads : index_reads) {
        if (!taped || !reads.held_today) continue;
        const Date today = Date::from_serial(reads.today).value();
        if (auto fixed = market::stored_reset(*ctx.fixings, reads.index, today, today); fixed && fixed->has_slot()) {
            reads.today_fixing = fixed->value();
            reads.today_input = *fixed;
        }
    }
    // Each trade takes its route's curves, or the per-trade path.
    std::vector<char> uncompiled(n);
    for_chunks(chunks, fan_out, [&](std::size_t k) {
        for (std::size_t t = k * chunk; t < chunk_end(k); ++t) {
            Plan& plan = plans[t];
            if (plan.swap) {
                const Route& route = routes[plan.route];
                if (route.ok) {
                    plan.discount = route.discount;
                    plan.projection = route.projection;
                    plan.currency = route.currency;
                    plan.reads = &index_reads[route.reads];
                } else {
                    plan.swap = nullptr;
                }
            }
            uncompiled[t] = plan.swap == nullptr;
        }
    });

    // One factor per (curve, day), evaluated plain in parallel.
    std::size_t days = 0;
    std::vector<std::pair<std::size_t, std::size_t>> tasks;  // (table, first day)
    for (std::size_t i = 0; i < tables.size(); ++i) {
        CurveTable& table = tables[i];
        table.offset = days;
        if (table.last < table.reference) continue;
        table.value.assign(std::size_t(table.last - table.reference + 1), 0.0);
        days += table.value.size();
        for (std::size_t first = 0; first < table.value.size(); first += kDaysPerTask) tasks.emplace_back(i, first);
    }
    // A list that reads few of those days (a book of a few thousand swaps
    // against curves read over decades) marks the days it reads, a pass over
    // its records far cheaper than a curve evaluation per day, and only those
    // are evaluated; the others stay at zero and are never read.
    constexpr std::size_t kReadsPerDayForDense = 8;
    std::size_t reads = 0;
    for (const std::size_t chunk_count : chunk_reads) reads += chunk_count;
    std::vector<std::vector<std::uint8_t>> used;
    if (reads < kReadsPerDayForDense * days) {
        used.resize(tables.size());
        for (std::size_t i = 0; i < tables.size(); ++i) used[i].assign(tables[i].value.size(), 0);
        for (const Route& route : routes) {
            if (route.ok) mark_resume_days(used[route.projection]);
        }
        for_chunks(chunks, fan_out, [&](std::size_t k) {
            for (std::size_t t = k * chunk; t < chunk_end(k); ++t) {
                if (plans[t].swap) mark_reads(plans[t], tables, used);
            }
        });
    }
    for_chunks(tasks.size(), fan_out && tasks.size() > 1, [&](std::size_t k) {
        const TapeSuspension plain;
        CurveTable& table = tables[tasks[k].first];
        const std::size_t end = std::min(table.value.size(), tasks[k].second + kDaysPerTask);
        const Date first = Date::from_serial(table.reference + std::int32_t(tasks[k].second)).value();
        if (used.empty()) {
            table.handle->discount_run(first, std::span(table.value).subspan(tasks[k].second, end - tasks[k].second));
            return;
        }
        for (std::size_t i = tasks[k].second; i < end; ++i) {
            if (!used[tasks[k].first][i]) continue;
            table.value[i] = table.handle->discount(Date::from_serial(table.reference + std::int32_t(i)).value()).value();
        }
    });

    // The walk: values per trade, and with a recording, d value / d factor
    // per chunk in the reporting currency. The rows are laid out meanwhile,
    // on one more task: the first, which the calling thread takes up at once
    // (a hundred thousand rows are megabytes of fresh memory) while the
    // other threads take up the chunks, the longest tasks of the pass.
    std::vector<double> values(n, 0.0);
    std::vector<std::uint32_t> general(n, kNoCoupon);  // the first coupon the tables do not serve
    const auto known_storage = std::make_unique_for_overwrite<KnownCoupons[]>(taped ? n : 0);
    const std::span<KnownCoupons> known(known_storage.get(), taped ? n : 0);
    // d value / d factor per chunk, one row of `days` each, in a buffer the
    // calling thread keeps from pass to pass: megabytes that would otherwise
    // be mapped and faulted in afresh by every recorded pass.
    GradientRows grads(taped ? chunks : 0, taped ? days : 0);
    for_chunks(chunks + 1, fan_out, [&](std::size_t task) {
        if (task == 0) {
            if (keep_rows && !keeping) {
                pass.rows.resize(count, TradeAttribution{TradeId(), ActiveReal(0.0), ActiveReal(0.0), *reporting});
            }
            return;
        }
        const std::size_t k = task - 1;
        const TapeSuspension plain;
        double* grad = nullptr;
        if (taped) {
            grad = grads.zeroed(k);
        }
        const std::size_t end = chunk_end(k);
        for (std::size_t t = k * chunk; t < std::min(end, k * chunk + kLookAhead); ++t) prefetch_records(plans[t]);
        for (std::size_t t = k * chunk; t < end; ++t) {
            if (t + kLookAhead < end) prefetch_records(plans[t + kLookAhead]);
            const Plan& plan = plans[t];
            if (taped) known[t].first = kNoCoupon;
            if (!plan.swap) continue;
            std::uint32_t rest = kNoCoupon;
            const CurveTable& d = tables[plan.discount];
            const CurveTable& p = tables[plan.projection];
            values[t] = taped ? walk<true>(plan, d, p, rest, rates[plan.currency].weight, grad, &known[t])
                              : walk<false>(plan, d, p, rest);
            general[t] = rest;
        }
    });

    // The realised days seasoned coupons read, by index, once per pass: each
    // chunk gathers the ranges its trades read, merged in chunk order.
    std::vector<std::vector<FixingTable>> chunk_fixings(chunks);
    std::vector<std::vector<BusinessDaySteps>> chunk_steps(chunks);
    std::vector<std::vector<CompoundingRange>> chunk_compounding(chunks);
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
    std::vector<FixingTable> fixing_tables;
    std::vector<BusinessDaySteps> steps;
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
    // Worth it once several coupons share an index; a few read the store directly.
    constexpr std::size_t kTabledCoupons = 8;
    for (FixingTable& table : fixing_tables) {
        if (table.coupons < kTabledCoupons || table.first >= table.end) continue;
        table.values.resize(std::size_t(table.end - table.first));
        for (std::int32_t day = table.first; day < table.end; ++day) {
            table.values[std::size_t(day - table.first)] = ctx.fixings->fixing(table.index, Date::from_serial(day).value());
        }
    }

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
    std::vector<std::shared_ptr<const DailyCompoundingTable>> compounding;
    for (auto& table : built) {
        if (table) compounding.push_back(std::move(table));
    }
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
    // With a recording, each step's fixing as the fixing tables hold it (with
    // its tape slot), found once per pass rather than once per coupon and day.
    std::vector<std::vector<const ActiveReal*>> step_fixings(taped ? compounding.size() : 0);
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
    const auto tabled_steps = [&](const DailyCompoundingTable* running) -> std::span<const ActiveReal* const> {
        for (std::size_t i = 0; i < step_fixings.size(); ++i) {
            if (compounding[i].get() == running) return step_fixings[i];
        }
        return {};
    };

    // With a recording, the realised days of each trade's first seasoned
    // overnight coupon are compounded on the pool (their rates carry the
    // slots the tables registered), and the coupons the tables do not serve
    // are valued there too, their derivatives taken by hand into the chunk's
    // arrays; what cannot be is recorded below, on the calling thread. Each
    // chunk lists its trades' realised days in trade order: only seasoned
    // overnight coupons have any, so nothing the size of the list is built.
    using TradeRealised = std::pair<std::size_t, RealisedDays>;
    std::vector<std::vector<TradeRealised>> realised(taped ? chunks : 0);
    const auto realised_of = [&](std::size_t t) -> const RealisedDays* {
        const std::vector<TradeRealised>& list = realised[t / chunk];
        const auto at = std::ranges::lower_bound(list, t, {}, &TradeRealised::first);
        return at != list.end() && at->first == t ? &at->second : nullptr;
    };
    std::vector<std::uint8_t> by_hand(taped ? n : 0, 0);
    std::vector<double> rest_values(n, 0.0);
    std::vector<FixingPartials> owed(taped ? chunks : 0);
    const FixingPlaces places(taped ? std::span<const FixingTable>(fixing_tables) : std::span<const FixingTable>());
    // Each running product's steps as the recording reads them, so a
    // coupon's realised fixings are owed straight from its range of steps.
    std::vector<StepPartials> step_partials(step_fixings.size());
    for (std::size_t i = 0; i < step_partials.size(); ++i) {
        const DailyCompoundingTable& running = *compounding[i];
        StepPartials& out = step_partials[i];
        out.place.assign(running.steps(), FixingPlaces::kNone);
        out.ratio.assign(running.steps(), 0.0);
        out.rate.assign(running.steps(), 0.0);
        out.unplaced.assign(running.steps() + 1, 0);
        for (std::size_t k = 0; k < running.steps(); ++k) {
            const ActiveReal* r = k < step_fixings[i].size() ? step_fixings[i][k] : nullptr;
            const std::uint32_t place = r != nullptr && r->has_slot() ? places.of(*r) : FixingPlaces::kNone;
            out.unplaced[k + 1] = out.unplaced[k] + (place == FixingPlaces::kNone ? 1 : 0);
            if (place == FixingPlaces::kNone) continue;
            const double w = running.weight(k);
            out.place[k] = place;
            out.rate[k] = r->value();
            out.ratio[k] = w / (1.0 + r->value() * w);
        }
    }
    const auto partials_of = [&](const DailyCompoundingTable* running) -> const StepPartials* {
        for (std::size_t i = 0; i < step_partials.size(); ++i) {
            if (compounding[i].get() == running) return &step_partials[i];
        }
        return nullptr;
    };
    if (taped) {
        for_chunks(chunks, fan_out, [&](std::size_t k) {
            const TapeSuspension plain;
            owed[k].by_place.assign(places.size(), 0.0);
            PendingPartials pending;
            for (std::size_t t = k * chunk; t < chunk_end(k); ++t) {
                const Plan& plan = plans[t];
                if (KnownCoupons& on_tables = known[t]; on_tables.first != kNoCoupon) {
                    // A value the pass cannot take leaves its trade to the
                    // per-trade path, with no derivative here.
                    const double weight = rates[plan.currency].weight;
                    if (!std::isfinite(values[t]) || !std::isfinite(values[t] * weight)) continue;
                    if (on_tables.count == 1 && !on_tables.past) {
                        grads.row(k)[on_tables.at] += on_tables.by_factor;
                        owed[k].add(places, plan.reads->today_input, on_tables.by_fixing);
                        continue;
                    }
                    std::optional<market::RecordingFixingSource> recording;
                    std::optional<TabledFixings> source;
                    const auto source_of = [&]() -> const market::FixingSource& {
                        if (!source) {
                            recording.emplace(*ctx.fixings, tables[plan.projection].handle->reference_date());
                            source.emplace(fixing_tables, *recording);
                        }
                        return *source;
                    };
                    if (known_by_hand(plan, on_tables.first, tables[plan.discount], tables[plan.projection], weight,
                                      plan.keyed ? plan.reads->fixings : nullptr, source_of, grads.row(k), places,
                                      owed[k], pending)) {
                        continue;
                    }
                    // Left to the general path with the rest of the trade's
                    // coupons, as if the walk had not valued them.
                    values[t] = on_tables.walked;
                    general[t] = on_tables.first;
                    on_tables.first = kNoCoupon;
                }
                if (general[t] == kNoCoupon || !plan.swap) continue;
                const CurveTable& d = tables[plan.discount];
                const CurveTable& p = tables[plan.projection];
                if (!std::isfinite(values[t])) continue;
                if (const auto value = seasoned_by_hand_recorded(plan, general[t], d, p, partials_of(running_for(plan)),
                                                                 values[t], rates[plan.currency].weight, grads.row(k),
                                                                 places, owed[k], pending)) {
                    rest_values[t] = *value;
                    by_hand[t] = 1;
                    continue;
                }
                const curves::YieldCurve& projection = *p.handle;
                market::RecordingFixingSource recording(*ctx.fixings, projection.reference_date());
                const TabledFixings source(fixing_tables, recording);
                const auto& item = (*plan.swap->items)[general[t]];
                const auto* rule = seasoned_rule(item, projection.reference_date());
                const BusinessDaySteps* step = rule ? steps_for(steps, *rule) : nullptr;
                const RealisedDays* seasoned = nullptr;
                if (step != nullptr) {
                    const auto& coupon = std::get<cashflows::OvernightCompoundedCoupon>(item);
                    const DailyCompoundingTable* running = compounding_for(compounding, coupon.index, *rule);
                    seasoned = &realised[k]
                                .emplace_back(t, realised_days(coupon, *rule, projection, source, *step, running,
                                                               true, tabled_steps(running), partials_of(running)))
                                .second;
                }
                const auto value = general_by_hand(*plan.swap, general[t], seasoned, d, p, recording, source,
                                                   *plan.reads, values[t], rates[plan.currency].weight,
                                                   grads.row(k), places, owed[k], pending);
                if (!value) continue;
                rest_values[t] = *value;
                by_hand[t] = 1;
            }
        });
    }

    // Without a recording the seasoned coupons are valued on the pool too;
    // with one they are recorded below, on the calling thread.
    std::vector<std::vector<std::pair<std::size_t, PositionError>>> rest_errors;
    std::vector<std::uint8_t> rest_failed(taped ? 0 : n, 0);
    if (!taped) {
        rest_errors.resize(chunks);
        for_chunks(chunks, fan_out, [&](std::size_t k) {
            for (std::size_t t = k * chunk; t < chunk_end(k); ++t) {
                const Plan& plan = plans[t];
                if (general[t] == kNoCoupon || !plan.swap || !std::isfinite(values[t])) continue;
                const CurveTable& d = tables[plan.discount];
                const CurveTable& p = tables[plan.projection];
                if (const auto by_hand = seasoned_by_hand(plan, general[t], d, p)) {
                    rest_values[t] = *by_hand;
                    continue;
                }
                auto rest = general_coupons(*plan.swap, *tables[plan.discount].handle, *tables[plan.projection].handle,
                                            ctx, *plan.reads, fixing_tables, steps, compounding, general[t], true);
                if (rest) {
                    rest_values[t] = rest->value();
                } else {
                    rest_errors[k].emplace_back(t, std::move(rest.error()));
                    rest_failed[t] = 1;
                }
            }
        });
    }

    // Single-name CDS, valued name by name from shared integrals.
    const CdsPass cds = compiled_cds(trades, uncompiled, *reporting, ctx, fan_out);

    // The rows of the trades the pass valued, on the pool: its value in the
    // reporting currency when that is finite, its exchange rate known and
    // nothing is left to record. A ready trade's whole local value and its
    // value in the reporting currency take the places of its walked value and
    // its other coupons', which nothing reads again; `ready` holds its
    // currency's place plus one, so the totals below need not read its plan.
    std::vector<std::uint16_t> ready(n, 0);
    std::span<double> locals(values);
    std::span<double> bases(rest_values);
    for_chunks(chunks, fan_out, [&](std::size_t k) {
        // Realised days valued by hand are not read again: freed here, on
        // the pool, rather than one by one on the calling thread.
        if (taped) std::erase_if(realised[k], [&](const TradeRealised& entry) { return by_hand[entry.first] != 0; });
        for (std::size_t t = k * chunk; t < chunk_end(k); ++t) {
            const Plan& plan = plans[t];
            if (!plan.swap || !std::isfinite(values[t])) continue;
            if (general[t] != kNoCoupon && (taped ? !by_hand[t] : rest_failed[t] != 0)) continue;
            const CurrencyRate& rate = rates[plan.currency];
            const double local = values[t] + (general[t] != kNoCoupon ? rest_values[t] : 0.0);
            if (!rate.rate || !std::isfinite(local)) continue;
            const double base = rate.ccy == *reporting ? local : local * rate.weight;
            if (!std::isfinite(base)) continue;
            locals[t] = local;
            bases[t] = base;
            ready[t] = std::uint16_t(plan.currency + 1);
            if (keep_rows) pass.rows[place(t)] = {TradeId(trades[t]->id()), ActiveReal(local), ActiveReal(base), rate.ccy};
        }
    });

    // A kept trade keeps what it read: it read the same again. A compiled
    // swap valued here read its route's curves.
    std::optional<ReadsNoted> noting;
    if (note_reads) {
        if (reuse->reads->size() != count) reuse->reads->assign(count, nullptr);
        for (std::size_t t = 0; t < n; ++t) {
            auto& reads = (*reuse->reads)[place(t)];
            reads.reset();
            if (plans[t].swap != nullptr) reads = routes[plans[t].route].keys;
        }
        noting.emplace(ctx);
    }
    ReadsNoted* one_by_one = noting ? &*noting : nullptr;

    // In trade order on the calling thread: the totals, and the coupons and
    // trades the pass could not value, recorded or reported as before.
    std::vector<ActiveReal> recorded;  // what the per-trade path recorded, with its weight
    std::vector<double> recorded_weights;
    std::vector<double> local_by_currency(rates.size(), 0.0);
    double total = 0.0;
    double book_total = 0.0;
    std::size_t book = 0;
    for (std::size_t at = 0, next = 0; at < count; ++at) {
        // Each book's rows sum in trade order, and the books' sums in book
        // order, as books valued one after another add up.
        while (at == book_ends[book]) {
            total += book_total;
            book_total = 0.0;
            ++book;
        }
        if (is_kept(at)) {
            book_total += (*kept_rows)[at].npv_base.value();
            continue;
        }
        const std::size_t t = next++;  // among the trades valued
        const Plan& plan = plans[t];
        const Trade& trade = *trades[t];
        if (ready[t]) {
            local_by_currency[ready[t] - 1] += locals[t];
            book_total += bases[t];
            continue;
        }
        if (plan.swap && std::isfinite(values[t])) {
            const CurrencyRate& rate = rates[plan.currency];
            double local = values[t];
            if (general[t] != kNoCoupon && (!taped || by_hand[t])) {
                if (!taped) {
                    for (auto& [failed, error] : rest_errors[t / chunk]) {
                        if (failed == t) return std::unexpected(std::move(error));
                    }
                }
                local += rest_values[t];
            } else if (general[t] != kNoCoupon) {
                auto rest = general_coupons(*plan.swap, *tables[plan.discount].handle,
                                            *tables[plan.projection].handle, ctx, *plan.reads, fixing_tables, steps,
                                            compounding, general[t], false, realised_of(t));
                if (!rest) return std::unexpected(std::move(rest.error()));
                local += rest->value();
                recorded.push_back(*rest);
                recorded_weights.push_back(rate.weight);
            }
            if (std::isfinite(local)) {
                if (!rate.rate) {
                    auto failed = ctx.fx.convert(local, rate.ccy, *reporting);
                    if (!failed) return std::unexpected(PositionError::fx(std::move(failed.error())));
                }
                const double base = rate.ccy == *reporting ? local : local * rate.weight;
                if (std::isfinite(base)) {
                    local_by_currency[plan.currency] += local;
                    book_total += base;
                    if (keep_rows) pass.rows[at] = {TradeId(trade.id()), ActiveReal(local), ActiveReal(base), rate.ccy};
                    continue;
                }
            }
            if (taped && general[t] != kNoCoupon && !by_hand[t]) {  // the per-trade path below records it afresh
                recorded.pop_back();
                recorded_weights.pop_back();
            }
        }
        if (!cds.served.empty() && cds.served[t]) {
            book_total += cds.base[t];
            if (keep_rows) {
                pass.rows[at] = {TradeId(trade.id()), ActiveReal(cds.local[t]), ActiveReal(cds.base[t]), cds.currency[t]};
            }
            continue;
        }
        // The per-trade path: an uncompiled trade, or one whose value
        // overflowed, reported as that path reports it.
        PricedTrade priced = one_by_one != nullptr ? one_by_one->priced(trade, (*reuse->reads)[at]) : trade.priced(ctx);
        if (!priced) return std::unexpected(std::move(priced.error()));
        auto [local, ccy] = std::move(*priced);
        auto base = in_reporting_currency(local, ccy, *reporting, ctx);
        if (!base) return std::unexpected(std::move(base.error()));
        book_total += base->value();
        if (taped) {
            recorded.push_back(*base);
            recorded_weights.push_back(1.0);
        }
        if (keep_rows) pass.rows[at] = {TradeId(trade.id()), local, *base, ccy};
    }
    total += book_total;
    if (cds.recorded) {
        recorded.push_back(*cds.recorded);
        recorded_weights.push_back(1.0);
    }
    if (!taped) {
        pass.total = ActiveReal(total);
        return pass;
    }

    // One statement for the whole pass: each curve's factors weighted by
    // their sensitivities (summed day by day, chunk by chunk in order), as
    // the curve records them; each realised fixing the coupons valued by hand
    // read; each exchange rate with the local value it converts; what the
    // per-trade path recorded.
    std::vector<double> summed(days, 0.0);
    const std::size_t day_blocks = (days + kDaysPerTask - 1) / kDaysPerTask;
    for_chunks(day_blocks, fan_out && day_blocks > 1, [&](std::size_t b) {
        const std::size_t end = std::min(days, (b + 1) * kDaysPerTask);
        for (std::size_t k = 0; k < grads.rows(); ++k) {
            const double* grad = grads.row(k);
            for (std::size_t i = b * kDaysPerTask; i < end; ++i) summed[i] += grad[i];
        }
    });
    std::vector<ActiveReal> factors;
    std::vector<double> partials;
    for (const CurveTable& table : tables) {
        if (table.value.empty()) continue;
        const std::span<const double> by_day(summed.data() + table.offset, table.value.size());
        factors.push_back(weighted_discounts(*table.handle, Date::from_serial(table.reference).value(), by_day));
        partials.push_back(1.0);
    }
    for (std::size_t c = 0; c < rates.size(); ++c) {
        if (rates[c].ccy == *reporting || !rates[c].rate || local_by_currency[c] == 0.0) continue;
        factors.push_back(*rates[c].rate);
        partials.push_back(local_by_currency[c]);
    }
    for (std::size_t place = 0; place < places.size(); ++place) {
        double partial = 0.0;
        for (const FixingPartials& chunk_owed : owed) partial += chunk_owed.by_place[place];
        if (partial == 0.0) continue;
        factors.push_back(places.input(place));
        partials.push_back(partial);
    }
    for (const FixingPartials& chunk_owed : owed) {
        factors.insert(factors.end(), chunk_owed.fixings.begin(), chunk_owed.fixings.end());
        partials.insert(partials.end(), chunk_owed.partials.begin(), chunk_owed.partials.end());
    }
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        factors.push_back(recorded[i]);
        partials.push_back(recorded_weights[i]);
    }
    pass.total = linearized(total, factors, partials);
    return pass;
}

}  // namespace zadezozad::analytics
