#pragma once

#include <nanobind/nanobind.h>

#include "convert.hpp"
#include "curve_arc.hpp"

namespace zadezozad::py {

// The queries every derived rate curve class offers: the discount factor
// (documented per class) and the continuously compounded zero and forward
// rates on days / 365, each refusing a date that a curve inside cannot read.
template <class Curve>
void def_rate_queries(nanobind::class_<Curve>& cls, const char* discount_doc) {
    namespace nb = nanobind;
    cls.def(
        "discount", [](const Curve& c, Date date) { return guarded_discount(c, date); }, nb::arg("date"),
        nb::sig("def discount(self, date: datetime.date) -> float"), discount_doc);
    cls.def(
        "zero_rate", [](const Curve& c, Date date) { return guarded_zero_rate(c, date); }, nb::arg("date"),
        nb::sig("def zero_rate(self, date: datetime.date) -> float"), "Continuously-compounded zero rate to `date`.");
    cls.def(
        "forward_rate", [](const Curve& c, Date start, Date end) { return guarded_forward_rate(c, start, end); },
        nb::arg("start"), nb::arg("end"),
        nb::sig("def forward_rate(self, start: datetime.date, end: datetime.date) -> float"),
        "Continuously-compounded forward rate between `start` and `end`.");
}

}  // namespace zadezozad::py
