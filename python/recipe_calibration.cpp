// Calibration from quote rows through a curve recipe: calibrate_curves and
// the cross-collateral discount calibration.

#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include "adapters.hpp"
#include "binders.hpp"
#include "calibration.hpp"
#include "core/recording_tape.hpp"
#include "curves.hpp"
#include "curves/recipe/recipe_calibration.hpp"
#include "errors.hpp"
#include "leg_args.hpp"
#include "marketdata.hpp"
#include "quote_rows.hpp"
#include "recipes.hpp"
#include "value_args.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {
namespace {

using recipes::CollateralSpec;
using recipes::CurveRecipe;

// Rows read in order; the first bad row raises.
std::vector<recipes::PillarQuote> quote_rows(nb::handle rows) {
    std::vector<recipes::PillarQuote> quotes;
    quotes.reserve(static_cast<std::size_t>(nb::len(rows)));
    for (nb::handle row : nb::iter(rows)) quotes.push_back(pillar_quote_from_row(row, "quotes"));
    return quotes;
}

void require_sequence(nb::handle obj, std::string_view name) {
    if (PyUnicode_Check(obj.ptr()) || !PySequence_Check(obj.ptr())) raise_not_convertible(obj, name, "Sequence");
}

// Cross keys whose discount is solved against another currency's curves
// need peers and an FX spot that this entry point does not take.
void reject_peer_requiring_cross(const CollateralSpec& key, const CurveRecipe& recipe) {
    if (key.is_cash()) return;
    for (const auto& pillar : recipe.discount) {
        if (pillar.kind == "Xccy" || pillar.kind == "FixedFloatXccy" || pillar.kind == "FxSwap") {
            const auto c = key.cashflow_ccy.view();
            const auto k = key.collateral_ccy.view();
            raise_korvane(fmt::format(
                "the {{{}, {}}} recipe is cross-collateral and needs peer curves + an FX spot, which calibrate_curves "
                "does not carry — use MarketContext.calibrate((\"{}\", \"{}\"), quotes=...), or the explicit "
                "calibrate_cross_discount entry point",
                c, k, c, k));
        }
    }
}

// A triangulated discount is derived from three calibrated keys, never
// solved from quotes: say so before any row is read.
void reject_triangulated(const CollateralSpec& key, const CurveRecipe& recipe) {
    if (!recipe.triangulated) return;
    const auto sources = recipes::triangulated_sources(key, *recipe.triangulated);
    raise_korvane(fmt::format("{} is triangulated via {}: its discount is derived from the calibrated curves of {}, {} "
                              "and {}, not solved from quotes — calibrate those keys and derive it from them",
                              key.to_string(), *recipe.triangulated, sources[0].to_string(), sources[1].to_string(),
                              sources[2].to_string()));
}

// The calibration records on this thread's tape, and recordings do not nest.
void refuse_inside_tape() {
    if (active_tape_or_null() != nullptr) throw_tape_error(TapeError{TapeError::Kind::AlreadyActive});
}

curves::Interpolation plain_scheme(nb::handle interp) {
    const InterpChoice choice = interp_choice_arg(interp, "interp");
    if (choice.mixed) raise_korvane("calibrate_curves takes one interpolation scheme, not a mixed interpolation");
    return choice.scheme;
}

nb::object calibration_object(curves::recipe::RecipeCalibration solved, bool with_jacobian) {
    if (!with_jacobian) return nb::cast(PyCalibratedCurves{std::move(solved.curves), nullptr});
    if (!solved.jacobian) {
        return nb::make_tuple(nb::cast(PyCalibratedCurves{std::move(solved.curves), nullptr}), nb::none());
    }
    return calibration_result(std::move(solved.curves), std::move(*solved.jacobian));
}

}  // namespace

nb::object calibrate_curves(nb::handle collateral, nb::handle reference_date, nb::handle quotes, nb::handle interp,
                            nb::handle recipes, nb::handle jacobian) {
    const Date reference = date_arg(reference_date, "reference_date");
    require_sequence(quotes, "quotes");
    const curves::Interpolation scheme = plain_scheme(interp);
    const recipes::CurveRecipes book = curve_recipes_arg(recipes);
    const bool want_jacobian = extract_bool(jacobian, "jacobian");
    const CollateralSpec key = collateral_key(collateral);
    auto recipe = book.resolve(key);
    if (!recipe) raise_korvane(fmt::format("no curve recipe registered for {}", key.to_string()));
    reject_peer_requiring_cross(key, *recipe);
    reject_triangulated(key, *recipe);
    const std::vector<recipes::PillarQuote> rows = quote_rows(quotes);
    refuse_inside_tape();
    auto solved = [&] {
        nb::gil_scoped_release unlocked;
        return curves::recipe::bootstrap_recipe_inner(*recipe, reference, rows, scheme, nullptr, nullptr,
                                                      want_jacobian);
    }();
    return calibration_object(unwrap(std::move(solved)), want_jacobian);
}

void bind_calibrate_curves(nb::module_& m) {
    m.def("calibrate_curves", &calibrate_curves, "collateral"_a.none(), "reference_date"_a.none(), "quotes"_a.none(),
          "interp"_a.none() = nb::none(), "recipes"_a.none() = nb::none(), nb::kw_only(), "jacobian"_a.none() = false,
          nb::sig("def calibrate_curves(collateral: str | tuple[str, str], reference_date: datetime.date, "
                  "quotes: Sequence[tuple], interp: Interpolation | str | None = None, recipes: CurveRecipes | None = "
                  "None, *, jacobian: bool = False) -> CalibratedCurves | tuple[CalibratedCurves, CalibrationJacobian "
                  "| None]"),
          "Calibrates the curves of a collateral key's recipe (the book's, else the built-in one) from quote rows "
          "(type, curve_id, locator, value[, convexity_adjustment]), without holding the interpreter lock. With "
          "jacobian=True also returns the Jacobian of the curves with respect to the quotes.");
}

}  // namespace zadezozad::py
