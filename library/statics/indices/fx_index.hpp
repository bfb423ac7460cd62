#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "statics/indices/fx_index_error.hpp"
#include "statics/calendars/calendar.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::templates {
struct FxIndexSpec;
}

namespace zadezozad::indices {

// The calendar and lag with which mark-to-market reset fixings of a pair are
// dated; both are declared together or not at all.
struct MtmResetConvention {
    calendars::CalendarHandle calendar;
    std::uint8_t lag_days = 0;
};

// One published FX fixing series of a currency pair.
struct FxIndex {
    std::string name;  // "FX-EURUSD": the key of the pair's fixings
    time::Currency base;
    time::Currency quote;
    std::uint8_t fixing_lag_days = 0;
    calendars::CalendarHandle settlement_calendar;
    std::optional<MtmResetConvention> mtm_reset;

    std::optional<std::uint8_t> mtm_reset_lag_days() const;
    calendars::CalendarHandle mtm_calendar() const;

    // Base then quote: "EURUSD".
    std::string pair_code() const;

    // The same index with the given reset convention, replacing any earlier one.
    FxIndex with_mtm_reset(calendars::CalendarHandle calendar, std::uint8_t lag_days) const;

    // The reset fixing date for a value date: the value date rolled back onto
    // the MtM calendar, then the reset lag in business days before it.
    std::expected<Date, FxIndexError> mtm_fixing_date(Date value_date) const;

    // The settlement of a fixing observed on `fixing_date`: the fixing lag in
    // business days on the settlement calendar, then Following.
    std::expected<Date, FxIndexError> value_date(Date fixing_date) const;
    // The spot-convention fixing of a settlement on `value_date` (the netting
    // observation of a non-deliverable forward): Preceding, then the lag back.
    std::expected<Date, FxIndexError> spot_fixing_date(Date value_date) const;

    // The pair's index from its spot conventions; one index per ordered pair is
    // kept for the life of the process, and callers get copies.
    static std::expected<FxIndex, FxIndexError> for_pair(const time::Currency& base,
                                                         const time::Currency& quote);

    // The index of a cross-currency template's MtM spec: the pair's index with
    // that FxIndexSpec's reset calendar and lag.
    static std::expected<FxIndex, FxIndexError> from_spec(const templates::FxIndexSpec& spec);
};

// Whether `key` is, exactly as spelled, the key of a pair's fixings: "FX-"
// and two currency codes ("FX-EURUSD").
bool is_fx_fixing_key(std::string_view key);

}  // namespace zadezozad::indices
