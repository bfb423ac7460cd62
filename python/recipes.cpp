// The curve-recipe classes: the authoring language of CurveRecipe, the
// read-back rows of RecipePillar, the recipe book CurveRecipes with its
// document, and the module functions over the built-in recipes.

#include "recipes.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <string_view>

#include "enumeration_classes.hpp"
#include "binders.hpp"
#include "convert.hpp"
#include "core/debug_quote.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "documents.hpp"
#include "errors.hpp"
#include "marketdata.hpp"
#include "quote_rows.hpp"
#include "analytics/valuable.hpp"
#include "products/market_data/recipe_market_data.hpp"
#include "statics/recipes/builtin_recipes.hpp"
#include "statics/recipes/pillar_family.hpp"
#include "statics/recipes/recipe_authoring.hpp"
#include "statics/recipes/recipe_book_document.hpp"
#include "statics/time/siphash.hpp"
#include "value_args.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {

using recipes::CurveRecipe;
using recipes::CurveRecipes;
namespace authoring = recipes::authoring;
namespace book = recipes::book;

// Flattens a pillar into plain texts for Python. The pillar does not know its projection index, so
// the caller passes it: discount_rows gives none, projection_pillars gives the name it looked up.
// The window end stays empty unless the pillar has one.
PyRecipePillar PyRecipePillar::from_pillar(const recipes::RecipePillar& pillar, std::optional<std::string> index) {
    return PyRecipePillar{pillar.kind,
                          pillar.curve_id,
                          recipes::locator_str(pillar.locator),
                          pillar.whole_strip,
                          std::move(index),
                          pillar.window_end ? std::optional<std::string>(pillar.window_end->to_string()) : std::nullopt};
}

// SipHash-1-3 under zero keys over the six fields: texts as their bytes and
// 0xFF, the flag as one byte, an optional field as a 64-bit discriminant and
// then its text. The same rows hash alike in every process.
std::uint64_t PyRecipePillar::stable_hash() const {
    // The fields are laid out in one byte buffer that is hashed once at the end. Their order and
    // encoding are part of the result, so reordering the calls below changes each hash.
    std::vector<std::uint8_t> bytes;
    // The closing 0xFF cannot occur in UTF-8 text, so it marks where a field ends. Without it
    // "ab","c" and "a","bc" would give the same bytes; with it they are 61 62 FF 63 FF and 61 FF
    // 62 63 FF.
    const auto text = [&](const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0xff);
    };
    const auto optional_text = [&](const std::optional<std::string>& s) {
        // The discriminant is written low byte first, whatever the machine's own byte order. An
        // absent field is eight zero bytes; a present empty text is 01, seven zeros and FF. The
        // two therefore give different input to the hash.
        const std::uint64_t discriminant = s ? 1 : 0;
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(discriminant >> (8 * i)));
        if (s) text(*s);
    };
    text(kind);
    text(curve_id);
    text(locator);
    bytes.push_back(whole_strip ? 1 : 0);
    optional_text(index);
    optional_text(window_end);
    return time::detail::siphash<1, 3>(0, 0, bytes);
}

namespace {

// An invalid handle, meaning no object at all, and Python's None both count as "no date". Anything
// else must convert, and errors carry the argument name given by the caller.
std::optional<Date> optional_date(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || obj.is_none()) return std::nullopt;
    return date_arg(obj, name);
}

// A sequence of str; a bare str is refused, since its letters are no tenors.
std::vector<std::string> tenor_texts(nb::handle obj) {
    if (PyUnicode_Check(obj.ptr()) || !PySequence_Check(obj.ptr())) {
        raise_not_convertible(obj, "tenors", "Sequence[str]");
    }
    std::vector<std::string> texts;
    // Each text is copied into a std::string, so the result does not depend on the Python items
    // staying alive. One item that is not a str raises for the whole list.
    for (nb::handle item : nb::iter(obj)) texts.emplace_back(extract_str(item, "tenors"));
    return texts;
}

// Accepts either one locator or an iterable of them and always returns a list for the authoring
// call. The inner helper converts a single item through parse_meeting_locator.
std::vector<authoring::MeetingLocator> meeting_locators(nb::handle obj) {
    const auto one = [](nb::handle item) -> authoring::MeetingLocator {
        // The parser returns this namespace's own MeetingWindow, while the authoring layer has a
        // separate type of that name. Windows are rebuilt field by field; the other alternatives
        // pass through unchanged.
        return std::visit(
            [](const auto& value) -> authoring::MeetingLocator {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, MeetingWindow>) return authoring::MeetingWindow{value.start, value.end};
                else return value;
            },
            parse_meeting_locator(item));
    };
    // Single values are picked out before iterating, because a str is iterable: "2026-03-18" must
    // be one locator, not ten characters. A bare tuple is not treated as single, so (start, end)
    // is read as two separate locators and one window has to be written [(start, end)].
    if (nb::isinstance(obj, nb::handle(reinterpret_cast<PyObject*>(python_date_type()))) || PyLong_Check(obj.ptr()) ||
        PyUnicode_Check(obj.ptr())) {
        return {one(obj)};
    }
    std::vector<authoring::MeetingLocator> locators;
    for (nb::handle item : nb::iter(obj)) locators.push_back(one(item));
    return locators;
}

