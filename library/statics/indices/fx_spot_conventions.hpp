#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "statics/calendars/calendar.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/date.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::indices {

// One market pair's spot conventions. The calendar code is the pair's
// centres joined by commas, a bar, then USNY: spot is counted on the centres
// and must also be a USD settlement day.
struct FxPairConvention {
    time::Currency base;
    time::Currency quote;
    std::string_view calendar;
    std::uint32_t points_factor;
    std::uint32_t spot_lag;
};

// clang-format off
inline constexpr std::array<FxPairConvention, 32> FX_PAIR_CONVENTIONS{{
    {time::Currency::of("EUR"), time::Currency::of("USD"), "EUTA|USNY", 10000, 2},
    {time::Currency::of("EUR"), time::Currency::of("GBP"), "GBLO,EUTA|USNY", 10000, 2},
    {time::Currency::of("EUR"), time::Currency::of("SEK"), "EUTA,SEST|USNY", 10000, 2},
    {time::Currency::of("GBP"), time::Currency::of("USD"), "GBLO|USNY", 10000, 2},
    {time::Currency::of("USD"), time::Currency::of("CAD"), "CATO|USNY", 10000, 1},
    {time::Currency::of("GBP"), time::Currency::of("CAD"), "CATO,GBLO|USNY", 10000, 2},
    {time::Currency::of("USD"), time::Currency::of("NOK"), "NOOS|USNY", 10000, 2},
    {time::Currency::of("USD"), time::Currency::of("SEK"), "SEST|USNY", 10000, 2},
    {time::Currency::of("CHF"), time::Currency::of("SEK"), "SEST,CHZU|USNY", 10000, 2},
    {time::Currency::of("USD"), time::Currency::of("CHF"), "CHZU|USNY", 10000, 2},
    {time::Currency::of("SEK"), time::Currency::of("NOK"), "SEST,NOOS|USNY", 10000, 2},
    {time::Currency::of("AUD"), time::Currency::of("USD"), "AUSY|USNY", 10000, 2},
    {time::Currency::of("USD"), time::Currency::of("JPY"), "JPTO|USNY", 100, 2},
    {time::Currency::of("NZD"), time::Currency::of("USD"), "NZAU|USNY", 10000, 2},
    {time::Currency::of("AUD"), time::Currency::of("NZD"), "NZAU,AUSY|USNY", 10000, 2},
    {time::Currency::of("USD"), time::Currency::of("INR"), "INMU|USNY", 10000, 2},
    {time::Currency::of("USD"), time::Currency::of("TRY"), "TRIS|USNY", 10000, 1},
    {time::Currency::of("USD"), time::Currency::of("CLP"), "CLSA|USNY", 10000, 1},
    {time::Currency::of("USD"), time::Currency::of("MXN"), "MXMC|USNY", 10000, 2},
    {time::Currency::of("USD"), time::Currency::of("ZAR"), "ZAJO|USNY", 10000, 2},
    {time::Currency::of("USD"), time::Currency::of("BRL"), "BRBD|USNY", 10000, 2},
    {time::Currency::of("USD"), time::Currency::of("CNH"), "HKHK|USNY", 10000, 2},
    {time::Currency::of("USD"), time::Currency::of("HKD"), "HKHK|USNY", 10000, 2},
    {time::Currency::of("USD"), time::Currency::of("SGD"), "SGSI|USNY", 10000, 2},
    {time::Currency::of("USD"), time::Currency::of("DKK"), "DKCO|USNY", 10000, 2},
    {time::Currency::of("EUR"), time::Currency::of("CHF"), "CHZU,EUTA|USNY", 10000, 2},
    {time::Currency::of("EUR"), time::Currency::of("JPY"), "JPTO,EUTA|USNY", 100, 2},
    {time::Currency::of("EUR"), time::Currency::of("NOK"), "NOOS,EUTA|USNY", 10000, 2},
    {time::Currency::of("EUR"), time::Currency::of("DKK"), "DKCO,EUTA|USNY", 10000, 2},
    {time::Currency::of("EUR"), time::Currency::of("PLN"), "PLWA,EUTA|USNY", 10000, 2},
    {time::Currency::of("EUR"), time::Currency::of("HUF"), "HUBU,EUTA|USNY", 100, 2},
    {time::Currency::of("EUR"), time::Currency::of("CZK"), "CZPR,EUTA|USNY", 10000, 2},
}};
// clang-format on

// Why a pair's spot date could not be resolved.
struct FxConventionError {
    enum class Kind {
        NoSettlementCenter,   // carries the currency code
        CalendarResolution,   // carries the calendar lookup's text
        // A step off the ends of the date range; carries the calendar's text.
        DateArithmetic,
    } kind;
    std::string text;

    std::string display() const;
};

namespace fx_conventions {

// The row of the pair in either orientation (USD/EUR finds EUR/USD); null when
// the pair is not in the table.
const FxPairConvention* convention(std::string_view base, std::string_view quote);

// The calendar and business-day lag on which the pair settles: the table
// row's, else the joint calendar of both settlement centres and lag 2.
struct SpotCalendar {
    calendars::CalendarHandle calendar;
    std::uint32_t lag;
};
std::expected<SpotCalendar, FxConventionError> spot_calendar(const time::Currency& base,
                                                             const time::Currency& quote);

std::expected<Date, FxConventionError> resolve_spot(const time::Currency& base,
                                                    const time::Currency& quote, Date trade_date);

// The value date of an FX forward (and the far date of an FX swap) traded on
// `trade_date`: spot advanced by the tenor, rolled ModifiedFollowing onto a
// day that is open on the pair's centres and, for a code linked to USNY, in
// New York as well. The FX-swap helper dates its pillar here too, so a quote
// and the swap built from it share one far date.
std::expected<Date, FxConventionError> forward_value_date(const time::Currency& base,
                                                          const time::Currency& quote,
                                                          Date trade_date,
                                                          const time::Period& tenor);

// Multiplier between a rate difference and its quotation in points.
std::uint32_t points_factor(std::string_view base, std::string_view quote);

}  // namespace fx_conventions

}  // namespace zadezozad::indices
