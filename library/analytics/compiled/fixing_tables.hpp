// The fixings and calendars a compiled pass reads for its seasoned coupons,
// each read once per pass rather than coupon by coupon: the fixings of an
// index over the days its coupons reset or compound, the business-day steps
// of a calendar, and the running products of an index's realised days
// (kept from pass to pass while the store keeps its state). Reads the pass's
// plan and what the walk left to the general path.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/active_real.hpp"
#include "market/fixing_source.hpp"
#include "statics/calendars/calendar.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::analytics::compiled {

struct PassWork;

// The fixings of one index on every day of a range, read from the context's
// store once per pass: seasoned overnight coupons compound hundreds of
// realised days each, and look them up here instead of in the store.
struct FixingTable {
    std::string_view index;
    std::int32_t first = 0;
    std::int32_t end = 0;  // one past the last day
    std::size_t coupons = 0;
    std::vector<std::optional<ActiveReal>> values;  // by day - first
};

// The tables in front of a source: a day a table covers and holds answers
// from it; everything else (a missing fixing included, so a past miss is
// recorded as before) goes to the source.
class TabledFixings final : public market::FixingSource {
public:
    TabledFixings(std::span<const FixingTable> tables, const market::FixingSource& inner)
        : tables_(tables), inner_(inner) {}

    std::optional<ActiveReal> fixing(std::string_view index, Date date) const override {
        if (auto tabled = from_table(index, date)) return tabled;
        return inner_.fixing(index, date);
    }
    std::optional<ActiveReal> unpublished_fixing(std::string_view index, Date date) const override {
        if (auto tabled = from_table(index, date)) return tabled;
        return inner_.unpublished_fixing(index, date);
    }
    std::optional<ActiveReal> due_fixing(std::string_view index, Date date) const override {
        if (auto tabled = from_table(index, date)) return tabled;
        return inner_.due_fixing(index, date);
    }
    std::optional<ActiveReal> due_before_curve(std::string_view index, Date date, Date curve_month) const override {
        if (auto tabled = from_table(index, date)) return tabled;
        return inner_.due_before_curve(index, date, curve_month);
    }
    bool is_materialized(std::string_view index, Date date) const override {
        return inner_.is_materialized(index, date);
    }
    std::optional<Date> latest_print(std::string_view index) const override { return inner_.latest_print(index); }

private:
    std::optional<ActiveReal> from_table(std::string_view index, Date date) const {
        // A coupon asks with the same text day after day: the table it found
        // last is tried first, by address.
        const FixingTable* table = last_ != nullptr && last_text_ == index.data() ? last_ : nullptr;
        for (std::size_t i = 0; table == nullptr && i < tables_.size(); ++i) {
            if (tables_[i].index == index) table = &tables_[i];
        }
        if (table != nullptr) {
            last_ = table;
            last_text_ = index.data();
            const std::int32_t day = date.serial();
            if (day >= table->first && day < table->end && !table->values.empty()) {
                if (const auto& value = table->values[std::size_t(day - table->first)]) return value;
            }
        }
        return std::nullopt;
    }

    std::span<const FixingTable> tables_;
    const market::FixingSource& inner_;
    // One source serves one coupon walk on one thread.
    mutable const FixingTable* last_ = nullptr;
    mutable const char* last_text_ = nullptr;
};

// The next business day after each business day of a range on one calendar,
// stepped once for the passes that read that range: a seasoned overnight
// coupon walks its realised days through it instead of asking the calendar
// day by day.
struct BusinessDaySteps {
    const calendars::Calendar* calendar = nullptr;
    std::int32_t first = INT32_MAX;
    std::int32_t end = INT32_MIN;  // one past the last day stepped from
    // By day - first; 0 where the day was not stepped from. None until stepped.
    std::shared_ptr<const std::vector<std::int32_t>> next;
    const calendars::CalendarHandle* handle = nullptr;  // the calendar's, held by a coupon of the pass

    // The calendar's next business day after `day`, none past the date range.
    std::optional<Date> after(Date day) const {
        const std::int32_t d = day.serial();
        if (d >= first && d < end && next && (*next)[std::size_t(d - first)] != 0) {
            return Date::from_serial((*next)[std::size_t(d - first)]).value();
        }
        auto moved = calendar->add_business_days(day, 1);
        return moved ? std::optional<Date>(*moved) : std::nullopt;
    }
};

// Gathers the days the coupons the walk left read, by index and calendar,
// and tables them: the fixings (`w.fixing_tables`), the business-day steps
// (`w.steps`), the running products (`w.compounding`, each route's found
// once by its index) and, with a recording, each step's tabled fixing.
void table_fixings(PassWork& w);

}  // namespace zadezozad::analytics::compiled
