// The payment-in-kind bond class: coupons capitalise into principal, so every
// price, yield and accrued names its basis, per 100 of par (issue) face or of
// accreted (current) face; `accretion_factor` relates the two exactly.

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include "argument_converters.hpp"
#include "binders.hpp"
#include "convert.hpp"
#include "enumeration_classes.hpp"
#include "errors.hpp"
#include "instrument_binders.hpp"
#include "instruments/rates/bonds/payment_in_kind_bond.hpp"
#include "market.hpp"
#include "statics/time/compounding.hpp"
#include "value_args.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {

namespace {

using instruments::PaymentInKindBond;

// (yield or price, settlement, compounding), converted in that order.
struct PriceArgs {
    double value;
    Date settlement;
    time::Compounding compounding;
};

PriceArgs price_args(nb::handle value, std::string_view name, nb::handle settlement, nb::handle compounding) {
    const double v = float_arg(value, name);
    const Date s = date_arg(settlement, "settlement");
    return {v, s, vocab_arg<time::Compounding>(compounding, "compounding")};
}

template <class F>
void def_price(nb::class_<PaymentInKindBond>& cls, const char* name, const char* value_name, const char* sig,
               const char* doc, F f) {
    cls.def(
        name,
        [value_name, f](const PaymentInKindBond& b, nb::handle value, nb::handle settlement, nb::handle c) {
            const PriceArgs a = price_args(value, value_name, settlement, c);
            return unwrap(f(b, a));
        },
        nb::arg(value_name).none(), "settlement"_a.none(), "compounding"_a.none(), nb::sig(sig), doc);
}

}  // namespace

