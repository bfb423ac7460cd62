// The walk of a compiled pass: each compiled swap valued over the factor
// tables, its fixed flows and projected coupons read by subtraction, with a
// recording's d value / d factor added to its chunk's row; which coupons
// the tables serve, which take a fixing known from the store, and which are
// left to the general path. Reads the pass's plan only; the stages after the
// walk read which coupons it left.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "analytics/compiled/pass_plan.hpp"

namespace zadezozad::analytics::compiled {

// A coupon is valued from the table when nothing of it lies before the
// projection curve's reference date and its reset, if any, is not read from
// the store (the day's own fixing on the reference date, a materialised one
// later); otherwise it takes the general path.
[[gnu::noinline]] inline bool materialized_reset(const IndexReads& reads, std::int32_t day) {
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
inline void prefetch_records(const Plan& plan) {
    constexpr std::size_t kLine = 64;
    const auto* fixed = reinterpret_cast<const char*>(plan.fixed);
    const auto* floating = reinterpret_cast<const char*>(plan.floating);
    const std::size_t fixed_bytes = std::min<std::size_t>(plan.fixed_count * sizeof(FixedFlowRecord), 4 * kLine);
    const std::size_t float_bytes = std::min<std::size_t>(plan.float_count * sizeof(FloatCouponRecord), 8 * kLine);
    for (std::size_t b = 0; b < fixed_bytes; b += kLine) __builtin_prefetch(fixed + b);
    for (std::size_t b = 0; b < float_bytes; b += kLine) __builtin_prefetch(floating + b);
}

inline constexpr std::uint32_t kNoCoupon = UINT32_MAX;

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

// Values every planned trade on the tables, on the pool; with a recording,
// each chunk's d value / d factor goes to its row of `w.grads`. The rows of
// the pass are laid out meanwhile, on one more task.
void walk_trades(PassWork& w);

}  // namespace zadezozad::analytics::compiled
