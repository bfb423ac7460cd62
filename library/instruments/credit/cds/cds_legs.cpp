#include "instruments/credit/cds/cds_legs.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "curves/credit/isda_survival_curve.hpp"

namespace zadezozad::instruments::credit {

namespace {

// Per-thread scratch, so repeated pricing on one thread does not allocate.
struct LegScratch {
    CdsLegPlan plan;
    std::vector<Date> nodes;
    std::vector<ActiveReal> values;
    std::vector<double> partials;
    std::vector<ActiveReal> survival;
    std::vector<ActiveReal> protection;
    std::vector<ActiveReal> accrual;
    std::vector<double> accrual_partials;
};

LegScratch& scratch() {
    thread_local LegScratch s;
    return s;
}

ActiveReal discount_at(const curves::YieldCurve& curve, Date date) {
    return curve.discount(std::max(date, curve.reference_date()));
}

Date midpoint(Date a, Date b) { return a.add_days((b - a) / 2).value(); }

// One statement when an operand is on the active tape, else a plain value.
ActiveReal recorded(double value, std::span<const ActiveReal> operands, std::span<const double> partials) {
    if (active_tape_or_null() == nullptr) return ActiveReal(value);
    for (const ActiveReal& x : operands) {
        if (x.has_slot()) return linearized(value, operands, partials);
    }
    return ActiveReal(value);
}

// The node dates of a survival curve, ascending.
void node_dates(const curves::DefaultTermStructure& survival, std::vector<Date>& out) {
    out.clear();
    if (const auto* isda = dynamic_cast<const curves::IsdaSurvivalCurve*>(&survival)) {
        out.assign(isda->pillar_dates().begin(), isda->pillar_dates().end());
        return;
    }
    for (const auto& [d, v] : survival.nodes()) out.push_back(d);
    if (!std::is_sorted(out.begin(), out.end())) std::sort(out.begin(), out.end());
}

}  // namespace

void CdsLegPlan::prepare(const CdsStatic& cds, const curves::YieldCurve& discount, std::span<const Date> nodes) {
    const Date valuation = discount.reference_date();
    const Date start = std::max(cds.effective_date, valuation);
    const Date end = cds.maturity_date;
    grid.clear();
    grid_discount.clear();
    log_discount.clear();
    segments.clear();
    premiums.clear();
    if (start < end) {
        grid.push_back(start);
        auto it = std::upper_bound(cds.premium_schedule.begin(), cds.premium_schedule.end(), start);
        const auto sched_end = cds.premium_schedule.end();
        auto node = std::upper_bound(nodes.begin(), nodes.end(), start);
        while ((node != nodes.end() && *node < end) || (it != sched_end && *it < end)) {
            const bool take_node = node != nodes.end() && *node < end && (it == sched_end || *it >= end || *node <= *it);
            const Date next = take_node ? *node++ : *it++;
            if (next > grid.back()) grid.push_back(next);
        }
        grid.push_back(end);
        for (const Date d : grid) {
            grid_discount.push_back(discount_at(discount, d));
            log_discount.push_back(std::log(grid_discount.back().value()));
        }
        const auto& sched = cds.premium_schedule;
        for (std::size_t k = 0; k + 1 < grid.size(); ++k) {
            const double delta = cds.protection_day_count.year_fraction(grid[k], grid[k + 1]);
            if (!(delta > 0.0)) continue;
            const Date mid = midpoint(grid[k], grid[k + 1]);
            double tau = 0.0;
            if (cds.accrual_on_default == AccrualOnDefault::HalfPeriod) {
                auto at = std::lower_bound(sched.begin(), sched.end(), mid);
                if (!sched.empty() && at != sched.end()) {
                    tau = cds.premium_day_count.year_fraction(at == sched.begin() ? cds.effective_date : *(at - 1), *at);
                }
            }
            segments.push_back(Segment{k, delta, mid, tau});
        }
    }
    std::size_t cursor = 0;
    for_each_counted_period(cds, valuation, [&](const PremiumPeriod& p) {
        while (cursor < grid.size() && grid[cursor] < p.end) ++cursor;
        const bool on_grid = cursor < grid.size() && grid[cursor] == p.end;
        premiums.push_back(Premium{cds.notional * cds.premium_day_count.year_fraction(p.start, p.end), p.end,
                                   on_grid ? static_cast<std::ptrdiff_t>(cursor) : -1,
                                   on_grid && p.payment == p.end ? grid_discount[cursor]
                                                                 : discount_at(discount, p.payment)});
    });
}

std::expected<CdsLegs, market::PricingError> CdsLegPlan::legs(const CdsStatic& cds,
                                                              const curves::DefaultTermStructure& survival,
                                                              double recovery) const {
    LegScratch& s = scratch();
    const auto* isda = dynamic_cast<const curves::IsdaSurvivalCurve*>(&survival);
    if (isda && !grid.empty() && grid.front() >= isda->reference_date()) {
        isda->survival_probabilities(grid, s.survival);
    } else {
        s.survival.clear();
        for (const Date d : grid) {
            auto sd = survival_at(survival, d);
            if (!sd) return std::unexpected(sd.error());
            s.survival.push_back(*sd);
        }
    }

    // Premium: one weighted statement over survival and discount factors.
    s.values.clear();
    s.partials.clear();
    double premium_sum = 0.0;
    for (const Premium& p : premiums) {
        ActiveReal surv;
        if (p.grid_index >= 0) {
            surv = s.survival[static_cast<std::size_t>(p.grid_index)];
        } else {
            auto sd = survival_at(survival, p.end);
            if (!sd) return std::unexpected(sd.error());
            surv = *sd;
        }
        premium_sum += p.weight * surv.value() * p.discount.value();
        s.values.push_back(surv);
        s.partials.push_back(p.weight * p.discount.value());
    }
    const std::size_t n = premiums.size();
    for (const Premium& p : premiums) s.values.push_back(p.discount);
    for (std::size_t i = 0; i < n; ++i) s.partials.push_back(premiums[i].weight * s.values[i].value());
    const ActiveReal weighted = n == 0 ? ActiveReal(0.0) : linearized(premium_sum, s.values, s.partials);
    CdsLegs result{cds.spread * weighted, ActiveReal(0.0), ActiveReal(0.0)};
    if (segments.empty()) return result;

    // Each leg is one statement over every segment's hazard, discount and
    // survival factors (and the coupon), with the exact partials of the
    // segment integrals; d/d ln P folds into d/dP.
    const double spread = cds.spread.value();
    const bool accrues = cds.accrual_on_default != AccrualOnDefault::None;
    double protection_total = 0.0;
    double accrual_total = 0.0;
    s.protection.clear();
    s.accrual.clear();
    s.partials.clear();
    s.accrual_partials.clear();
    const Date curve_start = survival.reference_date();
    for (const Segment& seg : segments) {
        auto hazard = survival.hazard_rate(std::max(seg.mid, curve_start));
        if (!hazard) return std::unexpected(market::PricingError::curve_query(hazard.error().display()));
        const std::size_t k = seg.start;
        const double h = hazard->value();
        const double p0 = grid_discount[k].value();
        const double s0 = s.survival[k].value();
        const double p1 = grid_discount[k + 1].value();
        const double delta = seg.delta;
        const double x = h * delta + (log_discount[k] - log_discount[k + 1]);
        // g = (1 - e^-x) / x and q = (1 - (1 + x) e^-x) / x^2 with their derivatives; the values take the
        // series below |x| = 1e-8, the derivatives (whose exact forms cancel sooner) below 1e-3.
        double g = 0.0, dg = 0.0, q = 0.0, dq = 0.0;
        const double ax = std::fabs(x);
        if (ax < 1e-3) {
            dg = -0.5 + x / 3.0 - x * x / 8.0 + x * x * x / 30.0;
            dq = -1.0 / 3.0 + x / 4.0 - x * x / 10.0 + x * x * x / 36.0;
        }
        if (ax < 1e-8) {
            g = 1.0 - x / 2.0 + x * x / 6.0;
            q = 0.5 - x / 3.0 + x * x / 8.0;
        } else {
            const double e = std::exp(-x);
            g = (1.0 - e) / x;
            q = (1.0 - (1.0 + x) * e) / (x * x);
            if (ax >= 1e-3) {
                dg = (x * e - (1.0 - e)) / (x * x);
                dq = e / x - 2.0 * (1.0 - (1.0 + x) * e) / (x * x * x);
            }
        }
        const double lead = h * p0 * s0;
        protection_total += lead * delta * g;
        // d/dh, d/dP0 (with d/dln P0 / P0), d/dP1 (-d/dln P1 / P1), d/dS0.
        const double dlog = lead * delta * dg;
        s.protection.insert(s.protection.end(), {*hazard, grid_discount[k], grid_discount[k + 1], s.survival[k]});
        s.partials.insert(s.partials.end(), {p0 * s0 * delta * (g + h * dg * delta), h * s0 * delta * g + dlog / p0,
                                             -dlog / p1, h * p0 * delta * g});
        if (!accrues) continue;
        if (cds.accrual_on_default == AccrualOnDefault::Exact) {
            const double d2 = delta * delta;
            accrual_total += spread * lead * d2 * q;
            const double qlog = spread * lead * d2 * dq;
            s.accrual.insert(s.accrual.end(),
                             {*hazard, grid_discount[k], grid_discount[k + 1], s.survival[k], cds.spread});
            s.accrual_partials.insert(s.accrual_partials.end(),
                                      {spread * p0 * s0 * d2 * (q + h * dq * delta), spread * h * s0 * d2 * q + qlog / p0,
                                       -qlog / p1, spread * h * p0 * d2 * q, lead * d2 * q});
        } else {  // half-period: half the period's coupon on the protection integral
            const double c = 0.5 * seg.tau;
            const std::size_t base = s.partials.size() - 4;
            accrual_total += spread * c * lead * delta * g;
            s.accrual.insert(s.accrual.end(),
                             {*hazard, grid_discount[k], grid_discount[k + 1], s.survival[k], cds.spread});
            s.accrual_partials.insert(s.accrual_partials.end(),
                                      {spread * c * s.partials[base], spread * c * s.partials[base + 1],
                                       spread * c * s.partials[base + 2], spread * c * s.partials[base + 3],
                                       c * lead * delta * g});
        }
    }
    const double scale = (1.0 - recovery) * cds.notional;
    for (double& p : s.partials) p *= scale;
    for (double& p : s.accrual_partials) p *= cds.notional;
    result.protection = recorded(protection_total * scale, s.protection, s.partials);
    result.accrual = recorded(accrual_total * cds.notional, s.accrual, s.accrual_partials);
    return result;
}

double rebate_fraction(const CdsStatic& cds, Date valuation) {
    const Date until = std::max(cds.effective_date, valuation);
    std::optional<Date> first;
    for_each_counted_period(cds, valuation, [&](const PremiumPeriod& p) {
        if (!first) first = p.start;
    });
    if (!first || *first >= until) return 0.0;
    return cds.premium_day_count.year_fraction(*first, until);
}

ActiveReal rebate_amount(const CdsStatic& cds, Date valuation) {
    return cds.spread * ActiveReal(rebate_fraction(cds, valuation) * cds.notional);
}

ActiveReal protection_kernel(const ActiveReal& h, const ActiveReal& p0, const ActiveReal& s0, const ActiveReal& f,
                             double delta) {
    const ActiveReal rate = h + f;
    const ActiveReal x = rate * ActiveReal(delta);
    if (std::fabs(x.value()) < 1e-8) {
        return h * p0 * s0 * ActiveReal(delta) * (ActiveReal(1.0) - x / ActiveReal(2.0) + x * x / ActiveReal(6.0));
    }
    return h * p0 * s0 * (ActiveReal(1.0) - exp(-x)) / rate;
}

std::expected<ActiveReal, market::PricingError> survival_at(const curves::DefaultTermStructure& curve, Date date) {
    auto s = curve.survival_probability(std::max(date, curve.reference_date()));
    if (!s) return std::unexpected(market::PricingError::curve_query(s.error().display()));
    return *s;
}

std::expected<void, market::PricingError> check_discount_from_reference(const curves::YieldCurve& discount) {
    auto readable = discount.check_readable(discount.reference_date());
    if (!readable) return std::unexpected(market::PricingError::curve_query(readable.error().display()));
    return {};
}

std::expected<void, market::PricingError> check_survival_dated(const curves::DefaultTermStructure& survival,
                                                               Date valuation) {
    if (!(valuation < survival.reference_date())) return {};
    return std::unexpected(market::PricingError::curve_query(fmt::format(
        "the survival curve is dated {}, after the valuation date {}: it says nothing of defaults before its date",
        survival.reference_date().to_string(), valuation.to_string())));
}

std::expected<ActiveReal, market::PricingError> fair_spread_ratio(const ActiveReal& protection,
                                                                  const ActiveReal& annuity, std::string_view what,
                                                                  Date valuation, Date maturity) {
    if (annuity.value() == 0.0 || !std::isfinite(annuity.value())) {
        return std::unexpected(market::PricingError::instrument_undefined(
            fmt::format("the {} maturing {} has no premium left to pay after {}: its risky annuity is {}, so it has "
                        "no fair spread",
                        what, maturity.to_string(), valuation.to_string(), annuity.value())));
    }
    return protection / annuity;
}

std::expected<CdsLegs, market::PricingError> cds_legs(const CdsStatic& cds, const curves::YieldCurve& discount,
                                                      const curves::DefaultTermStructure& survival, double recovery) {
    if (auto readable = check_discount_from_reference(discount); !readable) {
        return std::unexpected(std::move(readable.error()));
    }
    if (auto dated = check_survival_dated(survival, discount.reference_date()); !dated) {
        return std::unexpected(std::move(dated.error()));
    }
    LegScratch& s = scratch();
    node_dates(survival, s.nodes);
    // The plan is the thread's own and is consumed before anything reuses it.
    CdsLegPlan plan = std::move(s.plan);
    plan.prepare(cds, discount, s.nodes);
    auto legs = plan.legs(cds, survival, recovery);
    scratch().plan = std::move(plan);
    return legs;
}

}  // namespace zadezozad::instruments::credit
