// The template classes (OisTemplate, SwapTemplate, ZcsTemplate,
// ProductTemplate, TenorBasisTemplate, FxSwapTemplate, BondTemplate) and the
// module functions over the template registry: template_codes,
// template_by_code and template_kind.

#include "templates.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "enumeration_classes.hpp"
#include "binders.hpp"
#include "summary_binder.hpp"
#include "calendars.hpp"
#include "core/debug_quote.hpp"
#include "errors.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/templates/credit_templates.hpp"
#include "statics/templates/template_registry.hpp"
#include "statics/time/ascii_case.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "statics/time/frequency.hpp"
#include "statics/templates/template_summary.hpp"
#include "statics/templates/template_code_hint.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {

// Turns a code into a library template for both template_by_code and template_kind, so the two
// accept the same codes and fail with the same messages. The two credit index codes are tried
// first, then the registry, and a code neither knows raises an error that carries the registry's
// own message for unknown codes.
templates::AnyTemplate template_from_code(std::string_view code) {
    // The two credit index codes are matched by exact spelling and case, ahead of the registry. A
    // lower-case "itraxx.europe" does not match here and goes on to the registry lookup like other
    // text.
    if (code == "ITRAXX.EUROPE") return templates::credit::itraxx_europe();
    if (code == "CDX.NA.IG") return templates::credit::cdx_na_ig();
    // The lookup can end in two ways besides a hit: an error, which unwrap deals with, and an
    // empty optional for a code without a row, which the next line reports.
    std::optional<templates::AnyTemplate> found = unwrap(templates::registry::lookup(code));
    if (!found) raise_korvane(templates::registry::unknown_code_message(code));
    // The dereference relies on raise_korvane not returning. The template is moved out because the
    // local optional is about to go away.
    return std::move(*found);
}

namespace {

// The stub types of a template family: its object's class and the class of
// the instrument its products build.
template <class T>
std::pair<std::string, std::string> family_types() {
    using namespace templates;
    // Builds the pair for a family that shares the ProductTemplate class: product("Cds") gives
    // "ProductTemplate[Cds]" and "Cds". Families are later grouped by the first string, so the
    // instrument has to be part of it to keep, say, Cds codes apart from RateFuture codes.
    const auto product = [](std::string instrument) {
        return std::pair{"ProductTemplate[" + instrument + "]", instrument};
    };
    // The branch is chosen at compile time from the alternative's type. The closing else takes
    // whatever type the branches above do not name, so a new alternative of AnyTemplate needs a
    // branch of its own here or its codes are typed as swaptions. The branches must also agree
    // with template_object, which picks the Python class at run time.
    if constexpr (std::is_same_v<T, OisTemplate>) return {"OisTemplate", "OvernightIndexedSwap"};
    else if constexpr (std::is_same_v<T, SwapTemplate>) return {"SwapTemplate", "VanillaSwap"};
    else if constexpr (std::is_same_v<T, ZcsTemplate>) return {"ZcsTemplate", "ZeroCouponSwap"};
    else if constexpr (std::is_same_v<T, BondTemplate>) return {"BondTemplate", kBondInstrumentTypes};
    else if constexpr (std::is_same_v<T, TenorBasisTemplate>) return {"TenorBasisTemplate", ""};
    else if constexpr (std::is_same_v<T, FxSwapTemplate>) return {"FxSwapTemplate", ""};
    // A deposit builds no product: a ProductTemplate of nothing, which Product refuses.
    else if constexpr (std::is_same_v<T, DepositTemplate>) return {"ProductTemplate[None]", ""};
    else if constexpr (std::is_same_v<T, MeetingOisTemplate>) return product("OvernightIndexedSwap");
    else if constexpr (std::is_same_v<T, XccySwapTemplate>) return product("CrossCurrencySwap");
    else if constexpr (std::is_same_v<T, CdsTemplate>) return product("Cds");
    else if constexpr (std::is_same_v<T, CreditIndexTemplate>) return product("IndexCds");
    else if constexpr (std::is_same_v<T, FutureTemplate>) return product("RateFuture");
    else if constexpr (std::is_same_v<T, FraTemplate>) return product("ForwardRateAgreement");
    else if constexpr (std::is_same_v<T, TrsTemplate>) return product("BondTotalReturnSwap");
    else return product("EuropeanSwaption");  // with exercise dates, a Bermudan
}

// The same for the alternative a registry row names, without building its
// template (building one resolves the index and calendar registries, work
// that import would otherwise pay).
std::pair<std::string, std::string> family_types(std::size_t alternative) {
    // Turns the run-time index into a compile-time type: the lambda receives the indices 0 to N-1
    // of AnyTemplate's alternatives as a pack, and the fold compares them with the argument one by
    // one. For alternative 2 the tests for 0 and 1 yield false, the test for 2 assigns the pair
    // and yields true, and the || chain stops there.
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        // Stays a pair of empty strings if the index lies beyond the last alternative, since then
        // no comparison in the fold succeeds.
        std::pair<std::string, std::string> out;
        ((alternative == I ? (out = family_types<std::variant_alternative_t<I, templates::AnyTemplate>>(), true)
                           : false) ||
         ...);
        return out;
    }(std::make_index_sequence<std::variant_size_v<templates::AnyTemplate>>{});
}

}  // namespace

