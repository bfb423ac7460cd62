// The Python class Calendar and the module functions schedule, cds_maturity
// and year_fraction: argument conversion around the library calendars,
// schedule generator, CDS maturity rule and day counts.

#include "calendars.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "enumeration_classes.hpp"
#include "binders.hpp"
#include "summary_binder.hpp"
#include "convert.hpp"
#include "core/debug_quote.hpp"
#include "core/panic.hpp"
#include "errors.hpp"
#include "statics/calendars/data_calendar.hpp"
#include "statics/calendars/joint_calendar.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/calendars/null_calendar.hpp"
#include "statics/calendars/weekends_only.hpp"
#include "statics/time/ascii_case.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "statics/time/frequency.hpp"
#include "statics/time/imm.hpp"
#include "statics/time/period.hpp"
#include "statics/time/roll_convention.hpp"
#include "statics/time/schedule.hpp"
#include "statics/time/stub_period_type.hpp"
#include "statics/calendars/calendar_summary.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {
namespace {

using calendars::CalendarHandle;
using time::BusinessDayConvention;
using time::detail::ascii_iequals;

// The items of a sequence argument, held for the caller's loop; a str is
// refused rather than read as a sequence of characters.
std::vector<nb::object> sequence_items(nb::handle obj, std::string_view name) {
    if (PyUnicode_Check(obj.ptr()) || PyBytes_Check(obj.ptr()) || !PySequence_Check(obj.ptr())) {
        throw nb::type_error(fmt::format("argument '{}': '{}' object is not accepted as a sequence", name,
                                         type_qualname(obj)).c_str());
    }
    std::vector<nb::object> items;
    for (nb::handle item : nb::iter(obj)) items.push_back(nb::borrow(item));
    return items;
}

Date date_item(nb::handle obj, std::string_view name) {
    Date d;
    if (!nb::try_cast<Date>(obj, d)) raise_not_convertible(obj, name, "datetime.date");
    return d;
}

// The module functions take every argument as a plain object and extract
// them one by one in signature order, so that the first bad argument is the
// one reported, whatever its kind of failure.
std::optional<Date> optional_date_arg(nb::handle obj, std::string_view name) {
    if (obj.is_none()) return std::nullopt;
    return date_item(obj, name);
}

std::optional<std::string_view> optional_str_arg(nb::handle obj, std::string_view name) {
    if (obj.is_none()) return std::nullopt;
    return extract_str(obj, name);
}

// Weekday names of from_holidays, matched up to ASCII case only.
constexpr std::array<std::string_view, 14> kWeekdayNames = {
    "MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN",
    "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY",
};

calendars::WeekendMask weekend_mask(nb::handle weekend) {
    if (!weekend.is_valid() || weekend.is_none()) return calendars::kSaturdaySunday;
    calendars::WeekendMask mask{};
    for (nb::handle item : sequence_items(weekend, "weekend")) {
        const std::string_view name = extract_str(item, "weekend");
        std::size_t i = 0;
        while (i < kWeekdayNames.size() && !ascii_iequals(kWeekdayNames[i], name)) ++i;
        if (i == kWeekdayNames.size()) {
            raise_korvane(fmt::format("unknown weekday {}; expected MON..SUN (or full names)", core::debug_quote(name)));
        }
        mask[i % 7] = true;
    }
    return mask;
}

nb::object from_holidays(nb::handle holidays, nb::handle weekend) {
    std::vector<Date> dates;
    for (nb::handle item : sequence_items(holidays, "holidays")) dates.push_back(date_item(item, "holidays"));
    const calendars::WeekendMask mask = weekend_mask(weekend);
    auto cal = unwrap(calendars::DataCalendar::create("custom", dates, mask));
    return calendar_object(std::make_shared<const calendars::DataCalendar>(std::move(cal)));
}

nb::object joint(nb::handle members) {
    std::vector<CalendarHandle> handles;
    for (nb::handle item : sequence_items(members, "calendars")) handles.push_back(calendar_arg(item, "calendars"));
    auto cal = unwrap(calendars::JointCalendar::create(std::move(handles)));
    return calendar_object(std::make_shared<const calendars::JointCalendar>(std::move(cal)));
}

nb::object center(const std::string& code) {
    auto cal = calendars::lookup::lookup(code);
    if (!cal) {
        // A list past the member limit names real centres: say the limit, not "unknown".
        if (cal.error().kind == calendars::CalendarParseError::Kind::TooManyMembers) raise_korvane(cal.error().display());
        raise_korvane(fmt::format("unknown business center {}: {}", core::debug_quote(code), cal.error().display()));
    }
    return calendar_object(*cal);
}

BusinessDayConvention convention_arg(nb::handle obj) {
    return vocab_arg<BusinessDayConvention>(obj, "convention");
}

// schedule: the roll argument is no roll, a roll convention, or the CDS
// date rule ("cds2015" / "cds", any case, no trimming).
struct RollChoice {
    time::RollConvention roll = time::RollConvention::None;
    bool cds = false;
};

RollChoice roll_choice(std::optional<std::string_view> roll, bool end_of_month) {
    if (!roll) return {};
    if (ascii_iequals(*roll, "cds2015") || ascii_iequals(*roll, "cds")) {
        if (end_of_month) raise_korvane("end_of_month and roll=\"cds2015\" are mutually exclusive");
        return {time::RollConvention::None, true};
    }
    const time::RollConvention parsed = unwrap(time::RollConvention::from_str(*roll));
    if (end_of_month && parsed.tag() != time::RollConvention::None) {
        raise_korvane(
            "end_of_month and an explicit roll are mutually exclusive; end_of_month already rolls boundaries to "
            "month-end");
    }
    return {parsed, false};
}

std::vector<Date> schedule(nb::handle effective_arg, nb::handle termination_arg, nb::handle frequency_arg,
                           nb::handle calendar_arg_, nb::handle convention_arg_, nb::handle roll_arg,
                           nb::handle stub_arg, nb::handle end_of_month_arg) {
    const Date effective = date_item(effective_arg, "effective");
    const Date termination = date_item(termination_arg, "termination");
    const std::string_view frequency = extract_str(frequency_arg, "frequency");
    const CalendarHandle calendar = calendar_arg(calendar_arg_, "calendar");
    const auto conv = optional_vocab_arg<BusinessDayConvention>(convention_arg_, "convention");
    const std::optional<std::string_view> roll = optional_str_arg(roll_arg, "roll");
    const auto stub_type = optional_vocab_arg<time::StubPeriodType>(stub_arg, "stub");
    const bool end_of_month = extract_bool(end_of_month_arg, "end_of_month");

    const time::Period tenor = unwrap(time::Period::from_str(frequency));
    if (tenor.multiplier() < 0) raise_korvane(fmt::format("frequency must be positive; got {}", frequency));
    const RollChoice choice = roll_choice(roll, end_of_month);

    time::ScheduleRules rules;
    rules.tenor = tenor;
    rules.convention = conv.value_or(BusinessDayConvention::ModifiedFollowing);
    rules.stub = stub_type.value_or(time::StubPeriodType::ShortFinal);
    rules.roll = choice.roll;
    if (choice.cds) {
        rules.cds_rule = true;
        rules.last_convention = BusinessDayConvention::None;
    } else {
        rules.end_of_month = end_of_month;
    }
    return unwrap(time::Schedule::generate(effective, termination, *calendar, rules)).dates();
}

Date cds_maturity(nb::handle trade_date_arg, nb::handle tenor_arg, nb::handle rule_arg) {
    const Date trade_date = date_item(trade_date_arg, "trade_date");
    const std::string_view tenor = extract_str(tenor_arg, "tenor");
    const std::string_view rule = extract_str(rule_arg, "rule");
    if (!ascii_iequals(rule, "cds2015")) {
        raise_korvane(fmt::format("unsupported CDS maturity rule {}; only \"CDS2015\" is supported",
                                  core::debug_quote(rule)));
    }
    const time::Period period = unwrap(time::Period::from_str(tenor));
    std::int64_t months = 0;
    if (period.unit() == time::PeriodEnum::Month) {
        months = period.multiplier();
    } else if (period.unit() == time::PeriodEnum::Year) {
        months = std::int64_t{12} * period.multiplier();
    } else {
        raise_korvane(fmt::format("CDS tenor {} must be in months or years", tenor));
    }
    if (months <= 0 || months % 12 != 0) {
        raise_korvane(fmt::format("CDS tenor {} must be a positive whole number of years", tenor));
    }
    return unwrap(time::imm::cds_standard_maturity(trade_date, static_cast<std::int32_t>(months / 12)));
}

double year_fraction(nb::handle day_count, nb::handle start_arg, nb::handle end_arg, nb::handle period_end_arg,
                     nb::handle frequency, nb::handle schedule_end_arg, nb::handle end_of_month_arg,
                     nb::handle calendar) {
    const auto dcf = vocab_arg<time::DayCountFraction>(day_count, "day_count");
    const Date start = date_item(start_arg, "start");
    const Date end = date_item(end_arg, "end");
    const std::optional<Date> period_end = optional_date_arg(period_end_arg, "period_end");
    std::optional<time::Frequency> freq;
    if (!frequency.is_none()) {
        // Only the enumeration member: a frequency text is refused.
        if (!is_vocab_member<time::Frequency>(frequency)) raise_not_convertible(frequency, "frequency", "Frequency");
        freq = vocab_arg<time::Frequency>(frequency, "frequency");
    }
    const std::optional<Date> schedule_end = optional_date_arg(schedule_end_arg, "schedule_end");
    const bool end_of_month = extract_bool(end_of_month_arg, "end_of_month");
    CalendarHandle cal;
    if (!calendar.is_none()) cal = calendar_arg(calendar, "calendar");

    if (cal) {
        if (dcf != time::DayCountFraction::Bus252) {
            raise_korvane(fmt::format("calendar= applies only to the BUS/252 day count; {} is not calendar-aware",
                                      core::debug_quote(dcf.code())));
        }
        return static_cast<double>(cal->business_days_between(start, end)) / 252.0;
    }
    const int given = int(period_end.has_value()) + int(freq.has_value()) + int(schedule_end.has_value());
    if (given != 0 && given != 3) raise_korvane("period_end, frequency, and schedule_end must be supplied together");
    std::optional<time::PeriodContext> context;
    if (given == 3) {
        time::PeriodContext c;
        c.frequency = *freq;
        c.period_end = *period_end;
        c.schedule_end = *schedule_end;
        c.end_of_month = end_of_month;
        context = c;
    }
    return unwrap(dcf.year_fraction_with_context(start, end, context));
}

}  // namespace

