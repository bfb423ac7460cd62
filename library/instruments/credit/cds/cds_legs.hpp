#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/active_real.hpp"
#include "curves/credit/default_term_structure.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "curves/yield_curve.hpp"
#include "instruments/credit/cds/cds_grid.hpp"
#include "instruments/credit/cds/cds_static.hpp"
#include "instruments/credit/cds/discount_readings.hpp"
#include "instruments/credit/cds/segment_bends.hpp"
#include "market/pricing_error.hpp"

namespace zadezozad::instruments::credit {

// The two legs of a CDS under the ISDA standard model, in currency units,
// positive for positive hazards.
struct CdsLegs {
    ActiveReal premium;     // running coupons paid on survival
    ActiveReal accrual;     // coupon accrued at default
    ActiveReal protection;  // (1 - R) x notional paid at default

    // protection - premium - accrual: the buyer's value before upfront and side.
    ActiveReal buyer_pv() const { return protection - premium - accrual; }
};

// A coupon period the valuation counts: accrual boundaries, payment date, and
// the premium accrued over it per unit of coupon and notional (the last
// period counts its end date too, one more day of accrual).
struct PremiumPeriod {
    Date start;
    Date end;
    Date payment;
    double fraction;
};

// The step-in date: the day after `valuation`, or the effective date when that
// is later. Protection runs from the start of that day, i.e. from the end of
// the day before, which is where the protection integral begins.
Date step_in_date(const CdsStatic& cds, Date valuation);

// Calls fn(period) for every premium period the contract still pays to a buyer
// stepping in after `valuation`: periods ending after the effective date whose
// payment falls after the step-in date. Returns the number of periods visited.
template <class Fn>
std::size_t for_each_counted_period(const CdsStatic& cds, Date valuation, Fn&& fn) {
    const Date step_in = step_in_date(cds, valuation);
    Date previous = cds.effective_date;
    std::size_t count = 0;
    const std::size_t n = cds.premium_schedule.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Date d = cds.premium_schedule[i];
        if (d <= cds.effective_date) {
            previous = d;
            continue;
        }
        const Date pay = cds.payment_date(d);
        if (pay > step_in) {
            fn(PremiumPeriod{previous, d, pay, cds.accrual_fraction(previous, d, i + 1 == n)});
            ++count;
        }
        previous = d;
    }
    return count;
}

// The premium periods the value counts at `from` and no longer at `to` (their
// payment no longer after the step-in date), per unit of coupon and notional:
// what a buyer pays over the explain window (from, to].
double premium_fraction_paid(const CdsStatic& cds, Date from, Date to);

// A settlement of a CDS trade: the day its upfront and its rebate of accrued
// premium change hands, and that rebate per unit of coupon and notional.
struct CdsSettlement {
    Date date;
    double rebate = 0.0;
};
// The contract's own while it is still to be paid at `valuation` (a payment on
// the valuation date has been made), none after: fixed when it was made, on its
// cash settlement date, the premium accrued from the start of the period
// holding its step-in date to that date. The rebate is worked out only for a
// contract whose cash is still to settle.
std::optional<CdsSettlement> pending_settlement(const CdsStatic& cds, Date valuation);
// The settlement a quote at `valuation` is clean of: the contract's own while
// it is still to be paid; once paid, that of the same contract traded on the
// valuation date (premium accrued to the next day, paid on the cash settlement
// date after the valuation date).
std::expected<CdsSettlement, market::PricingError> quote_settlement(const CdsStatic& cds, Date valuation);
// The discount factor of a settlement on `date`.
ActiveReal settlement_discount(const curves::YieldCurve& discount, Date date);

// The two integrals of one segment between curve nodes, where discount and
// survival are both exponential in time, as functions of x = ln(P0 Q0 / P1 Q1):
// g = (1 - e^-x) / x (the default density: h_hat P0 Q0 g) and
// q = (1 - (1 + x) e^-x) / x^2 (the time elapsed in the segment, weighted by
// it), with their derivatives; series below |x| = 0.1, where the exact forms
// lose digits to cancellation.
struct SegmentKernels {
    double g, dg, q, dq;
};
SegmentKernels segment_kernels(double x);

// One segment's integral h_hat P0 Q0 F(x) and its partials in Q0, Q1, P0, P1,
// with F = g (density) or F = length q + elapsed g (accrued time at default);
// lp and lq are the logs of P and Q (0 where Q is 0).
struct SegmentValue {
    double value;
    std::array<double, 4> partials;
};
SegmentValue segment_integral(double p0, double p1, double q0, double q1, double lp0, double lp1, double lq0,
                              double lq1, double length, double elapsed, bool accrued_time);
// Both integrals of one segment from one evaluation of its kernels: the
// default density (F = g) and the time elapsed at default (F = length q +
// elapsed g), each equal to segment_integral's.
struct SegmentIntegrals {
    SegmentValue density;
    SegmentValue elapsed;
};
SegmentIntegrals segment_integrals(double p0, double p1, double q0, double q1, double lp0, double lp1, double lq0,
                                   double lq1, double length, double elapsed);

// The piecewise curve behind `curve`, seen through a shared handle; none for another kind.
const curves::PiecewiseDiscountCurve* piecewise_of(const curves::YieldCurve& curve);

// Survival read on or after the curve's reference date: a live trade has not
// defaulted before it.
std::expected<ActiveReal, market::PricingError> survival_at(const curves::DefaultTermStructure& curve, Date date);

