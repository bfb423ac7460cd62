#include "market/recording_fixing_source.hpp"

#include <utility>

#include "market/index_print_due.hpp"

namespace zadezozad::market {

PricingError FixingMiss::error() const {
    if (curve_month) return PricingError::index_month_before_curve(index, date, *curve_month);
    return PricingError::missing_rate_fixing(index, date);
}

std::optional<ActiveReal> RecordingFixingSource::fixing(std::string_view index, Date date) const {
    if (auto hit = inner_.fixing(index, date)) return hit;
    if (date < as_of_) record_miss(index, date);
    return std::nullopt;
}

std::optional<ActiveReal> RecordingFixingSource::due_fixing(std::string_view index, Date date) const {
    if (auto hit = inner_.due_fixing(index, date)) return hit;
    record_miss(index, date);
    return std::nullopt;
}

std::optional<ActiveReal> RecordingFixingSource::due_before_curve(std::string_view index, Date date,
                                                                  Date curve_month) const {
    if (auto hit = inner_.due_before_curve(index, date, curve_month)) return hit;
    record_miss(index, date, month_not_ended(date, as_of_) ? std::optional(curve_month) : std::nullopt);
    return std::nullopt;
}

void RecordingFixingSource::record_miss(std::string_view index, Date date, std::optional<Date> curve_month) const {
    std::lock_guard lock(mutex_);
    if (!first_miss_) {
        first_miss_.emplace(FixingMiss{std::string(index), date, curve_month});
        // Set only once the miss is stored, so a reader that sees the flag sees the miss.
        has_miss_.store(true, std::memory_order_release);
    }
}

std::optional<FixingMiss> RecordingFixingSource::take_first_past_miss() {
    if (!has_miss_.load(std::memory_order_acquire)) return std::nullopt;
    has_miss_.store(false, std::memory_order_release);
    std::lock_guard lock(mutex_);
    return std::exchange(first_miss_, std::nullopt);
}

}  // namespace zadezozad::market
