#pragma once

// The helpers whose implied quote is one simple rate read off one curve
// between two dates: deposits and turns pin the short end and the step
// windows of a discount curve, futures and rate forwards a projection curve.

#include <expected>
#include <optional>
#include <string>

#include "curves/calibration_core/rate_helper.hpp"
#include "calibration/rate_helper_error.hpp"
#include "instruments/rates/future/rate_future.hpp"
#include "statics/calendars/calendar.hpp"
#include "statics/time/day_count_fraction.hpp"

namespace zadezozad::calibration {

// The simple forward rate (C(s)/C(e) - 1)/tau over [s, e] on a curve.
ActiveReal simple_forward(const curves::YieldCurve& curve, Date start, Date end, double tau);

// A quoted simple rate over a window that accrues time.
struct RateWindow {
    double quote = 0.0;
    Date start;
    Date end;
    double tau = 0.0;

    // Refuses a non-finite quote, a window not ending after its start and one
    // whose year fraction is zero: each would make the implied quote infinite.
    static std::expected<RateWindow, RateHelperError> create(std::string_view what, Date start, Date end,
                                                             time::DayCountFraction day_count, double quote);
    ActiveReal forward_on(const curves::YieldCurve& curve) const { return simple_forward(curve, start, end, tau); }
    std::optional<std::string> unreachable() const { return unreachable_growth(quote, start, end, tau); }
};

// A money-market deposit from the reference date, implied as (1/DF(end) - 1)/tau.
class DepositRateHelper final : public curves::RateHelper {
public:
    // A tenor ends at the reference date plus the tenor, rolled forward over
    // Saturdays and Sundays only; a date ends there. A calendar goes only with
    // BUS/252, whose fraction then counts that calendar's business days.
    static std::expected<DepositRateHelper, RateHelperError> create(
        Date reference, curves::QuotedMaturity maturity, double quote, time::DayCountFraction day_count,
        calendars::CalendarHandle calendar = nullptr);
    // A deposit whose end the caller has dated already (a tenor rolled on a
    // template's own calendar); `maturity` only labels the quote.
    static std::expected<DepositRateHelper, RateHelperError> ending_on(Date reference, curves::QuotedMaturity maturity,
                                                                       Date end, double quote,
                                                                       time::DayCountFraction day_count);

    Date pillar_date() const override { return end_; }
    curves::QuotedMaturity quoted_maturity() const override { return maturity_; }
    curves::CurveRole pillar_curve() const override { return curves::CurveRole::discount(); }
    ActiveReal quote() const override { return ActiveReal(quote_); }
    ActiveReal implied_quote(const curves::HelperCurves& curves) const override;
    // Its start, the curve's reference date (whose factor is 1), and its end.
    curves::CurveReads curve_reads(const curves::HelperCurves& view) const override {
        return {{view.discount_curve().reference_date(), end_}, {}, {}, true};
    }
    // A deposit starts on the date it was dated from.
    std::optional<Date> reference_date() const override { return start_; }
    std::optional<std::string> unreachable_quote(bool /*one_curve*/) const override {
        return unreachable_growth(quote_, start_, end_, tau_);
    }
    std::string instrument() const override;
    std::string instrument_terms() const override;

    Date start() const { return start_; }
    double year_fraction() const { return tau_; }

private:
    DepositRateHelper() = default;
    // Checks the window and fixes the accrual fraction.
    static std::expected<DepositRateHelper, RateHelperError> finish(DepositRateHelper h);

    curves::QuotedMaturity maturity_;
    double quote_ = 0.0;
    calendars::CalendarHandle calendar_;
    Date start_;
    Date end_;
    time::DayCountFraction day_count_ = time::DayCountFraction::Act360;
    double tau_ = 0.0;
};

// A rate future over an accrual window. The quote is the futures rate
// (100 - price)/100 and the curve forward plus the convexity adjustment
// implies it; with an index it pins that index's projection curve. A contract
// already in its period implies the rate it settles on, as the product values
// it: the calibration's stored prints of its index and the curve over the
// rest.
class FuturesRateHelper final : public curves::RateHelper {
public:
    static std::expected<FuturesRateHelper, RateHelperError> create(Date start, Date end, double price,
                                                                    time::DayCountFraction day_count,
                                                                    double convexity_adjustment,
                                                                    std::optional<std::string> index);

