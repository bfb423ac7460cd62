// The cross-currency swap class: a packaged two-currency floating swap built
// from its schedules, or returned by Product.build_in for a cross-currency
// template. Context valuations release the interpreter lock; the explicit
// curve methods keep it.

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include <optional>
#include <variant>
#include <string>
#include <utility>
#include <vector>

#include "analytics/instrument_risk.hpp"
#include "argument_converters.hpp"
#include "binders.hpp"
#include "cashflows/any_cashflow.hpp"
#include "convert.hpp"
#include "core/number_text.hpp"
#include "enumeration_classes.hpp"
#include "curve_arc.hpp"
#include "errors.hpp"
#include "instrument_binders.hpp"
#include "instruments/rates/swaps/xccy/cross_currency_swap.hpp"
#include "leg_args.hpp"
#include "market.hpp"
#include "risk_views.hpp"
#include "statics/indices/fx_index.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "value_args.hpp"

namespace nb = nanobind;

namespace zadezozad::py {
namespace {

using instruments::CrossCurrencySwap;
using instruments::SpreadLeg;
using instruments::XccyCurves;
using instruments::XccyError;

// Shared by both legs, so the text does not say which schedule was too short.
constexpr const char* kEmptySchedule =
    "leg schedule is empty: a leg needs at least two dates to carry one accrual period, and a leg with no periods "
    "prices to exactly zero. Generate or supply a schedule spanning the leg's life";

// Builds one leg of the swap with a single notional and a single spread for its whole life.
// `dates` are the period boundaries, so two dates make one accrual period. The vector is taken by
// value and moved into the leg, which is why the constructor can give its own away.
cashflows::FloatingRateLeg floating_leg(std::vector<Date> dates, time::DayCountFraction day_count, double notional,
                                        double spread) {
    // Refuses zero or one date before the library sees them, because a leg without periods would
    // price to zero and look like a valid result.
    if (dates.size() < 2) raise_korvane(kEmptySchedule);
    auto leg = unwrap(cashflows::FloatingRateLeg::create(std::move(dates), day_count, notional));
    leg.spread = cashflows::SpreadSchedule::constant(spread);
    // The spread is written straight into the leg after create, so recompile has to come after
    // that assignment for the leg to take it into account.
    unwrap(leg.recompile());
    return leg;
}

// Maps a flow to the `kind` text that Python callers see. Only three alternatives are tested and
// the rest fall through to "coupon", so an alternative added to AnyCashflow is reported as a
// coupon until it gets a branch here.
const char* kind_of(const cashflows::AnyCashflow& item) {
    if (std::holds_alternative<cashflows::NotionalExchange>(item)) return "fx_reset";
    if (std::holds_alternative<cashflows::SimpleCashFlow>(item) || std::holds_alternative<cashflows::Redemption>(item)) {
        return "principal";
    }
    return "coupon";
}

// Flattens the legs into one list of dicts, keeping the order in which the swap returns the legs
// and the flows inside them. It creates Python objects throughout, so it must run with the
// interpreter lock held.
nb::list cashflow_rows(const CrossCurrencySwap& swap, const market::MarketContext& ctx) {
    nb::list rows;
    for (const auto& side : unwrap(swap.cashflow_items(ctx))) {
        // The currency follows which leg this is, while the "leg" text below follows who pays.
        // They part for a receiver: with pay_ccy EUR and recv_ccy USD, the first leg's rows read
        // "receive" with EUR and the second leg's read "pay" with USD.
        const std::string& currency = side.side == SpreadLeg::Pay ? swap.pay_ccy() : swap.recv_ccy();
        for (std::size_t k = 0; k < side.items.size(); ++k) {
            const auto& item = side.items[k];
            nb::dict row;
            row["leg"] = side.paid ? "pay" : "receive";
            row["currency"] = currency;
            row["payment_date"] = cashflows::payment_date(item);
            // `amounts` runs parallel to `items`, so the same index must be used for both; value()
            // takes the plain number out.
            row["amount"] = side.amounts[k].value();
            row["kind"] = kind_of(item);
            // Tests the same alternative that kind_of names "fx_reset", so these four keys are
            // present exactly on rows of that kind. On other rows they are absent, not None.
            if (const auto* reset = std::get_if<cashflows::NotionalExchange>(&item)) {
                // A reset may carry no fixing date; the key is then still there, holding None.
                row["fixing_date"] = reset->fixing_date ? nb::cast(*reset->fixing_date) : nb::none();
                row["rate"] = reset->rate.value();
                row["reference_notional"] = reset->reference_notional.value();
                row["published"] = reset->published;
            }
            rows.append(row);
        }
    }
    return rows;
}

// The four rate-curve arguments of an explicit-curve valuation, kept alive
// for it; `refuse_unread` raises the first read a curve could not answer.
struct ExplicitCurves {
    // The discount curves are required and the projection curves optional. They are held by value
    // here because view() hands out their addresses.
    GuardedRateCurve disc_pay;
    GuardedRateCurve disc_recv;
    std::optional<GuardedRateCurve> proj_pay;
    std::optional<GuardedRateCurve> proj_recv;

