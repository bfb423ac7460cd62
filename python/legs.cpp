// The schedule-driven leg classes: fixed, plain floating, Ibor, overnight and
// the two zero-coupon legs. Each owns one library leg, built once; valuations
// run without the interpreter lock on the caller's explicit curves.

#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>

#include "enumeration_classes.hpp"
#include "binders.hpp"
#include "calendars.hpp"
#include "cashflow_columns.hpp"
#include "statics/time/accrual_compounding.hpp"
#include "cashflows/finite_leg_value.hpp"
#include "cashflows/fixing_overflow.hpp"
#include "cashflows/any_cashflow.hpp"
#include "cashflows/custom_leg_flows.hpp"
#include "cashflows/date_lag.hpp"
#include "cashflows/direction.hpp"
#include "cashflows/fixed_rate_leg.hpp"
#include "cashflows/floating_leg_report.hpp"
#include "cashflows/floating_rate_leg.hpp"
#include "cashflows/ibor_leg.hpp"
#include "cashflows/overnight_leg.hpp"
#include "cashflows/reset_basis.hpp"
#include "cashflows/spread_compounding.hpp"
#include "cashflows/zero_coupon_legs.hpp"
#include "convert.hpp"
#include "core/debug_f64.hpp"
#include "core/debug_quote.hpp"
#include "errors.hpp"
#include "indices.hpp"
#include "curve_arc.hpp"
#include "leg_args.hpp"
#include "legs.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "value_args.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {
namespace {

using cashflows::Direction;
using curves::PiecewiseDiscountCurve;
using curves::YieldCurve;
using time::DayCountFraction;

struct PyFixedRateLeg {
    cashflows::FixedRateLeg leg;
};
struct PyFloatingRateLeg {
    cashflows::FloatingRateLeg leg;
};
struct PyZeroFixedLeg {
    cashflows::ZeroFixedLeg leg;
};
struct PyZeroIborLeg {
    cashflows::ZeroIborLeg leg;
};

cashflows::DateLag business_day_lag(calendars::CalendarHandle calendar, std::int32_t count) {
    return cashflows::DateLag{std::move(calendar), count, time::BusinessDayConvention::Following,
                              cashflows::LagUnit::BusinessDays};
}

Direction side_arg(nb::handle obj) { return optional_vocab_arg<Direction>(obj).value_or(Direction::Receive); }

// A Python leg's value on one curve, or the sensitivities of that value to
// the curve's pillar zero rates: both without the interpreter lock. A value
// past the largest double is refused by the library's check, naming `term`.
template <class Notional, class Value>
double value_on(const GuardedRateCurve& curve, std::string_view term, const Notional& notional,
                Value&& value) {
    const ActiveReal result = released(nullptr, [&](const market::FixingSource*) { return value(curve); });
    curve.raise_if_refused();
    return unwrap(cashflows::finite_leg_value(result, term, notional)).value();
}

// `name(self, <param>: <rate curve>) -> float`: `measure(leg, curve)` by
// `value_on`, the refusal of a value past the largest double naming `name`.
template <class Py, class Measure>
void def_on_curve(nb::class_<Py>& cls, const char* name, const char* param, const char* doc, Measure measure) {
    cls.def(
        name,
        [name, param, measure](const Py& self, nb::handle curve) {
            const GuardedRateCurve c = rate_curve_arg(curve, param);
            const auto value = [&](const YieldCurve& on) { return measure(self.leg, on); };
            if constexpr (requires { self.leg.notionals(); }) {
                return value_on(c, name, self.leg.notionals(), value);
            } else {
                return value_on(c, name, self.leg.notional(), value);
            }
        },
        nb::arg(param).none(), nb::sig(rate_curve_sig(fmt::format("def {}(self, {}: DiscountCurve) -> float", name, param)).c_str()),
        doc);
}

template <class Value>
nb::dict sensitivities_on(const PiecewiseDiscountCurve& curve, Value&& value) {
    auto rows = released(nullptr, [&](const market::FixingSource*) { return pillar_sensitivities(curve, value); });
    return sensitivities_to_dict(std::move(rows));
}

// The index of an Ibor or overnight leg: an IndexConvention of the leg's
// kind, or a registry code naming one.
template <class Wanted>
Wanted index_arg(nb::handle obj) {
    constexpr bool overnight = std::is_same_v<Wanted, indices::OvernightIndex>;
    if (holds_instance<IndexConvention>(obj)) {
        const auto& convention = nb::cast<const IndexConvention&>(obj);
        if (const auto* wanted = std::get_if<Wanted>(&convention.index)) return *wanted;
        raise_korvane(overnight ? "index is a term (IBOR) IndexConvention; pass it to IborLeg, not OvernightLeg"
                                : "index is an overnight IndexConvention; pass it to OvernightLeg, not IborLeg");
    }
    if (PyUnicode_Check(obj.ptr())) {
        const std::string_view code = extract_str(obj, "index");
        auto found = indices::registry::lookup(code);
        if (!found) throw nb::value_error(fmt::format("unknown index code: {}", core::debug_quote(code)).c_str());
        if (auto* wanted = std::get_if<Wanted>(&*found)) return std::move(*wanted);
        throw nb::value_error(fmt::format(overnight ? "index {} is not an overnight index"
                                                    : "index {} is not a term (IBOR) index",
                                          core::debug_quote(code))
                                  .c_str());
    }
    raise_korvane("index must be a registry code string or an IndexConvention");
}


double finite_arg(nb::handle obj, std::string_view name) {
    const double value = number_arg(obj, name);
    if (!std::isfinite(value)) {
        raise_korvane(fmt::format("{} must be a finite number, got {}", name, core::debug_f64(value)));
    }
    return value;
}

std::vector<std::optional<double>> realized_arg(nb::handle obj) {
    std::vector<std::optional<double>> out;
    if (obj.is_none()) return out;
    if (PyUnicode_Check(obj.ptr()) || PyBytes_Check(obj.ptr()) || !PySequence_Check(obj.ptr())) {
        raise_not_convertible(obj, "realized", "list[float | None]");
    }
    for (nb::handle item : nb::borrow<nb::sequence>(obj)) {
        if (item.is_none()) {
            out.emplace_back();
            continue;
        }
        const auto read = number_value(item);
        if (!read) raise_not_convertible(obj, "realized", "list[float | None]");
        const double value = *read;
        if (!std::isfinite(value)) {
            raise_korvane(fmt::format("realized fixing {} must be a finite number, got {}", out.size(),
                                      core::debug_f64(value)));
        }
        out.emplace_back(value);
    }
    return out;
}

constexpr const char* kSensitivityNote =
    " Recorded on the calling thread's tape and swept once; refused (KorvaneError) inside a tape block or "
    "another recording.";

}  // namespace

