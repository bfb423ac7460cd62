#include "cashflows/overnight_leg.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "cashflows/any_cashflow.hpp"
#include "cashflows/overloaded.hpp"
#include "cashflows/overnight_coupon_rate.hpp"

namespace zadezozad::cashflows {

namespace {

inline constexpr std::string_view kStraightAverage =
    "Straight spread-compounding is illegal with an averaging fixing method";

std::uint16_t method_days(const FixingMethod& method) {
    return std::visit(Overloaded{[](const fixing::RfrLookback& m) { return m.days; },
                                 [](const fixing::RfrObservationShift& m) { return m.days; },
                                 [](const fixing::RfrLockout& m) { return m.days; },
                                 [](const auto&) { return std::uint16_t{0}; }},
                      method);
}

bool additive(DayCountFraction day_count) {
    return day_count == DayCountFraction::Act360 || day_count == DayCountFraction::Act365Fixed ||
           day_count == DayCountFraction::Nl365;
}

}  // namespace

std::expected<OvernightLeg, LegError> OvernightLeg::create(std::vector<Date> schedule, indices::OvernightIndex index,
                                                           FixingMethod fixing_method, DayCountFraction day_count,
                                                           double notional) {
    if (auto ok = check_boundaries(schedule); !ok) return std::unexpected(ok.error());
    OvernightLeg leg;
    leg.terms.schedule = std::move(schedule);
    leg.terms.day_count = day_count;
    leg.terms.notional = NotionalSchedule::constant(notional);
    leg.index = std::move(index);
    leg.fixing_method = fixing_method;
    if (auto built = leg.rebuild(); !built) return std::unexpected(built.error());
    return leg;
}

std::expected<Observations, LegError> OvernightLeg::observations(Date start, Date end) const {
    const calendars::CalendarHandle& calendar = index.fixing_calendar;
    const DayCountFraction d = terms.day_count;
    const std::uint16_t k = method_days(fixing_method);
    const bool lookback_or_lockout = std::holds_alternative<fixing::RfrLookback>(fixing_method) ||
                                     std::holds_alternative<fixing::RfrLockout>(fixing_method);
    const bool averaging = std::holds_alternative<fixing::Average>(fixing_method);
    const bool rule = additive(d) && spread_compounding == SpreadCompounding::SpreadExclusive && !averaging &&
                      (!lookback_or_lockout || k == 0);
    if (!rule) {
        auto grid = daily_observations(start, end, calendar, d, fixing_method);
        if (!grid) return std::unexpected(grid.error());
        return Observations{std::move(*grid)};
    }
    DailyObservationRule out{calendar, start, end, std::nullopt, d, 0.0};
    if (std::holds_alternative<fixing::RfrObservationShift>(fixing_method) && k != 0) {
        auto shifted_start = calendar->add_business_days(start, -static_cast<std::int64_t>(k));
        auto shifted_end = calendar->add_business_days(end, -static_cast<std::int64_t>(k));
        if (!shifted_start) return std::unexpected(date_step_error("observation window", shifted_start.error().display()));
        if (!shifted_end) return std::unexpected(date_step_error("observation window", shifted_end.error().display()));
        out.window_start = *shifted_start;
        out.window_end = *shifted_end;
    }
    auto first = calendar->next_business_day(out.window_start);
    if (!first) return std::unexpected(date_step_error("observation window", first.error().display()));
    if (*first < out.window_end) {
        out.first = *first;
        out.total_weight = d.year_fraction(*first, out.window_end);
    }
    return Observations{std::move(out)};
}

std::expected<void, LegError> OvernightLeg::rebuild() {
    if (spread_compounding == SpreadCompounding::Straight && std::holds_alternative<fixing::Average>(fixing_method)) {
        return std::unexpected(LegError::invalid(std::string(kStraightAverage)));
    }
    if (method_days(fixing_method) > kMaxObservationLagDays &&
        !std::holds_alternative<fixing::RfrLockout>(fixing_method)) {
        return std::unexpected(LegError::invalid(fmt::format("{} of {} business days is out of range: at most {}",
                                                             family(fixing_method), method_days(fixing_method),
                                                             kMaxObservationLagDays)));
    }
    if (!index.fixing_calendar) return std::unexpected(LegError::invalid("index has no fixing calendar"));
    auto compiled = compile_terms(terms);
    if (!compiled) return std::unexpected(compiled.error());
    notionals_ = std::move(compiled->notionals);
    const Currency currency = coupon_currency(index.currency);
    std::vector<AnyCashflow> items;
    items.reserve(compiled->periods.size());
    for (const CompiledPeriod& p : compiled->periods) {
        auto observed = observations(p.start, p.end);
        if (!observed) return std::unexpected(observed.error());
        items.emplace_back(OvernightCompoundedCoupon{.payment = p.pay,
                                                     .accrual_start = p.start,
                                                     .accrual_end = p.end,
                                                     .notional = p.notional,
                                                     .index = index.fixing_key,
                                                     .day_count = terms.day_count,
                                                     .gearing = p.gearing,
                                                     .spread = p.spread,
                                                     .fixing_method = fixing_method,
                                                     .currency = currency,
                                                     .observations = std::move(*observed),
                                                     .spread_compounding = spread_compounding,
                                                     .day_count_override = terms.day_count_override,
                                                     .ex_div = p.ex_div,
                                                     .fixing_calendar = index.fixing_calendar,
                                                     .publication_lag = index.publication_lag});
    }
    items_ = std::move(items);
    return {};
}

std::expected<OvernightLeg, LegError> OvernightLeg::with_payment_lag(DateLag lag) && {
    terms.payment_lag = std::move(lag);
    if (auto built = rebuild(); !built) return std::unexpected(built.error());
    return std::move(*this);
}

std::expected<OvernightLeg, LegError> OvernightLeg::with_spread_compound(SpreadCompounding compounding) && {
    spread_compounding = compounding;
    if (auto built = rebuild(); !built) return std::unexpected(built.error());
    return std::move(*this);
}

std::vector<Date> OvernightLeg::elapsed_observation_dates(Date as_of, indices::RatesRead read) const {
    // Observation days never fall through a coupon (a lockout repeats one) nor
    // from one coupon to the next, so the walk stops at the first day after
    // `as_of` rather than stepping every remaining day of a long leg. A day
    // is listed once the index has published its rate by `as_of`: the day of
    // `as_of` itself for a lag-zero index, and not a rate still to come,
    // unless `read` takes those too.
    std::vector<Date> dates;
    bool reached = false;
    const bool every_day = index.publication_lag == 0 || read == indices::RatesRead::WhenStored;
    const Date unpublished =
        every_day ? as_of : indices::first_unpublished_day(*index.fixing_calendar, index.publication_lag, as_of);
    const auto published = [&](Date day) { return every_day ? day <= as_of : day < unpublished; };
    const auto take = [&](const Observation& o) {
        reached = o.window_start > as_of;
        if (!reached && published(o.window_start)) dates.push_back(o.window_start);
        return !reached;
    };
    for (const AnyCashflow& item : items_) {
        const auto* coupon = std::get_if<OvernightCompoundedCoupon>(&item);
        if (coupon == nullptr) continue;
        if (const auto* grid = std::get_if<ObservationGrid>(&coupon->observations)) {
            for (const Observation& o : grid->observations) {
                if (!take(o)) break;
            }
        } else {
            DailyRuleCursor cursor(std::get<DailyObservationRule>(coupon->observations));
            while (const auto o = cursor.next()) {
                if (!take(*o)) break;
            }
        }
        if (reached) break;
    }
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    return dates;
}

std::optional<Date> OvernightLeg::first_observation_date() const {
    for (const AnyCashflow& item : items_) {
        const auto* coupon = std::get_if<OvernightCompoundedCoupon>(&item);
        if (coupon == nullptr) continue;
        if (const auto* grid = std::get_if<ObservationGrid>(&coupon->observations)) {
            if (!grid->observations.empty()) return grid->observations.front().window_start;
            continue;
        }
        // A rule's first observation is its first day.
        const auto& rule = std::get<DailyObservationRule>(coupon->observations);
        if (rule.first && *rule.first < rule.window_end) return *rule.first;
    }
    return std::nullopt;
}

}  // namespace zadezozad::cashflows