// Reads explicit turn windows. Each item must be a real tuple of exactly two dates; a two-element
// list is refused with the same message as a tuple of the wrong length.
std::vector<authoring::MeetingWindow> turn_windows(nb::handle spec) {
    std::vector<authoring::MeetingWindow> windows;
    for (nb::handle item : nb::iter(spec)) {
        if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 2) {
            raise_korvane("explicit turn windows must be (start, end) pairs");
        }
        const Date start = date_arg(PyTuple_GET_ITEM(item.ptr(), 0));
        windows.push_back({start, date_arg(PyTuple_GET_ITEM(item.ptr(), 1))});
    }
    return windows;
}

// Builds a new list on each read, so a caller who edits the list does not change the recipe. The
// rows carry no index, which marks them as discount rows.
nb::list discount_rows(const CurveRecipe& r) {
    nb::list rows;
    for (const auto& pillar : r.discount) rows.append(nb::cast(PyRecipePillar::from_pillar(pillar, std::nullopt)));
    return rows;
}

// The emptiness test is needed because all_of is true for an empty range: a recipe without
// discount pillars would otherwise report itself as FX-implied and as fixed-float cross-currency
// at once.
bool all_of_kind(const CurveRecipe& r, std::string_view kind) {
    return !r.discount.empty() &&
           std::all_of(r.discount.begin(), r.discount.end(), [&](const auto& p) { return p.kind == kind; });
}

std::string key_text(const recipes::CollateralSpec& key) { return key.to_string(); }

// Turns "no recipe for this key" into a Python error, so resolve and the single-recipe exports
// share one message. The recipe is moved out of the local result, which is not used again.
CurveRecipe resolved(const CurveRecipes& self, const recipes::CollateralSpec& key) {
    auto recipe = self.resolve(key);
    if (!recipe) raise_korvane(fmt::format("no curve recipe registered for {}", key_text(key)));
    return std::move(*recipe);
}

// Cross keys of a book's Python document are tuples: lists become tuples.
nb::object with_tuple_keys(nb::object document) {
    // Changes the entries in place and returns the same document. A key ["USD", "EUR"] becomes
    // ("USD", "EUR"), the form the book's methods take; an own-currency key is a str and stays as
    // it is.
    nb::list entries = nb::borrow<nb::list>(document["recipes"]);
    for (nb::handle entry : entries) {
        nb::object key = entry["key"];
        if (PyList_Check(key.ptr())) entry["key"] = nb::tuple(key);
    }
    return document;
}

// Works in three stages: text to tree, tree to a plain record, record to book. The first two
// report errors against the JSON text, which is why json is kept and passed to json_error_text;
// the last has no text position to give and goes through unwrap.
CurveRecipes book_from_json(nb::handle text) {
    const std::string_view json = extract_str(text, "text");
    auto tree = core::read_json(json);
    if (!tree) raise_korvane(core::json_error_text(json, tree.error()));
    auto dto = book::read_book(*tree, core::doc::Source::Json);
    // This stage fails on JSON that parses but does not have the form of a recipe book.
    if (!dto) raise_korvane(core::json_error_text(json, dto.error()));
    return unwrap(book::book_from_dto(*dto));
}

// The same path for a Python mapping, joining the JSON one at read_book. The Source argument tells
// the reader which kind of input it has, and unwrap_doc raises its errors since there is no source
// text to point into.
CurveRecipes book_from_python(nb::handle data) {
    const core::DocValue tree = document_from_python(data);
    return unwrap(book::book_from_dto(unwrap_doc(book::read_book(tree, core::doc::Source::Python))));
}

}  // namespace