// Groups the listed registry codes by the Python type they produce and writes the codes of each
// group as one typing.Literal. bind_template_by_code turns each group into a typed overload.
const std::vector<TypedCodeFamily>& typed_code_families() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid and later calls do no work. The language guarantees that concurrent first calls
    // run this initializer once.
    static const std::vector<TypedCodeFamily> families = [] {
        // The listed codes only: the credit index families are not listed
        // (their dotted codes would read as module paths to the stub generator).
        std::vector<TypedCodeFamily> out;
        // Families come out in the order in which their first code appears in the registry, and
        // codes keep registry order inside a family. The typed overloads are therefore registered
        // in that same order.
        for (const auto& row : templates::registry::codes()) {
            const std::string code(row.code);
            // The row's alternative index is enough to name the types, so no template has to be
            // built while the families are collected.
            auto [template_type, instrument_type] = family_types(row.alternative);
            // A linear search by template type. The instrument type is not compared: a family
            // keeps the one of its first row, which works because family_types gives equal
            // instrument types for equal template types.
            auto family = std::find_if(out.begin(), out.end(),
                                       [&](const TypedCodeFamily& f) { return f.template_type == template_type; });
            if (family == out.end()) {
                // insert returns an iterator to the new element, so family can be used below even
                // when the vector had to reallocate and the old iterators became invalid.
                family = out.insert(out.end(), TypedCodeFamily{template_type, instrument_type, ""});
            }
            // Joins the quoted codes with commas. With codes A and B the literal goes from empty
            // to "A" and then to "A", "B"; the separator is left out for the first code because
            // the literal is still empty then.
            family->literal += (family->literal.empty() ? "" : ", ") + core::debug_quote(code);
        }
        // The wrapper is added after the loop because the loop uses an empty literal to recognise
        // a family's first code. Starting with the prefix would put a comma before that code.
        for (TypedCodeFamily& family : out) family.literal = "typing.Literal[" + family.literal + "]";
        return out;
    }();
    return families;
}

