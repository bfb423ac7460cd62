// The portfolio credit classes: BaseCorrelationCurve and its calibration,
// CdoTranche, NthToDefault and CreditLinkedNote. Context valuations run
// without the interpreter lock on a private clone; the rest keeps it.

#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "argument_converters.hpp"
#include "binders.hpp"
#include "convert.hpp"
#include "credit.hpp"
#include "credit_curves.hpp"
#include "curve_arc.hpp"
#include "curves/credit/base_correlation_curve.hpp"
#include "errors.hpp"
#include "instrument_binders.hpp"
#include "instruments/credit/basket/nth_to_default.hpp"
#include "instruments/credit/cln/credit_linked_note.hpp"
#include "instruments/credit/tranche/cdo_tranche.hpp"
#include "market.hpp"
#include "market/measure_in_context.hpp"
#include "static_args.hpp"
#include "value_args.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {
namespace {

using curves::BaseCorrelationCurve;
using instruments::SwapSide;
using instruments::credit::CdoTranche;
using instruments::credit::CreditLinkedNote;
using instruments::credit::NthToDefaultSwap;
using instruments::credit::TrancheQuote;
using market::PricingError;
using market::PricingInputs;


// A tuple of exactly `length` floats from a sequence element.
std::vector<double> float_tuple(nb::handle item, std::size_t length, std::string_view name) {
    // Only a real tuple, or a subclass of it, passes. A list of the right length is refused, which
    // matches the tuple element types in the Python signatures.
    if (!nb::isinstance<nb::tuple>(item)) raise_not_convertible(item, name, "tuple");
    // Borrowing takes a new reference to the existing tuple, so it stays alive while its items are
    // read.
    const nb::tuple t = nb::borrow<nb::tuple>(item);
    // The exact length is a promise to the callers, which index the result without checking: two
    // values for a correlation point, four for a tranche quote. A wrong length is a ValueError,
    // while a wrong type was refused above.
    if (t.size() != length) {
        throw nb::value_error(
            fmt::format("expected tuple of length {}, but got tuple of length {}", length, t.size()).c_str());
    }
    std::vector<double> out;
    // Each item is converted under the name of the whole argument, so an error names "points" or
    // "quotes" and not the position.
    for (std::size_t i = 0; i < length; ++i) out.push_back(float_arg(t[i], name));
    return out;
}

// The reference points into the Python object and copies nothing, unlike credit_arc. It is valid
// only while that object lives, which the argument guarantees for the length of the call. Code
// that releases the lock or stores the curve would need a copy.
const BaseCorrelationCurve& correlation_arg(nb::handle obj) {
    if (!holds_instance<BaseCorrelationCurve>(obj)) raise_not_convertible(obj, "corr", "BaseCorrelationCurve");
    return nb::cast<const BaseCorrelationCurve&>(obj);
}

// The with_fixed_recovery methods write the recovery straight into a copied contract, so no
// factory sees the new value. This check is what keeps a refused rate out of the copy.
double checked_rate(nb::handle rate) {
    const double r = float_arg(rate, "rate");
    unwrap(instruments::credit::check_recovery(r));
    return r;
}

}  // namespace

