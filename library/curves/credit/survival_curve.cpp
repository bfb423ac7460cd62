#include "curves/credit/survival_curve.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "statics/time/year_fraction_kinks.hpp"

#include "curves/credit/credit_detail.hpp"
#include "curves/debug_format.hpp"
#include "curves/step_day_nodes.hpp"
#include "curves/tape_inputs.hpp"

namespace zadezozad::curves {

namespace {

// Where ln S may bend or jump, in days. A step scheme jumps where time
// reaches a pillar's (the reference date the first): in days at the pillar,
// unless the day count gives the days beside it the same time (the 30th and
// 31st under 30/360, a weekend under BUS/252), when it moves to the run's
// first day or past its last. The longest such run is BUS/252's Saturday to
// Monday: a forward-flat pillar on a Monday jumps on the Saturday (the day
// before it three days early), a backward-flat one on a Saturday on the
// Tuesday, three days late. Every day within three of a pillar is a node.
std::vector<Date> knot_days(const std::vector<Date>& dates, Interpolation interp, time::DayCountFraction day_count) {
    if (!is_step_scheme(interp)) return {dates.begin() + 1, dates.end()};
    std::vector<Date> out = step_day_nodes(dates, interp);
    if (time::runs_with_days(day_count)) return out;
    for (const Date knot : dates) {
        for (std::int64_t offset = -3; offset <= 3; ++offset) {
            if (auto d = knot.add_days(offset)) out.push_back(*d);
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Under the monotone-convex scheme, the days either side of each point
// inside a segment where the scheme changes its form (its forward's slope
// kinks there): a reading smooth between the nodes is smooth between these.
// Time runs with the day count, so each break is found among the days of its
// segment by the time they give.
void add_convex_monotone_breaks(const std::vector<Date>& dates, const std::vector<double>& taus,
                                const std::vector<ActiveReal>& log_survival, time::DayCountFraction day_count,
                                std::vector<Date>& out) {
    std::vector<double> ordinates;
    ordinates.reserve(log_survival.size());
    for (const ActiveReal& y : log_survival) ordinates.push_back(y.value());
    const Date reference = dates.front();
    const std::size_t before = out.size();
    for (const double tau : convex_monotone_breaks(taus, ordinates)) {
        const auto segment = std::size_t(std::upper_bound(taus.begin(), taus.end(), tau) - taus.begin());
        if (segment == 0 || segment >= dates.size()) continue;
        // The last day of the segment whose time is at or before the break.
        std::int64_t lo = 0;
        std::int64_t hi = dates[segment] - dates[segment - 1];
        while (hi - lo > 1) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            const auto day = dates[segment - 1].add_days(mid);
            if (day && day_count.year_fraction(reference, *day) <= tau) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        for (const std::int64_t offset : {lo, lo + 1}) {
            if (auto day = dates[segment - 1].add_days(offset)) out.push_back(*day);
        }
    }
    if (out.size() == before) return;
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

// Whether a scheme's reading between two pillars may rise above both. The
// log-linear scheme reads a mean of the two, the step schemes one of them,
// and the linear-zero scheme t times a mean of their average hazards, none
// below zero (the first held flat before it); the splines, Hermite forms and
// the monotone convex scheme bend, and may.
bool may_rise_above_pillars(Interpolation interp) {
    switch (interp) {
        case Interpolation::LogLinear:
        case Interpolation::ForwardFlat:
        case Interpolation::BackwardFlat:
        case Interpolation::LinearZero: return false;
        default: return true;
    }
}

}  // namespace

SurvivalCurve::SurvivalCurve(Date reference_date, time::DayCountFraction day_count, Interpolation interp)
    : reference_date_(reference_date),
      day_count_(day_count),
      tau_anchor_(time::TauAnchor::from_day_count(day_count, reference_date)),
      interp_(interp) {}

std::expected<SurvivalCurve, CreditCurveError> SurvivalCurve::create(
    Date reference_date, const std::vector<std::pair<Date, double>>& pillars, time::DayCountFraction day_count,
    Interpolation interp) {
    if (pillars.empty()) return std::unexpected(CreditCurveError{CreditCurveError::Kind::NoPillars});
    SurvivalCurve curve(reference_date, day_count, interp);
    curve.dates_.reserve(pillars.size() + 1);
    curve.taus_.reserve(pillars.size() + 1);
    curve.log_survival_.reserve(pillars.size() + 1);
    curve.dates_.push_back(reference_date);
    curve.taus_.push_back(0.0);
    curve.log_survival_.emplace_back(0.0);
    for (const auto& [date, probability] : pillars) {
        if (date <= curve.dates_.back()) return std::unexpected(CreditCurveError{CreditCurveError::Kind::NotAscending});
        // Written so that a NaN probability fails too.
        if (!(probability > 0.0 && probability <= 1.0)) {
            return std::unexpected(CreditCurveError{CreditCurveError::Kind::ProbabilityOutOfRange});
        }
        // Survival never rises: a later probability above an earlier one is a
        // negative hazard between them.
        const double log_probability = std::log(probability);
        if (log_probability > curve.log_survival_.back().value()) {
            return std::unexpected(CreditCurveError{CreditCurveError::Kind::NegativeHazard});
        }
        // Two pillars at one time (a weekend under BUS/252, the 30th and 31st
        // under 30/360) would make the interpolation divide by zero.
        const double tau = day_count.year_fraction(reference_date, date);
        if (!(tau > curve.taus_.back())) {
            return std::unexpected(CreditCurveError{CreditCurveError::Kind::NotAscendingTimes});
        }
        curve.dates_.push_back(date);
        curve.taus_.push_back(tau);
        curve.log_survival_.emplace_back(log_probability);
    }
    curve.cubic_moments_ = CubicMoments::for_kind(interp, curve.taus_);
    if (curve.cubic_moments_) {
        curve.spline_ = spline_moments(interp, *curve.cubic_moments_, curve.taus_, curve.log_survival_, false);
    }
    // A probability is at most 1 between the pillars too. The reference date
    // reads ln S = 0 exactly and each pillar at most 0, so a span that peaks
    // at its ends passes; inside a span the peak is read as a query there
    // reads it, and refused when that read is above 1 as a double, so a rise
    // within exp's rounding of 1 (no more than a half ulp) is a probability.
    if (may_rise_above_pillars(interp)) {
        const SegmentPeak highest = curve.highest_read(0.0, 0.0);
        if (const double read = std::exp(highest.peak.value); read > 1.0) {
            return std::unexpected(CreditCurveError::reads_above_one(std::string(debug_name(interp)),
                                                                     curve.dates_[highest.segment],
                                                                     curve.dates_[highest.segment + 1], read));
        }
    }
    curve.knot_days_ = knot_days(curve.dates_, interp, day_count);
    if (interp == Interpolation::ConvexMonotone) {
        add_convex_monotone_breaks(curve.dates_, curve.taus_, curve.log_survival_, day_count, curve.knot_days_);
    }
    return curve;
}

SurvivalCurve::SegmentPeak SurvivalCurve::highest_read(double shift, double from) const {
    std::vector<double> ordinates;
    ordinates.reserve(log_survival_.size());
    for (const ActiveReal& y : log_survival_) ordinates.push_back(y.value());
    const auto log_survival = [&](double t) {
        return cubic_moments_ ? interpolate_spline_value(interp_, taus_, log_survival_, spline_, t)
                              : interpolate_value(interp_, nullptr, taus_, ordinates, t);
    };
    const auto read = [&](double t) { return log_survival(t) - shift * t; };
    // The monotone-convex scheme changes its form inside a segment where its
    // forward kinks: each side is a polynomial of its own.
    std::vector<double> breaks;
    if (interp_ == Interpolation::ConvexMonotone) breaks = convex_monotone_breaks(taus_, ordinates);
    auto next_break = breaks.begin();
    const double start = std::clamp(from, 0.0, taus_.back());
    SegmentPeak best{0, {start, read(start)}};
    double lo = start;
    double at_lo = best.peak.value;
    for (std::size_t i = 0; i + 1 < taus_.size(); ++i) {
        if (taus_[i + 1] <= start) continue;
        // Each piece's end is the next one's start, read once.
        const auto consider = [&](double hi) {
            maths::Peak peak;
            const double at_hi = is_step_scheme(interp_) ? 0.0 : read(hi);
            if (is_step_scheme(interp_)) {
                const double held = log_survival(0.5 * (lo + hi));
                peak = shift < 0.0 ? maths::Peak{hi, held - shift * hi} : maths::Peak{lo, held - shift * lo};
            } else {
                peak = maths::quartic_peak(read, lo, hi, at_lo, at_hi, best.peak.value);
            }
            if (peak.value > best.peak.value) best = {i, peak};
            lo = hi;
            at_lo = at_hi;
        };
        for (; next_break != breaks.end() && *next_break < taus_[i + 1]; ++next_break) {
            if (*next_break > lo) consider(*next_break);
        }
        consider(taus_[i + 1]);
    }
    return best;
}

std::optional<LogSurvivalPeak> SurvivalCurve::highest_log_survival(double shift, Date from) const {
    // The pillars' hazards tell where the log-linear, linear-zero and
    // backward-flat schemes peak, and the forward-flat one unless a cut of the
    // hazard lifts the survival it holds to each next pillar.
    if (!may_rise_above_pillars(interp_) && !(interp_ == Interpolation::ForwardFlat && shift < 0.0)) {
        return std::nullopt;
    }
    const Date start = std::max(from, reference_date_);
    const std::string scheme(debug_name(interp_));
    if (start >= dates_.back()) {
        // Past the last pillar the last segment's hazard runs on: the start is the peak.
        const double t = tau_anchor_.time(start);
        return LogSurvivalPeak{log_survival_at(t).value() - shift * t, start, start, scheme};
    }
    const SegmentPeak highest = highest_read(shift, tau_anchor_.time(start));
    return LogSurvivalPeak{highest.peak.value, std::max(dates_[highest.segment], start), dates_[highest.segment + 1],
                           scheme};
}

void SurvivalCurve::node_dates(Date from, Date to, std::vector<Date>& out) const {
    out.assign(knot_days_.begin(), knot_days_.end());
    add_time_kinks(day_count_, reference_date_, from, to, out);
}

bool SurvivalCurve::log_linear_between_nodes() const {
    return interp_ == Interpolation::LogLinear || is_step_scheme(interp_);
}

DefaultTermStructure::Result SurvivalCurve::survival_probability(Date date) const {
    if (auto ok = credit_detail::check_on_or_after("SurvivalCurve::survival_probability", date, reference_date_); !ok) {
        return std::unexpected(ok.error());
    }
    return exp(log_survival_at(tau_anchor_.time(date)));
}

DefaultTermStructure::Result SurvivalCurve::log_survival_probability(Date date) const {
    if (auto ok = credit_detail::check_on_or_after("SurvivalCurve::log_survival_probability", date, reference_date_);
        !ok) {
        return std::unexpected(ok.error());
    }
    return log_survival_at(tau_anchor_.time(date));
}

DefaultTermStructure::Result SurvivalCurve::log_survival_within_day(Date day, double fraction) const {
    if (auto ok = credit_detail::check_on_or_after("SurvivalCurve::log_survival_probability", day, reference_date_);
        !ok) {
        return std::unexpected(ok.error());
    }
    return log_survival_at(within_day(tau_anchor_.time(day), tau_anchor_.time(next_day(day)), fraction));
}

ActiveReal SurvivalCurve::log_survival_at(double t) const {
    const std::size_t n = taus_.size();
    ActiveReal log_s;
    if (n >= 2 && t > taus_[n - 1] && taus_[n - 1] - taus_[n - 2] > 0.0) {
        // Beyond the last pillar the last segment's hazard continues, whatever
        // the scheme: ln S = l[n-1] - (t - tau[n-1]) * slope.
        const double s = (t - taus_[n - 1]) / (taus_[n - 1] - taus_[n - 2]);
        const std::array<double, 2> weights{-s, 1.0 + s};
        log_s = weighted_sum(std::span(log_survival_).subspan(n - 2, 2), weights);
    } else if (cubic_moments_) {
        log_s = interpolate_spline(interp_, *cubic_moments_, taus_, log_survival_, spline_, t);
    } else {
        log_s = interpolate_with(interp_, nullptr, taus_, log_survival_, t);
    }
    return log_s;
}

DefaultTermStructure::Result SurvivalCurve::hazard_rate(Date date) const {
    if (auto ok = credit_detail::check_on_or_after("SurvivalCurve::hazard_rate", date, reference_date_); !ok) {
        return std::unexpected(ok.error());
    }
    const double t = tau_anchor_.time(date);
    const std::size_t n = taus_.size();
    // The segment that ends at or after t: a date on a pillar takes the segment
    // ending there, the reference date the first, a late date the last.
    const auto below = static_cast<std::size_t>(std::lower_bound(taus_.begin(), taus_.end(), t) - taus_.begin());
    const std::size_t i = below == 0 ? 1 : std::min(below, n - 1);
    const double width = taus_[i] - taus_[i - 1];
    if (!(width > 0.0)) return ActiveReal(0.0);
    return (log_survival_[i - 1] - log_survival_[i]) * ActiveReal(1.0 / width);
}

std::vector<std::pair<Date, double>> SurvivalCurve::nodes() const {
    std::vector<std::pair<Date, double>> out;
    out.reserve(dates_.size() - 1);
    for (std::size_t i = 1; i < dates_.size(); ++i) out.emplace_back(dates_[i], std::exp(log_survival_[i].value()));
    return out;
}

std::vector<ActiveReal> SurvivalCurve::register_pillars_as_inputs() {
    std::vector<ActiveReal> registered;
    registered.reserve(log_survival_.size() - 1);
    for (std::size_t i = 1; i < log_survival_.size(); ++i) {
        log_survival_[i] = register_fresh(log_survival_[i]);
        registered.push_back(log_survival_[i]);
    }
    if (cubic_moments_) spline_ = spline_moments(interp_, *cubic_moments_, taus_, log_survival_, true);
    return registered;
}

std::optional<std::vector<PillarRiskRow>> SurvivalCurve::risk_contributions(const Tape& tape) const {
    const std::size_t n = dates_.size();
    if (n <= 1) return std::vector<PillarRiskRow>{};
    if (!log_survival_[1].has_slot()) return std::nullopt;
    std::vector<PillarRiskRow> rows;
    rows.reserve(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        rows.push_back({k, dates_[k + 1], -taus_[k + 1] * adjoint_of(tape, log_survival_[k + 1])});
    }
    return rows;
}

OwnedDefaultCurve SurvivalCurve::clone_box() const { return std::make_unique<SurvivalCurve>(*this); }

std::string SurvivalCurve::debug() const {
    return fmt::format(
        "SurvivalCurve {{ reference_date: {}, dates: {}, taus: {}, log_survival: {}, day_count: {}, tau_anchor: {}, "
        "interp: {}, cubic_moments: {} }}",
        reference_date_.to_string(), debug_date_list(dates_), debug_f64_list(taus_),
        debug_active_list(log_survival_), day_count_.debug(), tau_anchor_.debug(), debug_name(interp_),
        debug_option(cubic_moments_));
}

}  // namespace zadezozad::curves
