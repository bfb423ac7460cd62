// Repo spread curves: simple ACT/360 financing spreads over a funding curve,
// built alone (to pin with their base), over an explicit base, or over the
// context's USD cash curve.

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include <memory>
#include <string>

#include "argument_converters.hpp"
#include "binders.hpp"
#include "convert.hpp"
#include "core/debug_quote.hpp"
#include "curve_arc.hpp"
#include "curves.hpp"
#include "curves/composed_discount_curve.hpp"
#include "curves/repo_spread_quotes.hpp"
#include "errors.hpp"
#include "market.hpp"
#include "repo_spread_curve.hpp"
#include "value_args.hpp"

namespace nb = nanobind;

namespace zadezozad::py {

namespace {

using curves::RepoQuoteInterp;

RepoQuoteInterp encoding_arg(nb::handle obj) {
    constexpr const char* kExpected = "repo spread encoding must be \"continuous\" or \"simpleact360\"";
    if (!obj.is_valid() || obj.is_none()) return RepoQuoteInterp::Continuous;
    if (!PyUnicode_Check(obj.ptr())) raise_korvane(kExpected);
    const std::string_view text = extract_str(obj, "encoding");
    std::string folded;
    for (char c : text) {
        if (c == '-' || c == '_') continue;
        folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    if (folded == "continuous") return RepoQuoteInterp::Continuous;
    if (folded == "simpleact360" || folded == "simple" || folded == "act360") return RepoQuoteInterp::SimpleAct360;
    raise_korvane(fmt::format("{}, got {}", kExpected, core::debug_quote(text)));
}

PyRepoSpreadCurve spread_curve(Date reference, nb::handle quotes, nb::handle encoding, nb::handle interp) {
    const auto rows = pillars_arg(quotes, "quotes");
    const RepoQuoteInterp mode = encoding_arg(encoding);
    const InterpChoice scheme = interp_choice_arg(interp, "interp");
    return {unwrap(curves::repo_curve_from_spread_quotes(reference, rows, mode, scheme.scheme))};
}

constexpr const char* kQuoteArgs =
    "quotes: list[tuple[datetime.date, float]] | tuple[tuple[datetime.date, float], ...], encoding: str | None = "
    "None, interp: "
    "Interpolation | str | None = None) -> RepoSpreadCurve";

}  // namespace

void bind_RepoSpreadCurve(nb::module_& m) {
    nb::class_<PyRepoSpreadCurve> cls(
        m, "RepoSpreadCurve",
        "A repo discount curve DF(d) = DF_base(d) * m(q(d)): the multiplier m is built from the interpolated simple "
        "ACT/360 quote q, so the quotes are the registered parameters and the sensitivity is the same under either "
        "encoding. Pin it with `MarketContext.pin_repo(key, curve)`; build it through "
        "`repo_curve_from_spread_quotes` or `repo_curve_over` rather than directly.");
    refuse_construction(cls, "RepoSpreadCurve", "use repo_curve_from_spread_quotes, repo_curve_over or "
                             "repo_curve_on_default_base");
    cls.def(
           "reference_date", [](const PyRepoSpreadCurve& c) { return c.handle->reference_date(); },
           nb::sig("def reference_date(self) -> datetime.date"), "The curve's reference date.")
        .def(
            "discount",
            [](const PyRepoSpreadCurve& c, nb::handle date) {
                return guarded_discount(*c.handle, date_arg(date, "date"));
            },
            nb::arg("date").none(), nb::sig("def discount(self, date: datetime.date) -> float"),
            "Discount factor to `date` — base curve times the repo spread multiplier.")
        .def(
            "zero_rate",
            [](const PyRepoSpreadCurve& c, nb::handle date) {
                return guarded_zero_rate(*c.handle, date_arg(date, "date"));
            },
            nb::arg("date").none(), nb::sig("def zero_rate(self, date: datetime.date) -> float"),
            "Continuously-compounded zero rate to `date`.")
        .def("__repr__", [](const PyRepoSpreadCurve& c) {
            return fmt::format("RepoSpreadCurve(reference_date={})", c.handle->reference_date().to_string());
        });
    finish_public_class(cls);
}

void bind_repo_curve_from_spread_quotes(nb::module_& m) {
    m.def(
        "repo_curve_from_spread_quotes",
        [](nb::handle reference, nb::handle quotes, nb::handle encoding, nb::handle interp) {
            return spread_curve(date_arg(reference, "reference"), quotes, encoding, interp);
        },
        nb::arg("reference").none(), nb::arg("quotes").none(), nb::arg("encoding").none() = nb::none(),
        nb::arg("interp").none() = nb::none(),
        nb::sig((std::string("def repo_curve_from_spread_quotes(reference: datetime.date, ") + kQuoteArgs).c_str()),
        "The repo financing spread alone, from simple ACT/360 quotes against `reference`. Both encodings "
        "(\"continuous\", the default, and \"simpleact360\") reproduce the quotes at their dates, hold the first "
        "quote's zero rate before it (a factor of 1 at `reference`) and differ only between the quotes; "
        "interpolation is log-linear by default. The curve carries no base: pin it with its base "
        "through `MarketContext.pin_repo_spread`, or compose it with `repo_curve_over`. Its AD parameters are the "
        "quotes.");
}

void bind_repo_curve_over(nb::module_& m) {
    m.def(
        "repo_curve_over",
        [](nb::handle base, nb::handle spread) {
            curves::SharedCurve b = curve_arc(base);
            curves::SharedCurve s = curve_arc(spread);
            return PyRepoSpreadCurve{std::make_shared<const curves::ComposedDiscountCurve>(
                curves::ComposedDiscountCurve::from_shared(std::move(b), std::move(s)))};
        },
        nb::arg("base").none(), nb::arg("spread").none(),
        nb::sig(rate_curve_sig(
            "def repo_curve_over(base: DiscountCurve, spread: RepoSpreadCurve) -> RepoSpreadCurve").c_str()),
        "The repo discount curve DF_base * spread, base first, on the base's reference date. Inside a market "
        "context prefer pinning the spread with its base (`pin_repo_spread`): a pinned composite is opaque to risk "
        "attribution and does not follow a later shock of the base.");
}

void bind_repo_curve_on_default_base(nb::module_& m) {
    m.def(
        "repo_curve_on_default_base",
        [](nb::handle market, nb::handle quotes, nb::handle encoding, nb::handle interp) {
            const market::MarketContext context = context_arg(market);
            auto base = context.resolve_discount(recipes::CollateralSpec::cash("USD"));
            if (!base) {
                raise_korvane(curves::RepoCurveBuildError{curves::RepoCurveBuildError::Kind::NoBase, {}, {}}.display());
            }
            PyRepoSpreadCurve spread = spread_curve((*base)->reference_date(), quotes, encoding, interp);
            return PyRepoSpreadCurve{std::make_shared<const curves::ComposedDiscountCurve>(
                curves::ComposedDiscountCurve::from_shared(std::move(*base), std::move(spread.handle)))};
        },
        nb::arg("market").none(), nb::arg("quotes").none(), nb::arg("encoding").none() = nb::none(),
        nb::arg("interp").none() = nb::none(),
        nb::sig((std::string("def repo_curve_on_default_base(market: MarketContext, ") + kQuoteArgs).c_str()),
        "The repo spread composed over the USD cash-collateral discount curve of `market`, quoted against that "
        "curve's reference date; fails naming the missing curve when none is pinned.");
}

}  // namespace zadezozad::py
