// The FX volatility classes: delta smiles and surfaces, SABR smiles with
// their fit and SABR surfaces, and the context pin that stores a surface
// under a currency pair. Library queries answer NaN for a strike at or below
// zero; the classes refuse such inputs instead.

#include "fx_vols.hpp"

#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "argument_converters.hpp"
#include "binders.hpp"
#include "convert.hpp"
#include "core/number_text.hpp"
#include "enumeration_classes.hpp"
#include "errors.hpp"
#include "market/delta_convention.hpp"
#include "market/fx_delta_vol_smile.hpp"
#include "market/fx_sabr_smile.hpp"
#include "market/time_weights.hpp"
#include "static_args.hpp"
#include "value_args.hpp"

namespace nb = nanobind;

namespace zadezozad::py {
namespace {

using market::DeltaConvention;
using market::FxDeltaVolSmile;
using market::FxSabrSmile;

// A float query input that is a number; NaN has no vol.
double query_arg(nb::handle obj, const char* name) {
    // Only NaN is refused here. Infinities, zero and negative numbers pass, so a caller with a
    // tighter range has to add its own check, as strike_arg does.
    const double x = float_arg(obj, name);
    if (std::isnan(x)) raise_korvane(fmt::format("{} must be a number, got NaN", name));
    return x;
}
// Builds on query_arg, so NaN has already been refused with its own message when the sign is
// tested. Zero and negative strikes are refused here and positive infinity passes. The name
// parameter is the word that opens the error text, so a strike of -1 is reported under "strike"
// unless the caller passes another label.
double strike_arg(nb::handle obj, const char* name = "strike") {
    const double k = query_arg(obj, name);
    if (!(k > 0.0)) raise_korvane(fmt::format("{} {} must be positive", name, core::plain_decimal(k)));
    return k;
}

// A sequence of n-tuples of floats.
template <std::size_t N>
std::vector<std::array<double, N>> tuples_arg(nb::handle obj, const char* name) {
    // Rows keep the order of the input, and nothing is sorted, merged or range-checked here. An
    // empty sequence gives an empty vector, and it is then up to the receiving factory to accept
    // or refuse it.
    std::vector<std::array<double, N>> out;
    for (const nb::object& item : sequence_arg(obj, name)) {
        // The type test comes first so that len is asked only of a real tuple. A list of the right
        // length is refused, while a tuple subclass such as a named tuple passes.
        if (!nb::isinstance<nb::tuple>(item) || nb::len(item) != N) {
            raise_not_convertible(item, name, fmt::format("tuple of {} floats", N));
        }
        std::array<double, N> row{};
        for (std::size_t k = 0; k < N; ++k) {
            const auto value = number_value(item[k]);
            // The error is given the whole tuple rather than the single bad element, so the user
            // sees which row is at fault. The dereference below relies on this call not returning.
            if (!value) raise_not_convertible(item, name, "float");
            row[k] = *value;
        }
        out.push_back(row);
    }
    return out;
}

// Shared by the smile nodes, read as (delta index, vol), and the SABR fit quotes, read as (strike,
// vol). It only reshapes rows into pairs, so the meaning of each column is set by the caller and
// by the factory the pairs go to.
std::vector<std::pair<double, double>> node_pairs(nb::handle obj, const char* name) {
    std::vector<std::pair<double, double>> out;
    // The loop variable refers into the temporary vector, which the range-for keeps alive until
    // the loop ends.
    for (const auto& [x, y] : tuples_arg<2>(obj, name)) out.emplace_back(x, y);
    return out;
}

// Turns the Python list of (date, smile) tuples into what a surface factory takes. The template
// parameter fixes the smile class, so a SABR smile in a delta surface is refused, and the other
// way round. Input order and repeated dates are handed on unchanged.
template <class Smile>
std::vector<std::pair<Date, Smile>> dated_smiles(nb::handle obj) {
    std::vector<std::pair<Date, Smile>> out;
    for (const nb::object& item : sequence_arg(obj, "smiles")) {
        // The order of the tests matters: item[1] is touched only once the item is known to be a
        // tuple of two. The instance test also has to pass before the cast to a Smile reference
        // below.
        if (!nb::isinstance<nb::tuple>(item) || nb::len(item) != 2 || !holds_instance<Smile>(item[1])) {
            raise_not_convertible(item, "smiles", "tuple[datetime.date, smile]");
        }
        // The smile is copied into the pair, so the surface built from it does not depend on the
        // Python smile object staying alive.
        out.emplace_back(date_arg(item[0], "smiles"), nb::cast<const Smile&>(item[1]));
    }
    return out;
}

// Both surface constructors read their weights through this. A missing or None argument gives a
// default TimeWeights without calling create, while an empty dict is a real argument and does go
// through create.
market::TimeWeights weights_arg(nb::handle obj) {
    if (!obj.is_valid() || obj.is_none()) return {};
    if (!nb::isinstance<nb::dict>(obj)) raise_not_convertible(obj, "weights", "dict");
    std::map<Date, double> weights;
    // Assignment through the map's index means that if two keys convert to the same Date, the
    // later one in dict order wins. The map also leaves the dates in ascending order, whatever
    // order the dict had.
    for (auto [k, v] : nb::borrow<nb::dict>(obj)) weights[date_arg(k, "weights")] = float_arg(v, "weights");
    return unwrap(market::TimeWeights::create(std::move(weights)));
}

// An absent convention means forward deltas. Both the smile constructor and from_quotes use this
// helper, so the default stays the same for the two ways of building a smile.
DeltaConvention convention_arg(nb::handle obj) {
    return optional_vocab_arg<DeltaConvention>(obj).value_or(DeltaConvention::Forward);
}

}  // namespace

namespace {

// "FxDeltaVolSmile(forward, [(0.25, 0.11), (0.5, 0.1), (0.75, 0.105)])": the
// delta convention, then the (put delta index, vol) nodes.
std::string smile_text(const FxDeltaVolSmile& s) {
    std::string nodes;
    // The loop is bounded by both lengths because the body reads both sequences at the same
    // position.
    for (std::size_t i = 0; i < s.indexes().size() && i < s.vols().size(); ++i) {
        // The text built so far serves as the separator test: it is empty only before the first
        // node, so the comma goes between nodes and not in front of them.
        nodes += fmt::format("{}({}, {})", nodes.empty() ? "" : ", ", core::plain_decimal(s.indexes()[i]),
                             core::plain_decimal(s.vols()[i].value()));
    }
    return fmt::format("FxDeltaVolSmile({}, [{}])", market::code(s.convention()), nodes);
}

}  // namespace

void bind_FxDeltaVolSmile(nb::module_& m) {
    nb::class_<FxDeltaVolSmile> cls(
        m, "FxDeltaVolSmile",
        "A per-expiry FX vol smile over put-delta-index nodes (0.25 = the 25-delta\nput) under a declared delta "
        "convention. The 25-delta call sits at 0.75 under\nforward deltas only: under spot deltas it sits at "
        "df_for \u2212 0.25, and premium-\nadjusted deltas have no such mirror. Cubic in\ndelta-index space "
        "(linear below three nodes), flat beyond the "
        "node range;\n`vol_from_strike` runs the delta\u2194vol fixed point (fail-loud on\nnon-convergence).");
    // The arguments arrive as bare handles marked none(), so None reaches the lambda and the
    // converters above decide what it means. For the convention it selects the default.
    cls.def(
        "__init__",
        [](FxDeltaVolSmile* self, nb::handle nodes, nb::handle convention) {
            auto pairs = node_pairs(nodes, "nodes");
            // nanobind hands over raw memory for self, so the object is built in place. Conversion
            // and create run before the constructor does, which means a refused input leaves no
            // half-built smile behind.
            new (self) FxDeltaVolSmile(unwrap(FxDeltaVolSmile::create(pairs, convention_arg(convention))));
        },
        nb::arg("nodes").none(), nb::arg("delta_convention").none() = nb::none(),
        nb::sig("def __init__(self, nodes: collections.abc.Sequence[tuple[float, float]], delta_convention: "
                "DeltaConvention | str | None = None) -> None"),
        "A smile over `(put_delta_index, vol)` nodes, vols as decimals (0.08, not 8). Without `delta_convention` "
        "the deltas are forward deltas (\"forward\"), not spot deltas.");
    // This lookup needs no iteration and has no failure result to unwrap. The index is checked for
    // NaN only, so values outside the node range are allowed and read the flat ends.
    cls.def(
        "vol", [](const FxDeltaVolSmile& s, nb::handle x) { return s.vol_from_delta_index(query_arg(x, "delta_index")).value(); },
        nb::arg("delta_index").none(), nb::sig("def vol(self, delta_index: float) -> float"),
        "The vol at a put-delta index.");
    // A strike fixes a delta only once a vol is known, and the smile gives a vol only once the
    // delta is known, which is why this query iterates and can fail. The vol is the number at
    // which both agree.
    cls.def(
        "vol_from_strike",
        [](const FxDeltaVolSmile& s, nb::handle strike, nb::handle forward, nb::handle expiry, nb::handle df_for) {
            // Separate locals fix the order of conversion, so with several bad inputs the strike
            // is reported first, then the forward, the expiry and df_for.
            const double k = strike_arg(strike);
            const double f = query_arg(forward, "forward");
            const double t = query_arg(expiry, "expiry_years");
            // Only a null handle falls back to 1.0. An explicit None is a valid handle and goes to
            // query_arg, unlike the weights argument of the surfaces, where None means the
            // default.
            const double d = df_for.is_valid() ? query_arg(df_for, "df_for") : 1.0;
            return unwrap(s.vol_from_strike(k, f, t, d)).value();
        },
        nb::arg("strike").none(), nb::arg("forward").none(), nb::arg("expiry_years").none(),
        nb::arg("df_for").none() = 1.0,
        nb::sig("def vol_from_strike(self, strike: float, forward: float, expiry_years: float, df_for: float = 1.0) "
                "-> float"),
        "The vol at a strike, by the delta\u2194vol fixed point.");
    // The values are converted to a new Python list on each read, so editing that list does not
    // change the smile.
    cls.def_prop_ro("indexes", [](const FxDeltaVolSmile& s) { return s.indexes(); },
                    "The node abscissae (put-delta indexes), ascending.");
    cls.def_prop_ro(
        "delta_convention", [](const FxDeltaVolSmile& s) { return std::string(market::code(s.convention())); },
        "The smile's delta convention code (\"spot\", \"forward\", \"spot_pa\" or \"forward_pa\").");
    // Each pillar is (delta, risk reversal, butterfly), in that order. By the algebra in the
    // docstring, an atm of 0.10 with the pillar (0.25, -0.01, 0.002) gives a call vol of 0.10 +
    // 0.002 - 0.005 = 0.097 and a put vol of 0.107. A negative risk reversal therefore lifts the
    // put side.
    cls.def_static(
        "from_quotes",
        [](nb::handle atm, nb::handle pillars, nb::handle convention, nb::handle df_for) {
            const double a = float_arg(atm, "atm");
            std::vector<market::SmileQuote> quotes;
            // Inside the loop d is a pillar's delta. The d declared after the loop is the foreign
            // discount factor, so the two must not be mixed up when this code is moved around.
            for (const auto& [d, rr, bf] : tuples_arg<3>(pillars, "pillars")) quotes.push_back({d, rr, bf});
            const DeltaConvention c = convention_arg(convention);
            // Matters for the spot convention: 0.98 puts the ATM node at index 0.49, whereas the
            // default of 1.0 puts it at 0.5.
            const double d = df_for.is_valid() ? float_arg(df_for, "df_for") : 1.0;
            return unwrap(FxDeltaVolSmile::from_quotes(a, quotes, c, d));
        },
        nb::arg("atm").none(), nb::arg("pillars").none(), nb::arg("delta_convention").none() = nb::none(),
        nb::arg("df_for").none() = 1.0,
        nb::sig("def from_quotes(atm: float, pillars: collections.abc.Sequence[tuple[float, float, float]], "
                "delta_convention: DeltaConvention | str | None = None, df_for: float = 1.0) -> FxDeltaVolSmile"),
        "Builds a smile from an ATM delta-neutral vol and per-pillar\n`(delta, risk_reversal, butterfly)` quotes via "
        "the **smile-strangle**\nalgebra (`\u03c3_call = atm + bf + rr/2`, `\u03c3_put = atm + bf \u2212 rr/2`), "
        "nodes\nat the market's delta labels with ATM at the convention's delta-neutral\nindex. Broker market-strangle "
        "iteration is out of scope. `df_for=`\nplaces the spot-convention ATM index (`df_for/2`); forward "
        "conventions\nignore it. Vols and quotes are decimals (0.0745, not 7.45). Without `delta_convention` the "
        "deltas are forward deltas (\"forward\"), not spot deltas.");
    cls.def("__repr__", [](const FxDeltaVolSmile& s) { return smile_text(s); });
    finish_public_class(cls);
}

void bind_FxDeltaVolSurface(nb::module_& m) {
    nb::class_<PyFxDeltaVolSurface> cls(
        m, "FxDeltaVolSurface",
        "FX delta smiles by expiry: total variance linear in the (optionally weighted) time measure at a fixed "
        "delta index, flat vol beyond the ends. `weights=` maps calendar days to variance weights (default 1.0); "
        "zero-weight weekends give the quoted vol its sawtooth between pillars. Unweighted, the measure is "
        "Act/365F.");
    cls.def(
        "__init__",
        [](PyFxDeltaVolSurface* self, nb::handle reference, nb::handle smiles, nb::handle weights) {
            const Date ref = date_arg(reference, "reference_date");
            auto dated = dated_smiles<FxDeltaVolSmile>(smiles);
            auto w = weights_arg(weights);
            // The surface is held through a shared pointer to const. That lets pin_fx_vols give a
            // context the same surface without copying it, and neither holder can change it
            // through that pointer.
            new (self) PyFxDeltaVolSurface{std::make_shared<const market::FxDeltaVolSurface>(
                unwrap(market::FxDeltaVolSurface::create(ref, std::move(dated), w)))};
        },
        nb::arg("reference_date").none(), nb::arg("smiles").none(), nb::arg("weights").none() = nb::none(),
        nb::sig("def __init__(self, reference_date: datetime.date, smiles: collections.abc.Sequence[tuple[datetime.date, "
                "FxDeltaVolSmile]], weights: dict[datetime.date, float] | None = None) -> None"));
    cls.def_prop_ro("expiries", [](const PyFxDeltaVolSurface& s) { return s.surface->expiries(); },
                    "The smile expiries, ascending.");
    cls.def(
        "expiry_tau", [](const PyFxDeltaVolSurface& s, nb::handle d) { return s.surface->expiry_tau(date_arg(d, "date")); },
        nb::arg("date").none(), nb::sig("def expiry_tau(self, date: datetime.date) -> float"),
        "The weighted year fraction to `date` under the surface's measure.");
    // Interpolation runs on vol squared times tau, not on the vol. With 0.10 at tau 0.25 and 0.12
    // at tau 0.5, the variances are 0.0025 and 0.0072. At tau 0.375 the variance is 0.00485, and
    // the vol is the square root of 0.00485 / 0.375, about 0.1137 rather than 0.11.
    cls.def(
        "vol",
        [](const PyFxDeltaVolSurface& s, nb::handle d, nb::handle x) {
            return s.surface->vol(date_arg(d, "date"), query_arg(x, "delta_index")).value();
        },
        nb::arg("date").none(), nb::arg("delta_index").none(),
        nb::sig("def vol(self, date: datetime.date, delta_index: float) -> float"),
        "The vol at `(date, delta_index)` in the surface's own (weighted)\nmeasure \u2014 the pricing measure, where "
        "`vol**2 * expiry_tau(date)` is the\ntotal variance.");
    // The result is a FxDeltaVolSmile, so that class has to be registered with nanobind by the
    // time this is called, or the return value cannot be converted.
    cls.def(
        "smile_at", [](const PyFxDeltaVolSurface& s, nb::handle d) { return unwrap(s.surface->smile_at(date_arg(d, "date"))); },
        nb::arg("date").none(), nb::sig("def smile_at(self, date: datetime.date) -> FxDeltaVolSmile"),
        "The interpolated smile at an arbitrary date (the `get_smile` readback).");
    // Takes a date where the smile's method of the same name takes an expiry in years, because the
    // surface derives the time itself from its reference date and weights.
    cls.def(
        "vol_from_strike",
        [](const PyFxDeltaVolSurface& s, nb::handle d, nb::handle strike, nb::handle forward, nb::handle df_for) {
            const Date date = date_arg(d, "date");
            const double k = strike_arg(strike);
            const double f = query_arg(forward, "forward");
            const double df = df_for.is_valid() ? query_arg(df_for, "df_for") : 1.0;
            // The surface takes strike and forward as ActiveReal, so the checked doubles are
            // wrapped here, and value() brings the answer back to a plain number for Python.
            return unwrap(s.surface->vol_from_strike(date, ActiveReal(k), ActiveReal(f), df)).value();
        },
        nb::arg("date").none(), nb::arg("strike").none(), nb::arg("forward").none(), nb::arg("df_for").none() = 1.0,
        nb::sig("def vol_from_strike(self, date: datetime.date, strike: float, forward: float, df_for: float = 1.0) "
                "-> float"),
        "The vol at `(date, strike)` through the interpolated smile.");
    // Use this to compare with a market quote and vol() to price, since the two differ wherever
    // weighted and calendar time differ. If the weighted fraction is half the calendar one, a vol
    // of 0.10 is restated as 0.10 * sqrt(0.5), about 0.0707.
    cls.def(
        "quoted_vol",
        [](const PyFxDeltaVolSurface& s, nb::handle d, nb::handle x) {
            return s.surface->quoted_vol(date_arg(d, "date"), query_arg(x, "delta_index"));
        },
        nb::arg("date").none(), nb::arg("delta_index").none(),
        nb::sig("def quoted_vol(self, date: datetime.date, delta_index: float) -> float"),
        "The same total variance restated against calendar time (`sigma_w * sqrt(tau_w / Act365F)`), comparable to "
        "a market quote: equal to `vol()` at the pillars, different in between, 0.0 on or before the reference "
        "date.\n\n    surface = FxDeltaVolSurface(date(2024, 2, 9), [(date(2024, 3, 8), smile)],\n"
        "                                weights={date(2024, 2, 10): 0.0, date(2024, 2, 11): 0.0})\n"
        "    surface.quoted_vol(date(2024, 2, 12), 0.5)");
    cls.def("__repr__", [](const PyFxDeltaVolSurface& s) {
        std::string expiries;
        for (Date d : s.surface->expiries()) expiries += (expiries.empty() ? "" : ", ") + d.to_string();
        const auto& smiles = s.surface->smiles();
        // The convention shown is that of the first smile. The emptiness test has to come before
        // front(), which is undefined on an empty container.
        return fmt::format("FxDeltaVolSurface({}, expiries [{}]{})", s.surface->reference_date().to_string(),
                           expiries, smiles.empty() ? "" : fmt::format(", {}", market::code(smiles.front().convention())));
    });
    finish_public_class(cls);
}

void bind_FxSabrSmile(nb::module_& m) {
    nb::class_<FxSabrSmile> cls(
        m, "FxSabrSmile",
        "A per-expiry SABR smile `(alpha, beta, rho, nu)` on a forward: Hagan (2002)\nlognormal implied vol plus the "
        "normal (Bachelier) variant; parameter\ndomains validated fail-loud.");
    cls.def(
        "__init__",
        [](FxSabrSmile* self, nb::handle a, nb::handle b, nb::handle r, nb::handle n, nb::handle f, nb::handle t) {
            // The initialisers run from left to right, so a bad alpha is reported before a bad
            // beta, and so on to the expiry. Domain checks come later, in create.
            const double alpha = float_arg(a, "alpha"), beta = float_arg(b, "beta"), rho = float_arg(r, "rho"),
                         nu = float_arg(n, "nu"), forward = float_arg(f, "forward"),
                         expiry = float_arg(t, "expiry_years");
            new (self) FxSabrSmile(unwrap(FxSabrSmile::create(alpha, beta, rho, nu, forward, expiry)));
        },
        nb::arg("alpha").none(), nb::arg("beta").none(), nb::arg("rho").none(), nb::arg("nu").none(),
        nb::arg("forward").none(), nb::arg("expiry_years").none(),
        nb::sig("def __init__(self, alpha: float, beta: float, rho: float, nu: float, forward: float, expiry_years: "
                "float) -> None"));
    // Beta is an input and not a result because alpha and beta both shape the backbone of a SABR
    // smile and are hard to tell apart from one expiry's quotes. The forward and expiry given here
    // belong to the fitted smile as well.
    cls.def_static(
        "fit",
        [](nb::handle quotes, nb::handle b, nb::handle f, nb::handle t) {
            auto pairs = node_pairs(quotes, "quotes");
            const double beta = float_arg(b, "beta"), forward = float_arg(f, "forward"),
                         expiry = float_arg(t, "expiry_years");
            return unwrap(FxSabrSmile::fit(pairs, beta, forward, expiry));
        },
        nb::arg("quotes").none(), nb::arg("beta").none(), nb::arg("forward").none(), nb::arg("expiry_years").none(),
        nb::sig("def fit(quotes: collections.abc.Sequence[tuple[float, float]], beta: float, forward: float, "
                "expiry_years: float) -> FxSabrSmile"),
        "Least-squares fit of `(alpha, rho, nu)` (fixed `beta`) to\n`(strike, lognormal vol)` quotes; non-convergence "
        "is a loud error.");
    cls.def(
        "lognormal_vol", [](const FxSabrSmile& s, nb::handle k) { return unwrap(s.lognormal_vol(strike_arg(k))); },
        nb::arg("strike").none(), nb::sig("def lognormal_vol(self, strike: float) -> float"),
        "Hagan lognormal implied vol at `strike`.");
    // The strike must be positive here too, although a normal vol on its own would not require it.
    // The result is in units of the forward: near the money, a lognormal vol of 0.08 on a forward
    // of 1.10 is a normal vol of about 0.088.
    cls.def(
        "normal_vol", [](const FxSabrSmile& s, nb::handle k) { return unwrap(s.normal_vol(strike_arg(k))); },
        nb::arg("strike").none(), nb::sig("def normal_vol(self, strike: float) -> float"),
        "Hagan normal (Bachelier) implied vol at `strike`.");
    // The tuple has the same order as the first four constructor arguments, so it can be unpacked
    // there, followed by the forward and the expiry in years.
    cls.def_prop_ro(
        "parameters", [](const FxSabrSmile& s) { return nb::make_tuple(s.alpha(), s.beta(), s.rho(), s.nu()); },
        nb::sig("def parameters(self) -> tuple[float, float, float, float]"), "The parameters as `(alpha, beta, rho, nu)`.");
    cls.def_prop_ro("forward", [](const FxSabrSmile& s) { return s.forward(); }, "The expiry's forward outright.");
    finish_public_class(cls);
}

void bind_FxSabrSurface(nb::module_& m) {
    nb::class_<PyFxSabrSurface> cls(
        m, "FxSabrSurface",
        "A term surface of `FxSabrSmile`s (each with its own forward): total\nvariance linear in the (optionally "
        "weighted) time measure at fixed forward\nmoneyness `K/F(date)`, flat beyond the ends.");
    // No forward is passed in, since each smile brings its own. The reference date, smiles and
    // weights are converted in that order, and the surface is built in place only after create has
    // accepted them.
    cls.def(
        "__init__",
        [](PyFxSabrSurface* self, nb::handle reference, nb::handle smiles, nb::handle weights) {
            const Date ref = date_arg(reference, "reference_date");
            auto dated = dated_smiles<FxSabrSmile>(smiles);
            auto w = weights_arg(weights);
            new (self) PyFxSabrSurface{std::make_shared<const market::FxSabrSurface>(
                unwrap(market::FxSabrSurface::create(ref, std::move(dated), w)))};
        },
        nb::arg("reference_date").none(), nb::arg("smiles").none(), nb::arg("weights").none() = nb::none(),
        nb::sig("def __init__(self, reference_date: datetime.date, smiles: collections.abc.Sequence[tuple[datetime.date, "
                "FxSabrSmile]], weights: dict[datetime.date, float] | None = None) -> None"));
    cls.def_prop_ro("expiries", [](const PyFxSabrSurface& s) { return s.surface->expiries(); },
                    "The smile expiries, ascending.");
    cls.def(
        "expiry_tau", [](const PyFxSabrSurface& s, nb::handle d) { return s.surface->expiry_tau(date_arg(d, "date")); },
        nb::arg("date").none(), nb::sig("def expiry_tau(self, date: datetime.date) -> float"),
        "The weighted year fraction to `date` under the surface's measure.");
    // Log-linear means that the logarithms are interpolated, so halfway between node forwards of
    // 1.10 and 1.21 the answer is their geometric mean, about 1.1537, and not 1.155.
    cls.def(
        "forward_at", [](const PyFxSabrSurface& s, nb::handle d) { return s.surface->forward_at(date_arg(d, "date")); },
        nb::arg("date").none(), nb::sig("def forward_at(self, date: datetime.date) -> float"),
        "The queried date's forward (log-linear between node forwards).");
    // Needs no forward argument, unlike the delta surface, because the surface supplies its own
    // for the date. Moneyness is what is held fixed: a strike of 1.21 against a forward of 1.10 is
    // 1.1, which on a neighbouring smile with a forward of 1.20 corresponds to a strike of 1.32.
    cls.def(
        "vol_from_strike",
        [](const PyFxSabrSurface& s, nb::handle d, nb::handle k) {
            return unwrap(s.surface->vol_from_strike(date_arg(d, "date"), strike_arg(k)));
        },
        nb::arg("date").none(), nb::arg("strike").none(),
        nb::sig("def vol_from_strike(self, date: datetime.date, strike: float) -> float"),
        "The lognormal vol at `(date, strike)`.");
    cls.def(
        "quoted_vol_from_strike",
        [](const PyFxSabrSurface& s, nb::handle d, nb::handle k) {
            return unwrap(s.surface->quoted_vol_from_strike(date_arg(d, "date"), strike_arg(k)));
        },
        nb::arg("date").none(), nb::arg("strike").none(),
        nb::sig("def quoted_vol_from_strike(self, date: datetime.date, strike: float) -> float"),
        "The vol at `(date, strike)` restated in the **quoting** measure\n(`sigma_w * sqrt(tau_w / Act365F)`) \u2014 "
        "see\n`FxDeltaVolSurface.quoted_vol`. Returns 0.0 on or before the reference\ndate.");
    finish_public_class(cls);
}

// Adds the method to a MarketContext class that is bound elsewhere and passed in, so that class
// must exist before this runs.
void def_pin_fx_vols(nb::class_<market::MarketContext>& cls) {
    cls.def(
        "pin_fx_vols",
        [](market::MarketContext& c, nb::handle base, nb::handle quote, nb::handle surface) {
            // The views own no text, so they are used within this call only, while the caller
            // still holds both Python strings.
            const std::string_view b = extract_str(base, "base");
            const std::string_view q = extract_str(quote, "quote");
            // One holder accepts either kind of surface. The branches below copy only the shared
            // pointer, so the surface stays alive as long as the Python object or the context
            // still holds it.
            market::AnyFxVolSurface pinned;
            if (holds_instance<PyFxDeltaVolSurface>(surface)) {
                pinned.value = nb::cast<const PyFxDeltaVolSurface&>(surface).surface;
            } else if (holds_instance<PyFxSabrSurface>(surface)) {
                pinned.value = nb::cast<const PyFxSabrSurface&>(surface).surface;
            } else {
                // Raised before the context is touched, so a wrong surface type leaves whatever
                // was pinned under the pair as it was.
                raise_korvane("expected an FxDeltaVolSurface or FxSabrSurface");
            }
            c.pin_fx_vols(b, q, std::move(pinned));
        },
        nb::arg("base").none(), nb::arg("quote").none(), nb::arg("surface").none(),
        nb::sig("def pin_fx_vols(self, base: str, quote: str, surface: FxDeltaVolSurface | FxSabrSurface) -> None"),
        "Pins an FX vol surface under a currency pair, shared with the surface object; the pair is upper-cased and "
        "put in market quoting order, so (\"EUR\", \"USD\") and (\"USD\", \"EUR\") address one slot.");
}

}  // namespace zadezozad::py