nb::object calendar_object(CalendarHandle handle) {
    if (!handle) panic("a Calendar object holds a calendar");
    return nb::cast(PyCalendar{std::move(handle)});
}

CalendarHandle calendar_arg(nb::handle obj, std::string_view name) {
    // A Python subclass whose __init__ never ran holds no calendar yet.
    if (!holds_instance<PyCalendar>(obj)) raise_not_convertible(obj, name, "Calendar");
    return nb::cast<const PyCalendar&>(obj).handle;
}

void bind_Calendar(nb::module_& m) {
    nb::class_<PyCalendar> cls(
        m, "Calendar",
        "A business-day calendar: which days are open, how dates roll onto open days and how open days are "
        "counted.\n\n"
        "Built by the static constructors null, weekends_only, center, joint and from_holidays; calendars are "
        "immutable and may be shared freely.");
    refuse_construction(cls, "Calendar", "take one from Calendar.center, Calendar.joint, Calendar.from_holidays, "
                             "Calendar.weekends_only or Calendar.null");
    cls.def_static("null", [] { return calendar_object(std::make_shared<const calendars::NullCalendar>()); },
                    nb::sig("def null() -> Calendar"), "A calendar on which every day is a business day.")
        .def_static("weekends_only",
                    [] { return calendar_object(std::make_shared<const calendars::WeekendsOnly>()); },
                    nb::sig("def weekends_only() -> Calendar"),
                    "A calendar that closes Saturday and Sunday and has no holidays.")
        .def_static("center", &center, "code"_a, nb::sig("def center(code: str) -> Calendar"),
                    "The calendar of a business centre or market code (\"USNY\", \"BRBD\", aliases such as "
                    "\"nyc\"), of codes joined by commas (all closures joined, \"GBLO,EUTA\"), or of a business "
                    "and a settlement part joined by a bar (\"GBLO,EUTA|USNY\"). Codes ignore blanks around them "
                    "and ASCII case.")
        .def_static("joint", &joint, "calendars"_a,
                    nb::sig("def joint(calendars: collections.abc.Sequence[Calendar]) -> Calendar"),
                    "A calendar that closes a day when any of the calendars closes it; no calendars give a "
                    "calendar on which every day is open.")
        .def_static("from_holidays", &from_holidays, "holidays"_a, "weekend"_a.none() = nb::none(),
                    nb::sig("def from_holidays(holidays: collections.abc.Sequence[datetime.date], weekend: "
                            "collections.abc.Sequence[str] | None = None) -> Calendar"),
                    "A calendar closing the given holidays and weekend days (names MON..SUN or MONDAY..SUNDAY, "
                    "any case; None closes Saturday and Sunday, an empty list no weekday).")
        .def(
            "adjust",
            [](const PyCalendar& self, Date date, nb::handle convention) {
                return unwrap(self.handle->adjust(date, convention_arg(convention)));
            },
            "date"_a, "convention"_a,
            nb::sig("def adjust(self, date: datetime.date, convention: BusinessDayConvention | str) -> datetime.date"),
            "The date rolled onto a business day under the business-day convention.")
        .def(
            "advance",
            [](const PyCalendar& self, Date date, const std::string& period, nb::handle convention, bool end_of_month) {
                const BusinessDayConvention conv = convention_arg(convention);
                const time::Period p = unwrap(time::Period::from_str(period));
                return unwrap(self.handle->advance(date, p.multiplier(), p.unit(), conv, end_of_month));
            },
            "date"_a, "period"_a, "convention"_a, "end_of_month"_a = false,
            nb::sig("def advance(self, date: datetime.date, period: str, convention: BusinessDayConvention | str, "
                    "end_of_month: bool = False) -> datetime.date"),
            "The date moved by a tenor text such as \"6M\", then rolled under the convention. With end_of_month, "
            "a month or year step from a date on or after its month's last business day lands on the last "
            "business day of the target month.")
        .def(
            "is_business_day", [](const PyCalendar& self, Date date) { return self.handle->is_business_day(date); },
            "date"_a, nb::sig("def is_business_day(self, date: datetime.date) -> bool"),
            "True when the date is open for business.")
        .def(
            "business_days_between",
            [](const PyCalendar& self, Date start, Date end) { return self.handle->business_days_between(start, end); },
            "start"_a, "end"_a, nb::sig("def business_days_between(self, start: datetime.date, end: datetime.date) -> int"),
            "The number of business days from start (included) to end (excluded); 0 when end is not after start.");
    bind_summary(cls, [](const PyCalendar& c) -> const calendars::Calendar& { return *c.handle; });
    finish_public_class(cls);
}

