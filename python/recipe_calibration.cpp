// Calibration from quote rows through a curve recipe: calibrate_curves and
// the cross-collateral discount calibration.

#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include "enumeration_classes.hpp"
#include "binders.hpp"
#include "calibration.hpp"
#include "core/recording_tape.hpp"
#include "curves.hpp"
#include "curves/composed_discount_curve.hpp"
#include "calibration/recipe/quoted_curves.hpp"
#include "calibration/recipe/recipe_calibration.hpp"
#include "statics/fx/exchange_rate.hpp"
#include "statics/fx/exchange_rate_manager.hpp"
#include "statics/templates/template_registry.hpp"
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
    // Leaves the reading of each row to pillar_quote_from_row, with "quotes" as the argument name
    // for its errors. Because the first bad row throws, the caller gets either every row
    // converted, in the order given, or none.
    std::vector<recipes::PillarQuote> quotes;
    // Asking for the length raises for an object without one, so calibrate_curves runs
    // require_sequence first. A generator is turned away there under the argument's name instead
    // of failing here.
    quotes.reserve(static_cast<std::size_t>(nb::len(rows)));
    for (nb::handle row : nb::iter(rows)) quotes.push_back(pillar_quote_from_row(row, "quotes"));
    return quotes;
}

// A Python str passes PySequence_Check, so it needs its own refusal: otherwise "USD" would be
// walked as the three rows "U", "S" and "D". Sets and generators fail the sequence check. Only the
// container is tested here; the rows are checked when they are converted.
void require_sequence(nb::handle obj, std::string_view name) {
    if (PyUnicode_Check(obj.ptr()) || !PySequence_Check(obj.ptr())) raise_not_convertible(obj, name, "Sequence");
}

// Cross keys whose discount is solved against another currency's curves
// need peers and an FX spot that this entry point does not take; the
// refusal spells out the call that takes them, with its own arguments.
void reject_peer_requiring_cross(const CollateralSpec& key, const CurveRecipe& recipe) {
    // An own-currency key passes whatever kinds its pillars have; the refusal is for cross keys
    // alone.
    if (key.is_cash()) return;
    // Looks at the discount pillars only, and the first one of the three cross-currency kinds is
    // enough to refuse the whole recipe. A cross key whose discount pillars are all of other kinds
    // goes through.
    for (const auto& pillar : recipe.discount) {
        if (pillar.kind == "Xccy" || pillar.kind == "FixedFloatXccy" || pillar.kind == "FxSwap") {
            const auto c = key.cashflow_ccy.view();
            const auto k = key.collateral_ccy.view();
            // Doubled braces print as single ones, so key (USD, EUR) opens the message with "the
            // {USD, EUR} recipe". The two codes are passed twice: first for that text, then as the
            // quoted arguments of the suggested call. The order of the four arguments therefore
            // has to follow the placeholders.
            raise_korvane(fmt::format(
                "the {{{}, {}}} recipe is cross-collateral and needs peer curves + an FX spot, which calibrate_curves "
                "does not carry — use calibrate_cross_discount(\"{}\", \"{}\", reference_date, quotes, "
                "collateral_curves=..., spot=...), adding foreign_curves=... for FxSwap or Xccy quotes",
                c, k, c, k));
        }
    }
}

// A triangulated discount is derived from three calibrated keys, never
// solved from quotes: say so before any row is read.
void reject_triangulated(const CollateralSpec& key, const CurveRecipe& recipe) {
    // The optional holds the hub currency. When it is empty the discount comes from pillars and
    // there is nothing to refuse.
    if (!recipe.triangulated) return;
    const auto sources = recipes::triangulated_sources(key, *recipe.triangulated);
    raise_korvane(fmt::format("{} is triangulated via {}: its discount is derived from the calibrated curves of {}, {} "
                              "and {}, not solved from quotes — calibrate those keys and derive it from them",
                              key.to_string(), *recipe.triangulated, sources[0].to_string(), sources[1].to_string(),
                              sources[2].to_string()));
}

// The calibration records on this thread's tape, and recordings do not nest.
void refuse_inside_tape() {
    // The check concerns the calling thread, which is also the thread the solve runs on: giving up
    // the interpreter lock does not move the work elsewhere. Both entry points call it as the last
    // step before unlocking, so argument errors are reported ahead of a tape error.
    if (active_tape_or_null() != nullptr) throw_tape_error(TapeError{TapeError::Kind::AlreadyActive});
}

