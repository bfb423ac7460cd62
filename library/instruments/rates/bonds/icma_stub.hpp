#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "statics/time/date.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::instruments {

// How ACT/ACT.ICMA measures the first or the last period of a coupon
// schedule: in the regular periods around it. A short period is its days over
// the regular period it sits in; a long one is split into the notional
// regular periods it spans, each measured against its own length. The regular
// periods run back from the first coupon date, or on from the last coupon
// date before maturity, each stepped from that date by whole tenors as a
// generated schedule steps, on month ends when the bond rolls on them.
class IcmaStub {
public:
    // The first period [start, end] and the last, each measured against
    // itself when `regular` (one regular period on the bond's cycle,
    // time::CouponCycle), else as a stub. A stub spanning more regular
    // periods than a schedule may hold is refused.
    static std::expected<IcmaStub, std::string> first_period(Date start, Date end, const time::Period& tenor,
                                                             bool end_of_month, bool regular);
    static std::expected<IcmaStub, std::string> last_period(Date start, Date end, const time::Period& tenor,
                                                            bool end_of_month, bool regular);

    // The stub [start, end] (built by first_period or last_period) with
    // the coupon date at its end (`first`) or its start paid on `stated`
    // instead, a date off every roll beside the cycle date it was measured
    // to: it pays what it pays to or from that cycle date, and the regular
    // period's days beside it are spread evenly over the days to or from
    // `stated`, so the accrued runs to the date as stated. Days further out
    // keep their measure.
    IcmaStub paid_on(Date stated, Date start, Date end, bool first) const;

    // Whether the period is one regular period, measured against itself.
    bool regular() const { return regular_; }

    // The year fraction from `from` to `to` at `periods_per_year` regular
    // periods a year: each regular period's days over its length. Days
    // outside the regular periods (a settlement before the schedule starts)
    // count against the nearest one.
    double year_fraction(Date from, Date to, double periods_per_year) const;

private:
    IcmaStub(std::vector<Date> boundaries, bool regular) : boundaries_(std::move(boundaries)), regular_(regular) {}

    // The measure of [from, to] on the regular periods, read on the cycle.
    double cycle_fraction(Date from, Date to, double periods_per_year) const;

    // Days as stated [stated_from, stated_to] read evenly as the cycle's
    // [cycle_from, cycle_to]; days before or after it read one for one,
    // shifted as its ends are.
    struct Spread {
        Date stated_from;
        Date stated_to;
        Date cycle_from;
        Date cycle_to;
    };

    std::vector<Date> boundaries_;  // ascending, covering the period
    bool regular_ = false;
    std::optional<Spread> spread_;
};

}  // namespace zadezozad::instruments