void bind_RecipePillar(nb::module_& m) {
    nb::class_<PyRecipePillar> cls(m, "RecipePillar",
                                   "One read-back row of a recipe pillar: its quote family, curve key, locator, "
                                   "whole-strip flag, projection index (None on discount rows) and window end.");
    // Rows are a read-back view, so Python cannot make one; the text passed here tells the user
    // where rows come from.
    refuse_construction(cls, "RecipePillar", "CurveRecipe.discount_pillars and CurveRecipe.projection_pillars list "
                             "them");
    cls.def_prop_ro("kind", [](const PyRecipePillar& p) { return p.kind; }, "The quote family (\"OIS\", ...).")
        .def_prop_ro("curve_id", [](const PyRecipePillar& p) { return p.curve_id; },
                     "The template code, or the FX pair of an FX family.")
        .def_prop_ro("locator", [](const PyRecipePillar& p) { return p.locator; },
                     "A tenor (\"2Y\") or an ISO date; for a step pillar the window start.")
        .def_prop_ro("whole_strip", [](const PyRecipePillar& p) { return p.whole_strip; },
                     "Whether the pillar's segment is fetched as a whole vendor strip.")
        .def_prop_ro("index", [](const PyRecipePillar& p) { return p.index; },
                     "The projection index of a projection row; None on discount rows.")
        .def_prop_ro("window_end", [](const PyRecipePillar& p) { return p.window_end; },
                     "The window end of a step pillar as an ISO date; None otherwise.")
        .def("__repr__",
             [](const PyRecipePillar& p) {
                 // The index is printed only for projection rows. The window end is not printed,
                 // so two step pillars with the same start and different ends look alike here
                 // though their hashes are fed different bytes.
                 return fmt::format("RecipePillar(kind={}, curve_id={}, locator={}, whole_strip={}{})",
                                    core::debug_quote(p.kind), core::debug_quote(p.curve_id),
                                    core::debug_quote(p.locator), p.whole_strip ? "True" : "False",
                                    p.index ? fmt::format(", index={}", core::debug_quote(*p.index)) : "");
             })
        .def("__hash__",
             [](const PyRecipePillar& p) {
                 // CPython reserves -1 as the error return of a hash function, so that one value
                 // is moved to -2, as Python's own types do. Every other value is passed on
                 // unchanged.
                 const auto h = static_cast<Py_hash_t>(p.stable_hash());
                 return h == -1 ? Py_hash_t{-2} : h;
             })
        .def("__eq__",
             [](const PyRecipePillar& p, nb::handle other) {
                 // The type test comes first and guards the cast: comparing with an object of
                 // another type answers False instead of raising.
                 return holds_instance<PyRecipePillar>(other) && p == nb::cast<const PyRecipePillar&>(other);
             })
        .def("__ne__", [](const PyRecipePillar& p, nb::handle other) {
            // Written as the exact negation of __eq__, so a change to one has to be made in the
            // other as well.
            return !(holds_instance<PyRecipePillar>(other) && p == nb::cast<const PyRecipePillar&>(other));
        });
    finish_public_class(cls);
}

// What template_code takes: a code, or a template object of a family a recipe pillar names (or one
// template_by_code gave for a code known only at run time).
constexpr std::string_view kTemplateArg =
    "str | OisTemplate | SwapTemplate | TenorBasisTemplate | FxSwapTemplate | BondTemplate | zadezozad._Template";

