#pragma once

// Calibration instruments for tests and benchmarks of the calibration core:
// shapes simple enough to check by hand, and a telescoped OIS par rate on a
// template's schedules that matches a market-standard OIS bootstrap.

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/panic.hpp"
#include "curves/calibration_core/calibrated_curves.hpp"
#include "curves/calibration_core/rate_helper.hpp"
#include "statics/fx/exchange_rate_manager.hpp"
#include "statics/templates/ois_template.hpp"
#include "statics/templates/template_registry.hpp"
#include "statics/templates/trade_dates.hpp"
#include "statics/time/date_steps.hpp"
#include "statics/time/schedule.hpp"

namespace zadezozad::curves::testing {

inline Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

inline ActiveReal zero_rate_on(const YieldCurve& curve, Date date) {
    const double tau = static_cast<double>(date - curve.reference_date()) / 365.0;
    return -log(curve.discount(date)) / ActiveReal(tau);
}

// The fields every test helper shares.
class TestHelper : public RateHelper {
public:
    TestHelper(Date pillar, double quote, CurveRole role) : pillar_(pillar), quote_(quote), role_(std::move(role)) {}
    Date pillar_date() const override { return pillar_; }
    CurveRole pillar_curve() const override { return role_; }
    ActiveReal quote() const override { return ActiveReal(quote_); }

protected:
    Date pillar_;
    double quote_;
    CurveRole role_;
};

// A continuously compounded zero rate on days / 365: exact when log DF = -q tau.
class ZeroRateHelper final : public TestHelper {
public:
    using TestHelper::TestHelper;
    ActiveReal implied_quote(const HelperCurves& c) const override { return zero_rate_on(c.projection_curve(), pillar_); }
};

// A deposit from the reference date on ACT/360: exact when DF = 1 / (1 + q tau).
class DepositHelper final : public TestHelper {
public:
    DepositHelper(Date pillar, double quote, CurveRole role, std::optional<time::Period> tenor = std::nullopt)
        : TestHelper(pillar, quote, std::move(role)), tenor_(tenor) {}
    ActiveReal implied_quote(const HelperCurves& c) const override {
        const YieldCurve& curve = c.projection_curve();
        const double tau = static_cast<double>(pillar_ - curve.reference_date()) / 360.0;
        return (ActiveReal(1.0) / curve.discount(pillar_) - ActiveReal(1.0)) / ActiveReal(tau);
    }
    QuotedMaturity quoted_maturity() const override {
        return tenor_ ? QuotedMaturity::tenor(*tenor_) : QuotedMaturity::date(pillar_);
    }

private:
    std::optional<time::Period> tenor_;
};

// The zero-rate spread of the helper's own projection curve over a peer
// index's curve at the pillar: a tenor-basis shape.
class BasisHelper final : public TestHelper {
public:
    BasisHelper(Date pillar, double spread, std::string index, std::string peer)
        : TestHelper(pillar, spread, CurveRole::forward(index)), index_(std::move(index)), peer_(std::move(peer)) {}
    ActiveReal implied_quote(const HelperCurves& c) const override {
        const YieldCurve* peer = c.peer_projection;
        if (!peer && c.peers) peer = c.peers->forward(peer_);
        if (!peer) panic("basis helper evaluated without its peer curve");
        return zero_rate_on(c.projection_curve(), pillar_) - zero_rate_on(*peer, pillar_);
    }
    std::vector<PeerRequirement> required_peers() const override { return {PeerRequirement::forward(peer_)}; }
    std::optional<std::string_view> peer_index() const override { return peer_; }
    std::optional<std::string_view> index_name() const override { return index_; }

private:
    std::string index_;
    std::string peer_;
};

// An FX forward outright: spot x DF_foreign(T) / DF(T), the foreign curve a
// peer discount curve.
class FxForwardHelper final : public TestHelper {
public:
    FxForwardHelper(Date pillar, double outright, time::Currency foreign, time::Currency domestic)
        : TestHelper(pillar, outright, CurveRole::discount()), foreign_(foreign), domestic_(domestic) {}
    ActiveReal implied_quote(const HelperCurves& c) const override {
        const auto* foreign = c.peers ? c.peers->discount(foreign_) : nullptr;
        if (!foreign || !c.fx) panic("FX helper evaluated without its peer curve or FX book");
        const auto spot = c.fx->spot(foreign_, domestic_);
        if (!spot) panic("FX helper evaluated on a book that cannot convert its pair");
        return *spot * foreign->discount(pillar_) / c.discount_curve().discount(pillar_);
    }
    double seed_log_df(Date) const override { return 0.0; }
    std::vector<PeerRequirement> required_peers() const override { return {PeerRequirement::discount(foreign_)}; }
    bool requires_fx() const override { return true; }
    std::optional<std::pair<time::Currency, time::Currency>> fx_pair() const override {
        return std::pair{foreign_, domestic_};
    }

private:
    time::Currency foreign_;
    time::Currency domestic_;
};

// A quote the curves cannot move (its Newton derivative is zero), or one
// whose implied value is NaN.
class StuckHelper final : public TestHelper {
public:
    StuckHelper(Date pillar, double quote, double implied) : TestHelper(pillar, quote, CurveRole::discount()), implied_(implied) {}
    ActiveReal implied_quote(const HelperCurves& c) const override {
        return c.discount_curve().discount(pillar_) * ActiveReal(0.0) + ActiveReal(implied_);
    }

private:
    double implied_;
};

// A fixed-for-overnight swap's par rate with telescoped compounding: each
// overnight coupon is DF(start) / DF(end) - 1 on the projection curve, paid
// on its lagged payment date; fixed coupons accrue on the template's day count.
class OisParHelper final : public RateHelper {
public:
    static std::shared_ptr<OisParHelper> make(Date trade, std::string_view tenor_text, double quote,
                                              const templates::OisTemplate& tpl,
                                              CurveRole role = CurveRole::discount()) {
        const time::Period tenor = time::Period::from_str(tenor_text).value();
        const templates::SwapCalendars calendars = templates::swap_calendars(tpl);
        const auto& calendar = *calendars.schedule;
        const auto& pay_calendar = *calendars.payment;
        const Date start = calendar.add_business_days(trade, tpl.spot_lag.multiplier()).value();
        const Date end = time::add_period(start, tenor).value();
        time::ScheduleRules rules;
        rules.tenor = tpl.fixed_frequency.tenor();
        rules.convention = tpl.business_day_convention;
        rules.end_of_month = tpl.end_of_month;
        const auto schedule = time::Schedule::generate(start, end, calendar, rules).value();
        auto helper = std::shared_ptr<OisParHelper>(new OisParHelper(quote, tenor, std::move(role)));
        for (std::size_t i = 0; i + 1 < schedule.size(); ++i) {
            const Date pay = pay_calendar.add_business_days(schedule[i + 1], tpl.payment_lag.multiplier()).value();
            helper->periods_.push_back(
                {schedule[i], schedule[i + 1], pay, tpl.fixed_day_count.year_fraction(schedule[i], schedule[i + 1])});
        }
        helper->pillar_ = helper->periods_.back().pay;
        return helper;
    }
    static const templates::OisTemplate& sofr_template() {
        static const templates::OisTemplate tpl =
            std::get<templates::OisTemplate>(*templates::registry::lookup("USD-SOFR-OIS").value());
        return tpl;
    }

    Date pillar_date() const override { return pillar_; }
    QuotedMaturity quoted_maturity() const override { return QuotedMaturity::tenor(tenor_); }
    CurveRole pillar_curve() const override { return role_; }
    ActiveReal quote() const override { return ActiveReal(quote_); }
    ActiveReal implied_quote(const HelperCurves& c) const override {
        const YieldCurve& projection = c.projection_curve();
        const YieldCurve& discount = c.discount_curve();
        ActiveReal floating(0.0);
        ActiveReal annuity(0.0);
        for (const auto& p : periods_) {
            const ActiveReal df_pay = discount.discount(p.pay);
            floating += (projection.discount(p.start) / projection.discount(p.end) - ActiveReal(1.0)) * df_pay;
            annuity += ActiveReal(p.accrual) * df_pay;
        }
        return floating / annuity;
    }

private:
    struct Period {
        Date start;
        Date end;
        Date pay;
        double accrual;
    };
    OisParHelper(double quote, time::Period tenor, CurveRole role) : quote_(quote), tenor_(tenor), role_(std::move(role)) {}

    double quote_;
    time::Period tenor_;
    CurveRole role_;
    Date pillar_;
    std::vector<Period> periods_;
};

}  // namespace zadezozad::curves::testing
