// The asset-swap functions: the spread of a quoted bond over the risk-free
// curve (JPMorgan convention), the floating annuity, the bond's risk-free
// value, and the continuous-to-compounded quoting aid. The interpreter lock
// is held; the computations are the library's.

#include <nanobind/nanobind.h>

#include <optional>
#include <string>

#include "argument_converters.hpp"
#include "binders.hpp"
#include "enumeration_classes.hpp"
#include "errors.hpp"
#include "instruments/rates/bonds/asset_swap.hpp"
#include "market.hpp"
#include "statics/bonds/security_conversions.hpp"
#include "value_args.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {
namespace {

using instruments::AssetSwap;
using instruments::FixedRateBond;

// Checks the type before extract_str runs, so a number or None passed as a frequency raises the
// conversion error that names the argument and says "str" was wanted. A string that is not a known
// code gets past this test and fails in frequency_from_str, whose error goes through unwrap.
time::Frequency frequency_text(nb::handle obj, std::string_view name) {
    if (!PyUnicode_Check(obj.ptr())) raise_not_convertible(obj, name, "str");
    return unwrap(bonds::securities::frequency_from_str(extract_str(obj, name)));
}

// Hands back a reference into the Python object, not a copy, so it is valid just as long as that
// object lives. The callers use it inside one binding call, while the argument is still held.
// Testing the type first gives an error that names `bond` in place of nanobind's own cast error.
const FixedRateBond& bond_arg(nb::handle obj) {
    if (!holds_instance<FixedRateBond>(obj)) raise_not_convertible(obj, "bond", "FixedRateBond");
    return nb::cast<const FixedRateBond&>(obj);
}

// Shared by the spread and annuity bindings so that both read the floating leg's frequency and day
// count with the same rules and defaults. The other terms arrive already converted, and an empty
// `notional` is passed on as empty for the library to resolve.
AssetSwap build_asset_swap(const FixedRateBond& bond, instruments::AssetSwapKind kind, bool buyer,
                           nb::handle float_frequency, nb::handle float_day_count, std::optional<double> notional) {
    const time::Frequency frequency = frequency_text(float_frequency, "float_frequency");
    // An omitted day count or None comes back as an empty optional and becomes Act360. A value
    // that is given but not recognised is an error and does not fall back to the default.
    const time::DayCountFraction day_count =
        optional_vocab_arg<time::DayCountFraction>(float_day_count, "float_day_count")
            .value_or(time::DayCountFraction::Act360);
    return unwrap(AssetSwap::build(bond, kind, buyer, frequency, day_count, notional));
}

// Keeps "not given" apart from a number: None gives an empty optional, while 0.0 is passed on as a
// present value for the library to judge. The validity test comes first so that a null handle does
// not reach float_arg.
std::optional<double> optional_float(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || obj.is_none()) return std::nullopt;
    return float_arg(obj, name);
}

}  // namespace

void bind_asset_swap_spread(nb::module_& m) {
    // The parameters are bare handles marked `.none()`, so nanobind lets None and wrong types
    // through to the body, where the converters raise errors naming the argument. Without
    // `.none()` a None would be turned away earlier with a general signature mismatch.
    m.def(
        "asset_swap_spread",
        [](nb::handle bond, nb::handle quote, nb::handle market, nb::handle kind, nb::handle buyer,
           nb::handle compounding, nb::handle float_frequency, nb::handle float_day_count, nb::handle notional) {
            // The conversion order decides which error a caller with several bad arguments sees.
            // The floating-leg arguments are converted last, inside build_asset_swap, so a bad
            // `notional` is reported before a bad `float_frequency`, although it follows it in the
            // signature.
            const FixedRateBond& b = bond_arg(bond);
            if (!holds_instance<bonds::BondQuote>(quote)) raise_not_convertible(quote, "quote", "BondQuote");
            const bonds::BondQuote q = nb::cast<const bonds::BondQuote&>(quote);
            const market::MarketContext ctx = context_arg(market);
            const auto k = optional_vocab_arg<instruments::AssetSwapKind>(kind, "kind")
                               .value_or(instruments::AssetSwapKind::ParPar);
            const bool is_buyer = extract_bool(buyer, "buyer");
            // Stays empty when the caller gives no compounding, and the library receives that
            // absence as it is; no default is picked here.
            std::optional<time::Compounding> c;
            if (compounding.is_valid() && !compounding.is_none()) {
                // Stricter than `kind`, which may also be given as text: the signature offers a
                // Compounding member or None, and this test refuses anything else, strings
                // included, before vocab_arg sees it.
                if (!is_vocab_member<time::Compounding>(compounding)) {
                    raise_not_convertible(compounding, "compounding", "Compounding");
                }
                c = vocab_arg<time::Compounding>(compounding, "compounding");
            }
            const std::optional<double> n = optional_float(notional, "notional");
            const AssetSwap swap = build_asset_swap(b, k, is_buyer, float_frequency, float_day_count, n);
            // By the formula in the docstring, a risk-free value of 101 against a dirty price
            // worth 100 on a notional of 100, with an annuity of 400, gives 1 / 400 = 0.0025, or
            // 25 basis points; with `buyer=False` it is -0.0025. The result is a decimal, not
            // basis points.
            return unwrap(swap.spread(q, ctx, c)).value();
        },
        "bond"_a.none(), "quote"_a.none(), "market"_a.none(), "kind"_a.none() = nb::none(),
        "buyer"_a.none() = true, "compounding"_a.none() = nb::none(), "float_frequency"_a.none() = "3M",
        "float_day_count"_a.none() = nb::none(), "notional"_a.none() = nb::none(),
        nb::sig("def asset_swap_spread(bond: FixedRateBond, quote: BondQuote, market: MarketContext, "
                "kind: AssetSwapKind | str | None = None, buyer: bool = True, compounding: Compounding | None = None, "
                "float_frequency: str = '3M', float_day_count: DayCountFraction | str | None = None, "
                "notional: float | None = None) -> float"),
        "The par-par or proceeds asset-swap spread of a quoted bond, JPMorgan convention "
        "`s = (PV_riskfree − P_dirty·N) / A_float`: PV of the bond's flows on the discount curve pinned under "
        "cash(bond currency), scaled to the notional N (default: the face), P the quote's dirty price at the "
        "bond's settlement, A the floating annuity on N (par-par) or on the dirty proceeds. Negated for "
        "`buyer=False`.");
}

