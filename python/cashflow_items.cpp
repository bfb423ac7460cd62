// The ten cashflow item classes: one dated cashflow each, built once and
// read only by CustomLeg, which copies the wrapped cashflow out.

#include "cashflow_items.hpp"

#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "enumeration_classes.hpp"
#include "binders.hpp"
#include "statics/time/accrual_compounding.hpp"
#include "cashflows/any_cashflow.hpp"
#include "cashflows/fixing_method.hpp"
#include "cashflows/overnight_coupon_rate.hpp"
#include "cashflows/overnight_leg.hpp"
#include "convert.hpp"
#include "core/debug_f64.hpp"
#include "core/debug_quote.hpp"
#include "core/decimal_rate.hpp"
#include "errors.hpp"
#include "leg_args.hpp"
#include "statics/indices/ibor_index.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/time/day_count_fraction.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {
namespace {

using cashflows::AnyCashflow;

// One class per library variant; the object keeps the currency text as given.
template <class Variant>
struct PyItem {
    // Held as the common variant type rather than as Variant, so that item_cashflow can return the
    // same type whichever class the object has.
    AnyCashflow flow;
    // Only for display: the parsed code lives inside `flow`, and place() sets both from the same
    // argument.
    std::string currency;
};

// An overnight coupon observes at most a century of days: the grid is built
// day by day where the coupon is made.
constexpr std::int64_t kMaxOvernightAccrualDays = 36'525;

// Being noreturn lets callers test a failed result, call this, and then use the value without an
// else branch.
[[noreturn]] void raise_value_error(const std::string& text) { throw nb::value_error(text.c_str()); }

// Numbers that are not finite never enter an item.
double finite_number(nb::handle obj, std::string_view name) {
    const double value = number_arg(obj, name);
    // Refuses NaN as well as both infinities. This has to come before any range check, because NaN
    // compares false with everything and would pass tests such as `value == 0.0` or `rate <=
    // -1.0`.
    if (!std::isfinite(value)) {
        raise_value_error(fmt::format("{} must be a finite number, got {}", name, core::debug_f64(value)));
    }
    return value;
}

// A coupon's spread is a decimal rate, as a leg's is.
double spread_arg(nb::handle obj) {
    const double value = finite_number(obj, "spread");
    // The finiteness check has already raised ValueError for NaN or infinity; a refusal here goes
    // out through raise_korvane instead, so the two failures take different error paths.
    if (auto refusal = core::percent_rate_refusal("spread", value)) raise_korvane(*refusal);
    return value;
}

double base_level_arg(nb::handle obj) {
    const double value = finite_number(obj, "base_level");
    // An exact comparison is enough, and it also catches -0.0, which compares equal to 0.0.
    if (value == 0.0) raise_value_error("base_level must not be zero: index ratios divide by it");
    return value;
}

time::DayCountFraction day_count_arg(nb::handle obj) { return vocab_arg<time::DayCountFraction>(obj, "day_count"); }

// Returns a reference into the Python object, valid only while that object lives. Callers assign
// from it at once and must not keep the reference itself.
const indices::PriceIndex& price_index_arg(nb::handle obj) {
    // The type is tested before the cast so that a wrong object is reported with the argument name
    // and the expected class.
    if (!holds_instance<PyPriceIndex>(obj)) raise_not_convertible(obj, "index", "PriceIndex");
    return nb::cast<const PyPriceIndex&>(obj).index;
}

// The pointer shares ownership of the curve, so a coupon keeps it alive even after the Python
// InflationCurve object is gone.
std::shared_ptr<const curves::InflationCurve> inflation_curve_arg(nb::handle obj) {
    if (!holds_instance<PyInflationCurve>(obj)) raise_not_convertible(obj, "curve", "InflationCurve");
    return nb::cast<const PyInflationCurve&>(obj).curve;
}

// The currency check every item makes after its other arguments.
std::pair<std::string, time::Currency> currency_arg(nb::handle obj) {
    // Owns a copy of the text, because it is needed three times: for parsing, for the error
    // message and as the item's displayed currency.
    std::string text(extract_str(obj, "currency"));
    auto currency = time::Currency::from_str(text);
    if (!currency) {
        raise_value_error(fmt::format("invalid currency {}: {}", core::debug_quote(text), currency.error().display()));
    }
    return {std::move(text), *currency};
}

// The key a rate coupon reads fixings and finds its projection curve under:
// the canonical fixing key of its index text, so every spelling of an index
// meets the same series and the same `forwards` entry. A name that several
// indices share is refused, since it could mean any of them.
std::string rate_index_key(std::string_view text) {
    auto key = indices::registry::unambiguous_fixing_key(text);
    if (!key) raise_value_error(key.error().display());
    return std::move(*key);
}

// The payment date, accrual period and notional every coupon takes first.
template <class Coupon>
void read_accrual(Coupon& c, nb::handle payment, nb::handle accrual_start, nb::handle accrual_end,
                  nb::handle notional) {
    // Arguments are read in signature order, so when several are bad the error names the first.
    // The two accrual dates must be set here, since some coupons' own readers use them.
    c.payment = date_value(payment, "payment");
    c.accrual_start = date_value(accrual_start, "accrual_start");
    c.accrual_end = date_value(accrual_end, "accrual_end");
    c.notional = finite_number(notional, "notional");
}

// The currency check, last, then the item built in place.
template <class Variant>
void place(PyItem<Variant>* self, Variant flow, nb::handle currency) {
    // Everything that can refuse the currency happens before the object is built. A throw here
    // leaves `self` unconstructed, with nothing to destroy.
    auto [text, code] = currency_arg(currency);
    flow.currency = code;
    // nanobind passes `__init__` raw storage for the object, so it is constructed with placement
    // new; assigning to `*self` would act on an object that does not exist yet. The concrete
    // variant converts to AnyCashflow here.
    new (self) PyItem<Variant>{std::move(flow), std::move(text)};
}

// Registers the class with the two read-only properties that all items share and returns it,
// leaving the caller to add `__init__`. The payment date is read through the common variant, so no
// item class needs a getter of its own.
template <class Variant>
nb::class_<PyItem<Variant>> item_class(nb::module_& m, const char* name, const char* doc) {
    using Item = PyItem<Variant>;
    nb::class_<Item> cls(m, name, doc);
    cls.def_prop_ro("currency", [](const Item& item) { return item.currency; });
    cls.def_prop_ro("payment_date", [](const Item& item) { return cashflows::payment_date(item.flow); });
    return cls;
}

constexpr const char* kItemNote =
    " Built once and read-only; a CustomLeg copies it. Numbers must be finite; the currency must be three "
    "upper-case letters (ValueError otherwise).";

// The signature followed by `--` and a blank line is the form CPython splits off a type's
// docstring as `__text_signature__`. It does so only when the signature starts with the class
// name, so keep that spelling exact.
std::string item_doc(std::string_view signature, std::string_view what) {
    return fmt::format("{}\n--\n\n{}{}", signature, what, kItemNote);
}

// Dates the period from `start` to the end the index itself gives, and measures it with the
// index's day count. Both may differ from the coupon's accrual end and day count, which still
// govern the payment. An end that cannot be dated raises ValueError naming the index.
cashflows::FixingPeriod term_fixing_period(const indices::IborIndex& index, Date start) {
    auto end = indices::fixing_period_end(index, start);
    if (!end) {
        raise_value_error(fmt::format("fixing period of {} cannot be dated: {}", index.name, end.error().display()));
    }
    return {start, *end, index.day_count};
}

// Gives the day count of the two methods read here and 0 for any other, so a method without such a
// count passes the upper limit checked in the overnight coupon.
std::uint16_t method_days(const cashflows::FixingMethod& method) {
    using namespace cashflows::fixing;
    if (const auto* m = std::get_if<RfrLookback>(&method)) return m->days;
    if (const auto* m = std::get_if<RfrObservationShift>(&method)) return m->days;
    return 0;
}

}  // namespace

