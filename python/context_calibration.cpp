// The MarketContext methods that take calibration results: calibrate (solve
// one currency's curves and pin them), pin_calibrated and attach_jacobian.
// The context changes only once every argument is converted and the solve
// has succeeded.

#include <nanobind/nanobind.h>

#include <fmt/format.h>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "enumeration_classes.hpp"
#include "calibration.hpp"
#include "calibration/context_calibration.hpp"
#include "core/debug_quote.hpp"
#include "curves/calibration_core/calibration_system.hpp"
#include "errors.hpp"
#include "market/market_context.hpp"
#include "marketdata.hpp"
#include "static_args.hpp"
#include "statics/time/currency.hpp"

namespace nb = nanobind;

namespace zadezozad::py {

namespace {

using market::MarketContext;

const PyCalibratedCurves& bundle_arg(nb::handle obj) {
    if (!holds_instance<PyCalibratedCurves>(obj)) raise_not_convertible(obj, "calibrated", "CalibratedCurves");
    return nb::cast<const PyCalibratedCurves&>(obj);
}

const curves::CalibrationJacobian* jacobian_arg(nb::handle obj, bool optional) {
    if (optional && (!obj.is_valid() || obj.is_none())) return nullptr;
    if (!holds_instance<PyCalibrationJacobian>(obj)) raise_not_convertible(obj, "jacobian", "CalibrationJacobian");
    return nb::cast<const PyCalibrationJacobian&>(obj).value.get();
}

nb::tuple calibrate(MarketContext& context, nb::handle currency, nb::handle helpers_obj, nb::handle interp) {
    const std::string_view code = extract_str(currency, "currency");
    const auto items = sequence_arg(helpers_obj, "helpers");
    if (interp.is_valid() && nb::isinstance<curves::MixedInterpolation>(interp)) {
        raise_not_convertible(interp, "interp", "Interpolation");
    }
    const auto scheme = optional_vocab_arg<curves::Interpolation>(interp, "interp");
    // Products key their discount curves by currency code: a text that is no
    // code would pin a curve nothing ever reads.
    const time::Currency cashflow = unwrap(time::Currency::from_str(code));
    std::vector<curves::SharedHelper> helpers;
    helpers.reserve(items.size());
    for (const auto& item : items) helpers.push_back(extract_helper(item));

    // The helpers read the prints the context holds (today's among them), as
    // every instrument valued in it does, so the curves pinned reprice the
    // quotes there.
    auto built = calibration::context_calibration_system(context, cashflow, helpers,
                                                         scheme.value_or(curves::Interpolation::LogLinear));
    if (!built) raise_korvane(built.error().display());
    const curves::CalibrationSystem system = std::move(*built);
    auto [curves, jacobian] = unwrap(solve_unlocked([&] { return system.calibrate_lm(curves::LmSettings{}); }));
    curves.currency = cashflow;
    const auto key = recipes::CollateralSpec::cash(code);
    unwrap(context.pin_calibrated(key, curves));
    context.attach_jacobian_for(key, jacobian);
    return calibration_result(std::move(curves), std::move(jacobian));
}

// A key the bundle can be placed under: one the context's recipe book
// resolves, or one whose currencies the library knows (a bundle of a
// currency without a recipe pins its discount curve alone).
void check_placeable(const MarketContext& context, const recipes::CollateralSpec& key) {
    if (context.recipes->resolve(key)) return;
    for (const std::string_view code : {key.cashflow_ccy.view(), key.collateral_ccy.view()}) {
        const auto currency = time::Currency::from_str(code);
        if (!currency || !currency->settlement_center()) {
            raise_korvane(fmt::format("pin_calibrated: collateral key {} names no currency the library knows and no "
                                      "recipe of the context's book",
                                      core::debug_quote(code)));
        }
    }
}

}  // namespace

void add_context_calibration(nb::module_& m) {
    (void)m;
    nb::handle cls = nb::type<MarketContext>();
    if (!cls.is_valid()) return;
    nb::cpp_function_def(
        &calibrate, nb::scope(cls), nb::name("calibrate"), nb::is_method(), nb::arg("currency").none(),
        nb::arg("helpers").none(), nb::kw_only(), nb::arg("interp").none() = nb::none(),
        nb::sig("def calibrate(self, currency: str, helpers: collections.abc.Sequence[zadezozad._RateHelper], *, "
                "interp: Interpolation | str | None = None) -> tuple[CalibratedCurves, CalibrationJacobian]"),
        "Calibrates `currency`'s curves from `helpers` at the valuation date, pins them under the currency's own "
        "cash collateral key as `pin_calibrated` does and attaches the Jacobian there, replacing the one attached "
        "before. The helpers read the fixings the context stores, as its valuations do: a coupon resetting on the "
        "valuation date takes the day's print when it is stored, and where the context allows projected past resets "
        "a helper in its period (a future given with its index) projects a late print off the curve being solved, "
        "as the context's valuations then project it, so the curves reprice their quotes in this context; "
        "otherwise such a helper is refused naming the missing print. Every helper naming a currency (an OIS, swap, FRA or future by its index; an FX-swap or "
        "cross-currency helper by the currency of the curve it solves) must name `currency`; turns name none. An "
        "overnight index the curve projects — one the context's recipe for the key telescopes, or, where the recipe "
        "book says nothing of it, one the OIS helpers price — is pinned to the solved curve, and a helper on it (a "
        "future given with its index) is a pillar of that curve; a projection of such an index pinned by hand is "
        "kept, and a helper on it is refused. Returns `(CalibratedCurves, CalibrationJacobian)`.");
    nb::cpp_function_def(
        [](MarketContext& context, nb::handle collateral, nb::handle calibrated, nb::handle jacobian) {
            const PyCalibratedCurves& bundle = bundle_arg(calibrated);
            const curves::CalibrationJacobian* attached = jacobian_arg(jacobian, true);
            const auto key = collateral_key(collateral);
            check_placeable(context, key);
            // A bundle is read through the Jacobian solved for its own curves:
            // the one given, else the one it retains. One that retains none
            // came from a solve that formed none, so a Jacobian attached under
            // the key belongs to other curves and is dropped.
            if (!attached) attached = bundle.jacobian.get();
            if (attached) {
                unwrap(context.pin_calibrated(key, bundle.curves, *attached));
            } else {
                unwrap(context.pin_calibrated(key, bundle.curves));
                context.detach_jacobian_for(key);
            }
        },
        nb::scope(cls), nb::name("pin_calibrated"), nb::is_method(), nb::arg("collateral").none(),
        nb::arg("calibrated").none(), nb::arg("jacobian").none() = nb::none(),
        nb::sig("def pin_calibrated(self, collateral: str | tuple[str, str], calibrated: CalibratedCurves, "
                "jacobian: CalibrationJacobian | None = None) -> None"),
        "Pins a calibrated bundle under `collateral` by the context's recipe book: the discount curve under the "
        "key, own-forward indices' curves under their index, telescoping indices onto the discount curve. A copy of "
        "`jacobian`, or without it of the Jacobian the bundle retains, is attached under the key, replacing the one "
        "attached there before: par-rate measures read the pillars of the curves this calibration solved (and of "
        "their copies, shocks and rolls, in whatever role they are pinned) through it alone, and never another "
        "curve's pillar, whatever its values. A copy of the bundle's curve pinned before in another role (under "
        "another key, for an index) becomes the curve this pins, as one pinned after joins it; a curve pinned with "
        "`pin_repo` stays apart. A Jacobian of another calibration is refused. A bundle that retains "
        "none, given none, detaches the Jacobian attached under the key, and those pillars have no par rows. A "
        "bundle whose discount curve was held fixed in its calibration (`CurveCalibrator.with_fixed_discount`) is "
        "refused, with or without a Jacobian, as it would leave that curve's pillars without par rows: pin each "
        "forward curve with `pin_projection` and attach the bundle's Jacobian, if any, with `attach_jacobian`.");
    nb::cpp_function_def(
        [](MarketContext& context, nb::handle jacobian) { context.attach_jacobian(*jacobian_arg(jacobian, false)); },
        nb::scope(cls), nb::name("attach_jacobian"), nb::is_method(), nb::arg("jacobian").none(),
        nb::sig("def attach_jacobian(self, jacobian: CalibrationJacobian) -> None"),
        "Attaches a copy of `jacobian` under a fresh anonymous key, so par-rate measures resolve from a risk frame; "
        "every call adds one. It joins only pillars of the curves its calibration solved that no Jacobian pinned "
        "with `pin_calibrated` reads.");
}

}  // namespace zadezozad::py