void bind_asset_swap_pv_riskfree(nb::module_& m) {
    m.def(
        "asset_swap_pv_riskfree",
        [](nb::handle bond, nb::handle market) {
            const FixedRateBond& b = bond_arg(bond);
            const market::MarketContext ctx = context_arg(market);
            // pv_riskfree is a method of AssetSwap, so a swap has to be built first. The kind,
            // side, frequency and day count are fixed here because build requires them; Python
            // callers cannot set them, and the documented value rests on the bond's flows and the
            // curve alone.
            const AssetSwap swap = unwrap(AssetSwap::build(b, instruments::AssetSwapKind::ParPar, true,
                                                           time::Frequency::Quarterly,
                                                           time::DayCountFraction::Act360, std::nullopt));
            return unwrap(swap.pv_riskfree(ctx)).value();
        },
        "bond"_a.none(), "market"_a.none(),
        nb::sig("def asset_swap_pv_riskfree(bond: FixedRateBond, market: MarketContext) -> float"),
        "The bond's own flows after the risk-free curve's date, discounted on the curve pinned under cash(bond "
        "currency), in the bond's face units: no z-spread and no security spread.");
}

void bind_asset_swap_annuity(nb::module_& m) {
    m.def(
        "asset_swap_annuity",
        [](nb::handle bond, nb::handle market, nb::handle notional, nb::handle float_frequency,
           nb::handle float_day_count) {
            const FixedRateBond& b = bond_arg(bond);
            const market::MarketContext ctx = context_arg(market);
            // Required here, unlike in the spread function: it is read with float_arg and not
            // optional_float, so None does not mean "use the bond's face".
            const double n = float_arg(notional, "notional");
            // The notional is left out of the build and given to annuity instead, so the swap
            // carries just the floating terms. Par-par and buyer are fixed because this function
            // offers neither as an argument.
            const AssetSwap swap = build_asset_swap(b, instruments::AssetSwapKind::ParPar, true, float_frequency,
                                                    float_day_count, std::nullopt);
            // With discounted accruals summing to 4.0, a notional of 1,000,000 gives 4,000,000,
            // and the spread DV01 in the docstring is then 400.
            return unwrap(swap.annuity(ctx, n)).value();
        },
        "bond"_a.none(), "market"_a.none(), "notional"_a.none(), "float_frequency"_a.none() = "3M",
        "float_day_count"_a.none() = nb::none(),
        nb::sig("def asset_swap_annuity(bond: FixedRateBond, market: MarketContext, notional: float, "
                "float_frequency: str = '3M', float_day_count: DayCountFraction | str | None = None) -> float"),
        "notional × Σ τ_j · DF(t_j+1) over the floating periods from the bond's issue to its maturity still to "
        "pay; the spread DV01 is this × 1e-4. A notional that is not positive and finite, or that carries the annuity "
        "past the largest double, is refused by name.");
}

void bind_continuous_to_compounded(nb::module_& m) {
    m.def(
        "continuous_to_compounded",
        [](nb::handle s, nb::handle frequency) {
            const double spread = float_arg(s, "s");
            // The code is turned into periods a year before the formula runs: "6M" gives 2 and
            // "1Y" gives 1.
            const double per_year = instruments::periods_per_year(frequency_text(frequency, "frequency"));
            // For s = 0.05 and "6M" this is 2 × (exp(0.025) − 1) = 0.05063; with "1Y" it is
            // exp(0.05) − 1 = 0.05127. The call returns a plain number and not an expected, so
            // there is no unwrap, and no market is needed.
            return instruments::continuous_to_compounded(spread, per_year);
        },
        "s"_a.none(), "frequency"_a.none(),
        nb::sig("def continuous_to_compounded(s: float, frequency: str) -> float"),
        "A continuously compounded spread in discrete compounding, m × (exp(s / m) − 1), m the periods a year of "
        "an FpML frequency code such as \"6M\" (semiannual) or \"1Y\" (annual).");
}

}  // namespace zadezozad::py