void bind_FixedRateLeg(nb::module_& m) {
    nb::class_<PyFixedRateLeg> cls(
        m, "FixedRateLeg",
        "FixedRateLeg(schedule, notional, fixed_rate, day_count, payment_lag=None, payment_calendar=None)\n--\n\n"
        "A fixed-rate leg over a schedule of accrual dates: each period pays notional x fixed_rate x its year "
        "fraction on its accrual end, moved by `payment_lag` business days on `payment_calendar` (weekdays when "
        "None; read only with a lag). It has no side.");
    cls.def(
        "__init__",
        [](PyFixedRateLeg* self, nb::handle schedule, nb::handle notional, nb::handle fixed_rate, nb::handle day_count,
           nb::handle payment_lag, nb::handle payment_calendar) {
            std::vector<Date> dates = dates_arg(schedule, "schedule");
            const double n = number_arg(notional, "notional");
            const double r = number_arg(fixed_rate, "fixed_rate");
            const auto dc = vocab_arg<DayCountFraction>(day_count, "day_count");
            const auto lag = optional_i32_arg(payment_lag, "payment_lag");
            cashflows::FixedRateLeg leg = unwrap(cashflows::FixedRateLeg::create(std::move(dates), dc, n, r));
            if (lag) {
                leg.payment_lag = business_day_lag(lag_calendar(payment_calendar), *lag);
                unwrap(leg.resolve_pay_dates());
            }
            new (self) PyFixedRateLeg{std::move(leg)};
        },
        "schedule"_a.none(), "notional"_a.none(), "fixed_rate"_a.none(), "day_count"_a.none(),
        "payment_lag"_a.none() = nb::none(), "payment_calendar"_a.none() = nb::none(),
        nb::sig("def __init__(self, schedule: collections.abc.Sequence[datetime.date], notional: float, fixed_rate: "
                "float, day_count: DayCountFraction | str, payment_lag: int | None = None, payment_calendar: "
                "Calendar | str | None = None) -> None"));
    def_on_curve(cls, "npv", "curve",
                 "The value of the periods paid strictly after the curve's reference date.",
                 [](const auto& leg, const YieldCurve& c) { return leg.npv(c); });
    def_on_curve(cls, "bpv", "curve",
                 "1e-4 x the sum of year fraction x notional x DF(pay date) over the periods not yet paid (one paid on "
                 "the reference date counts with DF 1).",
                 [](const auto& leg, const YieldCurve& c) { return leg.bpv(c); });
    cls.def(
        "cashflows", [](const PyFixedRateLeg& self) { return dated_amounts(plain_flows(self.leg.cashflows())); },
        nb::sig("def cashflows(self) -> list[tuple[datetime.date, float]]"),
        "(pay date, notional x rate x year fraction) per period, in period order.");
    cls.def(
        "cashflow_records",
        [](const PyFixedRateLeg& self, nb::handle disc) {
            const std::optional<GuardedRateCurve> d = optional_rate_curve_arg(disc, "disc");
            auto rows = self.leg.cashflow_details(curve_or_null(d));
            raise_refused_reads({curve_or_null(d)});
            return details_to_columns(std::move(rows));
        },
        "disc"_a.none() = nb::none(),
        nb::sig(rate_curve_sig("def cashflow_records(self, disc: DiscountCurve | None = None) -> _CashflowColumns")
                    .c_str()),
        "The periods as columns (leg, accrual_start, accrual_end, pay_date, fixing_date, notional, year_fraction, "
        "rate, amount, discount_factor, pv); discount factor and pv only with `disc` for rows paid after its "
        "reference date.");
    cls.def(
        "npv_curve_sensitivities",
        [](const PyFixedRateLeg& self, nb::handle curve) {
            return sensitivities_on(curve_arg(curve, "curve"), [&](const YieldCurve& c) { return self.leg.npv(c); });
        },
        "curve"_a.none(),
        nb::sig("def npv_curve_sensitivities(self, curve: DiscountCurve) -> dict[datetime.date, float]"),
        (std::string("The change of `npv` per unit change of each pillar's continuously compounded zero rate, "
                     "keyed by pillar date.") +
         kSensitivityNote)
            .c_str());
    finish_public_class(cls);
}

