// The swaption volatility surface, the market-context pins of swaption vols
// and Hull-White parameters, the Hull-White calibration from the context and
// its report, and the European and Bermudan swaption classes. Context methods
// price on a private clone of the context without the interpreter lock.

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binders.hpp"
#include "calibration/hw_calibration.hpp"
#include "convert.hpp"
#include "core/debug_quote.hpp"
#include "core/number_text.hpp"
#include "enumeration_classes.hpp"
#include "errors.hpp"
#include "argument_converters.hpp"
#include "instrument_binders.hpp"
#include "instruments/rates/bonds/callable_bond.hpp"
#include "instruments/rates/swaps/bermudan_swaption.hpp"
#include "instruments/rates/swaps/european_swaption.hpp"
#include "leg_args.hpp"
#include "market.hpp"
#include "market/swaption_vol_surface.hpp"
#include "products/swaption_strip.hpp"
#include "risk_views.hpp"
#include "static_args.hpp"
#include "value_args.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {
namespace {

using instruments::BermudanSwaption;
using instruments::EuropeanSwaption;
using instruments::SwapSide;
using market::MarketContext;
using market::SwaptionVolSurface;

// Holds the calibration report by value as the C++ type behind the Python class. The object is
// independent of the context it came from: calibrate_hull_white pins only the fitted pair, so the
// per-instrument rows exist just in the report handed back, and a later pin does not change a
// report already returned.
struct PyHullWhiteCalibration {
    calibration::hw::HwCalibration report;
};

// Converts element by element under the name of the whole argument, so an error on one element
// names the argument but not the position. Lengths and ranges are not compared here; the surface's
// create gets the vectors as they are.
std::vector<double> floats_arg(nb::handle obj, std::string_view name) {
    std::vector<double> out;
    for (const nb::object& item : sequence_arg(obj, name)) out.push_back(float_arg(item, name));
    return out;
}

// Returns a reference into the object Python owns, not a copy, so it must not outlive the handle;
// the pin methods copy from it at once. The type test comes first so that a wrong type raises this
// module's own conversion error, with the argument's name, instead of a failed nanobind cast.
const SwaptionVolSurface& surface_arg(nb::handle obj, std::string_view name) {
    if (!holds_instance<SwaptionVolSurface>(obj)) raise_not_convertible(obj, name, "SwaptionVolSurface");
    return nb::cast<const SwaptionVolSurface&>(obj);
}

// Conversion for surface lookups. NaN is refused because it compares false with every node, so it
// has no place on an axis. An infinity gets past this test and goes on to the lookup.
double query_arg(nb::handle obj, std::string_view name) {
    const double value = float_arg(obj, name);
    if (std::isnan(value)) raise_korvane(fmt::format("{} must be a number, got NaN", name));
    return value;
}

// Single place for how a strike is printed, so the reprs of both swaption classes give the same
// text for the same rate.
std::string strike_text(double strike) { return core::plain_decimal(strike); }

// Reads the strip as (expiry years, tenor years) pairs. Only the shape and the number conversion
// are checked here; whether a pair is a usable swaption is left to the fit.
std::vector<calibration::hw::StripItem> strip_arg(nb::handle obj) {
    std::vector<calibration::hw::StripItem> strip;
    for (const nb::object& item : sequence_arg(obj, "strip")) {
        // Narrower than sequence_arg on purpose of the signature: each item has to be a real tuple
        // or list, so a two-character string or an array of two numbers is refused with the
        // expected type spelled out.
        if (!PyTuple_Check(item.ptr()) && !PyList_Check(item.ptr())) {
            raise_not_convertible(item, "strip", "tuple[float, float]");
        }
        const auto pair = sequence_arg(item, "strip");
        // Must come before the indexing below, which reads positions 0 and 1 unchecked. A triple
        // such as (1, 5, 2) is refused rather than cut to its first two numbers.
        if (pair.size() != 2) raise_not_convertible(item, "strip", "tuple[float, float]");
        // Fills the item by position, so this depends on the member order of StripItem: (1, 5)
        // puts 1 in the first member and 5 in the second. Reordering that struct would swap expiry
        // and tenor without a compile error.
        strip.push_back({float_arg(pair[0], "strip"), float_arg(pair[1], "strip")});
    }
    return strip;
}

// The first line followed by "--" and a blank line is the form from which CPython takes a class's
// text signature, and the remainder becomes the visible docstring. Keep that line in step with the
// arguments of __init__ below.
constexpr const char* kSurfaceDoc =
    "SwaptionVolSurface(expiries, tenors, vols, convention)\n--\n\n"
    "Swaption volatilities over (expiry years, tenor years) quoted under an explicit convention, normal "
    "(Bachelier) or lognormal (Black-76). Off-node queries interpolate linearly in vol across tenor and linearly "
    "in total variance across expiry, flat beyond every edge. Vols are decimals: a negative vol, or one above 0.5 "
    "(normal) or 5 (lognormal), is refused naming its node. It is the Hull-White calibration's market input and "
    "the European swaption's volatility; pin it with `MarketContext.pin_swaption_vols`.";

}  // namespace

