// The product façade: Product (a template or a bond reference plus raw deal
// terms, converted into a library ProductBuilder at build time), BondRef,
// and the `swap(...)` shortcut of the swap template classes.

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "enumeration_classes.hpp"
#include "binders.hpp"
#include "convert.hpp"
#include "core/debug_quote.hpp"
#include "core/number_text.hpp"
#include "errors.hpp"
#include "leg_args.hpp"
#include "market.hpp"
#include "product_arg.hpp"
#include "products/counterparty_collateral.hpp"
#include "products/market_data/market_data_request.hpp"
#include "recipes.hpp"
#include "products/product_builder.hpp"
#include "products/xccy_build.hpp"
#include "statics/bonds/counterparties.hpp"
#include "statics/bonds/securities.hpp"
#include "statics/fx/exchange_rate.hpp"
#include "statics/recipes/curve_recipes.hpp"
#include "statics/calendars/null_calendar.hpp"
#include "templates.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {
namespace {

using instruments::SwapSide;
using products::ProductBuilder;

struct PyBondRef {
    std::string isin;
};

// Terms are kept raw, exactly as given; the library checks them when the
// product is built, so a Product never binds itself to one context.
struct PyProduct {
    std::optional<templates::AnyTemplate> template_record;
    std::optional<std::string> bond_isin;
    std::optional<std::string> tenor;
    std::optional<std::string> trade_id;
    double notional = 1.0;
    std::optional<double> fixed_rate;
    // None: the family's side (a payer, or the investor of a credit-linked note).
    std::optional<SwapSide> side;
    std::optional<std::string> forward_start;
    std::optional<Date> effective_date;
    std::optional<std::string> collateral;
    std::optional<std::string> counterparty;
    std::optional<std::string> reference_entity;
    std::optional<std::string> credit_currency;
    std::optional<double> recovery;
    double upfront = 0.0;
    std::optional<std::uint32_t> series;
    std::optional<double> index_factor;
    std::optional<std::pair<double, double>> tranche;
    bool cln = false;
    std::optional<std::string> underlying;
    std::optional<double> funding_spread;
    std::optional<double> initial_price;
    std::optional<double> contracts;
    std::optional<std::vector<Date>> exercise_dates;
    std::optional<fx::ExchangeRate> fx_rate;
};

// A template Product: the tenor is checked now and kept as given.
PyProduct swap_product(templates::AnyTemplate t, std::string_view tenor) {
    unwrap(products::into_start_tenor(tenor));
    PyProduct product;
    product.template_record = std::move(t);
    product.tenor = std::string(tenor);
    return product;
}

ProductBuilder to_builder(const PyProduct& p) {
    templates::AnyTemplate t;
    std::string_view tenor_text;
    if (p.template_record) {
        if (!p.tenor) raise_korvane("a swap Product requires a tenor");
        t = *p.template_record;
        tenor_text = *p.tenor;
    } else if (p.bond_isin) {
        // A placeholder: the bond itself comes from the security master.
        t = templates::BondTemplate{"BOND-REF", std::make_shared<calendars::NullCalendar>(), 0, 0};
        tenor_text = "1Y";
    } else {
        raise_korvane("Product carries neither a template nor a bond reference");
    }
    auto [start, tenor] = unwrap(products::into_start_tenor(tenor_text));
    ProductBuilder builder(std::move(t), tenor);
    builder.start_tenor = start;
    if (p.bond_isin) builder.underlying = p.bond_isin;
    builder.notional = p.notional;
    builder.fixed_rate = p.fixed_rate;
    builder.effective_date = p.effective_date;
    if (p.forward_start) builder.forward_start = unwrap(time::Period::from_str(*p.forward_start));
    builder.side = p.side;
    builder.id = p.trade_id;
    builder.collateral = p.collateral;
    builder.counterparty = p.counterparty;
    builder.reference_entity = p.reference_entity;
    builder.recovery = p.recovery;
    if (p.upfront != 0.0) builder.upfront = p.upfront;
    builder.currency = p.credit_currency;
    if (p.underlying) builder.underlying = p.underlying;
    builder.funding_spread = p.funding_spread;
    builder.initial_price = p.initial_price;
    builder.series = p.series;
    builder.index_factor = p.index_factor;
    builder.tranche = p.tranche;
    builder.cln = p.cln;
    builder.contracts = p.contracts;
    builder.exercise_dates = p.exercise_dates;
    builder.fx_rate = p.fx_rate;
    return builder;
}

// The Python object of a built instrument; the instrument moves into it.
nb::object instrument_object(products::AnyInstrument instrument) {
    return std::visit(
        [](auto&& member) -> nb::object {
            using T = std::decay_t<decltype(member)>;
            if constexpr (std::is_empty_v<T>) {  // a member whose instrument has not joined
                raise_korvane("this instrument kind has no Python class yet");
            } else if constexpr (std::is_same_v<T, instruments::CallableBond>) {
                // A bullet is a fixed-rate bond; a schedule keeps the callable.
                if (member.call_put_schedule().empty()) return nb::cast(member.bond(), nb::rv_policy::copy);
                return nb::cast(std::move(member), nb::rv_policy::move);
            } else {
                return nb::cast(std::move(member), nb::rv_policy::move);
            }
        },
        // The instrument is ours alone, so its member may be moved out.
        std::move(const_cast<products::InstrumentVariant&>(instrument.member())));
}

nb::object build_in(const PyProduct& p, nb::handle ctx) {
    const market::MarketContext context = context_arg(ctx);
    return instrument_object(unwrap(to_builder(p).build_in(context)));
}

// An argument of a bound library class, or None.
template <class T>
const T* optional_object(nb::handle obj, std::string_view name, std::string_view class_name) {
    if (!obj.is_valid() || obj.is_none()) return nullptr;
    if (!holds_instance<T>(obj)) raise_not_convertible(obj, name, class_name);
    return &nb::cast<const T&>(obj);
}

products::MarketDataRequest market_data_request(const PyProduct& p, nb::handle valuation_date,
                                                nb::handle reporting_ccy, nb::handle recipes,
                                                nb::handle default_collateral, nb::handle counterparties,
                                                nb::handle securities) {
    const MarketDataArgs args =
        market_data_args(valuation_date, reporting_ccy, recipes, default_collateral, counterparties);
    const auto* bonds_master = optional_object<bonds::Securities>(securities, "securities", "Securities");

    market::MarketContext context(args.valuation);
    if (bonds_master != nullptr) context.securities = std::make_shared<const bonds::Securities>(*bonds_master);
    ProductBuilder builder = to_builder(p);
    if (args.counterparties != nullptr) {
        builder = unwrap(products::with_counterparty_collateral(std::move(builder), *args.counterparties));
    }
    context.fx = products::request_build_rates(builder.template_record);
    const products::AnyInstrument instrument = unwrap(std::move(builder).build_in(context));
    products::MarketDataRequest request;
    unwrap(products::add_market_data(instrument, request, args.valuation, args.reporting, args.recipes,
                                     args.collateral));
    return request;
}

std::optional<templates::AnyTemplate> typed_template(nb::handle spec) {
    if (holds_instance<PyOisTemplate>(spec)) return nb::cast<const PyOisTemplate&>(spec).value;
    if (holds_instance<PySwapTemplate>(spec)) return nb::cast<const PySwapTemplate&>(spec).value;
    if (holds_instance<PyZcsTemplate>(spec)) return nb::cast<const PyZcsTemplate&>(spec).value;
    if (holds_instance<PyBondTemplate>(spec)) return nb::cast<const PyBondTemplate&>(spec).value;
    if (holds_instance<PyTenorBasisTemplate>(spec)) return nb::cast<const PyTenorBasisTemplate&>(spec).value;
    if (holds_instance<PyFxSwapTemplate>(spec)) return nb::cast<const PyFxSwapTemplate&>(spec).value;
    if (holds_instance<PyProductTemplate>(spec)) return nb::cast<const PyProductTemplate&>(spec).value;
    return std::nullopt;
}

std::string str_arg(nb::handle obj, std::string_view name) { return std::string(extract_str(obj, name)); }

// A configuration step: a copy with one field changed.
template <class Change>
PyProduct with(const PyProduct& p, Change&& change) {
    PyProduct copy = p;
    change(copy);
    return copy;
}

template <class Template>
void bind_swap_shortcut(const char* class_name, const char* instrument) {
    nb::handle cls = nb::type<Template>();
    if (!cls.is_valid()) return;
    nb::cpp_function_def(
        [](const Template& self, nb::handle tenor, nb::handle notional, nb::handle fixed_rate, nb::handle side) {
            const std::string_view text = extract_str(tenor, "tenor");
            std::optional<double> n;
            if (!notional.is_none()) n = number_arg(notional, "notional");
            std::optional<double> rate;
            if (!fixed_rate.is_none()) rate = number_arg(fixed_rate, "fixed_rate");
            const std::optional<SwapSide> s = optional_vocab_arg<SwapSide>(side, "side");
            PyProduct product = swap_product(templates::AnyTemplate{self.value}, text);
            if (s) product.side = *s;
            if (n) product.notional = *n;
            if (rate) product.fixed_rate = *rate;
            return product;
        },
        nb::scope(cls), nb::name("swap"), nb::is_method(), "tenor"_a.none(), nb::kw_only(),
        "notional"_a.none() = nb::none(), "fixed_rate"_a.none() = nb::none(), "side"_a.none() = nb::none(),
        nb::sig(fmt::format("def swap(self, tenor: str, *, notional: float | None = None, fixed_rate: float | None "
                            "= None, side: SwapSide | str | None = None) -> Product[{}]",
                            instrument)
                    .c_str()),
        fmt::format("A Product of this {} in one call: `Product(template, tenor)` with the side, notional and "
                    "fixed rate that are given (PAYER, 1.0 and par otherwise).",
                    class_name)
            .c_str());
}

}  // namespace

