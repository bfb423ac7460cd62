#include "curves/fx_spot_sensitivity.hpp"

#include "core/recording_tape.hpp"

namespace zadezozad::curves {

std::expected<double, CurveError> fx_spot_sensitivity(const FxImpliedCurve& curve, Date date) {
    if (is_before_reference(date, curve.base().reference_date())) {
        return std::unexpected(CurveError::before_reference_date(date, curve.base().reference_date()));
    }
    auto result = with_recording_tape([&](Tape& tape) {
        FxImpliedCurve copy = curve.deep_clone();
        copy.register_pillars_as_inputs();
        ActiveReal df = copy.discount(date);
        seed_and_sweep(tape, df);
        return tape.adjoint(copy.spot().slot());
    });
    if (!result) return std::unexpected(CurveError::recording(result.error().display()));
    return *result;
}

}  // namespace zadezozad::curves
