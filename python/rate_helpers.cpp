// The rate-helper classes: each constructor converts its arguments in
// signature order, builds one library helper (which refuses non-finite
// quotes and empty windows) and keeps it; the objects have no methods.

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "enumeration_classes.hpp"
#include "binders.hpp"
#include "calendars.hpp"
#include "calibration.hpp"
#include "core/debug_quote.hpp"
#include "core/number_text.hpp"
#include "calibration/basis_swap_helper.hpp"
#include "calibration/fx_swap_helper.hpp"
#include "calibration/money_market_helpers.hpp"
#include "calibration/par_rate_helpers.hpp"
#include "calibration/xccy_helpers.hpp"
#include "errors.hpp"
#include "indices.hpp"
#include "instruments/rates/swaps/basis_float_leg.hpp"
#include "leg_args.hpp"
#include "statics/calendars/lookup.hpp"
#include "static_args.hpp"
#include "statics/templates/template_registry.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "templates.hpp"
#include "tenor.hpp"
#include "value_args.hpp"

namespace nb = nanobind;

namespace zadezozad::py {

namespace {

using curves::QuotedMaturity;
using time::DayCountFraction;

template <HelperKind Kind, class Helper>
void hold(PyHelper<Kind>* self, Helper helper) {
    new (self) PyHelper<Kind>{std::make_shared<const Helper>(std::move(helper))};
}

QuotedMaturity quoted(const std::variant<Date, time::Period>& maturity) {
    if (const auto* date = std::get_if<Date>(&maturity)) return QuotedMaturity::date(*date);
    return QuotedMaturity::tenor(std::get<time::Period>(maturity));
}

DayCountFraction day_count_arg(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || obj.is_none()) raise_not_convertible(obj, name, "DayCountFraction");
    return vocab_arg<DayCountFraction>(obj, name);
}

time::Currency currency_text_arg(std::string_view code) { return unwrap(time::Currency::from_str(code)); }

// The cross-currency template a helper constructor was given, with the
// foreign currency and the other leg's currency.
struct ResolvedXccy {
    templates::XccySwapTemplate tpl;
    time::Currency foreign;
    time::Currency other;
};

ResolvedXccy resolve_xccy(nb::handle obj, std::string_view foreign, std::string_view caller) {
    std::optional<templates::XccySwapTemplate> tpl;
    if (holds_instance<PyProductTemplate>(obj)) {
        const auto& product = nb::cast<const PyProductTemplate&>(obj);
        auto found = templates::registry::lookup(product.code);
        if (found && *found) {
            if (const auto* xccy = std::get_if<templates::XccySwapTemplate>(&**found)) tpl = *xccy;
        }
        if (!tpl) {
            raise_korvane(fmt::format(
                "template {} is not a cross-currency swap template — {} takes an Xccy template or its registry code",
                core::debug_quote(product.code), caller));
        }
    } else if (PyUnicode_Check(obj.ptr())) {
        const std::string_view code = extract_str(obj, "template");
        auto found = unwrap(templates::registry::lookup(code));
        if (!found) raise_korvane(fmt::format("unknown template code: {}", core::debug_quote(code)));
        const auto* xccy = std::get_if<templates::XccySwapTemplate>(&*found);
        if (!xccy) {
            raise_korvane(fmt::format("template {} is not a cross-currency swap template — {} takes an Xccy code "
                                      "(e.g. \"EUR-USD-ESTR-SOFR-BASIS\")",
                                      core::debug_quote(code), caller));
        }
        tpl = *xccy;
    } else {
        raise_korvane(fmt::format("{} takes an xccy swap template or its registry code as the first argument", caller));
    }
    std::string_view other;
    if (foreign == tpl->first_leg.currency) {
        other = tpl->second_leg.currency;
    } else if (foreign == tpl->second_leg.currency) {
        other = tpl->first_leg.currency;
    } else {
        raise_korvane(fmt::format("foreign currency {} is on neither leg of template {} (legs are {}/{}, collateral {})",
                                  core::debug_quote(foreign), core::debug_quote(tpl->name), tpl->first_leg.currency,
                                  tpl->second_leg.currency, tpl->csa.currency));
    }
    const time::Currency foreign_ccy = currency_text_arg(foreign);
    const time::Currency other_ccy = currency_text_arg(other);
    return {std::move(*tpl), foreign_ccy, other_ccy};
}

// Both cross-currency classes share their constructor and from_legs.
template <HelperKind Kind, class Helper>
void bind_xccy_class(nb::module_& m, const char* name, const char* doc) {
    auto cls = helper_class<Kind>(m, name, doc);
    cls.def(
        "__init__",
        [name](PyHelper<Kind>* self, nb::handle tpl, nb::handle foreign_ccy, nb::handle reference_date,
               nb::handle maturity, nb::handle quote) {
            const std::string foreign(extract_str(foreign_ccy, "foreign_ccy"));
            const Date reference = date_arg(reference_date, "reference_date");
            const auto when = maturity_arg(maturity, "maturity");
            const double q = float_arg(quote, "quote");
            const ResolvedXccy resolved = resolve_xccy(tpl, foreign, name);
            const auto& t = resolved.tpl;
            auto terms =
                calibration::XccyHelperTerms::for_trade(t, resolved.foreign, resolved.other, reference, quoted(when), q);
            if (!terms) {
                raise_korvane(fmt::format("template {}: {}", core::debug_quote(t.name), terms.error().display()));
            }
            hold(self, Helper(std::move(*terms)));
        },
        nb::arg("template").none(), nb::arg("foreign_ccy").none(), nb::arg("reference_date").none(),
        nb::arg("maturity").none(), nb::arg("quote").none(),
        nb::sig("def __init__(self, template: ProductTemplate[CrossCurrencySwap] | zadezozad._Template | str, "
                "foreign_ccy: str, reference_date: datetime.date, maturity: datetime.date | Tenor | str, quote: "
                "float) -> None"));
    cls.def_static(
        "from_legs",
        [](nb::handle foreign_ccy, nb::handle collateral_ccy, nb::handle leg1, nb::handle leg2, nb::handle quote) {
            const std::string_view foreign = extract_str(foreign_ccy, "foreign_ccy");
            const std::string_view collateral = extract_str(collateral_ccy, "collateral_ccy");
            if (!holds_instance<calibration::XccyLegSpec>(leg1)) raise_not_convertible(leg1, "leg1", "XccyLegSpec");
            if (!holds_instance<calibration::XccyLegSpec>(leg2)) raise_not_convertible(leg2, "leg2", "XccyLegSpec");
            const double q = float_arg(quote, "quote");
            const time::Currency f = currency_text_arg(foreign);
            const time::Currency c = currency_text_arg(collateral);
            const auto& spec1 = nb::cast<const calibration::XccyLegSpec&>(leg1);
            const auto& spec2 = nb::cast<const calibration::XccyLegSpec&>(leg2);
            // Explicit legs carry no trade date: the outright grows from the
            // initial exchange, the first date of the foreign leg.
            const auto& foreign_leg = spec1.currency == f.code() ? spec1 : spec2;
            const Date start = foreign_leg.dates.empty() ? Date() : foreign_leg.dates.front();
            auto terms = calibration::XccyHelperTerms::from_legs(f, c, start, spec1, spec2, q);
            if (!terms) raise_korvane(terms.error().display());
            terms->spot_date = start;
            auto* made = new PyHelper<Kind>{std::make_shared<const Helper>(std::move(*terms))};
            return nb::cast(made, nb::rv_policy::take_ownership);
        },
        nb::arg("foreign_ccy").none(), nb::arg("collateral_ccy").none(), nb::arg("leg1").none(),
        nb::arg("leg2").none(), nb::arg("quote").none(),
        nb::sig(fmt::format("def from_legs(foreign_ccy: str, collateral_ccy: str, leg1: XccyLegSpec, leg2: "
                            "XccyLegSpec, quote: float) -> {}",
                            name)
                    .c_str()),
        "A helper over two explicitly described legs.");
    finish_public_class(cls);
}

// Boundary dates: at least two, strictly ascending.
const std::vector<Date>& leg_schedule(std::string_view name, const std::vector<Date>& dates) {
    if (dates.size() < 2) {
        raise_korvane(fmt::format("{} needs at least two boundary dates; got {}", name, dates.size()));
    }
    for (std::size_t i = 1; i < dates.size(); ++i) {
        if (!(dates[i - 1] < dates[i])) {
            raise_korvane(fmt::format("{} boundaries must be strictly ascending; {} does not follow {}", name,
                                      dates[i].to_string(), dates[i - 1].to_string()));
        }
    }
    return dates;
}

std::optional<std::int32_t> lag_arg(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || obj.is_none()) return std::nullopt;
    return static_cast<std::int32_t>(integer_arg(obj, name, INT32_MIN, INT32_MAX));
}