void bind_FloatingRateLeg(nb::module_& m) {
    nb::class_<PyFloatingRateLeg> cls(
        m, "FloatingRateLeg",
        "FloatingRateLeg(schedule, notional, day_count, payment_lag=None, payment_calendar=None)\n--\n\n"
        "A floating leg without an index: each period pays notional x the forward over its accrual period, "
        "projected on the curve passed to each method (from the curve's reference date for a period under way). "
        "It has no side.");
    cls.def(
        "__init__",
        [](PyFloatingRateLeg* self, nb::handle schedule, nb::handle notional, nb::handle day_count,
           nb::handle payment_lag, nb::handle payment_calendar) {
            std::vector<Date> dates = dates_arg(schedule, "schedule");
            const double n = number_arg(notional, "notional");
            const auto dc = vocab_arg<DayCountFraction>(day_count, "day_count");
            const auto lag = optional_i32_arg(payment_lag, "payment_lag");
            cashflows::FloatingRateLeg leg = unwrap(cashflows::FloatingRateLeg::create(std::move(dates), dc, n));
            if (lag) {
                leg.payment_lag = business_day_lag(lag_calendar(payment_calendar), *lag);
                unwrap(leg.resolve_pay_dates());
            }
            new (self) PyFloatingRateLeg{std::move(leg)};
        },
        "schedule"_a.none(), "notional"_a.none(), "day_count"_a.none(), "payment_lag"_a.none() = nb::none(),
        "payment_calendar"_a.none() = nb::none(),
        nb::sig("def __init__(self, schedule: collections.abc.Sequence[datetime.date], notional: float, day_count: "
                "DayCountFraction | str, payment_lag: int | None = None, payment_calendar: Calendar | str | None = "
                "None) -> None"));
    def_on_curve(cls, "npv", "curve",
                 "The value of the periods paid strictly after the curve's reference date, the curve projecting and "
                 "discounting.",
                 [](const auto& leg, const YieldCurve& c) { return leg.npv(c, nullptr); });
    def_on_curve(cls, "bpv", "curve",
                 "1e-4 x the annuity of the periods not yet paid.",
                 [](const auto& leg, const YieldCurve& c) { return leg.bpv(c); });
    cls.def(
        "cashflows",
        [](const PyFloatingRateLeg& self, nb::handle curve) {
            const GuardedRateCurve c = rate_curve_arg(curve, "curve");
            auto flows = released(nullptr, [&](const market::FixingSource*) {
                return plain_flows(cashflows::projected_coupons(self.leg, c));
            });
            c.raise_if_refused();
            return dated_amounts(flows);
        },
        "curve"_a.none(),
        nb::sig(rate_curve_sig("def cashflows(self, curve: DiscountCurve) -> list[tuple[datetime.date, float]]").c_str()),
        "(pay date, projected coupon) for every period, paid or not; a period wholly before the reference date "
        "pays its spread alone.");
    cls.def(
        "cashflow_records",
        [](const PyFloatingRateLeg& self, nb::handle proj, nb::handle disc, nb::handle fixing_lag,
           nb::handle fixing_calendar, nb::handle reset, nb::handle gearing, nb::handle spread, nb::handle realized) {
            const GuardedRateCurve projection = rate_curve_arg(proj, "proj");
            const std::optional<GuardedRateCurve> discount = optional_rate_curve_arg(disc, "disc");
            cashflows::FixingSpec spec;
            spec.lag = integer_arg(fixing_lag, "fixing_lag", INT64_MIN, INT64_MAX);
            spec.calendar =
                fixing_calendar.is_none() ? weekends_only() : calendar_arg(fixing_calendar, "fixing_calendar");
            spec.reset = optional_vocab_arg<cashflows::ResetBasis>(reset, "reset")
                             .value_or(cashflows::ResetBasis::AccrualStart);
            const double g = finite_arg(gearing, "gearing");
            const double s = finite_arg(spread, "spread");
            const auto fixings = realized_arg(realized);
            auto rows = released(nullptr, [&](const market::FixingSource*) {
                return cashflows::floating_leg_report(self.leg, projection, discount ? *discount : projection, spec,
                                                      fixings, g, s);
            });
            raise_refused_reads({&projection, curve_or_null(discount)});
            return details_to_columns(unwrap(std::move(rows)));
        },
        "proj"_a.none(), "disc"_a.none() = nb::none(), "fixing_lag"_a.none() = 0,
        "fixing_calendar"_a.none() = nb::none(), "reset"_a.none() = nb::none(), "gearing"_a.none() = 1.0,
        "spread"_a.none() = 0.0, "realized"_a.none() = nb::none(),
        nb::sig(rate_curve_sig("def cashflow_records(self, proj: DiscountCurve, disc: DiscountCurve | None = None, "
                               "fixing_lag: int = 0, fixing_calendar: Calendar | None = None, reset: ResetBasis | str "
                               "| None = None, gearing: float = 1.0, spread: float = 0.0, realized: "
                               "collections.abc.Sequence[float | None] | None = None) -> _CashflowColumns")
                    .c_str()),
        "The periods as columns, each fixing `fixing_lag` business days off its `reset` boundary on "
        "`fixing_calendar` (weekdays when None), rate = spread + gearing x index, the index from `realized[k]` "
        "when given, else projected on `proj`; discounted on `disc` (else `proj`). Rows paid before the discount "
        "curve's reference date carry no discount factor and pv.");
    cls.def(
        "npv_curve_sensitivities",
        [](const PyFloatingRateLeg& self, nb::handle curve) {
            return sensitivities_on(curve_arg(curve, "curve"),
                                    [&](const YieldCurve& c) { return self.leg.npv(c, nullptr); });
        },
        "curve"_a.none(),
        nb::sig("def npv_curve_sensitivities(self, curve: DiscountCurve) -> dict[datetime.date, float]"),
        (std::string("The change of `npv` per unit change of each pillar's zero rate, projection and discounting "
                     "risk together.") +
         kSensitivityNote)
            .c_str());
    finish_public_class(cls);
}

