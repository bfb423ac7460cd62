#include "instruments/credit/cds/cds_legs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "curves/credit/isda_survival_curve.hpp"
#include "curves/credit/survival_curve.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "instruments/credit/cds/cds_grid.hpp"
#include "instruments/credit/cds/segment_bends.hpp"
#include "statics/time/year_fraction_kinks.hpp"

namespace zadezozad::instruments::credit {

const curves::PiecewiseDiscountCurve* piecewise_of(const curves::YieldCurve& curve) {
    if (const auto* handle = dynamic_cast<const curves::SharedCurveHandle*>(&curve)) {
        return dynamic_cast<const curves::PiecewiseDiscountCurve*>(handle->shared().get());
    }
    return dynamic_cast<const curves::PiecewiseDiscountCurve*>(&curve);
}

namespace {

// The discount factors (and their logs) a plain valuation read on a
// piecewise curve without a split, or one under scenario shifts and rolls
// laid over such a curve, by day, so that the next contract valued
// on the same curve takes them instead of searching the curve again: a
// book's trades read the same few thousand days. The curve is recognised by
// what its factors depend on (`DiscountCurveState`), so a curve built later
// in the same place cannot be served stale values; each factor is the curve's
// own answer, so sums are unchanged to the last bit. Recorded valuations
// bypass it.
class DayDiscounts {
public:
    // Whether `curve` can be served; rebinds (and forgets) on another curve.
    bool bind(const curves::YieldCurve& curve) {
        if (active_tape_or_null() != nullptr) return false;
        // A curve known again was served when it was remembered.
        if (state_.same_curve(curve)) return true;
        const curves::PiecewiseDiscountCurve* piecewise = DiscountCurveState::base_of(curve);
        if (piecewise == nullptr || piecewise->split()) return false;
        state_.remember(curve);
        factor_.clear();
        log_factor_.clear();
        return true;
    }
    // The factor and its log on `date` (not before the reference date).
    std::pair<double, double> at(Date date) {
        const auto day = static_cast<std::size_t>(date - state_.reference_date());
        if (day >= factor_.size()) {
            factor_.resize(day + 1, -1.0);
            log_factor_.resize(day + 1, 0.0);
        }
        if (factor_[day] < 0.0) {
            factor_[day] = state_.curve()->discount(date).value();
            log_factor_[day] = std::log(factor_[day]);
        }
        return {factor_[day], log_factor_[day]};
    }

private:
    DiscountCurveState state_;
    std::vector<double> factor_;  // -1: not read yet
    std::vector<double> log_factor_;
};

// The survival read inside the segments of a bending survival curve, by
// segment, so that the next contract on the same curve between the same two
// dates takes it instead of reading the curve again: a book's contracts on
// one name cut at the same few hundred dates. As for the discount factors, a
// curve is recognised by what its survival depends on (its pillars, and on a
// recording their slots), never by its address alone; each value is the
// curve's own answer, and a recorded one is kept for the recording it was
// made on only.
class InnerSurvival {
public:
    // Survival at a segment's inner points and its log-linear chord there,
    // and the moments last taken of them on the discount factors at the
    // segment's ends whose logs they keep: recorded over the inner reads
    // alone, with their partials in the ends' survival and discount factors
    // as numbers, which each contract's legs take through their own reads.
    struct Reads {
        std::array<ActiveReal, kBendPoints> survival;
        std::array<double, kBendPoints> chord;
        bool has_moments = false;
        std::array<double, 2> log_discount{};
        ActiveReal a, c;
        std::array<double, 4> a_ends{}, c_ends{};  // in Q0, Q1, P0, P1
        // Over a bending discount curve, all that both curves' bends add to
        // the segment's integral of the integrand's time T from its start,
        // for the discount reading they were taken on (its number; 0: none):
        // `v0` with T = 1, `v1` with T = x, so that a leg gains v0 (density)
        // or elapsed v0 + length v1 (time at default). Recorded, the same as
        // statements `s0`, `s1` over the moments and the discount reading's
        // days, with their partials in Q0, Q1, P0 and P1 as numbers.
        std::uint64_t gains_reading = 0;
        double v0 = 0.0, v1 = 0.0;
        ActiveReal s0, s1;
        std::array<double, 4> s0_ends{}, s1_ends{};
    };

    // Whether `curve` can be served; keeps its reads (and forgets those of a
    // curve built in its place, or of another recording, since).
    bool bind(const curves::DefaultTermStructure& curve) {
        const auto* survival = dynamic_cast<const curves::SurvivalCurve*>(&curve);
        if (survival == nullptr) return false;
        const Tape* tape = active_tape_or_null();
        const Recording recording{tape, tape != nullptr ? tape->recording() : 0};
        auto at = std::find_if(curves_.begin(), curves_.end(), [&](const Entry& e) { return e.curve == survival; });
        if (at == curves_.end()) {
            if (curves_.size() == kCurves) curves_.clear();
            at = curves_.emplace(curves_.end());
            at->curve = survival;
            at->remember(*survival, recording);
        } else if (!at->same_curve(*survival, recording)) {
            at->remember(*survival, recording);
        }
        bound_ = &*at;
        return true;
    }
    // The reads of the segment from `from` to `to` (on or after the curve's
    // reference date), none when not read yet.
    Reads* find(Date from, Date to) {
        const auto day = std::size_t(from - bound_->reference);
        if (day >= bound_->first.size()) return nullptr;
        for (std::uint32_t k = bound_->first[day]; k != kNone; k = bound_->segments[k].next) {
            if (bound_->segments[k].to == to) return &bound_->segments[k].reads;
        }
        return nullptr;
    }
    // Keeps the reads; where they are kept, none before the reference date.
    Reads* store(Date from, Date to, const Reads& reads) {
        if (from < bound_->reference) return nullptr;
        const auto day = std::size_t(from - bound_->reference);
        if (day >= bound_->first.size()) bound_->first.resize(day + 1, kNone);
        bound_->segments.push_back(Segment{to, bound_->first[day], reads});
        bound_->first[day] = std::uint32_t(bound_->segments.size() - 1);
        return &bound_->segments.back().reads;
    }

private:
    // The curves kept at once: a book of up to as many bending names keeps
    // every one's reads; past them the list starts afresh rather than grow.
    static constexpr std::size_t kCurves = 256;
    static constexpr std::uint32_t kNone = UINT32_MAX;
    struct Recording {
        const Tape* tape = nullptr;
        std::uint64_t number = 0;
        friend bool operator==(const Recording&, const Recording&) = default;
    };
    struct Segment {
        Date to;
        std::uint32_t next;  // the next segment from the same day
        Reads reads;
    };
    struct Entry {
        const curves::SurvivalCurve* curve = nullptr;
        Recording recording;
        Date reference;
        time::DayCountFraction day_count = time::DayCountFraction::Act365Fixed;
        curves::Interpolation interp = curves::Interpolation::LogLinear;
        std::vector<double> taus;
        std::vector<ActiveReal> log_survival;
        std::vector<std::uint32_t> first;  // by day from the reference date: its first segment
        std::deque<Segment> segments;  // kept in place as it grows

