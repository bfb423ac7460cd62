#include "instruments/credit/cds/cds_shared_legs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>

#include "core/panic.hpp"
#include "instruments/credit/cds/cds_grid.hpp"
#include "instruments/credit/cds/cds_legs.hpp"

namespace zadezozad::instruments::credit {

namespace {

using market::PricingError;

bool runs_with_days(time::DayCountFraction day_count) {
    return day_count == time::DayCountFraction::Act365Fixed || day_count == time::DayCountFraction::Act360;
}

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
};
struct TermReads {
    bool protects = false;
    Date protection_from;
    Date protection_to;
    std::size_t premium_begin = 0, premium_end = 0;
    std::size_t accrual_begin = 0, accrual_end = 0;
    // Their values on the curves.
    double protection = 0.0, premium = 0.0, accrual = 0.0;
    // With partials: the summed weights of the contracts on these terms.
    double protection_weight = 0.0, coupon_weight = 0.0;
};

// Per-thread scratch, so a pass over many names does not allocate per name.
struct Scratch {
    std::unordered_map<const CdsGrid*, std::uint32_t> term_of;
    std::vector<std::uint32_t> contract_terms;
    std::vector<std::optional<CdsSettlement>> settlements;  // by contract, while still to be paid
    std::vector<TermReads> terms;
    std::vector<PremiumRead> premiums;
    std::vector<AccrualRead> accruals;
    std::vector<Date> dates;  // survival read and integration ends
    std::vector<Date> paid;   // discount factors read off the points
    std::vector<Date> points;
    std::vector<Date> nodes;  // of one curve at a time
    std::vector<Date> survival_read;
    std::vector<ActiveReal> survival;
    std::vector<double> q, lq, p, lp, t, density, moment;
    std::vector<SegmentValue> density_partials, moment_partials;
    std::vector<double> paid_factor;
    std::vector<std::uint8_t> marks;  // by day from the first date read
    std::vector<std::uint32_t> point_at, paid_at;
    std::vector<double> g_density, g_moment, g_q, g_p, g_paid;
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

}  // namespace

bool integrals_shareable(const curves::YieldCurve& discount, const curves::DefaultTermStructure& survival,
                         time::DayCountFraction protection_day_count) {
    // A wrapper (a scenario's shift, a roll) answers as the curve it wraps, so
    // contracts on a shifted or rolled market share integrals as on the base.
    return discount.log_linear_between_nodes() && survival.hazard_flat_between_nodes() &&
           runs_with_days(survival.day_count()) && runs_with_days(protection_day_count);
}

std::expected<void, PricingError> value_sharing_integrals(std::span<const SharedCdsContract> contracts,
                                                          const curves::YieldCurve& discount,
                                                          const curves::DefaultTermStructure& survival_curve,
                                                          bool partials, SharedCdsValues& out) {
    out.values.assign(contracts.size(), 0.0);
    out.survival_dates.clear();
    out.survival_partials.clear();
    out.discount_dates.clear();
    out.discount_partials.clear();
    if (contracts.empty()) return {};
    const time::DayCountFraction day_count = contracts.front().cds->protection_day_count;
    if (!integrals_shareable(discount, survival_curve, day_count)) {
        panic("contracts valued together on curves they cannot share");
    }
    const curves::DefaultTermStructure& survival = survival_curve;
    if (auto readable = check_discount_from_reference(discount); !readable) return readable;
    const Date valuation = discount.reference_date();
    if (auto dated = check_survival_dated(survival, valuation); !dated) return dated;
    const auto years = [&](Date d) { return day_count.year_fraction(valuation, d); };

    Scratch& s = scratch();
    s.term_of.clear();
    s.contract_terms.clear();
    s.settlements.clear();
    s.g_settlement.clear();
    s.terms.clear();
    s.premiums.clear();
    s.accruals.clear();
    s.dates.clear();
    s.paid.clear();
    std::deque<CdsGrid> own_grids;  // for contracts whose terms changed since they were built

    // What the contracts on each grid read, as `CdsLegPlan::prepare` and
    // `cds_npv` read it: once per grid, since contracts built on the same
    // terms share theirs.
    for (const SharedCdsContract& c : contracts) {
        const CdsStatic& cds = *c.cds;
        if (cds.protection_day_count != day_count) panic("contracts valued together on two protection day counts");
        // The upfront and the contract's rebate count until they are paid.
        const std::optional<CdsSettlement>& settlement =
            s.settlements.emplace_back(pending_settlement(cds, valuation));
        if (settlement) s.paid.push_back(settlement->date);
        const CdsGrid* grid = c.grid != nullptr ? c.grid : cds.grid.get();
        if (grid == nullptr || (c.grid == nullptr && !grid->compiled_from(cds))) {
            grid = &own_grids.emplace_back(CdsGrid::compile(cds));
        }
        const auto [at, fresh] = s.term_of.try_emplace(grid, std::uint32_t(s.terms.size()));
        s.contract_terms.push_back(at->second);
        if (!fresh) continue;
        TermReads& r = s.terms.emplace_back();
        const Date step_in = step_in_date(cds, valuation);
        const Date protection_start = day_before(step_in);
        r.protects = protection_start < cds.maturity_date;
        if (r.protects) {
            r.protection_from = protection_start;
            r.protection_to = cds.maturity_date;
            s.dates.insert(s.dates.end(), {protection_start, cds.maturity_date});
        }
        r.premium_begin = s.premiums.size();
        r.accrual_begin = s.accruals.size();
        for (const CdsGrid::Period& p : grid->periods) {
            if (!(p.payment > step_in)) continue;
            s.premiums.push_back(PremiumRead{p.fraction, p.observed, p.payment});
            s.dates.push_back(p.observed);
            s.paid.push_back(p.payment);
            if (cds.accrual_on_default == AccrualOnDefault::None || p.end <= step_in) continue;
            const Date from = p.start >= step_in ? p.accrual_origin : protection_start;
            if (!(from < p.observed)) continue;
            if (cds.accrual_on_default == AccrualOnDefault::Exact) {
                // Elapsed time from the start of the accrual period (half a
                // day early), accrued at the premium's rate per protection year.
                const double start_time = years(p.accrual_origin) - 0.5 / 365.0;
                s.accruals.push_back(AccrualRead{from, p.observed, 1.0, -start_time, p.premium_years / p.protection_years});
            } else {
                s.accruals.push_back(AccrualRead{from, p.observed, 0.0, 1.0, 0.5 * p.fraction});
            }
            s.dates.push_back(from);
        }
        r.premium_end = s.premiums.size();
        r.accrual_end = s.accruals.size();
    }
    if (s.dates.empty() && s.paid.empty()) return {};

    // The points: every date read, with both curves' nodes between them;
    // dates are marked by day, cheaper than sorting a name's many reads.
    constexpr std::uint8_t kPoint = 1, kPaid = 2;
    Date first = Date::max(), last = Date::min();
    for (const Date d : s.dates) first = std::min(first, d), last = std::max(last, d);
    Date lo = first, hi = last;
    for (const Date d : s.paid) lo = std::min(lo, d), hi = std::max(hi, d);
    const auto span = std::size_t(hi - lo) + 1;
    s.marks.assign(span, 0);
    for (const Date d : s.dates) s.marks[std::size_t(d - lo)] |= kPoint;
    for (const Date d : s.paid) s.marks[std::size_t(d - lo)] |= kPaid;
    const auto mark_inner = [&](std::span<const Date> sorted) {
        for (auto it = std::upper_bound(sorted.begin(), sorted.end(), first); it != sorted.end() && *it < last; ++it) {
            s.marks[std::size_t(*it - lo)] |= kPoint;
        }
    };
    if (!s.dates.empty()) {
        std::vector<Date>& nodes = s.nodes;
        nodes.clear();
        for (const auto& [date, value] : survival.nodes()) nodes.push_back(date);
        std::sort(nodes.begin(), nodes.end());
        mark_inner(nodes);
        nodes = discount.node_dates();
        mark_inner(nodes);
    }
    std::vector<Date>& points = s.points;
    points.clear();
    s.paid.clear();
    s.point_at.assign(span, 0);
    s.paid_at.assign(span, 0);
    for (std::size_t day = 0; day < span; ++day) {
        if (s.marks[day] == 0) continue;
        const Date d = lo.add_days(std::int64_t(day)).value();
        if (s.marks[day] & kPoint) {
            s.point_at[day] = std::uint32_t(points.size());
            points.push_back(d);
        }
        if (s.marks[day] & kPaid) {
            s.paid_at[day] = std::uint32_t(s.paid.size());
            s.paid.push_back(d);
        }
    }
    const std::size_t k_points = points.size();

    // Survival and discount at each point, the segments' integrals and their
    // running sums (C: default density; T: density x time).
    const Date survival_from = survival.reference_date();
    s.survival_read.clear();
    for (const Date d : points) s.survival_read.push_back(std::max(d, survival_from));
    survival.survival_probabilities(s.survival_read, s.survival);
    s.q.resize(k_points);
    s.lq.resize(k_points);
    s.p.resize(k_points);
    s.lp.resize(k_points);
    s.t.resize(k_points);
    for (std::size_t k = 0; k < k_points; ++k) {
        s.q[k] = s.survival[k].value();
        s.lq[k] = s.q[k] > 0.0 ? std::log(s.q[k]) : 0.0;
        s.p[k] = discount.discount(std::max(points[k], valuation)).value();
        s.lp[k] = std::log(s.p[k]);
        s.t[k] = years(points[k]);
    }
    s.density.assign(k_points, 0.0);
    s.moment.assign(k_points, 0.0);
    s.density_partials.resize(k_points);
    s.moment_partials.resize(k_points);
    for (std::size_t k = 1; k < k_points; ++k) {
        const std::size_t a = k - 1;
        const double length = s.t[k] - s.t[a];
        const SegmentValue d = segment_integral(s.p[a], s.p[k], s.q[a], s.q[k], s.lp[a], s.lp[k], s.lq[a], s.lq[k],
                                                length, 0.0, false);
        const SegmentValue m = segment_integral(s.p[a], s.p[k], s.q[a], s.q[k], s.lp[a], s.lp[k], s.lq[a], s.lq[k],
                                                length, s.t[a], true);
        s.density[k] = s.density[a] + d.value;
        s.moment[k] = s.moment[a] + m.value;
        s.density_partials[a] = d;
        s.moment_partials[a] = m;
    }
    s.paid_factor.clear();
    for (const Date d : s.paid) s.paid_factor.push_back(discount.discount(std::max(d, valuation)).value());

    const auto point = [&](Date d) { return s.point_at[std::size_t(d - lo)]; };
    const auto paid = [&](Date d) { return s.paid_at[std::size_t(d - lo)]; };

    // Each grid's legs per unit, then each contract's value from its grid's.
    for (TermReads& r : s.terms) {
        if (r.protects) r.protection = s.density[point(r.protection_to)] - s.density[point(r.protection_from)];
        for (std::size_t j = r.premium_begin; j < r.premium_end; ++j) {
            const PremiumRead& read = s.premiums[j];
            r.premium += read.fraction * s.q[point(read.observed)] * s.paid_factor[paid(read.paid)];
        }
        for (std::size_t j = r.accrual_begin; j < r.accrual_end; ++j) {
            const AccrualRead& read = s.accruals[j];
            const std::uint32_t from = point(read.from);
            const std::uint32_t to = point(read.to);
            r.accrual += read.scale * (read.time_weight * (s.moment[to] - s.moment[from]) +
                                       read.density_weight * (s.density[to] - s.density[from]));
        }
    }
    for (std::size_t i = 0; i < contracts.size(); ++i) {
        const CdsStatic& cds = *contracts[i].cds;
        TermReads& r = s.terms[s.contract_terms[i]];
        const double sign = cds.side_sign();
        const double spread = cds.spread.value();
        const double protection_weight = (1.0 - contracts[i].recovery) * cds.notional;
        double value = protection_weight * r.protection - spread * (cds.notional * r.premium) -
                       spread * (cds.notional * r.accrual);
        double cash = 0.0;
        const std::optional<CdsSettlement>& settlement = s.settlements[i];
        if (settlement) {
            cash = spread * (settlement->rebate * cds.notional) - cds.upfront * cds.notional;
            value += cash * s.paid_factor[paid(settlement->date)];
        }
        out.values[i] = sign * value;
        if (partials) {
            r.protection_weight += sign * protection_weight;
            r.coupon_weight -= sign * spread * cds.notional;
            if (settlement) s.g_settlement.emplace_back(paid(settlement->date), sign * cash);
        }
    }
    if (!partials) return {};

    s.g_density.assign(k_points, 0.0);
    s.g_moment.assign(k_points, 0.0);
    s.g_q.assign(k_points, 0.0);
    s.g_p.assign(k_points, 0.0);
    s.g_paid.assign(s.paid.size(), 0.0);
    for (const TermReads& r : s.terms) {
        if (r.protects) {
            s.g_density[point(r.protection_to)] += r.protection_weight;
            s.g_density[point(r.protection_from)] -= r.protection_weight;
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
            s.g_moment[point(read.to)] += w * read.time_weight;
            s.g_moment[point(read.from)] -= w * read.time_weight;
            s.g_density[point(read.to)] += w * read.density_weight;
            s.g_density[point(read.from)] -= w * read.density_weight;
        }
    }
    for (const auto& [at, weight] : s.g_settlement) s.g_paid[at] += weight;

    // Back through the running sums: a segment's integral counts in every sum
    // read after it.
    double density_after = 0.0;
    double moment_after = 0.0;
    for (std::size_t k = k_points; k-- > 1;) {
        density_after += s.g_density[k];
        moment_after += s.g_moment[k];
        const std::size_t a = k - 1;
        const SegmentValue& d = s.density_partials[a];
        const SegmentValue& m = s.moment_partials[a];
        s.g_q[a] += density_after * d.partials[0] + moment_after * m.partials[0];
        s.g_q[k] += density_after * d.partials[1] + moment_after * m.partials[1];
        s.g_p[a] += density_after * d.partials[2] + moment_after * m.partials[2];
        s.g_p[k] += density_after * d.partials[3] + moment_after * m.partials[3];
    }
    out.survival_dates.assign(s.survival_read.begin(), s.survival_read.end());
    out.survival_partials.assign(s.g_q.begin(), s.g_q.end());
    collapse(out.survival_dates, out.survival_partials);
    // Points and payment dates, each clamped to the valuation date, in one ascending list.
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < k_points || b < s.paid.size()) {
        const bool from_points = b == s.paid.size() || (a < k_points && points[a] <= s.paid[b]);
        const Date d = from_points ? points[a] : s.paid[b];
        out.discount_dates.push_back(std::max(d, valuation));
        out.discount_partials.push_back(from_points ? s.g_p[a++] : s.g_paid[b++]);
    }
    collapse(out.discount_dates, out.discount_partials);
    return {};
}

}  // namespace zadezozad::instruments::credit
