#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "products/any_instrument.hpp"
#include "statics/calendars/calendar.hpp"
#include "statics/indices/any_index.hpp"
#include "statics/indices/overnight_index.hpp"

namespace zadezozad::products {

// The calendar whose business days `index` publishes a fixing on; none when
// the library holds none for it (it may publish any day).
calendars::CalendarHandle publishing_calendar(std::string_view index);

// The days a floating leg reads its index's fixings on, as rate_fixings_read
// lists them on any valuation date, kept without listing each: a term leg's
// reset days, an overnight leg's runs of its index's publication days. A roll
// asks which of a few days (those a store lacks, those the roll makes past)
// each trade reads, and a seasoned overnight swap reads hundreds.
class RateFixingDays {
public:
    // None for an instrument whose reads take another shape (an option on a
    // swap, a future, a cross-currency or total-return swap, an overnight leg
    // observing through a stored grid) or that reads no index: those are
    // listed by rate_fixings_read.
    static std::optional<RateFixingDays> of(const AnyInstrument& instrument);
    // A cross-currency swap's floating leg's on `schedule`, reading the
    // overnight or term `index` under `key` (`published`: publishing_calendar
    // of the key): the days of every coupon, paid ones too, which a roll may
    // list as the trade's own although no valuation reads them then. None
    // when the index holds no fixing calendar or a fixing day leaves the
    // dates.
    static std::optional<RateFixingDays> of_leg(std::string key, const indices::AnyIndex& index,
                                                calendars::CalendarHandle published, std::span<const Date> schedule);

    // The key the days are listed under: the instrument's projection key.
    const std::string& index() const { return index_; }
    // The days the index publishes on (publishing_calendar); none: every day.
    const calendars::CalendarHandle& published() const { return published_; }
    // The first day read on any valuation date; none when the leg reads none.
    std::optional<Date> first() const;
    // The end (excluded) of the days read on `as_of`: the valuation date's
    // own fixing is read, an overnight rate still to be published as `read`
    // takes it.
    Date read_until(Date as_of, indices::RatesRead read = indices::RatesRead::Due) const;
    // Whether read_until answers alike for both on every date.
    bool same_horizon(const RateFixingDays& other) const;
    // Appends to `out` each of `days` (ascending, distinct) before `until`
    // (read_until of the valuation date) that the leg reads.
    void read_among(std::span<const Date> days, Date until, std::vector<Date>& out) const;

private:
    // Business days of `calendar_` in [first, end).
    struct Run {
        Date first;
        Date end;
    };

    // A term leg's reset days, those its index publishes on kept in order.
    void take_resets(std::vector<Date> resets);

    std::string index_;
    calendars::CalendarHandle published_;  // publishing_calendar(index_)
    std::vector<Date> resets_;             // a term leg's, ascending and distinct, on publication days
    std::vector<Run> runs_;                // an overnight leg's, ascending and apart
    calendars::CalendarHandle calendar_;   // the overnight index's fixing calendar; none for a term leg
    std::uint16_t publication_lag_ = 0;
};

}  // namespace zadezozad::products