        void remember(const curves::SurvivalCurve& c, Recording on) {
            recording = on;
            reference = c.reference_date();
            day_count = c.day_count();
            interp = c.interp();
            taus = c.taus();
            log_survival = c.log_survival();
            first.clear();
            segments.clear();
        }
        bool same_curve(const curves::SurvivalCurve& c, Recording on) const {
            if (on != recording || c.reference_date() != reference || c.day_count() != day_count ||
                c.interp() != interp || c.taus() != taus || c.log_survival().size() != log_survival.size()) {
                return false;
            }
            for (std::size_t i = 0; i < log_survival.size(); ++i) {
                const ActiveReal& l = c.log_survival()[i];
                if (l.value() != log_survival[i].value() || l.has_slot() != log_survival[i].has_slot() ||
                    (l.has_slot() && l.slot() != log_survival[i].slot())) {
                    return false;
                }
            }
            return true;
        }
    };

    std::vector<Entry> curves_;
    Entry* bound_ = nullptr;
};

// Recorded, what a bending discount curve's reading of a segment gains per
// unit of the integrand's time (T = 1 and T = x, from the segment's start),
// in the ends' survival and discount factors and in the days read: linear in
// the time, so every leg of a contract integrating over the segment takes
// its partials from the one reading of them.
struct UnitGain {
    std::uint64_t stamp = 0;  // the valuation it was taken on
    std::array<double, 4> ends0{}, ends1{};
    std::array<double, kStencil> days0{}, days1{};
};

// Per-thread scratch, so repeated pricing on one thread does not allocate.
struct LegScratch {
    CdsLegPlan plan;
    std::vector<ActiveReal> values;
    std::vector<double> partials;
    std::vector<ActiveReal> survival;
    std::vector<ActiveReal> protection;
    std::vector<ActiveReal> accrual;
    std::vector<double> accrual_partials;
    std::vector<double> log_survival;
    CdsReads reads;
    std::vector<char> is_knot;
    std::vector<Date> sorted_nodes;
    std::vector<Date> survival_nodes;
    std::vector<Date> discount_nodes;
    CdsGrid grid;  // a contract's own when its terms changed since it was built
    DayDiscounts day_discounts;
    std::vector<double> point_years;
    std::vector<std::size_t> bend_of;
    std::vector<const InnerSurvival::Reads*> bend_moments;
    std::vector<UnitGain> unit_gains;  // by segment start, taken on the valuation stamped
    std::uint64_t valuation_stamp = 0;
    InnerSurvival inner_survival;
    std::vector<InnerSurvival::Reads> fresh_reads;  // a valuation's own, where not kept
    DiscountReadings discount_readings;
};

// Out of line, so a caller holds the thread's scratch by a plain reference;
// inlined, the compiler looks the thread-local up again after every call the
// caller makes.
[[gnu::noinline]] LegScratch& scratch() {
    thread_local LegScratch s;
    return s;
}

ActiveReal discount_at(const curves::YieldCurve& curve, Date date) {
    return curve.discount(std::max(date, curve.reference_date()));
}

// One statement when an operand is on the active tape, else a plain value.
ActiveReal recorded(double value, std::span<const ActiveReal> operands, std::span<const double> partials) {
    if (active_tape_or_null() == nullptr) return ActiveReal(value);
    for (const ActiveReal& x : operands) {
        if (x.has_slot()) return linearized(value, operands, partials);
    }
    return ActiveReal(value);
}

// What both bends add inside a segment (`InnerSurvival::Reads::v0`, `v1`
// and, recorded, `s0`, `s1`): survival's bend against the discount factors'
// chord (the moments), the discount factor's bend alone and with
// survival's; survival q0, q1 and discount p0, p1 at the segment's ends.
void take_both_bends(const DiscountReadings::Reading& discount, double q0, double q1, double lq0, double lq1,
                     double p0, double p1, double f, InnerSurvival::Reads& read) {
    read.gains_reading = discount.number;
    read.v0 = read.v1 = 0.0;
    read.s0 = read.s1 = ActiveReal(0.0);
    read.s0_ends = read.s1_ends = {0.0, 0.0, 0.0, 0.0};
    // Certain default at the start, or none: nothing bends.
    if (!(q0 > 0.0) || !(q1 > 0.0)) return;
    const DiscountBend& bend = discount.bend;
    std::array<double, kBendPoints> excess{};
    for (std::size_t k = 0; k < kBendPoints; ++k) excess[k] = read.survival[k].value() - read.chord[k];
    // Per unit of length from the segment's start: T = 1 and T = x.
    const auto [alone0, alone1] = discount_gain_value(bend, discount.moments, q0, q1, lq0, lq1, 1.0, 0.0);
    const double a = read.a.value();
    const double c = read.c.value();
    // Survival's bend on the chord, from its moments: -f A, and A - f C.
    read.v0 = -f * a + (alone0 + cross_gain(bend, excess, 1.0, 0.0, false));
    read.v1 = a - f * c + (alone1 + cross_gain(bend, excess, 1.0, 0.0, true));
    if (active_tape_or_null() == nullptr) return;
    const DiscountGain alone = discount_gain(bend, q0, q1, lq0, lq1, 1.0, 0.0);
    const std::size_t last = bend.stencil - 1;
    std::array<ActiveReal, kStencil + kBendPoints + 2> operands{};
    std::array<double, kStencil + kBendPoints + 2> partials{};
    for (std::size_t i = 0; i < bend.stencil; ++i) operands[i] = discount.days[i];
    for (std::size_t k = 0; k < kBendPoints; ++k) operands[kStencil + k] = read.survival[k];
    operands[kStencil + kBendPoints] = read.a;
    operands[kStencil + kBendPoints + 1] = read.c;
    const auto take = [&](bool moment, double value, ActiveReal& out, std::array<double, 4>& ends) {
        const CrossGain both = cross_gain_partials(bend, excess, read.chord, q0, q1, 1.0, 0.0, moment);
        const std::array<double, 4>& alone_ends = moment ? alone.elapsed_ends : alone.density_ends;
        const std::array<double, kBendPoints>& inner = moment ? alone.elapsed_inner : alone.density_inner;
        partials.fill(0.0);
        for (std::size_t k = 0; k < kBendPoints; ++k) {
            spread_on_days(bend, k, inner[k], [&](std::size_t i, double partial) { partials[i] += partial; });
            partials[kStencil + k] = both.survival_inner[k];
        }
        for (std::size_t i = 0; i < bend.stencil; ++i) partials[i] += both.days[i];
        // The ends' factors are the first and last days read.
        partials[0] += alone_ends[2] + both.ends[2];
        partials[last] += alone_ends[3] + both.ends[3];
        // -f A with T = 1; A - f C with T = x; f = ln(P0 / P1).
        const double on_a = moment ? 1.0 : -f;
        const double on_c = moment ? -f : 0.0;
        const double on_f = moment ? -c : -a;
        partials[kStencil + kBendPoints] = on_a;
        partials[kStencil + kBendPoints + 1] = on_c;
        out = recorded(value, operands, partials);
        for (std::size_t j = 0; j < 4; ++j) ends[j] = on_a * read.a_ends[j] + on_c * read.c_ends[j];
        ends[0] += alone_ends[0] + both.ends[0];
        ends[1] += alone_ends[1] + both.ends[1];
        ends[2] += on_f / p0;
        ends[3] -= on_f / p1;
    };
    take(false, read.v0, read.s0, read.s0_ends);
    take(true, read.v1, read.s1, read.s1_ends);
}

// The reads inside each segment of a bending survival curve that its legs
// integrate over (`bend_from`, by the index into `points` a segment starts
// at), and their moments on the segment's discount factors, into
// `s.bend_moments`: found as an earlier contract on the curve kept them,
// else read, or the moments taken afresh on other discount factors. On a
// recording over a bending discount curve (`discount`, by point), with what
// both bends add as well.
std::expected<void, market::PricingError> read_bends(const curves::DefaultTermStructure& survival,
                                                     std::span<const std::size_t> bend_from,
                                                     std::span<const Date> points,
                                                     std::span<const ActiveReal> point_discount,
                                                     std::span<const double> log_discount,
                                                     std::span<const DiscountReadings::Reading* const> discount,
                                                     LegScratch& s) {
    s.bend_moments.clear();
    const bool memoised = !bend_from.empty() && s.inner_survival.bind(survival);
    if (s.fresh_reads.size() < bend_from.size()) s.fresh_reads.resize(bend_from.size());
    // Recorded values kept for later contracts must outlive this trade's
    // recording when a book folds it away.
    bool kept_recorded = false;
    for (std::size_t slot = 0; slot < bend_from.size(); ++slot) {
        const std::size_t a = bend_from[slot];
        const Date from = points[a];
        const Date to = points[a + 1];
        InnerSurvival::Reads* read = memoised ? s.inner_survival.find(from, to) : nullptr;
        if (read == nullptr) {
            InnerSurvival::Reads& fresh = s.fresh_reads[slot];
            const auto days = double(to - from);
            for (std::size_t k = 0; k < kBendPoints; ++k) {
                const double u = days * kBendPointsAt[k];
                const double whole = std::floor(u);
                auto log_q = survival.log_survival_within_day(from.add_days(std::int64_t(whole)).value(), u - whole);
                if (!log_q) return std::unexpected(market::PricingError::curve_query(log_q.error().display()));
                fresh.survival[k] = exp(*log_q);
            }
            fresh.chord = bend_exponentials(s.log_survival[a], s.log_survival[a + 1]);
            fresh.has_moments = false;
            fresh.gains_reading = 0;
            read = memoised ? s.inner_survival.store(from, to, fresh) : nullptr;
            if (read == nullptr) read = &fresh;
        }
        const std::array<double, 2> logs{log_discount[a], log_discount[a + 1]};
        bool moved = false;  // the moments, taken afresh
        if (!read->has_moments || read->log_discount != logs) {
            moved = true;
            const double q0 = s.survival[a].value();
            const double q1 = s.survival[a + 1].value();
            BendMoments m;
            std::array<double, kBendPoints> inner{};
            for (std::size_t k = 0; k < kBendPoints; ++k) inner[k] = read->survival[k].value();
            if (q0 > 0.0 && q1 > 0.0) {
                m = bend_moments(inner, read->chord, point_discount[a].value(), point_discount[a + 1].value(),
                                 logs[0], logs[1], q0, q1);
            }
            read->a = recorded(m.a, read->survival, std::span(m.a_partials).first<kBendPoints>());
            read->c = recorded(m.c, read->survival, std::span(m.c_partials).first<kBendPoints>());
            std::copy(m.a_partials.begin() + kBendPoints, m.a_partials.end(), read->a_ends.begin());
            std::copy(m.c_partials.begin() + kBendPoints, m.c_partials.end(), read->c_ends.begin());
            read->has_moments = true;
            read->log_discount = logs;
            kept_recorded = kept_recorded || memoised;
        }
        if (!discount.empty() && (moved || read->gains_reading != discount[a]->number)) {
            take_both_bends(*discount[a], s.survival[a].value(), s.survival[a + 1].value(), s.log_survival[a],
                            s.log_survival[a + 1], point_discount[a].value(), point_discount[a + 1].value(),
                            logs[0] - logs[1], *read);
            // Worth keeping only where the reading is kept for later contracts.
            kept_recorded = kept_recorded || (memoised && discount[a]->kept);
        }
        s.bend_moments.push_back(read);
    }
    if (kept_recorded) hold_recorded();
    return {};
}

// What a segment's integral gains where survival bends inside it, from its
// moments, times `w`: its partials in the ends' survival and discount
// factors are added to the segment's last four (Q0, Q1, P0, P1), and,
// recorded, the moments join the statement's operands. `f` is the segment's
// log discount drop.
double bend_gain(const InnerSurvival::Reads& bend, double p0, double p1, double f, double length, double elapsed,
                 bool accrued_time, double w, std::vector<ActiveReal>& operands, std::vector<double>& partials) {
    const double a_value = bend.a.value();
    const double c_value = bend.c.value();
    // Partials in A, C and F (through the ends' discount factors).
    double d_a = -f;
    double d_c = 0.0;
    double d_f = -a_value;
    double gain = 0.0;
    if (accrued_time) {
        gain = w * ((length - elapsed * f) * a_value - length * f * c_value);
        d_a = length - elapsed * f;
        d_c = -length * f;
        d_f = -elapsed * a_value - length * c_value;
    } else {
        gain = w * -f * a_value;
    }
    double* ends = &partials[partials.size() - 4];
    for (std::size_t j = 0; j < 4; ++j) ends[j] += w * (d_a * bend.a_ends[j] + d_c * bend.c_ends[j]);
    ends[2] += w * d_f / p0;
    ends[3] -= w * d_f / p1;
    if (active_tape_or_null() == nullptr) return gain;
    operands.push_back(bend.a);
    partials.push_back(w * d_a);
    if (!accrued_time) return gain;
    operands.push_back(bend.c);
    partials.push_back(w * d_c);
    return gain;
}

// What a segment's integral gains where the discount factor bends inside
// it, times `w`; recorded, its partials (`unit`, taken once for the
// contract's legs) in the ends' survival and discount factors are added to
// the segment's four at `ends_at` (Q0, Q1, P0, P1) and the factors of the
// days it reads inside join the statement's operands.
double discount_bend_gain(const DiscountReadings::Reading& reading, UnitGain& unit, std::uint64_t stamp, double q0,
                          double q1, double lq0, double lq1, double length, double elapsed, bool accrued_time,
                          double w, std::size_t ends_at, std::vector<ActiveReal>& operands,
                          std::vector<double>& partials) {
    const DiscountBend& bend = reading.bend;
    const auto [density, elapsed_time] =
        discount_gain_value(bend, reading.moments, q0, q1, lq0, lq1, length, elapsed);
    if (active_tape_or_null() != nullptr) {
        if (unit.stamp != stamp) {
            const DiscountGain g = discount_gain(bend, q0, q1, lq0, lq1, 1.0, 0.0);
            unit.stamp = stamp;
            unit.ends0 = g.density_ends;
            unit.ends1 = g.elapsed_ends;
            unit.days0.fill(0.0);
            unit.days1.fill(0.0);
            // The days read once each, with every point's partial in them.
            for (std::size_t k = 0; k < kBendPoints; ++k) {
                spread_on_days(bend, k, g.density_inner[k], [&](std::size_t i, double x) { unit.days0[i] += x; });
                spread_on_days(bend, k, g.elapsed_inner[k], [&](std::size_t i, double x) { unit.days1[i] += x; });
            }
        }
        const double on0 = accrued_time ? w * elapsed : w;
        const double on1 = accrued_time ? w * length : 0.0;
        for (std::size_t j = 0; j < 4; ++j) partials[ends_at + j] += on0 * unit.ends0[j] + on1 * unit.ends1[j];
        // The first and last days read are the ends' factors.
        const std::size_t last = bend.stencil - 1;
        partials[ends_at + 2] += on0 * unit.days0[0] + on1 * unit.days1[0];
        partials[ends_at + 3] += on0 * unit.days0[last] + on1 * unit.days1[last];
        for (std::size_t i = 1; i < last; ++i) {
            operands.push_back(reading.days[i]);
            partials.push_back(on0 * unit.days0[i] + on1 * unit.days1[i]);
        }
    }
    return w * (accrued_time ? elapsed_time : density);
}

}  // namespace

Date step_in_date(const CdsStatic& cds, Date valuation) {
    return std::max(cds.effective_date, valuation.add_days(1).value_or(valuation));
}

namespace {

// Taylor coefficients of g = sum (-x)^n / (n + 1)! and q = sum (-x)^n (n + 1) / (n + 2)!
// and of their derivatives; at |x| < 0.1 the terms past x^10 are below 1e-17.
constexpr int kSeriesTerms = 11;
struct SeriesCoefficients {
    std::array<double, kSeriesTerms> g{}, q{}, dg{}, dq{};
};
constexpr SeriesCoefficients series_coefficients() {
    std::array<double, kSeriesTerms + 1> g{}, q{};
    double factorial = 1.0;  // (n + 1)!
    double sign = 1.0;
    for (int n = 0; n <= kSeriesTerms; ++n) {
        g[n] = sign / factorial;
        q[n] = sign * (n + 1) / (factorial * (n + 2));
        factorial *= n + 2;
        sign = -sign;
    }
    SeriesCoefficients c;
    for (int n = 0; n < kSeriesTerms; ++n) {
        c.g[n] = g[n];
        c.q[n] = q[n];
        c.dg[n] = (n + 1) * g[n + 1];
        c.dq[n] = (n + 1) * q[n + 1];
    }
    return c;
}
constexpr SeriesCoefficients kSeries = series_coefficients();

double horner(const std::array<double, kSeriesTerms>& c, double x) {
    double value = c[kSeriesTerms - 1];
    for (int n = kSeriesTerms - 2; n >= 0; --n) value = value * x + c[n];
    return value;
}

}  // namespace

SegmentKernels segment_kernels(double x) {
    if (std::fabs(x) < 0.1) {
        return SegmentKernels{horner(kSeries.g, x), horner(kSeries.dg, x), horner(kSeries.q, x), horner(kSeries.dq, x)};
    }
    SegmentKernels k{};
    const double e = std::exp(-x);
    k.g = (1.0 - e) / x;
    k.q = (1.0 - (1.0 + x) * e) / (x * x);
    k.dg = (x * e - (1.0 - e)) / (x * x);
    k.dq = e / x - 2.0 * k.q / x;
    return k;
}

void read_cds(const CdsStatic& cds, const CdsGrid& grid, Date valuation, bool dates, CdsReads& out) {
    const Date step_in = step_in_date(cds, valuation);
    const auto years = [&](Date d) { return cds.protection_day_count.year_fraction(valuation, d); };
    out.premiums.clear();
    out.accruals.clear();
    out.dates.clear();
    out.protection_start = day_before(step_in);
    out.protects = out.protection_start < cds.maturity_date;
    bool counted = false;
    for (const CdsGrid::Period& p : grid.periods) {
        if (!(p.payment > step_in)) continue;
        counted = true;
        out.premiums.push_back(CdsReads::Premium{p.fraction, p.observed, p.payment});
        // A payment lagged past the step-in date can be observed before it.
        if (dates && p.observed < out.protection_start) out.dates.push_back(p.observed);
        if (cds.accrual_on_default == AccrualOnDefault::None || p.end <= step_in) continue;
        const Date from = day_before(std::max(p.start, step_in));
        if (!(from < p.observed)) continue;
        if (cds.accrual_on_default == AccrualOnDefault::Exact) {
            // Elapsed time runs in protection years from the start of the
            // accrual period (half a day early) and accrues at the premium's
            // rate per such year (365 / 360 for ACT/360 on ACT/365F).
            out.accruals.push_back(CdsReads::Accrual{from, p.observed, years(p.accrual_origin) - 0.5 / 365.0,
                                                     p.premium_years / p.protection_years});
        } else {
            out.accruals.push_back(CdsReads::Accrual{from, p.observed, 0.0, 0.5 * p.fraction});
        }
        if (dates && from != p.accrual_origin) out.dates.push_back(from);
    }
    if (!dates) return;
    // The grid's dates from the protection start on (those of periods no
    // longer counted only add a point), with the few the valuation date sets.
    std::vector<Date>& own = out.dates;
    if (out.protects) own.insert(own.end(), {out.protection_start, cds.maturity_date});
    if (!counted && !out.protects) return;
    // The few dates above merged with the grid's, in place: the few are moved
    // to the end and the merge writes from the front, never past what it has
    // still to read.
    std::sort(own.begin(), own.end());
    const auto grid_from = std::lower_bound(grid.read_dates.begin(), grid.read_dates.end(), out.protection_start);
    const std::size_t few = own.size();
    const auto many = std::size_t(grid.read_dates.end() - grid_from);
    own.resize(few + many);
    std::move_backward(own.begin(), own.begin() + std::ptrdiff_t(few), own.end());
    std::size_t i = 0, j = many, w = 0;
    while (i < many || j < few + many) {
        const bool from_grid = j == few + many || (i < many && grid_from[std::ptrdiff_t(i)] <= own[j]);
        own[w++] = from_grid ? grid_from[std::ptrdiff_t(i++)] : own[j++];
    }
    own.erase(std::unique(own.begin(), own.end()), own.end());
}

namespace {

// A bending discount curve's reading inside the segment from point i to the
// next, on its own days between the ends' factors (`factor_on(date)`).
template <class FactorOn>
void read_segment(FactorOn&& factor_on, Date valuation, std::span<const Date> points,
                  std::span<const ActiveReal> point_discount, std::span<const double> log_discount, std::size_t i,
                  DiscountReadings::Reading& out) {
    // The inner days are read in order, between the ends' own.
    std::size_t inner = 1;
    out.bend = read_discount_bend(points[i + 1] - points[i], points[i] - valuation, point_discount[i].value(),
                                  point_discount[i + 1].value(), log_discount[i], log_discount[i + 1],
                                  [&](std::int64_t k) {
                                      const ActiveReal& f = out.days[inner++] =
                                          factor_on(std::max(points[i].add_days(k).value(), valuation));
                                      return std::pair(f.value(), std::log(f.value()));
                                  });
    out.days[0] = point_discount[i];
    out.days[out.bend.stencil - 1] = point_discount[i + 1];
    out.moments = discount_moments(out.bend);
}

}  // namespace

void CdsLegPlan::prepare(const CdsStatic& cds, const curves::YieldCurve& discount, std::span<const Date> nodes,
                         const curves::DefaultTermStructure* survival) {
    const Date valuation = discount.reference_date();
    points.clear();
    point_discount.clear();
    log_discount.clear();
    protection_segments.clear();
    accrual_segments.clear();
    premiums.clear();
    bend_from.clear();
    discount_readings.clear();
    kept_readings.reset();
    own_readings.clear();
    LegScratch& space = scratch();
    const auto years = [&](Date d) { return cds.protection_day_count.year_fraction(valuation, d); };

    const CdsGrid* grid = cds.grid.get();
    if (grid == nullptr || !grid->compiled_from(cds)) {
        space.grid = CdsGrid::compile(cds);
        grid = &space.grid;
    }
    // The dates the legs read, before the curves' nodes are merged in; the
    // intervals are integrated later, split at the nodes between their ends.
    CdsReads& reads = space.reads;
    read_cds(cds, *grid, valuation, true, reads);
    const std::vector<Date>& own = reads.dates;
    const Date protection_start = reads.protection_start;
    const Date end = cds.maturity_date;
    const bool protects = reads.protects;

    // Both curves are log-linear in days between their node dates (pillars,
    // the days a step scheme jumps, the days a day count's time changes its
    // daily step), so a node strictly inside an interval splits it. Only nodes
    // within the dates read matter; the two node lists are sorted, so they
    // merge with the contract's dates in one pass. A curve that bends between
    // its nodes cuts the integrals at every date the legs read as well, and is
    // read as it bends inside each segment too (segment_bends.hpp): a survival
    // curve (a spline) at Gauss points, a discount curve (a cubic or
    // linear-zero scheme, simple compounding, a term shift) over five days of
    // the segment, as the book's shared integrals read it, so where the
    // segments end moves its legs by the rule's error only.
    bool survival_bends = false;
    if (survival != nullptr) {
        space.survival_nodes.clear();
        if (!own.empty()) survival->node_dates(own.front(), own.back(), space.survival_nodes);
        nodes = space.survival_nodes;
        survival_bends = !survival->log_linear_between_nodes();
    }
    const bool discount_bends_between = !discount.log_linear_between_kinks();
    const bool bends = survival_bends || discount_bends_between;
    std::optional<std::span<const Date>> kept_discount_nodes;
    if (const auto* piecewise = piecewise_of(discount); piecewise != nullptr) {
        kept_discount_nodes = piecewise->kept_node_dates();
    }
    std::span<const Date> discount_nodes;
    if (kept_discount_nodes) {
        discount_nodes = *kept_discount_nodes;
    } else {
        // A wrapped curve (a scenario's shift over the pinned curve) bends
        // where its base does: the integrals split there as on the base. A
        // curve flat in a time that is not whole days splits where that time
        // changes its daily step.
        space.discount_nodes = discount.node_dates();
        if (!own.empty()) {
            const std::size_t middle = space.discount_nodes.size();
            discount.time_kinks(own.front(), own.back(), space.discount_nodes);
            time::merge_appended(space.discount_nodes, middle);
        }
        discount_nodes = space.discount_nodes;
    }
    const auto within = [&](std::span<const Date> sorted) {
        if (own.empty()) return std::span<const Date>{};
        const auto lo = std::upper_bound(sorted.begin(), sorted.end(), own.front());
        const auto hi = std::lower_bound(lo, sorted.end(), own.back());
        return std::span<const Date>(lo, hi);
    };
    if (!std::is_sorted(nodes.begin(), nodes.end())) {
        space.sorted_nodes.assign(nodes.begin(), nodes.end());
        std::sort(space.sorted_nodes.begin(), space.sorted_nodes.end());
        nodes = space.sorted_nodes;
    }
    const std::span<const Date> a = within(nodes);
    const std::span<const Date> b = within(discount_nodes);
    std::vector<char>& knot = space.is_knot;
    knot.clear();
    {
        std::size_t i = 0, j = 0, k = 0;
        while (i < own.size() || j < a.size() || k < b.size()) {
            Date next = i < own.size() ? own[i] : Date::max();
            if (j < a.size() && a[j] < next) next = a[j];
            if (k < b.size() && b[k] < next) next = b[k];
            bool is_node = false;
            if (i < own.size() && own[i] == next) ++i;
            while (j < a.size() && a[j] == next) ++j, is_node = true;
            while (k < b.size() && b[k] == next) ++k, is_node = true;
            points.push_back(next);
            knot.push_back(is_node ? 1 : 0);
        }
    }
    std::vector<double>& point_years = space.point_years;
    point_years.clear();
    DayDiscounts& memo = space.day_discounts;
    const bool memoised = memo.bind(discount);
    // A bending curve's readings, and on a recording its factors by day, are
    // kept for every contract reading them where the curve allows.
    DiscountReadings& keep = space.discount_readings;
    if (discount_bends_between) kept_readings = keep.bind(discount);
    const bool days_kept = !memoised && kept_readings != nullptr;
    const auto recorded_on = [&](Date d) {
        const Date day = std::max(d, valuation);
        return keep.day(day, [&] { return discount_at(discount, day); });
    };
    const auto discount_on = [&](Date d) {
        if (memoised) return ActiveReal(memo.at(std::max(d, valuation)).first);
        return days_kept ? recorded_on(d) : discount_at(discount, d);
    };
    for (const Date d : points) {
        if (memoised) {
            const auto [factor, log_factor] = memo.at(std::max(d, valuation));
            point_discount.push_back(ActiveReal(factor));
            log_discount.push_back(log_factor);
        } else {
            point_discount.push_back(discount_on(d));
            log_discount.push_back(std::log(point_discount.back().value()));
        }
        point_years.push_back(years(d));
    }
    // A bending discount curve is read inside every segment (each point
    // then starts one), on the days each Gauss point falls between: once for
    // every contract cutting there where the curve's readings are kept.
    if (discount_bends_between && points.size() > 1) {
        discount_readings.resize(points.size() - 1);
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            DiscountReadings::Reading* reading = keep.find(points[i], points[i + 1]);
            if (reading == nullptr) {
                reading = keep.store(points[i], points[i + 1]);
                if (reading == nullptr) {
                    reading = &own_readings.emplace_back();
                    reading->number = DiscountReadings::fresh_number();
                }
                read_segment(discount_on, valuation, points, point_discount, log_discount, i, *reading);
            }
            discount_readings[i] = reading;
        }
    }

