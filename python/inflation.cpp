// The price index and inflation curve classes: the definition an inflation
// cashflow observes, and the curve of projected index levels, built from
// nodes or calibrated to zero-coupon inflation swap quotes.

#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>
#include <variant>

#include "enumeration_classes.hpp"
#include "binders.hpp"
#include "cashflow_items.hpp"
#include "cashflows/zcis_calibration.hpp"
#include "convert.hpp"
#include "core/debug_quote.hpp"
#include "core/refusal_hint.hpp"
#include "curves/inflation/level_interpolation.hpp"
#include "curves/interpolation.hpp"
#include "errors.hpp"
#include "leg_args.hpp"
#include "market.hpp"
#include "market/past_resets_projected.hpp"
#include "statics/indices/index_interpolation.hpp"
#include "statics/indices/index_registry.hpp"
#include "value_args.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {
namespace {

using curves::LevelInterpolation;
using curves::PiecewiseInflationCurve;

[[noreturn]] void raise_value_error(const std::string& text) { throw nb::value_error(text.c_str()); }

// A lag longer than the calendar reaches before its first month from every
// date, so no observation could ever be made.
std::uint32_t lag_months_arg(nb::handle obj) {
    constexpr std::int64_t kLongestLag = 12 * std::int64_t{Date::kMaxYear - Date::kMinYear} + 11;
    return static_cast<std::uint32_t>(integer_arg(obj, "observation_lag_months", 0, kLongestLag));
}

// The first day of the month `lag` months before the date's month.
Date reference_month(Date date, std::uint32_t lag) {
    const YearMonthDay ymd = date.ymd();
    const std::int64_t k = 12 * static_cast<std::int64_t>(ymd.year) + (ymd.month - 1) - lag;
    const std::int64_t year = k >= 0 ? k / 12 : -((-k + 11) / 12);
    const std::int64_t month = k - 12 * year + 1;
    if (year < Date::kMinYear) {
        raise_korvane(fmt::format("the reference month of {} with a lag of {} months is before the year {}",
                                  date.to_string(), lag, Date::kMinYear));
    }
    return *Date::from_ymd(static_cast<int>(year), static_cast<unsigned>(month), 1);
}

constexpr std::string_view kLevelInterpText = "inflation curve interp must be \"linear\" or \"loglinear\"";

LevelInterpolation level_interp_arg(nb::handle obj) {
    if (!obj.is_valid() || obj.is_none()) return LevelInterpolation::Linear;
    if (PyUnicode_Check(obj.ptr())) {
        const std::string_view text = extract_str(obj, "interp");
        std::string folded;
        for (char c : text) {
            if (c == '-' || c == '_') continue;
            folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
        if (folded == "linear") return LevelInterpolation::Linear;
        if (folded == "loglinear") return LevelInterpolation::LogLinear;
        raise_korvane(fmt::format("{}, got {}", kLevelInterpText, core::debug_quote(text)));
    }
    const curves::Interpolation scheme = vocab_arg<curves::Interpolation>(obj, "interp");
    if (scheme == curves::Interpolation::LogLinear) return LevelInterpolation::LogLinear;
    raise_korvane(fmt::format("{}, got {}", kLevelInterpText, curves::debug_name(scheme)));
}

// (date, float) pairs, converted whole before anything is checked.
std::vector<std::pair<Date, double>> dated_values_arg(nb::handle obj, std::string_view name) {
    const std::string_view expected = "list[tuple[datetime.date, float]]";
    if (PyUnicode_Check(obj.ptr()) || PyBytes_Check(obj.ptr()) || !PySequence_Check(obj.ptr())) {
        raise_not_convertible(obj, name, expected);
    }
    nb::object items = nb::steal(PySequence_Fast(obj.ptr(), "expected a sequence"));
    if (!items.is_valid()) throw nb::python_error();
    const Py_ssize_t length = PySequence_Fast_GET_SIZE(items.ptr());
    std::vector<std::pair<Date, double>> out;
    out.reserve(static_cast<std::size_t>(length));
    for (Py_ssize_t i = 0; i < length; ++i) {
        nb::handle item = PySequence_Fast_GET_ITEM(items.ptr(), i);
        if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 2) raise_not_convertible(obj, name, expected);
        Date date;
        if (!nb::try_cast<Date>(nb::handle(PyTuple_GET_ITEM(item.ptr(), 0)), date)) {
            raise_not_convertible(obj, name, expected);
        }
        const auto value = number_value(PyTuple_GET_ITEM(item.ptr(), 1));
        if (!value) raise_not_convertible(obj, name, expected);
        out.emplace_back(date, *value);
    }
    return out;
}

std::optional<std::vector<double>> seasonality_arg(nb::handle obj) {
    if (!obj.is_valid() || obj.is_none()) return std::nullopt;
    if (PyUnicode_Check(obj.ptr()) || PyBytes_Check(obj.ptr()) || !PySequence_Check(obj.ptr())) {
        raise_not_convertible(obj, "seasonality", "list[float]");
    }
    nb::object items = nb::steal(PySequence_Fast(obj.ptr(), "expected a sequence"));
    if (!items.is_valid()) throw nb::python_error();
    std::vector<double> factors;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.ptr()); ++i) {
        factors.push_back(number_arg(PySequence_Fast_GET_ITEM(items.ptr(), i), "seasonality"));
    }
    return factors;
}

