#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "curves/credit/default_term_structure.hpp"

namespace zadezozad::curves {

// A survival curve moved to a later valuation date, as a rolled market reads
// it. Conditional keeps each calendar date's survival given survival to the
// new date, S_base(d) / S_base(reference): the carry roll, under which a
// name that is alive today is alive on the new date. In tenor keeps the shape
// in time from the date, S_base(d - shift): the roll-down. Pillars, risk and
// scenario shocks are the base's (its pillars moved by the shift in tenor).
// A roll of a rolled curve wraps the curve the first roll started from once
// (a conditional of a conditional conditions the base on the later date, an
// in-tenor of an in-tenor moves it by both shifts, a conditional of an
// in-tenor is the in-tenor of the base conditioned), so a curve rolled day
// after day reads its base through two wrappers at most.
class RolledSurvivalCurve final : public DefaultTermStructure {
public:
    // The reference date must not be before the base's.
    static std::expected<RolledSurvivalCurve, CreditCurveError> conditional(OwnedDefaultCurve base, Date reference_date);
    // The shift is the days from the base's reference date to the new one,
    // which must not be before it.
    static std::expected<RolledSurvivalCurve, CreditCurveError> in_tenor(OwnedDefaultCurve base, Date reference_date);

    const DefaultTermStructure& base() const { return *base_; }
    // The days the curve is moved in tenor; 0 for a conditional one.
    std::int64_t shift_days() const { return shift_days_; }

    std::string debug() const override;
    Date reference_date() const override { return reference_date_; }
    time::DayCountFraction day_count() const override { return base_->day_count(); }
    Result survival_probability(Date date) const override;
    Result log_survival_probability(Date date) const override;
    Result log_survival_within_day(Date day, double fraction) const override;
    Result hazard_rate(Date date) const override;
    std::vector<std::pair<Date, double>> nodes() const override;
    void survival_probabilities(std::span<const Date> dates, std::vector<ActiveReal>& out) const override;
    bool hazard_flat_between_nodes() const override { return base_->hazard_flat_between_nodes(); }
    // The base's, moved by the shift in tenor.
    void node_dates(Date from, Date to, std::vector<Date>& out) const override;
    bool log_linear_between_nodes() const override { return base_->log_linear_between_nodes(); }
    // The base's peak, conditioned or moved as this curve reads the base. Its
    // time is the base's less the time to the reference date (to a day's
    // time under the 30/360 counts, whose time does not add up over dates).
    std::optional<LogSurvivalPeak> highest_log_survival(double shift, Date from) const override;
    std::vector<ActiveReal> register_pillars_as_inputs() override { return base_->register_pillars_as_inputs(); }
    std::optional<std::vector<PillarRiskRow>> risk_contributions(const Tape& tape) const override {
        return base_->risk_contributions(tape);
    }
    std::optional<std::vector<ScenarioShockRow>> scenario_shock_contributions(const Tape& tape) const override {
        return base_->scenario_shock_contributions(tape);
    }
    OwnedDefaultCurve clone_box() const override;

private:
    RolledSurvivalCurve(OwnedDefaultCurve base, Date reference_date, std::int64_t shift_days)
        : base_(std::move(base)), reference_date_(reference_date), shift_days_(shift_days) {}

    // The base's date a date of this curve reads.
    std::expected<Date, CreditCurveError> base_date(std::string_view operation, Date date) const;
    // The conditional survival to `date` from the base's survival there and
    // at the reference date.
    Result conditioned(Date date, const ActiveReal& survival, const ActiveReal& anchor) const;

    OwnedDefaultCurve base_;
    Date reference_date_;
    std::int64_t shift_days_;  // 0: conditional
};

}  // namespace zadezozad::curves
