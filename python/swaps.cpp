// The rate instrument classes a Product builds (OvernightIndexedSwap,
// VanillaSwap, ZeroCouponSwap, ForwardRateAgreement, RateFuture) and the
// standalone BasisSwap. Context methods resolve curves and fixings by key
// and run without the interpreter lock; the `_with` methods price on the
// caller's curves (any rate-curve class), read no fixings and keep the lock.

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "enumeration_classes.hpp"
#include "analytics/product_risk.hpp"
#include "binders.hpp"
#include "summary_binder.hpp"
#include "calendars.hpp"
#include "cashflow_columns.hpp"
#include "cashflows/reset_basis.hpp"
#include "convert.hpp"
#include "curve_arc.hpp"
#include "errors.hpp"
#include "instruments/rates/fra/forward_rate_agreement.hpp"
#include "instruments/rates/future/rate_future.hpp"
#include "instruments/rates/swaps/basis_swap.hpp"
#include "instruments/rates/swaps/fixed_float_swap.hpp"
#include "instruments/rates/swaps/zero_coupon_swap.hpp"
#include "leg_args.hpp"
#include "market.hpp"
#include "market/explicit_curve_fixings.hpp"
#include "market/measure_in_context.hpp"
#include "risk_views.hpp"
#include "instrument_binders.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "instruments/instrument_summary.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {
namespace {

using curves::PiecewiseDiscountCurve;
using curves::YieldCurve;
using instruments::ForwardRateAgreement;
using instruments::InstrumentError;
using instruments::OvernightIndexedSwap;
using instruments::RateFuture;
using instruments::SwapSide;
using instruments::VanillaSwap;
using instruments::ZeroCouponSwap;
using market::PricingError;
using market::PricingInputs;
using Measured = std::expected<ActiveReal, PricingError>;
using Curve = curves::YieldCurve;
using Fixings = market::FixingSource;

// An instrument's own failure, as a context method reports it.
template <class Result>
Measured measured(Result&& result) {
    // A failure is translated into a PricingError because context methods report in that type,
    // whichever instrument failed. A success passes through as an ActiveReal.
    if (!result) return std::unexpected(instruments::pricing_error(result.error()));
    return *result;
}

// The projection of a context valuation: the resolved curve, or the discount
// curve when the context is single-curve.
const YieldCurve* projection_of(const PricingInputs& in) {
    // Needed where a null curve has a meaning of its own: an FRA reads null as a zero forward, so
    // its par rate must be given the discount curve explicitly. The swaps are handed in.projection
    // as it is, null included.
    return in.projection != nullptr ? in.projection : &in.discount;
}

// The reference date of the curve a `_with` method projects on: a reset
// before it is refused unless a fixing is at hand.
Date projection_date(const YieldCurve& disc, const YieldCurve* fwd) {
    // Both branches of the conditional are references to the same base type, so no curve is
    // copied. A null `fwd` means that `disc` also projects, and its date is then the one that
    // counts.
    return (fwd != nullptr ? *fwd : disc).reference_date();
}

// Serves as the last step of the cashflow methods, turning library flows into Python (date,
// amount) pairs. It changes no sign: amounts must already be signed by side when they get here.
nb::list signed_flows(const std::vector<cashflows::Cashflow>& flows) { return dated_amounts(plain_flows(flows)); }

// The cut of a basis swap's two projections: the earlier of their reference
// dates (they normally agree); a reset before it has no fixing here.
Date basis_cut(const YieldCurve& disc, const YieldCurve* spread, const YieldCurve* base) {
    // A leg without a curve of its own falls back to `disc`. With `disc` and the base curve dated
    // 12 March and the spread curve 10 March, the cut is 10 March; with neither forward curve it
    // is the date of `disc`.
    return std::min(projection_date(disc, spread), projection_date(disc, base));
}

// `measure(disc, fwd_spread or null, fwd_base or null, fixings)` of a basis
// swap on the caller's curves: a reset before the projections' cut has no
// fixing here, and a read a curve cannot answer is refused.
template <class Measure>
auto on_basis_curves(nb::handle disc, nb::handle fwd_spread, nb::handle fwd_base, Measure&& measure) {
    // The three guarded curves are locals that outlive the measure, which receives references and
    // pointers to them. They are converted in signature order, so the first bad argument is the
    // one reported.
    const GuardedRateCurve d = rate_curve_arg(disc, "disc");
    const std::optional<GuardedRateCurve> fs = optional_rate_curve_arg(fwd_spread, "fwd_spread");
    const std::optional<GuardedRateCurve> fb = optional_rate_curve_arg(fwd_base, "fwd_base");
    // A basis swap has neither a store nor a context door: a seasoned one is
    // valued leg by leg, on legs that take a store.
    auto value = on_explicit_curves(
        basis_cut(d, curve_or_null(fs), curve_or_null(fb)),
        [&](const market::FixingSource* fixings) {
            // The cast hands the measure a plain YieldCurve. The callers pass generic lambdas that
            // forward whatever type they get, so without it the guard type itself would reach the
            // swap's methods.
            return measure(static_cast<const YieldCurve&>(d), curve_or_null(fs), curve_or_null(fb), fixings);
        },
        market::FixingDoors::BasisLegs);
    // A guarded curve that cannot answer a read gives a neutral value and remembers the refusal,
    // so `value` means nothing until this check has passed. It must come after the measure and
    // before the return. Entries for omitted curves are null.
    raise_refused_reads({&d, curve_or_null(fs), curve_or_null(fb)});
    return value;
}

// An FRA measure on the caller's forward curve: without one the rate is 0;
// with one a reset before its reference date is refused, never projected. A
// method that takes a store reads that reset from `store` first; the refusal
// advises the `doors` the FRA has.
template <class Measure>
double fra_on_forward(nb::handle fwd, Measure&& measure, const PyFixings* store = nullptr,
                      market::FixingDoors doors = market::FixingDoors::Context) {
    // Without a forward curve the measure runs at once with a null curve and null fixings. `store`
    // is then neither locked nor read, even when the caller gave one.
    const std::optional<GuardedRateCurve> curve = optional_rate_curve_arg(fwd, "fwd");
    if (!curve) return measure(nullptr, nullptr).value();
    double value = 0.0;
    {
        // Under the interpreter lock: the measure may raise a refusal of its own.
        std::shared_lock<std::shared_mutex> lock;
        // The default-constructed lock owns nothing, so the mutex is touched just when there is a
        // store. A shared lock lets other readers in and keeps writers out, and it is held until
        // the block ends, covering both the measure and the refusal check.
        if (store != nullptr) lock = std::shared_lock<std::shared_mutex>(store->mutex);
        // The guard stands between the FRA and the store: the measure reads resets through
        // guard.source(), and the forward curve's reference date is the line before which a reset
        // needs a stored fixing.
        market::ExplicitCurveFixings guard(store != nullptr ? &store->store : nullptr, curve->reference_date(), doors);
        value = measure(&*curve, guard.source()).value();
        // A missing fixing is recorded by the guard, not thrown from inside the measure, so the
        // number computed above must not be used until this has been asked.
        if (auto refused = guard.refusal()) raise_explicit_curve_refusal(*refused);
    }
    // Covers reads that the forward curve refused. A missing fixing is reported first, unless the
    // measure has already raised an error of its own.
    curve->raise_if_refused();
    return value;
}

// An FRA's value or settlement, refused naming the input that overflowed
// when it is not a finite number. A read a curve refused comes first: it
// answered a neutral value, which may be what overflowed.
ActiveReal finite_fra(const ForwardRateAgreement& f, ActiveReal value, const YieldCurve* disc, const YieldCurve* fwd,
                      const market::FixingSource* fixings) {
    // The usual way out: a finite value is returned unchanged, as an ActiveReal and not as a bare
    // double. The search for a cause below runs just for NaN or an infinity.
    if (std::isfinite(value.value())) return value;
    for (const YieldCurve* curve : {disc, fwd}) {
        // dynamic_cast on a null pointer gives null, so an omitted curve is skipped, as is a curve
        // that is not guarded. `disc` is asked before `fwd`.
        if (const auto* guarded = dynamic_cast<const GuardedRateCurve*>(curve)) guarded->raise_if_refused();
    }
    // The FRA is asked which input overflowed, using the same curves and fixings the value was
    // computed from. If it can name none, the general message below is raised, for example
    // "EUR-EURIBOR-3M FRA: its value is not finite".
    if (auto refusal = f.overflow_refusal(disc, fwd, fixings)) raise_korvane(refusal->display());
    raise_korvane(fmt::format("{} FRA: its value is not finite", f.index_name));
}

// `measure(curve)` on a rate-curve argument; a read the curve cannot answer
// is refused in place of the value.
template <class Measure>
double on_optional_read_curve(nb::handle obj, std::string_view name, Measure&& measure) {
    // The measure must accept a null pointer, which is what it gets when the argument is None. A
    // measure that unwraps a library result raises that error itself, before the curve's refusals
    // are looked at.
    const std::optional<GuardedRateCurve> curve = optional_rate_curve_arg(obj, name);
    auto result = measure(curve_or_null(curve));
    if (curve) curve->raise_if_refused();
    return result.value();
}

template <class Measure>
double on_read_curve(nb::handle obj, std::string_view name, Measure&& measure) {
    // The counterpart for a required curve: the measure gets a reference and needs no null case.
    // The refusal check comes before the number is read out, so a neutral answer from the curve
    // cannot leave as a result.
    const GuardedRateCurve curve = rate_curve_arg(obj, name);
    auto result = measure(curve);
    curve.raise_if_refused();
    return result.value();
}

// Completes the constructor refusal of the five classes that come from a Product. BasisSwap does
// not use it, since Python code constructs that one directly.
constexpr const char* kBuiltByProduct = "build one with Product.build_in";

// The return type text for the `cashflows` signatures of the fixed-float and zero-coupon swaps.
// signed_flows must produce this shape, because nothing ties the string to the C++ type.
constexpr const char* kFlows = "list[tuple[datetime.date, float]]";

// The members the two fixed-float swaps share.
template <class Swap>
void bind_fixed_float(nb::class_<Swap>& cls) {
    // The members come in two families. Context members get curves and fixings from PricingInputs,
    // while `_with` members get them from the caller. For the par rate and the par spread both
    // families call the same Swap method, so equal curves and fixings give equal numbers, and a
    // change to that method shows in both.
    def_npv_in(cls,
               "The value in a market context: discounted on the collateral key's curve, projected on the index's "
               "curve (the discount curve in single-curve mode), past resets from the context's fixings. Releases the "
               "interpreter lock.");
    // in.projection may be null in single-curve mode and is passed on as it is: the swap itself
    // then projects on the discount curve. A failure goes through `measured`, so it reaches the
    // context machinery as a PricingError.
    def_in_context(cls, "par_rate",
                   "The fixed rate that values the swap at zero in a market context: floating value over the annuity.",
                   from_inputs([](const Swap& s, const PricingInputs& in) {
                       return measured(s.par_rate(in.discount, in.projection, &in.fixings));
                   }));
    def_in_context(
        cls, "par_spread",
        "The spread on the floating leg that values the swap, at its struck rate, at zero in a market context.",
        from_inputs([](const Swap& s, const PricingInputs& in) {
            return measured(s.par_spread(in.discount, in.projection, &in.fixings));
        }));
    // With a floating value of 26,000, a rate of 3% and an annuity of 800,000, the fixed side is
    // worth 24,000: a payer gets +2,000 and a receiver -2,000.
    def_on_curves(cls, "npv_with", "float",
                  "s x (floating value - rate x annuity) on explicit curves, every reset projected off `fwd` (`disc` "
                  "when None); s is +1 for a payer, -1 for a receiver. A reset before that curve's reference date has "
                  "no fixing here and is refused (KorvaneError naming index and date): price a seasoned swap in a "
                  "MarketContext.",
                  [](const Swap& s, const Curve& d, const Curve* f, const Fixings* x) { return s.npv(d, f, x); });
    // A floating value of 26,000 over an annuity of 800,000 gives 0.0325. The side drops out
    // because the rate that brings the value to zero is the same with either sign.
    def_on_curves(cls, "par_rate_with", "float",
                  "Floating value over the annuity on explicit curves; the same for payer and receiver. Resets "
                  "before the projection curve's reference date are refused, as in `npv_with`.",
                  [](const Swap& s, const Curve& d, const Curve* f, const Fixings* x) { return s.par_rate(d, f, x); });
    // If the floating leg is worth 2.5% of an annuity, the strike is 3% and both legs have that
    // same annuity, the spread is +0.5%: the margin lifts the floating leg up to the fixed one.
    def_on_curves(cls, "par_spread_with", "float",
                  "The floating-leg spread that zeroes the value at the struck rate, over the annuity of the floating "
                  "coupons the value counts.",
                  [](const Swap& s, const Curve& d, const Curve* f, const Fixings* x) {
                      return s.par_spread(d, f, x);
                  });
    cls.def(
        "bpv_with",
        [](const Swap& s, nb::handle disc) {
            // The annuity is scaled after on_read_curve returns, so a refused read raises before
            // any arithmetic. An annuity of 800,000 gives 80 per basis point.
            return on_read_curve(disc, "disc", [&](const YieldCurve& d) { return s.legs.annuity(d); }) * 1e-4;
        },
        "disc"_a.none(), nb::sig(rate_curve_sig("def bpv_with(self, disc: DiscountCurve) -> float").c_str()),
        "The annuity of the unpaid fixed periods times 1e-4, whatever the rate and side.");
    // The flow methods can be given a fixings store, which the `_with` pricing methods lack, so a
    // seasoned swap can list its past floating amounts. signed_flows then turns the result into
    // Python pairs.
    def_flows_on_curves(
        cls, "cashflows", kFlows,
        "Every period's (pay date, signed amount), paid ones included: fixed flows at the struck rate (the par "
        "rate of these curves when struck at par), floating flows on their prints in `fixings` where they have "
        "fixed before `fwd`'s reference date (`disc`'s without it), projected after; fixed first on a common date.",
        [](const Swap& s, const Curve& d, const Curve* f, const Fixings* x) { return s.cashflows(d, f, x); },
        signed_flows);
    cls.def(
        "npv_curve_sensitivities",
        [](const Swap& s, nb::handle disc, nb::handle fwd) {
            // curve_arg demands a PiecewiseDiscountCurve, not just any rate curve, because the
            // result is keyed by pillar and differentiates each pillar's zero rate.
            const PiecewiseDiscountCurve& d = curve_arg(disc, "disc");
            // The result is dropped on purpose: the call is there to raise on a wrong type, so an
            // invalid `fwd` is not silently accepted just because it goes unused.
            optional_curve_arg(fwd, "fwd");
            // The cut is the date of `disc`, since that curve does the projecting. unwrap raises
            // the library's error before sensitivities_to_dict runs, so a failed sweep gives no
            // partial dict.
            return sensitivities_to_dict(unwrap(on_explicit_curves(
                d.reference_date(),
                [&](const market::FixingSource* fixings) { return s.npv_curve_sensitivities(d, fixings); })));
        },
        "disc"_a.none(), "fwd"_a.none() = nb::none(),
        nb::sig("def npv_curve_sensitivities(self, disc: DiscountCurve, fwd: DiscountCurve | None = None) -> "
                "dict[datetime.date, float]"),
        "{pillar date: d value / d zero rate} of `disc`, which both discounts and projects (single-curve by "
        "design: `fwd` is checked but not used), for the swap struck at its rate (the par rate on `disc` when "
        "struck at par). Recorded on the calling thread's tape and swept once; refused (KorvaneError) inside a "
        "tape block or another recording.");
    // `side` and `fixed_rate` are methods while the members below are read-only properties, so
    // Python code writes swap.side() but swap.currency. Turning one kind into the other breaks
    // existing callers.
    cls.def("side", [](const Swap& s) { return vocab_member(s.legs.side()); }, nb::sig("def side(self) -> SwapSide"),
            "SwapSide.PAYER (pays fixed) or SwapSide.RECEIVER.");
    cls.def("fixed_rate", [](const Swap& s) { return s.legs.fixed_rate(); },
            nb::sig("def fixed_rate(self) -> float | None"), "The struck rate; None when struck at par.");
    cls.def_prop_ro("currency", [](const Swap& s) { return s.currency; }, "The currency code of both legs.");
    cls.def_prop_ro("notional", [](const Swap& s) { return s.legs.notional(); }, "The notional of both legs.");
    cls.def_prop_ro("effective_date", [](const Swap& s) { return s.start; },
                    nb::sig("def effective_date(self) -> datetime.date"), "The first accrual start.");
    cls.def_prop_ro("maturity_date", [](const Swap& s) { return s.maturity; },
                    nb::sig("def maturity_date(self) -> datetime.date"), "The last accrual end.");
}

}  // namespace

