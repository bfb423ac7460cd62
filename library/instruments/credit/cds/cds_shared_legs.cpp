#include "instruments/credit/cds/cds_shared_legs.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "core/panic.hpp"
#include "instruments/credit/cds/cds_grid.hpp"
#include "instruments/credit/cds/cds_legs.hpp"
#include "instruments/credit/cds/discount_readings.hpp"
#include "instruments/credit/cds/segment_bends.hpp"
#include "statics/time/year_fraction_kinks.hpp"

namespace zadezozad::instruments::credit {

namespace {

using market::PricingError;

// What the contracts on one grid read per unit of notional (and of coupon
// for premium and accrual), by date; turned into indices once every date is known.
struct PremiumRead {
    double fraction;
    Date observed;
    Date paid;
};
// Exact: scale x (T(to) - T(from) - start_time x (C(to) - C(from))); half-period: scale x (C(to) - C(from)).
struct AccrualRead {
    Date from;
    Date to;
    double time_weight;     // of the first-moment sums
    double density_weight;  // of the density sums
    double scale;
    std::uint32_t from_at = 0, to_at = 0;  // where their running sums are
};
struct TermReads {
    bool protects = false;
    Date protection_from;
    Date protection_to;
    std::uint32_t protection_from_at = 0, protection_to_at = 0;  // where their running sums are
    std::size_t premium_begin = 0, premium_end = 0;
    std::size_t accrual_begin = 0, accrual_end = 0;
    // On a curve that bends between its nodes: the dates the grid's legs
    // read, ascending, in `own` (as dates, then as points).
    std::size_t own_begin = 0, own_end = 0;
    bool walks_own = false;  // the first of the grids reading these dates
    // Their values on the curves.
    double protection = 0.0, premium = 0.0, accrual = 0.0;
    // With partials: the summed weights of the contracts on these terms.
    double protection_weight = 0.0, coupon_weight = 0.0;
};

// An integral between two points whose sum several contracts read: its two
// integrals, and with partials the adjoints they gather.
struct Span {
    std::uint32_t from = 0, to = 0;
    SegmentIntegrals value;
    double density_adjoint = 0.0, elapsed_adjoint = 0.0;
};
constexpr std::uint32_t kNone = UINT32_MAX;

// Per-thread scratch, so a pass over many names does not allocate per name.
struct Scratch {
    // A bending discount curve's reading inside each segment a pass cuts at,
    // for every name cutting there; made afresh before the curve's date.
    DiscountReadings discount_readings;
    DiscountReadings::Reading fresh_reading;
    std::unordered_map<const CdsGrid*, std::uint32_t> term_of;
    std::vector<std::uint32_t> contract_terms;
    std::vector<std::optional<CdsSettlement>> settlements;  // by contract, while still to be paid
    std::vector<TermReads> terms;
    std::vector<PremiumRead> premiums;
    std::vector<AccrualRead> accruals;
    CdsReads reads;
    std::vector<Date> dates;  // survival read and integration ends
    std::vector<Date> paid;   // discount factors read off the points
    std::vector<Date> own_dates;
    std::unordered_map<std::uint64_t, std::uint32_t> own_of;  // a grid's dates, roughly, to the first grid reading them
    std::vector<std::uint32_t> own;  // the grids' own dates as points
    std::vector<std::uint32_t> own_piece;  // by own date: the span from the one before, none where the chain carries it
    std::vector<Date> points;
    std::vector<Date> nodes;  // of one curve at a time
    std::vector<Date> survival_read;
    std::vector<ActiveReal> survival;
    std::vector<double> q, lq, p, lp, t;
    // By point: the running sums over the chain (C: default density; T:
    // density x time), and the chain's segment ending there.
    std::vector<double> density, moment;
    std::vector<SegmentIntegrals> chain_segment;
    std::vector<std::uint8_t> chain;
    std::vector<std::uint32_t> chain_before, chain_after;  // the nearest chain point at or before / after
    // Off the chain, by point: the integrals from the chain point before and
    // to the one after, and their adjoints (four a point).
    std::vector<SegmentIntegrals> stub_in, stub_out;
    std::vector<double> stub_adjoint;
    std::vector<std::uint32_t> next_span;  // the span to the next point, by point
    std::vector<std::uint32_t> own_at;     // a point's place among one grid's own dates
    std::vector<Span> spans;
    std::vector<double> own_density, own_moment, own_density_adjoint, own_moment_adjoint;  // by own date
    std::vector<double> paid_factor;
    std::vector<std::uint8_t> marks;  // by day from the first date read
    std::vector<std::uint32_t> point_at, paid_at;
    std::vector<double> g_density, g_moment, g_q, g_p, g_paid;
    std::vector<double> g_day;  // a bending discount curve's, by day from the valuation date
    // The days it holds partials for, [first, end); the rest of it is nought
    // (each pass's are read back and cleared), so it is never refilled.
    std::size_t g_day_first = SIZE_MAX, g_day_end = 0;
    std::vector<Date> merged_dates;
    Date days_from;
    std::vector<Date> day_dates;  // by day from `days_from`, as far as read
    std::vector<double> merged_partials;
    std::vector<std::pair<std::uint32_t, double>> g_settlement;  // (paid index, weight) by settling contract
};

// Out of line, so a caller holds the thread's scratch by a plain reference;
// inlined, the compiler looks the thread-local up again after every call the
// caller makes.
[[gnu::noinline]] Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// Sorted (date, partial) pairs with equal dates summed.
void collapse(std::vector<Date>& dates, std::vector<double>& partials) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < dates.size(); ++i) {
        if (kept > 0 && dates[kept - 1] == dates[i]) {
            partials[kept - 1] += partials[i];
            continue;
        }
        dates[kept] = dates[i];
        partials[kept] = partials[i];
        ++kept;
    }
    dates.resize(kept);
    partials.resize(kept);
}