void bind_BaseCorrelationCurve(nb::module_& m) {
    nb::class_<BaseCorrelationCurve> cls(m, "BaseCorrelationCurve",
                                         "BaseCorrelationCurve(points)\n--\n\n"
                                         "Base correlation by detachment point: `points` are (detachment, "
                                         "correlation) pairs, detachments strictly increasing in (0, 1], "
                                         "correlations in [0, 1); linear between points, flat outside them.");
    // The points admit None so that sequence_arg handles it under the argument's name.
    cls.def(
        "__init__",
        [](BaseCorrelationCurve* self, nb::handle points) {
            // Rows are first gathered as plain pairs, because the order and range rules concern
            // the list as a whole and are applied by create.
            std::vector<std::pair<double, double>> pairs;
            for (const nb::object& item : sequence_arg(points, "points")) {
                const auto p = float_tuple(item, 2, "points");
                pairs.emplace_back(p[0], p[1]);
            }
            // The curve is built in nanobind's raw storage only after create and unwrap succeed,
            // so refused points leave nothing constructed.
            new (self) BaseCorrelationCurve(unwrap(BaseCorrelationCurve::create(pairs)));
        },
        "points"_a.none(),
        nb::sig("def __init__(self, points: collections.abc.Sequence[tuple[float, float]]) -> None"));
    // A single point at detachment 1.0 is enough: the curve is flat outside its points, so each
    // lower detachment reads the same rho. Going through create keeps the usual range check on
    // rho.
    cls.def_static(
        "flat", [](nb::handle rho) { return unwrap(BaseCorrelationCurve::create({{1.0, float_arg(rho, "rho")}})); },
        "rho"_a.none(), nb::sig("def flat(rho: float) -> BaseCorrelationCurve"),
        "One correlation at every detachment.");
    // With points (0.03, 0.4) and (0.07, 0.6), a query at 0.05 is halfway and gives 0.5, one at
    // 0.01 gives 0.4 and one at 0.10 gives 0.6.
    cls.def(
        "correlation",
        [](const BaseCorrelationCurve& c, nb::handle attachment) {
            const double x = float_arg(attachment, "attachment");
            // Comparisons with NaN are false, so it lies neither between two points nor outside
            // them and is refused before the lookup.
            if (std::isnan(x)) raise_korvane("attachment NaN has no base correlation");
            return c.correlation(x);
        },
        "attachment"_a.none(), nb::sig("def correlation(self, attachment: float) -> float"),
        "The correlation at a detachment point.");
    finish_public_class(cls);
}

