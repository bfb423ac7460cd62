// The callable bond class: a fixed-coupon host with call and put rights,
// valued on the Hull-White lattice at an option-adjusted spread.

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include <expected>
#include <utility>

#include "argument_converters.hpp"
#include "binders.hpp"
#include "calibration/hw_calibration.hpp"
#include "core/debug_quote.hpp"
#include "errors.hpp"
#include "instrument_binders.hpp"
#include "instruments/rates/bonds/callable_bond.hpp"
#include "market.hpp"
#include "market/market_context.hpp"
#include "static_args.hpp"
#include "value_args.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {

namespace {

using instruments::CallableBond;

// The host's instrument id; an empty one is untagged.
std::optional<std::string> isin_of(const CallableBond& b) {
    const auto& id = b.bond().instrument_id();
    // The null test has to come first, because reading through an empty optional is undefined. An
    // absent id and an empty string both leave here as nullopt, so the property and the repr show
    // them alike, as None.
    if (!id || id->empty()) return std::nullopt;
    return id;
}

// `compute` on a private clone of the caller's context, without the lock.
template <class Compute>
auto computed_in(const market::MarketContext& context, Compute&& compute) {
    // Declared outside the inner block so that the result outlives the lock release. The type is
    // read from the call without running it, and it must be default-constructible, since the value
    // is only assigned inside the block.
    decltype(compute(context)) result;
    {
        // The lock comes back when this object is destroyed at the closing brace, also if
        // `compute` throws. Until then nothing may touch a Python object, which is why the callers
        // turn their handles into plain doubles and a context first.
        nb::gil_scoped_release release;
        result = std::forward<Compute>(compute)(context);
    }
    // Stands after the block so that the interpreter lock is held again when the value is taken
    // out or a failed result is raised as a Python error.
    return unwrap(std::move(result));
}

// Only a null handle gives `fallback`. None is a valid handle, so an explicit None goes to
// `float_arg` like any other object and does not select the default.
double float_or(nb::handle value, std::string_view name, double fallback) {
    return value.is_valid() ? float_arg(value, name) : fallback;
}

}  // namespace