    // Dates are found from a cursor that moves little between lookups.
    std::size_t cursor = 0;
    const auto seek = [&](Date d) {
        while (cursor > 0 && points[cursor - 1] >= d) --cursor;
        while (cursor < points.size() && points[cursor] < d) ++cursor;
        return cursor;
    };
    // A bending survival curve is read inside each segment, once for every
    // leg that integrates over it: the segments run between consecutive
    // points, so a point indexes the reads of the segment starting there.
    std::vector<std::size_t>& bend_of = space.bend_of;
    bend_of.assign(survival_bends ? points.size() : 0, SIZE_MAX);
    const auto bend_reads = [&](std::size_t at) {
        if (bend_of[at] != SIZE_MAX) return bend_of[at];
        bend_of[at] = bend_from.size();
        bend_from.push_back(at);
        return bend_of[at];
    };
    const auto split = [&](Date from, Date to, std::vector<Segment>& out, double start_time, double scale) {
        const std::size_t first = seek(from);
        const std::size_t last = seek(to);
        std::size_t at = first;
        for (std::size_t i = first + 1; i <= last; ++i) {
            if (i < last && !knot[i] && !bends) continue;
            out.push_back(Segment{at, i, point_years[i] - point_years[at], point_years[at] - start_time, scale,
                                  survival_bends ? bend_reads(at) : SIZE_MAX});
            at = i;
        }
    };
    if (protects) split(protection_start, end, protection_segments, 0.0, 0.0);
    for (const CdsReads::Accrual& a : reads.accruals) {
        split(a.from, a.to, accrual_segments, a.start_time, cds.notional * a.scale);
    }
    cursor = 0;
    for (const CdsReads::Premium& p : reads.premiums) {
        const std::size_t at = seek(p.observed);
        const bool on_point = p.payment == points[at];
        premiums.push_back(
            Premium{cds.notional * p.fraction, at, on_point ? point_discount[at] : discount_on(p.payment)});
    }
}