// Most members come from bind_fixed_float and are shared with VanillaSwap. The cashflow records
// are bound separately because the two classes take different arguments: this one has no fixing
// rule to override.
void bind_OvernightIndexedSwap(nb::module_& m) {
    nb::class_<OvernightIndexedSwap> cls(
        m, "OvernightIndexedSwap",
        "A fixed leg against a compounded overnight rate, built by `Product.build_in` from an OIS template. "
        "Priced in a market context (`npv`, `par_rate`, `par_spread`) or on explicit curves (the `_with` methods).");
    refuse_construction(cls, "OvernightIndexedSwap", kBuiltByProduct,
                        ConstructorRefusal::NameAndMakers);
    bind_fixed_float(cls);
    def_risk_in(cls);
    // The last lambda takes the rows by value so that it can move them into the column object and
    // avoid a second copy.
    def_on_curves(
        cls, "cashflow_records", "_CashflowColumns",
        "Every period as columns (fixed rows first on a common date), amounts and pvs signed by side; "
        "`fixing_date` is None on every row (a compounded coupon has no single fixing). Rows paid on or before "
        "`disc`'s reference date carry no discount factor and pv.",
        [](const OvernightIndexedSwap& s, const Curve& d, const Curve* f, const Fixings* x) {
            return s.cashflow_details(d, f, x);
        },
        [](auto rows) { return details_to_columns(std::move(rows)); });
    bind_summary(cls);
    finish_public_class(cls);
}

