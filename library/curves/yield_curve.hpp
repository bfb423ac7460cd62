#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/active_real.hpp"
#include "core/recording_tape.hpp"
#include "curves/curve_error.hpp"
#include "curves/tape_inputs.hpp"
#include "statics/time/date.hpp"
#include "statics/time/knots.hpp"

namespace zadezozad::curves {

// Which calibration solved a curve: an opaque number drawn once per solved
// curve and kept by every copy of it, never by a curve built, rebuilt or
// reshaped from it, whatever its values. 0 is a curve no calibration solved.
using CurveOrigin = std::uint64_t;
inline constexpr CurveOrigin kNoOrigin = 0;

// A number no curve has carried before.
CurveOrigin fresh_curve_origin();

// One pillar's share of a swept output: the derivative with respect to the
// pillar's zero rate (or whatever quantity the curve documents). `origin` is
// the calibration's curve the pillar belongs to, where a calibration solved
// it and the curve reporting the row is that curve or a move of it.
struct PillarRiskRow {
    std::uint64_t index;
    Date date;
    double value;
    CurveOrigin origin = kNoOrigin;
    friend bool operator==(const PillarRiskRow&, const PillarRiskRow&) = default;
};

// The derivative of a swept output with respect to a labelled scenario bump.
struct ScenarioShockRow {
    std::string label;
    double value;
    friend bool operator==(const ScenarioShockRow&, const ScenarioShockRow&) = default;
};

using RiskRows = std::optional<std::vector<PillarRiskRow>>;

class YieldCurve;
using CurveBox = std::unique_ptr<YieldCurve>;
using SharedCurve = std::shared_ptr<const YieldCurve>;

// Every discounting and projection curve. Curves are immutable once built;
// registering pillars on the tape is the only mutation and needs the curve
// held exclusively, which is why a shared curve is always copied first.
//
// A discount factor before the reference date is a broken precondition (the
// rates answer 0 where time does not move forward): callers that take dates
// from users go through the checked_* helpers, which report an earlier date
// as an error value.
class YieldCurve {
public:
    virtual ~YieldCurve() = default;

    virtual std::string debug() const = 0;
    virtual Date reference_date() const = 0;
    // The first date every part of the curve can be read at: the reference
    // date, later for a composite whose components start later, earlier for
    // a curve anchored after its base's start (the FX-implied curve).
    virtual Date earliest_readable_date() const { return reference_date(); }
    virtual ActiveReal discount(Date date) const = 0;
    // ln discount(date). Curves that hold the log (a spread's integral, a
    // hazard) give it without going through a factor that may underflow, so
    // a ratio of two far factors stays a number.
    virtual ActiveReal log_discount(Date date) const { return log(discount(date)); }
    virtual ActiveReal zero_rate(Date date) const = 0;
    virtual ActiveReal forward_rate(Date start, Date end) const = 0;
    // The plain discount factors of out.size() consecutive days from `first`
    // (on or after the reference date), equal to discount() day by day;
    // curves override it where consecutive days can share work.
    virtual void discount_run(Date first, std::span<double> out) const;
    // Gives every parameter a fresh slot on the thread's active tape.
    virtual std::vector<ActiveReal> register_pillars_as_inputs() = 0;
    virtual RiskRows risk_contributions(const Tape& tape) const = 0;
    // Why the curve cannot report first-order pillar risk, when it cannot.
    virtual std::optional<std::string_view> adjoint_refusal() const { return std::nullopt; }
    virtual std::optional<std::vector<time::KnotKind>> pillar_knot_kinds() const { return std::nullopt; }
    virtual std::optional<std::vector<ScenarioShockRow>> scenario_shock_contributions(const Tape&) const {
        return std::nullopt;
    }
    // The dates where the log discount factor may bend (the pillars under
    // whatever wraps them), ascending; none for a curve that names none.
    // Integrals that take the factor as log-linear between two dates split
    // there, so a wrapped curve is integrated as its base is.
    virtual std::vector<Date> node_dates() const { return {}; }
    // Whether the log discount factor is linear in whole days between the
    // node dates and past the last: integrals against it may then be taken in
    // closed form over any finer split of those pieces.
    virtual bool log_linear_between_nodes() const { return false; }
    // The days in [from, to] on which the curve's time changes its daily step
    // (year_fraction_kinks), appended ascending to `out`: none for a curve
    // whose time is whole days. A curve flat in a year fraction that does not
    // run with days is log-linear in days only between these.
    virtual void time_kinks(Date /*from*/, Date /*to*/, std::vector<Date>& /*out*/) const {}
    // Whether the log discount factor is linear in whole days between the
    // node dates and the time kinks taken together.
    virtual bool log_linear_between_kinks() const { return log_linear_between_nodes(); }
    virtual CurveBox clone_box() const = 0;