// Each table's own number, never reused, by which kept readings know it.
std::atomic<std::uint64_t> next_table_serial{1};

}  // namespace

SharedDiscount::SharedDiscount(const curves::YieldCurve& curve, Date last)
    : curve_(&curve),
      nodes_(curve.node_dates()),
      log_linear_(curve.log_linear_between_kinks()),
      serial_(next_table_serial.fetch_add(1, std::memory_order_relaxed)) {
    const Date first = curve.reference_date();
    if (!(first < last) || !curve.check_readable(first)) return;
    factors_.resize(std::size_t(last - first) + 1);
    curve.discount_run(first, factors_);
    logs_.reserve(factors_.size());
    for (const double f : factors_) logs_.push_back(std::log(f));
}

std::pair<double, double> SharedDiscount::at(Date date) const {
    const auto day = std::size_t(date - curve_->reference_date());
    if (day < factors_.size()) return {factors_[day], logs_[day]};
    const double factor = curve_->discount(date).value();
    return {factor, std::log(factor)};
}

bool integrals_shareable(const curves::DefaultTermStructure& survival, time::DayCountFraction protection_day_count) {
    // A wrapper (a scenario's shift, a roll) answers as the curve it wraps, so
    // contracts on a shifted or rolled market share integrals as on the base.
    return survival.hazard_flat_between_nodes() && time::runs_with_days(survival.day_count()) &&
           time::runs_with_days(protection_day_count);
}

std::expected<void, PricingError> value_sharing_integrals(std::span<const SharedCdsContract> contracts,
                                                          const curves::YieldCurve& discount,
                                                          const curves::DefaultTermStructure& survival,
                                                          bool partials, SharedCdsValues& out) {
    return value_sharing_integrals(contracts, SharedDiscount(discount, discount.reference_date()), survival, partials,
                                   out);
}

namespace {

// One pass of value_sharing_integrals, a step a member: the steps share the
// thread's scratch and the few figures set once (the valuation date, the
// first day marked, the counts).
class SharingPass {
public:
    SharingPass(std::span<const SharedCdsContract> contracts, const SharedDiscount& shared_discount,
                const curves::DefaultTermStructure& survival, bool partials, SharedCdsValues& out)
        : contracts_(contracts),
          shared_discount_(shared_discount),
          survival_(survival),
          partials_(partials),
          out_(out),
          s_(scratch()),
          day_count_(contracts.front().cds->protection_day_count),
          valuation_(shared_discount.curve().reference_date()),
          cut_anywhere_(shared_discount.log_linear()) {
        if (!cut_anywhere_) s_.discount_readings.bind(shared_discount.serial(), valuation_);
    }