// Registers the surface class and then adds the pin methods to the already bound MarketContext, so
// it has to run after that class is registered.
void bind_SwaptionVolSurface(nb::module_& m) {
    nb::class_<SwaptionVolSurface> cls(m, "SwaptionVolSurface", kSurfaceDoc);
    // nanobind hands over raw, unconstructed storage as self. Every conversion and check therefore
    // runs first on locals, and the object is built by placement new as the last step; an
    // exception before that leaves nothing half built.
    cls.def(
        "__init__",
        [](SwaptionVolSurface* self, nb::handle expiries, nb::handle tenors, nb::handle vols, nb::handle convention) {
            std::vector<double> e = floats_arg(expiries, "expiries");
            std::vector<double> t = floats_arg(tenors, "tenors");
            std::vector<std::vector<double>> grid;
            // Rows are converted one at a time and their lengths are not compared here, so a
            // ragged grid reaches create as given.
            for (const nb::object& row : sequence_arg(vols, "vols")) grid.push_back(floats_arg(row, "vols"));
            // The argument is declared with none(), so None arrives here instead of being rejected
            // by nanobind's overload matching. This test turns it into an error that names both
            // accepted forms.
            if (!convention.is_valid() || convention.is_none()) {
                raise_not_convertible(convention, "convention", "VolConvention | str");
            }
            const auto quoting = vocab_arg<market::VolConvention>(convention, "convention");
            // create reports a refusal in its result and unwrap turns that into a Python
            // exception, which happens before placement new touches self.
            new (self) SwaptionVolSurface(unwrap(SwaptionVolSurface::create(std::move(e), std::move(t), grid, quoting)));
        },
        "expiries"_a.none(), "tenors"_a.none(), "vols"_a.none(), "convention"_a.none(),
        nb::sig("def __init__(self, expiries: collections.abc.Sequence[float], tenors: collections.abc.Sequence[float], "
                "vols: collections.abc.Sequence[collections.abc.Sequence[float]], convention: VolConvention | str) -> "
                "None"));
    cls.def(
        "vol",
        [](const SwaptionVolSurface& s, nb::handle expiry, nb::handle tenor) {
            // Both coordinates are converted and tested before the lookup, expiry first, so when
            // both are bad the error names expiry.
            const double e = query_arg(expiry, "expiry");
            const double t = query_arg(tenor, "tenor");
            return s.vol(e, t).value();
        },
        "expiry"_a.none(), "tenor"_a.none(), nb::sig("def vol(self, expiry: float, tenor: float) -> float"),
        "The vol at `(expiry_years, tenor_years)` (interpolated off-node).");
    // Leaves this surface untouched and returns a new one. Because a context holds its own copy of
    // what was pinned, a bumped surface affects prices only after it is pinned in turn.
    cls.def(
        "bumped",
        [](const SwaptionVolSurface& s, nb::handle delta) { return unwrap(s.bumped(float_arg(delta, "delta"))); },
        "delta"_a.none(), nb::sig("def bumped(self, delta: float) -> SwaptionVolSurface"),
        "A copy with `delta` added to every quoted vol (additive in the surface's\nown convention).");
    cls.def_prop_ro(
        "convention",
        [](const SwaptionVolSurface& s) {
            // A two-way choice: whatever is not Normal is reported as lognormal, so another
            // convention in the enumeration would need its own branch here.
            return std::string(s.convention() == market::VolConvention::Normal ? "normal" : "lognormal");
        },
        nb::sig("def convention(self) -> str"), "The quoting convention: \"normal\" or \"lognormal\".");
    // Shows the convention and both axes but not the vols, so two surfaces that differ only in
    // their quotes, such as one and its bumped copy, print the same.
    cls.def("__repr__", [](const SwaptionVolSurface& s) {
        const auto years = [](const std::vector<double>& values) {
            std::string text;
            // The separator is added only when some text is already there, so there is no leading
            // comma, and an empty axis prints as "[]".
            for (double v : values) text += (text.empty() ? "" : ", ") + core::plain_decimal(v);
            return "[" + text + "]";
        };
        return fmt::format("SwaptionVolSurface({}, expiries {}, tenors {})", market::code(s.convention()),
                           years(s.expiries()), years(s.tenors()));
    });
    finish_public_class(cls);

    // The context's pins of swaption vols and Hull-White parameters.
    nb::handle context = nb::type<MarketContext>();
    // The type lookup gives an invalid handle when MarketContext has not been registered yet. The
    // surface class is then still usable, but the pin methods below are silently left out, which
    // makes the order of the bind calls matter.
    if (!context.is_valid()) return;
    // Adds a method to a class bound elsewhere: scope and name place it on the class, and
    // is_method makes Python pass the instance as the first argument, here `c`.
    nb::cpp_function_def(
        [](MarketContext& c, nb::handle currency, nb::handle surface) {
            std::string key(extract_str(currency, "currency"));
            const SwaptionVolSurface& s = surface_arg(surface, "surface");
            // Both arguments are converted before this line, so a bad one leaves the existing pin
            // in place. The stored copy is const and shared: replacing the slot drops only the
            // context's own reference, and whoever still holds the old pointer keeps the old
            // surface alive.
            c.swaption_vols.insert_or_assign(std::move(key), std::make_shared<const SwaptionVolSurface>(s));
        },
        nb::scope(context), nb::name("pin_swaption_vols"), nb::is_method(), "currency"_a.none(), "surface"_a.none(),
        nb::sig("def pin_swaption_vols(self, currency: str, surface: SwaptionVolSurface) -> None"),
        "Pins a copy of the swaption vol surface under `currency` (kept verbatim), replacing the one there: "
        "European swaptions price on it and the Hull-White calibration fits to it.");
    // Same steps as pin_swaption_vols but into a separate map, so one currency can carry both
    // surfaces. The surface type does not record what its tenor axis means; the map it is stored
    // in decides that.
    nb::cpp_function_def(
        [](MarketContext& c, nb::handle currency, nb::handle surface) {
            std::string key(extract_str(currency, "currency"));
            const SwaptionVolSurface& s = surface_arg(surface, "surface");
            c.bond_yield_vols.insert_or_assign(std::move(key), std::make_shared<const SwaptionVolSurface>(s));
        },
        nb::scope(context), nb::name("pin_bond_yield_vols"), nb::is_method(), "currency"_a.none(),
        "surface"_a.none(), nb::sig("def pin_bond_yield_vols(self, currency: str, surface: SwaptionVolSurface) -> None"),
        "Pins a copy of a bond yield-vol surface under `currency`, replacing the one there: its tenor axis reads "
        "as forward modified duration in years. Bond options price on it.");
    nb::cpp_function_def(
        [](MarketContext& c, nb::handle currency, nb::handle a, nb::handle sigma) {
            std::string key(extract_str(currency, "currency"));
            const double reversion = float_arg(a, "a");
            const double vol = float_arg(sigma, "sigma");
            // The parameters go in as reversion, then volatility; both are plain doubles, so a
            // swap would compile. unwrap raises while the arguments are being evaluated, before
            // the map is changed, so refused parameters leave the earlier pin as it was.
            c.hull_white.insert_or_assign(std::move(key), unwrap(models::HullWhite1F::pinned(reversion, vol)));
        },
        nb::scope(context), nb::name("pin_hull_white"), nb::is_method(), "currency"_a.none(), "a"_a.none(),
        "sigma"_a.none(), nb::sig("def pin_hull_white(self, currency: str, a: float, sigma: float) -> None"),
        "Pins the Hull-White mean reversion `a` and short-rate volatility `sigma` under `currency` (the slot "
        "`calibrate_hull_white` writes); Bermudan swaptions price on the lattice with them. A non-finite `a` and a "
        "`sigma` that is not positive and finite are refused.");
}