    Date pillar_date() const override { return window_.end; }
    curves::CurveRole pillar_curve() const override;
    ActiveReal quote() const override { return ActiveReal(window_.quote); }
    double quote_as_given() const override { return price_; }
    ActiveReal implied_quote(const curves::HelperCurves& curves) const override;
    // Its window's start and end on the curve it reads; a contract in its
    // period, every day it projects.
    curves::CurveReads curve_reads(const curves::HelperCurves& view) const override;

    // A contract in its period needs its index and, for each elapsed day,
    // a stored print; a term contract whose fixing is known pins no curve.
    std::optional<std::string> refusal_on(Date reference, const market::FixingSource* fixings) const override;
    std::string instrument() const override;
    std::string instrument_terms() const override;
    std::string unindexed_terms() const override;

    const std::optional<std::string>& index() const { return index_; }
    double convexity_adjustment() const { return convexity_adjustment_; }

private:
    FuturesRateHelper() = default;
    std::string subject() const;

    std::optional<std::string> index_;
    // The contract the quote is for, when the library holds its index: what
    // it settles on once its period starts.
    std::optional<instruments::RateFuture> contract_;
    RateWindow window_;  // quoted at the futures rate
    double price_ = 0.0;
    double convexity_adjustment_ = 0.0;
};

// A forward-rate agreement on an index's projection curve (the discount
// curve when no projection is supplied).
class RateForwardHelper final : public curves::RateHelper {
public:
    static std::expected<RateForwardHelper, RateHelperError> create(std::string_view index, Date start, Date end,
                                                                    time::DayCountFraction day_count, double quote);

    Date pillar_date() const override { return window_.end; }
    curves::QuotedMaturity quoted_maturity() const override { return curves::QuotedMaturity::date(window_.end); }
    curves::CurveRole pillar_curve() const override { return curves::CurveRole::forward(index_); }
    ActiveReal quote() const override { return ActiveReal(window_.quote); }
    ActiveReal implied_quote(const curves::HelperCurves& curves) const override;
    std::optional<std::string_view> index_name() const override { return index_; }
    // Its window's start and end on its projection curve.
    curves::CurveReads curve_reads(const curves::HelperCurves&) const override {
        return {{}, {window_.start, window_.end}, {}, true};
    }
    // A window already started reads the curve before its reference date.
    std::optional<std::string> refusal_on(Date reference, const market::FixingSource* fixings) const override;
    std::optional<std::string> unreachable_quote(bool /*one_curve*/) const override {
        return window_.unreachable();
    }
    std::string instrument() const override;
    std::string instrument_terms() const override;

private:
    RateForwardHelper() = default;
    std::string index_;
    RateWindow window_;
};

// A year- or quarter-end turn: the simple rate over [start, turn] on the
// discount curve, pinning the turn date. The curve holds a turn's rate on
// the turn's days alone; a meeting window's rate is the level of the curve's
// whole segment up to the window's end (a step short end's meeting pillars).
class TurnRateHelper final : public curves::RateHelper {
public:
    static std::expected<TurnRateHelper, RateHelperError> create(Date start, Date turn, double quote,
                                                                 time::DayCountFraction day_count);
    static std::expected<TurnRateHelper, RateHelperError> meeting_window(Date start, Date end, double quote,
                                                                         time::DayCountFraction day_count);

    Date pillar_date() const override { return window_.end; }
    curves::CurveRole pillar_curve() const override { return curves::CurveRole::discount(); }
    ActiveReal quote() const override { return ActiveReal(window_.quote); }
    ActiveReal implied_quote(const curves::HelperCurves& curves) const override {
        return window_.forward_on(curves.discount_curve());
    }
    curves::CurveReads curve_reads(const curves::HelperCurves&) const override {
        return {{window_.start, window_.end}, {}, {}, true};
    }
    std::optional<Date> turn_start() const override {
        return turn_ ? std::optional<Date>(window_.start) : std::nullopt;
    }
    // A turn window already started reads the curve before its reference date.
    std::optional<std::string> refusal_on(Date reference, const market::FixingSource* fixings) const override;
    std::optional<std::string> unreachable_quote(bool /*one_curve*/) const override {
        return window_.unreachable();
    }
    std::string instrument() const override;
    std::string instrument_terms() const override;

private:
    TurnRateHelper(RateWindow window, bool turn) : window_(window), turn_(turn) {}
    RateWindow window_;  // ends on the turn date
    bool turn_ = true;   // false: a meeting window
};

}  // namespace zadezozad::calibration
