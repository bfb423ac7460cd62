#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "statics/time/accrual_compounding.hpp"
#include "cashflows/fixing_method.hpp"
#include "cashflows/spread_compounding.hpp"
#include "core/active_real.hpp"
#include "curves/inflation/inflation_curve.hpp"
#include "statics/calendars/calendar.hpp"
#include "statics/indices/ibor_index.hpp"
#include "statics/indices/price_index.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/date.hpp"
#include "statics/time/day_count_fraction.hpp"

namespace zadezozad::cashflows {

using time::Currency;
using time::DayCountFraction;
using SharedInflationCurve = std::shared_ptr<const curves::InflationCurve>;
// The term index a coupon's fixings are of, shared by the coupons of a leg.
using SharedTermIndex = std::shared_ptr<const indices::IborIndex>;

// An ex-dividend date and the payment date it belongs to.
using ExDividend = std::pair<Date, Date>;

// The eleven kinds of dated cashflow. Every leg is a list of them; each is an
// immutable value whose amount is recomputed on every call.

struct FixedRateCoupon {
    Date payment;
    Date accrual_start;
    Date accrual_end;
    ActiveReal notional;
    ActiveReal fixed_rate;
    DayCountFraction day_count = DayCountFraction::Act360;
    Currency currency = Currency::of("USD");
    std::optional<ExDividend> ex_div;
};

// The period and day count of a term index's projected forward.
struct FixingPeriod {
    Date start;
    Date end;
    DayCountFraction day_count = DayCountFraction::Act360;
};

struct IborCoupon {
    Date payment;
    Date accrual_start;
    Date accrual_end;
    ActiveReal notional;
    std::string index;  // the fixing key of the term index
    DayCountFraction day_count = DayCountFraction::Act360;
    ActiveReal gearing = 1.0;
    ActiveReal spread = 0.0;
    std::optional<Date> fixing_date;  // none: always projected
    Currency currency = Currency::of("USD");
    std::optional<FixingPeriod> fixing_period;  // none: the forward spans the accrual period
    std::optional<DayCountFraction> day_count_override;
    std::optional<ExDividend> ex_div;
    // The index whose fixing a past reset missing from the store projects as
    // (its fixing of the curve's date); none: a period as long as the
    // projection's from that date.
    SharedTermIndex term_index;

    DayCountFraction accrual_day_count() const { return day_count_override.value_or(day_count); }
};

// One day of an overnight coupon: its weight (the year fraction of the accrual
// day) and the window whose overnight rate it takes.
struct Observation {
    double weight = 0.0;
    Date accrual_start;
    Date accrual_end;
    Date window_start;
    Date window_end;
};

struct ObservationGrid {
    std::vector<Observation> observations;
};

// The observations of a coupon whose windows are its business days, stepped
// on demand instead of stored.
struct DailyObservationRule {
    calendars::CalendarHandle calendar;
    Date window_start;
    Date window_end;
    std::optional<Date> first;  // none: the coupon has no observation
    DayCountFraction day_count = DayCountFraction::Act360;
    double total_weight = 0.0;  // year fraction from `first` to the window end
};

using Observations = std::variant<ObservationGrid, DailyObservationRule>;

struct OvernightCompoundedCoupon {
    Date payment;
    Date accrual_start;
    Date accrual_end;
    ActiveReal notional;
    std::string index;  // the fixing key of the overnight index
    DayCountFraction day_count = DayCountFraction::Act360;
    ActiveReal gearing = 1.0;
    ActiveReal spread = 0.0;
    FixingMethod fixing_method = fixing::Compound{};
    Currency currency = Currency::of("USD");
    Observations observations;
    SpreadCompounding spread_compounding = SpreadCompounding::SpreadExclusive;
    std::optional<DayCountFraction> day_count_override;  // the accrual fraction only
    std::optional<ExDividend> ex_div;
    // The index's rate for a day is published this many business days of its
    // fixing calendar after it; a rate not yet published at the valuation
    // date is read when stored and otherwise projected, never required.
    calendars::CalendarHandle fixing_calendar;
    std::uint16_t publication_lag = 0;

    DayCountFraction accrual_day_count() const { return day_count_override.value_or(day_count); }
};

struct ZeroFixedRateCoupon {
    Date payment;
    Date accrual_start;
    Date accrual_end;
    ActiveReal notional;
    ActiveReal fixed_rate;
    DayCountFraction day_count = DayCountFraction::Act360;
    time::AccrualCompounding compounding = time::AccrualCompounding::Compounded;
    Currency currency = Currency::of("USD");
};

struct ZeroIborSubPeriod {
    double weight = 0.0;
    Date accrual_start;
    Date accrual_end;
    Date fixing_date;
    Date projection_start;
    Date projection_end;
    DayCountFraction projection_day_count = DayCountFraction::Act360;
};

struct ZeroIborCoupon {
    Date payment;
    Date accrual_start;
    Date accrual_end;
    ActiveReal notional;
    DayCountFraction day_count = DayCountFraction::Act360;
    Currency currency = Currency::of("USD");
    std::optional<std::string> index;
    ActiveReal gearing = 1.0;
    ActiveReal spread = 0.0;
    std::vector<ZeroIborSubPeriod> sub_periods;
    bool telescopes = false;
    SharedTermIndex term_index;  // as IborCoupon's
};

struct Redemption {
    Date payment;
    ActiveReal amount;
    Currency currency = Currency::of("USD");
};

struct SimpleCashFlow {
    Date payment;
    ActiveReal amount;
    Currency currency = Currency::of("USD");
};

struct NotionalExchange {
    Date payment;
    ActiveReal amount;
    Currency currency = Currency::of("USD");
    ActiveReal rate;
    ActiveReal reference_notional;
    std::optional<Date> fixing_date;
    bool published = false;
};

struct CpiCoupon {
    Date payment;
    Date accrual_start;
    Date accrual_end;
    ActiveReal notional;
    ActiveReal fixed_rate;  // the real rate
    DayCountFraction day_count = DayCountFraction::Act360;
    indices::PriceIndex index;
    ActiveReal base_level;
    SharedInflationCurve curve;  // never null: the builders of inflation items require one
    Currency currency = Currency::of("USD");
};

struct YoYCoupon {
    Date payment;
    Date accrual_start;
    Date accrual_end;
    ActiveReal notional;
    indices::PriceIndex index;
    DayCountFraction day_count = DayCountFraction::Act360;
    SharedInflationCurve curve;  // never null: the builders of inflation items require one
    ActiveReal gearing = 1.0;
    ActiveReal spread = 0.0;
    Currency currency = Currency::of("USD");
};

struct IndexedCashFlow {
    Date payment;
    ActiveReal notional;
    indices::PriceIndex index;
    ActiveReal base_level;
    Date observation_date;
    SharedInflationCurve curve;  // never null: the builders of inflation items require one
    bool growth_only = false;
    Currency currency = Currency::of("USD");
};

using AnyCashflow = std::variant<FixedRateCoupon, IborCoupon, OvernightCompoundedCoupon, ZeroFixedRateCoupon,
                                 ZeroIborCoupon, Redemption, SimpleCashFlow, NotionalExchange, CpiCoupon, YoYCoupon,
                                 IndexedCashFlow>;

}  // namespace zadezozad::cashflows