void bind_CdoTranche(nb::module_& m) {
    nb::class_<CdoTranche> cls(m, "CdoTranche",
                               "A synthetic CDO tranche [attach, detach] on a credit-index pool, priced off the "
                               "one-factor Gaussian large-pool loss under base correlation. Survival curve, recovery "
                               "and base correlation are keyed by the index id.");
    // Python code obtains tranches from the static standard method or from the with_ methods,
    // which copy an existing one.
    refuse_construction(cls, "CdoTranche");
    // The order of the steps decides which error a call with several bad arguments reports:
    // argument types first, from left to right, then the family name, the tranche bounds, a zero
    // tenor, and last whatever CdoTranche::standard refuses.
    cls.def_static(
        "standard",
        [](nb::handle family, nb::handle valuation, nb::handle series, nb::handle side, nb::handle tenor,
           nb::handle pool, nb::handle attach, nb::handle detach, nb::handle spread) {
            // This is a view and does not own its characters. It is used up by family_template
            // within the call and should not be stored.
            const std::string_view f = extract_str(family, "family");
            const Date v = date_arg(valuation, "valuation");
            const std::uint32_t s = u32_arg(series, "series");
            const SwapSide sd = side_member_arg(side, "side");
            // The plain integer conversion lets 0 through on purpose, since the zero tenor is
            // dealt with further down, after the family and the bounds.
            const std::uint32_t years = u32_arg(tenor, "tenor_years");
            const double n = float_arg(pool, "pool_notional");
            const double a = float_arg(attach, "attach");
            const double d = float_arg(detach, "detach");
            const double sp = float_arg(spread, "spread");
            const auto t = family_template(f);
            // The bounds are checked here, ahead of the factory, so that bad attachment points are
            // reported before a zero tenor.
            unwrap(instruments::credit::check_tranche_bounds(a, d));
            // Called only for its refusal of 0; the returned value is not needed because years is
            // already known. An unknown family combined with a zero tenor therefore reports the
            // family.
            if (years == 0) tenor_years_arg(tenor, "tenor_years");
            return unwrap(CdoTranche::standard(t, v, s, sd, years, n, a, d, sp));
        },
        "family"_a.none(), "valuation"_a.none(), "series"_a.none(), "side"_a.none(), "tenor_years"_a.none(),
        "pool_notional"_a.none(), "attach"_a.none(), "detach"_a.none(), "spread"_a.none(),
        nb::sig("def standard(family: str, valuation: datetime.date, series: int, side: SwapSide, tenor_years: int, "
                "pool_notional: float, attach: float, detach: float, spread: float) -> CdoTranche"),
        "The standard tranche: index contract terms at running `spread` (maturing on the series' own date), "
        "floating recovery, no upfront.");
    // The index id is stored as the reference entity of the embedded CDS contract, and the same id
    // is the key for looking up market data.
    cls.def_prop_ro("index_id", [](const CdoTranche& t) { return t.cds.reference_entity; }, "The index id.");
    cls.def_prop_ro("attach", [](const CdoTranche& t) { return t.attach; }, "Attachment point.");
    cls.def_prop_ro("detach", [](const CdoTranche& t) { return t.detach; }, "Detachment point.");
    // A pool of 100,000,000 with attach 0.03 and detach 0.07 gives 4,000,000.
    cls.def_prop_ro("tranche_notional", [](const CdoTranche& t) { return t.tranche_notional(); },
                    "Pool notional × (detach − attach).");
    cls.def(
        "with_upfront",
        [](const CdoTranche& t, nb::handle upfront) {
            const double u = float_arg(upfront, "upfront");
            // The field is assigned directly below, so this check stands in for the one a factory
            // would make. On the 4,000,000 tranche above, an upfront of 0.02 means 80,000.
            unwrap(instruments::credit::check_upfront("upfront", u));
            // The change is made on a copy, so other Python references to the original tranche see
            // no difference.
            CdoTranche copy = t;
            copy.upfront = u;
            return copy;
        },
        "upfront"_a.none(), nb::sig("def with_upfront(self, upfront: float) -> CdoTranche"),
        "A copy with the upfront (fraction of the tranche notional) replaced.");
    cls.def(
        "with_fixed_recovery",
        [](const CdoTranche& t, nb::handle rate) {
            CdoTranche copy = t;
            // A refused rate throws before the assignment, and the half-made copy is simply
            // dropped. Setting a value here replaces the floating recovery that standard starts
            // with.
            copy.cds.recovery = checked_rate(rate);
            return copy;
        },
        "rate"_a.none(), nb::sig("def with_fixed_recovery(self, rate: float) -> CdoTranche"),
        "A copy booking a fixed contractual recovery in [0, 1).");
    def_npv_in(cls, "The signed value in `ctx`. Releases the interpreter lock.");
    // One helper registers both curve-based measures so that their arguments, checks and signature
    // stay the same. The measure is an auto parameter because the two member functions need not
    // share a type; each must only take these four arguments and give a result with a value().
    const auto curve_measure = [&](const char* name, auto measure, const char* doc) {
        cls.def(
            name,
            [measure](const CdoTranche& t, nb::handle disc, nb::handle survival, nb::handle corr,
                      nb::handle market_recovery) {
                // The correlation and recovery are checked before the curves, so a mistake in them
                // is reported without first making curve copies.
                const BaseCorrelationCurve& c = correlation_arg(corr);
                const std::optional<double> r = optional_recovery_arg(market_recovery, "market_recovery");
                // These local handles own the curves that are dereferenced in the call below, so
                // they must stay in scope until the measure returns.
                const curves::SharedCurve d = curve_arc(disc);
                const curves::SharedDefaultCurve s = credit_arc(survival);
                // An empty recovery is passed on as nullopt, which leaves the choice of recovery
                // to the pricing code.
                return unwrap((t.*measure)(*d, *s, r, c)).value();
            },
            "disc"_a.none(), "survival"_a.none(), "corr"_a.none(), "market_recovery"_a.none() = nb::none(),
            nb::sig(rate_curve_sig(fmt::format("def {}(self, disc: DiscountCurve, survival: SurvivalCurve | "
                                               "FlatHazardCurve | IsdaSurvivalCurve, corr: BaseCorrelationCurve, "
                                               "market_recovery: float | None = None) -> float",
                                               name))
                        .c_str()),
            doc);
    };
    // Because side and upfront are left out, this figure can differ from the context value of the
    // same tranche in both sign and amount.
    curve_measure("buyer_pv", &CdoTranche::buyer_pv, "Protection less premium, without side or upfront.");
    curve_measure("fair_spread_with", &CdoTranche::fair_spread_with,
                  "The clean running spread at which the buyer's value is zero.");
    finish_public_class(cls);
}