void bind_VanillaSwap(nb::module_& m) {
    nb::class_<VanillaSwap> cls(
        m, "VanillaSwap",
        "A fixed leg against a term index (an IBOR), built by `Product.build_in` from a swap template. Priced in a "
        "market context (`npv`, `par_rate`, `par_spread`) or on explicit curves (the `_with` methods).");
    refuse_construction(cls, "VanillaSwap", kBuiltByProduct,
                        ConstructorRefusal::NameAndMakers);
    bind_fixed_float(cls);
    def_risk_in(cls);
    // Bound by hand, since def_on_curves passes on just the curves and the fixings while this
    // method has three more arguments. It therefore has to repeat the steps in order: convert,
    // measure under the fixing guard, raise refused reads, then raise the library's error.
    cls.def(
        "cashflow_records",
        [](const VanillaSwap& s, nb::handle disc, nb::handle fwd, nb::handle fixing_lag, nb::handle fixing_calendar,
           nb::handle reset) {
            const GuardedRateCurve d = rate_curve_arg(disc, "disc");
            const std::optional<GuardedRateCurve> f = optional_rate_curve_arg(fwd, "fwd");
            // Starts from a copy of the swap's own rule. Each override below replaces one field,
            // so `fixing_lag` alone keeps the index's calendar and reset basis, and the swap
            // itself is not changed.
            cashflows::FixingSpec rule = s.fixing_rule();
            if (fixing_lag.is_valid() && !fixing_lag.is_none()) {
                // The bounds are those of the 64-bit type, so they impose no business limit: a
                // negative lag passes here and keeps its sign in the rule.
                rule.lag = integer_arg(fixing_lag, "fixing_lag", INT64_MIN, INT64_MAX);
            }
            if (fixing_calendar.is_valid() && !fixing_calendar.is_none()) {
                // Text is refused before calendar_arg is reached, so a calendar name does not work
                // here; the caller must pass a Calendar object.
                if (PyUnicode_Check(fixing_calendar.ptr())) {
                    raise_not_convertible(fixing_calendar, "fixing_calendar", "Calendar");
                }
                rule.calendar = calendar_arg(fixing_calendar, "fixing_calendar");
            }
            // None yields an empty optional and leaves the swap's own reset basis standing. There
            // is no fixed default at this point, because the default depends on the swap.
            if (auto basis = optional_vocab_arg<cashflows::ResetBasis>(reset, "reset")) rule.reset = *basis;
            auto rows = on_explicit_curves(projection_date(d, curve_or_null(f)), [&](const market::FixingSource* fixings) {
                return s.legs.cashflow_details(d, curve_or_null(f), rule, fixings);
            });
            // Refused reads come before the library's error on the next line, because that error
            // may be a mere consequence of the neutral value a refusing curve answered.
            raise_refused_reads({&d, curve_or_null(f)});
            // The leg's error is rewrapped with the swap's name, so the message says which
            // instrument failed and not just what went wrong in the leg.
            if (!rows) raise_korvane(InstrumentError(rows.error()).about(s.name()).display());
            return details_to_columns(std::move(*rows));
        },
        "disc"_a.none(), "fwd"_a.none() = nb::none(), "fixing_lag"_a.none() = nb::none(),
        "fixing_calendar"_a.none() = nb::none(), "reset"_a.none() = nb::none(),
        nb::sig(rate_curve_sig("def cashflow_records(self, disc: DiscountCurve, fwd: DiscountCurve | None = None, "
                               "fixing_lag: int | None = None, fixing_calendar: Calendar | None = None, reset: "
                               "ResetBasis | str | None = None) -> _CashflowColumns")
                    .c_str()),
        "Every period as columns (fixed rows first on a common date), amounts and pvs signed by side. Each "
        "floating `fixing_date` is the `reset` boundary of its period (accrual start by default) moved by "
        "`fixing_lag` business days of `fixing_calendar`; by default the index's own lag before the start on its "
        "fixing calendar. Rows paid on or before `disc`'s reference date carry no discount factor and pv.");
    bind_summary(cls);
    finish_public_class(cls);
}

