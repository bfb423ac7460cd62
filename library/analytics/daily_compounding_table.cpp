/*
 * Precomputes per-step arrays of daily factors in the constructor, then answers a coupon's
 * realised compounding from them without walking its days. In compound, rank_ turns a calendar day
 * into a step index, block_end_ limits how far one running product reaches, and gaps_ locates the
 * steps without a fixing. All the by-step arrays must stay the same length, since one index reads
 * them together.
 */
#include "analytics/daily_compounding_table.hpp"

#include <algorithm>

namespace zadezozad::analytics {

namespace {

// Calendar days per block: a quarter's coupon spans a few blocks, and a
// block's products lose no more than a few ulps to its factors.
constexpr std::int32_t kBlockDays = 32;

// Rounds towards minus infinity, so blocks keep 32 days on both sides of serial 0: day -1 gives
// -((1 + 31) / 32) = -1, where plain division would give 0.
std::int32_t block_of(std::int32_t day) {
    return day >= 0 ? day / kBlockDays : -((-day + kBlockDays - 1) / kBlockDays);
}

}  // namespace

DailyCompoundingTable::DailyCompoundingTable(std::string_view index, const calendars::Calendar& calendar,
                                             time::DayCountFraction day_count, Date first, Date end,
                                             const market::FixingSource& fixings)
    : index_(index), calendar_(&calendar), day_count_(day_count) {
    base_ = block_of(first.serial()) * kBlockDays;
    covered_ = base_;
    gaps_.push_back(0);
    auto start = Date::from_serial(base_);
    // Leaving here keeps covered_ equal to base_ and rank_ empty; compound then refuses every
    // request on its range check, before it reads rank_.
    if (!start) return;
    Date day = *start;
    if (!calendar.is_business_day(day)) {
        auto moved = calendar.next_business_day(day);
        if (!moved) return;
        day = *moved;
    }
    covered_ = day.serial();
    // Every step of the block just ended ends there.
    const auto close_block = [this] {
        // resize fills only the entries it adds, so blocks closed earlier keep their own ends.
        block_end_.resize(days_.size(), std::uint32_t(days_.size()));
    };
    while (day < end) {
        auto next = calendar.add_business_days(day, 1);
        if (!next) break;
        const double w = day_count.year_fraction(day, *next);
        const std::optional<ActiveReal> fixing = fixings.fixing(index, day);
        // A zero rate makes the factor exactly 1, while the step's weight still enters the totals.
        const double rate = fixing ? fixing->value() : 0.0;
        const double factor = 1.0 + rate * w;
        const std::int32_t at = day.serial();
        const bool opens = days_.empty() || block_of(days_.back()) != block_of(at);
        if (opens) close_block();
        products_.push_back(opens ? factor : products_.back() * factor);
        totals_.push_back(opens ? w : totals_.back() + w);
        days_.push_back(at);
        next_.push_back(next->serial());
        weights_.push_back(w);
        rates_.push_back(rate);
        if (!fixing) gap_steps_.push_back(std::uint32_t(days_.size() - 1));
        gaps_.push_back(gaps_.back() + (fixing ? 0 : 1));
        covered_ = next->serial();
        day = *next;
    }
    close_block();
    // The extra entry lets compound look up covered_ itself as an end. With steps on days 10, 11
    // and 14, days 12 to 14 all rank 2 and day 15 ranks 3.
    rank_.assign(std::size_t(covered_ - base_) + 1, 0);
    std::size_t step = 0;
    for (std::int32_t d = base_; d <= covered_; ++d) {
        while (step < days_.size() && days_[step] < d) ++step;
        rank_[std::size_t(d - base_)] = std::uint32_t(step);
    }
}

std::optional<DailyCompoundingTable::Realised> DailyCompoundingTable::compound(Date first, Date window_end,
                                                                               Date reference) const {
    const std::int32_t from = first.serial();
    const std::int32_t stop = std::min(window_end, reference).serial();
    if (from < base_ || from >= stop || stop > covered_) return std::nullopt;
    const std::size_t begin = rank_[std::size_t(from - base_)];
    const std::size_t end = rank_[std::size_t(stop - base_)];
    if (begin >= end || days_[begin] != from) return std::nullopt;
    // The last step stops short at the window end when its next business day
    // lies beyond it, and is compounded on its own.
    const std::size_t last = end - 1;
    // For a window ending on a Saturday, Friday's step runs to Monday and so is cut to one day.
    const bool short_last = next_[last] > window_end.serial();
    const std::size_t whole = short_last ? last : end;
    Realised out;
    out.begin = begin;
    out.end = end;
    out.gaps_begin = gaps_[begin];
    out.gaps_end = gaps_[end];
    for (std::size_t k = begin; k < whole;) {
        const std::size_t upto = std::min<std::size_t>(whole, block_end_[k]);
        double product = products_[upto - 1];
        double total = totals_[upto - 1];
        // Starting mid-block, the steps before k are divided out: from step 5 of a block starting
        // at step 0, products_[4] is removed. Later passes start on a block boundary and skip
        // this.
        if (k > 0 && block_end_[k - 1] == block_end_[k]) {
            product = product / products_[k - 1];
            total = total - totals_[k - 1];
        }
        out.product = out.product * product;
        out.total = out.total + total;
        k = upto;
    }
    out.last_weight = weights_[last];
    out.resume = Date::from_serial(next_[last]).value();
    if (short_last) {
        out.last_weight = day_count_.year_fraction(day(last), window_end);
        out.product = out.product * (1.0 + rates_[last] * out.last_weight);
        out.total += out.last_weight;
        out.resume = window_end;
    }
    return out;
}

}  // namespace zadezozad::analytics
