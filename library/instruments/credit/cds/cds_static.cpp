/*
 * Builds standard CDS contracts and answers the date, accrual and recovery questions that pricing
 * asks of them. The checks at the top return errors as values, and the builders pass the first one
 * back, so a contract comes out with its checked terms or not at all. A tenor is turned into a
 * maturity, then the step-in date, coupon dates and cash settlement date follow from the valuation
 * date. The later methods read the finished contract: when a coupon is paid, what fraction of a
 * year it accrues, which recovery applies and which market data it needs.
 */
#include "instruments/credit/cds/cds_static.hpp"

#include <fmt/format.h>

#include <cmath>
#include <memory>

#include "core/number_text.hpp"
#include "statics/calendars/weekends_only.hpp"
#include "statics/time/imm.hpp"
#include "statics/time/schedule.hpp"

namespace zadezozad::instruments::credit {

namespace {

// Built on the first call and shared afterwards, so schedule generation and the settlement
// fallback use one calendar object.
const calendars::CalendarHandle& weekends_only() {
    static const calendars::CalendarHandle calendar = std::make_shared<const calendars::WeekendsOnly>();
    return calendar;
}

}  // namespace

// NaN fails both comparisons and so is refused with the out-of-range values. Zero is accepted, one
// is not.
std::expected<void, CreditError> check_recovery(double recovery) {
    if (recovery >= 0.0 && recovery < 1.0) return {};
    return std::unexpected(CreditError::of(fmt::format("recovery rate {} outside [0, 1)", core::plain_decimal(recovery))));
}

// The magnitude check runs first, so a NaN is reported as not finite rather than as negative. This
// is stricter than the contract builder, which calls only check_decimal_spread and so accepts a
// spread of -0.001.
std::expected<void, CreditError> check_running_spread(double spread) {
    if (auto ok = check_decimal_spread("spread", spread); !ok) return ok;
    if (spread >= 0.0) return {};
    return std::unexpected(CreditError::of(fmt::format(
        "spread {} is negative: the running coupon is what the protection buyer pays, a decimal per year",
        core::plain_decimal(spread))));
}

// The bound catches spreads typed in basis points: 110 is refused, 0.011 passes. The sign is left
// to the caller.
std::expected<void, CreditError> check_decimal_spread(const char* field, double spread) {
    if (auto ok = check_finite_term(field, spread); !ok) return ok;
    if (std::fabs(spread) < 1.0) return {};
    return std::unexpected(CreditError::of(fmt::format("{} {} is 10,000 bp or more: spreads are decimals (0.011 is 110 bp)",
                                                       field, core::plain_decimal(spread))));
}

// Either sign is allowed, since an upfront can be paid or received, and exactly 1 or -1 still
// passes, unlike a spread.
std::expected<void, CreditError> check_upfront(const char* field, double upfront) {
    if (auto ok = check_finite_term(field, upfront); !ok) return ok;
    if (std::fabs(upfront) <= 1.0) return {};
    return std::unexpected(CreditError::of(
        fmt::format("{} {} is more than the whole notional: an upfront is a fraction of notional (0.025 is 2.5 points)",
                    field, core::plain_decimal(upfront))));
}

std::expected<void, CreditError> check_finite_term(const char* field, double value) {
    if (std::isfinite(value)) return {};
    return std::unexpected(CreditError::of(fmt::format("{} {} is not finite", field, core::plain_decimal(value))));
}

std::expected<Date, CreditError> cds_effective_date(Date valuation) {
    // The step-in date is one calendar day later, whatever day it is: the
    // standard model protects from then.
    auto next = valuation.add_days(1);
    if (!next) {
        return std::unexpected(
            CreditError::of(fmt::format("no CDS effective date after {} in the date range", valuation.to_string())));
    }
    return *next;
}

std::expected<Date, CreditError> cds_maturity_months(Date trade_date, std::int64_t months) {
    // Tested while the count is still 64 bits wide, so that a huge tenor is refused here instead
    // of wrapping in the narrowing cast below.
    if (months > 12LL * Date::kMaxYear) {
        return std::unexpected(CreditError::of(fmt::format("CDS maturity of {} months leaves the date range", months)));
    }
    auto maturity = time::imm::cds_standard_maturity_months(trade_date, static_cast<std::int32_t>(months));
    if (!maturity) return std::unexpected(CreditError::of(maturity.error().display()));
    return *maturity;
}

std::expected<Date, CreditError> cds_maturity(Date trade_date, std::uint32_t tenor_years) {
    if (tenor_years == 0) return std::unexpected(CreditError::of("cds_standard_maturity: tenor_years must be > 0"));
    // The long long factor widens the product before it is taken: 400,000,000 years gives
    // 4,800,000,000 months, which the range check refuses, where 32-bit arithmetic would wrap to
    // 505,032,704.
    return cds_maturity_months(trade_date, 12LL * tenor_years);
}

std::expected<CdsStatic, CreditError> CdsStatic::standard_isda(Date valuation, std::string reference_entity,
                                                               std::string currency, SwapSide side,
                                                               std::uint32_t tenor_years, double notional,
                                                               double spread, std::optional<double> recovery) {
    auto maturity = cds_maturity(valuation, tenor_years);
    if (!maturity) return std::unexpected(maturity.error());
    return standard_isda_maturing(valuation, std::move(reference_entity), std::move(currency), side, *maturity,
                                  notional, spread, recovery);
}

// Checks the numbers first, then derives the dates, and fills the contract only when both have
// succeeded. Recovery may be empty, which leaves it to be supplied at valuation by
// resolve_recovery.
std::expected<CdsStatic, CreditError> CdsStatic::standard_isda_maturing(Date valuation, std::string reference_entity,
                                                                        std::string currency, SwapSide side,
                                                                        Date maturity, double notional, double spread,
                                                                        std::optional<double> recovery) {
    if (auto ok = check_finite_term("notional", notional); !ok) return std::unexpected(ok.error());
    if (auto ok = check_decimal_spread("spread", spread); !ok) return std::unexpected(ok.error());
    if (recovery) {
        if (auto ok = check_recovery(*recovery); !ok) return std::unexpected(ok.error());
    }
    auto effective_or = cds_effective_date(valuation);
    if (!effective_or) return std::unexpected(effective_or.error());
    const Date effective = *effective_or;
    // Equality is refused too: valued on 10 June the contract steps in on 11 June, so the earliest
    // maturity accepted is 12 June.
    if (maturity <= effective) {
        return std::unexpected(CreditError::of(fmt::format(
            "CDS maturity {} is not after its effective date {}", maturity.to_string(), effective.to_string())));
    }
    time::ScheduleRules rules;
    rules.tenor = time::Period(3, time::PeriodEnum::Month);
    rules.convention = time::BusinessDayConvention::Following;
    rules.roll = time::RollConvention::Imm20;
    rules.stub = time::StubPeriodType::ShortFinal;
    // The last date is left unadjusted, so a maturity on a weekend stays there while earlier dates
    // roll forward to a weekday.
    rules.last_convention = time::BusinessDayConvention::None;
    rules.cds_rule = true;
    auto schedule = time::Schedule::generate(effective, maturity, *weekends_only(), rules);
    if (!schedule) return std::unexpected(CreditError::of(schedule.error().display()));
    std::vector<Date> dates = schedule->dates();
    // The accrual starts on the latest coupon date, as paid (rolled off a
    // weekend), on or before the step-in date: stepping in on a Saturday 20th
    // accrues from the coupon date three months earlier, since the 20th's
    // coupon is paid on the Monday after.
    if (!dates.empty() && dates.front() > effective) {
        const Date first = dates.front();
        // Counts months from year zero, with January as 0, and steps back one quarter, so the year
        // borrows by itself. A first date in March 2025 gives 24300 + 3 - 1 - 3 = 24299, which
        // splits into year 2024 and remainder 11, hence 20 December 2024. Only the month of the
        // first date matters, so its having rolled to the 21st or 22nd changes nothing.
        const int months = static_cast<int>(first.year()) * 12 + static_cast<int>(first.month()) - 1 - 3;
        auto previous = Date::from_ymd(months / 12, static_cast<unsigned>(months % 12) + 1, 20);
        if (!previous) return std::unexpected(CreditError::of(previous.error().display()));
        Date start = *previous;
        while (start.is_weekend()) start = start.add_days(1).value_or(start);
        dates.insert(dates.begin(), start);
    }
    CdsStatic cds;
    cds.recovery = recovery;
    cds.reference_entity = std::move(reference_entity);
    cds.currency = std::move(currency);
    cds.premium_schedule = std::move(dates);
    cds.notional = notional;
    cds.spread = ActiveReal(spread);
    // Must be set before settle_on below, which counts the settlement days from it.
    cds.trade_date = valuation;
    cds.effective_date = effective;
    cds.maturity_date = maturity;
    cds.side = side;
    // The standard model's calculator settles on weekdays, whatever the currency.
    if (auto settled = cds.settle_on(weekends_only()); !settled) return std::unexpected(settled.error());
    // Compiled last, once the terms and the settlement date are in place.
    cds.compile_grid();
    return cds;
}

// Unit notional makes values read per unit of notional. The entity and currency are placeholders,
// and with no recovery of its own the contract takes the one handed to resolve_recovery.
std::expected<CdsStatic, CreditError> unit_cds_maturing(Date valuation, Date maturity, double spread) {
    return CdsStatic::standard_isda_maturing(valuation, "<calibration>", "<ccy>", SwapSide::Payer, maturity, 1.0,
                                             spread, std::nullopt);
}

std::expected<Date, CreditError> CdsStatic::cash_settlement_after(Date trade) const {
    // With no calendar set on the contract, only weekends are skipped.
    const calendars::Calendar& calendar = settlement_calendar ? *settlement_calendar : *weekends_only();
    auto date = calendar.add_business_days(trade, kCdsCashSettlementDays);
    if (!date) {
        return std::unexpected(CreditError::of(fmt::format("no cash settlement date {} business days after {}: {}",
                                                           kCdsCashSettlementDays, trade.to_string(),
                                                           date.error().display())));
    }
    return *date;
}

std::expected<void, CreditError> CdsStatic::settle_on(calendars::CalendarHandle calendar) {
    // The swap puts the new calendar where cash_settlement_after reads it and keeps the old one in
    // the parameter, ready to be put back if no date can be found. Calendar and settlement date
    // therefore change together or not at all.
    std::swap(settlement_calendar, calendar);
    auto date = cash_settlement_after(trade_date);
    if (!date) {
        std::swap(settlement_calendar, calendar);  // unchanged on failure
        return std::unexpected(date.error());
    }
    cash_settlement_date = *date;
    return {};
}

// Rolls over weekends only, so a holiday on a weekday is kept: Saturday the 20th becomes Monday
// the 22nd. If the roll would run off the date range, the accrual end itself is returned.
Date CdsStatic::due_date(Date accrual_end) const {
    Date due = accrual_end;
    while (due.is_weekend()) {
        auto next = due.add_days(1);
        if (!next) return accrual_end;
        due = *next;
    }
    return due;
}

Date CdsStatic::payment_date(Date accrual_end) const {
    const Date paid = due_date(accrual_end);
    // No lag, a zero count or a missing calendar all mean payment on the due date. Otherwise the
    // lag is counted from the accrual end, not from the rolled date.
    if (!payment_lag || payment_lag->count == 0 || !payment_lag->calendar) return paid;
    // A lag that would leave the date range pays on the accrual end.
    return cashflows::lagged_pay_date(accrual_end, payment_lag).value_or(paid);
}

// The last period also accrues its end day. On Act/360, 20 March to 20 June is 92 days, or 0.2556,
// but 93 days, or 0.2583, when it is the last. Where no following day exists in the date range,
// the plain fraction is used.
double CdsStatic::accrual_fraction(Date start, Date end, bool last) const {
    const double fraction = premium_day_count.year_fraction(start, end);
    if (!last) return fraction;
    auto day_after = end.add_days(1);
    return day_after ? premium_day_count.year_fraction(start, *day_after) : fraction;
}

std::expected<double, market::PricingError> CdsStatic::resolve_recovery(std::optional<double> market_recovery) const {
    // The contract's own recovery wins over the market's: 0.25 on the contract and 0.4 in the
    // market gives 0.25. The test is for presence, so a contract recovery of zero counts as given.
    // Whichever is chosen is range-checked below.
    const std::optional<double> r = recovery ? recovery : market_recovery;
    if (!r) {
        // Only a valuation on explicit curves gets here without one: the
        // context's pricing resolves the market recovery before.
        auto missing = market::PricingError::keyed(market::PricingError::Kind::MissingRecovery, reference_entity);
        missing.detail = "market_recovery";
        return std::unexpected(std::move(missing));
    }
    if (auto ok = check_recovery(*r); !ok) return std::unexpected(market::PricingError::instrument_undefined(ok.error().text));
    return *r;
}

std::expected<market::RiskFactors, market::PricingError> CdsStatic::risk_factors() const {
    market::RiskFactors factors;
    factors.collateral = collateral ? recipes::CollateralSpec::collateralized(currency, *collateral)
                                    : recipes::CollateralSpec::cash(currency);
    factors.credit_entity = std::string_view(reference_entity);
    // Mirrors resolve_recovery: a market recovery is asked for exactly when the contract carries
    // none.
    factors.recovery_required = !recovery.has_value();
    return factors;
}

}  // namespace zadezozad::instruments::credit