void bind_CurveRecipe(nb::module_& m) {
    // The class text opens with a call signature, a "--" line and a blank line. CPython reads that
    // form as the text signature and shows only what follows as the docstring, so the layout must
    // be kept.
    nb::class_<CurveRecipe> cls(
        m, "CurveRecipe",
        "CurveRecipe(currency)\n--\n\n"
        "How the curves of one currency are built, written without quotes: the instruments that pin the discount "
        "curve and how each projection index is sourced. Every authoring method returns a new recipe.");
    // For an __init__ bound this way nanobind hands over raw storage, and the lambda has to
    // construct the object in it with placement new. Plain assignment to *self would work on an
    // object that does not exist yet.
    cls.def(
        "__init__",
        [](CurveRecipe* self, nb::handle currency) {
            new (self) CurveRecipe(CurveRecipe::for_currency(std::string(extract_str(currency, "currency"))));
        },
        "currency"_a.none(), nb::sig("def __init__(self, currency: str) -> None"));
    // The template code alone decides how the locators are read: its quote family is inferred
    // first, then one of two authoring calls is made. The recipe is taken by const reference, and
    // the extended one comes back as a new value.
    cls.def(
        "discount",
        [](const CurveRecipe& r, nb::handle curve, nb::handle locators, nb::handle as_of) {
            // Converted ahead of the branch, so an as_of that is no date is refused for every
            // template, although only the meeting-OIS call receives it.
            const std::optional<Date> date = optional_date(as_of, "as_of");
            const std::string code = template_code(curve);
            const std::string kind(unwrap(recipes::inferred_family(code)));
            // Meeting templates need their own reader because they accept ordinals and (start,
            // end) windows; other families go through locator_args.
            if (kind == "MeetingOis") {
                return unwrap(authoring::with_meeting_discount(r, code, meeting_locators(locators), date));
            }
            return unwrap(authoring::with_discount(r, code, locator_args(locators)));
        },
        "curve"_a.none(), "locators"_a.none(), nb::kw_only(), "as_of"_a.none() = nb::none(),
        nb::sig(fmt::format("def discount(self, curve: {}, locators: str | datetime.date | int | "
                            "collections.abc.Iterable[str | datetime.date | int | tuple[datetime.date | str, "
                            "datetime.date | str]], *, as_of: datetime.date | None = None) -> CurveRecipe",
                            kTemplateArg)
                    .c_str()),
        "Appends discount pillars of the template's quote family at the locators (tenors, dates or IMM contract "
        "labels); a meeting-OIS template takes meeting ordinals (with as_of), meeting dates or (start, end) windows.");
    cls.def(
        "turns",
        [](const CurveRecipe& r, nb::handle spec, nb::handle through, nb::handle as_of) {
            // The horizon is a view into the Python str, not a copy. That holds because the caller
            // keeps the argument alive during the call.
            std::optional<std::string_view> horizon;
            if (through.is_valid() && !through.is_none()) horizon = extract_str(through, "through");
            const std::optional<Date> date = optional_date(as_of, "as_of");
            // The type of spec picks the form. A str is a period name and uses through and as_of;
            // anything else is walked as explicit windows, which carry their own dates, so neither
            // of the two is passed on.
            if (PyUnicode_Check(spec.ptr())) {
                return unwrap(authoring::with_named_turns(r, extract_str(spec, "spec"), horizon, date));
            }
            return unwrap(authoring::with_turn_windows(r, turn_windows(spec)));
        },
        "spec"_a.none(), "through"_a.none() = nb::none(), nb::kw_only(), "as_of"_a.none() = nb::none(),
        nb::sig("def turns(self, spec: str | collections.abc.Iterable[tuple[datetime.date | str, datetime.date | "
                "str]], through: str | None = None, *, as_of: datetime.date | None = None) -> CurveRecipe"),
        "Appends funding-turn window pillars on the recipe's meeting-OIS template: a named period (\"YearEnd\", "
        "\"QuarterEnd\") up to as_of + through, or explicit (start, end) windows. A turn's quote lies on its own "
        "days; the days around it keep the level the next pillar sets, however many turns share a segment. Each "
        "turn pillar is quoted by the row (\"Turn\", \"\", start, rate) — an empty curve id and the window's start "
        "date as an ISO text, e.g. (\"Turn\", \"\", \"2026-12-31\", 0.055); `discount_pillars` lists them (kind "
        "\"Turn\", `locator` the start).");
    cls.def(
        "projection",
        [](const CurveRecipe& r, nb::handle index, nb::handle curve, nb::handle locators) {
            // Arguments are converted in the order written, index before curve before locators, so
            // when several are bad the error names the first of them. The index text goes on as
            // given; with_projection decides whether it suits the template.
            const std::string_view name = extract_str(index, "index");
            const std::string code = template_code(curve);
            return unwrap(authoring::with_projection(r, name, code, locator_args(locators)));
        },
        "index"_a.none(), "curve"_a.none(), "locators"_a.none(),
        nb::sig(fmt::format("def projection(self, index: str, curve: {}, locators: str | datetime.date | "
                            "collections.abc.Iterable[str | datetime.date]) -> CurveRecipe",
                            kTemplateArg)
                    .c_str()),
        "Appends own forward pillars of a projection index; a self-discounting index stays self-discounting. A "
        "tenor-basis template's pillars build the curve of `index`, which must be one of its legs' indices, "
        "reading the other leg's curve (calibrated in the recipe, self-discounting, or a peer); the index's pillars "
        "of every kind build its one curve.");
    cls.def(
        "self_discounting",
        [](const CurveRecipe& r, nb::handle index) {
            // Works on a copy, so the recipe the method was called on stays unchanged. Unlike the
            // other authoring calls the result is not unwrapped: with_telescoping_projection
            // returns the recipe directly and not a result that may hold an error.
            return CurveRecipe(r).with_telescoping_projection(std::string(extract_str(index, "index")));
        },
        "index"_a.none(), nb::sig("def self_discounting(self, index: str) -> CurveRecipe"),
        "Makes the index project off the recipe's discount curve, dropping any own pillars.");
    cls.def(
        "discount_strip",
        [](const CurveRecipe& r, nb::handle curve, nb::handle tenors) {
            // template_code accepts both a code and a template object and reduces them to the
            // code, so the authoring layer deals with text only.
            const std::string code = template_code(curve);
            return unwrap(authoring::with_discount_strip(r, code, tenor_texts(tenors)));
        },
        "curve"_a.none(), "tenors"_a.none(),
        nb::sig(fmt::format("def discount_strip(self, curve: {}, tenors: Sequence[str]) -> CurveRecipe", kTemplateArg)
                    .c_str()),
        "Appends whole-strip discount pillars at the tenors.");
    cls.def(
        "fx_implied_discount",
        [](const CurveRecipe& r, nb::handle pair, nb::handle tenors) {
            // An FX pair is no template, so it is read as plain text and not through template_code
            // as in the neighbouring strip methods.
            const std::string_view text = extract_str(pair, "pair");
            return unwrap(authoring::with_fx_implied_discount(r, text, tenor_texts(tenors)));
        },
        "pair"_a.none(), "tenors"_a.none(),
        nb::sig("def fx_implied_discount(self, pair: str, tenors: Sequence[str]) -> CurveRecipe"),
        "Replaces the discount pillars by an FX-forward strip on the pair.");
    cls.def(
        "fixed_float_xccy_discount",
        [](const CurveRecipe& r, nb::handle code, nb::handle tenors) {
            const std::string template_text = template_code(code);
            return unwrap(authoring::with_fixed_float_xccy_discount(r, template_text, tenor_texts(tenors)));
        },
        "code"_a.none(), "tenors"_a.none(),
        nb::sig(fmt::format("def fixed_float_xccy_discount(self, code: {}, tenors: Sequence[str]) -> CurveRecipe",
                            kTemplateArg)
                    .c_str()),
        "Replaces the discount pillars by a fixed-float cross-currency strip.");
    cls.def(
        "triangulated_discount",
        [](const CurveRecipe& r, nb::handle via) {
            // The hub is passed as text and any refusal comes back through unwrap. Whether the
            // hub's own curves can be found is a matter of the book, which this recipe does not
            // know.
            return unwrap(authoring::with_triangulated_discount(r, extract_str(via, "via")));
        },
        "via"_a.none(), nb::sig("def triangulated_discount(self, via: str) -> CurveRecipe"),
        "Derives the discount through the hub currency `via` instead of from pillars.");
    // The read-only views below copy out of the recipe. Values that Python changes after reading
    // them have no effect on it.
    cls.def_prop_ro("currency", [](const CurveRecipe& r) { return r.currency; }, "The recipe's currency, as written.")
        .def_prop_ro("discount_pillars", &discount_rows, nb::sig("def discount_pillars(self) -> list[RecipePillar]"),
                     "The discount pillars in declaration order.")
        .def_prop_ro(
            "projection_indices",
            [](const CurveRecipe& r) {
                // Only the names are collected, whatever the source behind each one;
                // projection_topology tells the two sorts apart.
                std::vector<std::string> names;
                for (const auto& [index, source] : r.projection) names.push_back(index);
                return names;
            },
            "The projection indices in byte order.")
        .def_prop_ro(
            "projection_topology",
            [](const CurveRecipe& r) {
                nb::list rows;
                // Reduces each entry to one of two words: an index with its own pillars is
                // "own_forward", one that reads the discount curve is "telescoping".
                for (const auto& entry : r.projection_topology()) {
                    rows.append(nb::make_tuple(entry.index, entry.own_forward ? "own_forward" : "telescoping"));
                }
                return rows;
            },
            nb::sig("def projection_topology(self) -> list[tuple[str, str]]"),
            "(index, \"telescoping\" or \"own_forward\") per projection index, in byte order.")
        .def_prop_ro("is_fx_implied", [](const CurveRecipe& r) { return all_of_kind(r, "FxForward"); },
                     "Whether every discount pillar (at least one) is an FX forward.")
        .def_prop_ro("is_fixed_float_xccy", [](const CurveRecipe& r) { return all_of_kind(r, "FixedFloatXccy"); },
                     "Whether every discount pillar (at least one) is a fixed-float cross-currency swap.")
        .def_prop_ro("is_triangulated", [](const CurveRecipe& r) { return r.triangulated.has_value(); },
                     "Whether the discount is triangulated through a hub currency.")
        .def_prop_ro("triangulated_via", [](const CurveRecipe& r) { return r.triangulated; },
                     "The hub currency of a triangulated discount, or None.")
        .def(
            "telescopes",
            [](const CurveRecipe& r, nb::handle index) {
                // Both conditions are needed: an index that is not filed and one that has its own
                // pillars answer False alike. Use projection_pillars to tell them apart.
                const auto it = r.projection.find(extract_str(index, "index"));
                return it != r.projection.end() && std::holds_alternative<recipes::TelescopingSource>(it->second);
            },
            "index"_a.none(), nb::sig("def telescopes(self, index: str) -> bool"),
            "Whether the entry filed under exactly the text `index` telescopes (projects off the recipe's discount "
            "curve). The lookup reads the text as filed, which `projection_indices` lists: the built-in recipes "
            "file each index under its fixing key (\"SOFR\", \"ESTR\", \"EUR-EURIBOR-3M\"), so on the USD one "
            "`telescopes(\"SOFR\")` is True and `telescopes(\"USD-SOFR\")` False. Any other text answers False.")
        .def(
            "projection_pillars",
            [](const CurveRecipe& r, nb::handle index) -> nb::object {
                // Has three outcomes: None when nothing is filed under the name, an empty list
                // when the entry telescopes, and the rows otherwise. Callers should test for None
                // itself, since an empty list is false in Python too.
                const std::string_view name = extract_str(index, "index");
                const auto it = r.projection.find(name);
                if (it == r.projection.end()) return nb::none();
                nb::list rows;
                if (const auto* own = std::get_if<std::vector<recipes::RecipePillar>>(&it->second)) {
                    for (const auto& pillar : *own) {
                        rows.append(nb::cast(PyRecipePillar::from_pillar(pillar, std::string(name))));
                    }
                }
                return rows;
            },
            "index"_a.none(), nb::sig("def projection_pillars(self, index: str) -> list[RecipePillar] | None"),
            "The pillars of the entry filed under exactly the text `index`, read as `telescopes` reads it (on the "
            "built-in USD recipe \"SOFR\", not \"USD-SOFR\"): an empty list when it telescopes, None when no "
            "entry is filed under that text.")
        .def(
            "market_data_request",
            [](const CurveRecipe& r, nb::handle valuation_date, nb::handle recipes) {
                // Called for its check alone: a value that is no date raises, and the date does
                // not enter the request, which is built from the recipe and the book.
                date_arg(valuation_date, "valuation_date");
                const CurveRecipes book = curve_recipes_arg(recipes);
                return unwrap(products::recipe_market_data(r, book));
            },
            "valuation_date"_a.none(), "recipes"_a.none() = nb::none(),
            nb::sig("def market_data_request(self, valuation_date: datetime.date, recipes: CurveRecipes | None = "
                    "None) -> MarketDataRequest"),
            "The quotes, strips and FX pairs this recipe needs to build its curves on its own (the funding curve "
            "of an FX-implied or fixed-float cross-currency discount from `recipes`).")
        .def(
            "calibrate",
            [](const CurveRecipe& r, nb::handle reference_date, nb::handle quotes, nb::handle interp,
               nb::handle recipes, nb::handle jacobian) {
                const Date reference = date_arg(reference_date, "reference_date");
                // curve_recipes_arg returns a copy, so filing this recipe in it leaves the
                // caller's book as it was. It is not const for the same reason: the insert below
                // changes it.
                CurveRecipes book = curve_recipes_arg(recipes);
                const bool want_jacobian = extract_bool(jacobian, "jacobian");
                // The recipe is filed under its currency's cash key and that same currency is then
                // passed as the collateral. A EUR recipe is filed under EUR and calibrate_curves
                // resolves EUR, so it finds this recipe and not the built-in one. The two must
                // stay in step.
                unwrap(book.insert(recipes::CollateralSpec::cash(r.currency), r));
                // Goes through the Python module instead of calling the C++ function, so the book
                // has to be wrapped as a Python object; it is moved in since it is not needed
                // afterwards. Quotes and interp are passed on untouched and are checked by
                // calibrate_curves.
                nb::object calibrate_curves = nb::module_::import_("zadezozad").attr("calibrate_curves");
                return calibrate_curves(r.currency, reference, quotes, interp, nb::cast(std::move(book)),
                                        "jacobian"_a = want_jacobian);
            },
            "reference_date"_a.none(), "quotes"_a.none(), nb::kw_only(), "interp"_a.none() = nb::none(),
            "recipes"_a.none() = nb::none(), "jacobian"_a.none() = false,
            nb::sig("def calibrate(self, reference_date: datetime.date, quotes: Sequence[zadezozad._QuoteRow], *, interp: "
                    "Interpolation | str | None = None, recipes: CurveRecipes | None = None, jacobian: bool = False) "
                    "-> CalibratedCurves | tuple[CalibratedCurves, CalibrationJacobian | None]"),
            "Calibrates this recipe, filed under its currency's own key over `recipes` (a copy), from quote rows: "
            "calibrate_curves on that book.")
        .def("__repr__", [](const CurveRecipe& r) {
            // Shows the number of pillars and indices, not their contents, to stay on one line.
            // The hub is added only for a triangulated recipe.
            return fmt::format("CurveRecipe(currency={}, discount_pillars={}, projection_indices={}{})",
                               core::debug_quote(r.currency), r.discount.size(), r.projection.size(),
                               r.triangulated ? fmt::format(", via={}", core::debug_quote(*r.triangulated)) : "");
        });
    finish_public_class(cls);
}

