#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "market/fixing_source.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::market {

// A fixing that a valuation looked for and did not find.
struct FixingMiss {
    std::string index;
    Date date;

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
    bool is_materialized(std::string_view index, Date date) const override {
        return inner_.is_materialized(index, date);
    }
    std::optional<Date> latest_print(std::string_view index) const override { return inner_.latest_print(index); }

    // The recorded miss, which is removed; nothing when none was recorded.
    std::optional<FixingMiss> take_first_past_miss();

    Date as_of() const { return as_of_; }

private:
    void record_miss(std::string_view index, Date date) const;

    const FixingSource& inner_;
    mutable std::mutex mutex_;
    mutable std::optional<FixingMiss> first_miss_;
    Date as_of_;
    mutable std::atomic<bool> has_miss_{false};
};

}  // namespace zadezozad::market
