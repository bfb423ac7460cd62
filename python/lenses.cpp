// RiskLens: labelled linear maps between risk parameterisations, built from a
// matrix or a calibration Jacobian, applied to ladders, composed and inverted.

#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <string>
#include <utility>
#include <vector>

#include "analytics/lenses/risk_lens.hpp"
#include "argument_converters.hpp"
#include "binders.hpp"
#include "calibration.hpp"
#include "errors.hpp"
#include "risk_views.hpp"
#include "value_args.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {

namespace {

using analytics::LensLabel;
using analytics::RiskLens;

struct PyRiskLens {
    RiskLens lens;
};

// Any sequence but a text, which would otherwise read as a list of characters.
bool is_list_like(nb::handle obj) {
    return obj.is_valid() && PySequence_Check(obj.ptr()) && !PyUnicode_Check(obj.ptr()) && !PyBytes_Check(obj.ptr());
}

std::vector<LensLabel> labels_arg(nb::handle obj, std::string_view name) {
    if (!is_list_like(obj)) raise_not_convertible(obj, name, "list[str]");
    std::vector<LensLabel> out;
    for (nb::handle item : nb::borrow<nb::sequence>(obj)) out.push_back(LensLabel::text(std::string(extract_str(item, name))));
    return out;
}

std::vector<std::pair<std::string, double>> ladder_arg(nb::handle obj, std::string_view name) {
    if (!is_list_like(obj)) raise_not_convertible(obj, name, "list[tuple[str, float]]");
    std::vector<std::pair<std::string, double>> out;
    for (nb::handle item : nb::borrow<nb::sequence>(obj)) {
        if (!PyTuple_Check(item.ptr()) || PyTuple_Size(item.ptr()) != 2) {
            raise_not_convertible(item, name, "tuple[str, float]");
        }
        nb::handle value = PyTuple_GET_ITEM(item.ptr(), 1);
        const auto read = float_or_int_value(value);
        if (!read) raise_not_convertible(value, name, "float");
        out.emplace_back(std::string(extract_str(PyTuple_GET_ITEM(item.ptr(), 0), name)), *read);
    }
    return out;
}

const RiskLens& lens_arg(nb::handle obj, std::string_view name) {
    if (!holds_instance<PyRiskLens>(obj)) raise_not_convertible(obj, name, "RiskLens");
    return nb::cast<const PyRiskLens&>(obj).lens;
}

}  // namespace

void bind_RiskLens(nb::module_& m) {
    nb::class_<PyRiskLens> cls(m, "RiskLens",
                               "A labelled linear map between two parameterisations of risk: a (label, value) ladder "
                               "in its input labels in, one value per output label out.");
    refuse_construction(cls, "RiskLens", "use RiskLens.from_matrix or RiskLens.from_calibration_jacobian");
    cls.def_static(
        "from_matrix",
        [](nb::handle matrix, nb::handle input_labels, nb::handle output_labels) {
            auto rows = matrix_arg(matrix, "matrix");
            auto inputs = labels_arg(input_labels, "input_labels");
            auto outputs = labels_arg(output_labels, "output_labels");
            return PyRiskLens{unwrap(RiskLens::from_matrix(std::move(rows), std::move(inputs), std::move(outputs)))};
        },
        "matrix"_a.none(), "input_labels"_a.none(), "output_labels"_a.none(),
        nb::sig("def from_matrix(matrix: _Matrix, input_labels: Sequence[str], "
                "output_labels: Sequence[str]) -> RiskLens"),
        "A lens from a matrix with one row per output label and one column per input label.");
    cls.def_static(
        "from_calibration_jacobian",
        [](nb::handle jacobian) {
            if (!holds_instance<PyCalibrationJacobian>(jacobian)) {
                raise_not_convertible(jacobian, "jacobian", "CalibrationJacobian");
            }
            return PyRiskLens{RiskLens::from_calibration_jacobian(*nb::cast<const PyCalibrationJacobian&>(jacobian).value)};
        },
        "jacobian"_a.none(), nb::sig("def from_calibration_jacobian(jacobian: CalibrationJacobian) -> RiskLens"),
        "The zero-to-par lens of a calibration: pillar labels in, quote labels out.");
    cls.def(
        "apply",
        [](const PyRiskLens& self, nb::handle ladder) {
            const auto rows = unwrap(self.lens.apply(ladder_arg(ladder, "ladder")));
            nb::list out;
            for (const auto& [label, value] : rows) out.append(nb::make_tuple(label, value));
            return out;
        },
        "ladder"_a.none(), nb::sig("def apply(self, ladder: Sequence[tuple[str, float]]) -> list[tuple[str, float]]"),
        "The ladder joined to the inputs by label (repeated labels add up), one (label, value) per output.");
    cls.def(
        "then", [](const PyRiskLens& self, nb::handle next) { return PyRiskLens{unwrap(self.lens.then(lens_arg(next, "next")))}; },
        "next"_a.none(), nb::sig("def then(self, next: RiskLens) -> RiskLens"), "This lens first, then `next`.");
    cls.def(
        "invert", [](const PyRiskLens& self) { return PyRiskLens{unwrap(self.lens.invert())}; },
        nb::sig("def invert(self) -> RiskLens"),
        "The inverse (square) or least-squares pseudo-inverse (tall), inputs and outputs swapped.");
    cls.def_prop_ro("input_labels", [](const PyRiskLens& self) { return self.lens.input_texts(); }, "The input labels, in column order.");
    cls.def_prop_ro("output_labels", [](const PyRiskLens& self) { return self.lens.output_texts(); }, "The output labels, in row order.");
    cls.def("__repr__", [](const PyRiskLens& self) { return self.lens.to_string(); });
    finish_public_class(cls);
}

}  // namespace zadezozad::py
