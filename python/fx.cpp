// The Python faces of currencies and FX: Currency, Money, ExchangeRate, the
// free-standing rate book ExchangeRateManager, and points_factor. Amounts and
// rates made here carry no tape slot, so nothing here ever records.

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <string_view>

#include "enumeration_classes.hpp"
#include "core/number_text.hpp"
#include "binders.hpp"
#include "errors.hpp"
#include "statics/fx/exchange_rate.hpp"
#include "statics/fx/exchange_rate_manager.hpp"
#include "statics/indices/fx_spot_conventions.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/money.hpp"
#include "value_args.hpp"

namespace nb = nanobind;

namespace zadezozad::py {
namespace {

using fx::ExchangeRate;
using fx::ExchangeRateManager;
using time::Currency;
using time::Money;

// Gives Python currencies, tagged amounts, direct exchange rates, a rate book that converts
// between currencies, and a lookup of swap-points factors. Currency text enters the classes
// through one parser, and a code it refuses is raised before an object is constructed. Amounts and
// rates are converted from Python numbers, built by factories that may refuse them, and read back
// as plain floats. Rates are made first and then stored in the book, whose conversion takes an
// amount and two codes and works from what has been stored so far.
Currency currency_arg(const std::string& code) { return unwrap(Currency::from_str(code)); }


// Serves both add and sub: true adds, false subtracts other from self. Both operands stay
// unchanged, and a currency mismatch comes back as a failed result that unwrap raises.
Money combine(const Money& self, const Money& other, bool add) { return unwrap(Money::combine(self, other, add)); }

// Stands behind both add and replace in Python, so the two names cannot come to differ. A second
// rate for EUR to USD takes the place of the first, while a stored USD to EUR rate is left alone.
void add_rate(ExchangeRateManager& book, const ExchangeRate& rate) { book.add(rate); }

}  // namespace

void bind_Currency(nb::module_& m) {
    nb::class_<Currency> cls(m, "Currency", "Currency(code)\n--\n\nAn ISO 4217 currency.");
    // The code is parsed before the placement new, so a refused code leaves the storage nanobind
    // provided without an object. The hash is taken from the three letters of the code, so
    // currencies with the same code share an entry in a dict or set.
    cls.def(
           "__init__", [](Currency* self, const std::string& code) { new (self) Currency(currency_arg(code)); },
           nb::arg("code"), nb::sig("def __init__(self, code: str) -> None"))
        .def_prop_ro(
            "code", [](const Currency& c) { return std::string(c.code()); }, nb::sig("def code(self) -> str"),
            "The three upper-case letters of the code.")
        .def("__str__", [](const Currency& c) { return std::string(c.code()); })
        .def("__repr__", [](const Currency& c) { return fmt::format("Currency('{}')", c.code()); })
        .def(
            "__eq__",
            [](const Currency& c, nb::handle other) -> nb::object {
                // NotImplemented lets Python try the other operand and then fall back on identity,
                // so Currency('USD') == 'USD' is False rather than an error.
                if (!holds_instance<Currency>(other)) return nb::borrow(Py_NotImplemented);
                return nb::bool_(c == nb::cast<const Currency&>(other));
            },
            nb::is_operator(), nb::sig("def __eq__(self, other: object, /) -> bool"))
        .def("__hash__", [](const Currency& c) { return nb::hash(nb::str(c.code().data(), 3)); });
    finish_public_class(cls);
}

void bind_Money(nb::module_& m) {
    nb::class_<Money> cls(m, "Money", "Money(amount, currency)\n--\n\nA currency-tagged amount.");
    cls.def(
           "__init__",
           [](Money* self, nb::handle amount, const std::string& currency) {
               const double value = float_arg(amount, "amount");
               // Money::of may refuse the value. The amount was converted first, so a bad amount
               // is reported ahead of a bad currency.
               new (self) Money(unwrap(Money::of(value, currency_arg(currency))));
           },
           nb::arg("amount").none(), nb::arg("currency"), nb::sig("def __init__(self, amount: float, currency: str) -> None"))
        .def_prop_ro(
            "amount", [](const Money& money) { return money.amount.value(); }, nb::sig("def amount(self) -> float"),
            "The amount as a float.")
        .def_prop_ro(
            "currency", [](const Money& money) { return money.currency.to_string(); },
            nb::sig("def currency(self) -> str"), "The currency code.")
        .def(
            "add", [](const Money& self, const Money& other) { return combine(self, other, true); }, nb::arg("other"),
            nb::sig("def add(self, other: Money) -> Money"),
            "The sum of two amounts in one currency; amounts in different currencies are refused.")
        .def(
            "sub", [](const Money& self, const Money& other) { return combine(self, other, false); },
            nb::arg("other"), nb::sig("def sub(self, other: Money) -> Money"),
            "This amount less another in the same currency; amounts in different currencies are refused.")
        .def("__repr__", [](const Money& money) {
            // Amount and quoted code follow the constructor's order, so the text reads like the
            // call that makes the object.
            return fmt::format("Money({}, '{}')", core::full_decimal(money.amount.value()), money.currency.code());
        });
    finish_public_class(cls);
}

void bind_ExchangeRate(nb::module_& m) {
    nb::class_<ExchangeRate> cls(m, "ExchangeRate",
                                 "ExchangeRate(source, target, rate)\n--\n\nA direct exchange rate.");
    cls.def(
           "__init__",
           [](ExchangeRate* self, const std::string& source, const std::string& target, nb::handle rate) {
               // The codes are resolved in statements of their own because C++ does not fix the
               // order in which call arguments are evaluated; this way a bad source is reported
               // before a bad target, and both before a bad rate.
               const Currency from = currency_arg(source);
               const Currency to = currency_arg(target);
               new (self) ExchangeRate(unwrap(ExchangeRate::create(from, to, float_arg(rate, "rate"))));
           },
           nb::arg("source"), nb::arg("target"), nb::arg("rate").none(),
           nb::sig("def __init__(self, source: str, target: str, rate: float) -> None"))
        .def_prop_ro(
            "source", [](const ExchangeRate& r) { return r.source.to_string(); }, nb::sig("def source(self) -> str"),
            "The currency of which one unit is priced.")
        .def_prop_ro(
            "target", [](const ExchangeRate& r) { return r.target.to_string(); }, nb::sig("def target(self) -> str"),
            "The currency the price is expressed in.")
        .def_prop_ro(
            "rate", [](const ExchangeRate& r) { return r.rate.value(); }, nb::sig("def rate(self) -> float"),
            "Units of target per one unit of source.")
        .def(
            "inverse", [](const ExchangeRate& r) { return unwrap(r.inverse()); },
            nb::sig("def inverse(self) -> ExchangeRate"),
            "The reverse quote: source and target swapped, rate 1 / rate.")
        .def("__repr__", [](const ExchangeRate& r) {
            return fmt::format("ExchangeRate('{}', '{}', {})", r.source.to_string(), r.target.to_string(),
                               core::plain_decimal(r.rate.value()));
        });
    finish_public_class(cls);
}

void bind_ExchangeRateManager(nb::module_& m) {
    nb::class_<ExchangeRateManager> cls(
        m, "ExchangeRateManager",
        "ExchangeRateManager()\n--\n\nStores FX rates and converts with triangulation.");
    // A new book is empty, so a conversion between different currencies fails until rates have
    // been added.
    cls.def(nb::init<>(), nb::sig("def __init__(self) -> None"))
        .def("add", &add_rate, nb::arg("rate"), nb::sig("def add(self, rate: ExchangeRate) -> None"),
             "Stores the rate under its (source, target) pair, replacing an earlier rate of that pair; a rate "
             "stored for the reverse pair stays.")
        .def("replace", &add_rate, nb::arg("rate"), nb::sig("def replace(self, rate: ExchangeRate) -> None"),
             "The same as add: stores the rate under its pair, whether or not one was stored before.")
        .def(
            "convert",
            [](const ExchangeRateManager& book, nb::handle amount, const std::string& from, const std::string& to) {
                const double value = float_arg(amount, "amount");
                const Currency source = currency_arg(from);
                const Currency target = currency_arg(to);
                // value() leaves a plain float. With USD to TRY stored at 40 and no TRY to USD
                // rate, 80 TRY converts to USD through the reciprocal: 80 / 40 = 2.
                return unwrap(book.convert(value, source, target)).value();
            },
            nb::arg("amount").none(), nb::arg("from"), nb::arg("to"),
            nb::sig("def convert(self, amount: float, from_: str, to: str, /) -> float"),
            "The amount of `from` expressed in `to`: unchanged for equal codes, else through the direct rate, "
            "else the reciprocal of the reverse rate, else through the first intermediate currency in code order "
            "whose two legs resolve. Only one intermediate is tried.");
    finish_public_class(cls);
}

void bind_points_factor(nb::module_& m) {
    m.def(
        "points_factor",
        [](const std::string& base, const std::string& counter) {
            // The codes are passed on as plain text, not through currency_arg, so a misspelt one
            // is not refused: an unlisted pair without JPY simply gets 10000.
            return indices::fx_conventions::points_factor(base, counter);
        },
        nb::arg("base"), nb::arg("counter"), nb::sig("def points_factor(base: str, counter: str) -> int"),
        "The swap-points quoting factor of a currency pair: the spot-convention table's factor for a listed "
        "pair in either order, else 100 when either code is JPY, else 10000. The codes are not validated.");
}

}  // namespace zadezozad::py