// Turns the interp argument into the single scheme the solver takes. None is not handled here: it
// goes to interp_choice_arg like any other value, so the default scheme is decided there.
curves::Interpolation plain_scheme(nb::handle interp) {
    const InterpChoice choice = interp_choice_arg(interp, "interp");
    if (choice.mixed) raise_korvane("calibrate_curves takes one interpolation scheme, not a mixed interpolation");
    return choice.scheme;
}

// A UserWarning per recipe pillar a later-declared one covered; raised as an
// exception when the caller's warning filters say so.
void warn_dropped(const curves::CalibratedCurves& curves) {
    // PyErr_WarnEx returns non-zero once a filter has turned the warning into an exception, and
    // the Python error is then already set; python_error picks it up. With such a filter the loop
    // ends at the first dropped pillar and the caller gets no curves. The call touches the
    // interpreter, so the lock must be held.
    for (const curves::DroppedPillar& dropped : curves.dropped) {
        if (PyErr_WarnEx(PyExc_UserWarning, dropped.display().c_str(), 1) != 0) throw nb::python_error();
    }
}

// One UserWarning naming every quote row on the recipe's curves that no
// pillar read; none when every row was read.
void warn_unused(const calibration::recipe::UnusedQuotes& unused, const CollateralSpec& key) {
    // The empty case must leave early, since the code below would otherwise issue a warning with
    // nothing to name.
    if (unused.empty()) return;
    // An own-currency key is shown by its bare code, such as USD, which is how the caller writes
    // it; a cross key is shown through to_string.
    const std::string text =
        unused.display(key.is_cash() ? std::string(key.cashflow_ccy.view()) : key.to_string());
    if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) != 0) throw nb::python_error();
}

// Turns a finished solve into the Python result. Without the Jacobian flag the caller gets the
// bundle alone; with it, a pair. The solve is taken by value because its curves and Jacobian are
// moved into the Python objects.
nb::object calibration_object(calibration::recipe::RecipeCalibration solved, const CollateralSpec& key,
                              bool with_jacobian) {
    // Both warnings come before any move: warn_dropped reads the curves that the returns below
    // empty. It also means that a warning raised as an exception leaves before any result object
    // is built.
    warn_dropped(solved.curves);
    warn_unused(solved.unused, key);
    if (!with_jacobian) return nb::cast(PyCalibratedCurves{std::move(solved.curves), nullptr});
    // The caller asked for a Jacobian but the solve carries none. The result stays a pair with
    // None in second place, so code that unpacks two values keeps working.
    if (!solved.jacobian) {
        return nb::make_tuple(nb::cast(PyCalibratedCurves{std::move(solved.curves), nullptr}), nb::none());
    }
    return calibration_result(std::move(solved.curves), std::move(*solved.jacobian));
}

}  // namespace