template <class T, class E>
T value_or_value_error(std::expected<T, E>&& result) {
    if (!result) raise_value_error(result.error().display());
    return std::move(*result);
}

}  // namespace

void bind_PriceIndex(nb::module_& m) {
    nb::class_<PyPriceIndex> cls(
        m, "PriceIndex",
        "PriceIndex(name, observation_lag_months, interpolation=None, region=\"\", currency=\"USD\")\n--\n\n"
        "A price (inflation) index published monthly: its name (the key of its realised prints), region, "
        "currency, observation lag in whole months and interpolation (month, the default, or interpolated by day "
        "of month between consecutive prints).");
    cls.def(
        "__init__",
        [](PyPriceIndex* self, nb::handle name, nb::handle lag, nb::handle interpolation, nb::handle region,
           nb::handle currency) {
            indices::PriceIndex index;
            index.name = std::string(extract_str(name, "name"));
            index.observation_lag_months = lag_months_arg(lag);
            index.interpolation = optional_vocab_arg<indices::IndexInterpolation>(interpolation, "interpolation")
                                      .value_or(indices::IndexInterpolation::Month);
            index.region = std::string(extract_str(region, "region"));
            index.currency = std::string(extract_str(currency, "currency"));
            index.frequency = time::Frequency::Monthly;
            new (self) PyPriceIndex{std::move(index)};
        },
        "name"_a.none(), "observation_lag_months"_a.none(), "interpolation"_a.none() = nb::none(),
        "region"_a.none() = "", "currency"_a.none() = "USD",
        nb::sig("def __init__(self, name: str, observation_lag_months: int, interpolation: IndexInterpolation | str "
                "| None = None, region: str = '', currency: str = 'USD') -> None"));
    cls.def_static(
        "from_code",
        [](nb::handle code_obj) {
            const std::string_view code = extract_str(code_obj, "code");
            auto found = indices::registry::lookup(code);
            if (!found) {
                std::vector<std::string_view> prices;
                for (const auto& row : indices::registry::codes()) {
                    if (row.kind == "Price") prices.push_back(row.code);
                }
                raise_korvane(core::vocabulary::with_refusal_hint(
                    fmt::format("unknown index code: {}", core::debug_quote(code)), code, prices));
            }
            auto* price = std::get_if<indices::PriceIndex>(&*found);
            if (price == nullptr) {
                raise_korvane(fmt::format("index {} is not a price index", core::debug_quote(code)));
            }
            return PyPriceIndex{std::move(*price)};
        },
        "code"_a.none(), nb::sig("def from_code(code: str) -> PriceIndex"),
        "The price index a registry code names (\"US-CPI-U\", \"UK-RPI\", \"EUR-HICPXT\", \"FR-CPI\" or a "
        "registered one; any letter case).");
    cls.def(
        "reference_month",
        [](const PyPriceIndex& self, nb::handle date) {
            return reference_month(date_value(date, "date"), self.index.observation_lag_months);
        },
        "date"_a.none(), nb::sig("def reference_month(self, date: datetime.date) -> datetime.date"),
        "The first day of the month the observation lag before the date's month.");
    cls.def_prop_ro("name", [](const PyPriceIndex& self) { return self.index.name; }, "The index name.");
    cls.def_prop_ro(
        "observation_lag_months", [](const PyPriceIndex& self) { return self.index.observation_lag_months; },
        "The observation lag in whole months.");
    cls.def("__repr__", [](const PyPriceIndex& self) {
        return fmt::format("PriceIndex({}, currency={}, observation_lag_months={}, interpolation={})",
                           core::debug_quote(self.index.name), core::debug_quote(self.index.currency),
                           self.index.observation_lag_months, indices::debug_name(self.index.interpolation));
    });
    finish_public_class(cls);
}