namespace {

using calendars::CalendarHandle;
using time::Period;
using time::PeriodEnum;

// ---------------------------------------------------------------------------
// Argument conversions.

// A lag or day count in the signed 32-bit range; another integer overflows,
// anything but an integer is a TypeError naming the argument.
std::int32_t extract_i32(nb::handle obj, std::string_view name) {
    // The bounds handed over are exactly those of the 32-bit type, so the cast loses nothing.
    // Negative numbers are inside the range and pass this step.
    return static_cast<std::int32_t>(integer_arg(obj, name, INT32_MIN, INT32_MAX));
}

std::optional<std::string_view> optional_str(nb::handle obj, std::string_view name) {
    // Both a null handle and Python's None mean that the argument was not given. The caller then
    // chooses the default, for example Backward for date_generation.
    if (!obj.is_valid() || obj.is_none()) return std::nullopt;
    return extract_str(obj, name);
}

// Resolves a calendar code for the constructors, through template_calendar, and for
// with_payment_calendar, so both report an unknown code in the same words.
CalendarHandle calendar_from_code(std::string_view code) {
    auto found = calendars::lookup::lookup(code);
    if (!found) {
        // The message joins the quoted code with the lookup's own explanation, which has to be
        // read from found before anything replaces it.
        raise_korvane(
            fmt::format("unknown business center {}: {}", core::debug_quote(code), found.error().display()));
    }
    return std::move(*found);
}

// A Calendar object or a calendar code; anything else is refused with a
// KorvaneError rather than a TypeError, as the constructors document.
CalendarHandle template_calendar(nb::handle obj) {
    // A Calendar object is tried first and its handle is taken as it is, without going through the
    // code lookup.
    if (holds_instance<PyCalendar>(obj)) return nb::cast<const PyCalendar&>(obj).handle;
    // The type test comes before extract_str so that a number or None falls through to the
    // KorvaneError below instead of meeting the string conversion's own error.
    if (PyUnicode_Check(obj.ptr())) return calendar_from_code(extract_str(obj, "calendar"));
    raise_korvane("expected a Calendar or a business-center code string");
}

// Backward or Forward, ASCII case ignored and nothing trimmed; the CDS rule
// belongs to credit templates and cannot be chosen here.
templates::DateGeneration template_date_generation(std::optional<std::string_view> text) {
    using time::detail::ascii_iequals;
    // A missing value means Backward, the same as spelling it out in any letter case. "FORWARD" is
    // accepted by the next line, while " forward" with a leading space matches neither test and is
    // refused.
    if (!text || ascii_iequals(*text, "backward")) return templates::DateGeneration::Backward;
    if (ascii_iequals(*text, "forward")) return templates::DateGeneration::Forward;
    raise_korvane(fmt::format("unknown date_generation {}; expected \"Backward\" or \"Forward\"",
                              core::debug_quote(*text)));
}

// The index a registry code names, which must be of kind Index.
template <class Index>
Index index_of_kind(std::string_view code, std::string_view kind) {
    // The lookup covers indices of every kind, so finding a row is not enough: the code may name a
    // real index that does not fit the template being built. The two failures get different
    // messages.
    std::optional<indices::AnyIndex> found = indices::registry::lookup(code);
    if (!found) raise_korvane(fmt::format("unknown index code: {}", core::debug_quote(code)));
    // get_if returns null instead of throwing when the variant holds another alternative. A term
    // index code passed to OisTemplate ends up here and is reported as "is not an overnight
    // index"; kind carries its own article for that sentence.
    Index* index = std::get_if<Index>(&*found);
    if (index == nullptr) raise_korvane(fmt::format("index {} is not {}", core::debug_quote(code), kind));
    // Moves the index out of the local variant, which index points into, so the pointer must not
    // be used after this.
    return std::move(*index);
}

// The conventions both swap constructors share, converted in signature order
// (the calendar only after the index, as a plain object until then).
struct CommonArgs {
    std::string name;
    std::string index_code;
    // A borrowed reference that does not keep the Python object alive. It is good for the duration
    // of the constructor call, where the caller holds the arguments, and must not be stored beyond
    // it.
    nb::handle calendar;
    time::DayCountFraction fixed_day_count = time::DayCountFraction::Act360;
    time::Frequency fixed_frequency = time::Frequency::Annual;
    // Filled for SwapTemplate alone. OisTemplate has no floating frequency to pass and leaves it
    // empty.
    std::optional<time::Frequency> float_frequency;
    time::BusinessDayConvention convention = time::BusinessDayConvention::ModifiedFollowing;
    // A view, like date_generation below, whereas name and index_code are owned strings. A
    // CommonArgs must therefore not outlive the text its views were taken from.
    std::optional<std::string_view> roll;
    std::int32_t spot_lag = 0;
    std::int32_t payment_lag = 0;
    bool end_of_month = false;
    std::optional<std::string_view> date_generation;
};

// Fills every field but the index, in the order the constructors check them.
template <class Record>
Record common_record(const CommonArgs& args) {
    // Sets the name and the roll; finish_record sets the other shared fields. The split leaves
    // room for the constructor to resolve the index in between, so a call with a bad roll, a bad
    // index and a bad calendar reports the roll first, then the index, then the calendar.
    Record record;
    record.name = args.name;
    // Text that is not a roll convention fails in unwrap. Leaving the argument out is not an error
    // and gives RollConvention::None.
    record.roll = args.roll ? unwrap(time::RollConvention::from_str(*args.roll)) : time::RollConvention::None;
    return record;
}

// Second half of the shared work, to be called once the index is resolved. It does not touch the
// payment calendar, so a newly constructed template pays on its schedule calendar until
// with_payment_calendar sets another. SwapTemplate also has to set its floating frequency itself.
template <class Record>
void finish_record(Record& record, const CommonArgs& args) {
    // The calendar and the date generation are still unconverted at this point and can raise. The
    // values assigned after them were already checked by common_args.
    record.calendar = template_calendar(args.calendar);
    record.date_generation = template_date_generation(args.date_generation);
    // Lags are stored as day periods and read back through multiplier(): a spot_lag of 2 becomes
    // Period(2, Day) and is reported as 2 again. The with_ methods must keep the Day unit, because
    // the exports give the number without it.
    record.spot_lag = Period(args.spot_lag, PeriodEnum::Day);
    record.payment_lag = Period(args.payment_lag, PeriodEnum::Day);
    record.fixed_day_count = args.fixed_day_count;
    record.fixed_frequency = args.fixed_frequency;
    record.business_day_convention = args.convention;
    record.end_of_month = args.end_of_month;
}

// Converts the Python arguments in the order of the constructors' signatures, so when several are
// wrong the error names the earliest. Three checks wait until later: whether the roll text is
// valid, which index the code names, and the calendar with the date generation text.
CommonArgs common_args(nb::handle name, nb::handle index, std::string_view index_name, nb::handle calendar,
                       nb::handle fixed_day_count, nb::handle fixed_frequency, nb::handle float_frequency,
                       nb::handle convention, nb::handle roll, nb::handle spot_lag, nb::handle payment_lag,
                       nb::handle end_of_month, nb::handle date_generation) {
    CommonArgs args;
    args.name = std::string(extract_str(name, "name"));
    // index_name is "index" for OisTemplate and "float_index" for SwapTemplate, so an error names
    // the argument as the caller wrote it.
    args.index_code = std::string(extract_str(index, index_name));
    args.calendar = calendar;
    args.fixed_day_count = vocab_arg<time::DayCountFraction>(fixed_day_count, "fixed_day_count");
    args.fixed_frequency = vocab_arg<time::Frequency>(fixed_frequency, "fixed_frequency");
    // Tells a null handle from Python's None. OisTemplate passes a null handle and skips this
    // step, but None is a valid handle, so None given to SwapTemplate as float_frequency goes to
    // vocab_arg and is not taken as left out.
    if (float_frequency.is_valid()) {
        args.float_frequency = vocab_arg<time::Frequency>(float_frequency, "float_frequency");
    }
    // None, the default in both signatures, selects ModifiedFollowing. The argument is optional,
    // unlike the day count and the frequencies, which go through vocab_arg.
    args.convention = optional_vocab_arg<time::BusinessDayConvention>(convention, "business_day_convention")
                          .value_or(time::BusinessDayConvention::ModifiedFollowing);
    args.roll = optional_str(roll, "roll");
    args.spot_lag = extract_i32(spot_lag, "spot_lag");
    args.payment_lag = extract_i32(payment_lag, "payment_lag");
    args.end_of_month = extract_bool(end_of_month, "end_of_month");
    args.date_generation = optional_str(date_generation, "date_generation");
    return args;
}

// ---------------------------------------------------------------------------
// Exports.

std::string calendar_name(const CalendarHandle& calendar) { return std::string(calendar->name()); }

// Indices are named by their fixing key: EURIBOR 3M and 6M share a name but
// are different rates.
nb::dict overnight_block(const indices::OvernightIndex& index) {
    // The nested dict that swap_dict stores under "index". It has a publication lag and no tenor,
    // where term_block has a fixing lag and a tenor, so code reading the export has to tell the
    // two shapes apart by their keys.
    nb::dict block;
    block["name"] = index.fixing_key;
    block["currency"] = index.currency;
    // Wrapped in std::string because that is the type the nanobind string caster included above
    // converts to a Python str.
    block["day_count"] = std::string(index.day_count.code());
    block["fixing_calendar"] = calendar_name(index.fixing_calendar);
    block["publication_lag_days"] = index.publication_lag;
    block["business_day_convention"] = std::string(index.business_day_convention.code());
    block["end_of_month"] = index.end_of_month;
    return block;
}

// The floating-index block shared by swap_dict and zcs_dict, so a change of its keys shows in the
// exports of both SwapTemplate and ZcsTemplate.
nb::dict term_block(const indices::IborIndex& index) {
    nb::dict block;
    block["name"] = index.fixing_key;
    block["currency"] = index.currency;
    block["tenor"] = index.tenor.to_string();
    block["day_count"] = std::string(index.day_count.code());
    block["fixing_calendar"] = calendar_name(index.fixing_calendar);
    block["fixing_lag_days"] = index.fixing_lag;
    block["business_day_convention"] = std::string(index.business_day_convention.code());
    block["end_of_month"] = index.end_of_month;
    return block;
}

// OIS and IBOR swap templates export the same keys around their index.
template <class Record>
nb::dict swap_dict(const Record& t) {
    // Keys are inserted in the order a reader should see them, since a Python dict keeps insertion
    // order. OIS exports have "index"; term-rate exports have "float_index" and "float_frequency"
    // in its place.
    nb::dict d;
    d["name"] = t.name;
    d["fixed_day_count"] = std::string(t.fixed_day_count.code());
    d["fixed_frequency"] = t.fixed_frequency.code();
    // The choice has to be made at compile time: the discarded branch is not instantiated, which
    // lets each branch name fields the other record type need not have.
    if constexpr (std::is_same_v<Record, templates::OisTemplate>) {
        d["index"] = overnight_block(t.index);
    } else {
        d["float_index"] = term_block(t.float_index);
        d["float_frequency"] = t.float_frequency.code();
    }
    d["calendar"] = calendar_name(t.calendar);
    d["business_day_convention"] = std::string(t.business_day_convention.code());
    d["roll"] = t.roll.code();
    d["spot_lag"] = t.spot_lag.multiplier();
    d["payment_lag"] = t.payment_lag.multiplier();
    // Exports the calendar in effect, not the optional field. A template without a payment
    // calendar shows its schedule calendar's name here, so the dict does not tell whether one was
    // set explicitly.
    d["payment_calendar"] = calendar_name(t.payment_calendar_or_schedule());
    d["end_of_month"] = t.end_of_month;
    d["date_generation"] = std::string(templates::text(t.date_generation));
    return d;
}

// Written separately from swap_dict because the keys differ: a fixed compounding and a floating
// day count are added, while the fixed frequency, the payment lag, the payment calendar and the
// date generation are absent.
nb::dict zcs_dict(const templates::ZcsTemplate& t) {
    nb::dict d;
    d["name"] = t.name;
    d["fixed_day_count"] = std::string(t.fixed_day_count.code());
    d["fixed_compounding"] = std::string(time::code(t.fixed_compounding));
    d["float_index"] = term_block(t.float_index);
    d["float_frequency"] = t.float_frequency.code();
    d["float_day_count"] = std::string(t.float_day_count.code());
    d["calendar"] = calendar_name(t.calendar);
    d["business_day_convention"] = std::string(t.business_day_convention.code());
    d["roll"] = t.roll.code();
    d["spot_lag"] = t.spot_lag.multiplier();
    d["end_of_month"] = t.end_of_month;
    return d;
}

// ---------------------------------------------------------------------------
// The members OisTemplate and SwapTemplate share.

// The docstrings of the members that name a calendar or a lag. A swap on an
// overnight index is dated on the template's calendars closed also on the
// days the index is not published, which the docstrings of its template say;
// a term-rate swap is dated on the template's calendars alone.
struct SwapCalendarDocs {
    // Plain pointers are enough because both tables below fill them with string literals, which
    // live as long as the program.
    const char* to_dict;
    const char* spot_lag;
    const char* payment_lag;
    const char* payment_calendar;
    const char* with_payment_calendar;
};

// The texts are matched to the fields of SwapCalendarDocs by position. All the fields have one
// type, so two swapped texts would still compile and end up on the wrong members.
constexpr SwapCalendarDocs kTermSwapDocs{
    "The whole convention set as a dict, each enumeration written as its code, each calendar as its name and each "
    "lag as a number of business days.",
    "Business days from trade date to effective date.",
    "Business days from each period end to its payment.",
    "The name of the calendar payments are made on: the payment calendar, or the schedule calendar when none is "
    "set.",
    "A copy that pays on the calendar of a calendar code (\"GBLO\", \"USNY,GBLO\"); the schedule calendar is kept.",
};

// The date example in the payment lag text counts two days: Friday 26 March 2027 is Good Friday
// and is skipped, the weekend follows, Monday 29 March is the first day and Tuesday 30 March the
// second.
constexpr SwapCalendarDocs kOvernightSwapDocs{
    "The whole convention set as a dict, each enumeration written as its code, each calendar as its name and each "
    "lag as a number of business days. `calendar` and `payment_calendar` are the template's own calendars; its "
    "swaps are dated on them closed also on the days the overnight index is not published "
    "(`index.fixing_calendar`).",
    "Business days from trade date to effective date, counted on the schedule calendar closed also on the days the "
    "overnight index is not published.",
    "Business days from each period end to its payment, counted on the payment calendar closed also on the days "
    "the overnight index is not published: a USD-SOFR-OIS swap ending on Thursday 25 March 2027 pays on Tuesday "
    "30 March, Good Friday being no SOFR publication day.",
    "The name of the template's payment calendar: the payment calendar, or the schedule calendar when none is set. "
    "Its swaps are paid, and their dates adjusted, on this calendar closed also on the days the overnight index is "
    "not published (USD-SOFR-OIS says USNY, and its swaps never pay on Good Friday, when SOFR is not published).",
    "A copy that pays on the calendar of a calendar code (\"GBLO\", \"USNY,GBLO\"); the schedule calendar is kept. "
    "Payments still fall only on days the overnight index is published: on \"USNY\", a USD-SOFR swap pays on New "
    "York business days other than SOFR's closures, such as Good Friday.",
};

// Adds the export, the lag and calendar properties and the with_ methods to either swap class. It
// relies on Object holding its record in a member called value and on both records using the same
// names for these fields. The docs argument carries the wording that differs between overnight and
// term swaps.
template <class Object>
void bind_swap_members(nb::class_<Object>& cls, const char* class_name, const SwapCalendarDocs& docs) {
    // The return type in the stub has to be the concrete class, hence the formatted signatures.
    // They are kept in named strings so that the c_str() pointers stay valid throughout the
    // chained def calls.
    const std::string with_spot = fmt::format("def with_spot_lag(self, days: int) -> {}", class_name);
    const std::string with_payment = fmt::format("def with_payment_lag(self, days: int) -> {}", class_name);
    const std::string with_calendar = fmt::format("def with_payment_calendar(self, center: str) -> {}", class_name);
    cls.def(
           "to_dict", [](const Object& self) { return swap_dict(self.value); },
           nb::sig("def to_dict(self) -> _Document"), docs.to_dict)
        .def_prop_ro(
            "spot_lag", [](const Object& self) { return self.value.spot_lag.multiplier(); },
            nb::sig("def spot_lag(self) -> int"), docs.spot_lag)
        .def_prop_ro(
            "payment_lag", [](const Object& self) { return self.value.payment_lag.multiplier(); },
            nb::sig("def payment_lag(self) -> int"), docs.payment_lag)
        .def_prop_ro(
            "payment_calendar",
            [](const Object& self) { return calendar_name(self.value.payment_calendar_or_schedule()); },
            nb::sig("def payment_calendar(self) -> str"), docs.payment_calendar)
        .def(
            "with_spot_lag",
            [](const Object& self, nb::handle days) {
                // The with_ methods change a copy and return it, leaving self as it was, so a
                // template held elsewhere in Python does not change under its holder.
                Object copy = self;
                // If the number is refused, the exception discards the local copy and the caller's
                // template is untouched.
                copy.value.spot_lag = Period(extract_i32(days, "days"), PeriodEnum::Day);
                return copy;
            },
            "days"_a.none(), nb::sig(with_spot.c_str()), "A copy with the spot lag replaced (business days).")
        .def(
            "with_payment_lag",
            [](const Object& self, nb::handle days) {
                Object copy = self;
                copy.value.payment_lag = Period(extract_i32(days, "days"), PeriodEnum::Day);
                return copy;
            },
            "days"_a.none(), nb::sig(with_payment.c_str()), "A copy with the payment lag replaced (business days).")
        .def(
            "with_payment_calendar",
            [](const Object& self, nb::handle center) {
                // Takes a code string alone, unlike the constructors, which also accept a Calendar
                // object. The code is resolved before the copy is made, so an unknown one costs no
                // copy.
                CalendarHandle calendar = calendar_from_code(extract_str(center, "center"));
                Object copy = self;
                // Sets the separate payment calendar and leaves the schedule calendar alone. From
                // here on payment_calendar_or_schedule() has an explicit calendar to return.
                copy.value.payment_calendar = std::move(calendar);
                return copy;
            },
            "center"_a.none(), nb::sig(with_calendar.c_str()), docs.with_payment_calendar);
    finish_public_class(cls);
}

// The Python object of a library template: the typed class of its family, or
// a ProductTemplate holding the code as the caller spelled it.
nb::object template_object(std::string_view code, templates::AnyTemplate t) {
    using namespace templates;
    // The template is visited as an rvalue, so value can be moved into its Python wrapper. The
    // generic lambda declares nb::object as its return type because the visit needs one common
    // type from all branches.
    return std::visit(
        [&](auto&& value) -> nb::object {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, OisTemplate>) {
                return nb::cast(PyOisTemplate{std::move(value)});
            } else if constexpr (std::is_same_v<T, SwapTemplate>) {
                return nb::cast(PySwapTemplate{std::move(value)});
            } else if constexpr (std::is_same_v<T, ZcsTemplate>) {
                return nb::cast(PyZcsTemplate{std::move(value)});
            } else if constexpr (std::is_same_v<T, BondTemplate>) {
                return nb::cast(PyBondTemplate{std::move(value)});
            } else if constexpr (std::is_same_v<T, TenorBasisTemplate>) {
                // Stores the registry's spelling of the code rather than the caller's, so a code
                // typed in lower case is shown as the registry lists it. If the registry gives no
                // listed spelling, the caller's text is kept.
                std::string listed(registry::registered_code(code).value_or(code));
                return nb::cast(PyTenorBasisTemplate{std::move(listed), std::move(value)});
            } else if constexpr (std::is_same_v<T, FxSwapTemplate>) {
                // The name property of FxSwapTemplate returns this string, and that property is
                // documented as the registry code, hence the listed spelling here too.
                std::string listed(registry::registered_code(code).value_or(code));
                return nb::cast(PyFxSwapTemplate{std::move(listed), std::move(value)});
            } else {
                // Reached by the families without a Python class of their own. The value is put
                // back into an AnyTemplate so that kind() and future_of() can still ask which
                // family it belongs to. The string is a copy, as code is a view.
                return nb::cast(PyProductTemplate{std::string(code), AnyTemplate{std::move(value)}});
            }
        },
        std::move(t));
}

