#pragma once

#include <vector>

#include "instruments/credit/cds/cds_static.hpp"

namespace zadezozad::instruments::credit {

// A contract's premium periods with everything in them that depends on
// neither the valuation date nor the curves: payment and observation dates,
// accrual fractions, and the sorted dates the legs read. Compiled once when
// the contract is built, so a valuation only picks the periods still counted
// and merges in the curves' nodes; contracts built on the same terms share one.
// The calendar day before `d` (`d` itself at the start of the calendar).
Date day_before(Date d);

struct CdsGrid {
    struct Period {
        Date start;
        Date end;
        Date payment;
        Date observed;        // survival is read at the end of the day before the (unlagged) payment date
        Date accrual_origin;  // the day before the accrual start, where elapsed time at default is counted from
        double fraction;      // premium accrued per unit of coupon and notional
        double premium_years;     // premium day count over the period (the accrual-at-default rate)
        double protection_years;  // protection day count over the period
    };
    std::vector<Period> periods;  // those ending after the effective date
    std::vector<Date> read_dates;  // every period's observation and accrual origin, ascending, unique

    static CdsGrid compile(const CdsStatic& cds);
    // Whether the contract's terms are still those the grid was compiled from.
    bool compiled_from(const CdsStatic& cds) const;
    // Whether both were compiled from the same terms.
    bool same_terms(const CdsGrid& other) const;

private:
    std::vector<Date> schedule_;
    Date effective_;
    Date maturity_;
    std::optional<cashflows::DateLag> payment_lag_;
    AccrualOnDefault accrual_on_default_ = AccrualOnDefault::Exact;
    time::DayCountFraction premium_day_count_ = time::DayCountFraction::Act360;
    time::DayCountFraction protection_day_count_ = time::DayCountFraction::Act365Fixed;
};

}  // namespace zadezozad::instruments::credit