calendars::CalendarHandle payment_calendar_arg(nb::handle obj) {
    if (!obj.is_valid() || obj.is_none()) return weekends_only();
    if (holds_instance<PyCalendar>(obj)) return nb::cast<const PyCalendar&>(obj).handle;
    if (PyUnicode_Check(obj.ptr())) {
        const std::string_view code = extract_str(obj, "payment_calendar");
        auto found = calendars::lookup::lookup(code);
        if (!found) {
            raise_korvane(fmt::format("unknown business center {}: {}", core::debug_quote(code),
                                      found.error().display()));
        }
        return *found;
    }
    raise_korvane("payment_calendar must be a Calendar or a center code string");
}

std::optional<cashflows::DateLag> payment_lag(std::optional<std::int32_t> days, const calendars::CalendarHandle& cal) {
    if (!days || *days == 0) return std::nullopt;
    return cashflows::DateLag{cal, *days, time::BusinessDayConvention::Following, cashflows::LagUnit::BusinessDays};
}

// Swap and OIS helpers: a tenor runs from the template's spot date, a date
// is the maturity as given.
template <HelperKind Kind, class Helper, class Template, class FromTenor, class FromDate>
void bind_par_class(nb::module_& m, const char* name, const char* template_class, const char* doc,
                    FromTenor from_tenor, FromDate from_date) {
    auto cls = helper_class<Kind>(m, name, doc);
    cls.def(
        "__init__",
        [template_class, from_tenor, from_date](PyHelper<Kind>* self, nb::handle tpl, nb::handle reference_date,
                                                nb::handle termination, nb::handle quote) {
            if (!holds_instance<Template>(tpl)) raise_not_convertible(tpl, "template", template_class);
            const Date reference = date_arg(reference_date, "reference_date");
            const auto when = maturity_arg(termination, "termination");
            const double q = float_arg(quote, "quote");
            const auto& t = nb::cast<const Template&>(tpl).value;
            if (const auto* tenor = std::get_if<time::Period>(&when)) {
                hold(self, unwrap(from_tenor(t, reference, *tenor, q)));
            } else {
                hold(self, unwrap(from_date(t, reference, std::get<Date>(when), q)));
            }
        },
        nb::arg("template").none(), nb::arg("reference_date").none(), nb::arg("termination").none(),
        nb::arg("quote").none(),
        nb::sig(fmt::format("def __init__(self, template: {}, reference_date: datetime.date, termination: "
                            "datetime.date | Tenor | str, quote: float) -> None",
                            template_class)
                    .c_str()));
    finish_public_class(cls);
}

}  // namespace