// Exposes the request as plain lists of tuples. Each property builds its list anew from the C++
// object, so the order is the one the object keeps and edits in Python do not reach it.
void bind_MarketDataRequest(nb::module_& m) {
    using products::MarketDataRequest;
    nb::class_<MarketDataRequest> cls(m, "MarketDataRequest",
                                      "The market data a recipe or a product needs: quote keys, fixings, FX pairs and "
                                      "whole strips, each list in first-insertion order without repeats.");
    refuse_construction(cls, "MarketDataRequest", "Product.market_data_request, Book.market_data_request and "
                             "CurveRecipe.market_data_request return one");
    cls.def_prop_ro(
           "quotes",
           [](const MarketDataRequest& r) {
               // The locator is turned into text with the same function RecipePillar uses, so the
               // two can be compared directly.
               nb::list rows;
               for (const auto& q : r.quotes()) {
                   rows.append(nb::make_tuple(q.currency, q.collateral, q.type, q.curve_id,
                                              recipes::locator_str(q.locator), q.whole_strip));
               }
               return rows;
           },
           nb::sig("def quotes(self) -> list[tuple[str, str, str, str, str, bool]]"),
           "(currency, collateral, type, curve_id, locator, whole_strip) per quote key.")
        .def_prop_ro(
            "fixings",
            [](const MarketDataRequest& r) {
                nb::list rows;
                for (const auto& f : r.fixings()) rows.append(nb::make_tuple(f.index, f.date));
                return rows;
            },
            nb::sig("def fixings(self) -> list[tuple[str, datetime.date]]"), "(index, date) per past fixing needed.")
        .def_prop_ro(
            "fx",
            [](const MarketDataRequest& r) {
                nb::list rows;
                for (const auto& pair : r.fx()) rows.append(nb::make_tuple(pair.from, pair.to));
                return rows;
            },
            nb::sig("def fx(self) -> list[tuple[str, str]]"), "(from, to) per FX pair needed.")
        .def_prop_ro(
            "strips",
            [](const MarketDataRequest& r) {
                nb::list rows;
                for (const auto& strip : r.strips()) rows.append(nb::make_tuple(strip.type, strip.curve_id));
                return rows;
            },
            nb::sig("def strips(self) -> list[tuple[str, str]]"), "(type, curve_id) per whole strip needed.")
        .def_prop_ro(
            "currencies",
            [](const MarketDataRequest& r) {
                // A linear search keeps the order of first appearance, which a set would lose:
                // keys in USD, EUR, USD give ["USD", "EUR"]. Only quote keys are read, so a
                // currency that occurs solely in an FX pair is not listed.
                std::vector<std::string> codes;
                for (const auto& q : r.quotes()) {
                    if (std::find(codes.begin(), codes.end(), q.currency) == codes.end()) codes.push_back(q.currency);
                }
                return codes;
            },
            "The currencies of the quote keys, in order of first appearance.")
        .def("__repr__", [](const MarketDataRequest& r) {
            return fmt::format("MarketDataRequest(quotes={}, fixings={}, fx={}, strips={})", r.quotes().size(),
                               r.fixings().size(), r.fx().size(), r.strips().size());
        });
    finish_public_class(cls);
}

