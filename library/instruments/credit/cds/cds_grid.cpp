/*
 * Works out a CDS contract's premium periods ahead of valuation and lets contracts with equal
 * terms share the result. A contract compiles its grid, then hands it to one process-wide table,
 * which returns an equal grid already alive or keeps the new one. The table holds weak references
 * only, so a grid lives as long as some contract owns it. Each grid carries a copy of its terms,
 * by which a later change to the contract can be noticed.
 */
#include "instruments/credit/cds/cds_grid.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace zadezozad::instruments::credit {

namespace {

// Two absent lags are equal. Past the first test both are present or both absent, so checking a
// alone is enough before reading b.
bool same_lag(const std::optional<cashflows::DateLag>& a, const std::optional<cashflows::DateLag>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->calendar == b->calendar && a->count == b->count && a->convention == b->convention &&
                  a->unit == b->unit);
}

}  // namespace

Date day_before(Date d) { return d.add_days(-1).value_or(d); }

CdsGrid CdsGrid::compile(const CdsStatic& cds) {
    CdsGrid grid;
    // A new term that affects the periods must be copied here and compared in both compiled_from
    // and same_terms, or a grid for other terms would pass as a match.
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
        // Dates up to the effective date make no period but still move previous. With an effective
        // date of 10 April and schedule dates 20 March and 20 June, the first period runs from 20
        // March.
        if (d > cds.effective_date) {
            grid.periods.push_back(Period{previous, d, cds.payment_date(d), day_before(cds.due_date(d)),
                                          day_before(previous), cds.accrual_fraction(previous, d, i + 1 == n),
                                          cds.premium_day_count.year_fraction(previous, d),
                                          cds.protection_day_count.year_fraction(previous, d)});
            grid.read_dates.insert(grid.read_dates.end(), {grid.periods.back().observed, day_before(previous)});
        }
        previous = d;
    }
    // Neighbouring periods often read the same day. The order matters to read_cds, which searches
    // and merges this list.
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

bool CdsGrid::same_terms(const CdsGrid& other) const {
    return other.effective_ == effective_ && other.maturity_ == maturity_ &&
           other.accrual_on_default_ == accrual_on_default_ && other.premium_day_count_ == premium_day_count_ &&
           other.protection_day_count_ == protection_day_count_ && same_lag(other.payment_lag_, payment_lag_) &&
           other.schedule_ == schedule_;
}

namespace {

// The grids alive, by their dates, so that contracts on the same terms (a
// book's many trades of one tenor traded on one day) share one: a pass over a
// book reads each once, and can tell contracts on the same terms by address.
class GridTable {
public:
    std::shared_ptr<const CdsGrid> intern(CdsGrid grid) {
        // The key only picks a bucket. Grids with the same dates but different day counts can land
        // together, and same_terms tells them apart.
        std::size_t key = std::hash<std::int32_t>{}(grid.periods.empty() ? 0 : grid.periods.back().end.serial());
        for (const CdsGrid::Period& p : grid.periods) key = key * 1000003u ^ std::size_t(p.start.serial());
        const std::lock_guard lock(mutex_);
        std::vector<std::weak_ptr<const CdsGrid>>& bucket = grids_[key];
        for (std::size_t i = 0; i < bucket.size();) {
            std::shared_ptr<const CdsGrid> held = bucket[i].lock();
            if (!held) {
                // The last entry fills the gap, so i stays put to examine it next.
                bucket[i] = std::move(bucket.back());
                bucket.pop_back();
                continue;
            }
            if (held->same_terms(grid)) return held;
            ++i;
        }
        auto made = std::make_shared<const CdsGrid>(std::move(grid));
        bucket.push_back(made);
        // Grids no contract holds any more are dropped as the table grows.
        if (++added_ >= 2 * swept_size_ + 1024) {
            // The first sweep comes at 1024 additions; if it leaves 500 buckets, the next waits
            // for 2024 more. The grid just made survives, as made still owns it.
            for (auto it = grids_.begin(); it != grids_.end();) {
                std::erase_if(it->second, [](const std::weak_ptr<const CdsGrid>& w) { return w.expired(); });
                it = it->second.empty() ? grids_.erase(it) : std::next(it);
            }
            added_ = 0;
            swept_size_ = grids_.size();
        }
        return made;
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::size_t, std::vector<std::weak_ptr<const CdsGrid>>> grids_;
    std::size_t added_ = 0;
    std::size_t swept_size_ = 0;
};

GridTable& grid_table() {
    static GridTable table;
    return table;
}

}  // namespace

// The grid is a snapshot, so call this again after changing terms to get a matching shared grid.
void CdsStatic::compile_grid() { grid = grid_table().intern(CdsGrid::compile(*this)); }

}  // namespace zadezozad::instruments::credit
