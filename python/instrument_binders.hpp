#pragma once

// The method families every instrument class shares, bound once: a measure in
// a market context (`npv` and its kin), on the caller's explicit curves (the
// `_with` methods and their cash-flow views) and its recorded risk
// (`risk_in`). Each binder takes the class's own docstring and the library
// call that computes the value, so a new instrument binds a family in a few
// lines. Only what an instrument names is instantiated, once per method.

#include <nanobind/nanobind.h>

#include <fmt/format.h>

#include <cmath>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "analytics/product_risk.hpp"
#include "analytics/whole_context_risk.hpp"
#include "argument_converters.hpp"
#include "curve_arc.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "errors.hpp"
#include "leg_args.hpp"
#include "market.hpp"
#include "market/finite_valuation.hpp"
#include "market/market_context.hpp"
#include "market/measure_in_context.hpp"
#include "risk_views.hpp"

namespace zadezozad::py {

// What `compute(context)` gives on `context`, a snapshot of the caller's
// context, computed without the interpreter lock; an error value is raised
// as KorvaneError.
template <class Compute>
auto released_on(const market::MarketContext& context, Compute&& compute) {
    auto result = [&] {
        nanobind::gil_scoped_release release;
        return std::forward<Compute>(compute)(context);
    }();
    return unwrap(std::move(result));
}

// released_on a snapshot of `ctx` taken now, under the interpreter lock.
template <class Compute>
auto released_in(nanobind::handle ctx, Compute&& compute) {
    return released_on(context_arg(ctx), std::forward<Compute>(compute));
}

// A measure read from the inputs the context resolves for the product, the
// way the context values it (market::measure_in); `measure(product, inputs)`
// returns the pricing error's expected.
template <class Measure>
auto from_inputs(Measure measure) {
    return [measure](const auto& product, const market::MarketContext& context) {
        return market::measure_in(context, product,
                                  [&](const market::PricingInputs& in) { return measure(product, in); });
    };
}

// The value most instruments give on resolved inputs.
inline constexpr auto npv_with_inputs = [](const auto& product, const market::PricingInputs& in) {
    return product.npv_with(in);
};

// "<class> <method>", what a figure a bound method hands out is refused as.
template <class Class>
std::string method_subject(const Class& cls, const char* name) {
    return nanobind::cast<std::string>(cls.attr("__name__")) + " " + name;
}

// `figure`, a valuation on `context` (the snapshot it was computed on), when
// it is finite; else the refusal naming `subject` and the context's scenario
// shocks is raised. Every value a bound method computes in a context passes
// here.
inline double finite_in(const market::MarketContext& context, const std::string& subject, double figure) {
    if (std::isfinite(figure)) return figure;
    return unwrap(market::finite_valuation(context, subject, figure));
}

// A risk frame recorded on `context`, its value and each of its rows checked
// as `finite_in`.
inline PyRiskFrame finite_frame(const market::MarketContext& context, const std::string& subject,
                                analytics::RiskFrame frame) {
    finite_in(context, subject, frame.npv);
    for (const market::RiskRow& row : frame.risk) {
        if (!std::isfinite(row.value)) finite_in(context, subject + " risk to " + row.id.debug(), row.value);
    }
    return PyRiskFrame{std::move(frame)};
}

// `name(self, ctx: MarketContext) -> float`: `value(product, context)` in a
// private clone of `ctx`, without the interpreter lock.
// A figure that is not finite is refused naming the class, the method and
// the context's scenario shocks.
template <class Class, class Value>
void def_in_context(Class& cls, const char* name, const char* doc, Value value) {
    using Product = typename Class::Type;
    cls.def(
        name,
        [value, subject = method_subject(cls, name)](const Product& product, nanobind::handle ctx) {
            const market::MarketContext context = context_arg(ctx);
            return finite_in(
                context, subject,
                released_on(context, [&](const market::MarketContext& c) { return value(product, c); }).value());
        },
        nanobind::arg("ctx").none(),
        nanobind::sig(("def " + std::string(name) + "(self, ctx: MarketContext) -> float").c_str()), doc);
}

// `npv(self, ctx: MarketContext) -> float`, by default the product's value on
// the inputs the context resolves for it.
template <class Class, class Value = decltype(from_inputs(npv_with_inputs))>
void def_npv_in(Class& cls, const char* doc, Value value = from_inputs(npv_with_inputs)) {
    def_in_context(cls, "npv", doc, std::move(value));
}

// `risk_in(self, ctx: MarketContext) -> RiskFrame`: the frame
// `frame(product, context)` records in a private clone of `ctx`, without the
// interpreter lock.
template <class Class, class Frame>
void def_risk_in(Class& cls, const char* doc, Frame frame) {
    using Product = typename Class::Type;
    cls.def(
        "risk_in",
        [frame, subject = method_subject(cls, "risk_in")](const Product& product, nanobind::handle ctx) {
            const market::MarketContext context = context_arg(ctx);
            return finite_frame(
                context, subject,
                released_on(context, [&](const market::MarketContext& c) { return frame(product, c); }));
        },
        nanobind::arg("ctx").none(), nanobind::sig("def risk_in(self, ctx: MarketContext) -> RiskFrame"), doc);
}

// `risk_in(ctx)` of an instrument the library values on the inputs it
// resolves: the instrument alone, valued with recorded risk.
template <class Class>
void def_risk_in(Class& cls) {
    def_risk_in(cls,
                "The value and its market risk in one recorded pass over a clone of `ctx`: curves, fixings and "
                "survival curves resolved as `npv` resolves them, one reverse sweep; hazard risk flips to quote risk "
                "where a survival curve was pinned with its Jacobian. Releases the interpreter lock; refused inside a "
                "tape block or another recording. Pricing failures read \"trade pricing failed: ...\".",
                [](const auto& product, const market::MarketContext& c) {
                    return analytics::product_risk_frame(product, c);
                });
}

// The frame of an instrument that prices in the whole context (resolving its
// own curves, surfaces and models): `value(product, context)` recorded.
template <class Value>
auto whole_context_risk(Value value) {
    return [value](const auto& product, const market::MarketContext& ctx) {
        return analytics::whole_context_risk_frame(
            ctx, [&](const market::MarketContext& c) { return value(product, c); });
    };
}

// `from_static(s)` of a bond class: the bond materialised from a `Static`
// (its Python name `static_name`) by the library, whose refusal is raised.
template <class Static, class Class>
void def_from_static(Class& cls, const char* static_name, const char* doc) {
    using Bond = typename Class::Type;
    cls.def_static(
        "from_static",
        [static_name](nanobind::handle s) {
            if (!holds_instance<Static>(s)) raise_not_convertible(s, "s", static_name);
            return unwrap(Bond::try_from_static(nanobind::cast<const Static&>(s)));
        },
        nanobind::arg("s").none(),
        nanobind::sig(fmt::format("def from_static(s: {}) -> {}", static_name,
                                  nanobind::str(cls.attr("__name__")).c_str())
                          .c_str()),
        doc);
}

// The float of a measure's value.
struct AsFloat {
    double operator()(const ActiveReal& value) const { return value.value(); }
};

// `name(self, disc: <rate curve>, fwd: <rate curve> | None = None) ->
// returns`: `measure(product, disc, fwd or null, fixings)` under the
// interpreter lock, every reset projected off `fwd` (`disc` when None); a
// reset before that curve's reference date has no fixing here and is refused,
// and so is a read a curve cannot answer. `present` turns the library's
// result into what Python gets.
template <class Class, class Measure, class Present = AsFloat>
void def_on_curves(Class& cls, const char* name, const char* returns, const char* doc, Measure measure,
                   Present present = {}) {
    using Product = typename Class::Type;
    cls.def(
        name,
        [measure, present](const Product& product, nanobind::handle disc, nanobind::handle fwd) {
            const GuardedRateCurve d = rate_curve_arg(disc, "disc");
            const std::optional<GuardedRateCurve> f = optional_rate_curve_arg(fwd, "fwd");
            auto result = on_explicit_curves((f ? *f : d).reference_date(), [&](const market::FixingSource* fixings) {
                return measure(product, d, curve_or_null(f), fixings);
            });
            raise_refused_reads({&d, curve_or_null(f)});
            return present(unwrap(std::move(result)));
        },
        nanobind::arg("disc").none(), nanobind::arg("fwd").none() = nanobind::none(),
        nanobind::sig(rate_curve_sig("def " + std::string(name) +
                                     "(self, disc: DiscountCurve, fwd: DiscountCurve | None = None) -> " + returns)
                          .c_str()),
        doc);
}

// As `def_on_curves`, for a report of flows that takes a fixing store:
// `name(self, disc, fwd=None, fixings=None)` reads a reset before the
// projection curve's reference date from `fixings`, so a coupon already fixed
// shows at its prints; one the store does not hold is still refused.
template <class Class, class Measure, class Present>
void def_flows_on_curves(Class& cls, const char* name, const char* returns, const char* doc, Measure measure,
                         Present present) {
    using Product = typename Class::Type;
    cls.def(
        name,
        [measure, present](const Product& product, nanobind::handle disc, nanobind::handle fwd,
                           nanobind::handle fixings) {
            const GuardedRateCurve d = rate_curve_arg(disc, "disc");
            const std::optional<GuardedRateCurve> f = optional_rate_curve_arg(fwd, "fwd");
            const PyFixings* store = optional_fixings_arg(fixings, "fixings");
            auto result = released_on_explicit_curves(store, (f ? *f : d).reference_date(), market::FixingDoors::StoreOrContext,
                                                      [&](const market::FixingSource* source) {
                                                          return measure(product, d, curve_or_null(f), source);
                                                      });
            raise_refused_reads({&d, curve_or_null(f)});
            return present(unwrap(std::move(result)));
        },
        nanobind::arg("disc").none(), nanobind::arg("fwd").none() = nanobind::none(),
        nanobind::arg("fixings").none() = nanobind::none(),
        nanobind::sig(rate_curve_sig("def " + std::string(name) +
                                     "(self, disc: DiscountCurve, fwd: DiscountCurve | None = None, fixings: "
                                     "Fixings | None = None) -> " + returns)
                          .c_str()),
        doc);
}

}  // namespace zadezozad::py
