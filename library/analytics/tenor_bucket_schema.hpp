#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "statics/time/date.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::analytics {

// One tenor bucket: a dated row falls in it when from <= date < to.
struct TenorBucket {
    std::string label;
    Date from;
    Date to;
    friend bool operator==(const TenorBucket&, const TenorBucket&) = default;
};

// The buckets a risk ladder is summed into, in order.
class TenorBucketSchema {
public:
    // Tenors dated from the valuation date by plain calendar arithmetic and
    // sorted; of equal dates the first given stays. 2Y, 5Y, 10Y give 0-2Y,
    // 2Y-5Y, 5Y-10Y and the open 10Y+. A tenor that does not parse, whose
    // date leaves the date range or is not after the valuation date, is
    // refused with its text.
    static std::expected<TenorBucketSchema, time::PeriodParseError> from_tenors(Date valuation_date,
                                                                               std::span<const std::string> tenors);
    // Whether a text can be a bucket edge whatever the valuation date: a
    // period of positive length in days, weeks, months or years. One that is
    // not ("abc", "0D", "-2Y", "1T") is refused with its text, as from_tenors
    // refuses it, before any frame is at hand.
    static std::expected<void, time::PeriodParseError> check_tenor(std::string_view text);
    // One day-long bucket per distinct date, labelled YYYY-MM-DD.
    static TenorBucketSchema per_pillar(std::vector<Date> dates);

    const std::vector<TenorBucket>& buckets() const { return buckets_; }

private:
    std::vector<TenorBucket> buckets_;
};

}  // namespace zadezozad::analytics
