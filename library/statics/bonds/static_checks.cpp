#include "statics/bonds/static_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "core/debug_f64.hpp"
#include "core/decimal_rate.hpp"
#include "core/debug_quote.hpp"
#include "statics/bonds/coupon_schedule.hpp"
#include "statics/bonds/explicit_ex_dates.hpp"
#include "statics/bonds/static_calc_method.hpp"
#include "statics/calendars/null_calendar.hpp"
#include "statics/time/regular_period.hpp"

namespace zadezozad::bonds {

namespace {

std::unexpected<StaticError> refuse(std::string text) { return std::unexpected(StaticError{std::move(text)}); }

bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// The checks every static shares: identifier, master keys, dates and face.
std::expected<void, StaticError> check_common(std::string_view id, const std::optional<std::string>& credit_entity,
                                              const std::optional<std::string>& repo_group, Date issue, Date maturity,
                                              double face_amount) {
    if (is_blank(id)) return refuse(fmt::format("instrument_id must not be empty, got {}", core::debug_quote(id)));
    if (credit_entity && is_blank(*credit_entity)) {
        return refuse(fmt::format("credit_entity of {} must not be blank, got {}", core::debug_quote(id),
                                  core::debug_quote(*credit_entity)));
    }
    if (repo_group && is_blank(*repo_group)) {
        return refuse(fmt::format("repo_group of {} must not be blank, got {}", core::debug_quote(id),
                                  core::debug_quote(*repo_group)));
    }
    if (!(issue < maturity)) {
        return refuse(fmt::format("maturity {} of {} must be after its issue date {}", maturity.to_string(),
                                  core::debug_quote(id), issue.to_string()));
    }
    if (!(face_amount > 0.0)) {
        return refuse(fmt::format("face_amount of {} must be positive, got {}", core::debug_quote(id),
                                  core::debug_f64(face_amount)));
    }
    return {};
}

// A coupon rate is a decimal: one of 1 or more in magnitude is a percentage
// typed as such (4.25 for 4.25%), never a coupon any bond pays.
std::expected<void, StaticError> check_coupon_rate(double rate) {
    if (auto refusal = core::percent_rate_refusal("coupon", rate)) return refuse(std::move(*refusal));
    return {};
}

// A day-step chain is refused as a generated schedule of that length is,
// before anything builds it.
std::expected<void, StaticError> check_step_chain(std::string_view id, Date issue, Date maturity,
                                                  const std::optional<std::uint16_t>& step_days) {
    if (!step_days) return {};
    if (auto length = check_day_step_length(issue, maturity, *step_days); !length) {
        return refuse(fmt::format("coupon_step_days {} of {}: {}", *step_days, core::debug_quote(id),
                                  length.error().display()));
    }
    return {};
}

// Each explicit ex-dividend date detaches one coupon of the bond's nominal
// schedule: a pair that names none would be ignored, and two for one coupon
// would leave the list's order to choose. A schedule that cannot be built is
// refused where the bond is made, naming the schedule.
std::expected<void, StaticError> check_ex_div_dates(const BondStatic& bond) {
    if (!bond.ex_div_dates || bond.ex_div_dates->empty()) return {};
    const auto boundaries = nominal_coupon_dates(bond);
    if (!boundaries) return {};
    const calendars::CalendarHandle calendar = settlement_centre_calendar(bond.currency);
    if (auto resolved = explicit_ex_dates(*bond.ex_div_dates, *boundaries, *calendar); !resolved) {
        return refuse(resolved.error().display(core::debug_quote(bond.instrument_id)));
    }
    return {};
}

// Whether a static's coupons or accrued are counted ACT/ACT.ICMA: its own day
// count, or the ones its vendor calc type puts in their place.
bool icma_basis(time::DayCountFraction day_count, const std::expected<std::optional<VendorCalcMethod>,
                                                                      CalcMethodError>& method) {
    if (method && *method) {
        const VendorCalcMethod& entry = **method;
        return counts_icma(entry.day_count.value_or(day_count), entry.accrued_day_count);
    }
    return counts_icma(day_count, std::nullopt);
}

std::optional<double> fixed_price(const CallPrice& price) {
    if (const auto* clean = std::get_if<CleanPrice>(&price)) return clean->price;
    if (const auto* dirty = std::get_if<DirtyPrice>(&price)) return dirty->price;
    return std::nullopt;
}

}  // namespace

std::expected<void, StaticError> check_static(const BondStatic& bond) {
    const std::string_view id = bond.instrument_id;
    if (auto common = check_common(id, bond.credit_entity, bond.repo_group, bond.issue, bond.maturity,
                                   bond.face_amount);
        !common) {
        return common;
    }
    if (auto coupon = check_coupon_rate(bond.coupon_rate); !coupon) return coupon;
    if (bond.schedule_override) {
        const auto& dates = *bond.schedule_override;
        // A schedule is its start and its maturity at least.
        if (dates.size() < 2) {
            return refuse(fmt::format("schedule_override of {} states {} date{}; it needs at least two, its start "
                                      "and its maturity",
                                      core::debug_quote(id), dates.size(), dates.size() == 1 ? "" : "s"));
        }
        for (std::size_t k = 0; k < dates.size(); ++k) {
            if (dates[k] < bond.issue || bond.maturity < dates[k]) {
                return refuse(fmt::format("schedule_override date {} of {} is outside its issue {} to maturity {}",
                                          dates[k].to_string(), core::debug_quote(id), bond.issue.to_string(),
                                          bond.maturity.to_string()));
            }
            if (k > 0 && !(dates[k - 1] < dates[k])) {
                return refuse(fmt::format("schedule_override of {} must be strictly increasing: {} follows {}",
                                          core::debug_quote(id), dates[k].to_string(), dates[k - 1].to_string()));
            }
        }
        // The bond redeems at maturity: a schedule stopping short of it would
        // pay no coupon from its last date on.
        if (!dates.empty() && dates.back() != bond.maturity) {
            return refuse(fmt::format("schedule_override of {} ends on {}, not on its maturity {}",
                                      core::debug_quote(id), dates.back().to_string(), bond.maturity.to_string()));
        }
    }
    if (auto chain = check_step_chain(id, bond.issue, bond.maturity, bond.coupon_step_days); !chain) return chain;
    if (bond.ex_div_dates) {
        for (const auto& [coupon, ex_date] : *bond.ex_div_dates) {
            if (coupon < ex_date) {
                return refuse(fmt::format("ex-dividend date {} of {} is after its coupon date {}",
                                          ex_date.to_string(), core::debug_quote(id), coupon.to_string()));
            }
        }
    }
    if (auto ex_dates = check_ex_div_dates(bond); !ex_dates) return ex_dates;
    const auto method = calc_method_of(bond);
    const calendars::CalendarHandle calendar = settlement_centre_calendar(bond.currency);
    // A stated schedule's cycle, read once for the checks that need it.
    std::optional<time::CouponCycle> stated;
    if (bond.schedule_override && icma_basis(bond.day_count, method)) {
        if (auto period = irregular_icma_period(*bond.schedule_override, bond.payment_frequency, bond.end_of_month,
                                                *calendar, stated)) {
            return refuse(fmt::format("schedule_override of {} {}", core::debug_quote(id), *period));
        }
    }
    if (bond.ex_div) {
        if (const auto boundaries = nominal_coupon_dates(bond)) {
            const auto step = bond.schedule_override ? std::nullopt : bond.coupon_step_days;
            const time::Period tenor = bond.payment_frequency.tenor();
            std::optional<time::CouponCycle> cycle;
            if (bond.schedule_override) {
                cycle = stated ? *stated : time::CouponCycle::stated(*boundaries, tenor, bond.end_of_month, *calendar);
            } else if (!bond.coupon_step_days) {
                cycle = time::CouponCycle::generated(bond.maturity, tenor, bond.end_of_month);
            }
            // A stated coupon goes ex from the cycle date it stands for, as
            // the bond accrues to it.
            const std::vector<Date> accrual =
                bond.schedule_override ? cycle->accrual_dates(*boundaries, *calendar) : *boundaries;
            if (auto reach = ex_rule_reach(core::debug_quote(id), *bond.ex_div, accrual, bond.payment_frequency,
                                           step, cycle, bond.schedule_override.has_value(), *calendar)) {
                return refuse(std::move(*reach));
            }
        }
    }
    for (const Callability& call : bond.call_put_schedule) {
        const char* kind = call.kind == CallabilityType::Call ? "call" : "put";
        if (call.date < bond.issue || bond.maturity < call.date) {
            return refuse(fmt::format("{} date {} of {} is outside its issue {} to maturity {}", kind,
                                      call.date.to_string(), core::debug_quote(id), bond.issue.to_string(),
                                      bond.maturity.to_string()));
        }
        if (auto price = fixed_price(call.price); price && *price < 0.0) {
            return refuse(fmt::format("{} price on {} of {} must not be negative, got {}", kind,
                                      call.date.to_string(), core::debug_quote(id), core::debug_f64(*price)));
        }
    }
    return {};
}

std::optional<std::string> irregular_icma_period(const std::vector<Date>& dates, time::Frequency frequency,
                                                 bool end_of_month, const calendars::Calendar& calendar) {
    std::optional<time::CouponCycle> read;
    return irregular_icma_period(dates, frequency, end_of_month, calendar, read);
}

std::optional<std::string> irregular_icma_period(const std::vector<Date>& dates, time::Frequency frequency,
                                                 bool end_of_month, const calendars::Calendar& calendar,
                                                 std::optional<time::CouponCycle>& read) {
    if (dates.size() < 3) return std::nullopt;
    if (frequency.tag() == time::Frequency::Once) {
        return fmt::format("states {} coupon periods from {} to {} on a bond paying once ({}), which ACT/ACT.ICMA "
                           "cannot measure",
                           dates.size() - 1, dates.front().to_string(), dates.back().to_string(), frequency.code());
    }
    const time::Period tenor = frequency.tenor();
    // The periods are read as the bond reads them: each date standing for a
    // cycle date (rolled either way, or off every roll within a week of it)
    // as that date. A week's slack on the dates as stated and as read covers
    // dates rolled on another centre's calendar, or an unknown one.
    if (!read) read = time::CouponCycle::stated(dates, tenor, end_of_month, calendar);
    const time::CouponCycle& cycle = *read;
    const std::vector<Date> periods = cycle.period_dates(cycle.accrual_dates(dates, calendar));
    const std::vector<char> regular = cycle.regular_periods(periods, calendar);
    for (std::size_t i = 1; i + 2 < dates.size(); ++i) {
        if (regular[i] ||
            time::about_one_regular_period(periods[i], periods[i + 1], tenor) ||
            time::about_one_regular_period(dates[i], dates[i + 1], tenor)) {
            continue;
        }
        return fmt::format("has a period from {} to {} that is not one {} period of its coupons, which ACT/ACT.ICMA "
                           "would pay as a full coupon whatever its days",
                           dates[i].to_string(), dates[i + 1].to_string(), frequency.code());
    }
    return std::nullopt;
}

std::optional<std::string> ex_rule_reach(std::string_view name, const ExDivRule& rule,
                                         const std::vector<Date>& boundaries, time::Frequency frequency,
                                         const std::optional<std::uint16_t>& step_days,
                                         const std::optional<time::CouponCycle>& cycle, bool stated,
                                         const calendars::Calendar& calendar) {
    if (boundaries.size() < 2 || rule.days == 0) return std::nullopt;
    for (std::size_t i = 1; i < boundaries.size(); ++i) {
        const Date coupon = boundaries[i];
        std::optional<Date> previous;
        if (stated && i > 1) {
            previous = boundaries[i - 1];
        } else if (step_days) {
            if (auto back = Date::from_serial(coupon.serial() - std::max<std::int64_t>(*step_days, 1))) {
                previous = *back;
            }
        } else if (cycle && frequency.tag() != time::Frequency::Once) {
            previous = cycle->step(coupon, -1, calendar);
        }
        if (!previous) continue;
        // A date out of the calendar's range is refused where the bond is made.
        const auto ex_date = ex_dividend_date(coupon, rule, calendar);
        if (!ex_date || *previous < *ex_date) continue;
        return fmt::format(
            "ex-dividend rule of {} {} days of {} reaches back past the previous coupon date of its {} coupons: "
            "the coupon of {} would go ex on {}, on or before {}",
            rule.days, rule.day_type == ExDivDayType::Business ? "business" : "calendar", name, frequency.code(),
            coupon.to_string(), ex_date->to_string(), previous->to_string());
    }
    return std::nullopt;
}

bool counts_icma(time::DayCountFraction coupon, std::optional<time::DayCountFraction> accrued) {
    const auto icma = time::DayCountFraction::ActActIcma;
    return coupon == icma || accrued.value_or(coupon) == icma;
}

std::expected<void, StaticError> check_static(const FloatingBondStatic& bond) {
    if (auto common = check_common(bond.instrument_id, bond.credit_entity, bond.repo_group, bond.issue,
                                   bond.maturity, bond.face_amount);
        !common) {
        return common;
    }
    if (auto refusal = core::percent_rate_refusal("quoted margin", bond.quoted_margin)) {
        return refuse(std::move(*refusal));
    }
    return check_step_chain(bond.instrument_id, bond.issue, bond.maturity, bond.coupon_step_days);
}

std::expected<void, StaticError> check_static(const InflationBondStatic& bond) {
    if (auto common = check_common(bond.instrument_id, bond.credit_entity, bond.repo_group, bond.issue,
                                   bond.maturity, bond.face_amount);
        !common) {
        return common;
    }
    if (auto coupon = check_coupon_rate(bond.real_coupon); !coupon) return coupon;
    if (!(bond.base_index > 0.0)) {
        return refuse(fmt::format("base_index of {} must be positive, got {}", core::debug_quote(bond.instrument_id),
                                  core::debug_f64(bond.base_index)));
    }
    if (bond.ex_div) {
        const auto boundaries = generated_coupon_dates(bond.issue, bond.maturity, bond.payment_frequency,
                                                       calendars::NullCalendar{}, false);
        if (boundaries) {
            const auto cycle = time::CouponCycle::generated(bond.maturity, bond.payment_frequency.tenor(), false);
            const calendars::CalendarHandle calendar = settlement_centre_calendar(bond.currency);
            if (auto reach = ex_rule_reach(core::debug_quote(bond.instrument_id), *bond.ex_div, *boundaries,
                                           bond.payment_frequency, std::nullopt, cycle, false, *calendar)) {
                return refuse(std::move(*reach));
            }
        }
    }
    return {};
}

}  // namespace zadezozad::bonds