// Null for a template of another family. The pointer refers into self, so it may be used only
// while that object lives.
const templates::FutureTemplate* future_of(const PyProductTemplate& self) {
    return std::get_if<templates::FutureTemplate>(&self.value);
}

}  // namespace

// Registers the class with its constructor, then the members shared with SwapTemplate, then the
// summary. template_object creates the same Python class for registry codes, so built and
// looked-up templates offer the same members.
void bind_OisTemplate(nb::module_& m) {
    nb::class_<PyOisTemplate> cls(
        m, "OisTemplate",
        "The conventions of a fixed-against-overnight swap (OIS): the overnight index, the schedule calendar, "
        "the fixed leg's day count and frequency, the lags and the schedule rules. Its swaps start, roll and pay "
        "only on business days of its calendars that are also days the overnight index is published (a SOFR "
        "swap skips Good Friday, a New York banking day); the calendars it reports are its own. Registry "
        "templates come from template_by_code; the constructor books a convention set of your own.");
    // The arguments arrive as plain handles, and none() lets None through as well. Wrong types
    // therefore reach the conversions in common_args, which name the argument, instead of failing
    // in nanobind's overload matching.
    cls.def(
        "__init__",
        [](PyOisTemplate* self, nb::handle name, nb::handle index, nb::handle calendar, nb::handle fixed_day_count,
           nb::handle fixed_frequency, nb::handle business_day_convention, nb::handle roll, nb::handle spot_lag,
           nb::handle payment_lag, nb::handle end_of_month, nb::handle date_generation) {
            // The null handle stands in the float_frequency position, which an OIS does not have;
            // common_args recognises it and skips that conversion.
            const CommonArgs args =
                common_args(name, index, "index", calendar, fixed_day_count, fixed_frequency, nb::handle(),
                            business_day_convention, roll, spot_lag, payment_lag, end_of_month, date_generation);
            auto record = common_record<templates::OisTemplate>(args);
            // Placed between the two record helpers to keep the order of checks: the roll has been
            // parsed by now and the calendar has not been looked at yet.
            record.index = index_of_kind<indices::OvernightIndex>(args.index_code, "an overnight index");
            finish_record(record, args);
            // nanobind hands __init__ uninitialised storage, so the object is built in place. This
            // comes last because every conversion above can throw, and nothing has then been
            // constructed that would need destroying.
            new (self) PyOisTemplate{std::move(record)};
        },
        "name"_a.none(), "index"_a.none(), "calendar"_a.none(), "fixed_day_count"_a.none(),
        "fixed_frequency"_a.none(), "business_day_convention"_a.none() = nb::none(), "roll"_a.none() = nb::none(),
        "spot_lag"_a.none() = 0, "payment_lag"_a.none() = 0, "end_of_month"_a.none() = false,
        "date_generation"_a.none() = nb::none(),
        nb::sig("def __init__(self, name: str, index: str, calendar: Calendar | str, "
                "fixed_day_count: DayCountFraction | str, fixed_frequency: Frequency | str, "
                "business_day_convention: BusinessDayConvention | str | None = None, roll: str | None = None, "
                "spot_lag: int = 0, payment_lag: int = 0, end_of_month: bool = False, "
                "date_generation: str | None = None) -> None"));
    bind_swap_members(cls, "OisTemplate", kOvernightSwapDocs);
    // The return type is written out because a lambda's deduced type would drop the reference and
    // copy the whole record.
    bind_summary(cls, [](const PyOisTemplate& t) -> const templates::OisTemplate& { return t.value; });
}

