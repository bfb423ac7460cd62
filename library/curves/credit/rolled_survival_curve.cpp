/*
 * Reads a base curve from a later reference date in one of two modes picked by shift_days_: zero
 * divides the base's survival by its survival at the reference date, while a non-zero value reads
 * the base that many days earlier and divides by nothing. Single-date queries go through
 * base_date, which turns away dates before the reference and maps the rest to the date the base is
 * asked for. Both factories take ownership of the base and, where two rolls combine into one,
 * unwrap the earlier wrapper and keep only the curve inside it.
 */
#include "curves/credit/rolled_survival_curve.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/panic.hpp"
#include "curves/credit/credit_detail.hpp"

namespace zadezozad::curves {

namespace {

// Conditioned on survival to a date, a curve reads S(d) / S(date): above 1
// wherever it rises past that date, which a bending scheme may do by a little
// below 1 (a local negative hazard it keeps). Such a roll is refused as the
// curve would be, naming the span where the conditional survival peaks.
std::expected<void, CreditCurveError> check_conditioning(const DefaultTermStructure& base, Date reference_date) {
    // The zero asks for the peak with no extra hazard shift. A base that reports no peak is
    // accepted as it is.
    const auto peak = base.highest_log_survival(0.0, reference_date);
    if (!peak) return {};
    auto anchor = base.log_survival_probability(reference_date);
    if (!anchor) return std::unexpected(std::move(anchor.error()));
    // The difference of the logs is the log of S(peak) / S(date). A peak log of -0.0198 against
    // -0.0200 at the date gives exp(0.0002), about 1.0002, and the roll is refused; a curve that
    // peaks at the date itself gives 1 and passes.
    const double read = std::exp(peak->value - anchor->value());
    if (!(read > 1.0)) return {};
    return std::unexpected(CreditCurveError::reads_above_one(peak->scheme, peak->from, peak->to, read));
}

}  // namespace

std::expected<RolledSurvivalCurve, CreditCurveError> RolledSurvivalCurve::conditional(OwnedDefaultCurve base,
                                                                                      Date reference_date) {
    if (!base) panic("RolledSurvivalCurve::conditional: no base curve");
    if (auto ok = credit_detail::check_on_or_after("RolledSurvivalCurve::conditional", reference_date,
                                                   base->reference_date());
        !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    // This pointer only borrows: base still owns the wrapper, so the branches below must read what
    // they need from it before moving its inner curve out.
    auto* rolled = dynamic_cast<RolledSurvivalCurve*>(base.get());
    if (rolled == nullptr) {
        if (auto ok = check_conditioning(*base, reference_date); !ok) return std::unexpected(std::move(ok.error()));
        return RolledSurvivalCurve(std::move(base), reference_date, 0);
    }
    // S(d) / S(a) conditioned on the later r is S(d) / S(r).
    if (rolled->shift_days_ == 0) {
        // The check runs on the inner curve against the new date, since the earlier anchor cancels
        // out of the quotient. It has to come before the return below, which empties
        // rolled->base_.
        if (auto ok = check_conditioning(*rolled->base_, reference_date); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        return RolledSurvivalCurve(std::move(rolled->base_), reference_date, 0);
    }
    // S(d - s) / S(r - s): the base conditioned on r - s, moved by s.
    const std::int64_t shift = rolled->shift_days_;
    // With a base starting on day 0, s = 10 and r = day 25, the base is conditioned on day 15. The
    // outer wrapper then reads S(d - 10) / S(15), which is 1 at d = 25.
    auto anchor = reference_date.add_days(-shift);
    if (!anchor) panic("RolledSurvivalCurve::conditional: a date on or after the reference maps before the base's range");
    // This recurses one level at most: in_tenor adds shifts together, so the curve inside a
    // shifted wrapper is never shifted itself.
    auto inner = conditional(std::move(rolled->base_), *anchor);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return RolledSurvivalCurve(std::make_unique<RolledSurvivalCurve>(std::move(*inner)), reference_date, shift);
}

std::expected<RolledSurvivalCurve, CreditCurveError> RolledSurvivalCurve::in_tenor(OwnedDefaultCurve base,
                                                                                   Date reference_date) {
    if (!base) panic("RolledSurvivalCurve::in_tenor: no base curve");
    const Date from = base->reference_date();
    if (auto ok = credit_detail::check_on_or_after("RolledSurvivalCurve::in_tenor", reference_date, from); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    auto* rolled = dynamic_cast<RolledSurvivalCurve*>(base.get());
    if (rolled != nullptr && rolled->shift_days_ != 0) {
        // The old shift is counted from the inner curve's reference date and the new days from the
        // wrapper's. A curve moved by 10 days and rolled 5 more reads the inner curve 15 days
        // earlier, through one wrapper.
        const std::int64_t shift = rolled->shift_days_ + (reference_date - from);
        return RolledSurvivalCurve(std::move(rolled->base_), reference_date, shift);
    }
    // A conditional base stays wrapped here, because its division by the anchor must survive the
    // move. Rolling to the base's own date gives a shift of 0, which is read as conditional on
    // that date.
    return RolledSurvivalCurve(std::move(base), reference_date, reference_date - from);
}

// Relies on reference_date_ less a non-zero shift_days_ being the base's reference date, which
// both factories establish. The date check must come first, since it is what makes a failed
// subtraction below impossible and worth a panic.
std::expected<Date, CreditCurveError> RolledSurvivalCurve::base_date(std::string_view operation, Date date) const {
    if (auto ok = credit_detail::check_on_or_after(operation, date, reference_date_); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    if (shift_days_ == 0) return date;
    // On or after the reference date, the base's date is on or after its own
    // reference date, which is in range.
    auto shifted = date.add_days(-shift_days_);
    if (!shifted) panic("RolledSurvivalCurve: a date on or after the reference maps before the base's range");
    return *shifted;
}

std::optional<LogSurvivalPeak> RolledSurvivalCurve::highest_log_survival(double shift, Date from) const {
    const Date start = std::max(from, reference_date_);
    if (shift_days_ == 0) {
        auto peak = base_->highest_log_survival(shift, start);
        auto anchor = base_->log_survival_probability(reference_date_);
        if (!peak || !anchor) return std::nullopt;
        // The base's peak already includes the extra hazard over the time from its own start, so
        // the anchor must include it too. With log S(reference) = -0.02, shift = 0.01 and t = 1,
        // the anchor is -0.03, and a peak at the reference date comes out as 0.
        const double t = day_count().year_fraction(base_->reference_date(), reference_date_);
        peak->value -= anchor->value() - shift * t;
        return peak;
    }
    auto moved_from = start.add_days(-shift_days_);
    if (!moved_from) return std::nullopt;
    // Nothing is subtracted in tenor, so the peak's value stands. Only its span is moved, back
    // into this curve's dates; if an end leaves the date range, no peak is reported.
    auto peak = base_->highest_log_survival(shift, *moved_from);
    if (!peak) return peak;
    auto peak_from = peak->from.add_days(shift_days_);
    auto peak_to = peak->to.add_days(shift_days_);
    if (!peak_from || !peak_to) return std::nullopt;
    peak->from = *peak_from;
    peak->to = *peak_to;
    return peak;
}

DefaultTermStructure::Result RolledSurvivalCurve::survival_probability(Date date) const {
    auto at = base_date("RolledSurvivalCurve::survival_probability", date);
    if (!at) return std::unexpected(std::move(at.error()));
    auto survival = base_->survival_probability(*at);
    // In tenor the base's reading is already the answer; only a conditional curve goes on to
    // divide by the anchor.
    if (!survival || shift_days_ != 0) return survival;
    auto anchor = base_->survival_probability(reference_date_);
    if (!anchor) return anchor;
    return conditioned(date, *survival, *anchor);
}

DefaultTermStructure::Result RolledSurvivalCurve::conditioned(Date date, const ActiveReal& survival,
                                                              const ActiveReal& anchor) const {
    constexpr double smallest = std::numeric_limits<double>::min();
    // The bound is the smallest normal double, below which digits drop away. With logs of -750 at
    // the date and -740 at the reference, the first survival underflows to 0 and so would the
    // quotient, while exp(-10) is about 0.0000454. A NaN fails both comparisons and takes the log
    // route too.
    if (survival.value() >= smallest && anchor.value() >= smallest) return survival / anchor;
    // A survival that underflows (a steep hazard far out) loses its digits in
    // the quotient: the difference of the logs keeps them.
    auto log_survival = log_survival_probability(date);
    if (!log_survival) return log_survival;
    return exp(*log_survival);
}

DefaultTermStructure::Result RolledSurvivalCurve::log_survival_probability(Date date) const {
    auto at = base_date("RolledSurvivalCurve::log_survival_probability", date);
    if (!at) return std::unexpected(std::move(at.error()));
    auto log_survival = base_->log_survival_probability(*at);
    if (!log_survival || shift_days_ != 0) return log_survival;
    auto anchor = base_->log_survival_probability(reference_date_);
    if (!anchor) return anchor;
    return *log_survival - *anchor;
}

DefaultTermStructure::Result RolledSurvivalCurve::log_survival_within_day(Date day, double fraction) const {
    auto at = base_date("RolledSurvivalCurve::log_survival_probability", day);
    if (!at) return std::unexpected(std::move(at.error()));
    // The shift is in whole days, so the fraction of the day carries over to the base unchanged.
    auto log_survival = base_->log_survival_within_day(*at, fraction);
    if (!log_survival || shift_days_ != 0) return log_survival;
    auto anchor = base_->log_survival_probability(reference_date_);
    if (!anchor) return anchor;
    return *log_survival - *anchor;
}

DefaultTermStructure::Result RolledSurvivalCurve::hazard_rate(Date date) const {
    auto at = base_date("RolledSurvivalCurve::hazard_rate", date);
    if (!at) return std::unexpected(std::move(at.error()));
    // Dividing survival by a constant leaves the slope of its log alone, so the base's hazard
    // needs no adjustment in either mode.
    return base_->hazard_rate(*at);
}

void RolledSurvivalCurve::survival_probabilities(std::span<const Date> dates, std::vector<ActiveReal>& out) const {
    if (shift_days_ != 0) {
        std::vector<Date> moved;
        moved.reserve(dates.size());
        for (const Date date : dates) {
            auto at = base_date("RolledSurvivalCurve::survival_probabilities", date);
            if (!at) {
                // One date that cannot be mapped abandons the batch: the qualified call runs the
                // parent class's version on this curve, with the original dates rather than the
                // moved ones.
                DefaultTermStructure::survival_probabilities(dates, out);
                return;
            }
            moved.push_back(*at);
        }
        base_->survival_probabilities(moved, out);
        return;
    }
    // The dates reach the base unmapped and unchecked against reference_date_, so callers must
    // pass none before it. The anchor is read once for the whole batch.
    base_->survival_probabilities(dates, out);
    auto anchor = base_->survival_probability(reference_date_);
    // The output has no place for an error, so a failed reading is passed on as NaN.
    const ActiveReal at_reference = anchor ? *anchor : ActiveReal(std::numeric_limits<double>::quiet_NaN());
    for (std::size_t k = 0; k < out.size(); ++k) {
        auto q = conditioned(dates[k], out[k], at_reference);
        out[k] = q ? *q : ActiveReal(std::numeric_limits<double>::quiet_NaN());
    }
}

std::vector<std::pair<Date, double>> RolledSurvivalCurve::nodes() const {
    std::vector<std::pair<Date, double>> out = base_->nodes();
    if (shift_days_ == 0) return out;
    std::vector<std::pair<Date, double>> moved;
    moved.reserve(out.size());
    for (const auto& [date, value] : out) {
        // A node moved past the end of the date range is dropped, so the result can be shorter
        // than the base's. Values are kept as they are.
        if (auto shifted = date.add_days(shift_days_)) moved.emplace_back(*shifted, value);
    }
    return moved;
}

void RolledSurvivalCurve::node_dates(Date from, Date to, std::vector<Date>& out) const {
    if (shift_days_ == 0) return base_->node_dates(from, to, out);
    // The base is read shift days earlier: its dates, moved later by as many.
    const auto earlier = [&](Date d) { return d.add_days(-shift_days_).value_or(Date::min()); };
    base_->node_dates(earlier(from), earlier(to), out);
    // Compacts in place: kept never runs ahead of the date being read, so no unread entry is
    // overwritten. If one of three dates cannot be moved, two remain.
    std::size_t kept = 0;
    for (const Date d : out) {
        if (auto moved = d.add_days(shift_days_)) out[kept++] = *moved;
    }
    out.resize(kept);
}

OwnedDefaultCurve RolledSurvivalCurve::clone_box() const {
    // The base is cloned too, so the copies share no curve. The factories' checks are not
    // repeated, as the date and shift were settled when this curve was built.
    return OwnedDefaultCurve(new RolledSurvivalCurve(base_->clone_box(), reference_date_, shift_days_));
}

std::string RolledSurvivalCurve::debug() const {
    return fmt::format("RolledSurvivalCurve {{ base: {}, reference_date: {}, shift_days: {} }}", base_->debug(),
                       reference_date_.to_string(), shift_days_);
}

}  // namespace zadezozad::curves