// Probes the object against each item class in turn and returns a copy of its cashflow, or an
// empty optional when none matches. The caller decides how to report an object that is not an
// item.
std::optional<AnyCashflow> item_cashflow(nb::handle obj) {
    std::optional<AnyCashflow> out;
    auto try_one = [&]<class Variant>(std::type_identity<Variant>) {
        // The `!out` test skips the remaining casts after a match. Assigning from the const
        // reference copies the cashflow, so the result does not depend on the Python object's
        // lifetime.
        if (!out && holds_instance<PyItem<Variant>>(obj)) out = nb::cast<const PyItem<Variant>&>(obj).flow;
    };
    // This list must name every variant bound as an item class. One left out would still construct
    // in Python, but its objects would come back from here as empty. The type_identity argument
    // only carries the type, letting the lambda deduce Variant.
    try_one(std::type_identity<cashflows::FixedRateCoupon>{});
    try_one(std::type_identity<cashflows::IborCoupon>{});
    try_one(std::type_identity<cashflows::OvernightCompoundedCoupon>{});
    try_one(std::type_identity<cashflows::ZeroFixedRateCoupon>{});
    try_one(std::type_identity<cashflows::ZeroIborCoupon>{});
    try_one(std::type_identity<cashflows::Redemption>{});
    try_one(std::type_identity<cashflows::SimpleCashFlow>{});
    try_one(std::type_identity<cashflows::CpiCoupon>{});
    try_one(std::type_identity<cashflows::IndexedCashFlow>{});
    try_one(std::type_identity<cashflows::YoYCoupon>{});
    return out;
}