// Follows the same steps as the OisTemplate binding, with a term index and one more required
// argument, the floating frequency.
void bind_SwapTemplate(nb::module_& m) {
    nb::class_<PySwapTemplate> cls(
        m, "SwapTemplate",
        "The conventions of a fixed-against-term-rate swap: the term index, the schedule calendar, the fixed "
        "and floating frequencies, the fixed day count, the lags and the schedule rules. Registry templates "
        "come from template_by_code; the constructor books a convention set of your own.");
    cls.def(
        "__init__",
        [](PySwapTemplate* self, nb::handle name, nb::handle float_index, nb::handle calendar,
           nb::handle fixed_day_count, nb::handle fixed_frequency, nb::handle float_frequency,
           nb::handle business_day_convention, nb::handle roll, nb::handle spot_lag, nb::handle payment_lag,
           nb::handle end_of_month, nb::handle date_generation) {
            const CommonArgs args =
                common_args(name, float_index, "float_index", calendar, fixed_day_count, fixed_frequency,
                            float_frequency, business_day_convention, roll, spot_lag, payment_lag, end_of_month,
                            date_generation);
            auto record = common_record<templates::SwapTemplate>(args);
            // Requires a term index: an overnight index code is found by the registry but refused
            // here, with a message saying that it is not a term index.
            record.float_index = index_of_kind<indices::IborIndex>(args.index_code, "a term index");
            finish_record(record, args);
            // The optional has a value by now: float_frequency is a required argument, so its
            // handle is valid and common_args has either filled the field or thrown.
            record.float_frequency = *args.float_frequency;
            new (self) PySwapTemplate{std::move(record)};
        },
        "name"_a.none(), "float_index"_a.none(), "calendar"_a.none(), "fixed_day_count"_a.none(),
        "fixed_frequency"_a.none(), "float_frequency"_a.none(), "business_day_convention"_a.none() = nb::none(),
        "roll"_a.none() = nb::none(), "spot_lag"_a.none() = 0, "payment_lag"_a.none() = 0,
        "end_of_month"_a.none() = false, "date_generation"_a.none() = nb::none(),
        nb::sig("def __init__(self, name: str, float_index: str, calendar: Calendar | str, "
                "fixed_day_count: DayCountFraction | str, fixed_frequency: Frequency | str, "
                "float_frequency: Frequency | str, "
                "business_day_convention: BusinessDayConvention | str | None = None, roll: str | None = None, "
                "spot_lag: int = 0, payment_lag: int = 0, end_of_month: bool = False, "
                "date_generation: str | None = None) -> None"));
    // The term-rate texts are passed because these swaps are dated on the template's own
    // calendars, without the extra closures that the overnight texts describe.
    bind_swap_members(cls, "SwapTemplate", kTermSwapDocs);
    bind_summary(cls, [](const PySwapTemplate& t) -> const templates::SwapTemplate& { return t.value; });
}