    // Whether any contract reads a date at all.
    bool read_terms();
    void place_points();
    void integrate_chain();
    void walk_own_dates();
    void map_reads();
    void value_contracts();
    void seed_adjoints();
    void back_through_own();
    void back_along_chain();
    void collect_partials();

private:
    double years(Date d) const { return day_count_.year_fraction(valuation_, d); }
    std::uint32_t point(Date d) const { return s_.point_at[std::size_t(d - lo_)]; }
    std::uint32_t paid(Date d) const { return s_.paid_at[std::size_t(d - lo_)]; }
    // The date `day` days after the valuation date, kept by the thread as read.
    Date day_date(std::size_t day) const {
        if (s_.days_from != valuation_) {
            s_.days_from = valuation_;
            s_.day_dates.clear();
        }
        while (s_.day_dates.size() <= day) {
            s_.day_dates.push_back(valuation_.add_days(std::int64_t(s_.day_dates.size())).value());
        }
        return s_.day_dates[day];
    }
    SegmentIntegrals integrals(std::uint32_t a, std::uint32_t b) const {
        SegmentIntegrals v = segment_integrals(s_.p[a], s_.p[b], s_.q[a], s_.q[b], s_.lp[a], s_.lp[b], s_.lq[a],
                                               s_.lq[b], s_.t[b] - s_.t[a], s_.t[a]);
        if (!cut_anywhere_) {
            const DiscountReadings::Reading& bend = discount_bend(a, b);
            const auto [density, elapsed] = discount_gain_value(bend.bend, bend.moments, s_.q[a], s_.q[b], s_.lq[a],
                                                                s_.lq[b], s_.t[b] - s_.t[a], s_.t[a]);
            v.density.value += density;
            v.elapsed.value += elapsed;
        }
        return v;
    }
    // A discount curve bending between its nodes, read inside the segment
    // between two points (once for every name cutting there).
    const DiscountReadings::Reading& discount_bend(std::uint32_t a, std::uint32_t b) const {
        const Date from = s_.points[a];
        const Date to = s_.points[b];
        if (const DiscountReadings::Reading* kept = s_.discount_readings.find(from, to)) return *kept;
        DiscountReadings::Reading* reading = s_.discount_readings.store(from, to);
        if (reading == nullptr) reading = &s_.fresh_reading;
        reading->bend = read_discount_bend(to - from, from - valuation_, s_.p[a], s_.p[b], s_.lp[a], s_.lp[b],
                                           [&](std::int64_t k) {
            return shared_discount_.at(std::max(from.add_days(k).value(), valuation_));
        });
        reading->moments = discount_moments(reading->bend);
        return *reading;
    }
    DiscountGain discount_gain_between(std::uint32_t a, std::uint32_t b, const DiscountBend& bend) const {
        return discount_gain(bend, s_.q[a], s_.q[b], s_.lq[a], s_.lq[b], s_.t[b] - s_.t[a], s_.t[a]);
    }
    // Where each read finds its running sums: at its point on the chain, at
    // its grid's own date off it.
    double* density_sums() { return cut_anywhere_ ? s_.density.data() : s_.own_density.data(); }
    double* moment_sums() { return cut_anywhere_ ? s_.moment.data() : s_.own_moment.data(); }
    void spread_partials(const SegmentIntegrals& value, std::uint32_t a, std::uint32_t b, double density_adjoint,
                         double elapsed_adjoint);