// Registers the read-only report class and then adds calibrate_hull_white, which creates its
// instances, to MarketContext.
void bind_HullWhiteCalibration(nb::module_& m) {
    nb::class_<PyHullWhiteCalibration> cls(
        m, "HullWhiteCalibration",
        "A Hull-White calibration report: the fitted parameters plus one\n`(expiry_years, tenor_years, market, model, "
        "vol_misfit)` row per strip\ninstrument, so fit quality is visible.");
    refuse_construction(cls, "HullWhiteCalibration", "MarketContext.calibrate_hull_white returns one",
                        ConstructorRefusal::NameAndMakers);
    cls.def_prop_ro(
        "a", [](const PyHullWhiteCalibration& c) { return c.report.a; }, nb::sig("def a(self) -> float"),
        "The exogenous mean reversion the fit ran with.");
    cls.def_prop_ro(
        "sigma", [](const PyHullWhiteCalibration& c) { return c.report.sigma; }, nb::sig("def sigma(self) -> float"),
        "The fitted short-rate volatility.");
    cls.def_prop_ro(
        "fits",
        [](const PyHullWhiteCalibration& c) {
            // Builds a new list on every read, so editing it in Python does not alter the report,
            // and a loop should read the property once. The tuple order is what callers unpack and
            // has to match the signature and docstring below.
            nb::list rows;
            for (const auto& f : c.report.fits) {
                rows.append(nb::make_tuple(f.expiry_years, f.tenor_years, f.market, f.model, f.vol_misfit));
            }
            return rows;
        },
        nb::sig("def fits(self) -> list[tuple[float, float, float, float, float]]"),
        "Per-instrument rows: `(expiry_years, tenor_years, market, model, vol_misfit)`.");
    // Prints the number of fitted instruments, not their rows, which keeps the text short for a
    // long strip.
    cls.def("__repr__", [](const PyHullWhiteCalibration& c) {
        return fmt::format("HullWhiteCalibration(a={}, sigma={}, instruments={})", core::plain_decimal(c.report.a),
                           core::plain_decimal(c.report.sigma), c.report.fits.size());
    });
    finish_public_class(cls);

    nb::handle context = nb::type<MarketContext>();
    // As with the surface pins, without a registered MarketContext the report class stays but the
    // method that produces it is not added.
    if (!context.is_valid()) return;
    // Works in four stages: convert the arguments, settle on one list of strip items, resolve the
    // market data, then fit without the interpreter lock and pin the result. Every access to
    // Python objects belongs before the release or after the lock is back.
    nb::cpp_function_def(
        [](MarketContext& c, nb::handle currency, nb::handle bond, nb::handle strip, nb::handle mean_reversion) {
            const std::string code(extract_str(currency, "currency"));
            std::optional<instruments::CallableBond> callable;
            if (bond.is_valid() && !bond.is_none()) {
                if (!holds_instance<instruments::CallableBond>(bond)) {
                    raise_not_convertible(bond, "bond", "CallableBond | None");
                }
                // Takes a C++ copy of the bond, so nothing after this depends on the Python
                // object. The filled optional also serves later as the flag for which fit to run.
                callable = nb::cast<const instruments::CallableBond&>(bond);
            }
            std::optional<std::vector<calibration::hw::StripItem>> items;
            if (strip.is_valid() && !strip.is_none()) items = strip_arg(strip);
            // The literal covers only an absent handle and must agree with the default declared in
            // the signature below. An explicit None is not replaced by it; it goes to float_arg
            // like any other value.
            const double a = mean_reversion.is_valid() ? float_arg(mean_reversion, "mean_reversion") : 0.03;
            // Equality catches both wrong cases at once: neither given compares false with false,
            // both given compares true with true. An empty strip counts as given, because the test
            // is on presence and not on length.
            if (callable.has_value() == items.has_value()) raise_korvane("pass exactly one of bond= or strip=");
            // After this line items is filled in either case, which the dereference in the fit
            // relies on. The bond's swaptions are derived as of the context's valuation date.
            if (callable) items = calibration::hw::strip_from_callable(*callable, c.valuation_date);
            // Turns a market lookup error into the calibration's own error text, so a missing
            // curve or surface reads like a failure of the fit.
            const auto wrap = [](market::PricingError e) {
                return calibration::hw::HwCalibrationError::from_pricing(std::move(e)).display();
            };
            // Resolved for both forms, although only the bond form passes this curve to the fit. A
            // currency whose cash curve cannot be resolved is therefore refused with strip= too.
            auto discount = c.resolve_discount(recipes::CollateralSpec::cash(code));
            if (!discount) raise_korvane(wrap(std::move(discount.error())));
            auto surface = c.resolve_swaption_vols(code);
            if (!surface) raise_korvane(wrap(std::move(surface.error())));
            // The strip's products resolve their own curves: they are read from
            // a snapshot taken now, since another thread may pin into `c` while
            // the fit runs. The fit is pinned into `c` once the lock is back.
            const MarketContext snapshot = c;
            // Declared outside the inner block so that the result outlives it. The lock is taken
            // again at the closing brace, and only then may unwrap raise a Python exception.
            std::expected<calibration::hw::HwCalibration, calibration::hw::HwCalibrationError> fit;
            {
                nb::gil_scoped_release release;
                // The bond form fits on the one resolved cash curve, while the strip form gets the
                // snapshot to find each product's curves. Neither branch reads `c` directly, since
                // other threads can run Python code and pin into it at this point.
                fit = callable ? calibration::hw::calibrate_hull_white(**discount, **surface, *items, a)
                               : products::calibrate_hull_white_to_strip(snapshot, code, **surface, *items, a);
            }
            // A failed fit raises here, before the pin, so the context keeps whatever Hull-White
            // pair it had.
            calibration::hw::HwCalibration report = unwrap(std::move(fit));
            // The pair is pinned under the same currency text that was used to resolve the curve
            // and surface. It reads the report's fields, so it has to stay ahead of the move in
            // the return.
            c.hull_white.insert_or_assign(code, unwrap(models::HullWhite1F::create(report.a, report.sigma)));
            return PyHullWhiteCalibration{std::move(report)};
        },
        nb::scope(context), nb::name("calibrate_hull_white"), nb::is_method(), "currency"_a.none(),
        "bond"_a.none() = nb::none(), "strip"_a.none() = nb::none(), "mean_reversion"_a.none() = 0.03,
        nb::sig("def calibrate_hull_white(self, currency: str, bond: CallableBond | None = None, strip: "
                "collections.abc.Sequence[tuple[float, float]] | None = None, mean_reversion: float = 0.03) -> "
                "HullWhiteCalibration"),
        "Fits the Hull-White `sigma`, at the exogenous `mean_reversion`, to at-the-money swaptions on the swaption "
        "surface pinned for `currency`, and pins the fitted pair under `currency` as `pin_hull_white` does. With "
        "`strip` ((expiry_years, tenor_years) pairs, each a whole number of months) the swaptions are the products "
        "the builder makes as \"EyLy\" on the currency's swaption template, priced on their own discount and "
        "projection curves: each row's market price is that product's npv at unit notional. With `bond` they are "
        "the co-terminal swaptions of its exercise dates ahead, ending on the day its redemption is due, on the "
        "currency's cash curve. Returns the fit "
        "report. Releases the interpreter lock while fitting: the fit reads the context as it stood when the call "
        "began, and that fit is the pair pinned, even when another thread pins into the context meanwhile.");
}