// Checks the arguments, resolves the key's recipe, refuses the recipes this call cannot solve,
// converts the rows, solves without the interpreter lock and wraps the result. Everything that
// reads a Python object happens before the unlock, so the solver works on C++ values only.
nb::object calibrate_curves(nb::handle collateral, nb::handle reference_date, nb::handle quotes, nb::handle interp,
                            nb::handle recipes, nb::handle jacobian) {
    const Date reference = date_arg(reference_date, "reference_date");
    require_sequence(quotes, "quotes");
    const curves::Interpolation scheme = plain_scheme(interp);
    // The parameter shares its name with the recipes namespace. A name in front of :: is looked up
    // among namespaces and types only, so recipes::CurveRecipes still means the type while plain
    // recipes means the argument. None passes this test and selects the built-in book below.
    if (!recipes.is_none() && !holds_instance<recipes::CurveRecipes>(recipes)) {
        raise_not_convertible(recipes, "recipes", "CurveRecipes");
    }
    const bool want_jacobian = extract_bool(jacobian, "jacobian");
    const CollateralSpec key = collateral_key(collateral);
    // Only the key's recipe is copied out of the caller's book: the solve
    // needs nothing else of it, and copying a whole book would hold the
    // interpreter lock for longer than the rows take to read.
    const recipes::CurveRecipes built_in;
    // Both arms are const lvalues of one type, so the reference binds to the chosen book without a
    // copy. For the same reason built_in has to be a named local: it must outlive each use of
    // book.
    const recipes::CurveRecipes& book = recipes.is_none() ? built_in : nb::cast<const recipes::CurveRecipes&>(recipes);
    auto recipe = book.resolve(key);
    if (!recipe) raise_korvane(fmt::format("no curve recipe registered for {}", key.to_string()));
    // The two refusals run on the recipe alone, before the rows are converted. A caller with the
    // wrong kind of key is thus told so, instead of first getting an error about some row.
    reject_peer_requiring_cross(key, *recipe);
    reject_triangulated(key, *recipe);
    const std::vector<recipes::PillarQuote> rows = quote_rows(quotes);
    // Read while the lock keeps the caller's book as it is.
    const auto others = calibration::recipe::book_curves_beyond(book, *recipe, rows);
    refuse_inside_tape();
    // The lambda bounds the unlocked stretch: its return destroys the release guard and takes the
    // lock back. The result is unwrapped only afterwards, because raising a Python error, issuing
    // warnings and building objects all need the lock. Code added inside must not touch a Python
    // handle.
    auto solved = [&] {
        nb::gil_scoped_release unlocked;
        // The two null arguments are the peer curves and the FX rates, which
        // calibrate_cross_discount fills in. The last one is a pointer to the book's further
        // curves, or null when book_curves_beyond gave none; it points into a local that outlives
        // the solve.
        return calibration::recipe::bootstrap_recipe_inner(*recipe, reference, rows, scheme, nullptr, nullptr,
                                                           want_jacobian, others ? &*others : nullptr);
    }();
    return calibration_object(unwrap(std::move(solved)), key, want_jacobian);
}

// Each argument is marked none() so that None reaches the function's own checks, which name the
// argument, instead of failing in nanobind's overload matching. The parameters are plain handles,
// so the types in the written signature are documentation: changing them changes no check.
void bind_calibrate_curves(nb::module_& m) {
    m.def("calibrate_curves", &calibrate_curves, "collateral"_a.none(), "reference_date"_a.none(), "quotes"_a.none(),
          "interp"_a.none() = nb::none(), "recipes"_a.none() = nb::none(), nb::kw_only(), "jacobian"_a.none() = false,
          nb::sig("def calibrate_curves(collateral: str | tuple[str, str], reference_date: datetime.date, "
                  "quotes: Sequence[zadezozad._QuoteRow], interp: Interpolation | str | None = None, recipes: CurveRecipes | None = "
                  "None, *, jacobian: bool = False) -> CalibratedCurves | tuple[CalibratedCurves, CalibrationJacobian "
                  "| None]"),
          "Calibrates the curves of a collateral key's recipe (the book's, else the built-in one) from quote rows "
          "(type, curve_id, locator, value[, convexity_adjustment]), values as decimals (0.0375 for 3.75%, not "
          "percent or bp; futures as prices), without holding the interpreter lock. A row may quote any curve of "
          "the book's recipes (one feed serves every key); a row for a curve none of them names is refused. With "
          "jacobian=True also returns the Jacobian of the curves with respect to the quotes. The rows are solved "
          "without fixings: an instrument resetting on `reference_date` (an IBOR swap's first coupon) projects that "
          "reset, so in a context that stores the day's print the bundle misses those quotes by the print's "
          "difference. At the close, calibrate them with the print: `MarketContext.calibrate` reads the prints "
          "its context stores, and `CurveCalibrator.with_fixings` takes a fixing store.\n\n"
          "A turn pillar (`CurveRecipe.turns`) is quoted by the row (\"Turn\", \"\", start, rate): an empty curve "
          "id and the window's start date, e.g. (\"Turn\", \"\", \"2026-12-31\", 0.055).\n\n"
          "The curves are solved from the recipe's pillars alone, one row per pillar. The built-in recipes "
          "(`curve_recipe(key)` shows each) are small: \"USD\" takes OIS USD-SOFR-OIS at 2Y and 5Y (SOFR projects "
          "off that discount curve); \"EUR\" OIS EUR-ESTR-OIS at 2Y and 5Y (ESTR projects off it) and IRS "
          "EUR-EURIBOR-3M-IRS at 2Y and 5Y for the EUR-EURIBOR-3M forward curve; (\"USD\", \"EUR\") FxSwap "
          "USD-EUR-FXSWAP at 2Y and 5Y and Xccy EUR-USD-ESTR-SOFR-BASIS at 10Y; (\"TRY\", \"USD\") FixedFloatXccy "
          "TRY-USD-CCS at 1Y, 2Y and 3Y. Rows on a recipe's curves at places where it has no pillar (a 10Y quote "
          "for the built-in USD recipe) are not used, and one UserWarning names them all: the curves need not "
          "reprice them. A projection curve of the recipe that no row quotes at any of its pillars is left out of the "
          "bundle, and the same UserWarning names it. A pillar whose instrument is of another currency than the recipe's "
          "(a SOFR OIS in an EUR recipe) is refused: the bundle carries the recipe's currency, so its curve would be "
          "pinned as that currency's. To calibrate from every tenor of a feed, give a recipe with a pillar at each, e.g. "
          "`CurveRecipe(\"USD\").discount(\"USD-SOFR-OIS\", [\"1Y\", \"2Y\", \"5Y\", \"10Y\", "
          "\"30Y\"]).self_discounting(\"SOFR\")`, through `recipes` (a CurveRecipes holding it under the key) or "
          "its own `calibrate`. A solve that is not exact (a least-squares fit leaving residuals) returns its "
          "curves only at its objective's optimum: it is refused naming a pillar neither a quote whose value depends "
          "on it nor a smoothing fixes, or, where the optimum cannot be placed in double precision, naming the "
          "pillar whose discount factor the failing Gauss-Newton step moves most.");
}