namespace {

// Binds an item that has nothing but a payment date and an amount. Variant must have `payment`,
// `amount` and `currency` members, the last being filled in by place().
template <class Variant>
void bind_stored_amount(nb::module_& m, const char* name, const char* what) {
    using Item = PyItem<Variant>;
    const std::string doc = item_doc(fmt::format("{}(payment, amount, currency=\"USD\")", name), what);
    auto cls = item_class<Variant>(m, name, doc.c_str());
    // Parameters are raw handles marked none(), so even None gets past nanobind's dispatch and
    // into the body. There the readers convert each value themselves and can name the offending
    // argument in the error.
    cls.def(
        "__init__",
        [](Item* self, nb::handle payment, nb::handle amount, nb::handle currency) {
            Variant flow;
            flow.payment = date_value(payment, "payment");
            flow.amount = finite_number(amount, "amount");
            place(self, std::move(flow), currency);
        },
        "payment"_a.none(), "amount"_a.none(), "currency"_a.none() = "USD",
        nb::sig("def __init__(self, payment: datetime.date, amount: float, currency: str = 'USD') -> None"));
    finish_public_class(cls);
}

// The parameter count of a reader lambda.
template <class F>
struct reader_arity : reader_arity<decltype(&F::operator())> {};
// Matches the const call operator of an ordinary lambda. A mutable or generic lambda has no
// matching form and fails to compile. The count includes the leading coupon reference: the
// FixedRateCoupon reader takes (c, fixed_rate, day_count), which gives 3.
template <class C, class R, class... A>
struct reader_arity<R (C::*)(A...) const> {
    static constexpr std::size_t value = sizeof...(A);
};

// Ignores its index. Expanding `Handle<I>...` over an index sequence therefore writes out one
// nb::handle parameter for each index, two of them for indices 0 and 1.
template <std::size_t>
using Handle = nb::handle;

// A coupon's constructor: the payment date, accrual period and notional read
// first, `read(coupon, handles...)` for the coupon's own parameters, the
// currency last.
template <class Variant, class Read, std::size_t... I>
auto coupon_init(Read read, std::index_sequence<I...>) {
    // The indices are fixed by now, so this lambda has one concrete parameter list that nanobind
    // can inspect, even with the pack in the middle. `read` is captured by value because the
    // constructor is called long after the binding function has returned.
    return [read](PyItem<Variant>* self, nb::handle payment, nb::handle accrual_start, nb::handle accrual_end,
                  nb::handle notional, Handle<I>... own, nb::handle currency) {
        // The coupon is assembled in a local variable, so an exception from any reader discards it
        // and leaves `self` untouched.
        Variant c;
        read_accrual(c, payment, accrual_start, accrual_end, notional);
        // Must follow read_accrual: the readers of IborCoupon and OvernightCompoundedCoupon use
        // the accrual dates already stored in `c`.
        read(c, own...);
        place(self, std::move(c), currency);
    };
}

// A coupon class `name(payment, accrual_start, accrual_end, notional,
// <params>, currency="USD")`: `params` and `typed` give the coupon's own
// parameters as the docstring and the type signature spell them, `args` name
// them for `read`.
template <class Variant, class Read, class... Args>
void bind_coupon(nb::module_& m, const char* name, std::string_view params, std::string_view what,
                 std::string_view typed, Read read, Args... args) {
    const std::string doc = item_doc(
        fmt::format("{}(payment, accrual_start, accrual_end, notional, {}, currency=\"USD\")", name, params), what);
    auto cls = item_class<Variant>(m, name, doc.c_str());
    // One is taken off the arity for the coupon reference, leaving the number of Python parameters
    // the reader owns. `args` must name exactly that many, in the reader's order, and `params` and
    // `typed` must be kept in step by hand because they are only text.
    cls.def("__init__", coupon_init<Variant>(read, std::make_index_sequence<reader_arity<Read>::value - 1>{}),
            "payment"_a.none(), "accrual_start"_a.none(), "accrual_end"_a.none(), "notional"_a.none(), args...,
            "currency"_a.none() = "USD",
            nb::sig(fmt::format("def __init__(self, payment: datetime.date, accrual_start: datetime.date, "
                                "accrual_end: datetime.date, notional: float, {}, currency: str = 'USD') -> None",
                                typed)
                        .c_str()));
    finish_public_class(cls);
}

}  // namespace

