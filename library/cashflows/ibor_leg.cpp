#include "cashflows/ibor_leg.hpp"

#include <memory>

#include "cashflows/any_cashflow.hpp"

namespace zadezozad::cashflows {

std::expected<IborLeg, LegError> IborLeg::create(std::vector<Date> schedule, indices::IborIndex index,
                                                 DayCountFraction day_count, double notional) {
    if (auto ok = check_boundaries(schedule); !ok) return std::unexpected(ok.error());
    IborLeg leg;
    leg.terms.schedule = std::move(schedule);
    leg.terms.day_count = day_count;
    leg.terms.notional = NotionalSchedule::constant(notional);
    leg.index = std::move(index);
    if (auto built = leg.rebuild(); !built) return std::unexpected(built.error());
    return leg;
}

std::expected<void, LegError> IborLeg::rebuild() {
    auto compiled = compile_terms(terms);
    if (!compiled) return std::unexpected(compiled.error());
    notionals_ = std::move(compiled->notionals);
    if (!index.fixing_calendar) return std::unexpected(LegError::invalid("index has no fixing calendar"));
    const calendars::Calendar& calendar = *index.fixing_calendar;
    const Currency currency = coupon_currency(index.currency);
    const auto term_index = std::make_shared<const indices::IborIndex>(index);
    std::vector<AnyCashflow> items;
    items.reserve(compiled->periods.size());
    for (const CompiledPeriod& p : compiled->periods) {
        auto fixing = calendar.add_business_days(p.start, -static_cast<std::int64_t>(index.fixing_lag));
        if (!fixing) return std::unexpected(date_step_error("fixing date", fixing.error().display()));
        auto tenor_end = indices::fixing_period_end(index, p.start);
        if (!tenor_end) return std::unexpected(date_step_error("fixing period", tenor_end.error().display()));
        items.emplace_back(IborCoupon{.payment = p.pay,
                                      .accrual_start = p.start,
                                      .accrual_end = p.end,
                                      .notional = p.notional,
                                      .index = index.fixing_key,
                                      .day_count = terms.day_count,
                                      .gearing = p.gearing,
                                      .spread = p.spread,
                                      .fixing_date = *fixing,
                                      .currency = currency,
                                      .fixing_period = FixingPeriod{p.start, *tenor_end, index.day_count},
                                      .day_count_override = terms.day_count_override,
                                      .ex_div = p.ex_div,
                                      .term_index = term_index});
    }
    items_ = std::move(items);
    return {};
}

std::expected<IborLeg, LegError> IborLeg::with_payment_lag(DateLag lag) && {
    terms.payment_lag = std::move(lag);
    if (auto built = rebuild(); !built) return std::unexpected(built.error());
    return std::move(*this);
}

std::vector<Date> IborLeg::fixing_dates() const {
    std::vector<Date> dates;
    dates.reserve(items_.size());
    for (const AnyCashflow& item : items_) {
        if (const auto* c = std::get_if<IborCoupon>(&item); c && c->fixing_date) dates.push_back(*c->fixing_date);
    }
    return dates;
}

}  // namespace zadezozad::cashflows
