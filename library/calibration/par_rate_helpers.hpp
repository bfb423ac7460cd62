#pragma once

// The par-rate helpers: a fixed leg at unit notional and unit rate (its value
// is the annuity) against a floating leg, both built once, implying the par
// rate floating value / annuity. Swap helpers come from a term-index
// template, OIS helpers from an OIS template, leg helpers from boundary-date
// lists for conventions no template covers.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cashflows/date_lag.hpp"
#include "cashflows/fixed_rate_leg.hpp"
#include "core/kept_on_first_read.hpp"
#include "curves/calibration_core/rate_helper.hpp"
#include "calibration/rate_helper_error.hpp"
#include "instruments/rates/swaps/swap_float_leg.hpp"
#include "statics/templates/ois_template.hpp"
#include "statics/templates/swap_template.hpp"

namespace zadezozad::calibration {

// The spot date of a template swap traded on `reference` (the product
// builder's spot, see templates::spot_date).
std::expected<Date, RateHelperError> template_effective_date(Date reference, time::Period spot_lag,
                                                             const calendars::CalendarHandle& calendar,
                                                             time::BusinessDayConvention convention);
// The effective date advanced by a tenor under the convention, to a month
// end from a month end when the template rolls on month ends (see
// templates::swap_termination).
std::expected<Date, RateHelperError> template_termination(Date effective, time::Period tenor,
                                                          const calendars::Calendar& calendar,
                                                          time::BusinessDayConvention convention, bool end_of_month);

// The two schedules of a template swap.
struct SwapShape {
    std::vector<Date> fixed_dates;
    std::vector<Date> float_dates;
    Date end;  // the last fixed boundary
    time::DayCountFraction fixed_day_count;
    time::DayCountFraction float_day_count;

    // Each schedule from effective to termination as every template swap is
    // scheduled (forward, short final stub; Once: a single period). A
    // termination not after the effective date is refused.
    static std::expected<SwapShape, RateHelperError> build(Date effective, Date termination,
                                                           time::Frequency fixed_frequency,
                                                           time::Frequency float_frequency,
                                                           time::DayCountFraction fixed_day_count,
                                                           time::DayCountFraction float_day_count,
                                                           const calendars::Calendar& calendar,
                                                           time::BusinessDayConvention convention,
                                                           time::RollConvention roll, bool end_of_month);
};

// The fixed leg at notional and rate 1 and the floating leg at notional 1.
struct CachedParLegs {
    cashflows::FixedRateLeg fixed;
    instruments::SwapFloatLeg floating;

    // Floating value over annuity, projecting on the projection curve when
    // one is given and reading realised fixings for past resets.
    ActiveReal par_rate(const curves::HelperCurves& curves) const;
};

// The later of the two legs' last boundaries, each moved by its payment lag.
std::expected<Date, RateHelperError> leg_pillar(const std::vector<Date>& fixed_dates,
                                                const std::optional<cashflows::DateLag>& fixed_lag,
                                                const std::vector<Date>& float_dates,
                                                const std::optional<cashflows::DateLag>& float_lag);

// What the three par-rate helpers share: prebuilt legs, a quote, a pillar,
// the curve it joins and the index it quotes (by its fixing key).
class ParRateHelper : public curves::RateHelper {
public:
    Date pillar_date() const override { return pillar_; }
    curves::QuotedMaturity quoted_maturity() const override { return maturity_; }
    curves::CurveRole pillar_curve() const override { return role_; }
    ActiveReal quote() const override { return ActiveReal(quote_); }
    ActiveReal implied_quote(const curves::HelperCurves& curves) const override { return legs_.par_rate(curves); }
    // Its legs' reads, a payment date both legs pay on alone left out
    // (leg_reads.hpp): a one-period swap reads its accrual dates only. A
    // floating leg without spread is zero where its projected factors are
    // one, and so is the par rate: the reads say so.
    curves::CurveReads curve_reads(const curves::HelperCurves& view) const override;
    // The same reads' bounds, from the kept schedule dates without copying them.
    curves::CurveReadBounds curve_read_bounds(const curves::HelperCurves& view) const override;
    std::optional<std::string_view> index_name() const override { return index_; }
    std::optional<Date> reference_date() const override { return reference_; }
    // A floating leg in its period reads its index's past prints, which the
    // fixings must hold unless they project a missing one.
    std::optional<std::string> refusal_on(Date reference, const market::FixingSource* fixings) const override;
    // On one curve the floating leg is worth DF(start) - DF(end), so the last
    // fixed period's 1 + rate x year fraction prices DF(end) as a ratio of
    // positive values; a floating leg on another curve can reach further.
    std::optional<std::string> unreachable_quote(bool one_curve) const override;
    std::string instrument() const override;
    std::string instrument_terms() const override;

