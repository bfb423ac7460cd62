// The floating-rate note class: materialised from a FloatingBondStatic, with
// the Turkish assumed-rate analytics of day-chain notes. Curve pricing of a
// note happens where it is booked, not on this class.

#include <nanobind/nanobind.h>
#include <nanobind/stl/vector.h>

#include "argument_converters.hpp"
#include "binders.hpp"
#include "convert.hpp"
#include "errors.hpp"
#include "instrument_binders.hpp"
#include "instruments/rates/bonds/floating_rate_bond.hpp"
#include "value_args.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {

// Exposes a floating-rate bond to Python as an object with two date properties and two analytics,
// accrued interest and yield. An instance comes from from_static, since direct construction is
// refused; after that, the members bound here read a const bond, so no order of calls is needed.
// The two analytics convert their Python arguments and pass plain values to the library, whose
// failures are raised through unwrap.
void bind_FloatingRateBond(nb::module_& m) {
    using instruments::FloatingRateBond;
    nb::class_<FloatingRateBond> cls(
        m, "FloatingRateBond",
        "A floating-rate bond (FRN) with a minimal direct Python surface: materialised from a `FloatingBondStatic` "
        "with fail-loud calc-type resolution, plus the Turkish assumed-rate analytics of vendor calc type 1018. "
        "Its curve pricing stays on the booking path.");
    refuse_construction(cls, "FloatingRateBond", "use FloatingRateBond.from_static");
    def_from_static<bonds::FloatingBondStatic>(
        cls, "FloatingBondStatic",
        "Materialise an FRN from a `FloatingBondStatic`; raises on a calc-type code that the registry does not hold "
        "or that belongs to another bond kind.");
    // The lambdas return by value, so Python receives its own copy of the schedule and editing it
    // does not reach the bond.
    cls.def_prop_ro("maturity", [](const FloatingRateBond& b) { return b.maturity(); }, "The maturity date.")
        .def_prop_ro("schedule", [](const FloatingRateBond& b) { return b.schedule(); },
                     "The coupon-period boundary dates, issue to maturity.")
        .def(
            "turkish_accrued",
            [](const FloatingRateBond& b, nb::handle settlement, nb::handle rate) {
                // The none() marks on the arguments let None through to these converters, which
                // can then name the argument they refuse.
                const Date s = date_arg(settlement, "settlement");
                const double r = float_arg(rate, "current_coupon_rate");
                return unwrap(b.turkish_accrued(s, r));
            },
            "settlement"_a.none(), "current_coupon_rate"_a.none(),
            nb::sig("def turkish_accrued(self, settlement: datetime.date, current_coupon_rate: float) -> float"),
            "Accrued interest per 100 at the current coupon rate over the day chain's coupons a year.")
        .def(
            "turkish_simple_yield",
            [](const FloatingRateBond& b, nb::handle clean, nb::handle settlement, nb::handle current,
               nb::handle assumed) {
                // Arguments are converted in signature order, so the first bad one is the one
                // reported.
                const double c = float_arg(clean, "clean_price");
                const Date s = date_arg(settlement, "settlement");
                const double r = float_arg(current, "current_coupon_rate");
                const double a = float_arg(assumed, "assumed_rate");
                // Price, current rate and assumed rate are all doubles, so the compiler would not
                // notice a swap: the current coupon's rate goes third and the rate for later
                // coupons last.
                return unwrap(b.turkish_simple_yield(c, s, r, a));
            },
            "clean_price"_a.none(), "settlement"_a.none(), "current_coupon_rate"_a.none(), "assumed_rate"_a.none(),
            nb::sig("def turkish_simple_yield(self, clean_price: float, settlement: datetime.date, "
                    "current_coupon_rate: float, assumed_rate: float) -> float"),
            "The yield, compounded at the chain's coupons a year, of the current coupon then every later coupon at "
            "`assumed_rate`, with an ACT/365 first-period stub. A price no yield in [-0.9, 5] reaches raises.");
    finish_public_class(cls);
}

}  // namespace zadezozad::py