void bind_PaymentInKindBond(nb::module_& m) {
    nb::class_<PaymentInKindBond> cls(
        m, "PaymentInKindBond",
        "A payment-in-kind bond whose coupons capitalise into principal, with one accreted terminal flow. The quote "
        "basis is always named, per 100 of par (initial) face or per 100 of accreted (current) face, and the two "
        "are related by `accretion_factor` exactly.");
    refuse_construction(cls, "PaymentInKindBond", "use PaymentInKindBond.from_static");
    def_from_static<bonds::BondStatic>(
        cls, "BondStatic",
        "Materialise from a `BondStatic` that declares `paying_in_kind()`; a static without the declaration, and "
        "the combinations the pricing layer cannot honour (a credit entity, a call schedule), are refused by name.");
    cls.def_prop_ro(
           "instrument_id",
           [](const PaymentInKindBond& b) -> std::optional<std::string> {
               if (b.instrument_id().empty()) return std::nullopt;
               return b.instrument_id();
           },
           "The security identifier, if set.")
        .def_prop_ro("maturity", [](const PaymentInKindBond& b) { return b.maturity(); }, "The maturity date.")
        .def_prop_ro("schedule", [](const PaymentInKindBond& b) { return b.schedule(); },
                     "The capitalisation boundary dates, issue first, maturity last.");
    def_npv_in(cls,
               "The value in face units: the accreted terminal flow face × A(maturity), discounted on the currency's "
               "cash curve (a pinned security spread on top). Releases the interpreter lock.");
    cls.def(
            "current_face",
            [](const PaymentInKindBond& b, nb::handle d) { return b.current_face(date_arg(d, "date")); }, "date"_a.none(),
            nb::sig("def current_face(self, date: datetime.date) -> float"),
            "The accreted face at `date`, in currency units: face × accretion_factor(date).")
        .def(
            "accretion_factor",
            [](const PaymentInKindBond& b, nb::handle d) { return b.accretion_factor(date_arg(d, "date")); },
            "date"_a.none(), nb::sig("def accretion_factor(self, date: datetime.date) -> float"),
            "The product of the capitalisation steps on or before `date`: current face / par face, 1.0 at issue.")
        .def(
            "capitalisations",
            [](const PaymentInKindBond& b) {
                std::vector<std::tuple<Date, double, double>> rows;
                for (const auto& e : b.capitalisations()) rows.emplace_back(e.date, e.face_before, e.face_after);
                return rows;
            },
            nb::sig("def capitalisations(self) -> list[tuple[datetime.date, float, float]]"),
            "One (date, face_before, face_after) per capitalisation, in order.");
    def_price(cls, "dirty_price_on_par_face", "yield_rate",
              "def dirty_price_on_par_face(self, yield_rate: float, settlement: datetime.date, compounding: "
              "Compounding | str) -> float",
              "The dirty price per 100 of par face at a yield: 100 × A(maturity) discounted to settlement.",
              [](const PaymentInKindBond& b, const PriceArgs& a) {
                  return b.dirty_price_on_par_face(a.settlement, a.compounding, a.value);
              });
    def_price(cls, "dirty_price_on_accreted_face", "yield_rate",
              "def dirty_price_on_accreted_face(self, yield_rate: float, settlement: datetime.date, compounding: "
              "Compounding | str) -> float",
              "The dirty price per 100 of accreted face: the par-face price / A(settlement).",
              [](const PaymentInKindBond& b, const PriceArgs& a) {
                  return b.dirty_price_on_accreted_face(a.value, a.settlement, a.compounding);
              });
    def_price(cls, "clean_price_on_par_face", "yield_rate",
              "def clean_price_on_par_face(self, yield_rate: float, settlement: datetime.date, compounding: "
              "Compounding | str) -> float",
              "The clean price per 100 of par face: dirty on par face − accrued on accreted face × A(settlement).",
              [](const PaymentInKindBond& b, const PriceArgs& a) {
                  return b.clean_price_on_par_face(a.value, a.settlement, a.compounding);
              });
    def_price(cls, "clean_price_on_accreted_face", "yield_rate",
              "def clean_price_on_accreted_face(self, yield_rate: float, settlement: datetime.date, compounding: "
              "Compounding | str) -> float",
              "The clean price per 100 of accreted face: dirty on par face / A(settlement) − accrued on accreted face.",
              [](const PaymentInKindBond& b, const PriceArgs& a) {
                  return b.clean_price_on_accreted_face(a.value, a.settlement, a.compounding);
              });
    def_price(cls, "ytm_from_par_face", "dirty_price",
              "def ytm_from_par_face(self, dirty_price: float, settlement: datetime.date, compounding: Compounding | "
              "str) -> float",
              "The yield of a dirty price per 100 of par face (closed form); 0.0 on or after maturity.",
              [](const PaymentInKindBond& b, const PriceArgs& a) {
                  return b.ytm_from_par_face(a.settlement, a.compounding, a.value);
              });
    def_price(cls, "ytm_from_accreted_face", "dirty_price",
              "def ytm_from_accreted_face(self, dirty_price: float, settlement: datetime.date, compounding: "
              "Compounding | str) -> float",
              "The yield of a dirty price per 100 of accreted face.",
              [](const PaymentInKindBond& b, const PriceArgs& a) {
                  return b.ytm_from_accreted_face(a.value, a.settlement, a.compounding);
              });
    cls.def(
           "accrued_on_par_face",
           [](const PaymentInKindBond& b, nb::handle s) { return b.accrued_on_par_face(date_arg(s, "settlement")); },
           "settlement"_a.none(), nb::sig("def accrued_on_par_face(self, settlement: datetime.date) -> float"),
           "Accrued interest per 100 of par face: accrued on accreted face × A(settlement).")
        .def(
            "accrued_on_accreted_face",
            [](const PaymentInKindBond& b, nb::handle s) {
                return b.accrued_on_accreted_face(date_arg(s, "settlement"));
            },
            "settlement"_a.none(), nb::sig("def accrued_on_accreted_face(self, settlement: datetime.date) -> float"),
            "Accrued interest per 100 of accreted face since the last capitalisation; no ex-coupon rule.")
        .def(
            "to_par_basis",
            [](const PaymentInKindBond& b, nb::handle v, nb::handle s) {
                const double x = float_arg(v, "on_accreted_face");
                return unwrap(b.to_par_basis(x, date_arg(s, "settlement")));
            },
            "on_accreted_face"_a.none(), "settlement"_a.none(),
            nb::sig("def to_par_basis(self, on_accreted_face: float, settlement: datetime.date) -> float"),
            "A price per 100 of accreted face re-expressed per 100 of par face; a price that is not finite, or a "
            "result past the range of doubles, is refused.")
        .def(
            "to_accreted_basis",
            [](const PaymentInKindBond& b, nb::handle v, nb::handle s) {
                const double x = float_arg(v, "on_par_face");
                return unwrap(b.to_accreted_basis(x, date_arg(s, "settlement")));
            },
            "on_par_face"_a.none(), "settlement"_a.none(),
            nb::sig("def to_accreted_basis(self, on_par_face: float, settlement: datetime.date) -> float"),
            "A price per 100 of par face re-expressed per 100 of accreted face; a price that is not finite, or a "
            "result past the range of doubles, is refused.");
    finish_public_class(cls);
}

}  // namespace zadezozad::py