    // The result points into this object, so the object must outlive it: keep it in a named local,
    // as the callers below do. A projection curve that was not given becomes a null pointer, and
    // that leg then projects off its discount curve.
    XccyCurves view() const {
        // Filled by position as pay discount, pay projection, receive discount, receive
        // projection, which is not the order of the members above.
        return {&disc_pay, curve_or_null(proj_pay), &disc_recv, curve_or_null(proj_recv), std::nullopt};
    }
    // Only meaningful after the valuation has run, since the guards record refused reads while
    // they are being read.
    void refuse_unread() const {
        raise_refused_reads({&disc_pay, &disc_recv, curve_or_null(proj_pay), curve_or_null(proj_recv)});
    }
};

// Members of a braced list are evaluated left to right, so with several bad curves the error names
// the first in signature order. The projection handles may be None or null; both stand for a curve
// not given.
ExplicitCurves explicit_curves(nb::handle disc_pay, nb::handle disc_recv, nb::handle proj_pay, nb::handle proj_recv) {
    return {rate_curve_arg(disc_pay, "disc_pay"), rate_curve_arg(disc_recv, "disc_recv"),
            optional_rate_curve_arg(proj_pay, "proj_pay"), optional_rate_curve_arg(proj_recv, "proj_recv")};
}

}  // namespace

// Arguments are declared as handles that accept None, so a wrong type or a None reaches the
// converters in the lambdas, whose TypeError names the parameter, instead of failing in nanobind's
// overload matching.
void bind_CrossCurrencySwap(nb::module_& m) {
    nb::class_<CrossCurrencySwap> cls(
        m, "CrossCurrencySwap",
        "A two-currency floating swap: pay the pay leg in `pay_ccy`, receive the receive leg in `recv_ccy`, with "
        "notional exchanges synthesised at the start and end of each leg. Notionals are constant, or with "
        "`mtm_resetting` the variable leg's notional re-fixes each period at the FX rate of its reset: the pair's "
        "fixing stored under `fx_index`'s name or, inverted, the reversed pair's for a reset on or before the "
        "valuation date (today's, when not yet stored, and a past one where projected past resets are allowed, at "
        "the pair's forward), the pair's forward on the context for a later one or without an index. Valued from "
        "the whole context in the pay currency; the fair basis spread on the quoted leg is closed-form.");
    // The swap is put together in a local and moved into `self` as the last step, so an error on
    // the way leaves no half-built swap behind.
    cls.def(
        "__init__",
        [](CrossCurrencySwap* self, nb::handle pay_schedule, nb::handle recv_schedule, nb::handle pay_notional,
           nb::handle recv_notional, nb::handle pay_ccy, nb::handle recv_ccy, nb::handle fx_spot,
           nb::handle pay_day_count, nb::handle recv_day_count, nb::handle spread_leg, nb::handle collateral,
           nb::handle pay_spread, nb::handle recv_spread, nb::handle pay_index, nb::handle recv_index,
           nb::handle mtm_resetting, nb::handle variable_leg, nb::handle fx_index) {
            // Arguments are converted in signature order before a leg is built, so a type error in
            // a late argument is reported ahead of a schedule that is too short.
            auto pay_dates = dates_arg(pay_schedule, "pay_schedule");
            auto recv_dates = dates_arg(recv_schedule, "recv_schedule");
            const double pay_n = float_arg(pay_notional, "pay_notional");
            const double recv_n = float_arg(recv_notional, "recv_notional");
            std::string pay(extract_str(pay_ccy, "pay_ccy"));
            std::string recv(extract_str(recv_ccy, "recv_ccy"));
            const double spot = float_arg(fx_spot, "fx_spot");
            const auto pay_dc = vocab_arg<time::DayCountFraction>(pay_day_count, "pay_day_count");
            const auto recv_dc = vocab_arg<time::DayCountFraction>(recv_day_count, "recv_day_count");
            const auto quoted = optional_vocab_arg<SpreadLeg>(spread_leg, "spread_leg");
            // A null handle gives the default, but an explicit None does not: it goes on to
            // extract_str like any other value. The two spreads below follow the same pattern with
            // float_arg.
            std::string posted = collateral.is_valid() ? std::string(extract_str(collateral, "collateral")) : "USD";
            const double pay_s = pay_spread.is_valid() ? float_arg(pay_spread, "pay_spread") : 0.0;
            const double recv_s = recv_spread.is_valid() ? float_arg(recv_spread, "recv_spread") : 0.0;
            // These are views, not copies, and are read again by the with_* calls further down, so
            // the Python strings must stay alive until then.
            std::optional<std::string_view> pay_idx, recv_idx;
            if (pay_index.is_valid() && !pay_index.is_none()) pay_idx = extract_str(pay_index, "pay_index");
            if (recv_index.is_valid() && !recv_index.is_none()) recv_idx = extract_str(recv_index, "recv_index");
            const bool mtm = mtm_resetting.is_valid() && extract_bool(mtm_resetting, "mtm_resetting");
            const auto variable = optional_vocab_arg<SpreadLeg>(variable_leg, "variable_leg");
            std::optional<indices::FxIndex> index;
            if (fx_index.is_valid() && !fx_index.is_none()) {
                // Tested before the cast, as for a Tenor, so that a wrong object gives a TypeError
                // naming fx_index.
                if (!holds_instance<indices::FxIndex>(fx_index)) raise_not_convertible(fx_index, "fx_index", "FxIndex");
                index = nb::cast<const indices::FxIndex&>(fx_index);
            }
            // C++ does not fix the order in which the two floating_leg calls run, so when both
            // schedules are too short or both legs are refused, do not rely on which error comes
            // first.
            auto swap = unwrap(CrossCurrencySwap::from_legs(floating_leg(std::move(pay_dates), pay_dc, pay_n, pay_s),
                                                           floating_leg(std::move(recv_dates), recv_dc, recv_n, recv_s),
                                                           std::move(pay), std::move(recv), spot));
            // The with_* methods return a changed copy, so the result has to be assigned back.
            // Both the quoted leg and the variable leg default to Receive.
            swap = swap.with_spread_leg(quoted.value_or(SpreadLeg::Receive))
                       .with_collateral(std::move(posted))
                       .with_mtm_resetting(mtm)
                       .with_variable_leg(variable.value_or(SpreadLeg::Receive));
            // Setting a leg index can fail, unlike the chained settings above, hence the separate
            // unwrapped steps. Without an index the leg keeps what from_legs gave it, and the repr
            // shows it as "fixed" when none is set.
            if (pay_idx) swap = unwrap(swap.with_pay_index(*pay_idx));
            if (recv_idx) swap = unwrap(swap.with_recv_index(*recv_idx));
            if (index) swap = swap.with_fx_index(std::move(*index));
            new (self) CrossCurrencySwap(std::move(swap));
        },
        nb::arg("pay_schedule").none(), nb::arg("recv_schedule").none(), nb::arg("pay_notional").none(),
        nb::arg("recv_notional").none(), nb::arg("pay_ccy").none(), nb::arg("recv_ccy").none(),
        nb::arg("fx_spot").none(), nb::arg("pay_day_count").none(), nb::arg("recv_day_count").none(),
        nb::arg("spread_leg").none() = nb::none(), nb::arg("collateral").none() = "USD",
        nb::arg("pay_spread").none() = 0.0, nb::arg("recv_spread").none() = 0.0,
        nb::arg("pay_index").none() = nb::none(), nb::arg("recv_index").none() = nb::none(),
        nb::arg("mtm_resetting").none() = false, nb::arg("variable_leg").none() = nb::none(),
        nb::arg("fx_index").none() = nb::none(),
        nb::sig("def __init__(self, pay_schedule: collections.abc.Sequence[datetime.date], recv_schedule: "
                "collections.abc.Sequence[datetime.date], pay_notional: float, recv_notional: float, pay_ccy: str, "
                "recv_ccy: str, fx_spot: float, pay_day_count: DayCountFraction | str, recv_day_count: "
                "DayCountFraction | str, spread_leg: SpreadLeg | str | None = None, collateral: str = 'USD', "
                "pay_spread: float = 0.0, recv_spread: float = 0.0, pay_index: str | None = None, recv_index: str | "
                "None = None, mtm_resetting: bool = False, variable_leg: SpreadLeg | str | None = None, fx_index: "
                "FxIndex | None = None) -> None"));
    // This valuation runs without the interpreter lock, so the lambda takes C++ references only
    // and must not touch Python objects.
    def_npv_in(cls,
               "The value in the pay currency: both discount curves, the named projection curves, today's "
               "receive-to-pay rate and the reset notionals from `ctx`.",
               [](const CrossCurrencySwap& s, const market::MarketContext& c) { return s.npv(c); });
    // The text made by rate_curve_sig is a temporary that lives until the end of this cls.def
    // statement, so its c_str() must not be stored in a pointer beforehand.
    cls.def(
        "npv_with",
        [](const CrossCurrencySwap& s, nb::handle disc_pay, nb::handle disc_recv, nb::handle fx, nb::handle proj_pay,
           nb::handle proj_recv) {
            // A named local, because the view passed to npv_with points into it and refuse_unread
            // needs the same guards afterwards.
            const ExplicitCurves curves = explicit_curves(disc_pay, disc_recv, proj_pay, proj_recv);
            const double rate = float_arg(fx, "fx_recv_to_pay");
            auto value = s.npv_with(curves.view(), ActiveReal(rate));
            // Comes between valuing and unwrapping on purpose. A refused curve read is raised
            // first, so the caller sees that cause and neither a number computed from an
            // unanswered read nor a library error that followed from it.
            curves.refuse_unread();
            return unwrap(std::move(value)).value();
        },
        nb::arg("disc_pay").none(), nb::arg("disc_recv").none(), nb::arg("fx_recv_to_pay").none(),
        nb::arg("proj_pay").none() = nb::none(), nb::arg("proj_recv").none() = nb::none(),
        nb::sig(rate_curve_sig("def npv_with(self, disc_pay: DiscountCurve, disc_recv: DiscountCurve, fx_recv_to_pay: "
                               "float, proj_pay: DiscountCurve | None = None, proj_recv: DiscountCurve | None = None) "
                               "-> float")
                    .c_str()),
        "The value from explicit curves: legs project off their projection curves when given, else off their "
        "discount curves; resets of a resetting leg are implied from the curves and the swap's `fx_spot`.");
    def_risk_in(cls,
                "The value and its risk in one recorded pass: discount- and projection-curve pillars, the FX spot, "
                "elapsed fixings. Releases the interpreter lock; refused inside a tape block or another recording.",
                [](const CrossCurrencySwap& s, const market::MarketContext& ctx) {
                    // The inner lambda prices on the context it is handed, `c`, not on the outer
                    // `ctx`: the recorded inputs are reached through `c`, and pricing on `ctx`
                    // would bypass them.
                    return analytics::context_risk_frame(ctx, [&](const market::MarketContext& c) { return s.npv(c); });
                });
    cls.def(
        "cashflows", [](const CrossCurrencySwap& s, nb::handle ctx) { return cashflow_rows(s, context_arg(ctx)); },
        nb::arg("ctx").none(), nb::sig("def cashflows(self, ctx: MarketContext) -> list[_XccyCashflow]"),
        "One dict per cashflow, first leg first: leg (\"pay\" or \"receive\", as the holder sees it: a receiver "
        "receives the first leg), currency, payment_date, amount, kind (\"coupon\", \"principal\" or "
        "\"fx_reset\"), and on reset rows fixing_date, rate, reference_notional and published. Flows already paid "
        "stay listed at what they paid: a coupon whose rate has fixed at its index's fixings.");
    // The result comes on top of the spread the quoted leg already has. With the receive leg
    // quoted at 0.0010 and a result of 0.0005, the same swap with recv_spread 0.0015 is worth
    // zero.
    cls.def(
        "fair_basis_spread",
        [](const CrossCurrencySwap& s, nb::handle ctx) { return unwrap(s.fair_basis_spread(context_arg(ctx))).value(); },
        nb::arg("ctx").none(), nb::sig("def fair_basis_spread(self, ctx: MarketContext) -> float"),
        "The spread to add to the quoted leg's spread that makes the swap worth zero: \u2212NPV over the quoted "
        "leg's annuity (times the rate for the receive leg), on the notionals the value uses.");
    cls.def(
        "fair_basis_spread_with",
        [](const CrossCurrencySwap& s, nb::handle disc_pay, nb::handle disc_recv, nb::handle fx) {
            // The null handles stand for projection curves not given, so view() passes null
            // pointers for them and only the two discount curves are read.
            const ExplicitCurves curves = explicit_curves(disc_pay, disc_recv, nb::handle(), nb::handle());
            auto value = s.fair_basis_spread_with(curves.view(), ActiveReal(float_arg(fx, "fx_recv_to_pay")));
            // Same order as in npv_with: refused reads are raised before the result is unwrapped.
            curves.refuse_unread();
            return unwrap(std::move(value)).value();
        },
        nb::arg("disc_pay").none(), nb::arg("disc_recv").none(), nb::arg("fx_recv_to_pay").none(),
        nb::sig(rate_curve_sig("def fair_basis_spread_with(self, disc_pay: DiscountCurve, disc_recv: DiscountCurve, "
                               "fx_recv_to_pay: float) -> float")
                    .c_str()),
        "The fair basis spread from explicit discount curves; both legs project off them.");
    // The property names are tied to the legs, not to the holder's direction: for a receiver,
    // pay_ccy is the currency received.
    cls.def_prop_ro("pay_ccy", [](const CrossCurrencySwap& s) { return s.pay_ccy(); },
                    "The first leg's currency (paid by a payer, received by a receiver); values are in it.");
    cls.def_prop_ro("recv_ccy", [](const CrossCurrencySwap& s) { return s.recv_ccy(); },
                    "The second leg's currency (received by a payer, paid by a receiver).");
    cls.def("__repr__", [](const CrossCurrencySwap& s) {
        // Each leg as currency, first notional and index (or fixed).
        const auto leg = [](const instruments::XccyLeg& l, const std::string& ccy,
                            const std::optional<std::string>& index) {
            // The visitor is instantiated for the leg variant's alternatives, so a new leg type
            // must offer notionals() too. An empty list prints as 0 instead of reading front() of
            // nothing.
            const double notional = std::visit(
                [](const auto& x) { return x.notionals().empty() ? 0.0 : x.notionals().front().value(); }, l);
            return fmt::format("{} {} {}", ccy, core::plain_decimal(notional), index ? *index : std::string("fixed"));
        };
        // Only the pay leg's schedule is shown; a receive leg with other dates does not appear in
        // the text.
        const std::vector<Date>& dates = s.pay_schedule();
        // The first leg first, named as the holder sees it.
        const bool payer = s.side() == instruments::SwapSide::Payer;
        // The pay leg is printed first whichever way the swap is held, and only the verbs swap: a
        // payer reads "pay EUR ..., receive USD ...", a receiver "receive EUR ..., pay USD ...".
        // With an empty schedule the date range is left out along with its comma.
        return fmt::format("CrossCurrencySwap({} {}, {} {}{})", payer ? "pay" : "receive",
                           leg(s.pay_leg(), s.pay_ccy(), s.pay_index()), payer ? "receive" : "pay",
                           leg(s.recv_leg(), s.recv_ccy(), s.recv_index()),
                           dates.empty() ? std::string()
                                         : fmt::format(", {} to {}", dates.front().to_string(),
                                                       dates.back().to_string()));
    });
    finish_public_class(cls);
}

}  // namespace zadezozad::py
