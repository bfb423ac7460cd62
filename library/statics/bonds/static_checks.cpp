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
    return {};
}

}  // namespace zadezozad::bonds