void bind_SimpleCashFlow(nb::module_& m) {
    bind_stored_amount<cashflows::SimpleCashFlow>(m, "SimpleCashFlow", "A stored amount paid on a date.");
}

// Takes the same constructor arguments as SimpleCashFlow; the variant type is what keeps the two
// apart once item_cashflow has copied them out.
void bind_Redemption(nb::module_& m) {
    bind_stored_amount<cashflows::Redemption>(m, "Redemption",
                                              "A principal repayment: a stored amount paid on a date.");
}

void bind_FixedRateCoupon(nb::module_& m) {
    bind_coupon<cashflows::FixedRateCoupon>(
        m, "FixedRateCoupon",
        "fixed_rate, day_count",
        "A fixed coupon paying notional x fixed_rate x the accrual fraction.",
        "fixed_rate: float, day_count: DayCountFraction | str",
        [](cashflows::FixedRateCoupon& c, nb::handle fixed_rate, nb::handle day_count) {
            // The rate is a decimal: 0.05 on a notional of 1,000,000 over an accrual fraction of
            // 0.5 pays 25,000.
            c.fixed_rate = finite_number(fixed_rate, "fixed_rate");
            c.day_count = day_count_arg(day_count);
        },
        "fixed_rate"_a.none(), "day_count"_a.none());
}

void bind_IborCoupon(nb::module_& m) {
    bind_coupon<cashflows::IborCoupon>(
        m, "IborCoupon",
        "index, day_count, gearing=1.0, spread=0.0, fixing_date=None",
        "A term-rate coupon paying notional x (gearing x index + spread) x the accrual fraction. When `index` "
        "is a registry code of a term index, the forward is projected over the index tenor from the accrual "
        "start with the index's day count; otherwise over the accrual period. The coupon reads a realised "
        "fixing under `index` on `fixing_date` once that date has passed; without one it always projects. In "
        "a CustomLeg or MultiLeg valued on curves, a `fixing_date` before the projection curve's reference date is read "
        "from the `fixings` store passed to `npv` or `cashflows`, and refused (KorvaneError naming index and "
        "date) when the store lacks it, never projected.",
        "index: str, day_count: DayCountFraction | str, gearing: float = 1.0, spread: float = 0.0, fixing_date: "
        "datetime.date | None = None",
        [](cashflows::IborCoupon& c, nb::handle index, nb::handle day_count, nb::handle gearing, nb::handle spread,
           nb::handle fixing_date) {
            // Both forms of the name are needed. The text as given is used for the registry lookup
            // below, while `c.index` holds the canonical key for fixings and curves. An ambiguous
            // name has already been refused before the lookup runs.
            const std::string index_text(extract_str(index, "index"));
            c.index = rate_index_key(index_text);
            c.day_count = day_count_arg(day_count);
            c.gearing = finite_number(gearing, "gearing");
            c.spread = spread_arg(spread);
            // None leaves the member at its default, which is the case where the coupon always
            // projects.
            if (!fixing_date.is_none()) c.fixing_date = date_value(fixing_date, "fixing_date");
            // A failed lookup is not an error. An unregistered name, or one that turns out not to
            // be a term index, leaves the fixing period and term index unset, and projection then
            // runs over the accrual period.
            if (auto found = indices::registry::lookup(index_text)) {
                if (const auto* term = std::get_if<indices::IborIndex>(&*found)) {
                    c.fixing_period = term_fixing_period(*term, c.accrual_start);
                    // `term` points into the local lookup result, which ends with this block, so
                    // the coupon needs its own copy. Copies of the coupon made later share that
                    // one immutable index.
                    c.term_index = std::make_shared<const indices::IborIndex>(*term);
                }
            }
        },
        "index"_a.none(), "day_count"_a.none(), "gearing"_a.none() = 1.0, "spread"_a.none() = 0.0,
        "fixing_date"_a.none() = nb::none());
}