void bind_OisRateHelper(nb::module_& m) {
    using calibration::OisRateHelper;
    bind_par_class<HelperKind::Ois, OisRateHelper, PyOisTemplate>(
        m, "OisRateHelper", "OisTemplate",
        "OisRateHelper(template, reference_date, termination, quote)\n--\n\n"
        "A par overnight indexed swap on an OIS template, quoted at its fixed rate; pins the discount curve "
        "(self-discounting). A tenor runs from the template's spot date.",
        [](const auto& t, Date reference, time::Period tenor, double q) {
            return OisRateHelper::from_tenor(t, reference, tenor, q);
        },
        [](const auto& t, Date reference, Date end, double q) { return OisRateHelper::from_ois(t, reference, end, q); });
}

void bind_SwapRateHelper(nb::module_& m) {
    using calibration::SwapRateHelper;
    bind_par_class<HelperKind::Swap, SwapRateHelper, PySwapTemplate>(
        m, "SwapRateHelper", "SwapTemplate",
        "SwapRateHelper(template, reference_date, termination, quote)\n--\n\n"
        "A par fixed-versus-term-index swap on a swap template, quoted at its fixed rate; pins the forward curve "
        "of the template's index. A tenor runs from the template's spot date.",
        [](const auto& t, Date reference, time::Period tenor, double q) {
            return SwapRateHelper::from_tenor(t, reference, tenor, false, q);
        },
        [](const auto& t, Date reference, Date end, double q) {
            return SwapRateHelper::build(t, reference, end, false, q);
        });
}