// A read-only view of a registry template: there is no constructor and no with_ method, so scripts
// can inspect the conventions but not derive a changed set.
void bind_ZcsTemplate(nb::module_& m) {
    nb::class_<PyZcsTemplate> cls(
        m, "ZcsTemplate",
        "The conventions of a zero-coupon swap: one fixed accrual against a floating side that compounds "
        "term-rate resets, both paid at maturity. Objects come from template_by_code.");
    refuse_construction(cls, "ZcsTemplate", "template_by_code returns one");
    cls.def(
           "to_dict", [](const PyZcsTemplate& self) { return zcs_dict(self.value); },
           nb::sig("def to_dict(self) -> _Document"), "The whole convention set as a dict, each enumeration written as its code and each calendar as "
           "its name.")
        .def_prop_ro(
            "spot_lag", [](const PyZcsTemplate& self) { return self.value.spot_lag.multiplier(); },
            nb::sig("def spot_lag(self) -> int"), "Business days from trade date to effective date.")
        .def_prop_ro(
            "name", [](const PyZcsTemplate& self) { return self.value.name; }, nb::sig("def name(self) -> str"),
            "The template name, its registry code.")
        .def_prop_ro(
            "float_index", [](const PyZcsTemplate& self) { return self.value.float_index.fixing_key; },
            nb::sig("def float_index(self) -> str"),
            "The term index of the floating side, by the key its fixings are kept under (\"EUR-EURIBOR-3M\").")
        .def_prop_ro(
            "float_frequency", [](const PyZcsTemplate& self) { return self.value.float_frequency.code(); },
            nb::sig("def float_frequency(self) -> str"),
            "The frequency code of the floating resets (compounding periods, not payments).")
        .def_prop_ro(
            "fixed_compounding",
            [](const PyZcsTemplate& self) { return std::string(time::code(self.value.fixed_compounding)); },
            nb::sig("def fixed_compounding(self) -> str"),
            "How the fixed accrual compounds: \"Simple\", \"Compounded\" or \"Continuous\".")
        .def("__repr__", [](const PyZcsTemplate& self) {
            return fmt::format("ZcsTemplate({})", core::debug_quote(self.value.name));
        });
    finish_public_class(cls);
}

