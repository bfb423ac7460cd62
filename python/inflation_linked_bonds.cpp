// The inflation-linked bond class: materialised from an InflationBondStatic,
// valued in a market context, with each market's street analytics. Every
// method given a context resolves the index's inflation curve there first.

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include <fmt/format.h>

#include "argument_converters.hpp"
#include "binders.hpp"
#include "convert.hpp"
#include "core/debug_quote.hpp"
#include "enumeration_classes.hpp"
#include "errors.hpp"
#include "instrument_binders.hpp"
#include "instruments/rates/bonds/inflation_linked_bond.hpp"
#include "instruments/rates/bonds/linker_functions.hpp"
#include "market.hpp"
#include "statics/bonds/price_basis.hpp"
#include "statics/calendars/lookup.hpp"
#include "value_args.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {

namespace {

using instruments::InflationLinkedBond;
using instruments::LinkerIndexData;
namespace linker = instruments::linker;

// A context clone with the bond's inflation curve resolved in it.
struct ResolvedIndex {
    // Keeps the clone alive beside the curve: data() hands out a raw pointer taken from
    // context.fixings, so this object must outlive whatever uses that view.
    market::MarketContext context;
    std::shared_ptr<const curves::InflationCurve> curve;

    // Dereferences curve without a test, so a ResolvedIndex may be built only once resolution has
    // succeeded, as resolved() does. Call it on a named object that lives until the pricing call
    // returns, not on one that dies before the view is read.
    LinkerIndexData data() const {
        // Filled by position, so the order must follow the members of LinkerIndexData. The fixings
        // go in as a non-owning pointer, while the projection flag and the valuation date come
        // from the same clone as the curve, which keeps the four inputs consistent with one
        // another.
        return {context.fixings.get(), *curve, context.allow_projected_past_resets, context.valuation_date};
    }
};

// Turns a Python context into the pair the index-dependent methods below price from. A failed
// resolution becomes a Python exception here, so callers receive a usable result and need no check
// of their own.
ResolvedIndex resolved(const InflationLinkedBond& bond, nb::handle ctx) {
    market::MarketContext context = context_arg(ctx);
    // Looks the curve up under the bond's own index name, so the context has to carry an inflation
    // curve for exactly that index. The result is an expected holding either a shared pointer or
    // an error.
    auto curve = context.resolve_inflation(bond.index());
    // Relies on raise_korvane not returning: the next statement reads the expected as a value,
    // which is valid only when no error is held.
    if (!curve) raise_korvane(curve.error().display());
    // The star opens the expected, not the shared pointer, so ownership of the curve moves into
    // the result. Moving the context comes after the lookup, since the lookup needs it intact.
    return {std::move(context), std::move(*curve)};
}

// For methods where the context may be omitted. Only an omitted context gives an empty result; one
// that is given but cannot resolve the index still raises through resolved(), so a bad context is
// not mistaken for none.
std::optional<ResolvedIndex> optional_resolved(const InflationLinkedBond& bond, nb::handle ctx) {
    // Validity is tested before None because an invalid handle refers to no Python object at all.
    if (!ctx.is_valid() || ctx.is_none()) return std::nullopt;
    return resolved(bond, ctx);
}

// Keeps None apart from zero: None gives an empty optional, while 0.0 gives an optional holding
// 0.0. An assumed inflation of zero is therefore passed on as a real assumption and does not fall
// back to a default.
std::optional<double> optional_float(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || obj.is_none()) return std::nullopt;
    return float_arg(obj, name);
}

calendars::CalendarHandle calendar_code(nb::handle obj) {
    // The view owns no characters, so it is used at once, while the Python argument is still held
    // by the call.
    const std::string_view code = extract_str(obj, "calendar");
    // A code the lookup refuses is raised by unwrap, so callers can dereference the returned
    // handle directly.
    return unwrap(calendars::lookup::lookup(code));
}

}  // namespace