    std::expected<ActiveReal, CurveError> checked_discount(Date date) const;
    std::expected<ActiveReal, CurveError> checked_zero_rate(Date date) const;
    std::expected<ActiveReal, CurveError> checked_forward_rate(Date start, Date end) const;
    // A date before the earliest readable date is refused: named against the
    // reference date before it, against the later factor after it.
    std::expected<void, CurveError> check_readable(Date date) const;

protected:
    YieldCurve() = default;
    YieldCurve(const YieldCurve&) = default;
    YieldCurve& operator=(const YieldCurve&) = default;
};

// An owned component that forwards to a shared curve. Registration needs the
// only reference: the curve is then copied into the handle and the copy
// registered, so no other holder can ever observe new tape slots.
class SharedCurveHandle final : public YieldCurve {
public:
    explicit SharedCurveHandle(SharedCurve curve) : curve_(std::move(curve)) {}

    const SharedCurve& shared() const { return curve_; }

    std::string debug() const override { return curve_->debug(); }
    Date reference_date() const override { return curve_->reference_date(); }
    Date earliest_readable_date() const override { return curve_->earliest_readable_date(); }
    ActiveReal discount(Date date) const override { return curve_->discount(date); }
    ActiveReal log_discount(Date date) const override { return curve_->log_discount(date); }
    ActiveReal zero_rate(Date date) const override { return curve_->zero_rate(date); }
    ActiveReal forward_rate(Date start, Date end) const override { return curve_->forward_rate(start, end); }
    void discount_run(Date first, std::span<double> out) const override { curve_->discount_run(first, out); }
    std::vector<ActiveReal> register_pillars_as_inputs() override;
    RiskRows risk_contributions(const Tape& tape) const override { return curve_->risk_contributions(tape); }
    std::optional<std::string_view> adjoint_refusal() const override { return curve_->adjoint_refusal(); }
    std::optional<std::vector<time::KnotKind>> pillar_knot_kinds() const override {
        return curve_->pillar_knot_kinds();
    }
    std::optional<std::vector<ScenarioShockRow>> scenario_shock_contributions(const Tape& tape) const override {
        return curve_->scenario_shock_contributions(tape);
    }
    std::vector<Date> node_dates() const override { return curve_->node_dates(); }
    bool log_linear_between_nodes() const override { return curve_->log_linear_between_nodes(); }
    void time_kinks(Date from, Date to, std::vector<Date>& out) const override { curve_->time_kinks(from, to, out); }
    bool log_linear_between_kinks() const override { return curve_->log_linear_between_kinks(); }
    // A deep, uniquely owned copy of the curve behind the handle.
    CurveBox clone_box() const override { return curve_->clone_box(); }

private:
    SharedCurve curve_;
};

// The curve behind any shared handles: what a wrapper that composes with
// the curve it wraps looks through.
const YieldCurve& unwrap_handles(const YieldCurve& curve);

namespace discount {

// Pillar rows as (date, value) pairs, in order; none gives an empty list.
std::vector<std::pair<Date, double>> contributions_by_date(RiskRows rows);

}  // namespace discount

// Rows of several components, each later component's pillar indices shifted
// past the largest index already reported; none when every component says none.
RiskRows merge_risk_rows(std::vector<RiskRows> parts);

// The rows of a component a new curve was built over: that curve is not the
// calibration's, so its pillars read none of the calibration's quotes.
RiskRows without_origin(RiskRows rows);

// The latest of the dates: a composite is readable from where all its parts are.
Date latest_of(std::initializer_list<Date> dates);

// The dates of several lists in one ascending list, each once: where a
// composite bends is wherever any of its parts does.
std::vector<Date> union_of_dates(std::initializer_list<std::span<const Date>> lists);
// Whether every part is log-linear between its nodes, which the composite's
// nodes (the union of theirs) then are too.
bool all_log_linear(std::initializer_list<const YieldCurve*> parts);
// The parts' time kinks in [from, to], appended to `out` ascending and
// distinct: a composite's time changes its daily step wherever a part's does.
void union_of_time_kinks(std::initializer_list<const YieldCurve*> parts, Date from, Date to, std::vector<Date>& out);
// Whether every part is log-linear between its nodes and time kinks, which
// the composite then is between the union of theirs.
bool all_log_linear_between_kinks(std::initializer_list<const YieldCurve*> parts);

// The first refusal among a composite's components, in component order.
std::optional<std::string_view> first_refusal(std::initializer_list<const YieldCurve*> components);

}  // namespace zadezozad::curves