void bind_schedule(nb::module_& m) {
    m.def("schedule", &schedule, "effective"_a.none(), "termination"_a.none(), "frequency"_a.none(),
          "calendar"_a.none(), "convention"_a.none() = nb::none(), "roll"_a.none() = nb::none(),
          "stub"_a.none() = nb::none(), "end_of_month"_a.none() = false,
          nb::sig("def schedule(effective: datetime.date, termination: datetime.date, frequency: str, calendar: "
                  "Calendar, convention: BusinessDayConvention | str | None = None, roll: str | None = None, stub: "
                  "StubPeriodType | str | None = None, end_of_month: bool = False) -> list[datetime.date]"),
          "The adjusted period boundaries from effective to termination, first to last.\n\n"
          "frequency is a tenor text (\"3M\"; 0M or 1T give just the two ends). convention defaults to modified "
          "following, stub to a short final stub. roll is a day of month 1 to 30, EOM, IMM, IMM20, FRN or NONE, "
          "or \"cds2015\" for the standard CDS date rule (start moved back to the latest 20 March, June, "
          "September or December, termination left unadjusted). A day-of-month, EOM or IMM20 roll moves each "
          "generated date to that day of its month; the IMM, FRN and NONE rolls leave generated dates as they "
          "are. end_of_month puts every boundary on the last business day of its month when the anchor date is a "
          "month end; it applies to month and year frequencies only and is ignored with day and week ones.");
}