// Shares nothing with bind_fixed_float: there is a single payment date, and the class reads its
// terms from its own members and not from a pair of legs. Members that look alike are therefore
// bound again here and must be kept in step by hand.
void bind_ZeroCouponSwap(nb::module_& m) {
    nb::class_<ZeroCouponSwap> cls(
        m, "ZeroCouponSwap",
        "One compounded fixed amount against the compounded resets of a term index, both paid at maturity; built "
        "by `Product.build_in` from a zero-coupon swap template. It has no par spread: a margin compounds, so "
        "`par_rate` is offered instead.");
    refuse_construction(cls, "ZeroCouponSwap", kBuiltByProduct,
                        ConstructorRefusal::NameAndMakers);
    def_risk_in(cls);
    def_npv_in(cls, "The value in a market context (curves and past fixings by key). Releases the interpreter lock.");
    def_in_context(cls, "par_rate",
                   "The fixed rate whose compounded growth matches the floating payment, in a market context.",
                   from_inputs([](const ZeroCouponSwap& s, const PricingInputs& in) {
                       // The context method calls the same par_rate_with as the explicit-curve
                       // method, with the context's curves and stored fixings in place of the
                       // caller's.
                       return measured(s.par_rate_with(in.discount, in.projection, &in.fixings));
                   }));
    // A floating payment of 51,000 against a fixed one of 50,000 with a discount factor of 0.95
    // gives +950 for a payer and -950 for a receiver.
    def_on_curves(cls, "npv_with", "float",
                  "s x (floating payment - fixed payment) x DF(pay) on explicit curves; 0 once paid. Resets before "
                  "the projection curve's reference date are refused (price a seasoned swap in a MarketContext).",
                  [](const ZeroCouponSwap& s, const Curve& d, const Curve* f, const Fixings* x) {
                      return s.npv_with(d, f, x);
                  });
    // Refused after payment because the value is then 0 whatever the rate, so no single rate could
    // be called par.
    def_on_curves(cls, "par_rate_with", "float",
                  "The par fixed rate on explicit curves, in closed form; refused once paid.",
                  [](const ZeroCouponSwap& s, const Curve& d, const Curve* f, const Fixings* x) {
                      return s.par_rate_with(d, f, x);
                  });
    cls.def(
        "bpv_with",
        [](const ZeroCouponSwap& s, nb::handle disc) {
            // The leg's bpv already includes the factor 1e-4, so nothing is scaled here, unlike in
            // the fixed-float version. Five years on 1,000,000 with a discount factor of 0.9 gives
            // 450.
            return on_read_curve(disc, "disc", [&](const YieldCurve& d) { return s.fixed_leg().bpv(d); });
        },
        "disc"_a.none(), nb::sig(rate_curve_sig("def bpv_with(self, disc: DiscountCurve) -> float").c_str()),
        "Fixed year fraction x notional x DF(pay) x 1e-4, whatever the side.");
    // Two flows come back even after payment, unlike the value, which drops to 0. Past resets come
    // from the optional store, so a seasoned swap can be listed here.
    def_flows_on_curves(
        cls, "cashflows", kFlows,
        "The two signed terminal amounts, floating first, the resets before the projection curve's reference "
        "date read from `fixings`; a par-struck swap shows its fixed amount at the par rate of these curves.",
        [](const ZeroCouponSwap& s, const Curve& d, const Curve* f, const Fixings* x) { return s.cashflows(d, f, x); },
        signed_flows);
    // Needs no curve or store: the dates follow from the swap's schedule and the index's
    // conventions. They tell the caller which fixings a store must hold.
    cls.def(
        "float_fixing_dates",
        [](const ZeroCouponSwap& s) { return s.float_fixing_dates(); },
        nb::sig("def float_fixing_dates(self) -> list[datetime.date]"),
        "The reset of every compounding period: its start moved back by the index's fixing lag on its fixing "
        "calendar.");
    cls.def("side", [](const ZeroCouponSwap& s) { return vocab_member(s.side()); },
            nb::sig("def side(self) -> SwapSide"), "SwapSide.PAYER (pays fixed) or SwapSide.RECEIVER.");
    cls.def("fixed_rate", [](const ZeroCouponSwap& s) { return s.fixed_rate; },
            nb::sig("def fixed_rate(self) -> float | None"), "The struck rate; None when struck at par.");
    cls.def_prop_ro("index", [](const ZeroCouponSwap& s) { return s.projection_key(); },
                    "The fixing key of the term index (EUR-EURIBOR-3M): its fixings and projection curve.");
    cls.def_prop_ro("currency", [](const ZeroCouponSwap& s) { return s.currency; }, "The currency code.");
    cls.def_prop_ro("notional", [](const ZeroCouponSwap& s) { return s.notional(); }, "The notional.");
    cls.def_prop_ro("effective_date", [](const ZeroCouponSwap& s) { return s.start(); },
                    nb::sig("def effective_date(self) -> datetime.date"), "The start of the fixed accrual.");
    cls.def_prop_ro("maturity_date", [](const ZeroCouponSwap& s) { return s.end(); },
                    nb::sig("def maturity_date(self) -> datetime.date"), "The end of the fixed accrual.");
    finish_public_class(cls);
}