    const CachedParLegs& legs() const { return legs_; }

protected:
    // The helper's kind in a refusal: "swap", "OIS", "leg".
    virtual std::string_view kind() const = 0;

    // `reference`: the trade date a template helper counted its spot from;
    // none for legs the caller dated.
    ParRateHelper(CachedParLegs legs, double quote, Date pillar, curves::CurveRole role, std::string index,
                  std::optional<Date> reference = std::nullopt)
        : legs_(std::move(legs)), maturity_(curves::QuotedMaturity::date(pillar)), quote_(quote), pillar_(pillar),
          role_(std::move(role)), index_(std::move(index)), reference_(reference) {}

    CachedParLegs legs_;
    curves::QuotedMaturity maturity_;
    double quote_;
    Date pillar_;
    curves::CurveRole role_;
    std::string index_;
    std::optional<Date> reference_;

private:
    // The terms written out on their first read and kept: a least-squares
    // calibration reads them to tell its helpers apart, and any calibration
    // to order helpers equal in every other key, but a bootstrap of distinct
    // pillars never does, so a helper built for one writes no schedules.
    // They read neither the quote nor the quoted maturity, so a copy given
    // another maturity (with_maturity) keeps them.
    std::string written_terms() const;
    core::KeptOnFirstRead<std::string> terms_;
    // What the legs read on a curve dated no later than `from`, from their
    // schedules alone: every payment date (merged, each once) and the dates
    // the floating coupons project on; none where a coupon's valuation must
    // tell (leg_reads.hpp's projected_dates). Read on the first calibration
    // that asks and kept: the legs never change, and a copy given another
    // quoted maturity (with_maturity) reads the same.
    struct ScheduleReads {
        Date from;
        std::vector<Date> pays;
        std::vector<Date> projected;
        bool spread_free = false;  // no floating coupon carries a spread
    };
    std::optional<ScheduleReads> schedule_reads() const;
    core::KeptOnFirstRead<std::optional<ScheduleReads>> schedule_reads_;
    // The kept schedule reads where they hold on a curve dated `reference`
    // (none where the legs' valuation must tell).
    const ScheduleReads* schedule_reads_on(Date reference) const;
    // curve_read_bounds on a curve dated `reference` read off the legs,
    // where schedule_reads would hold there; none where it would not.
    std::optional<curves::CurveReadBounds> schedule_bounds(Date reference) const;
};

// Fixed against a term index from a swap template. It pins the index's
// forward curve, or the discount curve when built self-discounting.
class SwapRateHelper final : public ParRateHelper {
public:
    static std::expected<SwapRateHelper, RateHelperError> build(const templates::SwapTemplate& tpl, Date reference,
                                                                Date termination, bool self_discount, double quote);
    // Terminates at the spot date advanced by the tenor and answers the tenor
    // as its quoted maturity.
    static std::expected<SwapRateHelper, RateHelperError> from_tenor(const templates::SwapTemplate& tpl,
                                                                     Date reference, time::Period tenor,
                                                                     bool self_discount, double quote);
    SwapRateHelper with_maturity(curves::QuotedMaturity maturity) &&;

private:
    std::string_view kind() const override { return "swap"; }
    using ParRateHelper::ParRateHelper;
};

// Fixed against a compounded overnight index from an OIS template; it always
// pins the discount curve.
class OisRateHelper final : public ParRateHelper {
public:
    static std::expected<OisRateHelper, RateHelperError> from_ois(const templates::OisTemplate& tpl, Date reference,
                                                                  Date termination, double quote);
    static std::expected<OisRateHelper, RateHelperError> from_tenor(const templates::OisTemplate& tpl,
                                                                    Date reference, time::Period tenor,
                                                                    double quote);
    OisRateHelper with_maturity(curves::QuotedMaturity maturity) &&;

private:
    std::string_view kind() const override { return "OIS"; }
    using ParRateHelper::ParRateHelper;
};

// Fixed against either kind of index from the caller's boundary dates: an
// overnight index pins the discount curve, a term index its forward curve.
class LegRateHelper final : public ParRateHelper {
public:
    struct Legs {
        std::vector<Date> fixed_dates;
        std::vector<Date> float_dates;
        time::DayCountFraction fixed_day_count;
        time::DayCountFraction float_day_count;
        std::optional<cashflows::DateLag> fixed_lag;
        std::optional<cashflows::DateLag> float_lag;
    };
    static std::expected<LegRateHelper, RateHelperError> from_overnight_legs(Legs legs,
                                                                             const indices::OvernightIndex& index,
                                                                             double quote);
    static std::expected<LegRateHelper, RateHelperError> from_ibor_legs(Legs legs, const indices::IborIndex& index,
                                                                        double quote);

private:
    std::string_view kind() const override { return "leg"; }
    using ParRateHelper::ParRateHelper;
};

}  // namespace zadezozad::calibration