void bind_LegRateHelper(nb::module_& m) {
    auto cls = helper_class<HelperKind::Leg>(
        m, "LegRateHelper",
        "LegRateHelper(quote, fixed_schedule, float_schedule, index, fixed_day_count, float_day_count=None, "
        "fixed_payment_lag=None, float_payment_lag=None, payment_calendar=None)\n--\n\n"
        "A par fixed-versus-floating swap on explicit boundary dates: an overnight index pins the discount curve, "
        "a term index its forward curve. Payment lags count business days of `payment_calendar` (weekends only "
        "when None), rolled Following.");
    cls.def(
        "__init__",
        [](PyHelper<HelperKind::Leg>* self, nb::handle quote, nb::handle fixed_schedule, nb::handle float_schedule,
           nb::handle index, nb::handle fixed_day_count, nb::handle float_day_count, nb::handle fixed_payment_lag,
           nb::handle float_payment_lag, nb::handle payment_calendar) {
            const double q = float_arg(quote, "quote");
            std::vector<Date> fixed_dates = dates_arg(fixed_schedule, "fixed_schedule");
            std::vector<Date> float_dates = dates_arg(float_schedule, "float_schedule");
            const DayCountFraction fixed_dc = day_count_arg(fixed_day_count, "fixed_day_count");
            const auto float_dc = optional_vocab_arg<DayCountFraction>(float_day_count, "float_day_count");
            const auto fixed_lag = lag_arg(fixed_payment_lag, "fixed_payment_lag");
            const auto float_lag = lag_arg(float_payment_lag, "float_payment_lag");
            leg_schedule("fixed_schedule", fixed_dates);
            leg_schedule("float_schedule", float_dates);
            IndexConvention convention;
            if (holds_instance<IndexConvention>(index)) {
                convention = nb::cast<const IndexConvention&>(index);
            } else if (PyUnicode_Check(index.ptr())) {
                convention = index_convention_of(extract_str(index, "index"));
            } else {
                raise_korvane("index must be an IndexConvention or a registry code string");
            }
            const calendars::CalendarHandle calendar = payment_calendar_arg(payment_calendar);
            const DayCountFraction index_dc = std::visit([](const auto& i) { return i.day_count; }, convention.index);
            calibration::LegRateHelper::Legs legs{std::move(fixed_dates), std::move(float_dates), fixed_dc,
                                             float_dc.value_or(index_dc), payment_lag(fixed_lag, calendar),
                                             payment_lag(float_lag, calendar)};
            if (const auto* overnight = std::get_if<indices::OvernightIndex>(&convention.index)) {
                hold(self, unwrap(calibration::LegRateHelper::from_overnight_legs(std::move(legs), *overnight, q)));
            } else {
                hold(self, unwrap(calibration::LegRateHelper::from_ibor_legs(
                               std::move(legs), std::get<indices::IborIndex>(convention.index), q)));
            }
        },
        nb::arg("quote").none(), nb::arg("fixed_schedule").none(), nb::arg("float_schedule").none(),
        nb::arg("index").none(), nb::arg("fixed_day_count").none(), nb::arg("float_day_count").none() = nb::none(),
        nb::arg("fixed_payment_lag").none() = nb::none(), nb::arg("float_payment_lag").none() = nb::none(),
        nb::arg("payment_calendar").none() = nb::none(),
        nb::sig("def __init__(self, quote: float, fixed_schedule: collections.abc.Sequence[datetime.date], "
                "float_schedule: collections.abc.Sequence[datetime.date], index: IndexConvention | str, "
                "fixed_day_count: DayCountFraction | str, float_day_count: DayCountFraction | str | None = None, "
                "fixed_payment_lag: int | None = None, float_payment_lag: int | None = None, payment_calendar: "
                "Calendar | str | None = None) -> None"));
    finish_public_class(cls);
}

