// The bond calibration instrument: a BondStatic and its market quote pin the
// discount curve at the bond's maturity, calibrated in street-yield space.

#include <nanobind/nanobind.h>

#include <memory>

#include "argument_converters.hpp"
#include "binders.hpp"
#include "calibration.hpp"
#include "calibration/bond_helper.hpp"
#include "errors.hpp"
#include "value_args.hpp"

namespace nb = nanobind;

namespace zadezozad::py {

void bind_BondHelper(nb::module_& m) {
    // The helper kind is a template argument, and the constructor below must fill the same
    // PyHelper<HelperKind::Bond> type, since that is the storage nanobind sets aside for this
    // class.
    auto cls = helper_class<HelperKind::Bond>(
        m, "BondHelper",
        "BondHelper(reference_date, bond, quote)\n--\n\n"
        "A fixed-rate bond as a calibration instrument: its quote (clean or dirty price per 100, or a yield in "
        "basis points) becomes a street yield, and the curve is solved so that the bond's model price has that "
        "yield. Pins the discount curve at the bond's maturity.");
    cls.def(
        "__init__",
        [](PyHelper<HelperKind::Bond>* self, nb::handle reference_date, nb::handle bond, nb::handle quote) {
            const Date reference = date_arg(reference_date, "reference_date");
            // Both types are checked before either cast, so a wrong object raises an error naming
            // its argument rather than a general cast error. The bond must be a BondStatic here,
            // not a FixedRateBond.
            if (!holds_instance<bonds::BondStatic>(bond)) raise_not_convertible(bond, "bond", "BondStatic");
            if (!holds_instance<bonds::BondQuote>(quote)) raise_not_convertible(quote, "quote", "BondQuote");
            // A refusal by create is raised here, before anything is placed in `self`.
            auto helper = unwrap(calibration::BondHelper::create(reference, nb::cast<const bonds::BondStatic&>(bond),
                                                            nb::cast<const bonds::BondQuote&>(quote)));
            // The helper is moved to the heap behind a shared pointer to const, so code that
            // copies the pointer can keep the helper after the Python object is gone, and no
            // holder can change it through that pointer.
            new (self) PyHelper<HelperKind::Bond>{std::make_shared<const calibration::BondHelper>(std::move(helper))};
        },
        nb::arg("reference_date").none(), nb::arg("bond").none(), nb::arg("quote").none(),
        nb::sig("def __init__(self, reference_date: datetime.date, bond: BondStatic, quote: BondQuote) -> None"));
    finish_public_class(cls);
}

}  // namespace zadezozad::py