// Registers the class in order: construction is refused, from_static becomes the way in, then
// properties, npv and the street analytics follow, and finish_public_class closes it. The
// analytics take raw handles with none() on their arguments, which lets None past nanobind's own
// matching so that the converters in the lambda decide what it means.
void bind_InflationLinkedBond(nb::module_& m) {
    // The Python name given here is read back through __name__ by the shared binders, for the
    // return type in from_static's signature and for the subject of npv's refusals, so renaming
    // the class changes those texts too.
    nb::class_<InflationLinkedBond> cls(
        m, "InflationLinkedBond",
        "A capital-indexed inflation-linked bond whose every flow is scaled by I(lagged(t)) / base_index against "
        "its price index. It prices through the context (`npv`), which resolves discount plus security spread, the "
        "inflation curve pinned under the linker's index (`ctx.pin_inflation(index, curve)`, failing loudly when "
        "absent), realised index fixings first, and survival weighting when the bond is tagged to a credit entity.");
    refuse_construction(cls, "InflationLinkedBond", "use InflationLinkedBond.from_static");
    // The shared binder checks that the argument holds an InflationBondStatic before casting it,
    // then calls InflationLinkedBond::try_from_static and raises its error.
    def_from_static<bonds::InflationBondStatic>(
        cls, "InflationBondStatic",
        "Materialise a linker from an `InflationBondStatic` with fail-loud registry resolution: a calc-type code "
        "the registry does not hold, of another bond kind, or a redemption floor on an interest-indexed linker "
        "raises.");
    // These property lambdas deduce their return type, which drops references, so Python receives
    // its own copy and not a view into the bond.
    cls.def_prop_ro("instrument_id", [](const InflationLinkedBond& b) { return b.instrument_id(); },
                    "The security identifier (ISIN), if tagged.")
        .def_prop_ro("index", [](const InflationLinkedBond& b) { return b.index(); },
                     "The price-index name the flows index against.")
        .def_prop_ro("base_index", [](const InflationLinkedBond& b) { return b.base_index(); },
                     "The base index level.")
        .def_prop_ro("real_coupon", [](const InflationLinkedBond& b) { return b.real_coupon(); },
                     "The annual real coupon (decimal).")
        .def_prop_ro(
            "linker_convention",
            [](const InflationLinkedBond& b) -> std::optional<std::string> {
                // The explicit return type lets one lambda return either nullopt, seen as None in
                // Python, or an owned string. The convention must be tested first, since the label
                // lookup dereferences it.
                if (!b.linker_convention()) return std::nullopt;
                return std::string(bonds::linker_convention_label(*b.linker_convention()));
            },
            "The resolved street convention's label; None on carriage-only rows (street analytics raise there, NPV "
            "pricing stands).");
    // Passes its own valuation in place of the binder's default, so the bond prices on the whole
    // context and not on PricingInputs. The binder snapshots the context under the interpreter
    // lock, releases the lock for b.npv, and refuses a result that is not finite under the subject
    // "InflationLinkedBond npv".
    def_npv_in(cls,
               "The value in face units in a market context: every flow indexed (prints first, then the pinned "
               "inflation curve) and discounted; flows already paid count nothing. Releases the interpreter lock.",
               [](const InflationLinkedBond& b, const market::MarketContext& c) { return b.npv(c); });
    // From here on the lambdas convert their arguments by hand and call the linker functions
    // without releasing the interpreter lock, unlike npv. Errors those functions return are raised
    // by unwrap.
    cls.def(
            "index_ratio",
            [](const InflationLinkedBond& b, nb::handle date, nb::handle ctx) {
                // Converted before the context, so a bad date is reported without cloning the
                // context or resolving a curve.
                const Date d = date_arg(date, "date");
                // Held in a local because r.data() points into it; it has to last until
                // index_ratio returns.
                const ResolvedIndex r = resolved(b, ctx);
                return unwrap(linker::index_ratio(b, d, r.data()));
            },
            "date"_a.none(), "ctx"_a.none(),
            nb::sig("def index_ratio(self, date: datetime.date, ctx: MarketContext) -> float"),
            "The settlement index ratio at `date` under the bond's convention, with its observation style and "
            "published rounding.")
        .def(
            "real_accrued",
            [](const InflationLinkedBond& b, nb::handle s) { return b.real_accrued(date_arg(s, "settlement")); },
            "settlement"_a.none(), nb::sig("def real_accrued(self, settlement: datetime.date) -> float"),
            "The real, unindexed accrued interest per 100 at `settlement`; negative inside the ex-dividend window.")
        .def(
            "is_ex_div",
            [](const InflationLinkedBond& b, nb::handle s) { return b.is_ex_div(date_arg(s, "settlement")); },
            "settlement"_a.none(), nb::sig("def is_ex_div(self, settlement: datetime.date) -> bool"),
            "Whether a buyer settling on `settlement` forgoes the current coupon.")
        .def(
            "invoice",
            [](const InflationLinkedBond& b, nb::handle clean, nb::handle settlement, nb::handle ctx) {
                // Plain arguments are converted in signature order and the context last, so with
                // several bad arguments the first one in the signature is the one reported.
                const double c = float_arg(clean, "real_clean");
                const Date s = date_arg(settlement, "settlement");
                const ResolvedIndex r = resolved(b, ctx);
                const linker::Invoice inv = unwrap(linker::invoice(b, c, s, r.data()));
                // Python callers unpack this by position, so the order index_ratio, clean,
                // accrued, dirty is part of the interface and must stay in step with the
                // docstring.
                return std::tuple{inv.index_ratio, inv.clean, inv.accrued, inv.dirty};
            },
            "real_clean"_a.none(), "settlement"_a.none(), "ctx"_a.none(),
            nb::sig("def invoice(self, real_clean: float, settlement: datetime.date, ctx: MarketContext) -> "
                    "tuple[float, float, float, float]"),
            "The inflation-adjusted settlement invoice per 100 nominal at a real clean price: (index_ratio, clean, "
            "accrued, dirty). US TIPS, Canadian RRB and gilts with an indexation lag under 8 months.")
        .def(
            "real_price_from_yield",
            [](const InflationLinkedBond& b, nb::handle y, nb::handle settlement, nb::handle price_type,
               nb::handle ctx, nb::handle inflation) {
                const double ry = float_arg(y, "real_yield");
                const Date s = date_arg(settlement, "settlement");
                // None means Clean, so leaving out price_type gives the quoted clean price; dirty
                // has to be asked for.
                const bonds::PriceBasis basis = optional_vocab_arg<bonds::PriceBasis>(price_type, "price_type")
                                                    .value_or(bonds::PriceBasis::Clean);
                const std::optional<double> pi = optional_float(inflation, "assumed_inflation");
                // The context is optional here: without one the library gets a null index pointer
                // and must work from the bond and the yield alone, which the 8-month-lag gilts
                // cannot do.
                const std::optional<ResolvedIndex> r = optional_resolved(b, ctx);
                // The view is stored in its own local so that its address can be passed below. It
                // borrows from r, so r must be declared first and outlive it.
                const std::optional<LinkerIndexData> data = r ? std::optional(r->data()) : std::nullopt;
                return unwrap(linker::real_price_from_yield(b, ry, s, basis, data ? &*data : nullptr, pi));
            },
            "real_yield"_a.none(), "settlement"_a.none(), "price_type"_a.none() = nb::none(),
            "ctx"_a.none() = nb::none(), "assumed_inflation"_a.none() = nb::none(),
            nb::sig("def real_price_from_yield(self, real_yield: float, settlement: datetime.date, price_type: "
                    "PriceBasis | str | None = None, ctx: MarketContext | None = None, assumed_inflation: float | "
                    "None = None) -> float"),
            "The street clean price per 100 at a real yield (real terms; money terms for 8-month-lag gilts, which "
            "need `ctx`), or the real dirty price when `price_type` is dirty.")
        .def(
            "real_yield_from_price",
            [](const InflationLinkedBond& b, nb::handle clean, nb::handle settlement, nb::handle ctx,
               nb::handle inflation) {
                // There is no price_type on this side: the input is read as a clean price. Only
                // the default clean result of real_price_from_yield can be fed back here, not a
                // dirty one.
                const double c = float_arg(clean, "real_clean");
                const Date s = date_arg(settlement, "settlement");
                const std::optional<double> pi = optional_float(inflation, "assumed_inflation");
                const std::optional<ResolvedIndex> r = optional_resolved(b, ctx);
                // Same arrangement as in real_price_from_yield: r owns, data borrows, and the
                // pointer passed on is null when no context was given.
                const std::optional<LinkerIndexData> data = r ? std::optional(r->data()) : std::nullopt;
                return unwrap(linker::real_yield_from_price(b, c, s, data ? &*data : nullptr, pi));
            },
            "real_clean"_a.none(), "settlement"_a.none(), "ctx"_a.none() = nb::none(),
            "assumed_inflation"_a.none() = nb::none(),
            nb::sig("def real_yield_from_price(self, real_clean: float, settlement: datetime.date, ctx: "
                    "MarketContext | None = None, assumed_inflation: float | None = None) -> float"),
            "The street real yield from a clean price per 100 (a money clean price for 8-month-lag gilts).")
        .def(
            "uk_money_dirty_from_real_yield",
            [](const InflationLinkedBond& b, nb::handle y, nb::handle settlement, nb::handle ctx,
               nb::handle inflation) {
                const double ry = float_arg(y, "real_yield");
                const Date s = date_arg(settlement, "settlement");
                // The context is required here, so None is not treated as absent as it is in
                // real_yield_from_price; it goes straight to context_arg.
                const ResolvedIndex r = resolved(b, ctx);
                // None travels on as an empty optional, so the 3% projection is not filled in here
                // but left to the library. An explicit 0.0 reaches it as zero inflation.
                const std::optional<double> pi = optional_float(inflation, "assumed_inflation");
                return unwrap(linker::uk_money_dirty_from_real_yield(b, s, r.data(), pi, ry));
            },
            "real_yield"_a.none(), "settlement"_a.none(), "ctx"_a.none(), "assumed_inflation"_a.none() = nb::none(),
            nb::sig("def uk_money_dirty_from_real_yield(self, real_yield: float, settlement: datetime.date, ctx: "
                    "MarketContext, assumed_inflation: float | None = None) -> float"),
            "The DMO money dirty price per 100 at a semi-annual real yield (projection at 3% unless given).")
        .def(
            "uk_real_yield_from_money_dirty",
            [](const InflationLinkedBond& b, nb::handle dirty, nb::handle settlement, nb::handle ctx,
               nb::handle inflation) {
                // This is a dirty money price, unlike the clean price real_yield_from_price takes.
                // To invert uk_money_dirty_from_real_yield, pass its result with the same
                // settlement, context and assumed inflation.
                const double d = float_arg(dirty, "money_dirty");
                const Date s = date_arg(settlement, "settlement");
                const ResolvedIndex r = resolved(b, ctx);
                const std::optional<double> pi = optional_float(inflation, "assumed_inflation");
                return unwrap(linker::uk_real_yield_from_money_dirty(b, s, r.data(), pi, d));
            },
            "money_dirty"_a.none(), "settlement"_a.none(), "ctx"_a.none(), "assumed_inflation"_a.none() = nb::none(),
            nb::sig("def uk_real_yield_from_money_dirty(self, money_dirty: float, settlement: datetime.date, ctx: "
                    "MarketContext, assumed_inflation: float | None = None) -> float"),
            "The semi-annual real yield of a DMO money dirty price.")
        .def(
            "anbima_vna",
            [](const InflationLinkedBond& b, nb::handle date, nb::handle ctx) {
                const Date d = date_arg(date, "date");
                const ResolvedIndex r = resolved(b, ctx);
                // Truncation differs from rounding in the last digit: with a base of 100 and an
                // index of 150.12345678 the product is 1501.2345678, which gives 1501.234567 and
                // not 1501.234568.
                return unwrap(linker::anbima_vna(b, d, r.data()));
            },
            "date"_a.none(), "ctx"_a.none(), nb::sig("def anbima_vna(self, date: datetime.date, ctx: MarketContext) -> float"),
            "The official updated nominal value: 1000 × I(date) / base, truncated at six decimals; any convention.")
        .def(
            "anbima_price",
            [](const InflationLinkedBond& b, nb::handle tir, nb::handle settlement, nb::handle vna, nb::handle cal) {
                const double t = float_arg(tir, "tir");
                const Date s = date_arg(settlement, "settlement");
                // The nominal value is supplied by the caller, for instance from anbima_vna, which
                // is why this method takes no context and resolves no curve.
                const double v = float_arg(vna, "vna");
                // The default "BRBD" passes through the same lookup as a code given by the caller.
                // The handle stays in a local because the pricing call receives the calendar it
                // refers to.
                const calendars::CalendarHandle calendar = calendar_code(cal);
                // The yield and the nominal value are both plain doubles, so swapping them would
                // still compile; keep the order yield, settlement, nominal value.
                const instruments::AnbimaQuote q = unwrap(linker::anbima_price(b, t, s, v, *calendar));
                // Parcels are flattened to plain tuples so that nanobind's vector and tuple
                // converters can build the Python list without a bound parcel class. A quote with
                // no parcels gives an empty list.
                std::vector<std::tuple<Date, std::int64_t, double>> parcels;
                for (const auto& p : q.parcels) parcels.emplace_back(p.date, p.business_days, p.present_value);
                // The vector is moved because building the tuple from a named variable would
                // otherwise copy it.
                return std::tuple{q.cotacao, q.price, std::move(parcels)};
            },
            "tir"_a.none(), "settlement"_a.none(), "vna"_a.none(), "calendar"_a.none() = "BRBD",
            nb::sig("def anbima_price(self, tir: float, settlement: datetime.date, vna: float, calendar: str = "
                    "\"BRBD\") -> tuple[float, float, list[tuple[datetime.date, int, float]]]"),
            "The ANBIMA quotation chain at a real yield: (cotacao, unit price, parcels), each parcel (date, "
            "business days, present value), with the published roundings and truncations.")
        .def(
            "anbima_yield_from_price",
            [](const InflationLinkedBond& b, nb::handle price, nb::handle settlement, nb::handle vna, nb::handle cal) {
                // Expects the unit price, the second element of anbima_price's result, not the
                // cotacao that comes first.
                const double p = float_arg(price, "price");
                const Date s = date_arg(settlement, "settlement");
                const double v = float_arg(vna, "vna");
                const calendars::CalendarHandle calendar = calendar_code(cal);
                // A round trip needs the same settlement, nominal value and calendar as the
                // forward call. Since that chain rounds and truncates, the yield returned may
                // differ slightly from the one that produced the price.
                return unwrap(linker::anbima_yield_from_price(b, p, s, v, *calendar));
            },
            "price"_a.none(), "settlement"_a.none(), "vna"_a.none(), "calendar"_a.none() = "BRBD",
            nb::sig("def anbima_yield_from_price(self, price: float, settlement: datetime.date, vna: float, "
                    "calendar: str = \"BRBD\") -> float"),
            "The real yield (tir) whose quotation chain reproduces a unit price.")
        .def(
            "australian_price_from_real_yield",
            [](const InflationLinkedBond& b, nb::handle y, nb::handle settlement, nb::handle kt, nb::handle ctx) {
                const double ry = float_arg(y, "real_yield");
                const Date s = date_arg(settlement, "settlement");
                // Kt comes from the caller and is not derived from the context, which supplies
                // only the index data. It is a double like the yield, so their positions in the
                // call below matter.
                const double k = float_arg(kt, "kt");
                const ResolvedIndex r = resolved(b, ctx);
                return unwrap(linker::australian_price_from_real_yield(b, ry, s, k, r.data()));
            },
            "real_yield"_a.none(), "settlement"_a.none(), "kt"_a.none(), "ctx"_a.none(),
            nb::sig("def australian_price_from_real_yield(self, real_yield: float, settlement: datetime.date, kt: "
                    "float, ctx: MarketContext) -> float"),
            "The AOFM price per $100 at a quarterly-compounded real yield with the published Kt.")
        .def(
            "australian_real_yield_from_price",
            [](const InflationLinkedBond& b, nb::handle price, nb::handle settlement, nb::handle kt, nb::handle ctx) {
                const double p = float_arg(price, "price");
                const Date s = date_arg(settlement, "settlement");
                const double k = float_arg(kt, "kt");
                const ResolvedIndex r = resolved(b, ctx);
                // Takes the price where the forward function takes the yield, with the other
                // arguments in the same order; reuse the same Kt and context to get back the yield
                // behind a price.
                return unwrap(linker::australian_real_yield_from_price(b, p, s, k, r.data()));
            },
            "price"_a.none(), "settlement"_a.none(), "kt"_a.none(), "ctx"_a.none(),
            nb::sig("def australian_real_yield_from_price(self, price: float, settlement: datetime.date, kt: float, "
                    "ctx: MarketContext) -> float"),
            "The quarterly-compounded real yield of an AOFM price.")
        .def("__repr__", [](const InflationLinkedBond& b) {
            // The identifier is tested before it is dereferenced. An untagged bond prints
            // isin=None without quotes, while a tagged one prints its quoted identifier inside
            // Some(), so the two cannot be confused. No context is needed, so a bond can be
            // printed before a market exists.
            const std::string isin =
                b.instrument_id() ? fmt::format("Some({})", core::debug_quote(*b.instrument_id())) : "None";
            return fmt::format("InflationLinkedBond(isin={}, index={})", isin, core::debug_quote(b.index()));
        });
    // Runs after the last def, when the class has its full set of members; add new bindings above
    // it.
    finish_public_class(cls);
}

}  // namespace zadezozad::py