void bind_cds_maturity(nb::module_& m) {
    m.def("cds_maturity", &cds_maturity, "trade_date"_a.none(), "tenor"_a.none(), "rule"_a.none() = "CDS2015",
          nb::sig("def cds_maturity(trade_date: datetime.date, tenor: str, rule: str = 'CDS2015') -> datetime.date"),
          "The standard maturity of a CDS traded on trade_date for a whole number of years (\"5Y\" or \"60M\"): "
          "the next 20 March or 20 September after the trade date, plus the tenor, less three months; always a "
          "20 June or a 20 December.");
}

void bind_year_fraction(nb::module_& m) {
    m.def("year_fraction", &year_fraction, "day_count"_a.none(), "start"_a.none(), "end"_a.none(),
          "period_end"_a.none() = nb::none(), "frequency"_a.none() = nb::none(),
          "schedule_end"_a.none() = nb::none(), "end_of_month"_a.none() = false, "calendar"_a.none() = nb::none(),
          nb::sig("def year_fraction(day_count: DayCountFraction | str, start: datetime.date, end: datetime.date, "
                  "period_end: datetime.date | None = None, frequency: Frequency | None = None, schedule_end: "
                  "datetime.date | None = None, end_of_month: bool = False, calendar: Calendar | None = None) -> "
                  "float"),
          "The accrual from start to end under the day count.\n\n"
          "period_end, frequency and schedule_end describe the coupon period (all three or none): ACT/ACT.ICMA "
          "needs them, 30E/360.ISDA reads schedule_end. calendar applies to BUS/252 only and counts its "
          "business days from start (included) to end (excluded).");
}

}  // namespace zadezozad::py
