#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "market/fixing_source.hpp"
#include "market/pricing_error.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::market {

// A fixing that a valuation looked for and did not find.
struct FixingMiss {
    std::string index;
    Date date;
    // For a price index month not ended by the valuation date that is due
    // only because the inflation curve starts later: the curve's first month.
    std::optional<Date> curve_month;

    // The refusal of a valuation that needed the fixing: a past reset the
    // store lacks, or a month the curve does not reach.
    PricingError error() const;

    friend bool operator==(const FixingMiss&, const FixingMiss&) = default;
};

// Wraps a source for one pricing call and remembers the first lookup that
// missed for a date before `as_of`, so that the pricing entry point can
// refuse a value in which a reset that already happened was projected off a
// curve. Safe to use from several threads at once; only the first past miss
// copies its key, and a take with nothing recorded takes no lock.
class RecordingFixingSource final : public FixingSource {
public:
    RecordingFixingSource(const FixingSource& inner, Date as_of) : inner_(inner), as_of_(as_of) {}

    std::optional<ActiveReal> fixing(std::string_view index, Date date) const override;
    std::optional<ActiveReal> unpublished_fixing(std::string_view index, Date date) const override {
        return inner_.unpublished_fixing(index, date);
    }
    // A miss is recorded whatever the date's place against `as_of`.
    std::optional<ActiveReal> due_fixing(std::string_view index, Date date) const override;
    // So is this one; in a month not ended by `as_of` (`month_not_ended`) it
    // is noted as the curve not reaching the month.
    std::optional<ActiveReal> due_before_curve(std::string_view index, Date date, Date curve_month) const override;
    bool is_materialized(std::string_view index, Date date) const override {
        return inner_.is_materialized(index, date);
    }
    std::optional<Date> latest_print(std::string_view index) const override { return inner_.latest_print(index); }

    // The recorded miss, which is removed; nothing when none was recorded.
    std::optional<FixingMiss> take_first_past_miss();

    Date as_of() const { return as_of_; }

private:
    void record_miss(std::string_view index, Date date, std::optional<Date> curve_month = std::nullopt) const;

    const FixingSource& inner_;
    mutable std::mutex mutex_;
    mutable std::optional<FixingMiss> first_miss_;
    Date as_of_;
    mutable std::atomic<bool> has_miss_{false};
};

}  // namespace zadezozad::market