// The explicit-curve methods run through fra_on_forward, which handles the forward curve and the
// fixings. A discount curve is outside its view, so a method that takes one must check that curve
// itself. Money amounts also pass through finite_fra, inside the measure.
void bind_ForwardRateAgreement(nb::module_& m) {
    nb::class_<ForwardRateAgreement> cls(
        m, "ForwardRateAgreement",
        "One accrual period on a term index against a struck rate, cash-settled at its start under 1/(1 + tau F); "
        "built by `Product.build_in` from an FRA template. A payer pays the struck rate.");
    refuse_construction(cls, "ForwardRateAgreement", kBuiltByProduct,
                        ConstructorRefusal::NameAndMakers);
    def_risk_in(cls);
    def_npv_in(cls,
               "The settlement discounted from the start in a market context (projected off the discount curve in "
               "single-curve mode). Releases the interpreter lock.");
    def_in_context(cls, "par_rate",
                   "The rate of the period in a market context: the stored fixing once reset, else the forward.",
                   from_inputs([](const ForwardRateAgreement& f, const PricingInputs& in) -> Measured {
                       // projection_of matters here: passing a null projection would make the
                       // forward 0 in single-curve mode. The declared Measured return type wraps
                       // the plain rate as a success.
                       return f.rate_with(projection_of(in), &in.fixings);
                   }));
    cls.def(
        "npv_with",
        [](const ForwardRateAgreement& f, nb::handle disc, nb::handle fwd) {
            const GuardedRateCurve d = rate_curve_arg(disc, "disc");
            const double value = fra_on_forward(fwd, [&](const YieldCurve* p, const market::FixingSource* fixings) {
                // The finite check sits inside the measure so that it still has the fixings source
                // at hand, and so that it also covers the call without a forward curve, where `p`
                // and `fixings` are null.
                return finite_fra(f, f.npv_with(d, p, fixings), &d, p, fixings);
            });
            // Catches a refused read of `disc` when the value still came out finite;
            // fra_on_forward has checked just the forward curve.
            d.raise_if_refused();
            return value;
        },
        "disc"_a.none(), "fwd"_a.none() = nb::none(),
        nb::sig(rate_curve_sig("def npv_with(self, disc: DiscountCurve, fwd: DiscountCurve | None = None) -> float").c_str()),
        "settlement_with(fwd) x DF(start) on `disc`; 0 once the start is past. Without `fwd` the forward is 0.");
    cls.def(
        "par_rate_with",
        [](const ForwardRateAgreement& f, nb::handle fwd) {
            // Called with two null pointers when `fwd` is None, which gives the documented rate of
            // 0. Neither a store nor a discount curve is involved, so the helper's own checks are
            // enough.
            return fra_on_forward(fwd, [&](const YieldCurve* p, const market::FixingSource* fixings) {
                return f.rate_with(p, fixings);
            });
        },
        "fwd"_a.none() = nb::none(), nb::sig(rate_curve_sig("def par_rate_with(self, fwd: DiscountCurve | None = None) -> float").c_str()),
        "The simple forward of the period on `fwd` (0 without a curve); a reset before `fwd`'s reference date "
        "is refused, never projected.");
    // For a payer of 3% on 1,000,000 with tau 0.25 and a forward of 4%, the difference is 2,500
    // and the settlement 2,500 / 1.01, about 2,475.25. With a discount factor of 0.99 to the
    // start, npv_with gives about 2,450.50.
    cls.def(
        "settlement_with",
        [](const ForwardRateAgreement& f, nb::handle fwd) {
            return fra_on_forward(fwd, [&](const YieldCurve* p, const market::FixingSource* fixings) {
                // No discount curve takes part in the settlement, so finite_fra gets null in its
                // place and skips it.
                return finite_fra(f, f.settlement_with(p, fixings), nullptr, p, fixings);
            });
        },
        "fwd"_a.none() = nb::none(), nb::sig(rate_curve_sig("def settlement_with(self, fwd: DiscountCurve | None = None) -> float").c_str()),
        "s N tau (F - K) / (1 + tau F), paid at the start, undiscounted.");
    cls.def(
        "cashflows",
        [](const ForwardRateAgreement& f, nb::handle fwd, nb::handle fixings) {
            // A null pointer stands for an omitted store. A real one belongs to the caller's
            // Python object, which stays alive for the length of the call.
            const PyFixings* store = optional_fixings_arg(fixings, "fixings");
            const double amount = fra_on_forward(
                fwd,
                [&](const YieldCurve* p, const market::FixingSource* source) {
                    return finite_fra(f, f.settlement_with(p, source), nullptr, p, source);
                },
                store, market::FixingDoors::StoreOrContext);
            // One row, dated at the start of the period and not at its end, since an FRA settles
            // when its period begins.
            return dated_amounts({{f.start, amount}});
        },
        "fwd"_a.none() = nb::none(), "fixings"_a.none() = nb::none(),
        nb::sig(rate_curve_sig("def cashflows(self, fwd: DiscountCurve | None = None, fixings: Fixings | None = "
                               "None) -> list[tuple[datetime.date, float]]")
                    .c_str()),
        "[(accrual start, settlement)], the rate read from `fixings` once it has fixed before `fwd`'s reference "
        "date.");
    cls.def(
        "par_spread_with",
        [](const ForwardRateAgreement&, nb::handle disc, nb::handle fwd) -> double {
            // Both curves are still converted, so an argument of the wrong type raises its own
            // TypeError and the explanation below is kept for well-formed calls. The explicit
            // double return type is needed because the body has no return statement to deduce one
            // from.
            optional_rate_curve_arg(disc, "_disc");
            optional_rate_curve_arg(fwd, "_fwd");
            raise_korvane(
                "a FRA has no spread leg and no par spread; use par_rate_with / par_rate for its fair fixed rate");
        },
        "_disc"_a.none() = nb::none(), "_fwd"_a.none() = nb::none(),
        nb::sig(rate_curve_sig("def par_spread_with(self, _disc: DiscountCurve | None = None, _fwd: DiscountCurve | "
                               "None = None) -> float")
                    .c_str()),
        "Always refused: an FRA has no spread leg.");
    cls.def("side", [](const ForwardRateAgreement& f) { return vocab_member(f.side); },
            nb::sig("def side(self) -> SwapSide"), "SwapSide.PAYER pays the struck rate; RECEIVER the opposite.");
    cls.def_prop_ro("fixing_date", [](const ForwardRateAgreement& f) { return f.fixing_date(); },
                    nb::sig("def fixing_date(self) -> datetime.date"),
                    "The reset: the fixing lag before the start on the index's fixing calendar.");
    cls.def_prop_ro("accrual_start", [](const ForwardRateAgreement& f) { return f.start; },
                    nb::sig("def accrual_start(self) -> datetime.date"), "Start of the period; the settlement date.");
    cls.def_prop_ro("accrual_end", [](const ForwardRateAgreement& f) { return f.end; },
                    nb::sig("def accrual_end(self) -> datetime.date"), "End of the period.");
    cls.def_prop_ro("notional", [](const ForwardRateAgreement& f) { return f.notional; }, "The notional.");
    cls.def_prop_ro("struck_rate", [](const ForwardRateAgreement& f) { return f.fixed_rate; },
                    "The struck rate, decimal.");
    cls.def_prop_ro("index", [](const ForwardRateAgreement& f) { return f.index_name; },
                    "The fixing key of the term index: its fixings and projection curve.");
    cls.def_prop_ro("currency", [](const ForwardRateAgreement& f) { return f.currency; }, "The currency code.");
    finish_public_class(cls);
}

