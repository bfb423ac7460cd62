/*
 * Converts loosely typed Python arguments into plain C++ values, refusing what does not fit with
 * an error that carries the argument's name. The optional forms turn a null handle or None into
 * nullopt and otherwise use the strict conversion. The functions keep no state, so they can be
 * called in any order.
 */
#include "static_args.hpp"

#include <fmt/format.h>

#include "argument_converters.hpp"
#include "convert.hpp"
#include "errors.hpp"
#include "statics/bonds/security_conversions.hpp"
#include "statics/bonds/static_error.hpp"

namespace nb = nanobind;

namespace zadezozad::py {

double finite_arg(nb::handle obj, std::string_view name) {
    PyObject* p = obj.ptr();
    // bool is tested first because it is a subclass of int: PyLong_Check would accept True as 1.
    const bool numeric = !PyBool_Check(p) && (PyFloat_Check(p) || PyLong_Check(p) || nb::hasattr(obj, "__float__") ||
                                              PyIndex_Check(p));
    // A plain str already fails `numeric`; the extra test catches a str subclass that defines
    // __float__.
    if (!numeric || PyUnicode_Check(p)) raise_not_convertible(obj, name, "float");
    const auto value = number_value(obj);
    if (!value) raise_not_convertible(obj, name, "float");
    if (!bonds::is_finite_input(*value)) raise_korvane(bonds::StaticError::not_finite(name, *value).text);
    return *value;
}

std::uint16_t u16_arg(nb::handle obj, std::string_view name) {
    // float has no __index__, so 3.0 is refused, not truncated.
    if (PyBool_Check(obj.ptr()) || !PyIndex_Check(obj.ptr())) raise_not_convertible(obj, name, "int");
    return index_to_u16(obj, name);
}

std::optional<std::uint16_t> optional_u16_arg(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || obj.is_none()) return std::nullopt;
    return u16_arg(obj, name);
}

std::uint32_t u32_arg(nb::handle obj, std::string_view name) {
    if (PyBool_Check(obj.ptr())) raise_not_convertible(obj, name, "int");
    // The bounds make the cast lossless: the largest value let through is 4294967295.
    return static_cast<std::uint32_t>(integer_arg(obj, name, 0, 0xffffffffLL));
}

std::optional<std::string> optional_str_arg(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || obj.is_none()) return std::nullopt;
    return std::string(extract_str(obj, name));
}

std::vector<nb::object> sequence_arg(nb::handle obj, std::string_view name) {
    PyObject* p = obj.ptr();
    // str, bytes and bytearray pass PySequence_Check, so they have to be refused by name.
    if (PyUnicode_Check(p) || PyBytes_Check(p) || PyByteArray_Check(p) || PyAnySet_Check(p) ||
        !PySequence_Check(p)) {
        raise_not_convertible(obj, name, "Sequence");
    }
    std::vector<nb::object> items;
    for (nb::handle item : nb::iter(obj)) items.push_back(nb::borrow(item));
    return items;
}

void check_step_days(std::optional<std::uint16_t> days) {
    if (auto ok = bonds::securities::check_coupon_step_days(days); !ok) raise_korvane(ok.error().text);
}

}  // namespace zadezozad::py