void bind_OvernightCompoundedCoupon(nb::module_& m) {
    bind_coupon<cashflows::OvernightCompoundedCoupon>(
        m, "OvernightCompoundedCoupon",
        "index, day_count, gearing=1.0, spread=0.0, fixing_method=None",
        "A coupon compounding (or averaging) daily overnight rates over its accrual period. The daily "
        "observations follow the business days of the overnight index that `index` names as a registry code, "
        "else weekdays; past days read realised fixings under `index`.",
        "index: str, day_count: DayCountFraction | str, gearing: float = 1.0, spread: float = 0.0, fixing_method: "
        "FixingMethod | str | None = None",
        [](cashflows::OvernightCompoundedCoupon& c, nb::handle index, nb::handle day_count, nb::handle gearing,
           nb::handle spread, nb::handle fixing_method) {
            const std::string index_text(extract_str(index, "index"));
            c.index = rate_index_key(index_text);
            c.day_count = day_count_arg(day_count);
            c.gearing = finite_number(gearing, "gearing");
            c.spread = spread_arg(spread);
            // None selects plain compounding. The method has to be settled before the lag check
            // and the grid below, which both read it.
            c.fixing_method = optional_vocab_arg<cashflows::FixingMethod>(fixing_method)
                                  .value_or(cashflows::FixingMethod{cashflows::fixing::Compound{}});
            // Checked before the grid is built, so an oversized lag never reaches
            // daily_observations. A lag equal to the limit is accepted.
            if (method_days(c.fixing_method) > cashflows::kMaxObservationLagDays) {
                raise_value_error(fmt::format("{} of {} business days is out of range: at most {}",
                                              cashflows::family(c.fixing_method), method_days(c.fixing_method),
                                              cashflows::kMaxObservationLagDays));
            }
            // Bounds the work and memory of the daily grid before it is built. The limit is 100 x
            // 365.25 = 36,525 days: a period of exactly that length passes and one of 36,526 is
            // refused.
            if (c.accrual_end - c.accrual_start > kMaxOvernightAccrualDays) {
                raise_value_error(fmt::format("overnight accrual from {} to {} is longer than {} days",
                                              c.accrual_start.to_string(), c.accrual_end.to_string(),
                                              kMaxOvernightAccrualDays));
            }
            // A coupon on a known overnight index observes that index's
            // business days, so its holidays carry no rate.
            calendars::CalendarHandle calendar = weekends_only();
            // Looks up the text as given, not the key. The weekday calendar stays in place in
            // three cases: the name is not registered, it is not an overnight index, or that index
            // carries no fixing calendar.
            if (auto found = indices::registry::lookup(index_text)) {
                if (const auto* overnight = std::get_if<indices::OvernightIndex>(&*found)) {
                    if (overnight->fixing_calendar) calendar = overnight->fixing_calendar;
                }
            }
            // Built once here and stored in the coupon, so the accrual dates, day count and fixing
            // method must all be final by this point. A grid that cannot be built surfaces as
            // ValueError.
            auto grid = cashflows::daily_observations(c.accrual_start, c.accrual_end, calendar, c.day_count,
                                                      c.fixing_method);
            if (!grid) raise_value_error(grid.error().display());
            c.observations = std::move(*grid);
        },
        "index"_a.none(), "day_count"_a.none(), "gearing"_a.none() = 1.0, "spread"_a.none() = 0.0,
        "fixing_method"_a.none() = nb::none());
}