// The context path and the explicit-curve path differ in what they can value. A context brings
// fixings and covers a contract whose window has started; the `_with` methods see a curve alone
// and unwrap the library's refusal for such a contract.
void bind_RateFuture(nb::module_& m) {
    nb::class_<RateFuture> cls(
        m, "RateFuture",
        "A position in a short-rate future over its contract window, marked against the traded price and never "
        "discounted (variation margin settles daily). RECEIVER is long, PAYER short. Built by `Product.build_in` "
        "from a future template.");
    refuse_construction(cls, "RateFuture", kBuiltByProduct,
                        ConstructorRefusal::NameAndMakers);
    def_risk_in(cls);
    def_npv_in(cls,
               "The margin value in a market context; the discount curve must be pinned though it does not enter. "
               "A contract whose period has started is valued on the rate it settles on (see `par_rate`). "
               "Releases the interpreter lock.");
    def_in_context(cls, "par_rate",
                   "The model rate in a market context: the forward over the window plus the convexity adjustment; "
                   "once the period has started, the rate it settles on plus the adjustment (an overnight index's "
                   "stored prints of the elapsed days compounded with the forward over the rest, as an overnight "
                   "coupon over the window; a term index's stored fixing once its fixing date is today or past). A "
                   "missing past print is refused unless projected past resets are allowed; then it is never taken "
                   "at nothing: an overnight day projects as the coupon projects it, a term fixing as the index's "
                   "fixing of the projection curve's date.",
                   from_inputs([](const RateFuture& f, const PricingInputs& in) -> Measured {
                       // The whole PricingInputs is passed, not just a curve, because a started
                       // contract needs the stored prints as well as the projection curve.
                       return f.rate_with(in);
                   }));
    cls.def(
        "npv_with",
        [](const RateFuture& f, nb::handle disc, nb::handle fwd) {
            // Called for its type check alone. A future is not discounted, but a wrong `disc`
            // should still raise, as it does for the other instruments.
            rate_curve_arg(disc, "disc");
            // For a long position of 10 contracts with a price point value of 2,500, a model price
            // of 97.20 against a traded 97.00 gives 10 x 2,500 x 0.20 = 5,000; the short position
            // gets -5,000.
            return on_optional_read_curve(fwd, "fwd", [&](const YieldCurve* p) { return unwrap(f.npv_with(p)); });
        },
        "disc"_a.none(), "fwd"_a.none() = nb::none(),
        nb::sig(rate_curve_sig("def npv_with(self, disc: DiscountCurve, fwd: DiscountCurve | None = None) -> float").c_str()),
        "c x contracts x price point value x (model price - traded price); `disc` is checked, not used. Without "
        "`fwd` the model price is 100. Curves carry no fixings: a contract whose window started before `fwd`'s "
        "reference date (a term contract fixed before it) is refused; value it in a `MarketContext` (`npv(ctx)`).");
    cls.def(
        "rate_with", [](const RateFuture& f, nb::handle fwd) {
            // With a forward of 2.7% and an adjustment of 0.1% the model rate is 2.8%. unwrap sits
            // inside the measure, so a contract that cannot be priced off a curve raises there.
            return on_optional_read_curve(fwd, "fwd", [&](const YieldCurve* p) { return unwrap(f.rate_with(p)); });
        },
        "fwd"_a.none() = nb::none(), nb::sig(rate_curve_sig("def rate_with(self, fwd: DiscountCurve | None = None) -> float").c_str()),
        "The simple forward of the window plus the convexity adjustment; 0 without a curve. Curves carry no "
        "fixings: a contract whose window started before `fwd`'s reference date (a term contract fixed before it) "
        "is refused; its settlement rate is `par_rate(ctx)` in a `MarketContext`.");
    cls.def(
        "price_with", [](const RateFuture& f, nb::handle fwd) {
            // The model rate of 2.8% gives 100 x (1 - 0.028) = 97.20. The rate is 0 without a
            // curve, which is why the price is then 100.
            return on_optional_read_curve(fwd, "fwd", [&](const YieldCurve* p) { return unwrap(f.price_with(p)); });
        },
        "fwd"_a.none() = nb::none(), nb::sig(rate_curve_sig("def price_with(self, fwd: DiscountCurve | None = None) -> float").c_str()),
        "100 x (1 - model rate), the rate of `rate_with`, refused as it is for a contract already started; price "
        "that in a `MarketContext` (`par_rate(ctx)`).");
    cls.def(
        "with_convexity_adjustment",
        [](const RateFuture& f, nb::handle adjustment) {
            // The future is taken by const reference and a new one is returned, so the caller must
            // keep the result; the original still carries its old adjustment. An adjustment the
            // library refuses raises through unwrap.
            return unwrap(f.with_convexity_adjustment(number_arg(adjustment, "adjustment")));
        },
        "adjustment"_a.none(), nb::sig("def with_convexity_adjustment(self, adjustment: float) -> RateFuture"),
        "A copy carrying `adjustment` (decimal rate, finite) in place of the current adjustment.");
    cls.def("side", [](const RateFuture& f) { return vocab_member(f.side); }, nb::sig("def side(self) -> SwapSide"),
            "SwapSide.RECEIVER (long) or SwapSide.PAYER (short).");
    cls.def_prop_ro("contracts", [](const RateFuture& f) { return f.contracts; }, "Contracts held.");
    cls.def_prop_ro("notional", [](const RateFuture& f) { return f.notional(); }, "contracts x contract notional.");
    cls.def_prop_ro("traded_price", [](const RateFuture& f) { return f.traded_price; }, "The traded price.");
    cls.def_prop_ro("convexity_adjustment", [](const RateFuture& f) { return f.convexity_adjustment; },
                    "The convexity adjustment added to the forward, decimal.");
    cls.def_prop_ro("price_point_value", [](const RateFuture& f) { return f.price_point_value(); },
                    "Money per 1.00 of price on one contract.");
    // Scales with the position, unlike price_point_value: 10 contracts at 2,500 per point give
    // 0.01 x 2,500 x 10 = 250, for a long and a short position alike.
    cls.def_prop_ro("basis_point_value", [](const RateFuture& f) { return f.basis_point_value(); },
                    "Money per 0.01 of price on the whole position, unsigned.");
    cls.def_prop_ro("accrual_start", [](const RateFuture& f) { return f.start; },
                    nb::sig("def accrual_start(self) -> datetime.date"), "Start of the contract window.");
    cls.def_prop_ro("accrual_end", [](const RateFuture& f) { return f.end; },
                    nb::sig("def accrual_end(self) -> datetime.date"), "End of the contract window.");
    cls.def_prop_ro("currency", [](const RateFuture& f) { return f.currency; }, "The margin currency.");
    cls.def_prop_ro("index", [](const RateFuture& f) { return f.index_name; },
                    "The key of the projection curve.");
    finish_public_class(cls);
}