std::shared_ptr<const products::ProductBuilder> product_builder_arg(nb::handle obj, std::string_view name) {
    if (!holds_instance<PyProduct>(obj)) raise_not_convertible(obj, name, "Product");
    return std::make_shared<const ProductBuilder>(to_builder(nb::cast<const PyProduct&>(obj)));
}

void bind_Product(nb::module_& m) {
    // Generic over the instrument it builds (see typed_code_families).
    nb::class_<PyProduct> cls(
        m, "Product", nb::is_generic(), nb::sig("class Product(typing.Generic[_Instrument])"),
        "Product(spec, tenor=None)\n--\n\n"
        "The construction door of every buildable instrument: a template (a template object, a ProductTemplate or "
        "a registry code) and a tenor (\"10Y\", or a forward form \"5y5y\"), or a BondRef; deal terms are added "
        "by a chain of `with_...` calls, each returning a new Product. `build_in(ctx)` builds the instrument "
        "against a market context; nothing is checked but the tenor until then.");
    const auto init = [](PyProduct* self, nb::handle spec, nb::handle tenor) {
            std::optional<std::string_view> tenor_text;
            if (!tenor.is_none()) tenor_text = extract_str(tenor, "tenor");
            if (holds_instance<PyBondRef>(spec)) {
                std::string isin = nb::cast<const PyBondRef&>(spec).isin;
                if (tenor_text) raise_korvane("a bond Product takes no tenor (it is defined by its ISIN)");
                PyProduct product;
                product.bond_isin = std::move(isin);
                product.side = SwapSide::Receiver;
                new (self) PyProduct(std::move(product));
                return;
            }
            std::optional<templates::AnyTemplate> t = typed_template(spec);
            if (!t) {
                if (!PyUnicode_Check(spec.ptr())) {
                    throw nb::type_error(
                        fmt::format("'{}' object cannot be converted to 'str'", type_qualname(spec)).c_str());
                }
                t = template_from_code(extract_str(spec, "spec"));
            }
            if (!tenor_text) raise_korvane("a swap Product requires a tenor, e.g. Product(template, \"5Y\")");
            new (self) PyProduct(swap_product(std::move(*t), *tenor_text));
    };
    // Typed overloads, all the same call (the first takes any argument at run
    // time): a template object or a literal code gives the instrument type.
    const auto typed_init = [&](const std::string& instrument, const std::string& spec) {
        cls.def("__init__", init, "spec"_a.none(), "tenor"_a.none() = nb::none(),
                nb::sig(fmt::format("def __init__(self: Product[{}], spec: {}, tenor: str | None = None) -> None",
                                    instrument, spec)
                            .c_str()));
    };
    for (const TypedCodeFamily& family : typed_code_families()) {
        if (family.instrument_type.empty()) continue;
        const bool own_class = family.template_type.find('[') == std::string::npos;
        typed_init(family.instrument_type,
                   own_class ? family.template_type + " | " + family.literal : family.literal);
    }
    // Bounded by the instruments a ProductTemplate builds, so that a template
    // of a family the builder refuses (a deposit's) matches no overload.
    typed_init("_Built", "ProductTemplate[_Built]");
    typed_init(kBondInstrumentTypes, "BondRef");
    cls.def("__init__", init, "spec"_a.none(), "tenor"_a.none() = nb::none(),
            nb::sig("def __init__(self: Product[typing.Any], spec: BondRef | _Template | str, tenor: str | None = "
                    "None) -> None"));

    cls.def("payer", [](const PyProduct& p) { return with(p, [](PyProduct& c) { c.side = SwapSide::Payer; }); },
            nb::sig("def payer(self) -> Product[_Instrument]"),
            "A copy that pays the fixed leg (a cross-currency swap: its first leg; a credit-linked note: the "
            "issuer's side, exactly the negative of the investor's note).");
    cls.def("receiver",
            [](const PyProduct& p) { return with(p, [](PyProduct& c) { c.side = SwapSide::Receiver; }); },
            nb::sig("def receiver(self) -> Product[_Instrument]"),
            "A copy that receives the fixed leg (a cross-currency swap: its first leg, the other side of the "
            "payer's swap; a credit-linked note: the investor's side).");
    cls.def("as_cln", [](const PyProduct& p) { return with(p, [](PyProduct& c) { c.cln = true; }); },
            nb::sig("def as_cln(self: Product[Cds]) -> Product[CreditLinkedNote]"),
            "A copy booked as a credit-linked note (CDS templates only), held by the investor (`receiver`) "
            "unless the product names `payer()`, before or after this call.");

    // A step every family takes is typed on any Product; one that only some
    // families read is typed on theirs (one overload each), so a type checker
    // refuses it where the build would.
    const auto def_step = [&cls](const char* method, auto&& step, const std::string& params,
                                 const std::vector<std::string_view>& families, const char* doc, auto... args) {
        if (families.size() == 0) {
            cls.def(method, step, args...,
                    nb::sig(fmt::format("def {}(self, {}) -> Product[_Instrument]", method, params).c_str()), doc);
        }
        for (const std::string_view family : families) {
            cls.def(method, step, args...,
                    nb::sig(fmt::format("def {0}(self: Product[{2}], {1}) -> Product[{2}]", method, params, family)
                                .c_str()),
                    doc);
        }
    };
    const std::vector<std::string_view> kEveryFamily;
    constexpr std::string_view kCds = "Cds";
    constexpr std::string_view kNote = "CreditLinkedNote";
    constexpr std::string_view kIndex = "IndexCds";
    constexpr std::string_view kTranche = "CdoTranche";
    constexpr std::string_view kTrs = "BondTotalReturnSwap";

    // Text terms, stored as given.
    struct TextTerm {
        const char* method;
        const char* arg;
        std::optional<std::string> PyProduct::*field;
        std::vector<std::string_view> families;
        const char* doc;
    };
    const TextTerm text_terms[] = {
        {"with_id", "id", &PyProduct::trade_id, kEveryFamily, "A copy with the trade identifier."},
        {"with_forward_start", "period", &PyProduct::forward_start, kEveryFamily,
         "A copy starting this period (\"2Y\") after spot; the text is parsed when the product is built."},
        {"with_collateral", "collateral", &PyProduct::collateral, kEveryFamily,
         "A copy discounted under this collateral currency; it wins over a counterparty's CSA."},
        {"with_counterparty", "acronym", &PyProduct::counterparty, kEveryFamily,
         "A copy whose counterparty's CSA sets the collateral, resolved when the product is built."},
        {"with_reference_entity", "entity", &PyProduct::reference_entity, {kCds, kNote},
         "A copy with the reference entity of a CDS or a credit-linked note."},
        {"with_currency", "currency", &PyProduct::credit_currency, {kCds, kNote},
         "A copy with the currency of a CDS or a credit-linked note."},
        {"with_underlying", "bond_id", &PyProduct::underlying, {kTrs, kBondInstrumentTypes},
         "A copy on this reference bond id, of a bond (it replaces a BondRef's ISIN) or a total-return swap."},
    };
    for (const TextTerm& term : text_terms) {
        const auto field = term.field;
        const char* arg = term.arg;
        def_step(
            term.method,
            [field, arg](const PyProduct& p, nb::handle value) {
                std::string text = str_arg(value, arg);
                return with(p, [&](PyProduct& c) { c.*field = std::move(text); });
            },
            fmt::format("{}: str", arg), term.families, term.doc, nb::arg(term.arg).none());
    }

    // Number terms: any object Python converts to float, stored unchecked.
    struct NumberTerm {
        const char* method;
        const char* arg;
        std::optional<double> PyProduct::*field;
        std::vector<std::string_view> families;
        const char* doc;
    };
    const NumberTerm number_terms[] = {
        {"with_fixed_rate", "rate", &PyProduct::fixed_rate, kEveryFamily,
         "A copy with the fixed rate (by family: swap rate, coupon, strike, or a future's traded price)."},
        {"with_recovery", "recovery", &PyProduct::recovery, {kCds, kNote, kIndex, kTranche},
         "A copy with a contractual recovery (credit products only)."},
        {"with_index_factor", "factor", &PyProduct::index_factor, {kIndex}, "A copy with the credit-index factor."},
        {"with_funding_spread", "spread", &PyProduct::funding_spread, {kTrs}, "A copy with the TRS funding margin."},
        {"with_initial_price", "price", &PyProduct::initial_price, {kTrs},
         "A copy with the TRS's traded clean price per 100 at its first period's start (else the bond's forward "
         "price there on the build context's curves, which a swap booked in a book, or started before the "
         "valuation date, does not have)."},
        {"with_contracts", "contracts", &PyProduct::contracts, {"RateFuture"},
         "A copy holding this many future contracts."},
    };
    for (const NumberTerm& term : number_terms) {
        const auto field = term.field;
        const char* arg = term.arg;
        def_step(
            term.method,
            [field, arg](const PyProduct& p, nb::handle value) {
                const double number = number_arg(value, arg);
                return with(p, [&](PyProduct& c) { c.*field = number; });
            },
            fmt::format("{}: float", arg), term.families, term.doc, nb::arg(term.arg).none());
    }
    cls.def(
        "with_notional",
        [](const PyProduct& p, nb::handle value) {
            const double number = number_arg(value, "notional");
            return with(p, [&](PyProduct& c) { c.notional = number; });
        },
        "notional"_a.none(), nb::sig("def with_notional(self, notional: float) -> Product[_Instrument]"),
        "A copy with the notional (face for bonds). A negative notional is the other side: the position "
        "values as exactly minus the one at the notional's magnitude, so a payer at -1e6 values as the receiver "
        "at +1e6 (its side still reads \"payer\"). Who holds an embedded or stand-alone option stays the "
        "contract's: a negative notional sells it.");
    def_step(
        "with_upfront",
        [](const PyProduct& p, nb::handle value) {
            const double number = number_arg(value, "upfront");
            return with(p, [&](PyProduct& c) { c.upfront = number; });
        },
        "upfront: float", {kCds, kIndex, kTranche},
        "A copy with the upfront of a CDS, a credit index or a tranche, a fraction of notional.",
        "upfront"_a.none());
    cls.def(
        "with_effective_date",
        [](const PyProduct& p, nb::handle value) {
            const Date date = date_value(value, "date");
            return with(p, [&](PyProduct& c) { c.effective_date = date; });
        },
        "date"_a.none(), nb::sig("def with_effective_date(self, date: datetime.date) -> Product[_Instrument]"),
        "A copy starting on this date instead of spot (no spot lag, no forward start): the date is the "
        "schedule's unadjusted start, so the accrual dates and the maturity (this date plus the tenor) are "
        "adjusted by the template's calendar and business-day convention.");
    // A credit-index series, on the index or on a tranche of it.
    def_step(
        "with_series",
        [](const PyProduct& p, nb::handle value) {
            const auto series = static_cast<std::uint32_t>(integer_arg(value, "series", 0, UINT32_MAX));
            return with(p, [&](PyProduct& c) { c.series = series; });
        },
        "series: int", {kIndex, kTranche}, "A copy on this credit-index series.", "series"_a.none());
    cls.def(
        "with_tranche",
        [](const PyProduct& p, nb::handle attach, nb::handle detach) {
            const double a = number_arg(attach, "attach");
            const double d = number_arg(detach, "detach");
            return with(p, [&](PyProduct& c) { c.tranche = std::pair{a, d}; });
        },
        "attach"_a.none(), "detach"_a.none(),
        nb::sig("def with_tranche(self: Product[IndexCds], attach: float, detach: float) -> Product[CdoTranche]"),
        "A copy on the CDO tranche (attach, detach), pool-loss fractions.");
    // Exercise dates turn a European swaption into a Bermudan, or replace a Bermudan's.
    const auto with_exercise_dates = [](const PyProduct& p, nb::handle value) {
        std::vector<Date> dates = dates_arg(value, "dates");
        return with(p, [&](PyProduct& c) { c.exercise_dates = std::move(dates); });
    };
    for (const char* family : {"EuropeanSwaption", "BermudanSwaption"}) {
        const std::string signature = fmt::format(
            "def with_exercise_dates(self: Product[{}], dates: collections.abc.Sequence[datetime.date]) -> "
            "Product[BermudanSwaption]",
            family);
        cls.def("with_exercise_dates", with_exercise_dates, "dates"_a.none(), nb::sig(signature.c_str()),
                "A copy with these exercise dates, in the order given (swaptions only).");
    }
    def_step(
        "with_fx_rate",
        [](const PyProduct& p, nb::handle value) {
            if (!holds_instance<fx::ExchangeRate>(value)) raise_not_convertible(value, "rate", "ExchangeRate");
            const fx::ExchangeRate rate = nb::cast<const fx::ExchangeRate&>(value);
            return with(p, [&](PyProduct& c) { c.fx_rate = rate; });
        },
        "rate: ExchangeRate", {"CrossCurrencySwap"},
        "A copy struck at this FX rate between the swap's two currencies, in either orientation (for example "
        "ExchangeRate(\"USD\", \"CNH\", 7.12)): it sizes the second leg's notional in place of the spot of the "
        "context the swap is built in. A booked constant-notional swap requires it (the spot on its trade date's "
        "market, for example); a mark-to-market swap, whose resets size each period, refuses it.",
        "rate"_a.none());
    cls.def_prop_ro("bond_isin", [](const PyProduct& p) { return p.bond_isin; },
                    nb::sig("def bond_isin(self) -> str | None"), "The ISIN of a bond Product; None otherwise.");
    cls.def("build_in", &build_in, "ctx"_a.none(),
            nb::sig("def build_in(self, ctx: MarketContext) -> _Instrument"),
            "Builds the instrument against a market context (its valuation date sets spot) and returns the object "
            "of its kind. Every call converts the stored terms afresh; the context is never changed.");
    cls.def("market_data_request", &market_data_request, "valuation_date"_a.none(),
            "reporting_ccy"_a.none() = nb::none(), "recipes"_a.none() = nb::none(),
            "default_collateral"_a.none() = nb::none(), "counterparties"_a.none() = nb::none(),
            "securities"_a.none() = nb::none(),
            nb::sig((std::string("def market_data_request(self, ") + kMarketDataParams +
                     ", securities: Securities | None = None) -> MarketDataRequest")
                        .c_str()),
            "What must be fetched before the product can be priced at `valuation_date`: the quotes of the curves "
            "its recipes build (`recipes`, else the built-in ones), its past fixings and FX pairs. A counterparty "
            "acronym resolves to its CSA's collateral in `counterparties`.");
    cls.def("__repr__", [](const PyProduct& p) {
        // The template or bond the product is made from, then the terms added so far.
        std::string out = p.bond_isin ? fmt::format("Product(BondRef({})", core::debug_quote(*p.bond_isin))
                          : fmt::format("Product('{}'", p.template_record ? templates::template_name(*p.template_record)
                                                                         : std::string_view("?"));
        if (p.tenor) out += ", " + *p.tenor;
        out += fmt::format(", {}, notional {}", instruments::code(p.side.value_or(products::default_side(p.cln))),
                           core::plain_decimal(p.notional));
        if (p.fixed_rate) out += ", fixed " + core::plain_decimal(*p.fixed_rate);
        if (p.reference_entity) out += ", entity " + *p.reference_entity;
        if (p.effective_date) out += ", effective " + p.effective_date->to_string();
        if (p.fx_rate) {
            out += fmt::format(", fx {}/{} {}", p.fx_rate->source.code(), p.fx_rate->target.code(),
                               core::plain_decimal(p.fx_rate->rate.value()));
        }
        return out + ")";
    });
    finish_public_class(cls);

    // The templates' one-call shortcut returns a Product, so it joins here.
    bind_swap_shortcut<PyOisTemplate>("OIS template", "OvernightIndexedSwap");
    bind_swap_shortcut<PySwapTemplate>("swap template", "VanillaSwap");
    bind_swap_shortcut<PyZcsTemplate>("zero-coupon swap template", "ZeroCouponSwap");
}

void bind_BondRef(nb::module_& m) {
    nb::class_<PyBondRef> cls(
        m, "BondRef",
        "BondRef(isin)\n--\n\n"
        "A deferred bond: its ISIN, resolved in the security master of the context a Product is built in.");
    cls.def(
        "__init__",
        [](PyBondRef* self, nb::handle isin) { new (self) PyBondRef{str_arg(isin, "isin")}; }, "isin"_a.none(),
        nb::sig("def __init__(self, isin: str) -> None"));
    cls.def_prop_ro("isin", [](const PyBondRef& b) { return b.isin; }, "The ISIN, exactly as given.");
    cls.def("__repr__",
            [](const PyBondRef& b) { return fmt::format("BondRef(isin={})", core::debug_quote(b.isin)); });
    finish_public_class(cls);
}

}  // namespace zadezozad::py
