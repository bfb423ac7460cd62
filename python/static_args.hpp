#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "statics/time/date.hpp"
#include "value_args.hpp"

// Argument extraction shared by the bond and counterparty statics. Each
// raises TypeError "argument '<name>': ..." for a wrong type and leaves
// nothing behind.
namespace zadezozad::py {

// A float, an int or an object with __float__ / __index__, but never a bool;
// NaN and infinities are refused with KorvaneError "<name> must be finite, got
// <value>".
double finite_arg(nanobind::handle obj, std::string_view name);

// An int (not a bool) within 0..65535; beyond it OverflowError "out of range
// integral type conversion attempted".
std::uint16_t u16_arg(nanobind::handle obj, std::string_view name);
// None (or omitted) gives nullopt.
std::optional<std::uint16_t> optional_u16_arg(nanobind::handle obj, std::string_view name);
std::uint32_t u32_arg(nanobind::handle obj, std::string_view name);

// None (or omitted) gives nullopt, else a str.
std::optional<std::string> optional_str_arg(nanobind::handle obj, std::string_view name);

// The items of a list, a tuple or another sequence; str, bytes and sets are
// refused (a set has no order).
std::vector<nanobind::object> sequence_arg(nanobind::handle obj, std::string_view name);

// A day-based coupon chain must advance: 0 is refused with KorvaneError.
void check_step_days(std::optional<std::uint16_t> days);

// Equal only to another object of the same class (NotImplemented otherwise,
// so Python falls back to identity); != negates Python's own ==; no hash.
template <class T, class Class>
void def_value_equality(Class& cls) {
    using namespace nanobind::literals;
    cls.def(
           "__eq__",
           [](nanobind::handle self, nanobind::handle other) -> nanobind::object {
               if (!nanobind::isinstance<T>(other) || !nanobind::inst_ready(other)) {
                   return nanobind::borrow(Py_NotImplemented);
               }
               return nanobind::bool_(nanobind::cast<const T&>(self) == nanobind::cast<const T&>(other));
           },
           "other"_a.none(), nanobind::sig("def __eq__(self, other: object) -> bool"))
        .def(
            "__ne__",
            [](nanobind::handle self, nanobind::handle other) -> nanobind::object {
                // Not RichCompareBool: its identity shortcut would call a
                // NaN-holding record equal to itself.
                const nanobind::object result = nanobind::steal(PyObject_RichCompare(self.ptr(), other.ptr(), Py_EQ));
                if (!result.is_valid()) throw nanobind::python_error();
                const int equal = PyObject_IsTrue(result.ptr());
                if (equal < 0) throw nanobind::python_error();
                return nanobind::bool_(equal == 0);
            },
            "other"_a.none(), nanobind::sig("def __ne__(self, other: object) -> bool"));
    nanobind::setattr(cls, "__hash__", nanobind::none());
}

}  // namespace zadezozad::py
