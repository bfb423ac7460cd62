#include "cashflows/overnight_coupon_rate.hpp"

#include <algorithm>

#include "cashflows/overloaded.hpp"
#include "statics/indices/overnight_index.hpp"

namespace zadezozad::cashflows {

namespace {

// A business-day step fails only beyond the representable date range.
std::expected<Date, LegError> step(const calendars::Calendar& calendar, Date date, std::int64_t n) {
    auto moved = calendar.add_business_days(date, n);
    if (!moved) return std::unexpected(date_step_error("overnight observation", moved.error().display()));
    return *moved;
}

std::uint16_t lookback_days(const FixingMethod& method) {
    if (const auto* l = std::get_if<fixing::RfrLookback>(&method)) return l->days;
    return 0;
}

// Whether the windows are the accrual days themselves (or a shifted copy),
// so that their projected factors telescope.
bool windows_telescope(const FixingMethod& method) {
    if (const auto* l = std::get_if<fixing::RfrLookback>(&method)) return l->days == 0;
    if (const auto* l = std::get_if<fixing::RfrLockout>(&method)) return l->days == 0;
    return true;
}

ActiveReal one() { return ActiveReal(1.0); }

}  // namespace

std::optional<Observation> DailyRuleCursor::next() {
    if (!day_ || *day_ >= rule_.window_end) return std::nullopt;
    const Date d = *day_;
    // Past the last representable business day the window end closes the day.
    const Date e = std::min(rule_.window_end, step(*rule_.calendar, d, 1).value_or(rule_.window_end));
    day_ = e;
    return Observation{rule_.day_count.year_fraction(d, e), d, e, d, e};
}

std::expected<ObservationGrid, LegError> daily_observations(Date start, Date end,
                                                            const calendars::CalendarHandle& calendar,
                                                            DayCountFraction day_count,
                                                            const FixingMethod& fixing_method) {
    const calendars::Calendar& cal = *calendar;
    if (const auto* shift = std::get_if<fixing::RfrObservationShift>(&fixing_method); shift && shift->days != 0) {
        auto shifted_start = step(cal, start, -static_cast<std::int64_t>(shift->days));
        auto shifted_end = step(cal, end, -static_cast<std::int64_t>(shift->days));
        if (!shifted_start) return std::unexpected(shifted_start.error());
        if (!shifted_end) return std::unexpected(shifted_end.error());
        start = *shifted_start;
        end = *shifted_end;
    }
    const std::int64_t lookback = lookback_days(fixing_method);
    if (!cal.is_business_day(start)) {
        auto next = cal.next_business_day(start);
        if (!next) return std::unexpected(date_step_error("overnight observation", next.error().display()));
        start = *next;
    }
    ObservationGrid grid;
    while (start < end) {
        auto stepped = step(cal, start, 1);
        if (!stepped) return std::unexpected(stepped.error());
        const Date next = *stepped;
        const Date e = std::min(end, next);
        Observation o{day_count.year_fraction(start, e), start, e, start, e};
        if (lookback > 0) {
            auto window_start = step(cal, start, -lookback);
            if (!window_start) return std::unexpected(window_start.error());
            auto window_end = step(cal, *window_start, 1);
            if (!window_end) return std::unexpected(window_end.error());
            o.window_start = *window_start;
            o.window_end = *window_end;
        }
        grid.observations.push_back(o);
        if (next >= end) break;
        start = next;
    }
    if (const auto* lockout = std::get_if<fixing::RfrLockout>(&fixing_method);
        lockout && lockout->days != 0 && grid.observations.size() >= 2) {
        const std::size_t n = grid.observations.size();
        std::size_t k = n >= lockout->days ? n - lockout->days : 0;
        k = std::min(k, n - 1);
        for (std::size_t i = k + 1; i < n; ++i) {
            grid.observations[i].window_start = grid.observations[k].window_start;
            grid.observations[i].window_end = grid.observations[k].window_end;
        }
    }
    return grid;
}

bool PublicationCut::published(Date day) const {
    if (day >= reference_) return false;
    if (coupon_.publication_lag == 0 || !coupon_.fixing_calendar) return true;
    if (!first_unpublished_) {
        first_unpublished_ =
            indices::first_unpublished_day(*coupon_.fixing_calendar, coupon_.publication_lag, reference_);
    }
    return day < *first_unpublished_;
}

ActiveReal daily_rate(const OvernightCompoundedCoupon& coupon, Date a, Date b, const curves::YieldCurve* projection,
                      const market::FixingSource* fixings, const PublicationCut& cut) {
    if (projection == nullptr) return ActiveReal(0.0);
    const Date reference = projection->reference_date();
    const bool due = cut.published(a);
    if (a <= reference && fixings != nullptr) {
        if (auto fixed = due ? fixings->fixing(coupon.index, a) : fixings->unpublished_fixing(coupon.index, a)) {
            return *fixed;
        }
    }
    return projected_daily_rate(coupon.day_count, a, b, *projection);
}

ActiveReal projected_daily_rate(DayCountFraction day_count, Date a, Date b, const curves::YieldCurve& projection) {
    const Date reference = projection.reference_date();
    const Date s = std::max(a, reference);
    Date e = std::max(b, reference);
    // A window wholly before the reference date (a rate still to come, or a
    // gap in the history) projects as many days from the reference: the
    // curve holds no forward behind its own date, and the day still accrued.
    if (a < reference && b <= reference) e = reference.add_days(b - a).value_or(s);
    const double tau = day_count.year_fraction(s, e);
    if (tau <= 0.0) return ActiveReal(0.0);
    return (projection.discount(s) / projection.discount(e) - one()) / ActiveReal(tau);
}

double unobserved_lead(const OvernightCompoundedCoupon& coupon) {
    if (const auto* grid = std::get_if<ObservationGrid>(&coupon.observations)) {
        if (grid->observations.empty()) return 0.0;
        const Date first = grid->observations.front().accrual_start;
        return first > coupon.accrual_start ? coupon.day_count.year_fraction(coupon.accrual_start, first) : 0.0;
    }
    const auto& rule = std::get<DailyObservationRule>(coupon.observations);
    if (!rule.first || *rule.first <= rule.window_start) return 0.0;
    return rule.day_count.year_fraction(rule.window_start, *rule.first);
}

double annualising_weight(const OvernightCompoundedCoupon& coupon) {
    double total = unobserved_lead(coupon);
    if (const auto* grid = std::get_if<ObservationGrid>(&coupon.observations)) {
        for (const auto& o : grid->observations) total += o.weight;
        return total;
    }
    return total + std::get<DailyObservationRule>(coupon.observations).total_weight;
}

RateWithCarry rate_with_carry(const OvernightCompoundedCoupon& coupon, const curves::YieldCurve* projection,
                              const market::FixingSource* fixings, const std::optional<Carry>& carry) {
    const ActiveReal& g = coupon.gearing;
    const ActiveReal& s = coupon.spread;
    const bool empty = std::visit(
        Overloaded{[](const ObservationGrid& grid) { return grid.observations.empty(); },
                   [](const DailyObservationRule& rule) { return !rule.first || *rule.first >= rule.window_end; }},
        coupon.observations);
    if (empty) return {s, std::nullopt};

    const PublicationCut cut(coupon, projection != nullptr ? projection->reference_date() : Date());
    const bool averaging = std::holds_alternative<fixing::Average>(coupon.fixing_method);
    const double lead = averaging ? 0.0 : unobserved_lead(coupon);
    if (averaging) {
        ActiveReal weighted(0.0);
        double total = 0.0;
        for_each_observation(coupon.observations, [&](const Observation& o) {
            weighted = weighted + daily_rate(coupon, o.window_start, o.window_end, projection, fixings, cut) *
                                      ActiveReal(o.weight);
            total += o.weight;
        });
        const ActiveReal average = total > 0.0 ? weighted / ActiveReal(total) : ActiveReal(0.0);
        return {g * average + s, std::nullopt};
    }
    if (coupon.spread_compounding == SpreadCompounding::Straight) {
        ActiveReal product(1.0);
        double total = lead;
        for_each_observation(coupon.observations, [&](const Observation& o) {
            const ActiveReal r = daily_rate(coupon, o.window_start, o.window_end, projection, fixings, cut);
            product = product * (one() + (g * r + s) * ActiveReal(o.weight));
            total += o.weight;
        });
        return {total > 0.0 ? (product - one()) / ActiveReal(total) : ActiveReal(0.0), std::nullopt};
    }
    if (projection == nullptr || !windows_telescope(coupon.fixing_method)) {
        ActiveReal product(1.0);
        double total = lead;
        for_each_observation(coupon.observations, [&](const Observation& o) {
            const ActiveReal r = daily_rate(coupon, o.window_start, o.window_end, projection, fixings, cut);
            product = product * (one() + r * ActiveReal(o.weight));
            total += o.weight;
        });
        const ActiveReal compounded = total > 0.0 ? (product - one()) / ActiveReal(total) : ActiveReal(0.0);
        return {g * compounded + s, std::nullopt};
    }

    // Realised days compound one by one; from the first window after them
    // the projected daily factors telescope into one discount-factor ratio.
    // The reference date's own window is realised when its fixing is stored.
    const curves::YieldCurve& curve = *projection;
    const Date reference = curve.reference_date();
    std::optional<bool> today_fixed;  // asked only of a coupon with a window on the reference date
    const auto realised = [&](Date window_start) {
        if (window_start != reference || fixings == nullptr) return window_start < reference;
        if (!today_fixed) today_fixed = fixings->fixing(coupon.index, reference).has_value();
        return *today_fixed;
    };
    ActiveReal product(1.0);
    double total = lead;
    std::optional<Carry> carry_out;
    if (const auto* grid = std::get_if<ObservationGrid>(&coupon.observations)) {
        const std::vector<Observation>& obs = grid->observations;
        std::size_t i = 0;
        for (; i < obs.size() && realised(obs[i].window_start); ++i) {
            const ActiveReal r = daily_rate(coupon, obs[i].window_start, obs[i].window_end, projection, fixings, cut);
            product = product * (one() + r * ActiveReal(obs[i].weight));
            total += obs[i].weight;
        }
        if (i < obs.size()) {
            for (std::size_t j = i; j < obs.size(); ++j) total += obs[j].weight;
            const Date last = obs.back().window_end;
            const ActiveReal df_end = curve.discount(last);
            product = product * (discount_or_carry(curve, obs[i].window_start, carry) / df_end);
            carry_out = Carry{last, df_end};
        }
    } else {
        const auto& rule = std::get<DailyObservationRule>(coupon.observations);
        if (!realised(*rule.first)) {
            if (rule.total_weight <= 0.0) return {s, std::nullopt};
            const ActiveReal df_end = curve.discount(rule.window_end);
            product = discount_or_carry(curve, *rule.first, carry) / df_end;
            total = lead + rule.total_weight;
            carry_out = Carry{rule.window_end, df_end};
        } else {
            DailyRuleCursor cursor(rule);
            while (auto o = cursor.next()) {
                if (!realised(o->window_start)) {
                    total += rule.day_count.year_fraction(o->window_start, rule.window_end);
                    const ActiveReal df_end = curve.discount(rule.window_end);
                    product = product * (discount_or_carry(curve, o->window_start, carry) / df_end);
                    carry_out = Carry{rule.window_end, df_end};
                    break;
                }
                const ActiveReal r = daily_rate(coupon, o->window_start, o->window_end, projection, fixings, cut);
                product = product * (one() + r * ActiveReal(o->weight));
                total += o->weight;
            }
        }
    }
    const ActiveReal compounded = total > 0.0 ? (product - one()) / ActiveReal(total) : ActiveReal(0.0);
    return {g * compounded + s, carry_out};
}

}  // namespace zadezozad::cashflows