void bind_CallableBond(nb::module_& m) {
    // The methods below share one shape: arguments arrive as raw handles, are converted while the
    // lock is held, and the numbers then go to `computed_in`. Marking them `.none()` lets a None
    // reach the converters, so that they decide how it is answered instead of nanobind's overload
    // matching.
    nb::class_<CallableBond> cls(
        m, "CallableBond",
        "A fixed-coupon bond with an embedded call/put schedule. An empty schedule is a bullet. Valuation resolves "
        "the currency's cash discount curve, the security spread pinned for the bond's ISIN and the currency's "
        "Hull-White parameters (pin them with `pin_hull_white`; an exercisable schedule fails loudly without them) "
        "and rolls the bond back on the trinomial lattice at 50 steps a year, and at least 50 steps to the first "
        "call or put ahead, however near. At each call or put a node's exercise is averaged over its cell, so the "
        "value and its risk move smoothly as the exercise boundary crosses the nodes. A call or put dated on a day "
        "the bond's calendar is closed is exercised on the next business day at its amount on its own date (a "
        "clean price plus the interest accrued to that date): in place of a coupon or the redemption paid that day and due after its date, "
        "beside one due on or before it. Rights of different dates paid on one day are taken in their dates' "
        "order. Make-whole entries are not "
        "exercisable. Prices are clean per 100 at the bond's settlement date; the option-adjusted spread is "
        "continuously compounded over the short rate (convert it with `continuous_to_compounded`). Built with "
        "`from_static` it holds every flow and call or put dated after the valuation date; built from a product or "
        "booked it is held from its trade's settlement, so a coupon and a call or put due on or before that day are "
        "the seller's.");
    refuse_construction(cls, "CallableBond", "use CallableBond.from_static",
                        ConstructorRefusal::NameAndMakers);
    def_from_static<bonds::BondStatic>(
        cls, "BondStatic",
        "Materialise the host from a fixed-rate `BondStatic` and copy its call/put schedule in order.");
    // The signature is spelled out for the property, while the optional and string casters
    // included above do the conversion, nullopt becoming None.
    cls.def_prop_ro(
           "instrument_id", &isin_of,
           nb::sig("def instrument_id(self) -> str | None"), "The ISIN, or None when untagged.")
        .def_prop_ro("has_exercisable", &CallableBond::is_exercisable,
                     "Whether an entry has a clean or dirty price (make-whole entries are never exercised).");
    // The lambda hands back the library's result as it is, without `unwrap`. It must stay free of
    // Python objects, as the pricing runs with the lock released.
    def_npv_in(cls,
               "The value in face units: on the lattice at zero spread when the schedule is exercisable (a bond "
               "tagged to a credit entity is refused there), else as the bullet host. 0.0 when nothing is left to "
               "pay. Releases the interpreter lock.",
               [](const CallableBond& b, const market::MarketContext& c) { return b.npv(c); });
    cls.def(
        "oas",
        [](const CallableBond& b, nb::handle ctx, nb::handle clean_price) {
            // The context is converted before the price, so when both arguments are bad the
            // context is the one reported.
            const market::MarketContext context = context_arg(ctx);
            const double clean = float_arg(clean_price, "clean_price");
            // Capturing by reference is sound because `computed_in` runs the lambda before it
            // returns, while `clean` and the bond are still alive. The context is passed as a
            // parameter and not captured.
            return computed_in(context, [&](const market::MarketContext& c) { return b.oas(c, clean); });
        },
        "ctx"_a.none(), "clean_price"_a.none(),
        nb::sig("def oas(self, ctx: MarketContext, clean_price: float) -> float"),
        "The continuously compounded option-adjusted spread in [-0.9, 5.0] that reprices `clean_price` (per 100, "
        "at the settlement date), by bisection on one lattice; a price no spread in that range reaches raises "
        "KorvaneError naming the bond and the price. Nothing is recorded. Releases the interpreter lock.");
    cls.def(
        "price_from_oas",
        [](const CallableBond& b, nb::handle ctx, nb::handle spread) {
            const market::MarketContext context = context_arg(ctx);
            const double s = float_arg(spread, "spread");
            return computed_in(context, [&](const market::MarketContext& c) { return b.price_from_oas(c, s); });
        },
        "ctx"_a.none(), "spread"_a.none(),
        nb::sig("def price_from_oas(self, ctx: MarketContext, spread: float) -> float"),
        "The clean price per 100 at the settlement date for a continuous option-adjusted spread: the inverse of "
        "`oas`. A coupon gone ex by settlement is left out of the dirty price, as the accrued is negative then. "
        "Releases the interpreter lock.");
    cls.def(
        "option_value",
        [](const CallableBond& b, nb::handle ctx, nb::handle spread) {
            const market::MarketContext context = context_arg(ctx);
            const double s = float_or(spread, "spread", 0.0);
            // The sign follows from bullet less callable: with a bullet worth 102 and a callable
            // worth 100.5 the result is 1.5, while a put that lifts the bond to 103 gives -1.
            return computed_in(context, [&](const market::MarketContext& c) { return b.option_value(c, s); });
        },
        "ctx"_a.none(), "spread"_a.none() = 0.0,
        nb::sig("def option_value(self, ctx: MarketContext, spread: float = 0.0) -> float"),
        "The embedded option's value in face units: the bullet less the callable, both rolled on one lattice at "
        "`spread`. Releases the interpreter lock.");
    cls.def(
        "effective_duration_convexity",
        [](const CallableBond& b, nb::handle ctx, nb::handle oas, nb::handle bump) {
            const market::MarketContext context = context_arg(ctx);
            const double s = float_or(oas, "oas", 0.0);
            // The default 0.001 is 10 basis points, applied once up and once down. It is written
            // here, in the argument default and in the signature text, and the three must be
            // changed together; the same holds for the other defaulted arguments. No range check
            // stands in this lambda, so a bump of 0 is converted normally and refused by the
            // calculation.
            const double h = float_or(bump, "bump", 0.001);
            const auto risk = computed_in(
                context, [&](const market::MarketContext& c) { return b.effective_duration_convexity(c, s, h); });
            // Both members are plain numbers, so swapping them would still compile; the order has
            // to match the documented (duration, convexity). The pair caster makes it a Python
            // tuple.
            return std::make_pair(risk.duration, risk.convexity);
        },
        "ctx"_a.none(), "oas"_a.none() = 0.0, "bump"_a.none() = 0.001,
        nb::sig("def effective_duration_convexity(self, ctx: MarketContext, oas: float = 0.0, bump: float = 0.001) "
                "-> tuple[float, float]"),
        "(duration, convexity) at a constant `oas` from the prices with the discount curve shifted by ±`bump` (a "
        "flat continuous zero spread), the lattice refitted to each. A bump that is not finite, or whose size is "
        "not within [1e-6, 0.5], raises KorvaneError, as does an `oas` at which a price is not a finite number. "
        "Releases the interpreter lock.");
    cls.def(
        "vega",
        [](const CallableBond& b, nb::handle ctx, nb::handle mean_reversion) {
            const market::MarketContext context = context_arg(ctx);
            const double a = float_or(mean_reversion, "mean_reversion", 0.03);
            // Unlike the other measures this one is a free function of the calibration code,
            // taking the bond as an argument, because sigma has to be fitted again for each
            // surface before the lattice is valued.
            return computed_in(context,
                               [&](const market::MarketContext& c) { return calibration::hw::callable_vega(b, c, a); });
        },
        "ctx"_a.none(), "mean_reversion"_a.none() = 0.03,
        nb::sig("def vega(self, ctx: MarketContext, mean_reversion: float = 0.03) -> float"),
        "The value change in face units for +1bp on every quoted vol of the currency's swaption surface: sigma "
        "recalibrated at `mean_reversion` to the co-terminal swaptions of the exercise dates ahead (ending on the "
        "day the redemption is due), on the surface as quoted and bumped, the lattice revalued with each. 0.0 without exercisable entries. The "
        "pinned Hull-White parameters are not used; nothing is recorded. Releases the interpreter lock.");
    // Reads only the bond, so it needs no context and keeps the lock. The count covers the whole
    // schedule, make-whole entries included: an untagged bond with a single make-whole entry
    // prints `CallableBond(isin=None, entries=1)` although `has_exercisable` is False.
    cls.def("__repr__", [](const CallableBond& b) {
        const auto id = isin_of(b);
        return fmt::format("CallableBond(isin={}, entries={})",
                           id ? fmt::format("Some({})", core::debug_quote(*id)) : std::string("None"),
                           b.call_put_schedule().size());
    });
    // Kept as the last step, after every member has been added to `cls`; new definitions belong
    // above it.
    finish_public_class(cls);
}

}  // namespace zadezozad::py