void bind_CurveRecipes(nb::module_& m) {
    nb::class_<CurveRecipes> cls(
        m, "CurveRecipes",
        "The recipe book: user recipes by collateral key laid over the built-in ones, with the auto-triangulation "
        "switch. Made by with_defaults, from_dict or from_json.");
    refuse_construction(cls, "CurveRecipes", "use CurveRecipes.with_defaults, CurveRecipes.from_dict or "
                             "CurveRecipes.from_json");
    // The whole book, or with `id` the one recipe it resolves for that key.
    const auto export_document = [](const CurveRecipes& self, nb::handle id, core::DocWriter& w) {
        // An invalid handle or None selects the whole book. Otherwise the key goes through
        // resolved, so a built-in recipe can be exported as well as a user's, and a key without a
        // recipe raises.
        if (id.is_valid() && !id.is_none()) {
            book::write_recipe(book::recipe_to_dto(resolved(self, collateral_key(id))), w);
            return;
        }
        book::write_book(book::book_to_dto(self), w);
    };
    cls.def_static(
           "with_defaults",
           [](nb::handle auto_triangulate) { return CurveRecipes(extract_bool(auto_triangulate, "auto_triangulate")); },
           "auto_triangulate"_a.none() = false,
           nb::sig("def with_defaults(auto_triangulate: bool = False) -> CurveRecipes"),
           "A book with no user recipes over the built-in ones.")
        .def(
            "insert",
            [](CurveRecipes& self, nb::handle key, nb::handle recipe) {
                // The type is tested before the cast so that a wrong object is reported under the
                // argument's name. The book's own refusals come back through unwrap as Python
                // errors.
                if (!holds_instance<CurveRecipe>(recipe)) raise_not_convertible(recipe, "recipe", "CurveRecipe");
                const recipes::CollateralSpec spec = collateral_key(key);
                unwrap(self.insert(spec, nb::cast<const CurveRecipe&>(recipe)));
            },
            "key"_a.none(), "recipe"_a.none(),
            nb::sig("def insert(self, key: str | tuple[str, str], recipe: CurveRecipe) -> None"),
            "Files a copy of the recipe under the key, replacing any user recipe there; cross keys refuse "
            "projections and step pillars, triangulated recipes need resolvable, untriangulated sources. Each "
            "projection entry is filed under the fixing key it reads as (\"usd-sofr\" and \"sofr\" as \"SOFR\"), "
            "which `resolve`, documents, requests and calibrations read from then on.")
        .def(
            "resolve", [](const CurveRecipes& self, nb::handle key) { return resolved(self, collateral_key(key)); },
            "key"_a.none(), nb::sig("def resolve(self, key: str | tuple[str, str]) -> CurveRecipe"),
            "A copy of the key's recipe: the user's, else the built-in one.")
        .def(
            "closing_hubs", [](const CurveRecipes& self, nb::handle key) { return self.closing_hubs(collateral_key(key)); },
            "key"_a.none(), nb::sig("def closing_hubs(self, key: str | tuple[str, str]) -> list[str]"),
            "The hub currencies through which the cross key's triangle closes, sorted.")
        .def(
            "derivable_keys",
            [](const CurveRecipes& self) {
                // Each row is ((cashflow, collateral), hubs). The inner pair has the form that
                // resolve and insert take as a key, so it can be passed straight back.
                nb::list rows;
                for (const auto& [key, hubs] : self.derivable_keys()) {
                    rows.append(nb::make_tuple(nb::make_tuple(std::string(key.cashflow_ccy.view()),
                                                              std::string(key.collateral_ccy.view())),
                                               nb::cast(hubs)));
                }
                return rows;
            },
            nb::sig("def derivable_keys(self) -> list[tuple[tuple[str, str], list[str]]]"),
            "Every unresolved cross key whose triangle closes, with its hubs: one hub is derivable automatically, "
            "several need an explicit triangulated entry.")
        .def_prop_ro("auto_triangulate", [](const CurveRecipes& self) { return self.auto_triangulate(); },
                     "Whether unresolved cross keys with one closing hub are derived.")
        .def(
            "set_auto_triangulate",
            [](CurveRecipes& self, nb::handle on) { self.set_auto_triangulate(extract_bool(on, "auto")); },
            "auto"_a.none(), nb::sig("def set_auto_triangulate(self, auto: bool) -> None"),
            "Sets the auto-triangulation switch.")
        .def(
            "to_dict",
            [export_document](const CurveRecipes& self, nb::handle id) {
                // The export helper is captured by value because the bound method lives on after
                // this function has returned; a reference to the local would dangle.
                nb::object document = python_document([&](core::DocWriter& w) { export_document(self, id, w); });
                // Only the whole book has a "recipes" list with keys to convert. With an id the
                // document is a single recipe, and looking up "recipes" in it would be wrong.
                return id.is_none() ? with_tuple_keys(std::move(document)) : document;
            },
            "id"_a.none() = nb::none(), nb::sig("def to_dict(self, id: str | tuple[str, str] | None = None) -> _Document"),
            "The book as {\"recipes\": [...]} with every effective key and its recipe; with `id`, that key's "
            "recipe.")
        .def(
            "to_json",
            [export_document](const CurveRecipes& self, nb::handle id) {
                // Uses the same writer callback as to_dict. JSON has no tuples, so cross keys stay
                // lists here and no conversion follows.
                return core::to_json([&](core::DocWriter& w) { export_document(self, id, w); });
            },
            "id"_a.none() = nb::none(), nb::sig("def to_json(self, id: str | tuple[str, str] | None = None) -> str"),
            "The same document as `to_dict`, as pretty-printed JSON text.")
        .def_static("from_dict", &book_from_python, "data"_a.none(),
                    nb::sig("def from_dict(data: collections.abc.Mapping[str, object]) -> CurveRecipes"),
                    "A new book with every entry of the document inserted over the built-in recipes.")
        .def_static("from_json", &book_from_json, "text"_a.none(), nb::sig("def from_json(text: str) -> CurveRecipes"),
                    "A new book from the JSON text of a recipe-book document.")
        .def("__repr__", [](const CurveRecipes& self) {
            // Counts the user's overlay only, so a new book made by with_defaults shows
            // user_recipes=0 even though the built-in recipes resolve.
            return fmt::format("CurveRecipes(user_recipes={}, auto_triangulate={})", self.overlay().size(),
                               self.auto_triangulate() ? "True" : "False");
        });
    finish_public_class(cls);
}

