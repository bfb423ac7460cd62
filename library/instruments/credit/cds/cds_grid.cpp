#include "instruments/credit/cds/cds_grid.hpp"

#include <algorithm>
#include <memory>

namespace zadezozad::instruments::credit {

namespace {

Date day_before(Date d) { return d.add_days(-1).value_or(d); }

bool same_lag(const std::optional<cashflows::DateLag>& a, const std::optional<cashflows::DateLag>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->calendar == b->calendar && a->count == b->count && a->convention == b->convention &&
                  a->unit == b->unit);
}

}  // namespace

CdsGrid CdsGrid::compile(const CdsStatic& cds) {
    CdsGrid grid;
    grid.schedule_ = cds.premium_schedule;
    grid.effective_ = cds.effective_date;
    grid.maturity_ = cds.maturity_date;
    grid.payment_lag_ = cds.payment_lag;
    grid.accrual_on_default_ = cds.accrual_on_default;
    grid.premium_day_count_ = cds.premium_day_count;
    grid.protection_day_count_ = cds.protection_day_count;
    Date previous = cds.effective_date;
    const std::size_t n = cds.premium_schedule.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Date d = cds.premium_schedule[i];
        if (d > cds.effective_date) {
            grid.periods.push_back(Period{previous, d, cds.payment_date(d), day_before(cds.due_date(d)),
                                          day_before(previous), cds.accrual_fraction(previous, d, i + 1 == n),
                                          cds.premium_day_count.year_fraction(previous, d),
                                          cds.protection_day_count.year_fraction(previous, d)});
            grid.read_dates.insert(grid.read_dates.end(), {grid.periods.back().observed, day_before(previous)});
        }
        previous = d;
    }
    std::sort(grid.read_dates.begin(), grid.read_dates.end());
    grid.read_dates.erase(std::unique(grid.read_dates.begin(), grid.read_dates.end()), grid.read_dates.end());
    return grid;
}

bool CdsGrid::compiled_from(const CdsStatic& cds) const {
    return cds.effective_date == effective_ && cds.maturity_date == maturity_ &&
           cds.accrual_on_default == accrual_on_default_ && cds.premium_day_count == premium_day_count_ &&
           cds.protection_day_count == protection_day_count_ && same_lag(cds.payment_lag, payment_lag_) &&
           cds.premium_schedule == schedule_;
}

void CdsStatic::compile_grid() { grid = std::make_shared<const CdsGrid>(CdsGrid::compile(*this)); }

}  // namespace zadezozad::instruments::credit