namespace {

// Returns a reference into the Python object and copies nothing. It stays valid as long as that
// object lives, which the caller's arguments do for the length of the call, including the unlocked
// solve.
const PyCalibratedCurves& bundle_arg(nb::handle obj, std::string_view name) {
    if (!holds_instance<PyCalibratedCurves>(obj)) raise_not_convertible(obj, name, "CalibratedCurves");
    return nb::cast<const PyCalibratedCurves&>(obj);
}

// Quotes of the cross solve: four-value rows only.
std::vector<recipes::PillarQuote> four_value_rows(nb::handle rows) {
    // Only tuples have their length tested; a row of another type goes straight to
    // pillar_quote_from_row. A five-value tuple, which calibrate_curves takes with a convexity
    // adjustment, is refused here with a ValueError saying that 4 were expected and 5 came.
    std::vector<recipes::PillarQuote> quotes;
    for (nb::handle row : nb::iter(rows)) {
        if (PyTuple_Check(row.ptr()) && PyTuple_GET_SIZE(row.ptr()) != 4) {
            throw nb::value_error(
                fmt::format("expected tuple of length 4, but got tuple of length {}", PyTuple_GET_SIZE(row.ptr()))
                    .c_str());
        }
        quotes.push_back(pillar_quote_from_row(row, "quotes"));
    }
    return quotes;
}

// Peeks at a row's type without judging the row. A row that is no tuple, is empty or does not
// start with a str gives an empty text, which counts as "not FixedFloatXccy"; its errors are left
// to four_value_rows. The tuple item is borrowed, so the text is copied out.
std::string row_type(nb::handle row) {
    if (!PyTuple_Check(row.ptr()) || PyTuple_GET_SIZE(row.ptr()) == 0) return {};
    nb::handle type = PyTuple_GET_ITEM(row.ptr(), 0);
    return PyUnicode_Check(type.ptr()) ? std::string(extract_str(type, "quotes")) : std::string();
}

// An FX-swap pillar must quote this solve's direction; the hint names the
// first registered template that does.
void check_fx_swap_direction(const CurveRecipe& recipe, std::string_view cashflow, std::string_view collateral) {
    // Pillars of other kinds, curve ids the registry does not know and ids naming another sort of
    // template are all passed over: this check refuses only a known FX-swap template with the
    // wrong currencies. For a EUR-under-USD solve, a template with USD cashflows under EUR
    // collateral is refused.
    for (const auto& pillar : recipe.discount) {
        if (pillar.kind != "FxSwap") continue;
        // The lookup result has two layers, one for the lookup itself and one for what it found,
        // and both must be tested before the double dereference below.
        auto found = templates::registry::lookup(pillar.curve_id);
        if (!found || !*found) continue;
        const auto* tpl = std::get_if<templates::FxSwapTemplate>(&**found);
        if (!tpl || (tpl->foreign_ccy == cashflow && tpl->collateral_ccy == collateral)) continue;
        std::string hint;
        // Walks the registered codes in their order and stops at the first FX-swap template with
        // both currencies as wanted. If there is none the hint stays empty and the message simply
        // ends after "flip".
        for (const auto& row : templates::registry::codes()) {
            auto candidate = templates::registry::lookup(row.code);
            if (!candidate || !*candidate) continue;
            const auto* other = std::get_if<templates::FxSwapTemplate>(&**candidate);
            if (other && other->foreign_ccy == cashflow && other->collateral_ccy == collateral) {
                hint = fmt::format("; use the {} template", row.code);
                break;
            }
        }
        raise_korvane(fmt::format("FX-swap template {} quotes {} cashflows under {} collateral, but this solve is "
                                  "{}-under-{} — no implicit direction flip{}",
                                  pillar.curve_id, tpl->foreign_ccy, tpl->collateral_ccy, cashflow, collateral, hint));
    }
}

}  // namespace