// Binds a class that Python can read and price but not construct. Value and risk are both built
// from one pricing function, so they cannot drift apart in what they value.
void bind_EuropeanSwaption(nb::module_& m) {
    nb::class_<EuropeanSwaption> cls(
        m, "EuropeanSwaption",
        "The right, at expiry, to enter the underlying swap paying (payer) or receiving fixed at the strike, valued "
        "as annuity x Black-76 or Bachelier on the swap's forward par rate by the convention of the swaption surface "
        "pinned for its currency. The swap starts at expiry, so its first coupon fixes before it: once fixed (before "
        "the valuation date, or on it with the print stored) the coupon enters the forward at its print. Built by "
        "`Product.build_in` from a swaption template and a tenor such as \"1y5y\"; without a fixed rate it is "
        "struck at the par rate of each valuation, and its risk moves that strike with the curves.");
    refuse_construction(cls, "EuropeanSwaption", "build one with Product.build_in",
                        ConstructorRefusal::NameAndMakers);
    // Shared by npv and risk below. A change to how the swaption is priced belongs here, so that
    // the risk is still that of the value reported.
    const auto npv = [](const EuropeanSwaption& o, const MarketContext& c) { return o.npv(c); };
    def_npv_in(cls,
               "The value in the underlying's currency: discount and projection curves of the underlying, the "
               "currency's swaption surface and the prints of the swap's coupons that have fixed. A print dated "
               "before the valuation date that `ctx` lacks is refused naming index and date, unless `ctx` allows "
               "projected past resets. Releases the interpreter lock.",
               npv);
    def_risk_in(cls,
                "The value and its risk in one recorded pass over a clone of `ctx`: discount and projection pillars, "
                "the surface nodes the valuation touched and the stored prints it read. Releases the interpreter "
                "lock; refused inside a tape block or another recording.",
                whole_context_risk(npv));
    cls.def("__repr__", [](const EuropeanSwaption& o) {
        // The strike is optional and is dereferenced only when present; without one the text says
        // "atm", since the rate is not known until a valuation.
        return fmt::format("EuropeanSwaption(expiry={}, strike={}, payer={})", o.expiry().to_string(),
                           o.strike() ? strike_text(*o.strike()) : std::string("atm"), o.is_payer());
    });
    cls.def_prop_ro(
        "expiry", [](const EuropeanSwaption& o) { return o.expiry(); }, nb::sig("def expiry(self) -> datetime.date"),
        "The exercise date, also the underlying swap's start: its first accrual date, adjusted to a business day.");
    // Returns the optional as it is, and nanobind's optional caster turns an empty one into None.
    // Callers have to allow for None before doing arithmetic with it.
    cls.def_prop_ro(
        "strike", [](const EuropeanSwaption& o) { return o.strike(); }, nb::sig("def strike(self) -> float | None"),
        "The fixed rate conferred on exercise; None when struck at the par rate at pricing.");
    cls.def_prop_ro(
        "is_payer", [](const EuropeanSwaption& o) { return o.is_payer(); }, nb::sig("def is_payer(self) -> bool"),
        "Whether exercise pays fixed.");
    finish_public_class(cls);
}

