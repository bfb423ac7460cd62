// The bond option class: a European option on a fixed-rate bond priced on the
// currency's bond yield-vol surface, with its diagnostics and a Hull-White
// cross-check.

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include <expected>
#include <utility>

#include "argument_converters.hpp"
#include "binders.hpp"
#include "convert.hpp"
#include "core/number_text.hpp"
#include "enumeration_classes.hpp"
#include "errors.hpp"
#include "instrument_binders.hpp"
#include "instruments/rates/bonds/bond_option.hpp"
#include "market.hpp"
#include "market/market_context.hpp"
#include "risk_views.hpp"
#include "value_args.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {

namespace {

using instruments::BondOption;
using instruments::StrikeBasis;

// Text form of a strike for `__repr__`. The last branch takes whatever is neither Clean nor Dirty,
// so a basis added to the enumeration would print as "Yield" until it gets a case of its own.
std::string strike_debug(const instruments::BondOptionStrike& strike) {
    const char* name = strike.basis == StrikeBasis::Clean   ? "CleanPrice"
                       : strike.basis == StrikeBasis::Dirty ? "DirtyPrice"
                                                            : "Yield";
    std::string number = core::plain_decimal(strike.value);
    // Makes a whole number read as a float: "100" becomes "100.0" and the strike prints as
    // `CleanPrice(100.0)`, while "99.5" is left alone. The "e" and "E" keep exponents as they are,
    // and the "n" does so for texts like "nan" or "inf", which would otherwise gain a ".0".
    if (number.find_first_of(".eEn") == std::string::npos) number += ".0";
    return fmt::format("{}({})", name, number);
}

}  // namespace