    std::span<const SharedCdsContract> contracts_;
    const SharedDiscount& shared_discount_;
    const curves::DefaultTermStructure& survival_;
    bool partials_;
    SharedCdsValues& out_;
    Scratch& s_;
    time::DayCountFraction day_count_;
    Date valuation_;
    // A discount curve log-linear between its nodes integrates alike however
    // a segment is cut, so the contracts share the segments between every
    // date any of them reads. One that bends between its nodes is integrated
    // between the dates each contract reads itself, read as it bends inside
    // each segment: they share the chain of segments between the curves'
    // nodes, and each grid adds its own spans from its dates to the nodes
    // around them, so no contract's value depends on the others'; a segment's
    // reading of the curve is kept for every name cutting there.
    bool cut_anywhere_;
    Date lo_;  // the first day marked
    std::size_t k_points_ = 0;
    std::size_t stubbed_ = 0;  // points with stubs: all of them off a curve cut anywhere
    std::size_t k_own_ = 0;
};

// What the contracts on each grid read, as `CdsLegPlan::prepare` and
// `cds_npv` read it: once per grid, since contracts built on the same terms
// share theirs.
bool SharingPass::read_terms() {
    Scratch& s = s_;
    s.term_of.clear();
    s.contract_terms.clear();
    s.settlements.clear();
    s.g_settlement.clear();
    s.terms.clear();
    s.premiums.clear();
    s.accruals.clear();
    s.dates.clear();
    s.paid.clear();
    s.own_dates.clear();
    s.own_of.clear();
    std::deque<CdsGrid> own_grids;  // for contracts whose terms changed since they were built
    for (const SharedCdsContract& c : contracts_) {
        const CdsStatic& cds = *c.cds;
        if (cds.protection_day_count != day_count_) panic("contracts valued together on two protection day counts");
        // The upfront and the contract's rebate count until they are paid.
        const std::optional<CdsSettlement>& settlement =
            s.settlements.emplace_back(pending_settlement(cds, valuation_));
        if (settlement) s.paid.push_back(settlement->date);
        const CdsGrid* grid = c.grid != nullptr ? c.grid : cds.grid.get();
        if (grid == nullptr || (c.grid == nullptr && !grid->compiled_from(cds))) {
            grid = &own_grids.emplace_back(CdsGrid::compile(cds));
        }
        const auto [at, fresh] = s.term_of.try_emplace(grid, std::uint32_t(s.terms.size()));
        s.contract_terms.push_back(at->second);
        if (!fresh) continue;
        TermReads& r = s.terms.emplace_back();
        read_cds(cds, *grid, valuation_, !cut_anywhere_, s.reads);
        r.protects = s.reads.protects;
        if (r.protects) {
            r.protection_from = s.reads.protection_start;
            r.protection_to = cds.maturity_date;
            s.dates.insert(s.dates.end(), {r.protection_from, r.protection_to});
        }
        r.premium_begin = s.premiums.size();
        for (const CdsReads::Premium& p : s.reads.premiums) {
            s.premiums.push_back(PremiumRead{p.fraction, p.observed, p.payment});
            s.dates.push_back(p.observed);
            s.paid.push_back(p.payment);
        }
        r.premium_end = s.premiums.size();
        r.accrual_begin = s.accruals.size();
        const bool exact = cds.accrual_on_default == AccrualOnDefault::Exact;
        for (const CdsReads::Accrual& a : s.reads.accruals) {
            s.accruals.push_back(exact ? AccrualRead{a.from, a.to, 1.0, -a.start_time, a.scale, 0, 0}
                                       : AccrualRead{a.from, a.to, 0.0, 1.0, a.scale, 0, 0});
            s.dates.push_back(a.from);
        }
        r.accrual_end = s.accruals.size();
        // Contracts of one maturity traded on different days read the same
        // dates from today on: their running sums are walked once.
        const std::vector<Date>& own = s.reads.dates;
        if (own.empty()) continue;
        const auto serial = [](Date d) { return std::uint64_t(std::uint32_t(d.serial())); };
        const std::uint64_t key = (std::uint64_t(own.size()) << 48) ^ (serial(own.front()) << 24) ^ serial(own.back());
        const auto [same, first] = s.own_of.try_emplace(key, std::uint32_t(s.terms.size() - 1));
        const TermReads& earlier = s.terms[same->second];
        if (!first && std::equal(own.begin(), own.end(), s.own_dates.begin() + std::ptrdiff_t(earlier.own_begin),
                                 s.own_dates.begin() + std::ptrdiff_t(earlier.own_end))) {
            r.own_begin = earlier.own_begin;
            r.own_end = earlier.own_end;
            continue;
        }
        r.own_begin = s.own_dates.size();
        s.own_dates.insert(s.own_dates.end(), own.begin(), own.end());
        r.own_end = s.own_dates.size();
        r.walks_own = true;
    }
    return !s.dates.empty() || !s.paid.empty();
}

// The points: every date read, with both curves' nodes between them; dates
// are marked by day, cheaper than sorting a name's many reads.
void SharingPass::place_points() {
    Scratch& s = s_;
    constexpr std::uint8_t kPoint = 1, kPaid = 2, kNode = 4;
    Date first = Date::max(), last = Date::min();
    for (const Date d : s.dates) first = std::min(first, d), last = std::max(last, d);
    for (const Date d : s.own_dates) first = std::min(first, d), last = std::max(last, d);
    Date lo = first, hi = last;
    for (const Date d : s.paid) lo = std::min(lo, d), hi = std::max(hi, d);
    lo_ = lo;
    const auto span = std::size_t(hi - lo) + 1;
    s.marks.assign(span, 0);
    for (const Date d : s.dates) s.marks[std::size_t(d - lo)] |= kPoint;
    for (const Date d : s.own_dates) s.marks[std::size_t(d - lo)] |= kPoint;
    for (const Date d : s.paid) s.marks[std::size_t(d - lo)] |= kPaid;
    const auto mark_inner = [&](std::span<const Date> sorted) {
        for (auto it = std::upper_bound(sorted.begin(), sorted.end(), first); it != sorted.end() && *it < last; ++it) {
            s.marks[std::size_t(*it - lo)] |= kPoint | kNode;
        }
    };
    if (!s.dates.empty()) {
        std::vector<Date>& nodes = s.nodes;
        nodes.clear();
        for (const auto& [date, value] : survival_.nodes()) nodes.push_back(date);
        std::sort(nodes.begin(), nodes.end());
        mark_inner(nodes);
        mark_inner(shared_discount_.nodes());
        // A discount curve flat in a time that is not whole days is cut where
        // that time changes its daily step.
        nodes.clear();
        shared_discount_.curve().time_kinks(first, last, nodes);
        mark_inner(nodes);
    }
    std::vector<Date>& points = s.points;
    points.clear();
    s.chain.clear();
    s.paid.clear();
    s.point_at.assign(span, 0);
    s.paid_at.assign(span, 0);
    for (std::size_t day = 0; day < span; ++day) {
        if (s.marks[day] == 0) continue;
        const Date d = lo.add_days(std::int64_t(day)).value();
        if (s.marks[day] & kPoint) {
            s.point_at[day] = std::uint32_t(points.size());
            points.push_back(d);
            s.chain.push_back(cut_anywhere_ || (s.marks[day] & kNode) != 0 ? 1 : 0);
        }
        if (s.marks[day] & kPaid) {
            s.paid_at[day] = std::uint32_t(s.paid.size());
            s.paid.push_back(d);
        }
    }
    k_points_ = points.size();
}

// Survival and discount at each point, the chain's segments and their
// running sums (C: default density; T: density x time).
void SharingPass::integrate_chain() {
    Scratch& s = s_;
    const std::size_t k_points = k_points_;
    const Date survival_from = survival_.reference_date();
    s.survival_read.clear();
    for (const Date d : s.points) s.survival_read.push_back(std::max(d, survival_from));
    survival_.survival_probabilities(s.survival_read, s.survival);
    s.q.resize(k_points);
    s.lq.resize(k_points);
    s.p.resize(k_points);
    s.lp.resize(k_points);
    s.t.resize(k_points);
    for (std::size_t k = 0; k < k_points; ++k) {
        s.q[k] = s.survival[k].value();
        s.lq[k] = s.q[k] > 0.0 ? std::log(s.q[k]) : 0.0;
        std::tie(s.p[k], s.lp[k]) = shared_discount_.at(std::max(s.points[k], valuation_));
        s.t[k] = years(s.points[k]);
    }
    s.density.assign(k_points, 0.0);
    s.moment.assign(k_points, 0.0);
    s.chain_segment.resize(k_points);
    s.chain_before.assign(k_points, kNone);
    s.chain_after.assign(k_points, kNone);
    for (std::uint32_t k = 0, before = kNone; k < k_points; ++k) {
        if (s.chain[k]) {
            if (before != kNone) {
                s.chain_segment[k] = integrals(before, k);
                s.density[k] = s.density[before] + s.chain_segment[k].density.value;
                s.moment[k] = s.moment[before] + s.chain_segment[k].elapsed.value;
            }
            before = k;
        }
        s.chain_before[k] = before;
    }
    for (std::uint32_t k = std::uint32_t(k_points), after = kNone; k-- > 0;) {
        if (s.chain[k]) after = k;
        s.chain_after[k] = after;
    }
    s.paid_factor.clear();
    for (const Date d : s.paid) s.paid_factor.push_back(shared_discount_.at(std::max(d, valuation_)).first);
}

// Off the chain, each grid's running sums over its own dates: between two of
// them with a node at or between them, the chain's sum between the nodes
// nearest them and a stub at each end, from the node before the later date
// and to the node after the earlier one; else one span between them. Stubs
// and spans are integrated once whoever reads them.
void SharingPass::walk_own_dates() {
    Scratch& s = s_;
    const std::size_t stubbed = stubbed_ = cut_anywhere_ ? 0 : k_points_;
    s.stub_in.resize(stubbed);
    s.stub_out.resize(stubbed);
    s.stub_adjoint.assign(4 * stubbed, 0.0);
    for (std::uint32_t k = 0; k < stubbed; ++k) {
        if (s.chain[k]) continue;
        if (s.chain_before[k] != kNone) s.stub_in[k] = integrals(s.chain_before[k], k);
        if (s.chain_after[k] != kNone) s.stub_out[k] = integrals(k, s.chain_after[k]);
    }
    s.spans.clear();
    s.next_span.assign(stubbed, kNone);
    const std::size_t k_own = k_own_ = s.own_dates.size();
    s.own.resize(k_own);
    s.own_piece.assign(k_own, kNone);
    s.own_density.assign(k_own, 0.0);
    s.own_moment.assign(k_own, 0.0);
    for (std::size_t i = 0; i < k_own; ++i) s.own[i] = point(s.own_dates[i]);
    for (const TermReads& r : s.terms) {
        if (!r.walks_own) continue;
        for (std::size_t i = r.own_begin + 1; i < r.own_end; ++i) {
            const std::uint32_t a = s.own[i - 1];
            const std::uint32_t b = s.own[i];
            double density = 0.0;
            double moment = 0.0;
            if (s.chain_after[a] == kNone || s.chain_after[a] > b) {
                // No node at or between them.
                if (b != a + 1 || s.next_span[a] == kNone) {
                    s.spans.push_back(Span{a, b, integrals(a, b), 0.0, 0.0});
                    if (b == a + 1) s.next_span[a] = std::uint32_t(s.spans.size() - 1);
                }
                s.own_piece[i] = b == a + 1 ? s.next_span[a] : std::uint32_t(s.spans.size() - 1);
                const SegmentIntegrals& alone = s.spans[s.own_piece[i]].value;
                density = alone.density.value;
                moment = alone.elapsed.value;
            } else {
                const std::uint32_t from = s.chain_after[a];
                const std::uint32_t to = s.chain_before[b];
                density = s.density[to] - s.density[from];
                moment = s.moment[to] - s.moment[from];
                if (!s.chain[b]) {
                    density += s.stub_in[b].density.value;
                    moment += s.stub_in[b].elapsed.value;
                }
                if (!s.chain[a]) {
                    density += s.stub_out[a].density.value;
                    moment += s.stub_out[a].elapsed.value;
                }
            }
            s.own_density[i] = s.own_density[i - 1] + density;
            s.own_moment[i] = s.own_moment[i - 1] + moment;
        }
    }
}

// Where each read finds its running sums: at its point on the chain, at its
// grid's own date off it.
void SharingPass::map_reads() {
    Scratch& s = s_;
    s.own_at.resize(stubbed_);
    std::pair<std::size_t, std::size_t> mapped{0, 0};  // the own dates own_at maps
    for (TermReads& r : s.terms) {
        if (!cut_anywhere_ && std::pair(r.own_begin, r.own_end) != mapped) {
            for (std::size_t i = r.own_begin; i < r.own_end; ++i) s.own_at[s.own[i]] = std::uint32_t(i);
            mapped = {r.own_begin, r.own_end};
        }
        const auto at = [&](Date d) -> std::uint32_t {
            const std::uint32_t k = point(d);
            if (cut_anywhere_) return k;
            const std::uint32_t i = s.own_at[k];
            if (i < r.own_begin || i >= r.own_end || s.own[i] != k) {
                panic("a contract reads a date its grid does not list");
            }
            return i;
        };
        if (r.protects) {
            r.protection_from_at = at(r.protection_from);
            r.protection_to_at = at(r.protection_to);
        }
        for (std::size_t j = r.accrual_begin; j < r.accrual_end; ++j) {
            s.accruals[j].from_at = at(s.accruals[j].from);
            s.accruals[j].to_at = at(s.accruals[j].to);
        }
    }
}

// Each grid's legs per unit, then each contract's value from its grid's.
void SharingPass::value_contracts() {
    Scratch& s = s_;
    const double* density = density_sums();
    const double* moment = moment_sums();
    for (TermReads& r : s.terms) {
        if (r.protects) r.protection = density[r.protection_to_at] - density[r.protection_from_at];
        for (std::size_t j = r.premium_begin; j < r.premium_end; ++j) {
            const PremiumRead& read = s.premiums[j];
            r.premium += read.fraction * s.q[point(read.observed)] * s.paid_factor[paid(read.paid)];
        }
        for (std::size_t j = r.accrual_begin; j < r.accrual_end; ++j) {
            const AccrualRead& read = s.accruals[j];
            const std::uint32_t from = read.from_at;
            const std::uint32_t to = read.to_at;
            r.accrual += read.scale * (read.time_weight * (moment[to] - moment[from]) +
                                       read.density_weight * (density[to] - density[from]));
        }
    }
    for (std::size_t i = 0; i < contracts_.size(); ++i) {
        const CdsStatic& cds = *contracts_[i].cds;
        TermReads& r = s.terms[s.contract_terms[i]];
        const double sign = cds.side_sign();
        const double spread = cds.spread.value();
        const double protection_weight = (1.0 - contracts_[i].recovery) * cds.notional;
        double value = protection_weight * r.protection - spread * (cds.notional * r.premium) -
                       spread * (cds.notional * r.accrual);
        double cash = 0.0;
        const std::optional<CdsSettlement>& settlement = s.settlements[i];
        if (settlement) {
            cash = spread * (settlement->rebate * cds.notional) - cds.upfront * cds.notional;
            value += cash * s.paid_factor[paid(settlement->date)];
        }
        out_.values[i] = sign * value;
        if (partials_) {
            r.protection_weight += sign * protection_weight;
            r.coupon_weight -= sign * spread * cds.notional;
            if (settlement) s.g_settlement.emplace_back(paid(settlement->date), sign * cash);
        }
    }
}

// The sum's partials in the running sums each read takes its difference of,
// in the survival at each premium's observation and in each factor paid.
void SharingPass::seed_adjoints() {
    Scratch& s = s_;
    s.g_density.assign(k_points_, 0.0);
    s.g_moment.assign(k_points_, 0.0);
    s.g_q.assign(k_points_, 0.0);
    s.g_p.assign(k_points_, 0.0);
    s.g_paid.assign(s.paid.size(), 0.0);
    s.g_day_first = SIZE_MAX;
    s.g_day_end = 0;
    s.own_density_adjoint.assign(k_own_, 0.0);
    s.own_moment_adjoint.assign(k_own_, 0.0);
    double* g_density_sums = cut_anywhere_ ? s.g_density.data() : s.own_density_adjoint.data();
    double* g_moment_sums = cut_anywhere_ ? s.g_moment.data() : s.own_moment_adjoint.data();
    for (const TermReads& r : s.terms) {
        if (r.protects) {
            g_density_sums[r.protection_to_at] += r.protection_weight;
            g_density_sums[r.protection_from_at] -= r.protection_weight;
        }
        for (std::size_t j = r.premium_begin; j < r.premium_end; ++j) {
            const PremiumRead& read = s.premiums[j];
            const std::uint32_t o = point(read.observed);
            const std::uint32_t pay = paid(read.paid);
            s.g_q[o] += r.coupon_weight * read.fraction * s.paid_factor[pay];
            s.g_paid[pay] += r.coupon_weight * read.fraction * s.q[o];
        }
        for (std::size_t j = r.accrual_begin; j < r.accrual_end; ++j) {
            const AccrualRead& read = s.accruals[j];
            const double w = r.coupon_weight * read.scale;
            const std::uint32_t from = read.from_at;
            const std::uint32_t to = read.to_at;
            g_moment_sums[to] += w * read.time_weight;
            g_moment_sums[from] -= w * read.time_weight;
            g_density_sums[to] += w * read.density_weight;
            g_density_sums[from] -= w * read.density_weight;
        }
    }
    for (const auto& [at_paid, weight] : s.g_settlement) s.g_paid[at_paid] += weight;
}

void SharingPass::spread_partials(const SegmentIntegrals& value, std::uint32_t a, std::uint32_t b,
                                  double density_adjoint, double elapsed_adjoint) {
    const auto& d = value.density.partials;
    const auto& m = value.elapsed.partials;
    s_.g_q[a] += density_adjoint * d[0] + elapsed_adjoint * m[0];
    s_.g_q[b] += density_adjoint * d[1] + elapsed_adjoint * m[1];
    s_.g_p[a] += density_adjoint * d[2] + elapsed_adjoint * m[2];
    s_.g_p[b] += density_adjoint * d[3] + elapsed_adjoint * m[3];
    if (cut_anywhere_ || (density_adjoint == 0.0 && elapsed_adjoint == 0.0)) return;
    // A bending discount curve's gain, in the ends' reads and in the factors
    // of the days read inside the segment (the integrals' values hold its value).
    const DiscountBend& bend = discount_bend(a, b).bend;
    const DiscountGain g = discount_gain_between(a, b, bend);
    s_.g_q[a] += density_adjoint * g.density_ends[0] + elapsed_adjoint * g.elapsed_ends[0];
    s_.g_q[b] += density_adjoint * g.density_ends[1] + elapsed_adjoint * g.elapsed_ends[1];
    s_.g_p[a] += density_adjoint * g.density_ends[2] + elapsed_adjoint * g.elapsed_ends[2];
    s_.g_p[b] += density_adjoint * g.density_ends[3] + elapsed_adjoint * g.elapsed_ends[3];
    const Date from = s_.points[a];
    const std::int64_t offset = from - valuation_;
    for (std::size_t k = 0; k < kBendPoints; ++k) {
        const double partial = density_adjoint * g.density_inner[k] + elapsed_adjoint * g.elapsed_inner[k];
        spread_on_days(bend, k, partial, [&](std::size_t i, double x) {
            const auto day = std::size_t(std::max<std::int64_t>(offset + bend.day[i], 0));
            if (day >= s_.g_day.size()) s_.g_day.resize(day + 1, 0.0);
            s_.g_day_first = std::min(s_.g_day_first, day);
            s_.g_day_end = std::max(s_.g_day_end, day + 1);
            s_.g_day[day] += x;
        });
    }
}

// Back through each grid's own running sums onto the chain, the stubs and
// the spans, and from the stubs and spans onto their ends' reads.
void SharingPass::back_through_own() {
    Scratch& s = s_;
    for (const TermReads& r : s.terms) {
        if (!r.walks_own) continue;
        double density_after = 0.0;
        double moment_after = 0.0;
        for (std::size_t i = r.own_end; i-- > r.own_begin + 1;) {
            density_after += s.own_density_adjoint[i];
            moment_after += s.own_moment_adjoint[i];
            if (s.own_piece[i] != kNone) {
                Span& span = s.spans[s.own_piece[i]];
                span.density_adjoint += density_after;
                span.elapsed_adjoint += moment_after;
                continue;
            }
            const std::uint32_t a = s.own[i - 1];
            const std::uint32_t b = s.own[i];
            s.g_density[s.chain_before[b]] += density_after;
            s.g_moment[s.chain_before[b]] += moment_after;
            s.g_density[s.chain_after[a]] -= density_after;
            s.g_moment[s.chain_after[a]] -= moment_after;
            if (!s.chain[b]) {
                s.stub_adjoint[4 * b] += density_after;
                s.stub_adjoint[4 * b + 1] += moment_after;
            }
            if (!s.chain[a]) {
                s.stub_adjoint[4 * a + 2] += density_after;
                s.stub_adjoint[4 * a + 3] += moment_after;
            }
        }
    }
    for (const Span& span : s.spans) {
        spread_partials(span.value, span.from, span.to, span.density_adjoint, span.elapsed_adjoint);
    }
    for (std::uint32_t k = 0; k < stubbed_; ++k) {
        const double* adjoint = &s.stub_adjoint[4 * k];
        if (adjoint[0] != 0.0 || adjoint[1] != 0.0) {
            spread_partials(s.stub_in[k], s.chain_before[k], k, adjoint[0], adjoint[1]);
        }
        if (adjoint[2] != 0.0 || adjoint[3] != 0.0) {
            spread_partials(s.stub_out[k], k, s.chain_after[k], adjoint[2], adjoint[3]);
        }
    }
}

// Back along the chain: a segment's integral counts in every sum read after it.
void SharingPass::back_along_chain() {
    Scratch& s = s_;
    double density_after = 0.0;
    double moment_after = 0.0;
    for (std::size_t k = k_points_; k-- > 1;) {
        if (!s.chain[k]) continue;
        density_after += s.g_density[k];
        moment_after += s.g_moment[k];
        const std::uint32_t before = s.chain_before[k - 1];
        if (before == kNone) break;
        spread_partials(s.chain_segment[k], before, std::uint32_t(k), density_after, moment_after);
    }
}

// The partials by survival date, and by discount date: points and payment
// dates, each clamped to the valuation date, in one ascending list.
void SharingPass::collect_partials() {
    Scratch& s = s_;
    out_.survival_dates.assign(s.survival_read.begin(), s.survival_read.end());
    out_.survival_partials.assign(s.g_q.begin(), s.g_q.end());
    collapse(out_.survival_dates, out_.survival_partials);
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < k_points_ || b < s.paid.size()) {
        const bool from_points = b == s.paid.size() || (a < k_points_ && s.points[a] <= s.paid[b]);
        const Date d = from_points ? s.points[a] : s.paid[b];
        out_.discount_dates.push_back(std::max(d, valuation_));
        out_.discount_partials.push_back(from_points ? s.g_p[a++] : s.g_paid[b++]);
    }
    if (s.g_day_first < s.g_day_end) {
        // The days a bending curve is read on inside its segments, merged in.
        std::vector<Date>& dates = s.merged_dates;
        std::vector<double>& merged = s.merged_partials;
        dates.clear();
        merged.clear();
        std::size_t i = 0;
        for (std::size_t day = s.g_day_first; day < s.g_day_end; ++day) {
            if (s.g_day[day] == 0.0) continue;
            const Date d = day_date(day);
            for (; i < out_.discount_dates.size() && out_.discount_dates[i] <= d; ++i) {
                dates.push_back(out_.discount_dates[i]);
                merged.push_back(out_.discount_partials[i]);
            }
            dates.push_back(d);
            merged.push_back(s.g_day[day]);
            s.g_day[day] = 0.0;
        }
        dates.insert(dates.end(), out_.discount_dates.begin() + std::ptrdiff_t(i), out_.discount_dates.end());
        merged.insert(merged.end(), out_.discount_partials.begin() + std::ptrdiff_t(i), out_.discount_partials.end());
        out_.discount_dates.swap(dates);
        out_.discount_partials.swap(merged);
    }
    collapse(out_.discount_dates, out_.discount_partials);
}

}  // namespace

