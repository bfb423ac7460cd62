// A seasoned overnight coupon's realised days, compounded from the running
// products where the pass built them, day by day otherwise.
#include "analytics/compiled/realised_days.hpp"

#include <algorithm>
#include <optional>
#include <variant>

#include "cashflows/overnight_coupon_rate.hpp"

namespace zadezozad::analytics::compiled {

RealisedDays realised_days(const cashflows::OvernightCompoundedCoupon& coupon,
                           const cashflows::DailyObservationRule& rule, const curves::YieldCurve& projection,
                           const market::FixingSource& fixings, const BusinessDaySteps& steps,
                           const DailyCompoundingTable* compounding, bool need_slots,
                           std::span<const ActiveReal* const> tabled, const StepPartials* partials) {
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

}  // namespace zadezozad::analytics::compiled
