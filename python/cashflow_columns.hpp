#pragma once

// The column converters of cashflow reports and sensitivities: library result
// lists turned into plain dicts shaped for a data-frame library. Internal to
// the binding; not registered on the module.

#include <nanobind/nanobind.h>

#include <utility>
#include <vector>

#include "cashflows/cashflow.hpp"
#include "cashflows/cashflow_detail.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::py {

// A dict of eleven equal-length lists, keyed in order "leg", "accrual_start",
// "accrual_end", "pay_date", "fixing_date", "notional", "year_fraction",
// "rate", "amount", "discount_factor", "pv"; absent values are None.
nanobind::dict details_to_columns(std::vector<cashflows::CashflowDetail> rows);

// {date: value} in list order; a repeated date keeps its later value.
nanobind::dict sensitivities_to_dict(std::vector<std::pair<Date, double>> rows);

// (date, amount) of each library cashflow, in the order given.
std::vector<std::pair<Date, double>> plain_flows(const std::vector<cashflows::Cashflow>& flows);

// [(date, amount), ...] in the order given.
nanobind::list dated_amounts(const std::vector<std::pair<Date, double>>& rows);

}  // namespace zadezozad::py
