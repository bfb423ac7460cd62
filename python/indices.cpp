// The Python view of the rate indices: IndexConvention, and the module
// functions that resolve a registry code to one and register a user index.

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <variant>

#include "enumeration_classes.hpp"
#include "binders.hpp"
#include "calendars.hpp"
#include "core/debug_quote.hpp"
#include "errors.hpp"
#include "indices.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "tenor.hpp"
#include "statics/indices/index_code_hint.hpp"

namespace nb = nanobind;

namespace zadezozad::py {
namespace {

using indices::IborIndex;
using indices::OvernightIndex;

template <class F>
decltype(auto) visit_common(const IndexConvention& c, F&& f) {
    return std::visit([&](const auto& i) -> decltype(auto) { return f(i); }, c.index);
}

// The enumeration arguments take a member only; a code string is a type error.
template <class T>
T member_arg(nb::handle obj, const char* name, const char* class_name) {
    if (!is_vocab_member<T>(obj)) raise_not_convertible(obj, name, class_name);
    return vocab_arg<T>(obj, name);
}

// A business-day lag: a Python int from 0 to 65535. An int outside that range
// is an OverflowError naming the argument and the range; anything else a
// TypeError.
std::uint16_t lag_arg(nb::handle obj, const char* name) {
    // Integers and integer-like objects (numpy integers); floats are refused.
    if (!PyIndex_Check(obj.ptr())) {
        throw nb::type_error(fmt::format("argument '{}': '{}' object cannot be interpreted as an integer",
                                         name, type_qualname(obj))
                                 .c_str());
    }
    return index_to_u16(obj, name);
}

// Arguments are extracted in the order of the signature, so the first bad
// one is the one reported.
IndexConvention make_convention(nb::handle currency_obj, nb::handle day_count,
                                nb::handle fixing_calendar, nb::handle convention,
                                nb::handle is_overnight, nb::handle end_of_month,
                                nb::handle name_obj, nb::handle tenor, nb::handle fixing_lag,
                                nb::handle publication_lag) {
    const std::string currency(extract_str(currency_obj, "currency"));
    const auto dc = member_arg<time::DayCountFraction>(day_count, "day_count", "DayCountFraction");
    calendars::CalendarHandle calendar = calendar_arg(fixing_calendar, "fixing_calendar");
    const auto bdc = member_arg<time::BusinessDayConvention>(convention, "business_day_convention",
                                                             "BusinessDayConvention");
    const bool overnight = extract_bool(is_overnight, "is_overnight");
    const bool eom = extract_bool(end_of_month, "end_of_month");
    const std::string name(extract_str(name_obj, "name"));
    std::optional<time::Period> period;
    if (!tenor.is_none()) {
        if (!holds_instance<time::Period>(tenor)) raise_not_convertible(tenor, "tenor", "Tenor");
        period = nb::cast<time::Period>(tenor);
    }
    const std::uint16_t fix_lag = lag_arg(fixing_lag, "fixing_lag");
    const std::uint16_t pub_lag = lag_arg(publication_lag, "publication_lag");

    if (overnight && period) raise_korvane("an overnight (RFR) index has no tenor; pass tenor=None");
    if (!overnight && !period) raise_korvane("a term (IBOR) index requires a tenor");
    if (period) unwrap(indices::check_term_tenor(*period));
    // A hand-built index keeps its fixings under its own name.
    const auto with_common_fields = [&](auto index) {
        index.name = name;
        index.currency = currency;
        index.fixing_key = name;
        index.fixing_calendar = std::move(calendar);
        index.end_of_month = eom;
        index.business_day_convention = bdc;
        index.day_count = dc;
        return index;
    };
    if (overnight) {
        OvernightIndex index = with_common_fields(OvernightIndex{});
        index.publication_lag = pub_lag;
        return IndexConvention{std::move(index)};
    }
    IborIndex index = with_common_fields(IborIndex{});
    index.tenor = *period;
    index.fixing_lag = fix_lag;
    return IndexConvention{std::move(index)};
}

}  // namespace

void bind_IndexConvention(nb::module_& m) {
    nb::class_<IndexConvention> cls(
        m, "IndexConvention",
        "IndexConvention(currency, day_count, fixing_calendar, business_day_convention, is_overnight, "
        "end_of_month=False, name=\"\", tenor=None, fixing_lag=0, publication_lag=0)\n--\n\n"
        "The conventions of one overnight (RFR) or term (IBOR) rate index.\n\n"
        "A term index needs a tenor and fixes fixing_lag business days before its period starts; an "
        "overnight index has no tenor and is published publication_lag business days after its "
        "observation day. Build one by hand, or resolve a registry code with index_convention().");
    cls.def(
           "__init__",
           [](IndexConvention* self, nb::handle currency, nb::handle day_count,
              nb::handle fixing_calendar, nb::handle business_day_convention, nb::handle is_overnight,
              nb::handle end_of_month, nb::handle name, nb::handle tenor, nb::handle fixing_lag,
              nb::handle publication_lag) {
               new (self) IndexConvention(make_convention(currency, day_count, fixing_calendar,
                                                          business_day_convention, is_overnight,
                                                          end_of_month, name, tenor, fixing_lag,
                                                          publication_lag));
           },
           // None reaches the body too, so that each argument is refused by
           // name in signature order; only tenor accepts it.
           nb::arg("currency").none(), nb::arg("day_count").none(), nb::arg("fixing_calendar").none(),
           nb::arg("business_day_convention").none(), nb::arg("is_overnight").none(),
           nb::arg("end_of_month").none() = false, nb::arg("name").none() = "",
           nb::arg("tenor").none() = nb::none(), nb::arg("fixing_lag").none() = 0,
           nb::arg("publication_lag").none() = 0,
           nb::sig("def __init__(self, currency: str, day_count: DayCountFraction, fixing_calendar: Calendar, "
                   "business_day_convention: BusinessDayConvention, is_overnight: bool, "
                   "end_of_month: bool = False, name: str = '', tenor: Tenor | None = None, "
                   "fixing_lag: int = 0, publication_lag: int = 0) -> None"))
        .def_prop_ro(
            "currency", [](const IndexConvention& c) { return visit_common(c, [](const auto& i) { return i.currency; }); },
            nb::sig("def currency(self) -> str"), "The currency text, as given.")
        .def_prop_ro(
            "day_count",
            [](const IndexConvention& c) {
                return vocab_member(visit_common(c, [](const auto& i) { return i.day_count; }));
            },
            nb::sig("def day_count(self) -> DayCountFraction"), "The day count of the rate's accruals.")
        .def_prop_ro(
            "fixing_calendar",
            [](const IndexConvention& c) {
                return calendar_object(visit_common(c, [](const auto& i) { return i.fixing_calendar; }));
            },
            nb::sig("def fixing_calendar(self) -> Calendar"), "The calendar the rate fixes on.")
        .def_prop_ro(
            "business_day_convention",
            [](const IndexConvention& c) {
                return vocab_member(visit_common(c, [](const auto& i) { return i.business_day_convention; }));
            },
            nb::sig("def business_day_convention(self) -> BusinessDayConvention"),
            "How the rate's period dates roll onto business days.")
        .def_prop_ro(
            "end_of_month",
            [](const IndexConvention& c) { return visit_common(c, [](const auto& i) { return i.end_of_month; }); },
            nb::sig("def end_of_month(self) -> bool"), "Whether period ends stick to month ends.")
        .def_prop_ro(
            "is_overnight", [](const IndexConvention& c) { return c.index.index() == 0; },
            nb::sig("def is_overnight(self) -> bool"), "True for an overnight (RFR) index.")
        .def_prop_ro(
            "tenor",
            [](const IndexConvention& c) -> nb::object {
                if (const auto* term = std::get_if<IborIndex>(&c.index)) return tenor_object(term->tenor);
                return nb::none();
            },
            nb::sig("def tenor(self) -> Tenor | None"), "The term of a term index; None for an overnight index.")
        .def_prop_ro(
            "fixing_lag",
            [](const IndexConvention& c) -> std::uint16_t {
                const auto* term = std::get_if<IborIndex>(&c.index);
                return term ? term->fixing_lag : 0;
            },
            nb::sig("def fixing_lag(self) -> int"),
            "Business days from fixing to period start; 0 for an overnight index.")
        .def_prop_ro(
            "publication_lag",
            [](const IndexConvention& c) -> std::uint16_t {
                const auto* overnight = std::get_if<OvernightIndex>(&c.index);
                return overnight ? overnight->publication_lag : 0;
            },
            nb::sig("def publication_lag(self) -> int"),
            "Business days from observation to publication; 0 for a term index.")
        .def("__repr__", [](const IndexConvention& c) {
            // The currency text is the user's own: Python's repr quotes and escapes it.
            const std::string& text = visit_common(c, [](const auto& i) -> const std::string& { return i.currency; });
            const nb::str currency(text.data(), text.size());
            return fmt::format("IndexConvention(currency={}, kind='{}')", nb::repr(currency).c_str(),
                               c.index.index() == 0 ? "overnight" : "ibor");
        });
    finish_public_class(cls);
}

IndexConvention index_convention_of(std::string_view code) {
    auto index = indices::registry::lookup(code);
    if (!index) {
        unwrap(indices::registry::checked_code(code));  // says why it can be no code
        raise_korvane(fmt::format("unknown index code: {}", core::debug_quote(code)) +
                      indices::registry::unknown_code_hint(code));
    }
    if (auto* overnight = std::get_if<OvernightIndex>(&*index)) return IndexConvention{std::move(*overnight)};
    if (auto* term = std::get_if<IborIndex>(&*index)) return IndexConvention{std::move(*term)};
    raise_korvane(fmt::format("index {} is not an interest-rate index", core::debug_quote(code)));
}

void bind_index_convention(nb::module_& m) {
    m.def(
        "index_convention",
        [](const std::string& code) { return index_convention_of(code); },
        nb::arg("code"), nb::sig("def index_convention(code: str) -> IndexConvention"),
        "The conventions of the overnight or term index that a registry code names (\"USD-SOFR\", "
        "\"EUR-EURIBOR-3M\", any letter case, surrounding blanks ignored); user registrations come first.");
}

void bind_register_index(nb::module_& m) {
    m.def(
        "register_index",
        [](const std::string& code, const IndexConvention& convention, nb::handle replace) {
            const bool overwrite = extract_bool(replace, "replace");
            indices::AnyIndex index = std::visit([](const auto& i) { return indices::AnyIndex{i}; },
                                                 convention.index);
            unwrap(indices::registry::register_index(code, std::move(index), overwrite));
        },
        nb::arg("code"), nb::arg("convention"), nb::arg("replace") = false,
        nb::sig("def register_index(code: str, convention: IndexConvention, replace: bool = False) -> None"),
        "Registers a user index under a code (any letter case, trimmed of blanks, at most 64 characters) "
        "for the rest of the process; every later lookup of that code finds it, and its fixings are kept "
        "under the code as first registered (registered again in another spelling, it keeps them), or, under the "
        "code of a built-in index of the same kind (overnight or term), under that index's fixing key, so the "
        "fixings already stored for the code still read. A built-in or already registered code is refused unless "
        "replace=True; a code that is another index's fixing key in any spelling (an FX pair's \"FX-EURUSD\", or "
        "a built-in code such as TRY-TLREF or EUR-EURIBOR-3M for an index of another kind) is refused always.");
}

}  // namespace zadezozad::py