void bind_ZeroFixedRateCoupon(nb::module_& m) {
    bind_coupon<cashflows::ZeroFixedRateCoupon>(
        m, "ZeroFixedRateCoupon",
        "fixed_rate, day_count, compounding=None",
        "One terminal amount compounding the fixed rate over the whole accrual: simple, compounded (the "
        "default; a rate of -100% or below is refused) or continuous.",
        "fixed_rate: float, day_count: DayCountFraction | str, compounding: AccrualCompounding | str | None = None",
        [](cashflows::ZeroFixedRateCoupon& c, nb::handle fixed_rate, nb::handle day_count, nb::handle compounding) {
            const double rate = finite_number(fixed_rate, "fixed_rate");
            c.fixed_rate = rate;
            c.day_count = day_count_arg(day_count);
            // The default is resolved before the check below, so leaving `compounding` out is held
            // to the same limit as asking for compounded explicitly.
            c.compounding = optional_vocab_arg<time::AccrualCompounding>(compounding)
                                .value_or(time::AccrualCompounding::Compounded);
            // Compounding raises 1 + rate to a power. At -1 that base is zero and below -1 it is
            // negative, where a fractional power has no real value. So -1.0 is refused and -0.99
            // accepted, while the other two compoundings skip this test.
            if (c.compounding == time::AccrualCompounding::Compounded && rate <= -1.0) {
                raise_value_error(fmt::format("a compounded fixed_rate must be above -1, got {}",
                                              core::debug_f64(rate)));
            }
        },
        "fixed_rate"_a.none(), "day_count"_a.none(), "compounding"_a.none() = nb::none());
}

void bind_ZeroIborCoupon(nb::module_& m) {
    bind_coupon<cashflows::ZeroIborCoupon>(
        m, "ZeroIborCoupon",
        "day_count",
        "One terminal amount growing with the projection curve over the accrual: notional x (DF(start) / "
        "DF(end) - 1).",
        "day_count: DayCountFraction | str",
        [](cashflows::ZeroIborCoupon& c, nb::handle day_count) {
            c.day_count = day_count_arg(day_count);
            // Set on every coupon built here, with no Python parameter to change it. By the
            // documented formula, discount factors of 0.98 at the start and 0.95 at the end give
            // 0.98 / 0.95 - 1 = 0.031579, or about 31,579 on a notional of 1,000,000.
            c.telescopes = true;
        },
        "day_count"_a.none());
}

void bind_CpiCoupon(nb::module_& m) {
    bind_coupon<cashflows::CpiCoupon>(
        m, "CpiCoupon",
        "fixed_rate, day_count, index, base_level, curve",
        "An inflation-indexed coupon: notional x (level / base_level) x fixed_rate x the accrual fraction, the "
        "level observed at the accrual end with the index's lag and interpolation (a realised print under the "
        "index name on the first of the month is used before the curve).",
        "fixed_rate: float, day_count: DayCountFraction | str, index: PriceIndex, base_level: float, curve: "
        "InflationCurve",
        [](cashflows::CpiCoupon& c, nb::handle fixed_rate, nb::handle day_count, nb::handle index,
           nb::handle base_level, nb::handle curve) {
            c.fixed_rate = finite_number(fixed_rate, "fixed_rate");
            c.day_count = day_count_arg(day_count);
            c.index = price_index_arg(index);
            // The level that index ratios are measured from. With a base of 300, an observed level
            // of 306, a fixed rate of 0.02, a fraction of 0.5 and a notional of 1,000,000, the
            // coupon is 1,000,000 x 1.02 x 0.02 x 0.5 = 10,200.
            c.base_level = base_level_arg(base_level);
            c.curve = inflation_curve_arg(curve);
        },
        "fixed_rate"_a.none(), "day_count"_a.none(), "index"_a.none(), "base_level"_a.none(), "curve"_a.none());
}