void bind_BondOption(nb::module_& m) {
    nb::class_<BondOption> cls(
        m, "BondOption",
        "A European option on a fixed-coupon bond. Valuation resolves the currency's cash discount curve with the "
        "bond's security spread, carries the bond to the exercise settlement on its repo cascade (the discount "
        "curve when none resolves) and reads the bond yield-vol surface pinned with `pin_bond_yield_vols` (it "
        "fails loudly without one) at (expiry, forward modified duration); the yield vol becomes a price vol by "
        "duration (times the forward price into Bachelier on a normal surface, times the forward yield into "
        "Black-76 on a lognormal one). `hull_white_npv` is the Jamshidian cross-check on the pinned or calibrated "
        "Hull-White parameters. Past expiry the option is worth 0.");
    cls.def(
        "__init__",
        [](BondOption* self, nb::handle underlying, nb::handle expiry, nb::handle strike, nb::handle is_call,
           nb::handle strike_type) {
            if (!holds_instance<instruments::FixedRateBond>(underlying)) {
                raise_not_convertible(underlying, "underlying", "FixedRateBond");
            }
            // A reference used just during construction; the option is documented to keep its own
            // copy of the bond.
            const auto& bond = nb::cast<const instruments::FixedRateBond&>(underlying);
            const Date d = date_arg(expiry, "expiry");
            const double k = float_arg(strike, "strike");
            // True is used just for a null handle. An explicit None is a valid handle, so it goes
            // to extract_bool and is not read as "use the default".
            const bool call = is_call.is_valid() ? extract_bool(is_call, "is_call") : true;
            // The basis decides how `strike` is read, and the number is not rescaled here: 100
            // means a price per 100 under Clean or Dirty, whereas a yield of 5% has to be given as
            // 0.05. With no `strike_type` the strike is clean.
            const StrikeBasis basis =
                optional_vocab_arg<StrikeBasis>(strike_type, "strike_type").value_or(StrikeBasis::Clean);
            // The braces build the strike as basis first and value second. create then checks the
            // terms, and unwrap raises a refusal before the object is placed in `self`.
            new (self) BondOption(unwrap(BondOption::create(bond, {basis, k}, d, call)));
        },
        "underlying"_a.none(), "expiry"_a.none(), "strike"_a.none(), "is_call"_a.none() = true,
        "strike_type"_a.none() = nb::none(),
        nb::sig("def __init__(self, underlying: FixedRateBond, expiry: datetime.date, strike: float, is_call: bool = "
                "True, strike_type: StrikeBasis | str | None = None) -> None"),
        "An option on a copy of `underlying` expiring on `expiry`, struck at `strike`: a clean price per 100 "
        "(the default), a dirty price per 100 or a decimal yield by `strike_type`.");
    // These two are read straight from the option and cannot fail, so member pointers are enough;
    // the exercise settlement below is a computed date that can fail, hence the lambda with
    // unwrap.
    cls.def_prop_ro("expiry", &BondOption::expiry, "The exercise decision date.")
        .def_prop_ro("is_call", &BondOption::is_call, "True for the right to buy the bond.")
        .def_prop_ro(
            "exercise_settlement", [](const BondOption& o) { return unwrap(o.exercise_settlement()); },
            nb::sig("def exercise_settlement(self) -> datetime.date"),
            "The expiry advanced by the bond's settlement lag on its calendar, or the bond's issue date where that "
            "falls before it.");
    // Works in two steps, either of which can raise: the exercise settlement is found, then the
    // strike is converted as of that day. A clean strike of 100 with accrued interest of 1.25
    // there gives 101.25; inside an ex-dividend window with accrued of -0.20 it gives 99.80. No
    // market context is needed.
    cls.def(
        "dirty_strike",
        [](const BondOption& o) { return unwrap(o.dirty_strike_per_100(unwrap(o.exercise_settlement()))); },
        "The strike as a dirty price per 100 at the exercise settlement: a clean strike plus the accrued there "
        "(negative inside an ex-dividend window), a yield strike priced over the flows after it.");
    // One callable serves both `npv` and the risk method below, so the premium and the value whose
    // sensitivities are recorded come from the same function. A change to the pricing call belongs
    // here, not in one of the two bindings.
    const auto npv = [](const BondOption& o, const market::MarketContext& c) { return o.npv(c); };
    def_npv_in(cls, "The premium in face units; 0.0 past expiry. Releases the interpreter lock.", npv);
    cls.def(
        "diagnostics",
        [](const BondOption& o, nb::handle ctx) {
            // The valuation finishes inside released_in and comes back as a plain C++ value. The
            // dictionary is filled after that, because creating Python objects needs the
            // interpreter lock.
            const auto v = released_in(ctx, [&](const market::MarketContext& c) { return o.value_in(c); });
            nb::dict out;
            // The keys are typed by hand and form part of the interface, as the docstring lists
            // them. A quantity added to the valuation's result stays invisible to Python until it
            // gets a line here.
            out["forward_dirty"] = v.forward_dirty;
            out["forward_yield"] = v.forward_yield;
            out["forward_duration"] = v.forward_duration;
            out["yield_vol"] = v.yield_vol;
            out["price_vol"] = v.price_vol;
            out["accrued_at_exercise"] = v.accrued_at_exercise;
            out["dirty_strike"] = v.dirty_strike;
            out["expiry_years"] = v.expiry_years;
            return out;
        },
        "ctx"_a.none(), nb::sig("def diagnostics(self, ctx: MarketContext) -> dict[str, float]"),
        "The valuation's quantities: forward_dirty, forward_yield, forward_duration, yield_vol, price_vol, "
        "accrued_at_exercise, dirty_strike, expiry_years. Black-76 or Bachelier on forward_dirty, dirty_strike, "
        "price_vol and expiry_years, discounted to the expiry, times face / 100 reproduces the premium. Past "
        "expiry it raises KorvaneError naming the expiry. Releases the interpreter lock.");
    // Takes the same `npv` callable as above, wrapped by whole_context_risk, so no separate
    // pricing path has to be kept in step.
    def_risk_in(cls,
                "The premium and its sensitivities from one recorded pass over an armed clone of `ctx`: "
                "tenor-bucketed rate risk on the discount stack and per-node vega on the pinned bond yield-vol surface "
                "(frozen-model: calibrated parameters held fixed). Releases the interpreter lock; refused inside a "
                "recording or a tape() block.",
                whole_context_risk(npv));
    cls.def(
        "hull_white_npv",
        [](const BondOption& o, nb::handle ctx) {
            // The conversion of the context and the release of the lock are left to released_in,
            // as in `diagnostics`. The two premiums rest on different inputs, Hull-White
            // parameters here and the yield-vol surface in `npv`, so some difference between them
            // is to be expected.
            return released_in(ctx, [&](const market::MarketContext& c) { return o.hull_white_npv(c); });
        },
        "ctx"_a.none(), nb::sig("def hull_white_npv(self, ctx: MarketContext) -> float"),
        "The Jamshidian premium in face units on the Hull-White parameters pinned for the currency, over the "
        "flows after the exercise settlement (a coupon gone ex by then left out) against the dirty strike paid "
        "on that settlement: a call less a put is those flows less the strike, both discounted to today. 0.0 past "
        "expiry. Releases the interpreter lock.");
    // The call flag is written as `true` or `false` and the strike through strike_debug, giving
    // for example `is_call=true, strike=CleanPrice(100.0)`. The underlying bond is not shown, so
    // options on different bonds with equal terms print alike.
    cls.def("__repr__", [](const BondOption& o) {
        return fmt::format("BondOption(expiry={}, is_call={}, strike={})", o.expiry().to_string(),
                           o.is_call() ? "true" : "false", strike_debug(o.strike()));
    });
    finish_public_class(cls);
}

}  // namespace zadezozad::py