namespace {

// What the Ibor and overnight classes share once their library leg is built.
template <class Py>
void bind_index_leg_methods(nb::class_<Py>& cls) {
    cls.def(
        "npv",
        [](const Py& self, nb::handle disc, nb::handle fwd, nb::handle fixings) {
            const GuardedRateCurve d = rate_curve_arg(disc, "disc");
            const std::optional<GuardedRateCurve> f = optional_rate_curve_arg(fwd, "fwd");
            const PyFixings* store = optional_fixings_arg(fixings, "fixings");
            const Date as_of = (f ? *f : d).reference_date();
            // A value past the doubles names the stored fixing that took it there, if one did.
            std::optional<cashflows::OverflowingFixing> overflow;
            const ActiveReal value =
                released_on_explicit_curves(store, as_of, market::FixingDoors::StoreOrContext, [&](const market::FixingSource* source) {
                    ActiveReal npv = self.leg.npv(d, curve_or_null(f), source);
                    if (!std::isfinite(npv.value())) {
                        overflow = cashflows::overflowing_fixing(self.leg.items(), f ? &*f : &d, source);
                    }
                    return npv;
                });
            raise_refused_reads({&d, curve_or_null(f)});
            if (overflow) raise_korvane(overflow->display("the leg's npv"));
            return unwrap(cashflows::finite_leg_value(value, "npv", self.leg.notionals())).value();
        },
        "disc"_a.none(), "fwd"_a.none() = nb::none(), "fixings"_a.none() = nb::none(),
        nb::sig(rate_curve_sig("def npv(self, disc: DiscountCurve, fwd: DiscountCurve | None = None, fixings: "
                               "Fixings | None = None) -> float")
                    .c_str()),
        "The signed value of the coupons paid strictly after `disc`'s reference date, projected on `fwd` (else "
        "`disc`); resets before the projection curve's reference date read `fixings` and are refused "
        "(KorvaneError naming index and date) where none is stored, never projected.");
    def_on_curve(cls, "bpv", "curve",
                 "side x 1e-4 x the sum of year fraction x notional x DF(accrual end) over the coupons not yet "
                 "paid (the accrual end clamped to the reference date).",
                 [](const auto& leg, const YieldCurve& c) { return leg.bpv(c); });
    cls.def(
        "cashflows",
        [](const Py& self, nb::handle disc, nb::handle fwd, nb::handle fixings) {
            const GuardedRateCurve d = rate_curve_arg(disc, "disc");
            const std::optional<GuardedRateCurve> f = optional_rate_curve_arg(fwd, "fwd");
            const PyFixings* store = optional_fixings_arg(fixings, "fixings");
            const GuardedRateCurve& projection = f ? *f : d;
            auto flows = released_on_explicit_curves(store, projection.reference_date(), market::FixingDoors::StoreOrContext,
                                                     [&](const market::FixingSource* source) {
                return plain_flows(cashflows::item_amounts(self.leg.items(), &projection, source));
            });
            projection.raise_if_refused();
            return dated_amounts(flows);
        },
        "disc"_a.none(), "fwd"_a.none() = nb::none(), "fixings"_a.none() = nb::none(),
        nb::sig(rate_curve_sig("def cashflows(self, disc: DiscountCurve, fwd: DiscountCurve | None = None, fixings: "
                               "Fixings | None = None) -> list[tuple[datetime.date, float]]")
                    .c_str()),
        "(pay date, amount) of every coupon, paid or not, without the side's sign; projected on `fwd` (else "
        "`disc`), resets before its reference date from `fixings` (refused where none is stored).");
}

// Gearing, then spread: each converted only when given, then installed and
// the coupons rebuilt.
template <class Leg>
void apply_gearing_and_spread(Leg& leg, nb::handle gearing, nb::handle spread) {
    if (!gearing.is_none()) {
        leg.terms.gearing = scalar_or_list(gearing, "gearing");
        unwrap(leg.rebuild());
    }
    if (!spread.is_none()) {
        leg.terms.spread = scalar_or_list(spread, "spread");
        unwrap(leg.rebuild());
    }
}

}  // namespace