void bind_curve_recipe(nb::module_& m) {
    // Asks the built-in recipes only; recipes a user has put in a book are not seen here. Where
    // CurveRecipes.resolve raises for an unknown key, this answers None.
    m.def(
        "curve_recipe",
        [](nb::handle key) { return recipes::recipe_for(collateral_key(key)); }, "key"_a.none(),
        nb::sig("def curve_recipe(key: str | tuple[str, str]) -> CurveRecipe | None"),
        "The built-in recipe of a collateral key, or None.");
}

void bind_recipe_currencies(nb::module_& m) {
    m.def(
        "recipe_currencies",
        []() {
            std::vector<std::string> codes;
            // The built-in keys include cross-collateral ones, so they are filtered to the
            // own-currency keys. The code is copied into a string because view() does not own its
            // text.
            for (const auto& key : recipes::collaterals()) {
                if (key.is_cash()) codes.emplace_back(key.cashflow_ccy.view());
            }
            return codes;
        },
        nb::sig("def recipe_currencies() -> list[str]"), "The currencies with built-in own-currency recipes.");
}

// Absent and None both give a default book, which holds no user recipes. Any other type raises.
// The result is always a copy, so callers may change it, as CurveRecipe.calibrate does, without
// touching the caller's book.
CurveRecipes curve_recipes_arg(nb::handle obj) {
    if (!obj.is_valid() || obj.is_none()) return CurveRecipes{};
    if (!holds_instance<CurveRecipes>(obj)) raise_not_convertible(obj, "recipes", "CurveRecipes");
    return nb::cast<const CurveRecipes&>(obj);
}