// What a contract's legs read at a valuation, per unit of notional (and of
// coupon for the premium and the accrual at default), from its grid.
struct CdsReads {
    struct Premium {
        double fraction;  // premium accrued over the period
        Date observed;    // where survival is read
        Date payment;     // where the discount factor is read
    };
    // Accrual at default between two dates: exact, `scale` per protection
    // year elapsed since `start_time` (protection years from the valuation
    // date); half-period, `scale` on the default density.
    struct Accrual {
        Date from;
        Date to;
        double start_time;
        double scale;
    };
    Date protection_start;
    bool protects = false;  // protection runs from its start to maturity
    std::vector<Premium> premiums;
    std::vector<Accrual> accruals;
    // On request, every date the legs read, ascending and distinct: the
    // protection's ends, each period's survival read and accrual origin
    // from the protection start on, and the earlier reads of lagged payments.
    std::vector<Date> dates;
};
// The premium periods still paid to a buyer stepping in after `valuation`,
// their accrual at default, and with `dates` the dates read.
void read_cds(const CdsStatic& cds, const CdsGrid& grid, Date valuation, bool dates, CdsReads& out);

// The parts of a contract's legs that depend on the discount curve and the
// survival curve's node dates alone: the dates survival is read on, their
// discount factors, the integration segments and the premium weights. A solve
// that moves only hazards (the survival bootstrap) prepares it once per quote
// and values it per step.
//
// The legs follow the ISDA CDS standard model. Survival is read at the end of
// a day, so protection runs from the end of the day before the step-in date;
// a coupon is paid when the name survives to the end of the day before its
// payment; the premium accrued at default runs from the start of the default's
// accrual period (less half a day, the model's bias); and each segment between
// the nodes of either curve is integrated exactly with flat hazard and flat
// forward rate. The segments end at the dates where either curve may bend or
// jump (its node dates); on a curve that is not log-linear between those, at
// every date the legs read as well (`CdsReads::dates`). A curve that bends
// between its nodes (a spline survival curve; a cubic, linear-zero, simply
// compounded or shocked discount curve) is read as it bends inside each
// segment too (segment_bends.hpp), so its legs do not depend on where the
// segments end.
class CdsLegPlan {
public:
    // `nodes` (those of a survival curve log-linear in days between them)
    // ascending; the discount curve's own nodes are added where it exposes them.
    void prepare(const CdsStatic& cds, const curves::YieldCurve& discount, std::span<const Date> nodes) {
        prepare(cds, discount, nodes, nullptr);
    }
    // The same at the survival curve's node dates over the dates the legs read.
    void prepare(const CdsStatic& cds, const curves::YieldCurve& discount,
                 const curves::DefaultTermStructure& survival) {
        prepare(cds, discount, {}, &survival);
    }
    // The legs on a survival curve whose nodes are those the plan was prepared with.
    std::expected<CdsLegs, market::PricingError> legs(const CdsStatic& cds, const curves::DefaultTermStructure& survival,
                                                      double recovery) const;

private:
    void prepare(const CdsStatic& cds, const curves::YieldCurve& discount, std::span<const Date> nodes,
                 const curves::DefaultTermStructure* survival);

    struct Segment {
        std::size_t from;  // indices into `points`
        std::size_t to;
        double length;   // protection-day-count years
        double elapsed;  // accrual: years from the accrual start to `from`
        double scale;    // accrual: notional x premium accrued per protection year (half-period: x half the period)
        std::size_t bend = SIZE_MAX;  // on a bending survival curve: its reads inside, by `bend_from`
    };
    struct Premium {
        double weight;         // notional x accrual fraction
        std::size_t observed;  // index into `points` of the survival read
        ActiveReal discount;   // at the payment date
    };
    std::vector<Date> points;  // every date survival is read on, ascending
    // On a survival curve that bends between its nodes: the segments read
    // inside, each by the index into `points` it starts at.
    std::vector<std::size_t> bend_from;
    std::vector<ActiveReal> point_discount;
    std::vector<double> log_discount;
    // On a discount curve that bends between its kinks (every date read is
    // then a cut): its reading inside the segment starting at each point, by
    // point; kept for every contract cutting there where the curve allows
    // (held until the legs are taken), else the plan's own.
    std::vector<const DiscountReadings::Reading*> discount_readings;
    std::shared_ptr<const DiscountReadings::Kept> kept_readings;
    std::deque<DiscountReadings::Reading> own_readings;
    std::vector<Segment> protection_segments;
    std::vector<Segment> accrual_segments;
    std::vector<Premium> premiums;
};

// Credit pricing values on the discount curve's reference date and reads the
// curve from there; a curve that cannot be read there (a composite of curves
// dated later) is refused, naming the dates.
std::expected<void, market::PricingError> check_discount_from_reference(const curves::YieldCurve& discount);

// A survival curve dated after the valuation date says nothing of defaults
// between the two dates; read from its own start it would leave them out, so
// it is refused, naming both dates.
std::expected<void, market::PricingError> check_survival_dated(const curves::DefaultTermStructure& survival,
                                                               Date valuation);

// protection / annuity as a fair spread; refused when the annuity is zero or
// not finite (nothing left to pay after `valuation`), naming `what` and the dates.
std::expected<ActiveReal, market::PricingError> fair_spread_ratio(const ActiveReal& protection,
                                                                  const ActiveReal& annuity, std::string_view what,
                                                                  Date valuation, Date maturity);

// The legs of the contract on the curves at recovery R (not checked here).
// Premiums paid before the discount curve's reference date count nothing;
// protection and accrual run from the later of the effective and reference
// dates. Fails when the survival curve refuses a date, or the discount curve
// its reference date.
std::expected<CdsLegs, market::PricingError> cds_legs(const CdsStatic& cds, const curves::YieldCurve& discount,
                                                      const curves::DefaultTermStructure& survival, double recovery);

}  // namespace zadezozad::instruments::credit