void bind_CreditLinkedNote(nb::module_& m) {
    nb::class_<CreditLinkedNote> cls(m, "CreditLinkedNote",
                                     "A funded credit-linked note: survival-weighted coupons and par at maturity, "
                                     "the recovery value on default. The holder (`RECEIVER`) is long credit.");
    // Notes come from the static standard method or from with_fixed_recovery.
    refuse_construction(cls, "CreditLinkedNote");
    cls.def_static(
        "standard",
        [](nb::handle valuation, nb::handle entity, nb::handle currency, nb::handle tenor, nb::handle notional,
           nb::handle coupon) {
            const Date v = date_arg(valuation, "valuation");
            // The entity and currency are copied into strings of their own, because the note keeps
            // them after the Python arguments have gone.
            std::string e(extract_str(entity, "reference_entity"));
            std::string c(extract_str(currency, "currency"));
            // Zero is refused at once here, before the notional and coupon are converted, whereas
            // CdoTranche.standard delays that refusal until after its other checks.
            const std::uint32_t years = tenor_years_arg(tenor, "tenor_years");
            const double n = float_arg(notional, "notional");
            const double k = float_arg(coupon, "coupon");
            // Both strings are moved from, so they must not be read after this call.
            return unwrap(CreditLinkedNote::standard(v, std::move(e), std::move(c), years, n, k));
        },
        "valuation"_a.none(), "reference_entity"_a.none(), "currency"_a.none(), "tenor_years"_a.none(),
        "notional"_a.none(), "coupon"_a.none(),
        nb::sig("def standard(valuation: datetime.date, reference_entity: str, currency: str, tenor_years: int, "
                "notional: float, coupon: float) -> CreditLinkedNote"),
        "The investor's note on standard CDS dates, floating recovery.");
    cls.def_prop_ro("reference_entity", [](const CreditLinkedNote& n) { return n.cds.reference_entity; }, "The entity.");
    cls.def_prop_ro("maturity_date", [](const CreditLinkedNote& n) { return n.cds.maturity_date; }, "Maturity.");
    cls.def(
        "with_fixed_recovery",
        [](const CreditLinkedNote& n, nb::handle rate) {
            // The new note shares nothing that could change the old one; only the contract's
            // recovery differs between them.
            CreditLinkedNote copy = n;
            copy.cds.recovery = checked_rate(rate);
            return copy;
        },
        "rate"_a.none(), nb::sig("def with_fixed_recovery(self, rate: float) -> CreditLinkedNote"),
        "A copy with a fixed contractual recovery in [0, 1).");
    def_npv_in(cls,
               "The investor's value for a `RECEIVER` note, its negative for `PAYER`. Releases the interpreter lock.");
    cls.def(
        "components",
        [](const CreditLinkedNote& n, nb::handle disc, nb::handle survival, nb::handle market_recovery) {
            // The recovery is converted before the two curves are copied, the same order as in the
            // tranche measures.
            const std::optional<double> r = optional_recovery_arg(market_recovery, "market_recovery");
            const curves::SharedCurve d = curve_arc(disc);
            const curves::SharedDefaultCurve s = credit_arc(survival);
            // The three legs come from a single valuation, so they rest on the same curves and the
            // same recovery.
            const auto c = unwrap(n.components(*d, *s, r));
            // The position in the tuple is the only label the Python caller has, so this order
            // must keep matching the docstring.
            return nb::make_tuple(c.coupons.value(), c.redemption.value(), c.recovery.value());
        },
        "disc"_a.none(), "survival"_a.none(), "market_recovery"_a.none() = nb::none(),
        nb::sig(rate_curve_sig("def components(self, disc: DiscountCurve, survival: SurvivalCurve | FlatHazardCurve | "
                "IsdaSurvivalCurve, market_recovery: float | None = None) -> tuple[float, float, float]").c_str()),
        "(coupons, redemption, recovery_leg), each present-valued.");
    // This takes the holder's side whatever the side of the note, while the context value is
    // negated for a PAYER note.
    cls.def(
        "investor_pv",
        [](const CreditLinkedNote& n, nb::handle disc, nb::handle survival, nb::handle market_recovery) {
            const std::optional<double> r = optional_recovery_arg(market_recovery, "market_recovery");
            const curves::SharedCurve d = curve_arc(disc);
            const curves::SharedDefaultCurve s = credit_arc(survival);
            return unwrap(n.investor_pv(*d, *s, r)).value();
        },
        "disc"_a.none(), "survival"_a.none(), "market_recovery"_a.none() = nb::none(),
        nb::sig(rate_curve_sig("def investor_pv(self, disc: DiscountCurve, survival: SurvivalCurve | FlatHazardCurve | "
                "IsdaSurvivalCurve, market_recovery: float | None = None) -> float").c_str()),
        "Coupons + redemption + recovery leg, from the holder's side.");
    finish_public_class(cls);
}