// The one class here with a Python constructor, so construction is not refused and no Product is
// involved. It has no context methods either: the caller brings the curves each time.
void bind_BasisSwap(nb::module_& m) {
    using instruments::BasisSwap;
    nb::class_<BasisSwap> cls(
        m, "BasisSwap",
        "BasisSwap(spread_index, base_index, schedule, notional, day_count, base_schedule=None, "
        "base_day_count=None)\n--\n\n"
        "A single-currency tenor basis swap priced on explicit curves: the holder receives the spread leg and "
        "pays the base leg, one notional, no margins. The legs are built as the tenor-basis rate helper builds "
        "them, so `fair_spread_with` on curves calibrated from basis quotes gives the quotes back.");
    // nanobind hands `self` over as raw storage. Conversion and validation all come before the
    // placement new at the end, so a failure raises while nothing has been constructed there.
    cls.def(
        "__init__",
        [](BasisSwap* self, nb::handle spread_index, nb::handle base_index, nb::handle schedule, nb::handle notional,
           nb::handle day_count, nb::handle base_schedule, nb::handle base_day_count) {
            const std::string_view spread = extract_str(spread_index, "spread_index");
            const std::string_view base = extract_str(base_index, "base_index");
            std::vector<Date> dates = dates_arg(schedule, "schedule");
            const double n = number_arg(notional, "notional");
            const auto dc = vocab_arg<time::DayCountFraction>(day_count, "day_count");
            // Without a schedule of its own the base leg gets a copy of the spread leg's dates.
            // The copy must be taken before `dates` is moved into create below, or it would find a
            // moved-from vector.
            std::vector<Date> base_dates =
                base_schedule.is_none() ? dates : dates_arg(base_schedule, "base_schedule");
            // The base leg falls back to the spread leg's day count, not to a market convention of
            // its index. The two fallbacks are independent: a base schedule can be given without a
            // base day count, and the other way round.
            const auto base_dc =
                optional_vocab_arg<time::DayCountFraction>(base_day_count, "base_day_count").value_or(dc);
            auto swap = BasisSwap::create(spread, base, std::move(dates), n, dc, std::move(base_dates), base_dc);
            // The error is a variant of several types, and the generic visitor relies on each of
            // them having display(). raise_korvane does not return, so the dereference below is
            // reached just with a valid swap.
            if (!swap) std::visit([](const auto& e) { raise_korvane(e.display()); }, swap.error());
            new (self) BasisSwap(std::move(*swap));
        },
        "spread_index"_a.none(), "base_index"_a.none(), "schedule"_a.none(), "notional"_a.none(),
        "day_count"_a.none(), "base_schedule"_a.none() = nb::none(), "base_day_count"_a.none() = nb::none(),
        nb::sig("def __init__(self, spread_index: str, base_index: str, schedule: collections.abc.Sequence["
                "datetime.date], notional: float, day_count: DayCountFraction | str, base_schedule: "
                "collections.abc.Sequence[datetime.date] | None = None, base_day_count: DayCountFraction | str | "
                "None = None) -> None"));
    cls.def(
        "npv_with",
        [](const BasisSwap& s, nb::handle disc, nb::handle fwd_spread, nb::handle fwd_base) {
            // The parameter pack stands for four arguments in fixed order: discount curve, spread
            // curve, base curve and fixings. The order must match BasisSwap::npv, because swapping
            // the two forward pointers would still compile.
            return on_basis_curves(disc, fwd_spread, fwd_base, [&](const auto&... args) { return s.npv(args...); })
                .value();
        },
        "disc"_a.none(), "fwd_spread"_a.none() = nb::none(), "fwd_base"_a.none() = nb::none(),
        nb::sig(rate_curve_sig("def npv_with(self, disc: DiscountCurve, fwd_spread: DiscountCurve | None = None, "
                               "fwd_base: DiscountCurve | None = None) -> float")
                    .c_str()),
        "Spread leg minus base leg, discounted on `disc`; each leg projects on its own curve, or on `disc`. A reset "
        "before the projection curves' reference date has no fixing here and is refused: value a seasoned swap leg "
        "by leg, with IborLeg / OvernightLeg `npv(disc, fwd, fixings=...)`.");
    cls.def(
        "bpv_with",
        [](const BasisSwap& s, nb::handle disc) {
            // s.bpv already includes the basis-point factor: an annuity of 4,000,000 gives 400.
            return on_read_curve(disc, "disc", [&](const YieldCurve& d) { return s.bpv(d); });
        },
        "disc"_a.none(), nb::sig(rate_curve_sig("def bpv_with(self, disc: DiscountCurve) -> float").c_str()),
        "The spread leg's annuity on `disc` times 1e-4: the value of one basis point of spread.");
    cls.def(
        "fair_spread_with",
        [](const BasisSwap& s, nb::handle disc, nb::handle fwd_spread, nb::handle fwd_base) {
            // Unlike npv, fair_spread can fail, hence the unwrap; curve refusals have already been
            // raised inside on_basis_curves. With a base leg worth 30,000, a spread leg worth
            // 28,000 and an annuity of 4,000,000, the spread is 2,000 / 4,000,000 = 0.0005, or 5
            // basis points.
            return unwrap(on_basis_curves(disc, fwd_spread, fwd_base,
                                          [&](const auto&... args) { return s.fair_spread(args...); }))
                .value();
        },
        "disc"_a.none(), "fwd_spread"_a.none() = nb::none(), "fwd_base"_a.none() = nb::none(),
        nb::sig(rate_curve_sig("def fair_spread_with(self, disc: DiscountCurve, fwd_spread: DiscountCurve | None = "
                               "None, fwd_base: DiscountCurve | None = None) -> float")
                    .c_str()),
        "The margin on the spread leg (decimal) that matches the base leg's value; refused once every spread "
        "coupon is paid, and, as `npv_with` is, when a reset falls before the projection curves' reference date.");
    cls.def_prop_ro("spread_index", [](const BasisSwap& s) { return s.spread_index(); },
                    "The spread leg's index text as given.");
    cls.def_prop_ro("base_index", [](const BasisSwap& s) { return s.base_index(); },
                    "The base leg's index text as given.");
    finish_public_class(cls);
}

}  // namespace zadezozad::py