namespace {

// One segment's integral h_hat P0 Q0 F(x) from its kernels, F = g or F = length q + elapsed g.
SegmentValue integral_from(const SegmentKernels& k, double p0, double p1, double q0, double q1, double hhat,
                           double length, double elapsed, bool accrued_time) {
    const double lead = p0 * q0;
    const double f = accrued_time ? length * k.q + elapsed * k.g : k.g;
    const double df = accrued_time ? length * k.dq + elapsed * k.dg : k.dg;
    const double v = hhat * lead * f;
    const double slope = hhat * lead * df;  // dv/dx
    const double d_lq0 = lead * f + v + slope;
    const double d_lq1 = -lead * f - slope;
    const double d_lp0 = v + slope;
    const double d_lp1 = -slope;
    return SegmentValue{v, {d_lq0 / q0, d_lq1 / q1, d_lp0 / p0, d_lp1 / p1}};
}

// Certain default within the segment, at its start.
SegmentValue default_at_start(double p0, double q0, double f) {
    return SegmentValue{p0 * q0 * f, {p0 * f, 0.0, q0 * f, 0.0}};
}

}  // namespace

SegmentValue segment_integral(double p0, double p1, double q0, double q1, double lp0, double lp1, double lq0,
                              double lq1, double length, double elapsed, bool accrued_time) {
    if (!(q0 > 0.0)) return SegmentValue{0.0, {0.0, 0.0, 0.0, 0.0}};
    if (!(q1 > 0.0)) return default_at_start(p0, q0, accrued_time ? elapsed : 1.0);
    const double hhat = lq0 - lq1;
    const SegmentKernels k = segment_kernels(hhat + lp0 - lp1);
    return integral_from(k, p0, p1, q0, q1, hhat, length, elapsed, accrued_time);
}