void bind_BasisSwapHelper(nb::module_& m) {
    auto cls = helper_class<HelperKind::BasisSwap>(
        m, "BasisSwapHelper",
        "BasisSwapHelper(spread_index, base_index, receive_schedule, pay_schedule, notional, day_count, quote, "
        "base_day_count=None)\n--\n\n"
        "A tenor basis swap: the spread leg receives `spread_index` plus the quoted spread, the base leg pays "
        "`base_index`. Pins the spread index's forward curve, reading the base index's curve (a peer, or solved "
        "alongside). Index texts are codes or names one index carries.");
    cls.def(
        "__init__",
        [](PyHelper<HelperKind::BasisSwap>* self, nb::handle spread_index, nb::handle base_index,
           nb::handle receive_schedule, nb::handle pay_schedule, nb::handle notional, nb::handle day_count,
           nb::handle quote, nb::handle base_day_count) {
            const std::string_view spread_name = extract_str(spread_index, "spread_index");
            const std::string_view base_name = extract_str(base_index, "base_index");
            std::vector<Date> receive = dates_arg(receive_schedule, "receive_schedule");
            std::vector<Date> pay = dates_arg(pay_schedule, "pay_schedule");
            const double n = float_arg(notional, "notional");
            const DayCountFraction dc = day_count_arg(day_count, "day_count");
            const double q = float_arg(quote, "quote");
            const DayCountFraction base_dc =
                optional_vocab_arg<DayCountFraction>(base_day_count, "base_day_count").value_or(dc);
            auto spread_leg = unwrap(instruments::basis_leg_from_name(spread_name, std::move(receive), dc));
            auto base_leg = unwrap(instruments::basis_leg_from_name(base_name, std::move(pay), base_dc));
            hold(self, unwrap(calibration::BasisSwapHelper::from_legs(spread_leg, base_leg, n, q)));
        },
        nb::arg("spread_index").none(), nb::arg("base_index").none(), nb::arg("receive_schedule").none(),
        nb::arg("pay_schedule").none(), nb::arg("notional").none(), nb::arg("day_count").none(),
        nb::arg("quote").none(), nb::arg("base_day_count").none() = nb::none(),
        nb::sig("def __init__(self, spread_index: str, base_index: str, receive_schedule: "
                "collections.abc.Sequence[datetime.date], pay_schedule: collections.abc.Sequence[datetime.date], "
                "notional: float, day_count: DayCountFraction | str, quote: float, base_day_count: DayCountFraction "
                "| str | None = None) -> None"));
    finish_public_class(cls);
}

void bind_DepositRateHelper(nb::module_& m) {
    auto cls = helper_class<HelperKind::Deposit>(
        m, "DepositRateHelper",
        "DepositRateHelper(reference_date, maturity, quote, day_count, calendar=None)\n--\n\n"
        "A money-market deposit from the reference date to `maturity` (a date, or a tenor rolled forward over "
        "weekends), quoted as a simple rate; pins the discount curve.");
    cls.def(
        "__init__",
        [](PyHelper<HelperKind::Deposit>* self, nb::handle reference_date, nb::handle maturity, nb::handle quote,
           nb::handle day_count, nb::handle calendar) {
            const Date reference = date_arg(reference_date, "reference_date");
            const auto when = maturity_arg(maturity, "maturity");
            const double q = float_arg(quote, "quote");
            const DayCountFraction dc = day_count_arg(day_count, "day_count");
            calendars::CalendarHandle handle;
            if (calendar.is_valid() && !calendar.is_none()) handle = calendar_arg(calendar, "calendar");
            hold(self, unwrap(calibration::DepositRateHelper::create(reference, quoted(when), q, dc, std::move(handle))));
        },
        nb::arg("reference_date").none(), nb::arg("maturity").none(), nb::arg("quote").none(),
        nb::arg("day_count").none(), nb::arg("calendar").none() = nb::none(),
        nb::sig("def __init__(self, reference_date: datetime.date, maturity: datetime.date | Tenor | str, quote: "
                "float, day_count: DayCountFraction | str, calendar: Calendar | None = None) -> None"));
    finish_public_class(cls);
}

