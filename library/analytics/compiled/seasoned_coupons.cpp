// Seasoned overnight coupons in plain numbers, the general path for the
// other coupons the walk left, and the unrecorded stage that values them.
#include "analytics/compiled/seasoned_coupons.hpp"

#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "analytics/compiled/coupon_walk.hpp"
#include "analytics/compiled/pass_work.hpp"
#include "cashflows/overnight_coupon_rate.hpp"
#include "cashflows/term_coupon_rates.hpp"
#include "core/panic.hpp"
#include "market/recording_fixing_source.hpp"
#include "statics/indices/overnight_index.hpp"

namespace zadezozad::analytics::compiled {

// Values, without a recording, the coupons a swap's table walk could not serve. value_rest_plain
// runs over the trades in chunks and first tries seasoned_by_hand, which needs only the trade's
// plan, the route's running products and the factor tables. That route compounds the realised
// days, projects those without a fixing, and closes the rest of the window with one ratio of
// projection factors. If any coupon does not fit, the whole trade's remainder is discarded and
// general_coupons values it from the curves and the fixing store. Both routes keep the same order
// of arithmetic, so a trade's value should not depend on which one served it.
double projection_factor(const CurveTable& p, Date day) {
    const std::int32_t at = day.serial();
    if (at >= p.reference && at <= p.last) {
        // A day the pass did not evaluate stays at zero in the table, so zero means "ask the
        // curve" here and must not be used as a factor: it would end up as a divisor.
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

ProjectedGap projected_window(const CurveTable& p, Date a, Date b, time::DayCountFraction day_count) {
    const Date reference = p.handle->reference_date();
    ProjectedGap out;
    // A window that ends by the reference date is moved forward to start there, keeping its
    // length: with the reference at day 100, a window from 90 to 93 is read as 100 to 103. One
    // that ends later keeps its end, so 99 to 102 is read as 100 to 102.
    out.e = b <= reference ? reference.add_days(b - a).value_or(reference) : b;
    out.tau = day_count.year_fraction(reference, out.e);
    // With no time in the span the rate stays 0 and both factors 1, so the day multiplies the
    // product by 1 and nothing is divided by zero.
    if (out.tau <= 0.0) return out;
    out.at_reference = projection_factor(p, reference);
    out.at_end = projection_factor(p, out.e);
    out.rate = (out.at_reference / out.at_end - 1.0) / out.tau;
    return out;
}

ProjectedGap projected_gap(const DailyCompoundingTable& running, const DailyCompoundingTable::Realised& realised,
                           std::size_t g, const CurveTable& p, time::DayCountFraction day_count) {
    ProjectedGap out = projected_window(p, running.day(running.gap(g)), running.gap_end(realised, g), day_count);
    // The weight is the day's own share in the coupon, not the span the forward was taken over, so
    // it can differ from `tau` and must not be replaced by it.
    out.weight = running.gap_weight(realised, g);
    return out;
}

std::optional<SeasonedCoupon> seasoned_coupon(const Plan& c, std::uint32_t j, const CurveTable& p,
                                              const DailyCompoundingTable& running, bool today_realised) {
    const FloatCouponRecord& r = c.floating[j];
    const Date reference = p.handle->reference_date();
    const Date window_end = Date::from_serial(r.end).value();
    // `stop` is exclusive. With the reference at day 100, realised days end at 99; when today's
    // fixing is realised and the window runs past today, `stop` becomes 101 and day 100 compounds
    // too.
    Date stop = reference;
    if (reference < window_end && today_realised) {
        if (auto after = reference.add_days(1)) stop = *after;
    }
    const auto realised = running.compound(Date::from_serial(r.start).value(), window_end, stop);
    if (!realised) return std::nullopt;
    SeasonedCoupon out;
    out.realised = *realised;
    // The lead days lengthen the annualisation but add no growth: a lead of 0.01 and realised days
    // of 0.09 annualise over 0.10, while the product holds the growth of the 0.09 alone.
    out.days = c.leads[j] + realised->total;
    out.product = realised->product;
    if (realised->gaps_begin != realised->gaps_end) {
        // The days the store lacks: a published one is projected only where
        // the context allows it (else the general path refuses it).
        const IndexReads& reads = *c.reads;
        std::int32_t unpublished_from = reads.unpublished_from;
        // The route's cut-off was worked out for its first trade's publication terms. A trade with
        // another calendar or lag needs its own, or a day could be taken as published when it is
        // not yet due, or the reverse. Without a calendar the cut-off is the reference date
        // itself; the lag then plays no part and is not compared.
        if (c.publication_calendar != reads.publication_calendar ||
            (c.publication_calendar != nullptr && c.publication_lag != reads.publication_lag)) {
            unpublished_from = c.publication_calendar == nullptr
                                   ? p.reference
                                   : indices::first_unpublished_day(*c.publication_calendar, c.publication_lag,
                                                                    reference).serial();
        }
        const std::vector<double>* whole = nullptr;
        for (std::size_t i = 0; i < reads.gap_rates.size(); ++i) {
            // `gap_rates` runs parallel to `running`, entry for entry, so the table's address
            // finds its rates. When there is no match, each gap below is projected singly.
            if (reads.running[i] == &running) whole = &reads.gap_rates[i];
        }
        for (std::size_t g = realised->gaps_begin; g < realised->gaps_end; ++g) {
            const std::size_t step = running.gap(g);
            // Returning here drops the product built so far, so no partly compounded coupon
            // reaches the caller.
            if (running.day(step).serial() < unpublished_from && !reads.projects_past) return std::nullopt;
            // The pass projected each whole step once, on this route's projection curve. A step
            // that is not whole has its own end and weight, so the stored rate does not apply to
            // it.
            if (whole != nullptr && running.whole_gap(*realised, g)) {
                out.product = out.product * (1.0 + (*whole)[g] * running.weight(step));
                continue;
            }
            const ProjectedGap gap = projected_gap(running, *realised, g, p, c.daily_day_count);
            out.product = out.product * (1.0 + gap.rate * gap.weight);
        }
    }
    // Taken after the gaps and before the projected ratio: derivatives with respect to the
    // realised fixings start from this product, so moving the line either way would change what
    // they are based on.
    out.realised_product = out.product;
    out.projects = realised->resume < window_end;
    // Daily forwards from `resume` to the window's end telescope, since each day's end factor
    // cancels the next day's start factor. With `ps` 0.99 and `pe` 0.98 the product grows by 0.99
    // / 0.98, about 1.0102, with no walk over the days.
    if (out.projects) {
        out.days += time::DayCountFraction(c.daily_day_count).year_fraction(realised->resume, window_end);
        out.pe = projection_factor(p, window_end);
        out.ps = projection_factor(p, realised->resume);
        out.product = out.product * (out.ps / out.pe);
    }
    // A product of 1.01 over 0.25 years gives 0.04; gearing 1 and spread 0.001 then make the rate
    // 0.041. With no days to annualise over, the spread alone remains.
    const double compounded = out.days > 0.0 ? (out.product - 1.0) / out.days : 0.0;
    out.rate = c.gearing * compounded + c.spread;
    return out;
}

bool seasoned_record(const FloatCouponRecord& r, std::int32_t reference) {
    // INT32_MIN in `due` marks a record without a separate reset date, as overnight coupons have.
    // The comparison is strict: a coupon starting on the reference date has no earlier day to
    // compound and is not seasoned.
    return r.due == INT32_MIN && r.start < reference;
}

namespace {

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
    // Passing true skips the term coupons resetting today from a fixing the pass has read; the
    // walk already counted them, so visiting them would add them twice. The visitor cannot end the
    // loop, hence the `ok` flag that turns the remaining visits into no-ops.
    for_general_records(c, first, d.reference, p.reference, true, [&](std::size_t j) {
        const FloatCouponRecord& r = c.floating[j];
        // `d.factor` indexes by subtraction with no bounds check, so a pay day past the table's
        // last day has to be turned away before it is read.
        if (!ok || !seasoned_record(r, p.reference) || r.pay > d.last) {
            ok = false;
            return;
        }
        const auto coupon = seasoned_coupon(c, std::uint32_t(j), p, *running, c.reads->reads_today);
        if (!coupon) {
            ok = false;
            return;
        }
        // Grouped as in general_coupons, with the side and scale applied once after the sum;
        // regrouping could change the last bits and make the two routes disagree.
        total = total + (coupon->rate * r.accrual) * d.factor(r.pay);
    });
    if (!ok) return std::nullopt;
    return (c.side * c.float_scale) * total;
}

}  // namespace

std::expected<ActiveReal, PositionError> general_coupons(const CompiledSwap& c, const curves::YieldCurve& discount,
                                                         const curves::YieldCurve& projection,
                                                         const market::MarketContext& ctx, const IndexReads& reads,
                                                         std::span<const FixingTable> fixing_tables,
                                                         std::span<const BusinessDaySteps> steps,
                                                         std::span<const std::shared_ptr<const DailyCompoundingTable>> compounding,
                                                         std::uint32_t first_general, bool today_on_tables,
                                                         const RealisedDays* first_realised) {
    const std::int32_t dref = discount.reference_date().serial();
    const std::int32_t pref = projection.reference_date().serial();
    // Both sources are local to the call: the misses noted belong to this swap alone, and the
    // table lookup's remembered entry, which is not synchronised, stays on one thread.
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
                        // Days compounded beforehand belong to the first general coupon only. When
                        // they carry `partials` their `rates` and `shares` are empty, so a rate
                        // built from them here would lose its dependence on the fixings; such days
                        // are compounded again below.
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
                    // Reached by an overnight coupon that is not seasoned under a daily rule, or
                    // whose calendar the pass did not step.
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
    // Checked only after every coupon has been visited, since the misses are noted while the rates
    // are read. A past miss then discards the total; where projecting is allowed, the projected
    // rate stands.
    if (!ctx.allow_projected_past_resets) {
        if (auto miss = recording.take_first_past_miss()) {
            return std::unexpected(PositionError::pricing(miss->error()));
        }
    }
    return ActiveReal(c.side * c.float_scale) * total;
}

void value_rest_plain(PassWork& w) {
    const std::size_t n = w.layout.n;
    const std::size_t chunk = w.layout.size;
    const std::size_t chunks = w.layout.count;
    const auto chunk_end = [&](std::size_t k) { return w.layout.end(k); };
    const bool fan_out = w.fan_out;
    const market::MarketContext& ctx = w.ctx;
    const std::span<const Plan> plans = w.plans;
    const std::vector<CurveTable>& tables = w.tables;
    const std::vector<double>& values = w.values;
    const std::vector<std::uint32_t>& general = w.general;
    const std::vector<FixingTable>& fixing_tables = w.fixing_tables;
    const std::vector<BusinessDaySteps>& steps = w.steps;
    const std::vector<std::shared_ptr<const DailyCompoundingTable>>& compounding = w.compounding;
    w.rest_values.assign(n, 0.0);
    // One byte per trade, so chunks can set flags for neighbouring trades at the same time; a
    // packed vector of bool would make those writes collide.
    w.rest_failed.assign(n, 0);
    std::vector<double>& rest_values = w.rest_values;
    std::vector<std::vector<std::pair<std::size_t, PositionError>>>& rest_errors = w.rest_errors;
    std::vector<std::uint8_t>& rest_failed = w.rest_failed;
    // One list per chunk, so a task appends errors without a lock.
    rest_errors.resize(chunks);
    for_chunks(chunks, fan_out, [&](std::size_t k) {
        for (std::size_t t = k * chunk; t < chunk_end(k); ++t) {
            const Plan& plan = plans[t];
            // A walked value that is not finite cannot be mended by adding coupons, so the trade
            // is skipped here and its rest value stays 0.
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
                // The error is stored with its trade's index, so the one reported can follow trade
                // order and not the order in which chunks happen to finish. The flag keeps the 0
                // in `rest_values` from passing for a value.
                rest_errors[k].emplace_back(t, std::move(rest.error()));
                rest_failed[t] = 1;
            }
        }
    });
}

}  // namespace zadezozad::analytics::compiled