// One class serves several families, so members that make sense for futures alone return None for
// the rest. A caller can read kind first to know which family it holds.
void bind_ProductTemplate(nb::module_& m) {
    // Generic over the instrument its products build, so that Product(template,
    // tenor).build_in(ctx) is typed; subscripting it at run time is harmless.
    nb::class_<PyProductTemplate> cls(
        m, "ProductTemplate", nb::is_generic(), nb::sig("class ProductTemplate(typing.Generic[_Instrument])"),
        "A registry template of a family without a class of its own (meeting-dated OIS, cross-currency, "
        "credit, deposit, future, FRA, total-return swap, swaption), with its code as given. A meeting-dated OIS, "
        "a swaption on an overnight-index swap, or a cross-currency swap with an overnight leg, starts, rolls and "
        "pays only on its calendars' business days that are also days its overnight index is published. Objects come from template_by_code.");
    refuse_construction(cls, "ProductTemplate", "template_by_code returns one");
    // Makes a getter for one double field of FutureTemplate, given as a pointer to member. The
    // getter captures that pointer by value because it goes on being called long after this
    // function has returned. An empty optional becomes None in Python.
    const auto future_field = [](double templates::FutureTemplate::*field) {
        return [field](const PyProductTemplate& self) -> std::optional<double> {
            const templates::FutureTemplate* future = future_of(self);
            if (future == nullptr) return std::nullopt;
            return (*future).*field;
        };
    };
    cls.def_prop_ro("code", [](const PyProductTemplate& self) { return self.code; },
                    nb::sig("def code(self) -> str"), "The code exactly as it was passed to template_by_code.")
        .def_prop_ro(
            "kind", [](const PyProductTemplate& self) { return std::string(templates::kind(self.value)); },
            nb::sig("def kind(self) -> str"), "The family name of the template (\"xccy\", \"future\", ...).")
        .def_prop_ro("contract_notional", future_field(&templates::FutureTemplate::contract_notional),
                     nb::sig("def contract_notional(self) -> float | None"),
                     "The notional of one contract of a rate-future template; None for other families.")
        .def_prop_ro("contract_accrual", future_field(&templates::FutureTemplate::contract_accrual),
                     nb::sig("def contract_accrual(self) -> float | None"),
                     "The fixed period fraction of one contract of a rate-future template; None for other "
                     "families.")
        .def_prop_ro(
            "price_point_value",
            [](const PyProductTemplate& self) -> std::optional<double> {
                const templates::FutureTemplate* future = future_of(self);
                if (future == nullptr) return std::nullopt;
                // A price move of 1.00 is one percent of notional over the accrual period. With a
                // notional of 1,000,000 and an accrual of 0.25 this gives 1,000,000 x 0.25 x 0.01
                // = 2,500 per contract, so a move of 0.01 is worth 25.
                return future->contract_notional * future->contract_accrual * 0.01;
            },
            nb::sig("def price_point_value(self) -> float | None"),
            "Money per 1.00 of price per contract of a rate-future template (notional x accrual x 0.01); None "
            "for other families.")
        .def("__repr__", [](const PyProductTemplate& self) {
            return fmt::format("ProductTemplate({}, kind={})", core::debug_quote(self.code),
                               templates::kind(self.value));
        });
    finish_public_class(cls);
}

// Exposes no conventions as properties; the repr is where a user sees the two legs. The object is
// meant to be handed to calibration rather than taken apart in Python.
void bind_TenorBasisTemplate(nb::module_& m) {
    nb::class_<PyTenorBasisTemplate> cls(
        m, "TenorBasisTemplate",
        "The conventions of a single-currency float-against-float (tenor basis) swap, as a registry template "
        "for curve calibration (recipe pillars and basis helpers). The product builder refuses tenor-basis "
        "products by design: book one as a `BasisSwap`. Its swaps are dated on each leg's calendar closed also "
        "on the days an overnight index of either leg is not published. Objects come from template_by_code.");
    refuse_construction(cls, "TenorBasisTemplate", "template_by_code returns one");
    cls.def("__repr__", [](const PyTenorBasisTemplate& self) {
        // Shows the stored code in the registry's spelling, then the index codes of the two legs
        // in the order the template holds them.
        return fmt::format("TenorBasisTemplate({}, {} against {})", core::debug_quote(self.code),
                           self.value.first_leg.index_code, self.value.second_leg.index_code);
    });
    finish_public_class(cls);
}

void bind_FxSwapTemplate(nb::module_& m) {
    nb::class_<PyFxSwapTemplate> cls(
        m, "FxSwapTemplate",
        "An FX swap as a calibration pillar: it pins the foreign currency's discount curve against the "
        "collateral currency's. A tenor pillar sits on the far value date of the FX swap of that tenor (spot plus "
        "the tenor on the pair's settlement calendars, as `FxSwap` dates it). Objects come from template_by_code.");
    refuse_construction(cls, "FxSwapTemplate", "template_by_code returns one");
    // Answers from the code stored beside the template, not from the template itself.
    // template_object put the registry's spelling there, so the name may differ in letter case
    // from what the caller typed.
    cls.def_prop_ro("name", [](const PyFxSwapTemplate& self) { return self.code; },
                    nb::sig("def name(self) -> str"), "The template's registry code (\"USD-EUR-FXSWAP\").")
        .def_prop_ro(
            "foreign_ccy", [](const PyFxSwapTemplate& self) { return self.value.foreign_ccy; },
            nb::sig("def foreign_ccy(self) -> str"),
            "The cashflow (foreign) currency whose discount curve the template calibrates.")
        .def_prop_ro(
            "collateral_ccy", [](const PyFxSwapTemplate& self) { return self.value.collateral_ccy; },
            nb::sig("def collateral_ccy(self) -> str"), "The collateral currency the discounting is measured against.")
        .def("__repr__", [](const PyFxSwapTemplate& self) {
            return fmt::format("FxSwapTemplate({}, foreign={}, collateral={})", core::debug_quote(self.code),
                               self.value.foreign_ccy, self.value.collateral_ccy);
        });
    finish_public_class(cls);
}

