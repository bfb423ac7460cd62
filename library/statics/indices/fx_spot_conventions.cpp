/*
 * Finds the calendar and lag on which a currency pair settles and derives spot and forward dates
 * from them. A pair is first sought in the convention table; failing that, its rule is composed
 * from the two currencies' settlement centres. spot_calendar turns the rule's calendar code into a
 * calendar, and both date functions start from it, so spot and forward dates of a pair rest on the
 * same rule. Each step returns its error to the caller at once, converted to FxConventionError
 * with the underlying text.
 */
#include "statics/indices/fx_spot_conventions.hpp"

#include <fmt/format.h>

#include "statics/calendars/lookup.hpp"
#include "statics/calendars/settlement_lag.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/date_steps.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::indices {

std::string FxConventionError::display() const {
    switch (kind) {
        case Kind::NoSettlementCenter: return fmt::format("no settlement center for currency: {}", text);
        case Kind::CalendarResolution: return fmt::format("calendar resolution failed: {}", text);
        case Kind::DateArithmetic: return text;
    }
    return text;
}

namespace fx_conventions {

namespace {

FxConventionError date_error(const calendars::CalendarError& error) {
    return FxConventionError{FxConventionError::Kind::DateArithmetic, error.display()};
}

// The table row's calendar code and lag, else the two settlement centres'.
struct SpotRule {
    std::string calendar;
    std::uint32_t lag;
};

std::expected<SpotRule, FxConventionError> spot_rule(const time::Currency& base,
                                                     const time::Currency& quote) {
    // The table wins over the centres. USD/CAD therefore gets lag 1 from its row, where the
    // fallback would give 2.
    if (const FxPairConvention* row = convention(base.code(), quote.code())) {
        return SpotRule{std::string(row->calendar), row->spot_lag};
    }
    const auto base_center = base.settlement_center();
    // The base is checked first, so when neither currency has a settlement centre the error names
    // the base.
    if (!base_center) {
        return std::unexpected(
            FxConventionError{FxConventionError::Kind::NoSettlementCenter, base.to_string()});
    }
    const auto quote_center = quote.settlement_center();
    if (!quote_center) {
        return std::unexpected(
            FxConventionError{FxConventionError::Kind::NoSettlementCenter, quote.to_string()});
    }
    // Joined by a comma with no bar, so a pair outside the table has no linked New York calendar.
    return SpotRule{fmt::format("{},{}", *base_center, *quote_center), 2};
}

// Counts the lag in business days, not calendar days. With lag 2 and no holidays, a Thursday trade
// has its spot on Monday.
std::expected<Date, FxConventionError> spot_on(const SpotCalendar& rule, Date trade_date) {
    const calendars::SettlementLag lag{
        .settlement_calendar = nullptr,
        .calendar = rule.calendar,
        .days = static_cast<std::int32_t>(rule.lag),
        .convention = time::BusinessDayConvention::Following,
        .calendar_days = false,
    };
    auto spot = lag.apply(trade_date);
    if (!spot) return std::unexpected(date_error(spot.error()));
    return *spot;
}

}  // namespace

const FxPairConvention* convention(std::string_view base, std::string_view quote) {
    // A linear scan in which the first match wins, so a pair should have one row, in one
    // orientation. The returned pointer refers to the constant table and stays valid for the whole
    // process.
    for (const FxPairConvention& row : FX_PAIR_CONVENTIONS) {
        const std::string_view b = row.base.code(), q = row.quote.code();
        if ((b == base && q == quote) || (b == quote && q == base)) {
            return &row;
        }
    }
    return nullptr;
}

std::expected<SpotCalendar, FxConventionError> spot_calendar(const time::Currency& base,
                                                             const time::Currency& quote) {
    auto rule = spot_rule(base, quote);
    if (!rule) return std::unexpected(std::move(rule).error());
    auto calendar = calendars::lookup::lookup(rule->calendar);
    // A code that can't be resolved is reported as CalendarResolution, which keeps it apart from
    // date failures later on.
    if (!calendar) {
        return std::unexpected(FxConventionError{FxConventionError::Kind::CalendarResolution,
                                                 calendar.error().display()});
    }
    return SpotCalendar{std::move(*calendar), rule->lag};
}

std::expected<Date, FxConventionError> resolve_spot(const time::Currency& base,
                                                    const time::Currency& quote, Date trade_date) {
    auto rule = spot_calendar(base, quote);
    if (!rule) return std::unexpected(std::move(rule).error());
    return spot_on(*rule, trade_date);
}

std::expected<Date, FxConventionError> forward_value_date(const time::Currency& base,
                                                          const time::Currency& quote,
                                                          Date trade_date,
                                                          const time::Period& tenor) {
    // Resolved once and used for both the spot date and the final roll, so the two can't rest on
    // different calendars.
    auto rule = spot_calendar(base, quote);
    if (!rule) return std::unexpected(std::move(rule).error());
    auto spot = spot_on(*rule, trade_date);
    if (!spot) return std::unexpected(std::move(spot).error());
    // A forward settles in both currencies and, where the pair's code links
    // New York, in USD too: the stepped date rolls on the pair's centres and
    // the linked settlement calendar together. A pair without a linked
    // calendar rolls on its centres alone.
    auto stepped = time::add_period(*spot, tenor.multiplier(), tenor.unit());
    if (!stepped) return std::unexpected(FxConventionError{FxConventionError::Kind::DateArithmetic,
                                                           stepped.error().display()});
    // ModifiedFollowing keeps the date in its month: a stepped date of Saturday 31 May goes back
    // to Friday 30 May, because the next Monday is already in June.
    auto value = rule->calendar->adjust_settlement(*stepped, time::BusinessDayConvention::ModifiedFollowing);
    if (!value) return std::unexpected(date_error(value.error()));
    return *value;
}

// A row's factor comes before the JPY rule. EUR/HUF takes 100 from its row, while USD/HUF has no
// row and gets 10000. With a factor of 100, a rate difference of 0.25 is quoted as 25 points.
std::uint32_t points_factor(std::string_view base, std::string_view quote) {
    if (const FxPairConvention* row = convention(base, quote)) return row->points_factor;
    return (base == "JPY" || quote == "JPY") ? 100 : 10000;
}

}  // namespace fx_conventions

}  // namespace zadezozad::indices