// Has two routes, chosen by the quotes. FixedFloatXccy rows solve directly against the collateral
// curves and the spot and return the solved curve. FxSwap and Xccy rows also need the cashflow
// currency's own curves, and the solved curve is returned as a basis composed with their discount.
nb::object calibrate_cross_discount(nb::handle cashflow_obj, nb::handle collateral_obj, nb::handle reference_date,
                                    nb::handle quotes, nb::handle collateral_curves, nb::handle spot_obj,
                                    nb::handle foreign_curves, nb::handle interp, nb::handle recipes) {
    const std::string cashflow(extract_str(cashflow_obj, "cashflow"));
    const std::string collateral(extract_str(collateral_obj, "collateral"));
    const Date reference = date_arg(reference_date, "reference_date");
    require_sequence(quotes, "quotes");
    const PyCalibratedCurves& collateral_bundle = bundle_arg(collateral_curves, "collateral_curves");
    const double spot = float_arg(spot_obj, "spot");
    const PyCalibratedCurves* foreign_bundle =
        foreign_curves.is_none() ? nullptr : &bundle_arg(foreign_curves, "foreign_curves");
    // Lets only None, a str or an Interpolation member go on to plain_scheme, so any other object
    // is reported as not convertible to Interpolation, the type the signature promises.
    if (!interp.is_none() && !PyUnicode_Check(interp.ptr()) && !is_vocab_member<curves::Interpolation>(interp)) {
        raise_not_convertible(interp, "interp", "Interpolation");
    }
    const curves::Interpolation scheme = plain_scheme(interp);
    const recipes::CurveRecipes book = curve_recipes_arg(recipes);

    const std::size_t count = static_cast<std::size_t>(nb::len(quotes));
    // Zero rows must stop here. With a count of 0, direct would equal both 0 and count, and the
    // tests below would complain about foreign_curves instead of the empty quotes.
    if (count == 0) raise_korvane("calibrate_cross_discount requires quotes");
    std::size_t direct = 0;
    // This is the first of two walks over quotes; four_value_rows makes the second. That is why a
    // sequence is demanded above: a one-shot iterator would be used up here and leave the solve
    // without rows.
    for (nb::handle row : nb::iter(quotes)) direct += row_type(row) == "FixedFloatXccy" ? 1 : 0;
    // With three rows of which one is FixedFloatXccy, 0 < 1 < 3 holds and the call is refused.
    // Past this point direct is either 0 or count.
    if (direct > 0 && direct < count) {
        raise_korvane("calibrate_cross_discount quotes mix FixedFloatXccy (direct) with FxSwap/Xccy (basis) families "
                      "— the two models solve different curves; split the call, one family per curve");
    }
    // This test and the next tie the foreign bundle to the route: absent for direct quotes,
    // present for basis quotes. The code after the solve relies on it and tells the routes apart
    // by foreign_bundle alone.
    if (direct == count && foreign_bundle) {
        raise_korvane("FixedFloatXccy quotes take the direct route, which solves against the collateral peer and spot "
                      "alone — drop foreign_curves=");
    }
    if (direct == 0 && !foreign_bundle) {
        raise_korvane(fmt::format("FxSwap/Xccy quotes take the basis route, which needs the cashflow-own peer — pass "
                                  "foreign_curves= (the calibrated {} own-currency curves)",
                                  cashflow));
    }
    const CollateralSpec key = CollateralSpec::collateralized(cashflow, collateral);
    auto recipe = book.resolve(key);
    if (!recipe) raise_korvane(fmt::format("no curve recipe registered for {}", key.to_string()));
    check_fx_swap_direction(*recipe, cashflow, collateral);
    // The codes have been used as plain text so far; here they become Currency values, and unwrap
    // raises if one does not parse.
    const time::Currency cashflow_ccy = unwrap(time::Currency::from_str(cashflow));
    const time::Currency collateral_ccy = unwrap(time::Currency::from_str(collateral));
    const std::vector<recipes::PillarQuote> rows = four_value_rows(quotes);

    // The peers start from the collateral currency's curves. On the basis route the foreign
    // bundle's discounts and forwards are added one at a time; each with_ call consumes the moved
    // set and returns the extended one, so the result must be assigned back.
    curves::PeerCurves peers = curves::PeerCurves::from_calibrated(collateral_ccy, collateral_bundle.curves);
    if (foreign_bundle) {
        const curves::PeerCurves foreign = curves::PeerCurves::from_calibrated(cashflow_ccy, foreign_bundle->curves);
        for (const auto& [currency, curve] : foreign.discounts()) peers = std::move(peers).with_discount(currency, curve);
        for (const auto& [index, curve] : foreign.forwards()) peers = std::move(peers).with_forward(index, curve);
    }
    // The manager holds one rate, filed from the cashflow to the collateral currency: for TRY
    // under USD, TRY is the first currency and USD the second. Swapping the two would change what
    // the caller's spot means.
    auto fx = std::make_shared<fx::ExchangeRateManager>();
    fx->add(unwrap(fx::ExchangeRate::create(cashflow_ccy, collateral_ccy, spot)));
    const auto others = calibration::recipe::book_curves_beyond(book, *recipe, rows);
    refuse_inside_tape();
    auto solved = [&] {
        nb::gil_scoped_release unlocked;
        // Unlike calibrate_curves, this passes peers and FX rates, and asks for no Jacobian since
        // none is returned.
        return calibration::recipe::bootstrap_recipe_inner(*recipe, reference, rows, scheme, &peers, fx, false,
                                                           others ? &*others : nullptr);
    }();
    calibration::recipe::RecipeCalibration calibrated = unwrap(std::move(solved));
    // Moves out the curves member only; the unused-quotes record is a separate member and is still
    // read two lines below.
    curves::CalibratedCurves curves = std::move(calibrated.curves);
    warn_dropped(curves);
    warn_unused(calibrated.unused, key);
    curves::PiecewiseDiscountCurve basis = curves.discount();
    // No foreign bundle means the direct route, where the solved curve is already the full
    // discount. Otherwise it is only the basis, and the foreign discount, taken into a local of
    // its own because the bundle is const, goes in front of it in the composed curve.
    if (!foreign_bundle) return nb::cast(std::move(basis));
    curves::PiecewiseDiscountCurve foreign_discount = foreign_bundle->curves.discount();
    return nb::cast(curves::ComposedDiscountCurve::make(std::move(foreign_discount), std::move(basis)));
}

