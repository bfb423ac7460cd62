/*
 * Turns cashflow results into plain Python containers: a dict of parallel columns, a dict keyed by
 * date, and a list of pairs. List results are allocated at their final length and then filled slot
 * by slot, so row i of the input is entry i of the output. Conversion of a value finishes before
 * its slot is written, and an exception part way drops the partly filled list.
 */
#include "cashflow_columns.hpp"

#include <nanobind/stl/string_view.h>

#include <optional>

#include "convert.hpp"

namespace nb = nanobind;

namespace zadezozad::py {
namespace {

// Each column is one list of exactly the row count, filled in one pass.
template <class Element>
nb::list column(const std::vector<cashflows::CashflowDetail>& rows, Element&& element) {
    // PyList_New returns a new reference with empty slots, so it is stolen rather than borrowed.
    // The list must not reach Python code until each slot is filled.
    nb::list out = nb::steal<nb::list>(PyList_New(static_cast<Py_ssize_t>(rows.size())));
    if (!out.is_valid()) throw nb::python_error();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        nb::object value = element(rows[i]);
        // The macro takes over the reference and does no bounds check. release() gives up
        // ownership first, otherwise the value would be released twice.
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), value.release().ptr());
    }
    return out;
}

// Tests presence, not the number: a stored 0.0 stays 0.0, and an empty value becomes None.
nb::object optional_object(const auto& value) {
    return value ? nb::cast(*value) : nb::none();
}

}  // namespace

nb::dict details_to_columns(std::vector<cashflows::CashflowDetail> rows) {
    using cashflows::CashflowDetail;
    nb::dict out;
    // A Python dict keeps insertion order, so the order of these statements is the column order
    // callers see.
    out["leg"] = column(rows, [](const CashflowDetail& r) { return nb::cast(cashflows::code(r.leg)); });
    out["accrual_start"] = column(rows, [](const CashflowDetail& r) { return nb::cast(r.accrual_start); });
    out["accrual_end"] = column(rows, [](const CashflowDetail& r) { return nb::cast(r.accrual_end); });
    out["pay_date"] = column(rows, [](const CashflowDetail& r) { return nb::cast(r.pay_date); });
    out["fixing_date"] = column(rows, [](const CashflowDetail& r) { return optional_object(r.fixing_date); });
    out["notional"] = column(rows, [](const CashflowDetail& r) { return nb::cast(r.notional); });
    out["year_fraction"] = column(rows, [](const CashflowDetail& r) { return nb::cast(r.year_fraction); });
    out["rate"] = column(rows, [](const CashflowDetail& r) { return nb::cast(r.rate); });
    out["amount"] = column(rows, [](const CashflowDetail& r) { return nb::cast(r.amount); });
    out["discount_factor"] = column(rows, [](const CashflowDetail& r) { return optional_object(r.discount_factor); });
    out["pv"] = column(rows, [](const CashflowDetail& r) { return optional_object(r.pv); });
    return out;
}

nb::dict sensitivities_to_dict(std::vector<std::pair<Date, double>> rows) {
    nb::dict out;
    for (const auto& [date, value] : rows) out[nb::cast(date)] = value;
    return out;
}

std::vector<std::pair<Date, double>> plain_flows(const std::vector<cashflows::Cashflow>& flows) {
    std::vector<std::pair<Date, double>> rows;
    rows.reserve(flows.size());
    for (const auto& flow : flows) rows.emplace_back(flow.date, flow.amount.value());
    return rows;
}

nb::list dated_amounts(const std::vector<std::pair<Date, double>>& rows) {
    nb::list out = nb::steal<nb::list>(PyList_New(static_cast<Py_ssize_t>(rows.size())));
    if (!out.is_valid()) throw nb::python_error();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        nb::object row = nb::make_tuple(rows[i].first, rows[i].second);
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), row.release().ptr());
    }
    return out;
}

}  // namespace zadezozad::py
