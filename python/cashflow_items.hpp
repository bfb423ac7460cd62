#pragma once

// The Python objects of the cashflow and inflation bindings that other
// binding files read: the price index, the inflation curve, the wrapped
// cashflow of the ten item classes, and the leg classes' shared view of them.

#include <nanobind/nanobind.h>

#include <memory>
#include <optional>

#include "cashflows/cashflow_items.hpp"
#include "curves/inflation/piecewise_inflation_curve.hpp"
#include "statics/indices/price_index.hpp"

namespace zadezozad::py {

// The object behind a Python PriceIndex.
struct PyPriceIndex {
    indices::PriceIndex index;
};

// The object behind a Python InflationCurve: one immutable curve, shared with
// the items and contexts that take it.
struct PyInflationCurve {
    std::shared_ptr<const curves::PiecewiseInflationCurve> curve;
};

// A copy of the cashflow an item object wraps, when `obj` is an instance of
// one of the ten item classes (subclasses included); none otherwise.
std::optional<cashflows::AnyCashflow> item_cashflow(nanobind::handle obj);

}  // namespace zadezozad::py