SegmentIntegrals segment_integrals(double p0, double p1, double q0, double q1, double lp0, double lp1, double lq0,
                                   double lq1, double length, double elapsed) {
    if (!(q0 > 0.0)) return SegmentIntegrals{};
    if (!(q1 > 0.0)) return SegmentIntegrals{default_at_start(p0, q0, 1.0), default_at_start(p0, q0, elapsed)};
    const double hhat = lq0 - lq1;
    const SegmentKernels k = segment_kernels(hhat + lp0 - lp1);
    return SegmentIntegrals{integral_from(k, p0, p1, q0, q1, hhat, length, elapsed, false),
                            integral_from(k, p0, p1, q0, q1, hhat, length, elapsed, true)};
}

std::expected<CdsLegs, market::PricingError> CdsLegPlan::legs(const CdsStatic& cds,
                                                              const curves::DefaultTermStructure& survival,
                                                              double recovery) const {
    LegScratch& s = scratch();
    const auto* isda = dynamic_cast<const curves::IsdaSurvivalCurve*>(&survival);
    if (isda && !points.empty() && points.front() >= isda->reference_date()) {
        isda->survival_probabilities(points, s.survival);
    } else {
        s.survival.clear();
        for (const Date d : points) {
            auto sd = survival_at(survival, d);
            if (!sd) return std::unexpected(sd.error());
            s.survival.push_back(*sd);
        }
    }

    s.log_survival.clear();
    for (const ActiveReal& q : s.survival) s.log_survival.push_back(q.value() > 0.0 ? std::log(q.value()) : 0.0);
    if (auto bends = read_bends(survival, bend_from, points, point_discount, log_discount, discount_readings, s);
        !bends) {
        return std::unexpected(std::move(bends.error()));
    }

    // Premium: one weighted statement over survival and discount factors.
    s.values.clear();
    s.partials.clear();
    double premium_sum = 0.0;
    for (const Premium& p : premiums) {
        const ActiveReal& surv = s.survival[p.observed];
        premium_sum += p.weight * surv.value() * p.discount.value();
        s.values.push_back(surv);
        s.partials.push_back(p.weight * p.discount.value());
    }
    const std::size_t n = premiums.size();
    for (const Premium& p : premiums) s.values.push_back(p.discount);
    for (std::size_t i = 0; i < n; ++i) s.partials.push_back(premiums[i].weight * s.values[i].value());
    const ActiveReal weighted = n == 0 ? ActiveReal(0.0) : linearized(premium_sum, s.values, s.partials);
    CdsLegs result{cds.spread * weighted, ActiveReal(0.0), ActiveReal(0.0)};

    if (s.unit_gains.size() < discount_readings.size()) s.unit_gains.resize(discount_readings.size());
    ++s.valuation_stamp;
    // Each leg is one statement over the segments' survival and discount
    // factors (and the coupon), with the exact partials of the integrals.
    const auto sum_segments = [&](const std::vector<Segment>& segments, bool accrued_time, bool weighted,
                                  double factor, std::vector<ActiveReal>& operands, std::vector<double>& partials) {
        operands.clear();
        partials.clear();
        double total = 0.0;
        for (const Segment& seg : segments) {
            const std::size_t a = seg.from;
            const std::size_t b = seg.to;
            const SegmentValue sv =
                segment_integral(point_discount[a].value(), point_discount[b].value(), s.survival[a].value(),
                          s.survival[b].value(), log_discount[a], log_discount[b], s.log_survival[a],
                          s.log_survival[b], seg.length, seg.elapsed, accrued_time);
            const double w = (weighted ? seg.scale : 1.0) * factor;
            total += w * sv.value;
            const std::size_t ends_at = partials.size();
            operands.insert(operands.end(), {s.survival[a], s.survival[b], point_discount[a], point_discount[b]});
            for (const double d : sv.partials) partials.push_back(w * d);
            if (seg.bend != SIZE_MAX && !discount_readings.empty()) {
                // Both curves bend: all that they add, as the segment's reads hold it for every contract.
                const InnerSurvival::Reads& both = *s.bend_moments[seg.bend];
                const double on0 = accrued_time ? w * seg.elapsed : w;
                const double on1 = accrued_time ? w * seg.length : 0.0;
                total += on0 * both.v0 + on1 * both.v1;
                if (active_tape_or_null() == nullptr) continue;
                for (std::size_t j = 0; j < 4; ++j) {
                    partials[ends_at + j] += on0 * both.s0_ends[j] + on1 * both.s1_ends[j];
                }
                operands.push_back(both.s0);
                partials.push_back(on0);
                if (!accrued_time) continue;
                operands.push_back(both.s1);
                partials.push_back(on1);
                continue;
            }
            if (seg.bend != SIZE_MAX) {
                total += bend_gain(*s.bend_moments[seg.bend], point_discount[a].value(), point_discount[b].value(),
                                   log_discount[a] - log_discount[b], seg.length, seg.elapsed, accrued_time, w,
                                   operands, partials);
            }
            if (discount_readings.empty()) continue;
            total += discount_bend_gain(*discount_readings[a], s.unit_gains[a], s.valuation_stamp,
                                        s.survival[a].value(), s.survival[b].value(), s.log_survival[a],
                                        s.log_survival[b], seg.length, seg.elapsed, accrued_time, w, ends_at,
                                        operands, partials);
        }
        return total;
    };
    if (!protection_segments.empty()) {
        const double total = sum_segments(protection_segments, false, false, (1.0 - recovery) * cds.notional,
                                          s.protection, s.partials);
        result.protection = recorded(total, s.protection, s.partials);
    }
    if (!accrual_segments.empty()) {
        // Exact: the coupon accrued since the period start; half-period: half
        // the period's coupon on the default density.
        const bool exact = cds.accrual_on_default == AccrualOnDefault::Exact;
        const double per_coupon = sum_segments(accrual_segments, exact, true, 1.0, s.accrual, s.accrual_partials);
        const double spread = cds.spread.value();
        for (double& p : s.accrual_partials) p *= spread;
        s.accrual.push_back(cds.spread);
        s.accrual_partials.push_back(per_coupon);
        result.accrual = recorded(spread * per_coupon, s.accrual, s.accrual_partials);
    }
    return result;
}

