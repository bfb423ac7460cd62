#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "core/active_real.hpp"
#include "curves/credit/default_term_structure.hpp"
#include "curves/yield_curve.hpp"
#include "instruments/credit/cds/cds_static.hpp"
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

// A coupon period the valuation counts: accrual boundaries and payment date.
struct PremiumPeriod {
    Date start;
    Date end;
    Date payment;
};

// Calls fn(period) for every premium period the contract still pays as of
// `valuation`: periods ending after the effective date whose payment falls on
// or after the valuation date. Returns the number of periods visited.
template <class Fn>
std::size_t for_each_counted_period(const CdsStatic& cds, Date valuation, Fn&& fn) {
    Date previous = cds.effective_date;
    std::size_t count = 0;
    for (const Date d : cds.premium_schedule) {
        if (d <= cds.effective_date) {
            previous = d;
            continue;
        }
        const Date pay = cds.payment_date(d);
        if (pay >= valuation) {
            fn(PremiumPeriod{previous, d, pay});
            ++count;
        }
        previous = d;
    }
    return count;
}

// The year fraction of premium rebated at the valuation date per unit of
// running coupon and notional: from the start of the first counted period to
// the later of the effective date and `valuation` (0 when nothing is counted).
double rebate_fraction(const CdsStatic& cds, Date valuation);
// The rebated premium itself: coupon x fraction x notional.
ActiveReal rebate_amount(const CdsStatic& cds, Date valuation);

// The exact integral over one segment of flat hazard h and flat forward f of
// h S(t) P(t) dt from its start: h P0 S0 (1 - e^-x) / (h + f), x = (h + f) D,
// by its series below |x| = 1e-8.
ActiveReal protection_kernel(const ActiveReal& h, const ActiveReal& p0, const ActiveReal& s0, const ActiveReal& f,
                             double delta);

// Survival and hazard read on or after the curve's reference date: a live
// trade has not defaulted before it.
std::expected<ActiveReal, market::PricingError> survival_at(const curves::DefaultTermStructure& curve, Date date);

// The parts of a contract's legs that depend on the discount curve and the
// survival curve's node dates alone: the integration grid, its discount
// factors and the premium weights. A solve that moves only hazards (the
// survival bootstrap) prepares it once per quote and values it per step.
class CdsLegPlan {
public:
    // `nodes` ascending.
    void prepare(const CdsStatic& cds, const curves::YieldCurve& discount, std::span<const Date> nodes);
    // The legs on a survival curve whose nodes are those the plan was prepared with.
    std::expected<CdsLegs, market::PricingError> legs(const CdsStatic& cds, const curves::DefaultTermStructure& survival,
                                                      double recovery) const;

private:
    struct Segment {
        std::size_t start;  // grid index of the segment's start
        double delta;       // protection day-count fraction
        Date mid;           // where the segment's hazard is read
        double tau;         // half-period accrual: the premium period's fraction
    };
    struct Premium {
        double weight;  // notional x accrual fraction
        Date end;
        std::ptrdiff_t grid_index;  // of the accrual end, or -1
        ActiveReal discount;        // at the payment date
    };
    std::vector<Date> grid;
    std::vector<ActiveReal> grid_discount;
    std::vector<double> log_discount;
    std::vector<Segment> segments;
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