void bind_IborLeg(nb::module_& m) {
    nb::class_<PyIborLeg> cls(
        m, "IborLeg",
        "IborLeg(schedule, notional, index, day_count=None, gearing=None, spread=None, side=None, "
        "payment_lag=None)\n--\n\n"
        "A floating leg on a term index (a registry code or an IndexConvention): one coupon per period, fixing "
        "the index's lag before the accrual start and projecting over the index tenor. `notional` is a number, "
        "a per-period list or a {date: notional} dict of steps; `gearing` and `spread` a number or a per-period "
        "list; the day count defaults to the index's; the payment lag counts on the index's calendar.");
    cls.def(
        "__init__",
        [](PyIborLeg* self, nb::handle schedule, nb::handle notional, nb::handle index, nb::handle day_count,
           nb::handle gearing, nb::handle spread, nb::handle side, nb::handle payment_lag) {
            std::vector<Date> dates = dates_arg(schedule, "schedule");
            std::optional<DayCountFraction> dc;
            if (!day_count.is_none()) dc = vocab_arg<DayCountFraction>(day_count, "day_count");
            const Direction direction = side_arg(side);
            const auto lag = optional_i32_arg(payment_lag, "payment_lag");
            indices::IborIndex term = index_arg<indices::IborIndex>(index);
            cashflows::NotionalSchedule notionals = notional_arg(notional);
            unwrap(cashflows::check_boundaries(dates));
            const DayCountFraction day_count_used = dc.value_or(term.day_count);
            cashflows::IborLeg leg = unwrap(cashflows::IborLeg::create(std::move(dates), term, day_count_used, 0.0));
            leg.terms.notional = std::move(notionals);
            unwrap(leg.rebuild());
            apply_gearing_and_spread(leg, gearing, spread);
            if (lag) leg = unwrap(std::move(leg).with_payment_lag(business_day_lag(leg.index.fixing_calendar, *lag)));
            leg.terms.direction = direction;
            new (self) PyIborLeg{std::move(leg)};
        },
        "schedule"_a.none(), "notional"_a.none(), "index"_a.none(), "day_count"_a.none() = nb::none(),
        "gearing"_a.none() = nb::none(), "spread"_a.none() = nb::none(), "side"_a.none() = nb::none(),
        "payment_lag"_a.none() = nb::none(),
        nb::sig("def __init__(self, schedule: collections.abc.Sequence[datetime.date], notional: float | "
                "collections.abc.Sequence[float] | dict[datetime.date, float], index: str | IndexConvention, "
                "day_count: DayCountFraction | str | None = None, gearing: float | collections.abc.Sequence[float] "
                "| None = None, spread: float | collections.abc.Sequence[float] | None = None, side: Direction | str "
                "| None = None, payment_lag: int | None = None) -> None"));
    bind_index_leg_methods(cls);
    cls.def(
        "fixing_dates", [](const PyIborLeg& self) { return self.leg.fixing_dates(); },
        nb::sig("def fixing_dates(self) -> list[datetime.date]"), "The fixing date of every coupon, in coupon order.");
    finish_public_class(cls);
}