// Unlike the European class, this one can be constructed from Python. Its npv is bound by hand
// because it takes a step count besides the context, and vega has its own binding because it
// recalibrates instead of reading a recorded pass.
void bind_BermudanSwaption(nb::module_& m) {
    nb::class_<BermudanSwaption> cls(
        m, "BermudanSwaption",
        "BermudanSwaption(underlying, exercise_dates, strike, kind)\n--\n\n"
        "The right to enter the rest of the underlying swap, paying (payer) or receiving fixed at the strike, on any "
        "one of its exercise dates (accrual dates of the swap's fixed leg). Valued on the one-factor Hull-White "
        "trinomial lattice fitted to the discount curve, with the Hull-White parameters pinned for the currency; "
        "each floating coupon is the discount curve's par floater plus its projection-discount basis as a "
        "deterministic spread. It reads no vol surface, so its risk frame has discount and projection rows only; "
        "`vega` recalibrates to the swaption surface instead.");
    cls.def(
        "__init__",
        [](BermudanSwaption* self, nb::handle underlying, nb::handle exercise_dates, nb::handle strike,
           nb::handle kind) {
            std::vector<Date> dates = dates_arg(exercise_dates, "exercise_dates");
            const double rate = number_arg(strike, "strike");
            std::string folded(extract_str(kind, "kind"));
            // Makes the kind case-insensitive, so "Payer" is accepted as "payer". The cast to
            // unsigned char is needed because std::tolower is undefined for negative values, which
            // a plain char can hold for non-ASCII bytes.
            for (char& ch : folded) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // Starts as payer, so only "receiver" has to change it; "payer" fails both tests and
            // keeps the initial value. Any other text raises, and the message shows the lowercased
            // form, not what was typed.
            SwapSide side = SwapSide::Payer;
            if (folded == "receiver") {
                side = SwapSide::Receiver;
            } else if (folded != "payer") {
                raise_korvane(fmt::format("kind must be \"payer\" or \"receiver\", got {}", core::debug_quote(folded)));
            }
            // Both swap types are brought to one shared underlying, so the pricing code does not
            // depend on which was passed. None matches neither test and gets the same error as a
            // wrong type. A further swap type needs a branch here and a change to the signature
            // below.
            instruments::SharedUnderlying swap;
            if (holds_instance<instruments::OvernightIndexedSwap>(underlying)) {
                swap = instruments::underlying_of(nb::cast<const instruments::OvernightIndexedSwap&>(underlying));
            } else if (holds_instance<instruments::VanillaSwap>(underlying)) {
                swap = instruments::underlying_of(nb::cast<const instruments::VanillaSwap&>(underlying));
            } else {
                raise_korvane("underlying must be an OvernightIndexedSwap or a VanillaSwap");
            }
            // Built last, as for the surface: a refusal from create raises before the storage
            // behind self is written.
            new (self) BermudanSwaption(unwrap(BermudanSwaption::create(std::move(dates), std::move(swap), rate, side)));
        },
        "underlying"_a.none(), "exercise_dates"_a.none(), "strike"_a.none(), "kind"_a.none(),
        nb::sig("def __init__(self, underlying: OvernightIndexedSwap | VanillaSwap, exercise_dates: "
                "collections.abc.Sequence[datetime.date], strike: float, kind: str) -> None"));
    cls.def(
        "npv",
        [subject = method_subject(cls, "npv")](const BermudanSwaption& o, nb::handle ctx, nb::handle steps_per_year) {
            // Omitting the argument and passing None both select the default step count; any other
            // value has to convert to an unsigned 32-bit integer.
            const std::uint32_t steps = steps_per_year.is_valid() && !steps_per_year.is_none()
                                            ? u32_arg(steps_per_year, "steps_per_year")
                                            : instruments::kDefaultStepsPerYear;
            // A local copy, so a pin made into the caller's context by another thread while the
            // lattice runs cannot change the inputs halfway.
            const MarketContext context = context_arg(ctx);
            // The lambda captures the swaption and step count by reference, which is sound because
            // the pricing finishes before this call returns. finite_in then handles the plain
            // number together with the context and the method's subject.
            return finite_in(context, subject,
                             released_on(context, [&](const MarketContext& c) { return o.npv(c, steps); }).value());
        },
        "ctx"_a.none(), "steps_per_year"_a.none() = nb::none(),
        nb::sig("def npv(self, ctx: MarketContext, steps_per_year: int | None = None) -> float"),
        "The lattice value with `steps_per_year` steps a year between exercise dates (50 when omitted, as a booked "
        "trade) and at least 50 steps to the first exercise date ahead, however near, on the underlying's discount "
        "and projection curves and the Hull-White parameters pinned for its currency. At every exercise date each "
        "node's payoff is averaged over its cell, so the value and its risk move smoothly as the exercise boundary "
        "crosses the nodes. Releases the interpreter lock.");
    cls.def(
        "vega",
        [](const BermudanSwaption& o, nb::handle ctx, nb::handle mean_reversion) {
            const MarketContext context = context_arg(ctx);
            // Same default as calibrate_hull_white, again repeated in the argument declaration;
            // the two literals here have to change together. None is passed to float_arg and not
            // replaced.
            const double a = mean_reversion.is_valid() ? float_arg(mean_reversion, "mean_reversion") : 0.03;
            std::expected<double, calibration::hw::HwCalibrationError> vega;
            {
                // The block covers the pricing alone. The arguments are already converted, and the
                // error, if there is one, is raised after the block ends and the lock is held
                // again.
                nb::gil_scoped_release release;
                vega = products::bermudan_vega(o, context, a);
            }
            return unwrap(std::move(vega));
        },
        "ctx"_a.none(), "mean_reversion"_a.none() = 0.03,
        nb::sig("def vega(self, ctx: MarketContext, mean_reversion: float = 0.03) -> float"),
        "The value change for +1bp on every quoted vol of the currency's swaption surface: sigma recalibrated at "
        "`mean_reversion` to the co-terminal at-the-money swaptions of the exercise dates still ahead, on the "
        "surface as quoted and bumped, the lattice revalued at 50 steps a year with each. The pinned Hull-White "
        "parameters are not used; nothing is recorded. Releases the interpreter lock.");
    def_risk_in(cls,
                "The lattice value at 50 steps a year and its discount and projection risk in one recorded pass over "
                "a clone of `ctx` (no vol rows: see `vega`). Releases the interpreter lock; refused inside a tape "
                "block or another recording.",
                whole_context_risk([](const BermudanSwaption& o, const MarketContext& c) {
                    // Risk has no step argument and uses the default count. Its value therefore
                    // corresponds to npv with steps_per_year omitted, and can differ from an npv
                    // asked for with, say, 200 steps.
                    return o.npv(c, instruments::kDefaultStepsPerYear);
                }));
    // Gives the number of exercise dates, not the dates, so a long schedule still prints on one
    // line.
    cls.def("__repr__", [](const BermudanSwaption& o) {
        return fmt::format("BermudanSwaption(exercises={}, strike={}, payer={})", o.exercise_dates().size(),
                           strike_text(o.strike()), o.is_payer());
    });
    cls.def_prop_ro(
        "exercise_dates",
        [](const BermudanSwaption& o) {
            // A new list on each read; changing it in Python does not change the swaption's
            // schedule.
            nb::list out;
            for (Date d : o.exercise_dates()) out.append(nb::cast(d));
            return out;
        },
        nb::sig("def exercise_dates(self) -> list[datetime.date]"), "The exercise dates in the order given.");
    // Here the strike is a plain number and never None, unlike the European swaption's, because
    // the constructor requires one.
    cls.def_prop_ro(
        "strike", [](const BermudanSwaption& o) { return o.strike(); }, nb::sig("def strike(self) -> float"),
        "The fixed rate of the swap entered.");
    cls.def_prop_ro(
        "is_payer", [](const BermudanSwaption& o) { return o.is_payer(); }, nb::sig("def is_payer(self) -> bool"),
        "Whether exercise pays fixed.");
    finish_public_class(cls);
}

}  // namespace zadezozad::py