void bind_FuturesRateHelper(nb::module_& m) {
    auto cls = helper_class<HelperKind::Futures>(
        m, "FuturesRateHelper",
        "FuturesRateHelper(start, end, price, convexity_adjustment=0.0, day_count=None, index=None)\n--\n\n"
        "A rate future over [start, end] quoted as a price (100 - rate in percent); the curve fits the simple "
        "forward (100 - price)/100 - convexity adjustment. Pins the discount curve, or with `index` (a code or "
        "the index's own name) that index's projection curve. A contract whose period started before the "
        "reference date fits the rate it settles on, as the product values it: it needs its `index` and reads "
        "the calibration's fixings (`with_fixings`), each elapsed print stored (a calibration given none reads an "
        "empty store: only a window with no elapsed publication day calibrates); a term contract whose fixing is "
        "stored pins no curve and is refused.");
    cls.def(
        "__init__",
        [](PyHelper<HelperKind::Futures>* self, nb::handle start, nb::handle end, nb::handle price,
           nb::handle convexity_adjustment, nb::handle day_count, nb::handle index) {
            const Date s = date_arg(start, "start");
            const Date e = date_arg(end, "end");
            const double p = float_arg(price, "price");
            const double adjustment =
                convexity_adjustment.is_valid() ? float_arg(convexity_adjustment, "convexity_adjustment") : 0.0;
            const DayCountFraction dc = day_count.is_valid() && !day_count.is_none()
                                            ? vocab_arg<DayCountFraction>(day_count, "day_count")
                                            : DayCountFraction(DayCountFraction::Act360);
            std::optional<std::string> settles_on;
            if (index.is_valid() && !index.is_none()) settles_on = index_key_arg(index, "index");
            hold(self, unwrap(calibration::FuturesRateHelper::create(s, e, p, dc, adjustment, std::move(settles_on))));
        },
        nb::arg("start").none(), nb::arg("end").none(), nb::arg("price").none(),
        nb::arg("convexity_adjustment").none() = 0.0, nb::arg("day_count").none() = nb::none(),
        nb::arg("index").none() = nb::none(),
        nb::sig("def __init__(self, start: datetime.date, end: datetime.date, price: float, convexity_adjustment: "
                "float = 0.0, day_count: DayCountFraction | str | None = None, index: str | None = None) -> None"));
    finish_public_class(cls);
}

void bind_RateForwardHelper(nb::module_& m) {
    auto cls = helper_class<HelperKind::RateForward>(
        m, "RateForwardHelper",
        "RateForwardHelper(index_name, start, end, quote, day_count)\n--\n\n"
        "A forward-rate agreement over [start, end] on `index_name`'s forward curve (a code or the index's own "
        "name, keyed as the index's fixings are). A window starting before the calibration's reference date is "
        "refused before the solve.");
    cls.def(
        "__init__",
        [](PyHelper<HelperKind::RateForward>* self, nb::handle index_name, nb::handle start, nb::handle end,
           nb::handle quote, nb::handle day_count) {
            const std::string index = index_key_arg(index_name, "index_name");
            const Date s = date_arg(start, "start");
            const Date e = date_arg(end, "end");
            const double q = float_arg(quote, "quote");
            const DayCountFraction dc = day_count_arg(day_count, "day_count");
            hold(self, unwrap(calibration::RateForwardHelper::create(index, s, e, dc, q)));
        },
        nb::arg("index_name").none(), nb::arg("start").none(), nb::arg("end").none(), nb::arg("quote").none(),
        nb::arg("day_count").none(),
        nb::sig("def __init__(self, index_name: str, start: datetime.date, end: datetime.date, quote: float, "
                "day_count: DayCountFraction | str) -> None"));
    finish_public_class(cls);
}

void bind_TurnRateHelper(nb::module_& m) {
    auto cls = helper_class<HelperKind::Turn>(
        m, "TurnRateHelper",
        "TurnRateHelper(start, turn, quote, day_count)\n--\n\n"
        "A year- or quarter-end turn: the simple rate over [start, turn] on the discount curve, pinning the turn "
        "date. The curve holds that rate on the turn's own days: its start is a node derived from the pillars "
        "around it, so the days before the turn run at the level of the days after it up to the next pillar "
        "(past a last turn, at the level of the segment before it). Any number of turns may share a segment; a "
        "turn may end on another helper's pillar date (an OIS paying on the turn's end): the turn then fixes the "
        "drop over its own days and that helper the rest of the segment, and its quote is solved at the turn's "
        "start (or the start of the turns running into it back to back): its par-risk rows, Jacobian column and "
        "quote identity carry that date, so that no two quotes share one. It needs a log-linear curve, and a window "
        "holding another pillar is refused. A window starting before the calibration's reference date is refused "
        "before the solve. In quote rows (`calibrate_curves`) a turn is the row (\"Turn\", \"\", start, rate), "
        "e.g. (\"Turn\", \"\", \"2026-12-31\", 0.055): an empty curve id and the window's start date.");
    cls.def(
        "__init__",
        [](PyHelper<HelperKind::Turn>* self, nb::handle start, nb::handle turn, nb::handle quote,
           nb::handle day_count) {
            const Date s = date_arg(start, "start");
            const Date t = date_arg(turn, "turn");
            const double q = float_arg(quote, "quote");
            const DayCountFraction dc = day_count_arg(day_count, "day_count");
            hold(self, unwrap(calibration::TurnRateHelper::create(s, t, q, dc)));
        },
        nb::arg("start").none(), nb::arg("turn").none(), nb::arg("quote").none(), nb::arg("day_count").none(),
        nb::sig("def __init__(self, start: datetime.date, turn: datetime.date, quote: float, day_count: "
                "DayCountFraction | str) -> None"));
    finish_public_class(cls);
}

