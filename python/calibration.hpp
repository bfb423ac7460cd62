#pragma once

// The Python faces of rates calibration shared by the helper classes, the
// calibrator, the one-shot functions and the context's calibration: each
// helper class holds one immutable library helper, and a calibration result
// holds the solved curves with the Jacobian it was solved with.

#include <nanobind/nanobind.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "curves/calibration_core/bootstrap_error.hpp"
#include "curves/calibration_core/calibrated_curves.hpp"
#include "curves/calibration_core/calibration_jacobian.hpp"
#include "curves/calibration_core/rate_helper.hpp"
#include "curves/interpolation.hpp"
#include "curves.hpp"

namespace zadezozad::curves {
class CalibrationSystem;
struct OneCurveSettings;
}
namespace zadezozad::market {
class FixingSource;
}

namespace zadezozad::py {

// The twelve helper classes, in the order a helper argument is tested.
enum class HelperKind {
    Deposit,
    Ois,
    Swap,
    RateForward,
    BasisSwap,
    FxSwap,
    Bond,
    Leg,
    Turn,
    Futures,
    XccyBasis,
    FixedFloatXccy,
};

// The object behind one Python helper class. The library helper is immutable
// and shared: every calibration that takes it reads the same value, so a
// solve running without the interpreter lock never sees it change.
template <HelperKind Kind>
struct PyHelper {
    curves::SharedHelper helper;
};

// The library helper of a Python helper object (a subclass included); any
// other object raises TypeError "expected a rate helper (...)".
curves::SharedHelper extract_helper(nanobind::handle obj);

// Binds one helper class: no methods, module "zadezozad". The constructor
// is the caller's.
template <HelperKind Kind>
nanobind::class_<PyHelper<Kind>> helper_class(nanobind::module_& m, const char* name, const char* doc) {
    return nanobind::class_<PyHelper<Kind>>(m, name, doc);
}

// A calibration result: the library curves and, when the solve produced one,
// its Jacobian (shared with the CalibrationJacobian object the solve returned).
struct PyCalibratedCurves {
    curves::CalibratedCurves curves;
    std::shared_ptr<const curves::CalibrationJacobian> jacobian;
};

struct PyCalibrationJacobian {
    std::shared_ptr<const curves::CalibrationJacobian> value;
};

// (CalibratedCurves, CalibrationJacobian) as Python objects.
nanobind::tuple calibration_result(curves::CalibratedCurves curves, curves::CalibrationJacobian jacobian);

// The solve settings every calibration entry point reads from its arguments.
struct CalibrationSettings {
    InterpChoice interp;
    curves::Extrapolation extrapolation = curves::Extrapolation::Flat;
    std::optional<std::vector<Date>> pillars;
    std::optional<double> smoothing;

    curves::CalibrationSystem system(Date reference_date) const;
    // Pillars, smoothing and the split of a mixed interpolation.
    void apply(curves::CalibrationSystem& system) const;
    // The same settings for a one-curve calibration.
    curves::OneCurveSettings one_curve() const;
};

// "discount", the index of a forward role, "credit:{}", "repo:{}",
// "sec_spread:{}" or "inflation:{}": how risk rows name a curve.
std::string role_label(const curves::CurveRole& role);

// An index text as the key helpers and curves use (a code and the index's
// own name meet); a name several indices share is refused with the codes.
std::string index_key_arg(nanobind::handle obj, std::string_view name);

// None, one index text or a sequence of them, keyed as above; any other shape
// raises KorvaneError "self_discounting= takes an index name or a sequence of
// index names".
std::vector<std::string> self_discounting_names(nanobind::handle obj);

// Every declared index must be one a helper quotes or reads.
void validate_declared_indices(const std::vector<std::string>& declared,
                               const std::vector<curves::SharedHelper>& helpers);

// A sequence (not a str) of helper objects, each through extract_helper.
std::vector<curves::SharedHelper> helpers_arg(nanobind::handle obj);

// None, or a float; then refused unless finite and not negative.
std::optional<double> optional_float_arg(nanobind::handle obj, std::string_view name);
std::optional<double> checked_smoothing(std::optional<double> smoothing);
// None, or a sequence of dates.
std::optional<std::vector<Date>> pillar_dates_arg(nanobind::handle obj);
// The realised fixings of a Fixings object; None allowed when `optional`.
std::shared_ptr<const market::FixingSource> fixings_arg(nanobind::handle obj, std::string_view name, bool optional);

// The bundle's discount slot, else its only slot.
const curves::CurveSlot& discount_slot(const curves::CalibratedCurves& curves);

// Runs a solve without the interpreter lock. It must read only values the
// caller converted beforehand, and its result becomes Python objects after.
template <class Solve>
auto solve_unlocked(Solve&& solve) {
    nanobind::gil_scoped_release unlocked;
    return solve();
}

// MarketContext.calibrate, pin_calibrated and attach_jacobian, added to the
// registered MarketContext class.
void add_context_calibration(nanobind::module_& m);

}  // namespace zadezozad::py