void bind_OvernightLeg(nb::module_& m) {
    nb::class_<PyOvernightLeg> cls(
        m, "OvernightLeg",
        "OvernightLeg(schedule, notional, index, fixing_method=None, day_count=None, gearing=None, spread=None, "
        "side=None, spread_compound=None, payment_lag=None)\n--\n\n"
        "A floating leg on an overnight index (a registry code or an IndexConvention): one coupon per period "
        "compounding (or averaging) the daily rate over the index's business days, with the fixing method's "
        "lookback, observation shift or lockout. The spread is added after compounding (SpreadExclusive, the "
        "default) or inside every daily factor (Straight, refused with averaging). Notional, gearing, spread, "
        "day count and payment lag as for IborLeg.");
    cls.def(
        "__init__",
        [](PyOvernightLeg* self, nb::handle schedule, nb::handle notional, nb::handle index, nb::handle fixing_method,
           nb::handle day_count, nb::handle gearing, nb::handle spread, nb::handle side, nb::handle spread_compound,
           nb::handle payment_lag) {
            std::vector<Date> dates = dates_arg(schedule, "schedule");
            const cashflows::FixingMethod method =
                optional_vocab_arg<cashflows::FixingMethod>(fixing_method)
                    .value_or(cashflows::FixingMethod{cashflows::fixing::Compound{}});
            std::optional<DayCountFraction> dc;
            if (!day_count.is_none()) dc = vocab_arg<DayCountFraction>(day_count, "day_count");
            const Direction direction = side_arg(side);
            const cashflows::SpreadCompounding compounding =
                spread_compound.is_none()
                    ? cashflows::SpreadCompounding::SpreadExclusive
                    : vocab_arg<cashflows::SpreadCompounding>(spread_compound, "spread_compound");
            const auto lag = optional_i32_arg(payment_lag, "payment_lag");
            indices::OvernightIndex overnight = index_arg<indices::OvernightIndex>(index);
            if (compounding == cashflows::SpreadCompounding::Straight &&
                std::holds_alternative<cashflows::fixing::Average>(method)) {
                throw nb::value_error("spread_compound='straight' is illegal with fixing_method='average'");
            }
            cashflows::NotionalSchedule notionals = notional_arg(notional);
            unwrap(cashflows::check_boundaries(dates));
            const DayCountFraction day_count_used = dc.value_or(overnight.day_count);
            cashflows::OvernightLeg leg =
                unwrap(cashflows::OvernightLeg::create(std::move(dates), overnight, method, day_count_used, 0.0));
            leg.terms.notional = std::move(notionals);
            unwrap(leg.rebuild());
            apply_gearing_and_spread(leg, gearing, spread);
            leg = unwrap(std::move(leg).with_spread_compound(compounding));
            if (lag) leg = unwrap(std::move(leg).with_payment_lag(business_day_lag(leg.index.fixing_calendar, *lag)));
            leg.terms.direction = direction;
            new (self) PyOvernightLeg{std::move(leg)};
        },
        "schedule"_a.none(), "notional"_a.none(), "index"_a.none(), "fixing_method"_a.none() = nb::none(),
        "day_count"_a.none() = nb::none(), "gearing"_a.none() = nb::none(), "spread"_a.none() = nb::none(),
        "side"_a.none() = nb::none(), "spread_compound"_a.none() = nb::none(), "payment_lag"_a.none() = nb::none(),
        nb::sig("def __init__(self, schedule: collections.abc.Sequence[datetime.date], notional: float | "
                "collections.abc.Sequence[float] | dict[datetime.date, float], index: str | IndexConvention, "
                "fixing_method: FixingMethod | str | None = None, day_count: DayCountFraction | str | None = None, "
                "gearing: float | collections.abc.Sequence[float] | None = None, spread: float | "
                "collections.abc.Sequence[float] | None = None, side: Direction | str | None = None, "
                "spread_compound: SpreadCompounding | str | None = None, payment_lag: int | None = None) -> None"));
    bind_index_leg_methods(cls);
    finish_public_class(cls);
}