namespace {

// The premium a buyer stepping in after `valuation` is paid back: accrued from
// the start of the first period still counted to the step-in date, per unit of
// coupon and notional (0 when nothing is counted). The first counted period is
// the first the schedule pays after the step-in date, so the search stops
// there: a pending contract finds it among its first periods, however long
// it runs.
double rebate_fraction(const CdsStatic& cds, Date valuation) {
    const Date until = step_in_date(cds, valuation);
    Date previous = cds.effective_date;
    for (const Date d : cds.premium_schedule) {
        if (d > cds.effective_date && cds.payment_date(d) > until) {
            return previous < until ? cds.premium_day_count.year_fraction(previous, until) : 0.0;
        }
        previous = d;
    }
    return 0.0;
}

}  // namespace

double premium_fraction_paid(const CdsStatic& cds, Date from, Date to) {
    const Date stepped_in = step_in_date(cds, to);
    double paid = 0.0;
    for_each_counted_period(cds, from, [&](const PremiumPeriod& p) {
        if (p.payment <= stepped_in) paid += p.fraction;
    });
    return paid;
}

std::optional<CdsSettlement> pending_settlement(const CdsStatic& cds, Date valuation) {
    // A payment on the valuation date has been made.
    if (!(cds.cash_settlement_date > valuation)) return std::nullopt;
    return CdsSettlement{cds.cash_settlement_date, rebate_fraction(cds, day_before(cds.effective_date))};
}

