#pragma once

#include <expected>
#include <utility>
#include <vector>

#include "curves/credit/default_term_structure.hpp"
#include "curves/interpolation.hpp"
#include "maths/quartic_peak.hpp"
#include "statics/time/tau_anchor.hpp"

namespace zadezozad::curves {

// Survival probabilities interpolated over dated pillars. The interpolation
// works on log survival, so the default LogLinear scheme gives a piecewise
// constant hazard between pillars; beyond the last pillar the last segment's
// hazard continues whatever the scheme.
class SurvivalCurve final : public DefaultTermStructure {
public:
    // Pillars are (date, survival probability) in the given order: dates
    // strictly after the reference date and ascending, probabilities in (0, 1]
    // and never rising (a rise is a negative hazard). A scheme that reads a
    // survival above 1 between them is refused too; one that only rises a
    // little between two pillars, below 1, is the scheme's own shape and kept.
    static std::expected<SurvivalCurve, CreditCurveError> create(
        Date reference_date, const std::vector<std::pair<Date, double>>& pillars,
        time::DayCountFraction day_count = time::DayCountFraction::Act365Fixed,
        Interpolation interp = Interpolation::LogLinear);

    std::string debug() const override;
    Date reference_date() const override { return reference_date_; }
    time::DayCountFraction day_count() const override { return day_count_; }
    Result survival_probability(Date date) const override;
    Result log_survival_probability(Date date) const override;
    // The curve read at the time part way through the day.
    Result log_survival_within_day(Date day, double fraction) const override;
    Result hazard_rate(Date date) const override;
    std::vector<std::pair<Date, double>> nodes() const override;
    // Log-linear survival is a flat hazard between pillars, and the last
    // segment's carries on past them.
    bool hazard_flat_between_nodes() const override { return interp_ == Interpolation::LogLinear; }
    // The pillars (under a step scheme with the reference date as the first,
    // and each jump's day and the day before), and the day count's kinks.
    void node_dates(Date from, Date to, std::vector<Date>& out) const override;
    // A step scheme holds ln S between the days it jumps; log-linear is a
    // flat hazard. The other schemes bend between pillars.
    bool log_linear_between_nodes() const override;
    // Registers the log survival of every pillar (the anchor stays a constant).
    std::vector<ActiveReal> register_pillars_as_inputs() override;
    // Per pillar: the sensitivity per unit of the pillar's average hazard
    // -ln S / tau, that is -tau times the adjoint of its log survival.
    std::optional<std::vector<PillarRiskRow>> risk_contributions(const Tape& tape) const override;
    OwnedDefaultCurve clone_box() const override;

    const std::vector<Date>& dates() const { return dates_; }
    const std::vector<double>& taus() const { return taus_; }
    const std::vector<ActiveReal>& log_survival() const { return log_survival_; }
    const time::TauAnchor& tau_anchor() const { return tau_anchor_; }
    Interpolation interp() const { return interp_; }
    const SharedMoments& cubic_moments() const { return cubic_moments_; }

    // Every bending scheme's, and the forward-flat one's under a cut of the
    // hazard, which lifts the survival it holds to the next pillar.
    std::optional<LogSurvivalPeak> highest_log_survival(double shift, Date from) const override;

private:
    ActiveReal log_survival_at(double t) const;
    // Where ln S - shift x t peaks from time `from` to the last pillar,
    // found segment by segment (each a polynomial of degree four at most in
    // time): the segment (0 the one from the reference date) and the peak.
    // Under a step scheme a segment's peak is the value it holds, at the
    // segment's end when the shift lifts it (its last day reads it but for a
    // day's lift).
    struct SegmentPeak {
        std::size_t segment = 0;
        maths::Peak peak{};
    };
    SegmentPeak highest_read(double shift, double from) const;
    SurvivalCurve(Date reference_date, time::DayCountFraction day_count, Interpolation interp);

    Date reference_date_;
    std::vector<Date> dates_;
    std::vector<double> taus_;
    std::vector<ActiveReal> log_survival_;
    time::DayCountFraction day_count_;
    time::TauAnchor tau_anchor_;
    Interpolation interp_;
    SharedMoments cubic_moments_;
    // Under a cubic scheme, the moments of the log survival, solved once (and
    // recorded once when the pillars are registered): a read is then a
    // statement over the two pillars and two moments around it, so the
    // reads of a valuation cost the tape in pillars plus reads.
    SplineMoments spline_;
    std::vector<Date> knot_days_;  // node_dates before the day count's kinks
};

}  // namespace zadezozad::curves