void bind_FxSwapHelper(nb::module_& m) {
    auto cls = helper_class<HelperKind::FxSwap>(
        m, "FxSwapHelper",
        "FxSwapHelper(template, reference_date, maturity, quote)\n--\n\n"
        "An FX forward outright (collateral units per foreign unit) that pins the foreign currency's discount "
        "curve under the collateral currency. The maturity is a date, or a tenor: the far value date of the FX swap "
        "traded on the reference date for it (spot plus the tenor, as `FxSwap` dates it); the outright grows from "
        "the pair's spot date.");
    cls.def(
        "__init__",
        [](PyHelper<HelperKind::FxSwap>* self, nb::handle tpl, nb::handle reference_date, nb::handle maturity,
           nb::handle quote) {
            const Date reference = date_arg(reference_date, "reference_date");
            const auto when = maturity_arg(maturity, "maturity");
            const double q = float_arg(quote, "quote");
            templates::FxSwapTemplate t;
            if (holds_instance<PyFxSwapTemplate>(tpl)) {
                t = nb::cast<const PyFxSwapTemplate&>(tpl).value;
            } else if (PyUnicode_Check(tpl.ptr())) {
                const std::string_view code = extract_str(tpl, "template");
                auto found = unwrap(templates::registry::lookup(code));
                if (!found) raise_korvane(fmt::format("unknown template code: {}", core::debug_quote(code)));
                const auto* fx = std::get_if<templates::FxSwapTemplate>(&*found);
                if (!fx) {
                    raise_korvane(fmt::format("template {} is not an FX-swap template — FxSwapHelper takes an FxSwap "
                                              "code (e.g. \"TRY-USD-FXSWAP\")",
                                              core::debug_quote(code)));
                }
                t = *fx;
            } else {
                raise_korvane("FxSwapHelper takes an FxSwapTemplate or its registry code as the first argument");
            }
            const time::Currency foreign = currency_text_arg(t.foreign_ccy);
            const time::Currency collateral = currency_text_arg(t.collateral_ccy);
            const Date pillar = unwrap(calibration::fx_swap_pillar(foreign, collateral, reference, quoted(when)));
            hold(self, unwrap(calibration::FxSwapHelper::create(foreign, collateral, reference, pillar, quoted(when), q)));
        },
        nb::arg("template").none(), nb::arg("reference_date").none(), nb::arg("maturity").none(),
        nb::arg("quote").none(),
        nb::sig("def __init__(self, template: FxSwapTemplate | str, reference_date: datetime.date, maturity: "
                "datetime.date | Tenor | str, quote: float) -> None"));
    cls.def("__repr__", [](const PyHelper<HelperKind::FxSwap>& self) {
        const auto* fx = dynamic_cast<const calibration::FxSwapHelper*>(self.helper.get());
        if (fx == nullptr) return std::string("FxSwapHelper()");
        return fmt::format("FxSwapHelper({}/{}, to {}, outright {})", fx->foreign().code(), fx->collateral().code(),
                           fx->pillar_date().to_string(), core::plain_decimal(fx->quote().value()));
    });
    cls.def_static(
        "from_pair",
        [](nb::handle foreign, nb::handle collateral, nb::handle pillar, nb::handle quote, nb::handle reference_date) {
            if (!holds_instance<time::Currency>(foreign)) raise_not_convertible(foreign, "foreign", "Currency");
            if (!holds_instance<time::Currency>(collateral)) {
                raise_not_convertible(collateral, "collateral", "Currency");
            }
            const Date date = date_arg(pillar, "pillar");
            const double q = float_arg(quote, "quote");
            const auto f = nb::cast<time::Currency>(foreign);
            const auto c = nb::cast<time::Currency>(collateral);
            // The outright grows from the pair's spot date, which the trade
            // date fixes.
            if (!reference_date.is_valid() || reference_date.is_none()) {
                raise_korvane("FxSwapHelper.from_pair needs reference_date=, the trade date whose spot date the "
                              "outright grows from");
            }
            const Date reference = date_arg(reference_date, "reference_date");
            auto helper = unwrap(calibration::FxSwapHelper::create(f, c, reference, date, QuotedMaturity::date(date), q));
            auto* made = new PyHelper<HelperKind::FxSwap>{std::make_shared<const calibration::FxSwapHelper>(helper)};
            return nb::cast(made, nb::rv_policy::take_ownership);
        },
        nb::arg("foreign").none(), nb::arg("collateral").none(), nb::arg("pillar").none(), nb::arg("quote").none(),
        nb::kw_only(), nb::arg("reference_date").none() = nb::none(),
        nb::sig("def from_pair(foreign: Currency, collateral: Currency, pillar: datetime.date, quote: float, *, "
                "reference_date: datetime.date | None = None) -> FxSwapHelper"),
        "A helper for a pair without a registry template: an explicit currency pair and pillar date, the outright "
        "growing from the pair's spot date for the trade date `reference_date` (required).");
    finish_public_class(cls);
}