std::expected<CdsSettlement, market::PricingError> quote_settlement(const CdsStatic& cds, Date valuation) {
    if (auto own = pending_settlement(cds, valuation)) return *own;
    auto date = cds.cash_settlement_after(valuation);
    if (!date) return std::unexpected(market::PricingError::instrument_undefined(date.error().text));
    return CdsSettlement{*date, rebate_fraction(cds, valuation)};
}

ActiveReal settlement_discount(const curves::YieldCurve& discount, Date date) { return discount_at(discount, date); }

std::expected<ActiveReal, market::PricingError> survival_at(const curves::DefaultTermStructure& curve, Date date) {
    auto s = curve.survival_probability(std::max(date, curve.reference_date()));
    if (!s) return std::unexpected(market::PricingError::curve_query(s.error().display()));
    return *s;
}

std::expected<void, market::PricingError> check_discount_from_reference(const curves::YieldCurve& discount) {
    auto readable = discount.check_readable(discount.reference_date());
    if (!readable) return std::unexpected(market::PricingError::curve_query(readable.error().display()));
    return {};
}

std::expected<void, market::PricingError> check_survival_dated(const curves::DefaultTermStructure& survival,
                                                               Date valuation) {
    if (!(valuation < survival.reference_date())) return {};
    return std::unexpected(market::PricingError::curve_query(fmt::format(
        "the survival curve is dated {}, after the valuation date {}: it says nothing of defaults before its date",
        survival.reference_date().to_string(), valuation.to_string())));
}

