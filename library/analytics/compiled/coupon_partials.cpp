// The recorded pass's coupons valued by hand, with the derivatives each
// owes the factor tables and the tabled fixings.
#include "analytics/compiled/coupon_partials.hpp"

#include <cmath>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "analytics/compiled/coupon_walk.hpp"
#include "analytics/compiled/pass_work.hpp"
#include "analytics/compiled/seasoned_coupons.hpp"
#include "core/tape_suspension.hpp"
#include "market/recording_fixing_source.hpp"

namespace zadezozad::analytics::compiled {

namespace {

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

// Each running product's steps as the recording reads them, so a
// coupon's realised fixings are owed straight from its range of steps.
void place_step_partials(PassWork& w) {
    const std::vector<std::shared_ptr<const DailyCompoundingTable>>& compounding = w.compounding;
    const std::vector<std::vector<const ActiveReal*>>& step_fixings = w.step_fixings;
    const FixingPlaces& places = *w.places;
    w.step_partials.resize(step_fixings.size());
    std::vector<StepPartials>& step_partials = w.step_partials;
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
}

}  // namespace

void value_rest_recorded(PassWork& w) {
    const std::size_t n = w.layout.n;
    const std::size_t chunk = w.layout.size;
    const std::size_t chunks = w.layout.count;
    const auto chunk_end = [&](std::size_t k) { return w.layout.end(k); };
    const bool fan_out = w.fan_out;
    const market::MarketContext& ctx = w.ctx;
    const std::span<const Plan> plans = w.plans;
    const std::vector<CurveTable>& tables = w.tables;
    const std::vector<CurrencyRate>& rates = w.rates;
    const std::span<KnownCoupons> known = w.known;
    std::vector<double>& values = w.values;
    std::vector<std::uint32_t>& general = w.general;
    GradientRows& grads = *w.grads;
    const std::vector<FixingTable>& fixing_tables = w.fixing_tables;
    const std::vector<BusinessDaySteps>& steps = w.steps;
    const std::vector<std::shared_ptr<const DailyCompoundingTable>>& compounding = w.compounding;
    const std::vector<std::vector<const ActiveReal*>>& step_fixings = w.step_fixings;
    const auto tabled_steps = [&](const DailyCompoundingTable* running) -> std::span<const ActiveReal* const> {
        for (std::size_t i = 0; i < step_fixings.size(); ++i) {
            if (compounding[i].get() == running) return step_fixings[i];
        }
        return {};
    };
    // The realised days of each trade's first seasoned overnight coupon are
    // compounded on the pool (their rates carry the slots the tables
    // registered), and the coupons the tables do not serve are valued there
    // too, their derivatives taken by hand into the chunk's arrays; what
    // cannot be is recorded later, on the calling thread. Each chunk lists
    // its trades' realised days in trade order: only seasoned overnight
    // coupons have any, so nothing the size of the list is built.
    w.realised.resize(chunks);
    w.by_hand.assign(n, 0);
    w.rest_values.assign(n, 0.0);
    w.owed.resize(chunks);
    const FixingPlaces& places = w.places.emplace(std::span<const FixingTable>(fixing_tables));
    std::vector<std::vector<TradeRealised>>& realised = w.realised;
    std::vector<std::uint8_t>& by_hand = w.by_hand;
    std::vector<double>& rest_values = w.rest_values;
    std::vector<FixingPartials>& owed = w.owed;
    place_step_partials(w);
    const std::vector<StepPartials>& step_partials = w.step_partials;
    const auto partials_of = [&](const DailyCompoundingTable* running) -> const StepPartials* {
        for (std::size_t i = 0; i < step_partials.size(); ++i) {
            if (compounding[i].get() == running) return &step_partials[i];
        }
        return nullptr;
    };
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

}  // namespace zadezozad::analytics::compiled
