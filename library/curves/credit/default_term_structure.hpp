#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/active_real.hpp"
#include "core/recording_tape.hpp"
#include "curves/credit/credit_curve_error.hpp"
// PillarRiskRow and ScenarioShockRow: credit risk rows have the yield curves' shapes,
// so the market context reads both families alike.
#include "curves/yield_curve.hpp"
#include "statics/time/date.hpp"
#include "statics/time/day_count_fraction.hpp"

namespace zadezozad::curves {

// Where a curve that bends between its pillars reads its highest log
// survival (plus a hazard shift's term): the value, and the span that holds
// it with the scheme that bends there.
struct LogSurvivalPeak {
    double value = 0.0;
    Date from{};
    Date to{};
    std::string scheme{};
};

class DefaultTermStructure;
// The shared form the market context pins; registration always works on a
// private copy made with clone_box.
using SharedDefaultCurve = std::shared_ptr<const DefaultTermStructure>;
using OwnedDefaultCurve = std::unique_ptr<DefaultTermStructure>;

// What credit pricing reads of a reference entity: the probability that it
// survives to a date. Queries before the reference date are error values
// naming the operation, so a caller can never turn a bad date into a crash.
class DefaultTermStructure {
public:
    using Result = std::expected<ActiveReal, CreditCurveError>;

    virtual ~DefaultTermStructure() = default;

    virtual std::string debug() const = 0;
    virtual Date reference_date() const = 0;
    virtual time::DayCountFraction day_count() const = 0;

    virtual Result survival_probability(Date date) const = 0;
    // ln S(date). Curves that hold the log survival (or the hazard's
    // integral) give it without the factor, which underflows for a name far
    // gone; one that holds only probabilities refuses where S is zero.
    virtual Result log_survival_probability(Date date) const;
    // ln S `fraction` (in [0, 1]) of the way from the end of `day` to the end
    // of the next, where integrals of a curve that bends between its nodes
    // read it inside a day. The default takes ln S linear in the day, as a
    // daily sample reads it; a curve that bends within a day reads its own
    // time there, and a wrapper reads its base's.
    virtual Result log_survival_within_day(Date day, double fraction) const;
    // The instantaneous (or segment) default intensity per year.
    virtual Result hazard_rate(Date date) const = 0;
    // 1 - S(date).
    virtual Result default_probability(Date date) const;
    // h(date) * S(date), the hazard evaluated first.
    virtual Result default_density(Date date) const;

    // The curve's pillars in its own terms (probabilities or hazards).
    virtual std::vector<std::pair<Date, double>> nodes() const = 0;
    // Survival at each date (ascending, none before the reference date) into
    // `out`, each as survival_probability gives it; curves override it where
    // the dates can share work.
    virtual void survival_probabilities(std::span<const Date> dates, std::vector<ActiveReal>& out) const;
    // Whether the hazard is flat between the node dates (and past the last) in
    // the curve's day count: default integrals may then be taken in closed
    // form over any finer split of those pieces.
    virtual bool hazard_flat_between_nodes() const { return false; }
    // Where ln S may bend or jump as a daily sample reads it, ascending and
    // distinct, into `out`: the nodes, a step scheme's jump days, and the days
    // in [from, to] on which the day count's time changes its daily step
    // (year_fraction_kinks). Integrals that take ln S as linear in days
    // between two dates cut there, as they cut at a discount curve's nodes.
    virtual void node_dates(Date from, Date to, std::vector<Date>& out) const;
    // Whether ln S is linear in whole days between those dates and past the
    // last: a hazard flat between the nodes is, once time is cut where it
    // changes its step. A curve that bends between them is integrated
    // between the dates a contract reads instead.
    virtual bool log_linear_between_nodes() const { return hazard_flat_between_nodes(); }
    // The highest ln S(d) - shift x t(d) from `from` to the last pillar, t
    // the curve's own time, for a curve that may rise inside a segment (one
    // that bends between its pillars, or holds a survival that the shift
    // lifts). None where the curve cannot tell, or where its pillars'
    // hazards already do: a hazard flat between pillars peaks at one (past
    // the last, ln S runs on at the last segment's hazard).
    virtual std::optional<LogSurvivalPeak> highest_log_survival(double shift, Date from) const {
        (void)shift;
        (void)from;
        return std::nullopt;
    }

    // Gives every parameter a fresh input slot on the thread's active tape and
    // returns the registered values in pillar order. Called once per recording
    // on a private copy; without an active tape it is a bug of the caller.
    virtual std::vector<ActiveReal> register_pillars_as_inputs() = 0;
    // Adjoints of the registered parameters; none when never registered.
    virtual std::optional<std::vector<PillarRiskRow>> risk_contributions(const Tape& tape) const = 0;
    virtual std::optional<std::vector<ScenarioShockRow>> scenario_shock_contributions(const Tape& tape) const;

    virtual OwnedDefaultCurve clone_box() const = 0;

protected:
    // Adds to the ascending dates in `out` the days in [from, to] on which
    // `day_count`'s time from `reference` changes its step, keeping them
    // ascending and distinct.
    static void add_time_kinks(time::DayCountFraction day_count, Date reference, Date from, Date to,
                               std::vector<Date>& out);
    // What is linear in days between the end of `day` and the end of the
    // next (a wrapper's own shift between its time's kinks), read part way
    // through, from its values at the two ends.
    static double within_day(double start, double end, double fraction) { return start + fraction * (end - start); }
    static ActiveReal within_day(const ActiveReal& start, const ActiveReal& end, double fraction) {
        return start * ActiveReal(1.0 - fraction) + end * ActiveReal(fraction);
    }
    static Date next_day(Date day) { return day.add_days(1).value_or(day); }

    DefaultTermStructure() = default;
    DefaultTermStructure(const DefaultTermStructure&) = default;
    DefaultTermStructure& operator=(const DefaultTermStructure&) = default;
};

}  // namespace zadezozad::curves
