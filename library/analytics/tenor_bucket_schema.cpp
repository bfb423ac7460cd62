#include "analytics/tenor_bucket_schema.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "statics/time/date_steps.hpp"

namespace zadezozad::analytics {

std::expected<TenorBucketSchema, time::PeriodParseError> TenorBucketSchema::from_tenors(
    Date valuation_date, std::span<const std::string> tenors) {
    std::vector<std::pair<std::string, Date>> dated;
    dated.reserve(tenors.size());
    for (const auto& text : tenors) {
        auto period = time::Period::from_str(text);
        if (!period) return std::unexpected(std::move(period.error()));
        // A million years is a valid period but no date: refuse it as the
        // text it came from rather than stepping off the calendar.
        auto date = time::add_period(valuation_date, *period);
        if (!date) return std::unexpected(time::PeriodParseError{text});
        // A bucket edge on or before the valuation date (0D, -1Y) bounds no
        // risk: it is refused as its text, as one that does not parse.
        if (!(*date > valuation_date)) return std::unexpected(time::PeriodParseError{text});
        dated.emplace_back(text, *date);
    }
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    dated.erase(std::unique(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.second == b.second; }),
                dated.end());

    TenorBucketSchema schema;
    std::string previous = "0";
    Date from = valuation_date;
    for (auto& [text, date] : dated) {
        schema.buckets_.push_back({fmt::format("{}-{}", previous, text), from, date});
        previous = std::move(text);
        from = date;
    }
    schema.buckets_.push_back({fmt::format("{}+", previous), from, Date::max()});
    return schema;
}

std::expected<void, time::PeriodParseError> TenorBucketSchema::check_tenor(std::string_view text) {
    auto period = time::Period::from_str(text);
    if (!period) return std::unexpected(std::move(period.error()));
    if (period->multiplier() <= 0 || period->unit() == time::PeriodEnum::Term) {
        return std::unexpected(time::PeriodParseError{std::string(text)});
    }
    return {};
}

TenorBucketSchema TenorBucketSchema::per_pillar(std::vector<Date> dates) {
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    TenorBucketSchema schema;
    schema.buckets_.reserve(dates.size());
    for (Date date : dates) {
        // The last representable day keeps an empty window rather than overflowing.
        const Date next = date.add_days(1).value_or(date);
        schema.buckets_.push_back({date.to_string(), date, next});
    }
    return schema;
}

}  // namespace zadezozad::analytics