void bind_NthToDefault(nb::module_& m) {
    nb::class_<NthToDefaultSwap> cls(m, "NthToDefault",
                                     "An nth-to-default basket: premiums while fewer than n names have defaulted, "
                                     "the loss given default on the nth; defaults joined by a one-factor Gaussian "
                                     "copula.");
    refuse_construction(cls, "NthToDefault");
    // Conversions run in signature order, so the leftmost bad argument is the one reported. Checks
    // on the basket as a whole, such as the rank against the names, are not made in this lambda.
    cls.def_static(
        "standard",
        [](nb::handle valuation, nb::handle entities, nb::handle n, nb::handle currency, nb::handle side,
           nb::handle tenor, nb::handle notional, nb::handle spread, nb::handle correlation) {
            const Date v = date_arg(valuation, "valuation");
            std::vector<std::string> names;
            // Each name is copied into an owned string, and an item that cannot be read is
            // reported under "entities". The order is kept, and it matters later because buyer_pv
            // matches its curves to names by position.
            for (const nb::object& item : sequence_arg(entities, "entities")) {
                names.emplace_back(extract_str(item, "entities"));
            }
            // The lower bound of 0 has to hold before the cast: a rank of −1 turned into an
            // unsigned size would become a huge number instead of an error.
            const auto rank = static_cast<std::size_t>(integer_arg(n, "n", 0, INT64_MAX));
            std::string c(extract_str(currency, "currency"));
            const SwapSide sd = side_member_arg(side, "side");
            const std::uint32_t years = u32_arg(tenor, "tenor_years");
            const double amount = float_arg(notional, "notional");
            const double sp = float_arg(spread, "spread");
            const double rho = float_arg(correlation, "correlation");
            // The names and the currency are moved into the basket, so neither may be used after
            // this call.
            return unwrap(NthToDefaultSwap::standard(v, std::move(names), rank, std::move(c), sd, years, amount, sp, rho));
        },
        "valuation"_a.none(), "entities"_a.none(), "n"_a.none(), "currency"_a.none(), "side"_a.none(),
        "tenor_years"_a.none(), "notional"_a.none(), "spread"_a.none(), "correlation"_a.none(),
        nb::sig("def standard(valuation: datetime.date, entities: collections.abc.Sequence[str], n: int, currency: "
                "str, side: SwapSide, tenor_years: int, notional: float, spread: float, correlation: float) -> "
                "NthToDefault"),
        "The standard basket on CDS dates, floating recovery.");
    // Python receives a new list, so changing it does not alter the basket.
    cls.def_prop_ro("entities", [](const NthToDefaultSwap& b) { return b.entities; }, "A copy of the names.");
    cls.def_prop_ro("n", [](const NthToDefaultSwap& b) { return b.n; }, "The trigger rank.");
    cls.def_prop_ro("correlation", [](const NthToDefaultSwap& b) { return b.correlation; }, "The correlation.");
    cls.def_prop_ro("maturity_date", [](const NthToDefaultSwap& b) { return b.cds.maturity_date; }, "Maturity.");
    cls.def(
        "with_fixed_recovery",
        [](const NthToDefaultSwap& b, nb::handle rate) {
            NthToDefaultSwap copy = b;
            // One rate applies to all names, since the basket carries a single contract recovery.
            // The original basket keeps its own.
            copy.cds.recovery = checked_rate(rate);
            return copy;
        },
        "rate"_a.none(), nb::sig("def with_fixed_recovery(self, rate: float) -> NthToDefault"),
        "A copy with a uniform fixed recovery in [0, 1).");
    // Unlike the tranche and the note, the basket passes its own pricing function, which calls
    // npv_in on the basket itself. It touches only C++ objects, as code that runs without the
    // interpreter lock must.
    def_npv_in(cls,
               "The signed value: each name's curve from the context, the uniform recovery the contract's or the mean "
               "of the names' market recoveries. Releases the interpreter lock.",
               [](const NthToDefaultSwap& b, const market::MarketContext& c) { return b.npv_in(c); });
    cls.def(
        "buyer_pv",
        [](const NthToDefaultSwap& b, nb::handle disc, nb::handle survivals, nb::handle recovery) {
            // Keeping the items in a local vector holds a reference to each Python curve until the
            // copies below are made.
            const std::vector<nb::object> items = sequence_arg(survivals, "survivals");
            const double r = float_arg(recovery, "recovery");
            const curves::SharedCurve d = curve_arc(disc);
            // Two parallel lists are needed: held owns the curve copies, and curves is the list of
            // plain pointers that the pricing call takes. Held must outlive that call.
            std::vector<curves::SharedDefaultCurve> held;
            std::vector<const curves::DefaultTermStructure*> curves;
            for (const nb::object& item : items) {
                // Each curve is copied on its own, so passing the same Python curve for two names
                // gives two separate objects with equal content.
                held.push_back(credit_arc(item));
                // The pointer leads to the curve object and not to the slot in held, so it stays
                // valid when held grows and moves its handles.
                curves.push_back(held.back().get());
            }
            // Item i of curves belongs to item i of the entities, so the loop above must not sort,
            // skip or merge entries.
            return unwrap(b.buyer_pv(*d, curves, r)).value();
        },
        "disc"_a.none(), "survivals"_a.none(), "recovery"_a.none(),
        nb::sig(rate_curve_sig(
            "def buyer_pv(self, disc: DiscountCurve, survivals: collections.abc.Sequence[SurvivalCurve | "
                "FlatHazardCurve | IsdaSurvivalCurve], recovery: float) -> float").c_str()),
        "Protection less premium at the uniform `recovery`, curves aligned with `entities`.");
    finish_public_class(cls);
}