// Takes no base level, unlike CpiCoupon, because the ratio is formed from the levels at the two
// ends of the accrual period.
void bind_YoYCoupon(nb::module_& m) {
    bind_coupon<cashflows::YoYCoupon>(
        m, "YoYCoupon",
        "index, day_count, curve, gearing=1.0, spread=0.0",
        "A year-on-year inflation coupon: notional x (gearing x (level(end) / level(start) - 1) + spread) x the "
        "accrual fraction.",
        "index: PriceIndex, day_count: DayCountFraction | str, curve: InflationCurve, gearing: float = 1.0, spread: "
        "float = 0.0",
        [](cashflows::YoYCoupon& c, nb::handle index, nb::handle day_count, nb::handle curve, nb::handle gearing,
           nb::handle spread) {
            c.index = price_index_arg(index);
            c.day_count = day_count_arg(day_count);
            c.curve = inflation_curve_arg(curve);
            c.gearing = finite_number(gearing, "gearing");
            // Added after gearing, so it is not scaled by it. A level ratio of 1.03 with gearing 1
            // and spread 0.001 gives a rate of 0.031, which pays 15,500 on 1,000,000 over a
            // fraction of 0.5.
            c.spread = spread_arg(spread);
        },
        "index"_a.none(), "day_count"_a.none(), "curve"_a.none(), "gearing"_a.none() = 1.0, "spread"_a.none() = 0.0);
}

// Written out in full instead of going through bind_coupon, because this item has no accrual
// period or day count: a single observation date takes their place. It still ends in place(), so
// the currency is checked last as for the other items.
void bind_IndexedCashFlow(nb::module_& m) {
    using Item = PyItem<cashflows::IndexedCashFlow>;
    const std::string doc = item_doc(
        "IndexedCashFlow(payment, notional, index, base_level, observation_date, curve, growth_only=False, "
        "currency=\"USD\")",
        "An index-linked amount: notional x level / base_level, or only its growth notional x (level / "
        "base_level - 1), the level observed on `observation_date` with the index's observation lag and "
        "interpolation, as CpiCoupon observes its accrual end: the level of the month "
        "`index.reference_month(observation_date)` names, the lag's whole months before `observation_date`'s month "
        "(US CPI-U, lagged three months: 1 April 2028 reads January 2028), and on an index interpolated by day of "
        "month, from the month's second day on, that level moved towards the next month's by (day - 1) / the days "
        "in `observation_date`'s month (15 April 2028 reads January 2028 and 14/30 of the way to February). A "
        "realised print under the index name on the first of the month is used before the curve.");
    auto cls = item_class<cashflows::IndexedCashFlow>(m, "IndexedCashFlow", doc.c_str());
    cls.def(
        "__init__",
        [](Item* self, nb::handle payment, nb::handle notional, nb::handle index, nb::handle base_level,
           nb::handle observation_date, nb::handle curve, nb::handle growth_only, nb::handle currency) {
            cashflows::IndexedCashFlow c;
            c.payment = date_value(payment, "payment");
            c.notional = finite_number(notional, "notional");
            c.index = price_index_arg(index);
            c.base_level = base_level_arg(base_level);
            c.observation_date = date_value(observation_date, "observation_date");
            c.curve = inflation_curve_arg(curve);
            // Chooses between the full indexed amount and the growth alone. With a notional of
            // 1,000,000, a base of 300 and a level of 330, false pays 1,100,000 and true pays
            // 100,000.
            c.growth_only = extract_bool(growth_only, "growth_only");
            place(self, std::move(c), currency);
        },
        "payment"_a.none(), "notional"_a.none(), "index"_a.none(), "base_level"_a.none(),
        "observation_date"_a.none(), "curve"_a.none(), "growth_only"_a.none() = false,
        "currency"_a.none() = "USD",
        nb::sig("def __init__(self, payment: datetime.date, notional: float, index: PriceIndex, base_level: "
                "float, observation_date: datetime.date, curve: InflationCurve, growth_only: bool = False, "
                "currency: str = 'USD') -> None"));
    finish_public_class(cls);
}

}  // namespace zadezozad::py