// Gathers the arguments of a market-data request into one owned value, so that nothing in it
// refers back to a Python object.
MarketDataArgs market_data_args(nb::handle valuation_date, nb::handle reporting_ccy, nb::handle recipes,
                                nb::handle default_collateral, nb::handle counterparties) {
    // Copies an optional text into its own string, since the view from extract_str belongs to the
    // Python object.
    const auto text = [](nb::handle obj, std::string_view name) -> std::optional<std::string> {
        if (!obj.is_valid() || obj.is_none()) return std::nullopt;
        return std::string(extract_str(obj, name));
    };
    // Braced initialisers are evaluated from left to right, so with several bad arguments the
    // error names the first in this order: valuation date, reporting currency, recipes, default
    // collateral. The order also has to match that of the struct's members.
    MarketDataArgs args{date_arg(valuation_date, "valuation_date"), text(reporting_ccy, "reporting_ccy"),
                        curve_recipes_arg(recipes), text(default_collateral, "default_collateral")};
    // A request in a currency no one quotes would ask for FX pairs no one can fetch.
    if (args.reporting) unwrap(analytics::currency(*args.reporting));
    // Without counterparties the member keeps the value it had after initialisation; no empty set
    // is made in its place.
    if (counterparties.is_valid() && !counterparties.is_none()) {
        if (!holds_instance<bonds::Counterparties>(counterparties)) {
            raise_not_convertible(counterparties, "counterparties", "Counterparties");
        }
        // Stores a copy behind a shared pointer to const, so holders of the request's arguments
        // share one instance that none of them can change through it.
        args.counterparties =
            std::make_shared<const bonds::Counterparties>(nb::cast<const bonds::Counterparties&>(counterparties));
    }
    return args;
}

}  // namespace zadezozad::py
