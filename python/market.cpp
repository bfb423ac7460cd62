// The Python MarketContext: the one owned valuation object into which users
// pin curves, fixings, FX rates and watched scalars, and the context argument
// through which every pricing binding takes a snapshot of it. Methods
// change or read the library context in place under the interpreter lock;
// only roll_to, which works on a copy, releases it.

#include "market.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "enumeration_classes.hpp"
#include "binders.hpp"
#include "summary_binder.hpp"
#include "convert.hpp"
#include "core/debug_quote.hpp"
#include "core/number_text.hpp"
#include "cashflow_items.hpp"
#include "curve_arc.hpp"
#include "curves.hpp"
#include "curves/flat_forward_curve.hpp"
#include "curves/fx_implied_curve.hpp"
#include "curves/interpolation.hpp"
#include "errors.hpp"
#include "fx_vols.hpp"
#include "statics/fx/exchange_rate.hpp"
#include "market/fixing_bump.hpp"
#include "statics/indices/fx_spot_conventions.hpp"
#include "marketdata.hpp"
#include "recipes.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/period.hpp"
#include "value_args.hpp"
#include "market/market_context_summary.hpp"

namespace nb = nanobind;

namespace zadezozad::py {

using market::MarketContext;

// Builds the Python class over the library's valuation context and the argument readers its
// methods need. Each binding turns its Python arguments into library values first, then makes a
// call or a store on the context, and library errors come back through `unwrap` as exceptions.
// Pins, fixings, FX quotes and watched scalars therefore land in one shared object that later
// calls read, while `clone` and `roll_to` hand back a separate context. Reading the arguments
// before storing matters: a refused argument must leave the context as it was. The helpers outside
// the unnamed namespace serve other bindings too: one parses a roll mode in any ASCII letter case,
// the other finds the context in a pricing argument.
market::RollMode parse_roll_mode(std::string_view text) {
    std::string lower(text);
    // Only the letters A to Z are lowered, so the result does not depend on the process locale and
    // other bytes pass through untouched. "Implied" becomes "implied" and matches below.
    for (char& ch : lower) {
        // Shifts a capital by the distance between the two alphabets: 'R' is 82, and 82 - 65 + 97
        // gives 114, which is 'r'. The cast is needed because the arithmetic is done in int.
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    if (lower == "rigid") return market::RollMode::Rigid;
    if (lower == "implied") return market::RollMode::Implied;
    if (lower == "bootstrap") return market::RollMode::Bootstrap;
    // There is no default for an unmatched text, the empty one included. The message quotes the
    // lowered copy, so "Foo" is reported as "foo".
    raise_korvane(fmt::format("unknown roll mode {}; expected \"implied\", \"rigid\" or \"bootstrap\"",
                              core::debug_quote(lower)));
}

// Accepts either a context itself or an object whose `core` attribute is one, which lets a wrapper
// class be passed wherever a context is expected. The result is returned by value, so the caller
// works on its own context object and not on a reference into the Python one.
market::MarketContext context_arg(nb::handle obj) {
    if (holds_instance<MarketContext>(obj)) return nb::cast<const MarketContext&>(obj);
    if (obj.is_valid()) {
        // This returns a new reference, or null with a Python error set. Both outcomes must be
        // dealt with: the reference has to be released and the error has to be either raised or
        // cleared.
        PyObject* core = PyObject_GetAttrString(obj.ptr(), "core");
        if (core == nullptr) {
            // A property that raises is no `core`; an interrupt or an exit is not swallowed.
            if (!PyErr_ExceptionMatches(PyExc_Exception)) throw nb::python_error();
            // The pending error has to be cleared before going on, since raising or calling into
            // Python with one still set would mix it up with the error raised below. Control then
            // falls through to that final refusal.
            PyErr_Clear();
        } else {
            // Takes over the reference returned above, so it is released on every way out of this
            // block. The context is copied into the return value before `held` goes away, which
            // matters when `core` is a property that builds a fresh object on each read.
            const nb::object held = nb::steal(core);
            if (holds_instance<MarketContext>(held)) return nb::cast<const MarketContext&>(held);
        }
    }
    // Reached for a null handle, for an object with no readable `core`, and for one whose `core`
    // is of another type. The three cases share one message.
    raise_korvane("expected a MarketContext or an object exposing a `.core` MarketContext");
}

namespace {

// Today's date in UTC: whole seconds since the epoch, floor-divided into days.
Date today_utc() {
    // The cast drops the fraction of a second. The epoch is that of the system clock, 1970-01-01
    // UTC, so no local time zone enters the date.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // Integer division rounds toward zero, which is wrong for moments before the epoch, hence the
    // second branch. At -1 second it gives -((1 + 86399) / 86400) = -1, the day before the epoch,
    // where plain division would give 0. At -86400 it gives -(172799 / 86400) = -1 as well, the
    // start of that same day.
    const std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    // The day count is passed on unshifted, so this relies on serial 0 of `Date` being the epoch
    // day.
    return unwrap(Date::from_serial(days));
}

// The key under which an index text keys fixings: its canonical fixing key,
// so a registry code and the index's own name address one series. A name
// that several indices share is refused with the codes to use.
std::string fixing_key_arg(nb::handle index) {
    return unwrap(indices::registry::unambiguous_fixing_key(extract_str(index, "index")));
}

// Two separate refusals can come from here: one while reading the object as text, where `name`
// tells which argument is meant, and one from the currency parser when the text is no code it
// knows.
time::Currency currency_arg(nb::handle obj, std::string_view name) {
    return unwrap(time::Currency::from_str(extract_str(obj, name)));
}

// A null handle and None both mean "not given" and yield an empty optional, leaving the choice of
// a default to the callee. Anything else must read as a date, so a wrong type is refused and not
// taken for a missing one.
std::optional<Date> optional_date_arg(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || obj.is_none()) return std::nullopt;
    return date_arg(obj, name);
}

// (tenor text, outright) pairs of fx_implied_curve_from_tenors, unparsed. The
// texts are copied: reading a number may run Python code that edits the list.
std::vector<std::pair<std::string, double>> tenor_forwards_arg(nb::handle obj) {
    // The list-or-tuple test has to come first, because the size macro used below is only valid on
    // those two types. It also turns away strings and generators, which Python would otherwise let
    // us iterate.
    if (!obj.is_valid() || (!PyList_Check(obj.ptr()) && !PyTuple_Check(obj.ptr()))) {
        raise_not_convertible(obj, "forwards", "list[tuple[str, float]]");
    }
    std::vector<std::pair<std::string, double>> rows;
    // Only a capacity hint. The loop goes by the iterator and not by this count, so the list
    // changing length meanwhile does no harm to the vector.
    rows.reserve(static_cast<std::size_t>(PySequence_Fast_GET_SIZE(obj.ptr())));
    for (nb::handle item : nb::borrow<nb::sequence>(obj)) {
        // Each row must be a real tuple of exactly two items; a two-item list is refused. The
        // unchecked item macros below depend on this test.
        if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 2) {
            raise_not_convertible(item, "forwards", "tuple[str, float]");
        }
        // The text is owned by `tenor` before the number next to it is read. A row ("1M", 1.085)
        // ends up as the pair of "1M" and 1.085, with the tenor still unparsed so that its meaning
        // is settled by the caller.
        std::string tenor(extract_str(PyTuple_GET_ITEM(item.ptr(), 0), "forwards"));
        rows.emplace_back(std::move(tenor), float_arg(PyTuple_GET_ITEM(item.ptr(), 1), "forwards"));
    }
    return rows;
}

// The common last step of both FX-implied bindings, so they share one default scheme and one way
// of raising. The context is taken by non-const reference because a true `pin` also stores the
// curve in it. An empty `spot_date` is handed on as it is, and the library call picks the date.
curves::FxImpliedCurve implied_curve(MarketContext& c, const std::vector<market::FxForward>& forwards,
                                     std::string_view base, std::string_view quote, std::optional<Date> spot_date,
                                     std::optional<curves::Interpolation> scheme, bool pin) {
    return unwrap(c.fx_implied_curve(forwards, base, quote, spot_date,
                                     scheme.value_or(curves::Interpolation::LogLinear), pin));
}

constexpr const char* kClassDoc =
    "The single owned valuation object: valuation date, fixings, FX, and a\nrate-curve registry. Prices products by "
    "resolving their discount and projection\ncurves from the curves pinned here (keyed by collateral currency and "
    "floating\nindex name). A scenario is a `clone()`. A required-but-unpinned curve raises on\npricing; "
    "single-curve valuation is an explicit opt-in.";

}  // namespace