void bind_XccyLegSpec(nb::module_& m) {
    nb::class_<calibration::XccyLegSpec> cls(
        m, "XccyLegSpec",
        "XccyLegSpec(currency, dates, day_count, fixed=False, quoted=False, mtm_variable=False)\n--\n\n"
        "One leg of a cross-currency swap: its currency, its schedule (initial exchange first, final exchange "
        "last), its day count and whether it is fixed, carries the quote and resets its notional to the forward "
        "FX. Checked when a helper takes it.");
    cls.def(
        "__init__",
        [](calibration::XccyLegSpec* self, nb::handle currency, nb::handle dates, nb::handle day_count, nb::handle fixed,
           nb::handle quoted_leg, nb::handle mtm_variable) {
            std::string code(extract_str(currency, "currency"));
            std::vector<Date> schedule = dates_arg(dates, "dates");
            const DayCountFraction dc = day_count_arg(day_count, "day_count");
            const bool is_fixed = fixed.is_valid() ? extract_bool(fixed, "fixed") : false;
            const bool is_quoted = quoted_leg.is_valid() ? extract_bool(quoted_leg, "quoted") : false;
            const bool mtm = mtm_variable.is_valid() ? extract_bool(mtm_variable, "mtm_variable") : false;
            new (self) calibration::XccyLegSpec{std::move(code), std::move(schedule), is_fixed, is_quoted, mtm, dc};
        },
        nb::arg("currency").none(), nb::arg("dates").none(), nb::arg("day_count").none(),
        nb::arg("fixed").none() = false, nb::arg("quoted").none() = false, nb::arg("mtm_variable").none() = false,
        nb::sig("def __init__(self, currency: str, dates: collections.abc.Sequence[datetime.date], day_count: "
                "DayCountFraction | str, fixed: bool = False, quoted: bool = False, mtm_variable: bool = False) -> "
                "None"));
    finish_public_class(cls);
}

void bind_XccyBasisHelper(nb::module_& m) {
    bind_xccy_class<HelperKind::XccyBasis, calibration::XccyBasisHelper>(
        m, "XccyBasisHelper",
        "XccyBasisHelper(template, foreign_ccy, reference_date, maturity, quote)\n--\n\n"
        "A cross-currency basis swap that pins the multiplicative FX basis of the foreign currency under the "
        "collateral currency: foreign flows discount on the foreign currency's own curve times the solved curve. "
        "Needs both discount curves as peers and the FX spot. The swap starts on spot and ends `maturity` after it, as "
        "the product builder dates the same template and tenor.");
}

void bind_FixedFloatXccyHelper(nb::module_& m) {
    bind_xccy_class<HelperKind::FixedFloatXccy, calibration::FixedFloatXccyHelper>(
        m, "FixedFloatXccyHelper",
        "FixedFloatXccyHelper(template, foreign_ccy, reference_date, maturity, quote)\n--\n\n"
        "A fixed-versus-float cross-currency swap that pins the foreign currency's discount curve under the "
        "collateral currency directly. Needs the collateral discount curve as a peer and the FX spot. The swap starts on "
        "spot and ends `maturity` after it, as the product builder dates the same template and tenor.");
}

}  // namespace zadezozad::py
