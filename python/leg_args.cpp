#include "leg_args.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "enumeration_classes.hpp"
#include "calendars.hpp"
#include "convert.hpp"
#include "curve_arc.hpp"
#include "core/debug_quote.hpp"
#include "errors.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/calendars/weekends_only.hpp"
#include "statics/indices/index_registry.hpp"
#include "value_args.hpp"

namespace nb = nanobind;

namespace zadezozad::py {
namespace {

bool is_text(nb::handle obj) { return PyUnicode_Check(obj.ptr()) || PyBytes_Check(obj.ptr()); }

// Python's float conversion of a number, or none (the error cleared).
std::optional<double> try_number(nb::handle obj) {
    if (is_text(obj)) return std::nullopt;
    return number_value(obj);
}

// A sequence (not a text) whose items all convert as numbers, or none.
std::optional<std::vector<ActiveReal>> try_numbers(nb::handle obj) {
    if (is_text(obj) || !PySequence_Check(obj.ptr())) return std::nullopt;
    nb::object items = nb::steal(PySequence_Fast(obj.ptr(), "expected a sequence"));
    if (!items.is_valid()) {
        PyErr_Clear();
        return std::nullopt;
    }
    const Py_ssize_t length = PySequence_Fast_GET_SIZE(items.ptr());
    std::vector<ActiveReal> values;
    values.reserve(static_cast<std::size_t>(length));
    for (Py_ssize_t i = 0; i < length; ++i) {
        auto value = try_number(PySequence_Fast_GET_ITEM(items.ptr(), i));
        if (!value) return std::nullopt;
        values.emplace_back(*value);
    }
    return values;
}

}  // namespace

const calendars::CalendarHandle& weekends_only() {
    static const calendars::CalendarHandle calendar = std::make_shared<const calendars::WeekendsOnly>();
    return calendar;
}

const curves::PiecewiseDiscountCurve& curve_arg(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || !holds_instance<curves::PiecewiseDiscountCurve>(obj)) {
        raise_not_convertible(obj.is_valid() ? obj : nb::none(), name, "DiscountCurve");
    }
    return nb::cast<const curves::PiecewiseDiscountCurve&>(obj);
}

const curves::PiecewiseDiscountCurve* optional_curve_arg(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || obj.is_none()) return nullptr;
    return &curve_arg(obj, name);
}

const PyFixings* optional_fixings_arg(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || obj.is_none()) return nullptr;
    if (!holds_instance<PyFixings>(obj)) raise_not_convertible(obj, name, "Fixings");
    return &nb::cast<const PyFixings&>(obj);
}

double number_arg(nb::handle obj, std::string_view name) {
    auto value = try_number(obj);
    if (!value) raise_not_convertible(obj, name, "float");
    return *value;
}

Date date_value(nb::handle obj, std::string_view name) {
    Date date;
    if (!nb::try_cast<Date>(obj, date)) raise_not_convertible(obj, name, "datetime.date");
    return date;
}

std::vector<Date> dates_arg(nb::handle obj, std::string_view name) {
    if (is_text(obj) || !PySequence_Check(obj.ptr())) raise_not_convertible(obj, name, "list[datetime.date]");
    nb::object items = nb::steal(PySequence_Fast(obj.ptr(), "expected a sequence"));
    if (!items.is_valid()) throw nb::python_error();
    const Py_ssize_t length = PySequence_Fast_GET_SIZE(items.ptr());
    std::vector<Date> dates;
    dates.reserve(static_cast<std::size_t>(length));
    for (Py_ssize_t i = 0; i < length; ++i) {
        Date date;
        if (!nb::try_cast<Date>(nb::handle(PySequence_Fast_GET_ITEM(items.ptr(), i)), date)) {
            raise_not_convertible(obj, name, "list[datetime.date]");
        }
        dates.push_back(date);
    }
    return dates;
}

std::optional<std::int32_t> optional_i32_arg(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || obj.is_none()) return std::nullopt;
    return static_cast<std::int32_t>(integer_arg(obj, name, INT32_MIN, INT32_MAX));
}

cashflows::GearingSchedule scalar_or_list(nb::handle value, std::string_view name) {
    if (auto number = try_number(value)) return cashflows::GearingSchedule::constant(*number);
    if (auto numbers = try_numbers(value)) return cashflows::GearingSchedule::per_period(std::move(*numbers));
    throw nb::value_error(fmt::format("{} must be a float (constant) or a list of floats (per-period)", name).c_str());
}