// Registers the class and its methods on the module. Most arguments are plain handles marked
// `.none()`: nanobind would otherwise reject None with its generic signature error before the
// lambda ran, whereas here None reaches the converter, which can name the argument in its own
// message. The hand-written signatures exist for the same reason, since a handle says nothing
// about the type expected.
void bind_MarketContext(nb::module_& m) {
    nb::class_<MarketContext> cls(m, "MarketContext", kClassDoc);
    cls.def(
        "__init__",
        [](MarketContext* self, nb::handle valuation_date, nb::handle recipes, nb::handle securities,
           nb::handle counterparties) {
            // None means today in UTC, read once when the object is built. The date is then fixed:
            // a context kept overnight does not move to the next day by itself.
            const Date date =
                valuation_date.is_none() ? today_utc() : date_arg(valuation_date, "valuation_date");
            // The book is put behind a pointer to const, so contexts that share it cannot alter it
            // for each other. It is built before the context exists, so a bad `recipes` argument
            // is raised early.
            auto book = std::make_shared<const ::zadezozad::recipes::CurveRecipes>(curve_recipes_arg(recipes));
            // Checks the masters ahead of the placement new below. nanobind regards the object as
            // initialised only once `__init__` returns, so an exception after construction would
            // leave a built context whose destructor is not run.
            check_master_args(securities, counterparties);
            // nanobind supplies raw storage for `self`, so the context must be constructed in
            // place; assigning to it would act on an object that does not exist yet. The lines
            // after this one may use `self`, those before may not.
            new (self) MarketContext(date);
            self->recipes = std::move(book);
            set_masters(*self, securities, counterparties);
        },
        nb::arg("valuation_date").none() = nb::none(), nb::arg("recipes").none() = nb::none(),
        nb::arg("securities").none() = nb::none(), nb::arg("counterparties").none() = nb::none(),
        nb::sig("def __init__(self, valuation_date: datetime.date | None = None, recipes: CurveRecipes | None = None, "
                "securities: Securities | None = None, counterparties: Counterparties | None = None) -> None"));

    // Read-only on purpose of the interface: curves, fixings and spreads are held relative to this
    // date, so moving it alone would leave them behind. `roll_to` is the way to get a context at a
    // later date.
    cls.def_prop_ro(
        "valuation_date", [](const MarketContext& c) { return c.valuation_date; },
        nb::sig("def valuation_date(self) -> datetime.date"));
    cls.def_prop_ro(
        "is_single_curve", [](const MarketContext& c) { return c.single_curve; },
        nb::sig("def is_single_curve(self) -> bool"), "Whether the context is in single-curve mode.");
    // The property cannot share the name of the method that sets the flag, as one Python class
    // attribute would hide the other; hence the different wording of the two.
    cls.def_prop_ro(
        "projected_past_resets_allowed", [](const MarketContext& c) { return c.allow_projected_past_resets; },
        nb::sig("def projected_past_resets_allowed(self) -> bool"),
        "Whether a past reset with no stored fixing may project off the curve.");
    // Called with no argument it switches the mode on; passing False switches it off again. Only
    // the flag changes here, and the pinned curves stay as they are.
    cls.def(
        "set_single_curve", [](MarketContext& c, nb::handle on) { c.single_curve = extract_bool(on, "on"); },
        nb::arg("on").none() = true, nb::sig("def set_single_curve(self, on: bool = True) -> None"),
        "Opt in to single-curve valuation (float legs project off the discount curve).");
    cls.def(
        "allow_projected_past_resets",
        [](MarketContext& c, nb::handle on) { c.allow_projected_past_resets = extract_bool(on, "on"); },
        nb::arg("on").none() = true, nb::sig("def allow_projected_past_resets(self, on: bool = True) -> None"),
        "Let a past reset with no stored fixing project off its curve (a missing overnight day compounds at the "
        "curve's overnight forward over as many days from the curve's date, a missing term fixing is its index's "
        "fixing of the curve's date); a stored fixing is read either way. "
        "Without it, pricing raises the missing-fixing error naming the index and the date.");
    cls.def(
        "set_recipes",
        [](MarketContext& c, nb::handle book) {
            using Book = ::zadezozad::recipes::CurveRecipes;
            // The type is tested by hand so that None and foreign objects get the module's own
            // conversion error, and so that the cast on the next line cannot fail.
            if (!holds_instance<Book>(book)) raise_not_convertible(book, "recipes", "CurveRecipes");
            // Installs a new book by swapping the pointer and leaves the old book unedited. A
            // context that still holds the old pointer, such as an earlier clone, keeps reading
            // the recipes it had.
            c.recipes = std::make_shared<const Book>(nb::cast<const Book&>(book));
        },
        nb::arg("recipes").none(), nb::sig("def set_recipes(self, recipes: CurveRecipes) -> None"),
        "Installs a copy of the recipe book, the built-in recipes staying the fallback; later changes to the "
        "book object do not reach the context.");
    // Adds further methods to the same class object, as the two calls at the end of this function
    // do. They must receive `cls`, since the class is registered only once.
    def_context_masters(cls);
    // A plain copy construction. Curves are held through shared pointers to const, so copying them
    // costs a pointer each, and pinning another curve in the clone replaces the clone's pointer
    // without touching the curve itself.
    cls.def(
        "clone", [](const MarketContext& c) { return MarketContext(c); }, nb::sig("def clone(self) -> MarketContext"),
        "A scenario clone sharing this context's unshocked curves and FX.");

    // --- rate-curve pins ---
    cls.def(
        "pin_discount",
        [](MarketContext& c, nb::handle collateral, nb::handle curve) {
            // The key and the curve are both converted before anything is stored, so a bad second
            // argument cannot leave a half-made pin.
            recipes::CollateralSpec key = collateral_key(collateral);
            curves::SharedCurve pinned = curve_arc(curve);
            // This check has to stand between the conversion and the store: a refused curve raises
            // while the old pin is still in place, and the pointer is moved away on the next line,
            // after which it may not be read.
            unwrap(c.check_pinnable(*pinned));
            c.pin_discount_arc(std::move(key), std::move(pinned));
        },
        nb::arg("collateral").none(), nb::arg("curve").none(),
        nb::sig(rate_curve_sig(
            "def pin_discount(self, collateral: str | tuple[str, str], curve: DiscountCurve) -> None").c_str()),
        "Pins the discount curve of cashflows under `collateral`: a currency code (its own cash collateral) or a "
        "(cashflow, collateral) tuple, kept verbatim. Replaces the curve pinned under that key. The pin takes a "
        "copy of the curve, so a curve built by hand pinned here and with `pin_projection` is two curves, and a "
        "scenario or risk on one leaves the other: pin a calibrated bundle with `pin_calibrated`, or turn on "
        "`set_single_curve(True)`, to have one curve discount and project. A calibration's curve (a copy of it, "
        "as `CalibratedCurves.discount()` hands out) pinned while that calibration's key holds it unmoved (or, "
        "with no calibration pinned, while a key or an index holds a copy) is pinned as that one curve, which a "
        "scenario, a roll and risk move in every role; where the key holds it shocked, it is a curve of its own, "
        "unless pinned back under that very key. Which roles are one curve is settled after every pin from what "
        "the context holds, never the order of pins: copies of a calibration's curve in one state are one curve "
        "while a key of that calibration holds that state, or while no key holds the calibration (its key given "
        "a curve by hand or another calibration), and each a curve of its own while its key holds it in another "
        "state.");
    cls.def(
        "pin_projection",
        [](MarketContext& c, nb::handle index, nb::handle curve) {
            const std::string_view name = extract_str(index, "index");
            // The lookup serves only to refuse a name that several indices share; the key it finds
            // is dropped. The original text goes on to `pin_projection` below.
            if (auto shared = indices::registry::unambiguous_fixing_key(name); !shared) {
                raise_korvane(shared.error().display());
            }
            unwrap(c.pin_projection(name, curve_arc(curve)));
        },
        nb::arg("index").none(), nb::arg("curve").none(),
        nb::sig(rate_curve_sig("def pin_projection(self, index: str, curve: DiscountCurve) -> None").c_str()),
        "Pins the projection curve of a floating index, named by registry code or by its own name (\"USD-SOFR\" "
        "and \"SOFR\" pin one curve). A name several indices share (\"EURIBOR\") is refused with their codes; "
        "other text is kept verbatim. Replaces the curve pinned for that index. The pin takes a copy of the "
        "curve, so a curve built by hand also pinned with `pin_discount` is two curves, and a scenario or risk on "
        "one leaves the other: pin a calibrated bundle with `pin_calibrated`, or turn on `set_single_curve(True)`, "
        "to have one curve discount and project. A calibration's curve (a copy of it, as "
        "`CalibratedCurves.discount()` hands out) pinned while that calibration's key holds it unmoved (or, with "
        "no calibration pinned, while a key or an index holds a copy) is pinned as that one curve, which a "
        "scenario, a roll and risk move in every role; where the key holds it shocked, it is a curve of its own, "
        "still read through its calibration's Jacobian, until a copy pinned back under the key makes it that one "
        "curve again; where no key holds the calibration, its copies in one state are one curve.");
    cls.def(
        "pin_repo",
        [](MarketContext& c, nb::handle key, nb::handle curve) {
            // Copied into an owned string because it becomes the key of the map entry, which
            // outlives this call and the Python text.
            std::string name(extract_str(key, "key"));
            curves::SharedCurve pinned = curve_arc(curve);
            unwrap(c.check_pinnable(*pinned));
            // The empty second field marks a curve that stands by itself. `pin_repo_spread` writes
            // to the same map with that field filled, so under one key the later of the two calls
            // wins and replaces the entry whatever its kind.
            c.repo.insert_or_assign(std::move(name), market::RepoEntry{std::move(pinned), std::nullopt});
        },
        nb::arg("key").none(), nb::arg("curve").none(),
        nb::sig(rate_curve_sig("def pin_repo(self, key: str, curve: DiscountCurve) -> None").c_str()),
        "Pins a ready repo discount curve under `key` (a bond id, or \"GC:\" and a code); repo risk reports the "
        "curve's own pillars. The curve is opaque, whatever curve it was copied from: a shock of a discount key "
        "leaves it, and its pillars join no calibration's quotes in the par ladder. A repo curve that follows a "
        "discount curve is pinned with `pin_repo_spread`.");
    cls.def(
        "pin_repo_spread",
        [](MarketContext& c, nb::handle key, nb::handle spread, nb::handle base) {
            std::string name(extract_str(key, "key"));
            curves::SharedCurve curve = curve_arc(spread);
            // Only the key is read here; no lookup is made for a curve under it. A mistyped base
            // is therefore not noticed by this call.
            recipes::CollateralSpec base_key = collateral_key(base);
            unwrap(c.check_pinnable(*curve));
            // The spread and its base key are stored together as one entry, so replacing a spread
            // also replaces the base it is composed with.
            c.repo.insert_or_assign(std::move(name), market::RepoEntry{std::move(curve), std::move(base_key)});
        },
        nb::arg("key").none(), nb::arg("spread").none(), nb::arg("base").none(),
        nb::sig(rate_curve_sig(
            "def pin_repo_spread(self, key: str, spread: DiscountCurve, base: str | tuple[str, str]) -> None").c_str()),
        "Pins a repo spread curve under `key`, composed at pricing with the discount curve pinned under the "
        "collateral key `base` (read when a price is resolved, so it may be pinned later). Repo risk is then the "
        "spread's; the base carries discounting and financing together.");
    cls.def(
        "pin_security_spread",
        [](MarketContext& c, nb::handle id, nb::handle curve) {
            std::string name(extract_str(id, "id"));
            // Tries the argument as a number first; an empty result means it is to be read as a
            // curve. This one test decides which of the two accepted forms applies.
            const auto number = number_value(curve);
            // Kept as a flag of its own because the rate cannot tell the cases apart: it is 0.0
            // both for a curve object and for a caller who really passes a zero spread.
            const bool flat = number.has_value();
            const double rate = number.value_or(0.0);
            // NaN and the infinities are stopped here, where the security's id is at hand for the
            // message, before a flat curve is made from them.
            if (flat && !std::isfinite(rate)) {
                raise_korvane(fmt::format("security spread of {} must be a finite number, got {}",
                                          core::debug_quote(name), core::plain_decimal(rate)));
            }
            // Both forms become the same kind of shared curve, so the check and the store below
            // need no case split. For the number 0.005 the curve starts at the valuation date, and
            // 365 days later its discount factor is exp(-0.005 × 1), about 0.99501. The start date
            // is the one the context has now.
            curves::SharedCurve spread =
                flat ? std::make_shared<const curves::FlatForwardCurve>(
                           unwrap(curves::FlatForwardCurve::continuous(c.valuation_date, rate)))
                     : curve_arc(curve);
            unwrap(c.check_pinnable(*spread));
            c.security_spreads.insert_or_assign(std::move(name), std::move(spread));
        },
        nb::arg("id").none(), nb::arg("curve").none(),
        nb::sig(rate_curve_sig("def pin_security_spread(self, id: str, curve: DiscountCurve | float) -> None").c_str()),
        "Pins the spread curve of a security: a bond on that id discounts on its benchmark curve times this "
        "curve's discount factor. A number s is a flat continuously compounded ACT/365F spread from the valuation "
        "date, DF(d) = exp(-s·τ). An unpinned id prices at zero spread.");

    cls.def(
        "pin_inflation",
        [](MarketContext& c, nb::handle index, nb::handle curve) {
            std::string name(extract_str(index, "index"));
            // Tested explicitly so that a discount curve passed by mistake gets an error naming
            // the expected type, and so that the reference cast below holds.
            if (!holds_instance<PyInflationCurve>(curve)) raise_not_convertible(curve, "curve", "InflationCurve");
            const PyInflationCurve& pinned = nb::cast<const PyInflationCurve&>(curve);
            // The curve inside the Python wrapper is copied into a new const object, so the
            // context does not depend on the wrapper's lifetime. The name is used as given, with
            // no registry lookup in this method, unlike `pin_projection`.
            c.inflation.insert_or_assign(std::move(name),
                                         std::make_shared<const curves::PiecewiseInflationCurve>(*pinned.curve));
        },
        nb::arg("index").none(), nb::arg("curve").none(),
        nb::sig("def pin_inflation(self, index: str, curve: InflationCurve) -> None"),
        "Pins the projected levels of a price index under its name (replacing): linkers and inflation coupons on "
        "that index read published prints first, then this curve.");

    cls.def(
        "clear_jacobians",
        [](MarketContext& c) { c.clear_jacobians(); }, nb::sig("def clear_jacobians(self) -> None"),
        "Drops every attached calibration Jacobian. Clones keep the Jacobians they share; anonymous numbers are "
        "not reused.");

    // --- fixings ---
    cls.def(
        "set_fixing",
        [](MarketContext& c, nb::handle index, nb::handle date, nb::handle value) {
            // The text goes to `publish_fixing` unresolved, because it may name a security of the
            // context's master as well as an index. Resolving it with `fixing_key_arg` first would
            // look at indices alone.
            const std::string_view name = extract_str(index, "index");
            const Date day = date_arg(date, "date");
            // The value is converted while the call's arguments are being built, so a non-number
            // raises before anything is published. Range checks are left to the library call,
            // whose error is raised by `unwrap`.
            unwrap(c.publish_fixing(name, day, float_arg(value, "value")));
        },
        nb::arg("index").none(), nb::arg("date").none(), nb::arg("value").none(),
        nb::sig("def set_fixing(self, index: str, date: datetime.date, value: float) -> None"),
        "Stores a published fixing of `index` (its fixing key in any letter case, its registry code or its name; "
        "a key reads as that key before any name, and a name several indices share is refused) on `date`, replacing whatever was stored there. The value must be finite, and a price index's "
        "print (an index level) or an FX fixing (a rate) also positive; an overnight or term index's fixing is a "
        "decimal rate (0.0431 for 4.31%), refused at a magnitude of 1 or more, a user index's included. `index` may also be the id of a security "
        "of the context's master: the value is then the bond's clean price per 100 on `date` (positive and "
        "finite), the price a total-return swap on it resets at, kept as a series of its own; an id that is also "
        "an index name or code is refused as ambiguous.");
    cls.def(
        "fixing",
        [](const MarketContext& c, nb::handle index, nb::handle date) -> std::optional<double> {
            // The store is searched by canonical key, so the text must be resolved first; looking
            // up a registry code directly could miss a series kept under the index's fixing key.
            // An ambiguous name raises and does not return None.
            const std::string key = fixing_key_arg(index);
            return c.fixings->get(key, date_arg(date, "date"));
        },
        nb::arg("index").none(), nb::arg("date").none(),
        nb::sig("def fixing(self, index: str, date: datetime.date) -> float | None"),
        "The fixing stored for `index` (or the price stored for a security id) on `date`, published, rolled or "
        "materialised alike; None when there is none.");
    cls.def(
        "bump_fixing",
        [](MarketContext& c, nb::handle index, nb::handle fixing_date, nb::handle bump_bp) {
            const std::string_view name = extract_str(index, "index");
            const Date day = date_arg(fixing_date, "fixing_date");
            // The shift is in basis points, not as a decimal: with an implied fixing of 0.0431, a
            // bump of 10 installs 0.0431 + 0.0010 = 0.0441. Passing 0.001 would move it by a
            // thousandth of a basis point.
            const double bump = float_arg(bump_bp, "bump_bp");
            // Changes this context, not a copy. To compare values before and after a bump, take a
            // `clone` first.
            return unwrap(market::bump_fixing(c, name, day, bump));
        },
        nb::arg("index").none(), nb::arg("fixing_date").none(), nb::arg("bump_bp").none(),
        nb::sig("def bump_fixing(self, index: str, fixing_date: datetime.date, bump_bp: float) -> float"),
        "Materialises the curve-implied fixing of a term-index reset, shifted by `bump_bp` basis points, and "
        "returns the installed value. With `bump_bp` 0 the NPV is unchanged and only the risk moves: the reset "
        "reads the stored fixing and gets a row of its own in the reset ladder. The installed value is checked as "
        "`set_fixing` checks a fixing (finite, a decimal rate), else refused naming the index, the date and the "
        "value, with nothing stored.");

    // --- FX ---
    cls.def(
        "add_rate",
        [](MarketContext& c, nb::handle rate) {
            // Only a ready-made rate object is taken, so its pair and direction are already
            // settled and no loose codes or numbers have to be interpreted here.
            if (!holds_instance<fx::ExchangeRate>(rate)) raise_not_convertible(rate, "rate", "ExchangeRate");
            c.fx.add(nb::cast<const fx::ExchangeRate&>(rate));
        },
        nb::arg("rate").none(), nb::sig("def add_rate(self, rate: ExchangeRate) -> None"),
        "Adds the direct quote to the context's FX book, replacing the quote of the same pair.");
    cls.def(
        "convert",
        [](const MarketContext& c, nb::handle amount, nb::handle from, nb::handle to) {
            const double value = float_arg(amount, "amount");
            const time::Currency source = currency_arg(from, "from");
            const time::Currency target = currency_arg(to, "to");
            // A pair that cannot be resolved raises through `unwrap`; it does not fall back to the
            // unconverted amount. With only a EUR to USD quote of 1.10 in the book, 110 USD into
            // EUR uses the inverse, 110 / 1.10 = 100. The trailing `value()` reduces the library's
            // number to a plain double.
            return unwrap(c.fx.convert(value, source, target)).value();
        },
        nb::arg("amount").none(), nb::arg("from").none(), nb::arg("to").none(),
        nb::sig("def convert(self, amount: float, from_: str, to: str, /) -> float"),
        "`amount` of `from` expressed in `to` through the context's FX book: unchanged for equal codes, else the "
        "direct quote, else the inverse of the reverse quote, else one hop through the first neighbour of `from` "
        "whose two legs resolve.");

    // --- rolling ---
    cls.def(
        "roll_to",
        [](const MarketContext& c, nb::handle date, nb::handle mode) {
            // Both arguments are read while the interpreter lock is still held, since reading them
            // touches Python objects. After the release below only library values may be used.
            const Date target = date_arg(date, "date");
            const market::RollMode roll_mode = parse_roll_mode(extract_str(mode, "mode"));
            // A long window synthesizes many fixings: roll a private copy without the lock.
            const MarketContext source = c;
            // Other Python threads may now change the original context, which is why the roll
            // reads `source`. Being declared last, this guard is destroyed first, so the lock is
            // held again before the private copy is destroyed and before nanobind wraps the
            // returned context.
            nb::gil_scoped_release unlocked;
            return unwrap(source.roll_to(target, roll_mode));
        },
        nb::arg("date").none(), nb::arg("mode").none() = "implied",
        nb::sig("def roll_to(self, date: datetime.date, mode: str = \"implied\") -> MarketContext"),
        "A new context rolled forward to `date`; this one is unchanged. \"rigid\" holds each curve's forwards "
        "by calendar date (its discount factors re-anchored to 1 at `date`): the carry roll. \"implied\" holds "
        "the curve's shape in tenor space (the discount factor for a given time to maturity is kept): the "
        "roll-down. \"bootstrap\" is not yet available. Each pinned index's resets from the current valuation "
        "date up to `date` are stored as synthesized fixings off today's projection curves (on a single-curve "
        "context, off the discount curve of the index's own currency, and none without one). So are the FX "
        "fixings of every pair the FX book quotes directly, with or without a series in the store, and of every "
        "other pair with a series in the store: each of the pair's publication days from today up to `date` "
        "that the store lacks under either key is stored at the spot the context holds for the pair (as "
        "`convert` reads it; not its forward to the day's value date): under the pair's market key "
        "(`FX-USDJPY`) where the book quotes the pair or the store holds that key, and under the reversed key, "
        "at the reciprocal, only where the store holds that key. A stored print is kept, and a pair whose spot "
        "the context cannot read gets none. "
        "Knowing no trade, "
        "it stores no bond's reset price, no trade's own print under another collateral and no past print the "
        "context lacks (with projected past resets allowed the rolled context projects that again from `date`); "
        "`ValuationResult.theta`, `explain` and scenario rolls store those at the value this context gives them "
        "for each trade. Repo, security spread and survival curves roll by the same rule (a survival curve, "
        "rigidly, to the survival given survival to `date`; where a bending curve rises after `date` above where "
        "it stands, that would read above 1, and the roll is refused naming the entity, the scheme, the value and "
        "the span). Rigidly, a curve anchored on or after `date` (an "
        "FX-implied curve at its spot date) is kept as it is. \"implied\" moves an FX-implied curve's anchor "
        "from the pair's spot date of the current valuation date to its spot date of `date` (so one day rolled "
        "can move it over a weekend), and one anchored on another day by as many of the pair's business days "
        "as that spot date moves; every other curve moves as many calendar days as the roll. FX vol surfaces move to "
        "`date` sticky in expiry (each smile keeps its expiry date and vols, so an option's time to expiry "
        "counts from `date`); smiles expired by then are dropped, and so is a smile with no business time left "
        "before its expiry (its `weights` give the days up to it no variance, so it has accrued all of it); a "
        "surface with none left is dropped too. `ValuationResult.theta` and `explain` leave out of their roll "
        "any item none of their trades reads that still cannot roll, rather than refusing.");

    // --- FX-implied curves ---
    cls.def(
        "fx_implied_curve",
        [](MarketContext& c, nb::handle forwards, nb::handle base, nb::handle quote, nb::handle spot_date,
           nb::handle interp, nb::handle pin) {
            // Pairs of a value date and an outright, dates being explicit here. The tenor variant
            // below has to work its dates out before it reaches the same point.
            const auto outrights = pillars_arg(forwards, "forwards");
            const std::string_view base_code = extract_str(base, "base");
            const std::string_view quote_code = extract_str(quote, "quote");
            // Left empty when not given, so that the library applies the pair's own convention. A
            // date given here replaces that convention.
            const std::optional<Date> spot = optional_date_arg(spot_date, "spot_date");
            const auto scheme = optional_vocab_arg<curves::Interpolation>(interp, "interp");
            // Read before any curve is built, so a wrong `pin` value raises without having stored
            // anything.
            const bool pinned = extract_bool(pin, "pin");
            std::vector<market::FxForward> nodes;
            nodes.reserve(outrights.size());
            // Carries the pairs over in the caller's order; nothing is sorted or dropped at this
            // stage, so repeated or unordered dates reach the library as they came.
            for (const auto& [day, outright] : outrights) nodes.push_back({day, outright});
            return implied_curve(c, nodes, base_code, quote_code, spot, scheme, pinned);
        },
        nb::arg("forwards").none(), nb::arg("base").none(), nb::arg("quote").none(),
        nb::arg("spot_date").none() = nb::none(), nb::arg("interp").none() = nb::none(),
        nb::arg("pin").none() = false,
        nb::sig("def fx_implied_curve(self, forwards: list[tuple[datetime.date, float]] | "
                "tuple[tuple[datetime.date, float], ...], base: "
                "str, quote: str, spot_date: datetime.date | None = None, interp: Interpolation | str | None = "
                "None, pin: bool = False) -> FxImpliedCurve"),
        "The discount curve of `quote` implied by FX forward outrights (units of `quote` per one `base`) over the "
        "curve pinned under the cash key of `base` and the context's spot, anchored at `spot_date` (else the "
        "pair's conventional spot date). With `pin`, it is also pinned under the key (quote, base).");
    cls.def(
        "fx_implied_curve_from_tenors",
        [](MarketContext& c, nb::handle forwards, nb::handle base, nb::handle quote, nb::handle interp,
           nb::handle pin) {
            // The rows own their texts, so the steps below no longer depend on the Python list.
            const auto rows = tenor_forwards_arg(forwards);
            const std::string_view base_code = extract_str(base, "base");
            const std::string_view quote_code = extract_str(quote, "quote");
            const auto scheme = optional_vocab_arg<curves::Interpolation>(interp, "interp");
            const bool pinned = extract_bool(pin, "pin");
            std::vector<time::Period> tenors;
            tenors.reserve(rows.size());
            // The tenors are all parsed before any date is computed, so one bad text stops the
            // call early. The result runs parallel to `rows`: entry i of one belongs to entry i of
            // the other.
            for (const auto& row : rows) tenors.push_back(unwrap(time::Period::from_str(row.first)));
            const time::Currency base_ccy = unwrap(time::Currency::from_str(base_code));
            const time::Currency quote_ccy = unwrap(time::Currency::from_str(quote_code));
            // Worked out from the context's valuation date and then passed on explicitly, which is
            // why this variant takes no `spot_date`. The same currencies and the same valuation
            // date are used for the forward dates below, so anchor and nodes follow one
            // convention.
            const Date spot = unwrap(indices::fx_conventions::resolve_spot(base_ccy, quote_ccy, c.valuation_date));
            std::vector<market::FxForward> nodes;
            nodes.reserve(rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                // Each date is counted by the pair's convention from the valuation date, not by
                // adding the tenor to `spot` here. The index joins the parsed tenor with the
                // outright of the same row.
                nodes.push_back({unwrap(indices::fx_conventions::forward_value_date(base_ccy, quote_ccy,
                                                                                   c.valuation_date, tenors[i])),
                                 rows[i].second});
            }
            // From here both variants are the same: the tenors have become dated outrights, and
            // the default scheme and the pinning come from the shared helper.
            return implied_curve(c, nodes, base_code, quote_code, spot, scheme, pinned);
        },
        nb::arg("forwards").none(), nb::arg("base").none(), nb::arg("quote").none(),
        nb::arg("interp").none() = nb::none(), nb::arg("pin").none() = false,
        nb::sig("def fx_implied_curve_from_tenors(self, forwards: list[tuple[str, float]] | tuple[tuple[str, float], "
                "...], base: str, quote: str, interp: Interpolation | str | None = None, pin: bool = False) -> "
                "FxImpliedCurve"),
        "As `fx_implied_curve`, with each outright keyed by a tenor (\"1M\", \"1Y\") whose forward value date "
        "follows the pair's convention from the valuation date; the spot date is always the pair's own.");

    // --- watched scalars ---
    cls.def(
        "watch_scalar",
        [](MarketContext& c, nb::handle label, nb::handle value) {
            const std::string_view name = extract_str(label, "label");
            const double number = float_arg(value, "value");
            // A NaN or an infinity is refused before the store, with the label in the message.
            // Otherwise it would surface much later, in whichever pricing or risk pass reads the
            // label.
            if (!std::isfinite(number)) {
                raise_korvane(fmt::format("watched scalar {} must be a finite number, got {}", core::debug_quote(name),
                                          core::plain_decimal(number)));
            }
            c.set_exogenous(name, number);
        },
        nb::arg("label").none(), nb::arg("value").none(),
        nb::sig("def watch_scalar(self, label: str, value: float) -> None"),
        "Stores `value` under `label`, replacing an earlier value. A risk pass registers every watched scalar as "
        "an input (read back through `RiskFrame.exogenous()`); pricing paths read labels such as "
        "\"recovery:{entity}\".");
    cls.def(
        "watched",
        [](const MarketContext& c, nb::handle label) -> std::optional<double> {
            // Read through the const map: a snapshot a running valuation holds
            // shares it, and a non-const lookup may replace its table.
            const auto& watched = *c.exogenous;
            // The label is matched as given, so "recovery:ABC" and "Recovery:ABC" are not unified
            // by this method. The lookup does not insert, so asking for an unknown label leaves no
            // entry behind.
            const auto found = watched.find(extract_str(label, "label"));
            if (found == watched.end()) return std::nullopt;
            // The stored entry is a library number, not a bare double, so its plain value is taken
            // out for Python. A label watched at 0.0 returns 0.0, which callers must tell apart
            // from None.
            return found->second.value();
        },
        nb::arg("label").none(), nb::sig("def watched(self, label: str) -> float | None"),
        "The value watched under `label`, or None.");
    // The volatility pins and, after them, the summary are bound by helpers on this same class
    // object, which keeps their argument handling out of this function.
    def_pin_fx_vols(cls);
    bind_summary(cls);
    // The context keeps the extension's own module name, unlike the other public classes.
}

}  // namespace zadezozad::py
