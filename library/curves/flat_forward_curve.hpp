#pragma once

#include <expected>

#include "curves/derived_curve.hpp"
#include "statics/time/rate_convention.hpp"
#include "statics/time/tau_anchor.hpp"

namespace zadezozad::curves {

// One flat rate under a rate convention. Only the convention's compounding
// and frequency shape the discount factor; time comes from the anchor.
class FlatForwardCurve final : public DerivedCurve {
public:
    // The rate must be finite; it keeps whatever tape slot its creator gave it.
    static std::expected<FlatForwardCurve, CurveError> create(Date reference_date, ActiveReal rate,
                                                              time::RateConvention convention,
                                                              time::TauAnchor tau_anchor);
    // Continuously compounded, ACT/365.FIXED with the fixed 365 basis.
    static std::expected<FlatForwardCurve, CurveError> continuous(Date reference_date, double rate);

    const ActiveReal& rate() const { return rate_; }
    const time::RateConvention& convention() const { return convention_; }
    const time::TauAnchor& tau_anchor() const { return tau_anchor_; }

    std::string debug() const override;
    Date reference_date() const override { return reference_date_; }
    ActiveReal discount(Date date) const override;
    ActiveReal log_discount(Date date) const override;
    std::vector<ActiveReal> register_pillars_as_inputs() override { return {}; }
    // Present and empty: a risk collection finds no rows and looks for no refusal.
    RiskRows risk_contributions(const Tape&) const override { return std::vector<PillarRiskRow>{}; }
    // The factor is 1 up to the reference date and bends nowhere after it,
    // save under simple compounding or a time that is not whole days over a
    // fixed basis.
    std::vector<Date> node_dates() const override { return {reference_date_}; }
    bool log_linear_between_nodes() const override;
    // A time that is not whole days (30/360, ACT/ACT) changes its daily step
    // only at its day count's kinks: the log factor, linear in that time
    // unless compounding is simple, is linear in days between them.
    void time_kinks(Date from, Date to, std::vector<Date>& out) const override;
    bool log_linear_between_kinks() const override;
    CurveBox clone_box() const override { return std::make_unique<FlatForwardCurve>(*this); }

private:
    FlatForwardCurve() = default;

    Date reference_date_;
    ActiveReal rate_;
    time::RateConvention convention_;
    time::TauAnchor tau_anchor_;
};

// The standard anchor of the derived curves: ACT/365.FIXED, whole days over 365.
time::TauAnchor standard_anchor(Date reference_date);

}  // namespace zadezozad::curves