void bind_ZeroFixedLeg(nb::module_& m) {
    nb::class_<PyZeroFixedLeg> cls(
        m, "ZeroFixedLeg",
        "ZeroFixedLeg(schedule, notional, fixed_rate, day_count, compounding=None, side=None)\n--\n\n"
        "One terminal amount on the last schedule date compounding the fixed rate over the whole life T: "
        "notional x r x T (simple), notional x ((1 + r)^T - 1) (compounded, the default) or notional x (e^(rT) - "
        "1) (continuous).");
    cls.def(
        "__init__",
        [](PyZeroFixedLeg* self, nb::handle schedule, nb::handle notional, nb::handle fixed_rate, nb::handle day_count,
           nb::handle compounding, nb::handle side) {
            std::vector<Date> dates = dates_arg(schedule, "schedule");
            const double n = number_arg(notional, "notional");
            const double r = number_arg(fixed_rate, "fixed_rate");
            const auto dc = vocab_arg<DayCountFraction>(day_count, "day_count");
            const auto comp = optional_vocab_arg<time::AccrualCompounding>(compounding)
                                  .value_or(time::AccrualCompounding::Compounded);
            const Direction direction = side_arg(side);
            new (self) PyZeroFixedLeg{
                unwrap(cashflows::ZeroFixedLeg::create(std::move(dates), n, r, dc, comp, direction))};
        },
        "schedule"_a.none(), "notional"_a.none(), "fixed_rate"_a.none(), "day_count"_a.none(),
        "compounding"_a.none() = nb::none(), "side"_a.none() = nb::none(),
        nb::sig("def __init__(self, schedule: collections.abc.Sequence[datetime.date], notional: float, fixed_rate: "
                "float, day_count: DayCountFraction | str, compounding: AccrualCompounding | str | None = None, "
                "side: Direction | str | None = None) -> None"));
    def_on_curve(cls, "npv", "disc",
                 "side x amount x DF(pay date); 0 once paid on or before the reference date.",
                 [](const auto& leg, const YieldCurve& c) { return leg.npv(c); });
    def_on_curve(cls, "bpv", "curve",
                 "side x 1e-4 x notional x T x DF(pay date); 0 once paid.",
                 [](const auto& leg, const YieldCurve& c) { return leg.bpv(c); });
    cls.def(
        "cashflows", [](const PyZeroFixedLeg& self) { return dated_amounts(plain_flows(self.leg.cashflows())); },
        nb::sig("def cashflows(self) -> list[tuple[datetime.date, float]]"),
        "The terminal (pay date, amount), without the side's sign.");
    finish_public_class(cls);
}