// Everything after quotes is keyword-only, so the two curve bundles cannot be swapped by position.
// As with calibrate_curves, None is let through to the function's own checks.
void bind_calibrate_cross_discount(nb::module_& m) {
    m.def("calibrate_cross_discount", &calibrate_cross_discount, "cashflow"_a.none(), "collateral"_a.none(),
          "reference_date"_a.none(), "quotes"_a.none(), nb::kw_only(), "collateral_curves"_a.none(), "spot"_a.none(),
          "foreign_curves"_a.none() = nb::none(), "interp"_a.none() = nb::none(), "recipes"_a.none() = nb::none(),
          nb::sig("def calibrate_cross_discount(cashflow: str, collateral: str, reference_date: datetime.date, "
                  "quotes: Sequence[tuple[str, str, str, float]], *, collateral_curves: CalibratedCurves, spot: float, "
                  "foreign_curves: CalibratedCurves | None = None, interp: Interpolation | str | None = None, "
                  "recipes: CurveRecipes | None = None) -> DiscountCurve | ComposedDiscountCurve"),
          "Solves the discount curve of cashflows in `cashflow` collateralised in `collateral` from its recipe: "
          "FixedFloatXccy quotes directly against the collateral curves and the spot (a DiscountCurve); FxSwap and "
          "Xccy quotes as an FX basis over the cashflow currency's own curve (a ComposedDiscountCurve). The solve runs "
          "without the interpreter lock.");
}

}  // namespace zadezozad::py
