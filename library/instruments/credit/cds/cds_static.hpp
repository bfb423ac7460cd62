#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cashflows/date_lag.hpp"
#include "core/active_real.hpp"
#include "instruments/credit/credit_error.hpp"
#include "instruments/rates/swaps/swap_side.hpp"
#include "market/pricing_inputs.hpp"
#include "statics/calendars/calendar.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/date.hpp"
#include "statics/time/day_count_fraction.hpp"

namespace zadezozad::instruments::credit {

// How the coupon accrued at default is paid: the exact integral over each
// grid segment, half the period's coupon, or nothing.
enum class AccrualOnDefault : std::uint8_t { Exact = 0, HalfPeriod = 1, None = 2 };

struct CdsGrid;

// A single-name credit default swap on ISDA standard terms: the contract every
// credit product of the library embeds. A payer buys protection.
struct CdsStatic {
    std::optional<double> recovery;  // absent: the market recovery of the entity
    std::string reference_entity;
    std::string currency;
    std::vector<Date> premium_schedule;
    std::optional<std::string> id;
    std::optional<std::string> collateral;
    // How a coupon payment is delayed past its accrual end; none pays on it.
    std::optional<cashflows::DateLag> payment_lag;
    double notional = 0.0;
    ActiveReal spread;    // running coupon per year
    double upfront = 0.0;  // fraction of notional paid by the buyer on the cash settlement date
    Date trade_date;
    Date effective_date;
    Date maturity_date;
    SwapSide side = SwapSide::Payer;
    AccrualOnDefault accrual_on_default = AccrualOnDefault::Exact;
    time::DayCountFraction premium_day_count = time::DayCountFraction::Act360;
    time::DayCountFraction protection_day_count = time::DayCountFraction::Act365Fixed;
    // Where the upfront and the rebate of accrued premium change hands: three
    // business days after the trade date on `settlement_calendar`.
    calendars::CalendarHandle settlement_calendar;
    Date cash_settlement_date;
    // The premium periods compiled from the terms above when the contract is
    // built; a valuation compiles afresh when a term changed since.
    std::shared_ptr<const CdsGrid> grid;

    // The standard contract for a whole number of years: protection from the
    // day after the trade date (the step-in date) to the CDS2015
    // maturity, quarterly IMM-20th premium dates. Notional and spread must be
    // finite; a recovery is checked where it is used.
    static std::expected<CdsStatic, CreditError> standard_isda(Date valuation, std::string reference_entity,
                                                               std::string currency, SwapSide side,
                                                               std::uint32_t tenor_years, double notional,
                                                               double spread, std::optional<double> recovery);
    // The same with the maturity given; it must fall after the effective date.
    static std::expected<CdsStatic, CreditError> standard_isda_maturing(Date valuation, std::string reference_entity,
                                                                        std::string currency, SwapSide side,
                                                                        Date maturity, double notional, double spread,
                                                                        std::optional<double> recovery);

    const CdsStatic& contract() const { return *this; }
    // Compiles `grid` from the current terms: builders call it once their terms are final.
    void compile_grid();
    // Settles the contract's cash on business days of `calendar`: the cash
    // settlement date moves to three of its business days after the trade date.
    std::expected<void, CreditError> settle_on(calendars::CalendarHandle calendar);
    // The day cash settles for a trade made on `trade`, on the contract's calendar.
    std::expected<Date, CreditError> cash_settlement_after(Date trade) const;
    // The day a coupon accruing to `accrual_end` falls due: the accrual end
    // rolled off a weekend (only the unadjusted maturity can fall on one).
    Date due_date(Date accrual_end) const;
    // The day it is paid: its due date, delayed by the payment lag when the
    // contract has one.
    Date payment_date(Date accrual_end) const;
    // The premium accrued from `start` to `end` per unit of coupon and
    // notional; the last period also counts its end date (one more day).
    double accrual_fraction(Date start, Date end, bool last) const;
    // +1 for the protection buyer, -1 for the seller.
    double side_sign() const { return side == SwapSide::Payer ? 1.0 : -1.0; }
    // The recovery the valuation uses: the contract's own, else the market's;
    // refused when missing or outside [0, 1).
    std::expected<double, market::PricingError> resolve_recovery(std::optional<double> market_recovery) const;

    std::expected<market::RiskFactors, market::PricingError> risk_factors() const;
    // The signed value on resolved context inputs (defined with the measures).
    std::expected<ActiveReal, market::PricingError> npv_with(const market::PricingInputs& inputs) const;
};

// Business days from a trade to the payment of its upfront and accrued rebate.
inline constexpr std::int64_t kCdsCashSettlementDays = 3;

// The CDS standard effective date: the step-in date, the next calendar day.
std::expected<Date, CreditError> cds_effective_date(Date valuation);
// The CDS2015 standard maturity of a whole number of years from the trade date.
std::expected<Date, CreditError> cds_maturity(Date trade_date, std::uint32_t tenor_years);
// The same for a number of months.
std::expected<Date, CreditError> cds_maturity_months(Date trade_date, std::int64_t months);
// The unit-notional payer contract behind a CDS quote, floating recovery.
std::expected<CdsStatic, CreditError> unit_cds_maturing(Date valuation, Date maturity, double spread);

// "recovery rate {} outside [0, 1)" unless 0 <= r < 1.
std::expected<void, CreditError> check_recovery(double recovery);
// A running coupon is paid by the buyer: a negative one is refused, naming it,
// as is one a decimal spread cannot be (check_decimal_spread).
std::expected<void, CreditError> check_running_spread(double spread);
// A spread or coupon of 10,000 bp or more is one typed in bp or percent:
// refused, naming the field, with "spreads are decimals (0.011 is 110 bp)".
std::expected<void, CreditError> check_decimal_spread(const char* field, double spread);
// An upfront is a fraction of notional: finite and at most 1 in magnitude.
std::expected<void, CreditError> check_upfront(const char* field, double upfront);
// "{field} {value} is not finite" for a non-finite number.
std::expected<void, CreditError> check_finite_term(const char* field, double value);

}  // namespace zadezozad::instruments::credit
