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

    // Whether the period is one regular period, measured against itself.
    bool regular() const { return regular_; }

    // The year fraction from `from` to `to` at `periods_per_year` regular
    // periods a year: each regular period's days over its length. Days
    // outside the regular periods (a settlement before the schedule starts)
    // count against the nearest one.
    double year_fraction(Date from, Date to, double periods_per_year) const;

private:
    IcmaStub(std::vector<Date> boundaries, bool regular) : boundaries_(std::move(boundaries)), regular_(regular) {}

    std::vector<Date> boundaries_;  // ascending, covering the period
    bool regular_ = false;
};

}  // namespace zadezozad::instruments