std::expected<ActiveReal, market::PricingError> fair_spread_ratio(const ActiveReal& protection,
                                                                  const ActiveReal& annuity, std::string_view what,
                                                                  Date valuation, Date maturity) {
    if (annuity.value() == 0.0 || !std::isfinite(annuity.value())) {
        return std::unexpected(market::PricingError::instrument_undefined(
            fmt::format("the {} maturing {} has no premium left to pay after {}: its risky annuity is {}, so it has "
                        "no fair spread",
                        what, maturity.to_string(), valuation.to_string(), annuity.value())));
    }
    return protection / annuity;
}

std::expected<CdsLegs, market::PricingError> cds_legs(const CdsStatic& cds, const curves::YieldCurve& discount,
                                                      const curves::DefaultTermStructure& survival, double recovery) {
    if (auto readable = check_discount_from_reference(discount); !readable) {
        return std::unexpected(std::move(readable.error()));
    }
    if (auto dated = check_survival_dated(survival, discount.reference_date()); !dated) {
        return std::unexpected(std::move(dated.error()));
    }
    LegScratch& s = scratch();
    // The plan is the thread's own and is consumed before anything reuses it.
    CdsLegPlan plan = std::move(s.plan);
    plan.prepare(cds, discount, survival);
    auto legs = plan.legs(cds, survival, recovery);
    scratch().plan = std::move(plan);
    return legs;
}

}  // namespace zadezozad::instruments::credit
