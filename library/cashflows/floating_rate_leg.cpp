#include "cashflows/floating_rate_leg.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "cashflows/projection.hpp"
#include "cashflows/scratch_lists.hpp"
#include "cashflows/tape_statements.hpp"

namespace zadezozad::cashflows {

std::expected<FloatingRateLeg, LegError> FloatingRateLeg::create(std::vector<Date> schedule,
                                                                 DayCountFraction day_count, double notional) {
    if (auto ok = check_boundaries(schedule); !ok) return std::unexpected(ok.error());
    FloatingRateLeg leg;
    leg.schedule = std::move(schedule);
    leg.day_count = day_count;
    leg.notional = NotionalSchedule::constant(notional);
    if (auto built = leg.recompile(); !built) return std::unexpected(built.error());
    return leg;
}

std::expected<void, LegError> FloatingRateLeg::recompile() {
    if (auto ok = check_boundaries(schedule); !ok) return std::unexpected(ok.error());
    auto notionals = compile_notionals(notional, schedule);
    if (!notionals) return std::unexpected(notionals.error());
    notionals_ = std::move(*notionals);
    auto gearings = compile_per_period(gearing, schedule, "gearing");
    if (!gearings) return std::unexpected(gearings.error());
    gearings_ = std::move(*gearings);
    auto spreads = compile_per_period(spread, schedule, "spread");
    if (!spreads) return std::unexpected(spreads.error());
    spreads_ = std::move(*spreads);
    const std::size_t periods = schedule.size() - 1;
    taus_.assign(periods, 0.0);
    for (std::size_t i = 0; i < periods; ++i) taus_[i] = day_count.year_fraction(schedule[i], schedule[i + 1]);
    if (auto paid = resolve_pay_dates(); !paid) return paid;
    if (ex_div_lag) {
        if (auto ok = check_lag(*ex_div_lag); !ok) return ok;
    }
    std::vector<Date> fixings;
    if (index) {
        fixings.reserve(periods);
        for (std::size_t i = 0; i < periods; ++i) {
            auto fixing = index->fixing_calendar->add_business_days(schedule[i], -static_cast<std::int64_t>(index->fixing_lag));
            if (!fixing) return std::unexpected(date_step_error("fixing date", fixing.error().display()));
            fixings.push_back(*fixing);
        }
    }
    fixing_dates_ = std::move(fixings);
    return {};
}

std::expected<void, LegError> FloatingRateLeg::resolve_pay_dates() {
    auto pay_dates = lagged_pay_dates(schedule, payment_lag);
    if (!pay_dates) return std::unexpected(pay_dates.error());
    pay_dates_ = std::move(*pay_dates);
    return {};
}

std::expected<FloatingRateLeg, LegError> FloatingRateLeg::with_notionals(std::vector<ActiveReal> notionals) && {
    notional = NotionalSchedule::per_period(std::move(notionals));
    if (auto built = recompile(); !built) return std::unexpected(built.error());
    return std::move(*this);
}

std::size_t FloatingRateLeg::period_count() const {
    return std::min({taus_.size(), notionals_.size(), gearings_.size(), spreads_.size(), pay_dates_.size(), schedule.empty() ? std::size_t{0} : schedule.size() - 1});
}

ActiveReal FloatingRateLeg::value(const curves::YieldCurve& discount, const curves::YieldCurve* projection,
                                  std::span<const ActiveReal> notionals, KnownAccruals known) const {
    const curves::YieldCurve& curve = projection != nullptr ? *projection : discount;
    const std::size_t periods = std::min(period_count(), notionals.size());
    const Date reference = discount.reference_date();
    const bool recording = active_tape_or_null() != nullptr;
    std::optional<ScratchLease<AmountLists>> lists;
    if (recording) lists.emplace();
    double total = 0.0;
    std::optional<Carry> carry;
    for (std::size_t i = 0; i < periods; ++i) {
        if (pay_dates_[i] <= reference) {
            carry.reset();
            continue;
        }
        // The forward's own tau is replaced by the ratio: the amount is
        // n (g (DF_s / DF_e - 1) + s t), the spread accruing over the whole period.
        ActiveReal accrual;
        if (i < known.size() && known[i]) {
            accrual = *known[i];
            carry.reset();
        } else {
            const ProjectedForward projected = project_forward(curve, schedule[i], schedule[i + 1], 1.0, carry);
            carry = projected.carry;
            accrual = projected.forward;
        }
        const ActiveReal amount = notionals[i] * (gearings_[i] * accrual + spreads_[i] * ActiveReal(taus_[i]));
        const ActiveReal factor = discount.discount(pay_dates_[i]);
        if (recording) {
            (*lists)->amounts.push_back(amount);
            (*lists)->factors.push_back(factor);
        } else {
            total += amount.value() * factor.value();
        }
    }
    if (recording) return statements::dot((*lists)->amounts, (*lists)->factors);
    return ActiveReal(total);
}

ActiveReal FloatingRateLeg::npv(const curves::YieldCurve& discount, const curves::YieldCurve* projection) const {
    return value(discount, projection, notionals_);
}

std::expected<ActiveReal, LegError> FloatingRateLeg::npv_with_notional_override(
    const curves::YieldCurve& discount, const curves::YieldCurve* projection,
    std::span<const ActiveReal> notionals, KnownAccruals known) const {
    if (notionals.size() != taus_.size()) {
        return std::unexpected(LegError::invalid("notional override must be one entry per accrual period"));
    }
    return value(discount, projection, notionals, known);
}

ActiveReal FloatingRateLeg::npv_with_known_accruals(const curves::YieldCurve& discount,
                                                    const curves::YieldCurve* projection, KnownAccruals known) const {
    return value(discount, projection, notionals_, known);
}

ActiveReal FloatingRateLeg::annuity(const curves::YieldCurve& discount) const {
    return primitives::period_annuity(taus_, notionals_, pay_dates_, period_count(), discount);
}

ActiveReal FloatingRateLeg::bpv(const curves::YieldCurve& discount) const {
    return annuity(discount) / ActiveReal(10000.0);
}

std::vector<AnyCashflow> FloatingRateLeg::items() const {
    const std::size_t periods = period_count();
    std::vector<AnyCashflow> out;
    out.reserve(periods);
    for (std::size_t i = 0; i < periods; ++i) {
        IborCoupon coupon;
        coupon.payment = pay_dates_[i];
        coupon.accrual_start = schedule[i];
        coupon.accrual_end = schedule[i + 1];
        coupon.notional = notionals_[i];
        coupon.day_count = day_count;
        coupon.gearing = gearings_[i];
        coupon.spread = spreads_[i];
        out.emplace_back(std::move(coupon));
    }
    return out;
}

std::expected<std::pair<std::vector<ResolvedPeriod>, double>, LegError> FloatingRateLeg::resolve(
    const FixingSpec& spec) const {
    if (spec.lag > kMaxLagBusinessDays || spec.lag < -kMaxLagBusinessDays || !spec.calendar) {
        return std::unexpected(LegError::invalid(fmt::format(
            "fixing lag of {} business days is out of range: at most {} either way", spec.lag, kMaxLagBusinessDays)));
    }
    const std::size_t periods = period_count();
    std::vector<ResolvedPeriod> rows;
    rows.reserve(periods);
    for (std::size_t i = 0; i < periods; ++i) {
        const Date s = schedule[i];
        const Date e = schedule[i + 1];
        ResolvedPeriod row{day_count.year_fraction(s, e), std::nullopt, pay_dates_[i], s, e, {}};
        if (ex_div_lag) {
            auto ex = ex_dividend_date(pay_dates_[i], *ex_div_lag);
            if (!ex) return std::unexpected(ex.error());
            row.ex_date = *ex;
        }
        auto fixing = spec.calendar->add_business_days(spec.reset == ResetBasis::AccrualStart ? s : e, spec.lag);
        if (!fixing) return std::unexpected(date_step_error("fixing date", fixing.error().display()));
        row.fixing_date = *fixing;
        rows.push_back(row);
    }
    const double first = notionals_.empty() ? 0.0 : notionals_.front().value();
    return std::pair{std::move(rows), first};
}

std::vector<Cashflow> FloatingRateLeg::cashflows_frn(const curves::YieldCurve& curve,
                                                     std::span<const std::optional<ActiveReal>> realized,
                                                     double gearing, double margin, Date paid_after) const {
    const std::size_t periods = period_count();
    std::vector<Cashflow> flows;
    std::optional<Carry> carry;
    for (std::size_t i = 0; i < periods; ++i) {
        if (pay_dates_[i] <= paid_after) {
            carry.reset();
            continue;
        }
        ActiveReal rate;
        if (i < realized.size() && realized[i]) {
            rate = *realized[i] * ActiveReal(gearing) + ActiveReal(margin);
            carry.reset();
        } else {
            const ProjectedForward projected = project_forward(curve, schedule[i], schedule[i + 1], taus_[i], carry);
            carry = projected.carry;
            rate = taus_[i] > 0.0 ? projected.forward * ActiveReal(gearing) + ActiveReal(margin) : ActiveReal(margin);
        }
        flows.push_back({pay_dates_[i], ActiveReal(taus_[i]) * (rate * notionals_[i])});
    }
    return flows;
}

}  // namespace zadezozad::cashflows