void bind_calibrate_base_correlation(nb::module_& m) {
    // Everything Python-related is converted first, the solve then runs on C++ data alone without
    // the lock, and the result is unwrapped once the lock is back. New arguments should be
    // converted before the solve as well.
    m.def(
        "calibrate_base_correlation",
        [](nb::handle family, nb::handle valuation, nb::handle series, nb::handle tenor, nb::handle quotes,
           nb::handle disc, nb::handle index_curve, nb::handle recovery) {
            const std::string_view f = extract_str(family, "family");
            const Date v = date_arg(valuation, "valuation");
            const std::uint32_t s = u32_arg(series, "series");
            const std::uint32_t years = u32_arg(tenor, "tenor_years");
            // The quotes are copied into plain rows so that the solver never has to read a Python
            // tuple.
            std::vector<TrancheQuote> rows;
            for (const nb::object& item : sequence_arg(quotes, "quotes")) {
                const auto q = float_tuple(item, 4, "quotes");
                // The fields are filled by position: attach, detach, running, upfront. A row
                // (0.03, 0.07, 0.01, 0.02) is the slice from 3% to 7% with running 0.01 and
                // upfront 0.02. Slices must join up from zero, so the row before it would end at
                // 0.03.
                rows.push_back(TrancheQuote{q[0], q[1], q[2], q[3]});
            }
            const double r = float_arg(recovery, "recovery");
            const auto t = family_template(f);
            // Both curves are held through handles owned by this call, so another Python thread
            // cannot free them while the lock is released.
            const curves::SharedCurve d = curve_arc(disc);
            const curves::SharedDefaultCurve curve = credit_arc(index_curve);
            // As in CdoTranche.standard, this is called only to refuse 0. Here it follows the
            // family and curve checks, so errors in those are reported first.
            if (years == 0) tenor_years_arg(tenor, "tenor_years");
            // The lambda is called on the spot to limit how long the lock is released. Its end
            // takes the lock back before solved is examined.
            auto solved = [&] {
                // Until this object is destroyed, no Python object may be touched. The call below
                // reads only the template, numbers, rows and curves, all of them C++ values held
                // by the enclosing function.
                nb::gil_scoped_release release;
                return instruments::credit::calibrate_base_correlation(t, v, s, years, rows, *d, *curve, r);
            }();
            // Unwrapping waits until the lock is held again, because a failed solve becomes a
            // Python exception here.
            return unwrap(std::move(solved));
        },
        "family"_a.none(), "valuation"_a.none(), "series"_a.none(), "tenor_years"_a.none(), "quotes"_a.none(),
        "disc"_a.none(), "index_curve"_a.none(), "recovery"_a.none(),
        nb::sig(rate_curve_sig(
            "def calibrate_base_correlation(family: str, valuation: datetime.date, series: int, tenor_years: int, "
                "quotes: collections.abc.Sequence[tuple[float, float, float, float]], disc: DiscountCurve, "
                "index_curve: SurvivalCurve | FlatHazardCurve | IsdaSurvivalCurve, recovery: float) -> "
                "BaseCorrelationCurve").c_str()),
        "Solves one base correlation per adjacent slice (attach, detach, running, upfront) from zero attachment so "
        "that each slice's clean value is zero. Releases the interpreter lock; refused inside a tape block.");
}

}  // namespace zadezozad::py