// Of the classes here that refuse construction, this one also has a with_ method: a market's
// settlement lag can be changed on a copy while its name stays that of the registry row.
void bind_BondTemplate(nb::module_& m) {
    nb::class_<PyBondTemplate> cls(
        m, "BondTemplate",
        "An outright-bond market: the settlement calendar and lag a bond booked from it settles with. Objects "
        "come from template_by_code.");
    refuse_construction(cls, "BondTemplate", "template_by_code returns one");
    cls.def_prop_ro("name", [](const PyBondTemplate& self) { return self.value.name; },
                    nb::sig("def name(self) -> str"), "The template name, its registry code (\"BOND-UST\").")
        .def_prop_ro(
            "settlement_days", [](const PyBondTemplate& self) { return self.value.settlement_days; },
            nb::sig("def settlement_days(self) -> int"), "The settlement lag in business days.")
        .def(
            "with_settlement_days",
            [](const PyBondTemplate& self, nb::handle days) {
                // Accepts whatever supports __index__, so an int or a NumPy integer passes, while
                // the float 2.0 and the string "2" are refused with an error that names the
                // argument and the expected int.
                if (!PyIndex_Check(days.ptr())) raise_not_convertible(days, "days", "int");
                PyBondTemplate copy = self;
                // The conversion to 16 bits sets the documented limits: 65535 is the largest lag
                // accepted, and -1 or 65536 is refused. A failure drops the copy and leaves the
                // original as it was.
                copy.value.settlement_days = index_to_u16(days, "days");
                return copy;
            },
            "days"_a.none(), nb::sig("def with_settlement_days(self, days: int) -> BondTemplate"),
            "A copy settling after days business days (0 to 65535); the calendar is shared.")
        .def("__repr__", [](const PyBondTemplate& self) {
            return fmt::format("BondTemplate({}, settlement_days={})", core::debug_quote(self.value.name),
                               self.value.settlement_days);
        });
    finish_public_class(cls);
}

void bind_template_codes(nb::module_& m) {
    m.def(
        "template_codes",
        [] {
            // A new list is built on each call, so a script may sort or change the result without
            // affecting later calls.
            nb::list rows;
            for (const auto& row : templates::registry::codes()) {
                // The lengths are passed explicitly because the row's texts are given by pointer
                // and size and need not end in a zero byte.
                rows.append(nb::make_tuple(nb::str(row.family.data(), row.family.size()),
                                           nb::str(row.name.data(), row.name.size()),
                                           nb::str(row.code.data(), row.code.size())));
            }
            return rows;
        },
        nb::sig("def template_codes() -> list[tuple[str, str, str]]"),
        "Every built-in template as a (group, name, code) row, in registry order. The credit index families "
        "\"ITRAXX.EUROPE\" and \"CDX.NA.IG\" are accepted by template_by_code but not listed.");
}

// Defines one lookup and registers it several times under the same name. The repeated
// registrations exist for the type stubs, where a literal code then gives the exact class of its
// template.
void bind_template_by_code(nb::module_& m) {
    const auto by_code = [](nb::handle code_obj) {
        // The view is used for the lookup and again to fill in the code of the returned object.
        // template_object copies it into a string wherever it is stored, so no object keeps a view
        // of the argument.
        const std::string_view code = extract_str(code_obj, "code");
        return template_object(code, template_from_code(code));
    };
    // One typed overload per family over its literal codes; every overload is
    // the same call, the first one taking any argument at run time.
    for (const TypedCodeFamily& family : typed_code_families()) {
        // Gives stub lines of the form def template_by_code(code: typing.Literal["A", "B"]) ->
        // OisTemplate. The formatted signature is a temporary that lives until the end of this
        // statement, which covers the whole def call.
        m.def("template_by_code", by_code, "code"_a.none(),
              nb::sig(fmt::format("def template_by_code(code: {}) -> {}", family.literal, family.template_type)
                          .c_str()));
    }
    // Registered after the literal overloads because type checkers take the first overload that
    // matches, and a plain str placed first would hide the precise types. The credit index codes
    // are typed by this overload too, as they are not among the listed families.
    m.def(
        "template_by_code", by_code,
        "code"_a.none(),
        // A code known only at run time (in any letter case) gives the template
        // every family could be: a stub-only base offering the swap families' door.
        nb::sig("def template_by_code(code: str) -> zadezozad._Template"),
        "The template a registry code names (any letter case; the credit index families \"ITRAXX.EUROPE\" "
        "and \"CDX.NA.IG\" only so spelled), as the object of its family's class, or a ProductTemplate for "
        "families without one.");
}

void bind_template_kind(nb::module_& m) {
    m.def(
        "template_kind",
        [](nb::handle code_obj) {
            // Resolves the code in full, exactly as template_by_code does, and then keeps nothing
            // but the family name. It therefore raises the same errors for an unknown code and
            // accepts the two unlisted credit index codes.
            return std::string(templates::kind(template_from_code(extract_str(code_obj, "code"))));
        },
        "code"_a.none(), nb::sig("def template_kind(code: str) -> str"),
        "The family name of the template a code names: \"ois\", \"meeting-ois\", \"irs\", \"zcs\", \"xccy\", "
        "\"fx\", \"credit\", \"deposit\", \"future\", \"fra\", \"tenor-basis\", \"trs\", \"bond\" or "
        "\"swaption\".");
}

}  // namespace zadezozad::py