std::expected<void, PricingError> value_sharing_integrals(std::span<const SharedCdsContract> contracts,
                                                          const SharedDiscount& shared_discount,
                                                          const curves::DefaultTermStructure& survival,
                                                          bool partials, SharedCdsValues& out) {
    const curves::YieldCurve& discount = shared_discount.curve();
    out.values.assign(contracts.size(), 0.0);
    out.survival_dates.clear();
    out.survival_partials.clear();
    out.discount_dates.clear();
    out.discount_partials.clear();
    if (contracts.empty()) return {};
    if (!integrals_shareable(survival, contracts.front().cds->protection_day_count)) {
        panic("contracts valued together on curves they cannot share");
    }
    if (auto readable = check_discount_from_reference(discount); !readable) return readable;
    if (auto dated = check_survival_dated(survival, discount.reference_date()); !dated) return dated;
    SharingPass pass(contracts, shared_discount, survival, partials, out);
    if (!pass.read_terms()) return {};
    pass.place_points();
    pass.integrate_chain();
    pass.walk_own_dates();
    pass.map_reads();
    pass.value_contracts();
    if (!partials) return {};
    pass.seed_adjoints();
    pass.back_through_own();
    pass.back_along_chain();
    pass.collect_partials();
    return {};
}

}  // namespace zadezozad::instruments::credit