cashflows::NotionalSchedule notional_arg(nb::handle value) {
    if (auto number = try_number(value)) return cashflows::NotionalSchedule::constant(*number);
    if (auto numbers = try_numbers(value)) return cashflows::NotionalSchedule::per_period(std::move(*numbers));
    if (PyDict_Check(value.ptr())) {
        cashflows::notional::Steps steps;
        for (auto [key, amount] : nb::borrow<nb::dict>(value)) {
            const Date date = date_value(key, "notional");
            steps.steps.emplace_back(date, ActiveReal(number_arg(amount, "notional")));
        }
        std::stable_sort(steps.steps.begin(), steps.steps.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        return cashflows::NotionalSchedule{std::move(steps)};
    }
    throw nb::value_error("notional must be a float, a list of floats, or a {date: float} mapping");
}

calendars::CalendarHandle lag_calendar(nb::handle value) {
    if (!value.is_valid() || value.is_none()) return weekends_only();
    if (holds_instance<PyCalendar>(value)) return nb::cast<const PyCalendar&>(value).handle;
    if (PyUnicode_Check(value.ptr())) {
        const std::string_view code = extract_str(value, "payment_calendar");
        auto calendar = calendars::lookup::lookup(code);
        if (!calendar) {
            throw nb::value_error(fmt::format("unknown business center {}: {}", core::debug_quote(code),
                                              calendar.error().display())
                                      .c_str());
        }
        return *calendar;
    }
    throw nb::value_error("payment_calendar must be a Calendar or a center code string");
}

namespace {

// The entries of a `forwards` dict, each curve converted by `convert` (null
// for an object of the wrong class).
template <class Convert>
std::optional<ForwardEntries> forwards_arg(nb::handle obj, std::string_view name, std::string_view expected,
                                           Convert&& convert) {
    if (!obj.is_valid() || obj.is_none()) return std::nullopt;
    if (!PyDict_Check(obj.ptr())) raise_not_convertible(obj, name, expected);
    ForwardEntries entries;
    for (auto [key, curve] : nb::borrow<nb::dict>(obj)) {
        curves::SharedCurve converted = PyUnicode_Check(key.ptr()) ? convert(curve) : nullptr;
        if (!converted) raise_not_convertible(obj, name, expected);
        const std::string_view text = extract_str(key, name);
        entries.push_back({std::string(text), unwrap(indices::registry::unambiguous_fixing_key(text)),
                           std::move(converted)});
    }
    return entries;
}

}  // namespace

std::optional<ForwardEntries> optional_forwards_arg(nb::handle obj, std::string_view name) {
    return forwards_arg(obj, name, "dict[str, DiscountCurve]", [](nb::handle curve) -> curves::SharedCurve {
        if (!holds_instance<curves::PiecewiseDiscountCurve>(curve)) return nullptr;
        return std::make_shared<const curves::PiecewiseDiscountCurve>(
            nb::cast<const curves::PiecewiseDiscountCurve&>(curve));
    });
}

std::optional<ForwardEntries> optional_rate_forwards_arg(nb::handle obj, std::string_view name) {
    const std::string expected = fmt::format("dict[str, {}]", kRateCurveTypes);
    return forwards_arg(obj, name, expected, [](nb::handle curve) -> curves::SharedCurve {
        curves::SharedCurve any = try_curve_arc(curve);
        if (!any) return nullptr;
        return std::make_shared<const GuardedRateCurve>(std::move(any));
    });
}

void raise_refused_reads(const ForwardEntries& entries) {
    for (const ForwardEntry& entry : entries) {
        if (const auto* guarded = dynamic_cast<const GuardedRateCurve*>(entry.curve.get())) guarded->raise_if_refused();
    }
}

cashflows::ForwardCurves build_forwards(const curves::YieldCurve& fallback, const ForwardEntries& entries) {
    cashflows::ForwardCurves table;
    table.fallback = &fallback;
    for (const ForwardEntry& entry : entries) table.curves.insert_or_assign(entry.fixing_key, entry.curve);
    return table;
}

void throw_tape_error(const TapeError& error) { raise_korvane(error.display()); }

void raise_explicit_curve_refusal(const std::string& text) { raise_korvane(text); }

}  // namespace zadezozad::py
