#include "statics/time/day_count_fraction.hpp"

#include <fmt/format.h>

#include "core/refusal_hint.hpp"
#include "statics/time/date_steps.hpp"
#include "statics/time/regular_period.hpp"

namespace zadezozad::time {
namespace {

struct Ymd {
    int y;
    int m;
    int d;
};

Ymd ymd(Date date) {
    const YearMonthDay civil = date.ymd();
    return {civil.year, static_cast<int>(civil.month), static_cast<int>(civil.day)};
}

double thirty_day_formula(const Ymd& a, const Ymd& b) {
    return (360.0 * (b.y - a.y) + 30.0 * (b.m - a.m) + (b.d - a.d)) / 360.0;
}

// Number of 29 February dates on or before the date, counted from year 1.
std::int64_t leap_days_through(Date date) {
    const Ymd d = ymd(date);
    const std::int64_t y = d.y;
    const std::int64_t before = (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400;
    const bool past_feb29 = is_leap_year(d.y) && (d.m > 2 || (d.m == 2 && d.d == 29));
    return before + (past_feb29 ? 1 : 0);
}

// Number of 29 February dates d with a < d <= b.
std::int64_t leap_days_between(Date a, Date b) { return leap_days_through(b) - leap_days_through(a); }

// Monday to Friday open: the weekday mask of BUS/252 without a calendar.
constexpr std::uint8_t kSaturdaySunday = 0b1100000;

Date first_of_year(int year) { return Date::from_ymd(year, 1, 1).value(); }

double year_length(int year) { return is_leap_year(year) ? 366.0 : 365.0; }

double act_act_isda(Date start, Date end) {
    if (start >= end) return 0.0;
    const int y1 = start.year();
    const int y2 = end.year();
    if (y1 == y2) return static_cast<double>(end - start) / year_length(y1);
    return static_cast<double>(first_of_year(y1 + 1) - start) / year_length(y1) +
           static_cast<double>(end - first_of_year(y2)) / year_length(y2) + (y2 - y1 - 1);
}

// Steps back from the end a whole year at a time while the stepped date stays
// on or after the start; the stub left before it is counted on a 365- or
// 366-day year depending on whether it holds a 29 February.
double act_act_afb(Date start, Date end) {
    if (start >= end) return 0.0;
    const Ymd e = ymd(end);
    // The k-th step (k >= 1) lands on (Y2 - k, M2, D2), a 29 February end
    // landing on 28 February: once at the 28th, later steps stay there.
    const auto stepped = [&](int k) {
        const int day = (e.m == 2 && e.d == 29) ? 28 : e.d;
        return Date::from_ymd(e.y - k, static_cast<unsigned>(e.m), static_cast<unsigned>(day));
    };
    int k = e.y - start.year();
    while (k > 0) {
        const auto d = stepped(k);
        if (d && *d >= start) break;
        --k;
    }
    const Date last = k == 0 ? end : stepped(k).value();
    const double basis = leap_days_between(start, last) > 0 ? 366.0 : 365.0;
    return static_cast<double>(last - start) / basis + k;
}

double thirty_e_360_isda(Date start, Date end, std::optional<Date> termination) {
    Ymd a = ymd(start);
    Ymd b = ymd(end);
    if (start == start.last_day_of_month()) a.d = 30;
    const bool february_termination = b.m == 2 && termination && *termination == end;
    if (end == end.last_day_of_month() && !february_termination) b.d = 30;
    return thirty_day_formula(a, b);
}

}  // namespace

std::string DayCountParseError::display() const {
    return core::vocabulary::with_refusal_hint(fmt::format("unknown day-count code: {}", text), text,
                                               DayCountFractionTraits::kCodes);
}

std::string DayCountError::display() const {
    if (kind == Kind::DateOverflow) return fmt::format("{}: reference period starts before the first date", code);
    return fmt::format("{} requires a reference period (schedule context)", code);
}

std::string DayCountError::debug() const {
    return fmt::format("{}(\"{}\")", kind == Kind::DateOverflow ? "DateOverflow" : "MissingPeriodContext", code);
}

std::expected<DayCountFractionTraits::Kind, DayCountParseError> DayCountFractionTraits::parse(std::string_view text) {
    if (const auto kind = detail::match_code<Kind>(text, kCodes)) return *kind;
    return std::unexpected(DayCountParseError{std::string(text)});
}

double DayCountFraction::year_fraction(Date start, Date end) const {
    switch (kind()) {
        case Act360: return static_cast<double>(end - start) / 360.0;
        case Act365Fixed: return static_cast<double>(end - start) / 365.0;
        case Nl365:
            if (end <= start) return 0.0;
            return static_cast<double>((end - start) - leap_days_between(start, end)) / 365.0;
        case Thirty360: {
            Ymd a = ymd(start);
            Ymd b = ymd(end);
            if (a.d == 31) a.d = 30;
            if (b.d == 31 && a.d == 30) b.d = 30;
            return thirty_day_formula(a, b);
        }
        case ThirtyE360: {
            Ymd a = ymd(start);
            Ymd b = ymd(end);
            if (a.d == 31) a.d = 30;
            if (b.d == 31) b.d = 30;
            return thirty_day_formula(a, b);
        }
        case ThirtyE360Isda: return thirty_e_360_isda(start, end, std::nullopt);
        case ActActIsda:
        case ActActIcma: return act_act_isda(start, end);
        case ActActAfb: return act_act_afb(start, end);
        case Bus252: return static_cast<double>(count_open_weekdays(start, end, kSaturdaySunday)) / 252.0;
    }
    return 0.0;
}

std::expected<double, DayCountError> DayCountFraction::year_fraction_with_context(
    Date start, Date end, const std::optional<PeriodContext>& context) const {
    if (kind() == ThirtyE360Isda && context) return thirty_e_360_isda(start, end, context->schedule_end);
    if (kind() != ActActIcma) return year_fraction(start, end);
    if (!context) return std::unexpected(DayCountError{DayCountError::Kind::MissingPeriodContext, std::string(code())});
    if (start >= end) return 0.0;
    // A single-period (Once) schedule has no reference period of its own;
    // the actual/actual year of the ISDA rule is the meaningful measure there.
    double reference_days = 0.0;
    if (const auto* given = std::get_if<PeriodContext::ReferenceDays>(&context->reference)) {
        reference_days = given->days > 1 ? given->days : 1;
    } else {
        if (context->frequency.tag() == Frequency::Once) return act_act_isda(start, end);
        // On a month-end cycle the reference period starts on a month end
        // too: 29 February's half-year runs from 31 August, not the 29th.
        const auto reference_start =
            step_on_cycle(context->period_end, -1, context->frequency.tenor(), context->end_of_month);
        if (!reference_start) {
            return std::unexpected(DayCountError{DayCountError::Kind::DateOverflow, std::string(code())});
        }
        reference_days = static_cast<double>(context->period_end - *reference_start);
    }
    return static_cast<double>(end - start) / (reference_days * context->frequency.periods_per_year());
}

}  // namespace zadezozad::time
