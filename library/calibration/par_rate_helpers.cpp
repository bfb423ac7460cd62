#include "calibration/par_rate_helpers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <variant>

#include "calibration/instrument_terms.hpp"
#include "calibration/leg_reads.hpp"
#include "cashflows/any_cashflow.hpp"
#include "calibration/past_prints.hpp"
#include "cashflows/payment_lag.hpp"
#include "core/debug_f64.hpp"
#include "instruments/rates/swaps/basis_float_leg.hpp"
#include "instruments/rates/swaps/swap_legs.hpp"
#include "statics/templates/trade_dates.hpp"

namespace zadezozad::calibration {

namespace {

RateHelperError date_error(std::string_view what, std::string_view reason) {
    return RateHelperError::of(fmt::format("{}: {}", what, reason));
}

std::expected<std::vector<Date>, RateHelperError> leg_schedule(Date effective, Date termination,
                                                               time::Frequency frequency,
                                                               const calendars::Calendar& calendar,
                                                               time::BusinessDayConvention convention,
                                                               time::RollConvention roll, bool end_of_month) {
    auto dates = templates::swap_leg_dates(effective, termination, frequency, calendar, convention, roll, end_of_month);
    if (!dates) return std::unexpected(date_error("swap schedule", dates.error().display()));
    return std::move(*dates);
}

// A leg refused its terms: the text names the leg.
RateHelperError leg_refused(std::string_view leg, instruments::InstrumentError error) {
    error.subject = std::string(leg);
    return RateHelperError::of(error.display());
}

// A caller's boundary list that cannot carry one period.
std::expected<void, RateHelperError> two_dates(std::string_view argument, const std::vector<Date>& dates) {
    if (dates.size() < 2) {
        return std::unexpected(RateHelperError::of(
            fmt::format("{} has {} date(s); a leg needs at least 2", argument, dates.size())));
    }
    return {};
}

std::expected<CachedParLegs, RateHelperError> build_par_legs(std::vector<Date> fixed_dates,
                                                             time::DayCountFraction fixed_day_count,
                                                             const std::optional<cashflows::DateLag>& fixed_lag,
                                                             const instruments::BasisFloatLeg& floating) {
    if (auto ok = two_dates("fixed leg", fixed_dates); !ok) return std::unexpected(ok.error());
    if (auto ok = two_dates("floating leg", floating.dates()); !ok) return std::unexpected(ok.error());
    auto fixed = instruments::build_fixed_leg(std::move(fixed_dates), fixed_day_count, fixed_lag, 1.0, 1.0);
    if (!fixed) return std::unexpected(RateHelperError::of(fmt::format("fixed leg could not be built: {}",
                                                                       fixed.error().display())));
    auto built = floating.build(1.0);
    if (!built) return std::unexpected(leg_refused("floating leg", built.error()));
    return CachedParLegs{std::move(*fixed), std::move(*built)};
}

std::expected<double, RateHelperError> finite_quote(double quote) { return decimal_quote(quote); }

}  // namespace

std::expected<Date, RateHelperError> template_effective_date(Date reference, time::Period spot_lag,
                                                             const calendars::CalendarHandle& calendar,
                                                             time::BusinessDayConvention convention) {
    auto spot = templates::spot_date(reference, spot_lag, calendar, convention);
    if (!spot) return std::unexpected(date_error("spot date", spot.error().display()));
    return *spot;
}

std::expected<Date, RateHelperError> template_termination(Date effective, time::Period tenor,
                                                          const calendars::Calendar& calendar,
                                                          time::BusinessDayConvention convention, bool end_of_month) {
    auto end = templates::swap_termination(effective, tenor, calendar, convention, end_of_month);
    if (!end) return std::unexpected(date_error("termination date", end.error().display()));
    return *end;
}

std::expected<SwapShape, RateHelperError> SwapShape::build(Date effective, Date termination,
                                                           time::Frequency fixed_frequency,
                                                           time::Frequency float_frequency,
                                                           time::DayCountFraction fixed_day_count,
                                                           time::DayCountFraction float_day_count,
                                                           const calendars::Calendar& calendar,
                                                           time::BusinessDayConvention convention,
                                                           time::RollConvention roll, bool end_of_month) {
    if (auto open = open_window("swap", effective, termination); !open) return std::unexpected(open.error());
    auto fixed = leg_schedule(effective, termination, fixed_frequency, calendar, convention, roll, end_of_month);
    if (!fixed) return std::unexpected(fixed.error());
    auto floating =
        leg_schedule(effective, termination, float_frequency, calendar, convention, roll, end_of_month);
    if (!floating) return std::unexpected(floating.error());
    if (fixed->size() < 2 || floating->size() < 2) {
        return std::unexpected(RateHelperError::of(fmt::format(
            "swap from {} to {} has no coupon period", effective.to_string(), termination.to_string())));
    }
    const Date end = fixed->back();
    return SwapShape{std::move(*fixed), std::move(*floating), end, fixed_day_count, float_day_count};
}

ActiveReal CachedParLegs::par_rate(const curves::HelperCurves& curves) const {
    const ActiveReal annuity = fixed.npv(curves.discount_curve());
    const ActiveReal floating_value = floating.npv(curves.discount_curve(), curves.projection, curves.fixings);
    return floating_value / annuity;
}

std::optional<ParRateHelper::ScheduleReads> ParRateHelper::schedule_reads() const {
    auto projected = projected_dates(legs_.floating.coupons(), Date::min());
    if (!projected || projected->empty()) return std::nullopt;
    // Both schedules run forward: merged, each payment date once.
    const std::vector<Date>& fixed = legs_.fixed.pay_dates();
    const std::vector<Date> floating = floating_pay_dates(legs_.floating.coupons());
    std::vector<Date> pays;
    pays.reserve(fixed.size() + floating.size());
    std::merge(fixed.begin(), fixed.end(), floating.begin(), floating.end(), std::back_inserter(pays));
    pays.erase(std::unique(pays.begin(), pays.end()), pays.end());
    // A curve dated after a coupon starts sees it in its period.
    Date from = std::min(projected->front(), legs_.fixed.schedule.front());
    bool spread_free = true;
    for (const auto& item : legs_.floating.coupons().items()) {
        if (const auto period = cashflows::accrual_period(item)) from = std::min(from, period->first);
        std::visit(
            [&](const auto& coupon) {
                if constexpr (requires { coupon.spread; }) {
                    if (coupon.spread.value() != 0.0 || coupon.spread.has_slot()) spread_free = false;
                } else {
                    spread_free = false;
                }
            },
            item);
    }
    return ScheduleReads{from, std::move(pays), std::move(*projected), spread_free};
}

const ParRateHelper::ScheduleReads* ParRateHelper::schedule_reads_on(Date reference) const {
    const std::optional<ScheduleReads>& kept = schedule_reads_.get([this] { return schedule_reads(); });
    return kept && !(kept->from < reference) ? &*kept : nullptr;
}

curves::CurveReads ParRateHelper::curve_reads(const curves::HelperCurves& view) const {
    const Date reference = view.discount_curve().reference_date();
    const ScheduleReads* kept = schedule_reads_on(reference);
    if (!kept) {
        std::vector<Date> pays = legs_.fixed.pay_dates();
        const std::vector<Date> floating = floating_pay_dates(legs_.floating.coupons());
        pays.insert(pays.end(), floating.begin(), floating.end());
        return valued_ratio_reads(*this, view, pays);
    }
    // The annuity and the floating coupons are discounted at their payments.
    const std::vector<Date>& pays = kept->pays;
    curves::CurveReads reads;
    reads.discount.assign(std::upper_bound(pays.begin(), pays.end(), reference), pays.end());
    reads.projection = kept->projected;
    reads.ratios_only = true;
    reads.zero_where_projection_flat = kept->spread_free;
    return without_shared_payment(std::move(reads), pays, reference);
}

curves::CurveReadBounds ParRateHelper::curve_read_bounds(const curves::HelperCurves& view) const {
    const Date reference = view.discount_curve().reference_date();
    // Where the schedule's dates are not kept yet (a helper built for this
    // calibration), their bounds are read off the legs without listing them.
    if (!schedule_reads_.if_kept()) {
        if (auto bounds = schedule_bounds(reference)) return *bounds;
        return curves::bounds_of(curve_reads(view));
    }
    const ScheduleReads* kept = schedule_reads_on(reference);
    if (!kept) return curves::bounds_of(curve_reads(view));
    // As curve_reads lists them: the payments after the reference, none
    // where there is one alone (both legs pay on it and it cancels), and
    // every projected date.
    curves::CurveReadBounds bounds;
    bounds.ratios_only = true;
    const std::vector<Date>& pays = kept->pays;
    const auto after = std::upper_bound(pays.begin(), pays.end(), reference);
    if (pays.end() - after >= 2) bounds.discount = curves::DateBounds{*after, pays.back()};
    if (!kept->projected.empty()) {
        const auto [earliest, latest] = std::minmax_element(kept->projected.begin(), kept->projected.end());
        bounds.projection = curves::DateBounds{*earliest, *latest};
    }
    return bounds;
}

std::optional<curves::CurveReadBounds> ParRateHelper::schedule_bounds(Date reference) const {
    // schedule_reads' dates, read as curve_read_bounds reads the kept ones.
    const std::optional<ProjectedSpan> projected = projected_span(legs_.floating.coupons(), Date::min());
    if (!projected) return std::nullopt;
    Date from = std::min(projected->first, legs_.fixed.schedule.front());
    std::optional<Date> first_after;
    std::optional<Date> last;
    const auto pay = [&](Date date) {
        if (reference < date && (!first_after || date < *first_after)) first_after = date;
        if (!last || *last < date) last = date;
    };
    for (const Date date : legs_.fixed.pay_dates()) pay(date);
    for (const auto& item : legs_.floating.coupons().items()) {
        if (const auto period = cashflows::accrual_period(item)) from = std::min(from, period->first);
        pay(cashflows::payment_date(item));
    }
    if (from < reference) return std::nullopt;
    curves::CurveReadBounds bounds;
    bounds.ratios_only = true;
    // Two payments or more after the reference: the last is the latest.
    if (first_after && *first_after < *last) bounds.discount = curves::DateBounds{*first_after, *last};
    bounds.projection = projected->bounds;
    return bounds;
}

std::optional<std::string> ParRateHelper::refusal_on(Date reference, const market::FixingSource* fixings) const {
    const auto subject = [this] {
        return fmt::format("the swap helper on {} quoted {} with pillar {}", index_, core::debug_f64(quote_),
                           pillar_.to_string());
    };
    return missing_past_print(subject, legs_.floating, reference, fixings);
}

std::expected<Date, RateHelperError> leg_pillar(const std::vector<Date>& fixed_dates,
                                                const std::optional<cashflows::DateLag>& fixed_lag,
                                                const std::vector<Date>& float_dates,
                                                const std::optional<cashflows::DateLag>& float_lag) {
    if (auto ok = two_dates("fixed leg", fixed_dates); !ok) return std::unexpected(ok.error());
    if (auto ok = two_dates("floating leg", float_dates); !ok) return std::unexpected(ok.error());
    auto fixed = cashflows::lagged_pay_date(fixed_dates.back(), fixed_lag);
    if (!fixed) return std::unexpected(RateHelperError::of(fixed.error().display()));
    auto floating = cashflows::lagged_pay_date(float_dates.back(), float_lag);
    if (!floating) return std::unexpected(RateHelperError::of(floating.error().display()));
    return std::max(*fixed, *floating);
}

namespace {

// Dates a template swap: spot date, schedules, lagged pillar, legs.
template <class Index>
std::expected<std::pair<CachedParLegs, Date>, RateHelperError> template_legs(
    const Index& index, Date reference, Date termination, time::Period spot_lag, time::Period payment_lag,
    const templates::SwapCalendars& calendars, time::Frequency fixed_frequency, time::Frequency float_frequency, time::DayCountFraction fixed_day_count,
    time::BusinessDayConvention convention, time::RollConvention roll, bool end_of_month, double quote) {
    if (auto q = finite_quote(quote); !q) return std::unexpected(q.error());
    auto effective = template_effective_date(reference, spot_lag, calendars.schedule, convention);
    if (!effective) return std::unexpected(effective.error());
    auto shape = SwapShape::build(*effective, termination, fixed_frequency, float_frequency, fixed_day_count,
                                  index.day_count, *calendars.schedule, convention, roll, end_of_month);
    if (!shape) return std::unexpected(shape.error());
    const auto lag = cashflows::payment_lag_of(payment_lag, calendars.payment);
    auto pillar = cashflows::lagged_pay_date(shape->end, lag);
    if (!pillar) return std::unexpected(RateHelperError::of(pillar.error().display()));
    const auto floating = [&] {
        if constexpr (std::is_same_v<Index, indices::OvernightIndex>) {
            return instruments::BasisFloatLeg::overnight(index, shape->float_dates, shape->float_day_count);
        } else {
            return instruments::BasisFloatLeg::ibor(index, shape->float_dates, shape->float_day_count);
        }
    }();
    auto legs = build_par_legs(shape->fixed_dates, shape->fixed_day_count, lag, floating.with_payment_lag(lag));
    if (!legs) return std::unexpected(legs.error());
    return std::pair{std::move(*legs), *pillar};
}

}  // namespace

std::expected<SwapRateHelper, RateHelperError> SwapRateHelper::build(const templates::SwapTemplate& tpl,
                                                                     Date reference, Date termination,
                                                                     bool self_discount, double quote) {
    auto legs = template_legs(tpl.float_index, reference, termination, tpl.spot_lag, tpl.payment_lag,
                              templates::swap_calendars(tpl), tpl.fixed_frequency, tpl.float_frequency,
                              tpl.fixed_day_count, tpl.business_day_convention, tpl.roll, tpl.end_of_month, quote);
    if (!legs) return std::unexpected(legs.error());
    const std::string& key = tpl.float_index.fixing_key;
    return SwapRateHelper(std::move(legs->first), quote, legs->second,
                          self_discount ? curves::CurveRole::discount() : curves::CurveRole::forward(key), key, reference);
}

std::expected<SwapRateHelper, RateHelperError> SwapRateHelper::from_tenor(const templates::SwapTemplate& tpl,
                                                                          Date reference, time::Period tenor,
                                                                          bool self_discount, double quote) {
    const calendars::CalendarHandle calendar = templates::swap_calendars(tpl).schedule;
    auto effective = template_effective_date(reference, tpl.spot_lag, calendar, tpl.business_day_convention);
    if (!effective) return std::unexpected(effective.error());
    auto end = template_termination(*effective, tenor, *calendar, tpl.business_day_convention, tpl.end_of_month);
    if (!end) return std::unexpected(end.error());
    auto helper = build(tpl, reference, *end, self_discount, quote);
    if (!helper) return std::unexpected(helper.error());
    return std::move(*helper).with_maturity(curves::QuotedMaturity::tenor(tenor));
}

SwapRateHelper SwapRateHelper::with_maturity(curves::QuotedMaturity maturity) && {
    maturity_ = maturity;
    return std::move(*this);
}

std::expected<OisRateHelper, RateHelperError> OisRateHelper::from_ois(const templates::OisTemplate& tpl,
                                                                      Date reference, Date termination,
                                                                      double quote) {
    auto legs = template_legs(tpl.index, reference, termination, tpl.spot_lag, tpl.payment_lag,
                              templates::swap_calendars(tpl), tpl.fixed_frequency, tpl.fixed_frequency,
                              tpl.fixed_day_count, tpl.business_day_convention, tpl.roll, tpl.end_of_month, quote);
    if (!legs) return std::unexpected(legs.error());
    return OisRateHelper(std::move(legs->first), quote, legs->second, curves::CurveRole::discount(), tpl.index.fixing_key,
                         reference);
}

std::expected<OisRateHelper, RateHelperError> OisRateHelper::from_tenor(const templates::OisTemplate& tpl,
                                                                        Date reference, time::Period tenor,
                                                                        double quote) {
    const calendars::CalendarHandle calendar = templates::swap_calendars(tpl).schedule;
    auto effective = template_effective_date(reference, tpl.spot_lag, calendar, tpl.business_day_convention);
    if (!effective) return std::unexpected(effective.error());
    auto end = template_termination(*effective, tenor, *calendar, tpl.business_day_convention, tpl.end_of_month);
    if (!end) return std::unexpected(end.error());
    auto helper = from_ois(tpl, reference, *end, quote);
    if (!helper) return std::unexpected(helper.error());
    return std::move(*helper).with_maturity(curves::QuotedMaturity::tenor(tenor));
}

OisRateHelper OisRateHelper::with_maturity(curves::QuotedMaturity maturity) && {
    maturity_ = maturity;
    return std::move(*this);
}

namespace {

// The leg helper's parts from the caller's lists: the pillar, then both legs.
std::expected<std::pair<CachedParLegs, Date>, RateHelperError> caller_legs(LegRateHelper::Legs legs,
                                                                            const instruments::BasisFloatLeg& floating,
                                                                            double quote) {
    if (auto q = finite_quote(quote); !q) return std::unexpected(q.error());
    auto pillar = leg_pillar(legs.fixed_dates, legs.fixed_lag, legs.float_dates, legs.float_lag);
    if (!pillar) return std::unexpected(pillar.error());
    auto built = build_par_legs(std::move(legs.fixed_dates), legs.fixed_day_count, legs.fixed_lag,
                                floating.with_payment_lag(legs.float_lag));
    if (!built) return std::unexpected(built.error());
    return std::pair{std::move(*built), *pillar};
}

}  // namespace

std::expected<LegRateHelper, RateHelperError> LegRateHelper::from_overnight_legs(Legs legs,
                                                                                 const indices::OvernightIndex& index,
                                                                                 double quote) {
    const auto floating = instruments::BasisFloatLeg::overnight(index, legs.float_dates, legs.float_day_count);
    auto parts = caller_legs(std::move(legs), floating, quote);
    if (!parts) return std::unexpected(parts.error());
    return LegRateHelper(std::move(parts->first), quote, parts->second, curves::CurveRole::discount(), index.fixing_key);
}

std::expected<LegRateHelper, RateHelperError> LegRateHelper::from_ibor_legs(Legs legs, const indices::IborIndex& index,
                                                                            double quote) {
    const auto floating = instruments::BasisFloatLeg::ibor(index, legs.float_dates, legs.float_day_count);
    auto parts = caller_legs(std::move(legs), floating, quote);
    if (!parts) return std::unexpected(parts.error());
    return LegRateHelper(std::move(parts->first), quote, parts->second, curves::CurveRole::forward(index.fixing_key),
                         index.fixing_key);
}

std::optional<std::string> ParRateHelper::unreachable_quote(bool one_curve) const {
    const cashflows::FixedRateLeg& fixed = legs_.fixed;
    if (!one_curve || fixed.period_count() == 0) return std::nullopt;
    const std::size_t last = fixed.period_count() - 1;
    return unreachable_growth(quote_, fixed.schedule[last], fixed.schedule[last + 1], fixed.taus()[last]);
}

std::string ParRateHelper::instrument() const {
    return fmt::format("the {} helper on {} {}", kind(), index_, maturity_.to_string());
}

std::string ParRateHelper::instrument_terms() const {
    return terms_.get([this] { return written_terms(); });
}

std::string ParRateHelper::written_terms() const {
    // The swap is what its legs pay: neither the door it came through (a
    // template's tenor or date, the caller's own schedules) nor the trade date
    // it was counted from tells two swaps apart, and the quoted maturity only
    // labels the quote.
    return fmt::format("par {} {} {} {} fixed {} float {}", role_.debug(), index_, pillar_.to_string(),
                       legs_.floating.is_overnight() ? "overnight" : "term",
                       schedule_terms(legs_.fixed.pay_dates(), legs_.fixed.taus()),
                       schedule_terms(legs_.floating.coupons().terms.schedule, {}));
}

}  // namespace zadezozad::calibration