void bind_ZeroIborLeg(nb::module_& m) {
    nb::class_<PyZeroIborLeg> cls(
        m, "ZeroIborLeg",
        "ZeroIborLeg(schedule, notional, day_count, side=None)\n--\n\n"
        "One terminal amount on the last schedule date compounding the projected forwards of every period: "
        "notional x (DF(first date) / DF(last date) - 1) on the projection curve.");
    cls.def(
        "__init__",
        [](PyZeroIborLeg* self, nb::handle schedule, nb::handle notional, nb::handle day_count, nb::handle side) {
            std::vector<Date> dates = dates_arg(schedule, "schedule");
            const double n = number_arg(notional, "notional");
            const auto dc = vocab_arg<DayCountFraction>(day_count, "day_count");
            const Direction direction = side_arg(side);
            cashflows::ZeroIborLeg leg = unwrap(cashflows::ZeroIborLeg::create(std::move(dates), n, dc, direction));
            leg.telescopes = true;
            new (self) PyZeroIborLeg{std::move(leg)};
        },
        "schedule"_a.none(), "notional"_a.none(), "day_count"_a.none(), "side"_a.none() = nb::none(),
        nb::sig("def __init__(self, schedule: collections.abc.Sequence[datetime.date], notional: float, day_count: "
                "DayCountFraction | str, side: Direction | str | None = None) -> None"));
    cls.def(
        "npv",
        [](const PyZeroIborLeg& self, nb::handle disc, nb::handle fwd) {
            const GuardedRateCurve d = rate_curve_arg(disc, "disc");
            const std::optional<GuardedRateCurve> f = optional_rate_curve_arg(fwd, "fwd");
            const double value = value_on(d, "npv", self.leg.notional(), [&](const YieldCurve& c) {
                return self.leg.npv(c, curve_or_null(f), nullptr);
            });
            raise_refused_reads({curve_or_null(f)});
            return value;
        },
        "disc"_a.none(), "fwd"_a.none() = nb::none(),
        nb::sig(rate_curve_sig("def npv(self, disc: DiscountCurve, fwd: DiscountCurve | None = None) -> float").c_str()),
        "side x amount x DF(pay date), projected on `fwd` (else `disc`); 0 once paid.");
    def_on_curve(cls, "bpv", "curve",
                 "side x 1e-4 x notional x T x DF(pay date); 0 once paid.",
                 [](const auto& leg, const YieldCurve& c) { return leg.bpv(c); });
    cls.def(
        "cashflows",
        [](const PyZeroIborLeg& self, nb::handle curve) {
            const GuardedRateCurve c = rate_curve_arg(curve, "curve");
            auto flows = plain_flows(self.leg.cashflows_with_fixings(&c, nullptr));
            c.raise_if_refused();
            return dated_amounts(flows);
        },
        "curve"_a.none(),
        nb::sig(rate_curve_sig("def cashflows(self, curve: DiscountCurve) -> list[tuple[datetime.date, float]]").c_str()),
        "The terminal (pay date, amount) projected on `curve`, without the side's sign.");
    finish_public_class(cls);
}

}  // namespace zadezozad::py