void bind_InflationCurve(nb::module_& m) {
    nb::class_<PyInflationCurve> cls(
        m, "InflationCurve",
        "InflationCurve(reference_date, nodes, seasonality=None, interp=None)\n--\n\n"
        "Projected price-index levels from (date, level) nodes, interpolated linearly in the level (the default) "
        "or in its logarithm over days / 365 from the reference date, optionally scaled by twelve monthly "
        "seasonality factors (January first). Node dates must ascend strictly and levels be positive.");
    cls.def(
        "__init__",
        [](PyInflationCurve* self, nb::handle reference_date, nb::handle nodes_obj, nb::handle seasonality_obj,
           nb::handle interp_obj) {
            const Date reference = date_value(reference_date, "reference_date");
            const auto nodes = dated_values_arg(nodes_obj, "nodes");
            const auto seasonality = seasonality_arg(seasonality_obj);
            const LevelInterpolation interp = level_interp_arg(interp_obj);
            PiecewiseInflationCurve curve =
                value_or_value_error(PiecewiseInflationCurve::create(reference, nodes, interp));
            if (seasonality) curve = value_or_value_error(curve.with_seasonality(*seasonality));
            new (self) PyInflationCurve{std::make_shared<const PiecewiseInflationCurve>(std::move(curve))};
        },
        "reference_date"_a.none(), "nodes"_a.none(), "seasonality"_a.none() = nb::none(),
        "interp"_a.none() = nb::none(),
        nb::sig("def __init__(self, reference_date: datetime.date, nodes: collections.abc.Sequence[tuple["
                "datetime.date, float]], seasonality: collections.abc.Sequence[float] | None = None, interp: str | "
                "Interpolation | None = None) -> None"));
    cls.def_static(
        "from_zcis",
        [](nb::handle reference_date, nb::handle discount, nb::handle index, nb::handle base_level,
           nb::handle quotes_obj, nb::handle seasonality_obj, nb::handle interp_obj, nb::handle fixings_obj) {
            const Date reference = date_value(reference_date, "reference_date");
            (void)curve_arg(discount, "discount");  // the fit needs no discount factor
            if (!holds_instance<PyPriceIndex>(index)) raise_not_convertible(index, "index", "PriceIndex");
            const indices::PriceIndex price = nb::cast<const PyPriceIndex&>(index).index;
            const double base = number_arg(base_level, "base_level");
            const auto quotes = dated_values_arg(quotes_obj, "quotes");
            const auto seasonality = seasonality_arg(seasonality_obj);
            const LevelInterpolation interp = level_interp_arg(interp_obj);
            // A context's store is shared, never written while shared: holding
            // it keeps it fixed while the lock is released.
            std::shared_ptr<const market::FixingSource> context_store;
            const PyFixings* store = nullptr;
            if (holds_instance<market::MarketContext>(fixings_obj)) {
                // A context that projects a missing past print off its curve
                // has the fit read it off the curve being solved.
                const auto& context = nb::cast<const market::MarketContext&>(fixings_obj);
                context_store = market::context_valuation_fixings(context.fixings, context.allow_projected_past_resets);
            } else if (!fixings_obj.is_none() && !holds_instance<PyFixings>(fixings_obj)) {
                raise_not_convertible(fixings_obj, "fixings", "Fixings | MarketContext");
            } else {
                store = optional_fixings_arg(fixings_obj, "fixings");
            }
            auto fitted = released(store, [&](const market::FixingSource* source) {
                if (context_store) source = context_store.get();
                return cashflows::calibrate_inflation_curve(reference, price, base, quotes, seasonality, interp,
                                                            source);
            });
            if (!fitted) raise_korvane(fitted.error().display());
            return PyInflationCurve{std::make_shared<const PiecewiseInflationCurve>(std::move(*fitted))};
        },
        "reference_date"_a.none(), "discount"_a.none(), "index"_a.none(), "base_level"_a.none(), "quotes"_a.none(),
        "seasonality"_a.none() = nb::none(), "interp"_a.none() = nb::none(), "fixings"_a.none() = nb::none(),
        nb::sig("def from_zcis(reference_date: datetime.date, discount: DiscountCurve, index: PriceIndex, "
                "base_level: float, quotes: collections.abc.Sequence[tuple[datetime.date, float]], seasonality: "
                "collections.abc.Sequence[float] | None = None, interp: str | Interpolation | None = None, "
                "fixings: Fixings | MarketContext | None = None) -> InflationCurve"),
        "A curve of monthly prints through zero-coupon inflation swap quotes (maturity, breakeven k with "
        "(1 + k)^T = I(T) / I(0), T in days / 365 from reference_date). Breakevens are decimals (0.0241 is 2.41%): "
        "a magnitude of 1 or more is refused, naming the quote. Its base node is base_level, the base "
        "print, on the first day of the month the index observes on reference_date (when `fixings` holds that "
        "month's print, pricing reads it, so a base_level more than 1e-12 relative away from it is refused naming "
        "both); each quote adds a node on the month its maturity observes (the month after under an "
        "interpolated observation, unless the "
        "maturity is the first of a month), solved in maturity order so that the quote reprices to 1e-12 a swap "
        "whose base I(0) is the level the index observes on reference_date (under an interpolated observation, "
        "between the base print and the next month's). Prints "
        "after the base month that `fixings` (a Fixings store or a MarketContext) holds are read from it, as "
        "pricing reads them; a month after the base month and on or before the latest print it holds that has no "
        "print is refused, naming it, unless `fixings` is a MarketContext that allows projected past resets (the "
        "month is then read off the curve being solved). The base month's print is base_level, so `fixings` need "
        "not hold it, and no earlier month is read. Seasonality is applied after the fit. Runs without the "
        "interpreter lock; refused inside a tape block.");
    cls.def(
        "index_level",
        [](const PyInflationCurve& self, nb::handle date) {
            return self.curve->index_level(date_value(date, "date")).value();
        },
        "date"_a.none(), nb::sig("def index_level(self, date: datetime.date) -> float"),
        "The projected index level at the date, seasonality included: held at the first node's level before it "
        "and grown at the last segment's rate beyond the last node.");
    cls.def("__repr__", [](const PyInflationCurve& self) {
        // The nodes by their span: a curve has at least one.
        const auto& curve = *self.curve;
        const auto& dates = curve.dates();
        const std::string nodes =
            dates.size() == 1 ? fmt::format("1 node on {}", dates.front().to_string())
                              : fmt::format("{} nodes {} to {}", dates.size(), dates.front().to_string(),
                                            dates.back().to_string());
        return fmt::format("InflationCurve({}, {}, {}{})", curve.reference_date().to_string(), nodes,
                           curves::debug_name(curve.interp()), curve.seasonality() ? ", seasonal" : "");
    });
    finish_public_class(cls);
}

}  // namespace zadezozad::py
