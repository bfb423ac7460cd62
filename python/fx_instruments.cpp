// The FX instrument classes: the FX fixing index, outright and
// non-deliverable forwards, FX swaps and European FX options. Each wraps a
// library value; valuations take a private clone of the context and release
// the interpreter lock around the library work.

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

#include "analytics/instrument_risk.hpp"
#include "argument_converters.hpp"
#include "binders.hpp"
#include "summary_binder.hpp"
#include "convert.hpp"
#include "errors.hpp"
#include "instrument_binders.hpp"
#include "instruments/fx/fx_forward.hpp"
#include "instruments/fx/fx_option.hpp"
#include "market.hpp"
#include "risk_views.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/indices/fx_index.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/period.hpp"
#include "value_args.hpp"
#include "instruments/instrument_summary.hpp"

namespace nb = nanobind;

namespace zadezozad::py {
namespace {

using instruments::FxForward;
using instruments::FxInstrumentError;
using instruments::FxOption;
using instruments::FxSwap;
using indices::FxIndex;

// Exposes an FX fixing index, forwards, swaps and European options to Python. Constructors share
// one path: convert the Python arguments, parse currency codes and tenors, call a library factory
// that may refuse, and move the result into the storage nanobind provides. Values and risk for the
// three instruments go through one template, which copies the market context, settles the
// reporting currency and releases the interpreter lock for the library call alone. That lock must
// be held again before a result is unwrapped, since unwrapping may raise a Python exception.
time::Currency currency_arg(nb::handle obj, const char* name) {
    return unwrap(time::Currency::from_str(extract_str(obj, name)));
}
// An optional report currency; absent or None gives `fallback`.
time::Currency report_arg(nb::handle obj, const char* name, time::Currency fallback) {
    // An invalid handle and None both mean that no currency was named, so the fallback applies
    // without any parsing; a given code goes through the same parser as the constructors' codes.
    if (!obj.is_valid() || obj.is_none()) return fallback;
    return currency_arg(obj, name);
}
// Absent and None both give an empty optional, which lets a constructor tell a missing date from a
// bad one: a value that is present but no date still raises.
std::optional<Date> optional_date(nb::handle obj, const char* name) {
    if (!obj.is_valid() || obj.is_none()) return std::nullopt;
    return date_arg(obj, name);
}
time::Period period_arg(nb::handle obj, const char* name) { return unwrap(time::Period::from_str(extract_str(obj, name))); }

// `npv(ctx, <report>=None)` and `risk_in(ctx, <report>=None)` of an FX
// instrument valued in a reporting currency (`quote(instrument)` when None),
// each on the caller's clone of its context without the interpreter lock;
// `check(instrument)` may refuse a risk recording.
template <class Class, class Quote, class Check>
void def_reported_value(Class& cls, const char* report, Quote quote, const char* npv_doc, const char* risk_doc,
                        Check check) {
    using Instrument = typename Class::Type;
    // The keyword's name is a parameter because it differs by class: report for forwards and
    // swaps, report_ccy for options. Building the signature from it keeps the documented and the
    // accepted keyword the same, as in "def npv(self, ctx: MarketContext, report: str | None =
    // None) -> float".
    const std::string params = std::string("(self, ctx: MarketContext, ") + report + ": str | None = None) -> ";
    // The lambda captures report as a bare pointer, so callers must pass text that outlives the
    // binding, such as a string literal. The subject is worked out once, when the method is
    // defined, and kept in the lambda.
    cls.def(
        "npv",
        [report, quote, subject = method_subject(cls, "npv")](const Instrument& x, nb::handle ctx,
                                                              nb::handle reporting) {
            // The copy is taken while the interpreter lock is held, so the pricing below works on
            // its own context even if another Python thread changes the caller's in the meantime.
            const market::MarketContext context = context_arg(ctx);
            const auto ccy = report_arg(reporting, report, quote(x));
            std::expected<ActiveReal, FxInstrumentError> result;
            {
                // Nothing inside this block may touch a Python object. The block ends before
                // unwrap, which needs the interpreter lock to raise an error; the result is
                // declared outside so that it outlives the release.
                nb::gil_scoped_release release;
                result = x.npv(context, ccy);
            }
            return finite_in(context, subject, unwrap(std::move(result)).value());
        },
        nb::arg("ctx").none(), nb::arg(report).none() = nb::none(), nb::sig(("def npv" + params + "float").c_str()),
        npv_doc);
    cls.def(
        "risk_in",
        [report, quote, check, subject = method_subject(cls, "risk_in")](const Instrument& x, nb::handle ctx,
                                                                         nb::handle reporting) {
            const market::MarketContext context = context_arg(ctx);
            const auto ccy = report_arg(reporting, report, quote(x));
            // Runs before the recording begins and with the interpreter lock held, so a check can
            // refuse the instrument by raising a Python error.
            check(x);
            // Calling the lambda on the spot lets the frame's type be deduced while the lock
            // release still ends at the closing brace. The inner callback prices on the context it
            // is handed, not on the captured one: a price taken from the outer context would
            // bypass what is being recorded.
            auto frame = [&] {
                nb::gil_scoped_release release;
                return analytics::context_risk_frame(context,
                                                     [&](const market::MarketContext& c) { return x.npv(c, ccy); });
            }();
            return finite_frame(context, subject, unwrap(std::move(frame)));
        },
        nb::arg("ctx").none(), nb::arg(report).none() = nb::none(),
        nb::sig(("def risk_in" + params + "RiskFrame").c_str()), risk_doc);
}

// Accepts an instrument of any type and does nothing; forwards and swaps use it because they have
// no strike left to resolve.
constexpr auto kNoCheck = [](const auto&) {};

// Shared by forwards and swaps; options pass their own text, since their risk also covers
// volatilities and can be refused for a label strike.
constexpr const char* kRiskDoc =
    "The value and its market risk in one recorded pass over a clone of `ctx`: the two discount curves' pillars, "
    "the FX rates the spot is built from, elapsed fixings. Releases the interpreter lock; refused inside a tape "
    "block or another recording. Failures read \"trade pricing failed: ...\", \"book FX translation failed: ...\" "
    "or \"fx instrument failure: ...\".";

}  // namespace

// Binds the fixing index, which holds up to two date conventions. The pair's spot convention is
// present from construction; the mark-to-market reset convention is an optional addition, and the
// method that depends on it raises without it.
void bind_FxIndex(nb::module_& m) {
    nb::class_<FxIndex> cls(
        m, "FxIndex",
        "An FX fixing index: a currency pair with its settlement (spot) convention from the pair's spot "
        "conventions and, when declared, the mark-to-market reset convention (publication calendar and reset lag) "
        "that dates the re-fixing of a resetting cross-currency notional. `name` keys the pair's published fixings "
        "in a MarketContext (`set_fixing(index.name, date, rate)`); every reader also takes the reversed pair's "
        "fixing, inverted, and refuses the two when they differ.");
    cls.def(
        "__init__",
        [](FxIndex* self, nb::handle base, nb::handle quote, nb::handle mtm_calendar, nb::handle mtm_lag) {
            const std::string_view b = extract_str(base, "base");
            const std::string_view q = extract_str(quote, "quote");
            std::optional<std::string_view> calendar;
            if (mtm_calendar.is_valid() && !mtm_calendar.is_none()) calendar = extract_str(mtm_calendar, "mtm_calendar");
            std::optional<std::int64_t> lag;
            // The range 0 to 255 is what makes the later cast to an eight-bit integer lossless.
            if (mtm_lag.is_valid() && !mtm_lag.is_none()) lag = integer_arg(mtm_lag, "mtm_lag", 0, 255);
            const auto base_ccy = unwrap(time::Currency::from_str(b));
            const auto quote_ccy = unwrap(time::Currency::from_str(q));
            FxIndex index = unwrap(FxIndex::for_pair(base_ccy, quote_ccy));
            // Four cases follow from the two optional arguments. With neither, the index has no
            // reset convention; a calendar alone gets a lag of 2; a calendar with a lag of 0 keeps
            // the 0, as presence is tested and not the value; a lag alone is refused, even when it
            // is 0.
            if (calendar) {
                auto resolved = unwrap(calendars::lookup::lookup(*calendar));
                index = index.with_mtm_reset(std::move(resolved), static_cast<std::uint8_t>(lag.value_or(2)));
            } else if (lag) {
                raise_korvane(
                    "mtm_lag requires mtm_calendar \u2014 an MtM reset convention is a lag *and* a publication "
                    "calendar, and a lag alone declares none");
            }
            new (self) FxIndex(std::move(index));
        },
        nb::arg("base").none(), nb::arg("quote").none(), nb::arg("mtm_calendar").none() = nb::none(),
        nb::arg("mtm_lag").none() = nb::none(),
        nb::sig("def __init__(self, base: str, quote: str, mtm_calendar: str | None = None, mtm_lag: int | None = "
                "None) -> None"));
    // EUR and USD give "FX-EURUSD", the text under which fixings for the pair are stored.
    cls.def_prop_ro("name", [](const FxIndex& i) { return i.name; }, "The fixing-store key, \"FX-\" + base + quote.");
    cls.def_prop_ro("pair", [](const FxIndex& i) { return i.pair_code(); }, "The six-letter pair, base then quote.");
    cls.def_prop_ro("fixing_lag_days", [](const FxIndex& i) { return static_cast<int>(i.fixing_lag_days); },
                    "The spot fixing lag in business days.");
    cls.def_prop_ro("has_mtm_convention", [](const FxIndex& i) { return i.mtm_reset.has_value(); },
                    "Whether a mark-to-market reset convention is declared.");
    cls.def_prop_ro(
        "mtm_reset_lag_days",
        [](const FxIndex& i) -> std::optional<int> {
            if (auto lag = i.mtm_reset_lag_days()) return static_cast<int>(*lag);
            return std::nullopt;
        },
        "The mark-to-market reset lag, None without a reset convention.");
    // Goes from observation to settlement; spot_fixing_date goes the other way. With a lag of 2
    // and no holidays, a Monday fixing settles on Wednesday.
    cls.def(
        "value_date", [](const FxIndex& i, nb::handle d) { return unwrap(i.value_date(date_arg(d, "fixing_date"))); },
        nb::arg("fixing_date").none(), nb::sig("def value_date(self, fixing_date: datetime.date) -> datetime.date"),
        "The settlement date of a fixing observed on `fixing_date`.");
    cls.def(
        "spot_fixing_date",
        [](const FxIndex& i, nb::handle d) { return unwrap(i.spot_fixing_date(date_arg(d, "value_date"))); },
        nb::arg("value_date").none(), nb::sig("def spot_fixing_date(self, value_date: datetime.date) -> datetime.date"),
        "The settlement-convention fixing date of a settlement on `value_date` (the netting observation of a "
        "non-deliverable forward).");
    // Reads the reset convention instead of the spot one, so for the same value date it may give
    // another day than spot_fixing_date when the two lags or calendars differ.
    cls.def(
        "mtm_fixing_date",
        [](const FxIndex& i, nb::handle d) { return unwrap(i.mtm_fixing_date(date_arg(d, "value_date"))); },
        nb::arg("value_date").none(), nb::sig("def mtm_fixing_date(self, value_date: datetime.date) -> datetime.date"),
        "The reset-convention fixing date of a notional reset with value date `value_date`; refused without a "
        "reset convention (it never falls back to the spot convention).");
    finish_public_class(cls);
}

// Binds the forward. One constructor serves two ways of dating it, by an explicit value date or by
// a trade date with a tenor, and the methods then work the same way on either.
void bind_FxForward(nb::module_& m) {
    nb::class_<FxForward> cls(
        m, "FxForward",
        "An outright FX forward: buy `notional` of the base currency (sell it when negative) against `notional` \u00d7 "
        "`rate` of the quote currency on the value date; `cash_settled` makes the non-deliverable copy. Each "
        "currency discounts on its curve under one collateral currency (the quote currency unless given). "
        "Outrights grow from the pair's spot date, so a forward at `fair_forward_rate` is worth zero. Given "
        "`trade_date` and `tenor`, the value date is spot plus the (positive) tenor, rolled modified following "
        "onto a day both currencies settle, and New York too where the pair settles USD.");
    cls.def(
        "__init__",
        [](FxForward* self, nb::handle base, nb::handle quote, nb::handle notional, nb::handle rate,
           nb::handle value_date, nb::handle trade_date, nb::handle tenor, nb::handle collateral) {
            const std::string_view b = extract_str(base, "base");
            const std::string_view q = extract_str(quote, "quote");
            const double n = float_arg(notional, "notional");
            const double r = float_arg(rate, "rate");
            const auto value = optional_date(value_date, "value_date");
            const auto trade = optional_date(trade_date, "trade_date");
            std::optional<std::string_view> tenor_text;
            if (tenor.is_valid() && !tenor.is_none()) tenor_text = extract_str(tenor, "tenor");
            std::optional<std::string> posted;
            // Kept as text and handed over as such: no currency is parsed from it here, while the
            // option's constructor does parse its collateral.
            if (collateral.is_valid() && !collateral.is_none()) posted = std::string(extract_str(collateral, "collateral"));
            const auto base_ccy = unwrap(time::Currency::from_str(b));
            const auto quote_ccy = unwrap(time::Currency::from_str(q));
            const bool dated = value.has_value();
            // A value date must come without the other two; otherwise both of those are needed. So
            // value_date alone passes, value_date with tenor is refused, trade_date alone is
            // refused, and so is a call with no dates at all.
            if (dated ? (trade || tenor_text) : !(trade && tenor_text)) {
                raise_korvane("give either value_date, or trade_date + tenor (not both)");
            }
            // The test above is what makes these dereferences valid: the branch taken reads just
            // the optionals known to be set. The argument order differs, as notional and rate come
            // before the value date in one factory and after the tenor in the other.
            FxForward forward = dated
                                    ? unwrap(FxForward::at_rate(base_ccy, quote_ccy, n, r, *value))
                                    : unwrap(FxForward::from_tenor(base_ccy, quote_ccy, *trade,
                                                                   unwrap(time::Period::from_str(*tenor_text)), n, r));
            if (posted) forward = forward.with_collateral(std::move(*posted));
            new (self) FxForward(std::move(forward));
        },
        nb::arg("base").none(), nb::arg("quote").none(), nb::arg("notional").none(), nb::arg("rate").none(),
        nb::arg("value_date").none() = nb::none(), nb::arg("trade_date").none() = nb::none(),
        nb::arg("tenor").none() = nb::none(), nb::arg("collateral").none() = nb::none(),
        nb::sig("def __init__(self, base: str, quote: str, notional: float, rate: float, value_date: datetime.date | "
                "None = None, trade_date: datetime.date | None = None, tenor: str | None = None, collateral: str | "
                "None = None) -> None"));
    def_reported_value(
        cls, "report", [](const FxForward& f) { return f.quote(); },
        "The value in `report` (the quote currency by default), zero from the value date on: the exchange is made "
        "at that day's close.",
        kRiskDoc,
        kNoCheck);
    // Returns a new forward and leaves this one as it was; a currency outside the pair is refused.
    cls.def(
        "cash_settled",
        [](const FxForward& f, nb::handle settle) { return unwrap(f.cash_settled(currency_arg(settle, "settle_ccy"))); },
        nb::arg("settle_ccy").none(), nb::sig("def cash_settled(self, settle_ccy: str) -> FxForward"),
        "The non-deliverable copy, netted in `settle_ccy` (one of the pair) at the pair's fixing index.");
    cls.def(
        "fair_forward_rate",
        [](const FxForward& f, nb::handle ctx) {
            // The context copy is a temporary that lives to the end of this expression, long
            // enough for value() to read out the number. For example, a spot of 1.10 with discount
            // ratios of 0.99 in base and 0.98 in quote gives 1.10 · 0.99 / 0.98 = 1.1112.
            return unwrap(f.fair_forward_rate(context_arg(ctx))).value();
        },
        nb::arg("ctx").none(), nb::sig("def fair_forward_rate(self, ctx: MarketContext) -> float"),
        "The outright for the value date: S \u00b7 [DF_base(T) / DF_base(s)] / [DF_quote(T) / DF_quote(s)], s the "
        "pair's spot date.");
    cls.def(
        "required_fixing",
        [](const FxForward& f) -> nb::object {
            auto fixing = unwrap(f.required_fixing());
            if (!fixing) return nb::none();
            return nb::make_tuple(fixing->first, fixing->second);
        },
        nb::sig("def required_fixing(self) -> tuple[str, datetime.date] | None"),
        "(index name, fixing date) of a non-deliverable forward, None for a physical one.");
    cls.def_prop_ro("base_ccy", [](const FxForward& f) { return f.base().to_string(); }, "The base currency.");
    cls.def_prop_ro("quote_ccy", [](const FxForward& f) { return f.quote().to_string(); }, "The quote currency.");
    cls.def_prop_ro("value_date", [](const FxForward& f) { return f.value_date(); }, "The exchange date.");
    // Buying 1,000,000 of base at 1.10 leaves a quote notional of -1,100,000, and the minus sign
    // brings the rate back to 1.10. With a base notional of zero there is nothing to divide by, so
    // reading this property can raise.
    cls.def_prop_ro("contract_rate", [](const FxForward& f) { return unwrap(f.contract_rate()); },
                    "-(quote notional) / (base notional); refused for a zero notional.");
    cls.def_prop_ro("collateral", [](const FxForward& f) { return f.collateral(); }, "The collateral currency.");
    cls.def_prop_ro("is_cash_settled", [](const FxForward& f) { return f.ndf().has_value(); },
                    "Whether the forward settles non-deliverably.");
    bind_summary(cls);
    finish_public_class(cls);
}

// Binds the swap, which holds two forwards, near and far, on one pair. Buying 1,000,000 of base at
// a near rate of 1.10 and selling it back at 1.11 pays 1,100,000 of quote first and receives
// 1,110,000 later.
void bind_FxSwap(nb::module_& m) {
    nb::class_<FxSwap> cls(
        m, "FxSwap",
        "An FX swap: buy the base currency at the near rate on the pair's spot date and sell it back at the far "
        "rate on the tenor's forward value date (reversed for a negative notional); quoted in points through "
        "`fair_points`. The far date rolls as an FX forward's value date does; both rates must be positive.");
    cls.def(
        "__init__",
        [](FxSwap* self, nb::handle base, nb::handle quote, nb::handle notional, nb::handle near_rate,
           nb::handle far_rate, nb::handle trade_date, nb::handle tenor, nb::handle collateral) {
            const std::string_view b = extract_str(base, "base");
            const std::string_view q = extract_str(quote, "quote");
            const double n = float_arg(notional, "notional");
            const double near = float_arg(near_rate, "near_rate");
            const double far = float_arg(far_rate, "far_rate");
            // Unlike the forward, a swap takes no explicit value date: trade date and tenor are
            // both required, and the two exchange dates are derived from them.
            const Date trade = date_arg(trade_date, "trade_date");
            const std::string_view tenor_text = extract_str(tenor, "tenor");
            std::optional<std::string> posted;
            if (collateral.is_valid() && !collateral.is_none()) posted = std::string(extract_str(collateral, "collateral"));
            const auto base_ccy = unwrap(time::Currency::from_str(b));
            const auto quote_ccy = unwrap(time::Currency::from_str(q));
            const auto period = unwrap(time::Period::from_str(tenor_text));
            FxSwap swap = unwrap(FxSwap::from_tenor(base_ccy, quote_ccy, n, near, far, trade, period));
            if (posted) swap = swap.with_collateral(std::move(*posted));
            new (self) FxSwap(std::move(swap));
        },
        nb::arg("base").none(), nb::arg("quote").none(), nb::arg("notional").none(), nb::arg("near_rate").none(),
        nb::arg("far_rate").none(), nb::arg("trade_date").none(), nb::arg("tenor").none(),
        nb::arg("collateral").none() = nb::none(),
        nb::sig("def __init__(self, base: str, quote: str, notional: float, near_rate: float, far_rate: float, "
                "trade_date: datetime.date, tenor: str, collateral: str | None = None) -> None"));
    // The default reporting currency is read from the near leg; both legs share the pair.
    def_reported_value(
        cls, "report", [](const FxSwap& s) { return s.near().quote(); },
        "Near plus far leg, in `report` (the quote currency by default).", kRiskDoc, kNoCheck);
    // With outrights of 1.1000 near and 1.1112 far and a factor of 10000, the result is 0.0112 ·
    // 10000 = 112 points; a yen pair going from 149.50 to 148.90 with a factor of 100 gives -60.
    cls.def(
        "fair_points", [](const FxSwap& s, nb::handle ctx) { return unwrap(s.fair_points(context_arg(ctx))).value(); },
        nb::arg("ctx").none(), nb::sig("def fair_points(self, ctx: MarketContext) -> float"),
        "(F_far \u2212 F_near) \u00d7 the pair's points factor, both outrights from the spot and curves of `ctx`.");
    cls.def_prop_ro("base_ccy", [](const FxSwap& s) { return s.near().base().to_string(); }, "The base currency.");
    cls.def_prop_ro("quote_ccy", [](const FxSwap& s) { return s.near().quote().to_string(); }, "The quote currency.");
    cls.def_prop_ro("points_factor", [](const FxSwap& s) { return s.points_factor(); },
                    "The pair's swap-points factor (10000, or 100 for JPY pairs and EUR/HUF).");
    cls.def_prop_ro("near_value_date", [](const FxSwap& s) { return s.near().value_date(); }, "The near value date.");
    cls.def_prop_ro("far_value_date", [](const FxSwap& s) { return s.far().value_date(); }, "The far value date.");
    bind_summary(cls);
    finish_public_class(cls);
}

// Binds the option. Its strike is either a rate or a delta label, and that choice shapes the
// methods: a label is solved afresh against the surface of the context in use, and it must be
// turned into a rate before risk can be taken.
void bind_FxOption(nb::module_& m) {
    nb::class_<FxOption> cls(
        m, "FxOption",
        "A European FX vanilla: a call or put on the base currency against the quote currency, premium in the "
        "quote currency, priced by Garman\u2013Kohlhagen (Black-76 on the spot-anchored forward) through the pair's "
        "collateral-keyed discount curves and the surface pinned with `pin_fx_vols`. Each currency discounts on its "
        "curve under one collateral currency (the quote currency unless given). `strike` is a rate or a delta "
        "label (\"25d\", \"-25d\", \"atm_delta\") solved against the surface at every pricing.");
    cls.def(
        "__init__",
        [](FxOption* self, nb::handle base, nb::handle quote, nb::handle notional, nb::handle is_call,
           nb::handle expiry, nb::handle strike, nb::handle delivery, nb::handle collateral) {
            const std::string_view b = extract_str(base, "base");
            const std::string_view q = extract_str(quote, "quote");
            const double n = float_arg(notional, "notional");
            const bool call = extract_bool(is_call, "is_call");
            const Date exp = date_arg(expiry, "expiry");
            // A missing delivery is passed on as an empty optional, so the choice of date is left
            // to FxOption::create.
            const auto deliver = optional_date(delivery, "delivery");
            std::optional<std::string_view> posted;
            if (collateral.is_valid() && !collateral.is_none()) posted = extract_str(collateral, "collateral");
            const auto base_ccy = unwrap(time::Currency::from_str(b));
            const auto quote_ccy = unwrap(time::Currency::from_str(q));
            instruments::FxStrike k;
            std::optional<double> rate;
            // Text is kept unparsed as a label, so "1.10" in quotes is not read as a rate here.
            if (nb::isinstance<nb::str>(strike)) {
                k = std::string(extract_str(strike, "strike"));
            } else if (!strike.is_none() && (rate = number_value(strike))) {
                k = *rate;
            } else {
                raise_korvane("strike must be a float or a delta label string");
            }
            std::optional<time::Currency> collateral_ccy;
            if (posted) collateral_ccy = unwrap(time::Currency::from_str(*posted));
            new (self) FxOption(unwrap(FxOption::create(base_ccy, quote_ccy, n, call, exp, std::move(k), deliver,
                                                        collateral_ccy)));
        },
        nb::arg("base").none(), nb::arg("quote").none(), nb::arg("notional").none(), nb::arg("is_call").none(),
        nb::arg("expiry").none(), nb::arg("strike").none(), nb::arg("delivery").none() = nb::none(),
        nb::arg("collateral").none() = nb::none(),
        nb::sig("def __init__(self, base: str, quote: str, notional: float, is_call: bool, expiry: datetime.date, "
                "strike: float | str, delivery: datetime.date | None = None, collateral: str | None = None) -> "
                "None"));
    def_reported_value(
        cls, "report_ccy", [](const FxOption& o) { return o.quote(); },
        "The premium in `report_ccy` (the quote currency by default). From the expiry date to delivery, the "
        "position the exercise left: a forward at the strike when the pair's fixing stored for the expiry date "
        "(`FX-` + base + quote, or the inverse of the reversed pair's) is in the money, nothing otherwise. On the "
        "expiry date with no fixing stored yet the forward to delivery decides (the intrinsic value); after it a "
        "missing fixing is refused unless the context allows projected past resets. No vol surface is needed "
        "from the expiry date on (a label strike still solves on the day's surface on that date). Zero on and "
        "after delivery.",
        "The premium and its risk in one recorded pass (curve pillars, FX rates, delta-surface node vols; a SABR "
        "surface carries no vol rows). A delta-label strike is refused: fix it first with `resolve_strike`.",
        [](const FxOption& o) {
            // label() gives a null pointer for a rate strike, so such options pass. A label is
            // refused here, before the recording starts, with the text of the library's own
            // unresolved-strike error.
            if (const std::string* label = o.label()) {
                raise_korvane(
                    analytics::PositionError::with_text(analytics::PositionError::Kind::UnresolvedStrike, *label)
                        .display());
            }
        });
    cls.def(
        "diagnostics",
        [](const FxOption& o, nb::handle ctx) {
            const market::MarketContext context = context_arg(ctx);
            std::expected<instruments::FxOptionValuation, FxInstrumentError> record;
            {
                nb::gil_scoped_release release;
                record = o.diagnostics(context);
            }
            const auto r = unwrap(std::move(record));
            nb::dict out;
            // The dict is filled after the lock has been taken back, as creating Python objects
            // requires it.
            out["forward"] = r.forward;
            out["strike"] = r.strike;
            out["vol"] = r.vol;
            out["delta"] = r.delta;
            out["expiry_years"] = r.expiry_years;
            return out;
        },
        nb::arg("ctx").none(), nb::sig("def diagnostics(self, ctx: MarketContext) -> dict[str, float]"),
        "The numbers the premium is assembled from: forward, strike, vol, delta (under the surface's delta "
        "convention) and expiry_years (the surface's weighted time). From the expiry date on, the exercise's: vol "
        "and expiry_years 0, delta +1 or -1 when exercised (the forward it left), else 0.");
    cls.def(
        "implied_vol",
        [](const FxOption& o, nb::handle ctx, nb::handle premium) {
            const market::MarketContext context = context_arg(ctx);
            // The premium is converted before the lock is released. It covers the whole notional:
            // 0.012 of quote per unit on 1,000,000 of base is entered as 12,000.
            const double p = float_arg(premium, "premium");
            std::expected<double, FxInstrumentError> vol;
            {
                nb::gil_scoped_release release;
                vol = o.implied_vol(context, p);
            }
            return unwrap(std::move(vol));
        },
        nb::arg("ctx").none(), nb::arg("premium").none(),
        nb::sig("def implied_vol(self, ctx: MarketContext, premium: float) -> float"),
        "The flat vol that reprices `premium` (whole notional, quote currency) at the option's strike, by "
        "bisection over [1e-9, 5]; a premium no vol there reaches is refused, as is any from the expiry date on, "
        "when no vol enters the value.");
    cls.def(
        "resolve_strike",
        [](const FxOption& o, nb::handle ctx) {
            const market::MarketContext context = context_arg(ctx);
            // The release ends with the lambda, so the lock is back before unwrap. The returned
            // option carries a fixed rate, so pricing it in another context no longer solves the
            // label again; this is the step that makes risk_in available to a label-struck option.
            auto fixed = [&] {
                nb::gil_scoped_release release;
                return o.resolve_strike(context);
            }();
            return unwrap(std::move(fixed));
        },
        nb::arg("ctx").none(), nb::sig("def resolve_strike(self, ctx: MarketContext) -> FxOption"),
        "The same option struck at the rate its label solves to in `ctx`; an absolute-struck option unchanged.");
    cls.def_prop_ro("expiry", [](const FxOption& o) { return o.expiry(); }, "The option expiry.");
    cls.def_prop_ro("delivery", [](const FxOption& o) { return o.delivery(); }, "The settlement date.");
    bind_summary(cls);
    finish_public_class(cls);
}

}  // namespace zadezozad::py
