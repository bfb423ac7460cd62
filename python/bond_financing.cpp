// Bond forwards, bond total-return swaps and the bond future's
// cheapest-to-deliver analysis. The context valuations resolve their own
// curves and run without the interpreter lock; the analysis and the fair
// margin keep it. Every number is a library call.

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytics/position_error.hpp"
#include "analytics/product_risk.hpp"
#include "argument_converters.hpp"
#include "binders.hpp"
#include "convert.hpp"
#include "core/debug_quote.hpp"
#include "core/number_text.hpp"
#include "errors.hpp"
#include "instrument_binders.hpp"
#include "instruments/financing/bond_forward.hpp"
#include "instruments/financing/bond_future.hpp"
#include "instruments/financing/bond_total_return_swap.hpp"
#include "leg_args.hpp"
#include "market.hpp"
#include "risk_views.hpp"
#include "static_args.hpp"
#include "value_args.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {
namespace {

using analytics::PositionError;
using instruments::BondForward;
using instruments::BondFuture;
using instruments::BondFutureAnalysis;
using instruments::BondTotalReturnSwap;
using instruments::FixedRateBond;

// Used by the forward and the total-return swap alike, so both report the id the same way. An
// empty optional becomes None in Python through the nanobind optional caster included above. The
// result is a value, so it does not depend on the bond's lifetime.
std::optional<std::string> bond_id(const FixedRateBond& bond) { return bond.instrument_id(); }

// One recorded valuation of `instrument` over a clone of `ctx`, without the
// interpreter lock; `failure` turns its error into the position error raised.
template <class Instrument, class Failure>
PyRiskFrame risk_frame(const Instrument& instrument, nb::handle ctx, const std::string& subject, Failure&& failure) {
    // Converted while the interpreter lock is still held, because the handle is a Python object.
    // From here to the end of the released block just C++ values are used.
    const market::MarketContext context = context_arg(ctx);
    // A lambda called on the spot, so that the release guard is destroyed as it returns. The lock
    // is therefore held again before unwrap and finite_frame, which may raise Python exceptions.
    auto frame = [&] {
        nb::gil_scoped_release release;
        return analytics::valued_risk_frame(
            context, [&](const market::MarketContext& armed) -> std::expected<ActiveReal, PositionError> {
                // Values on `armed`, the context handed in by valued_risk_frame, and not on the
                // captured `context`. Pricing on the outer one would still give a number, but the
                // recording would see no dependence on the market inputs.
                auto value = instrument.npv(armed);
                // `failure` runs here without the interpreter lock, so the callables passed in
                // must build a plain C++ error and must not touch Python objects. The error is
                // offered as an rvalue; a callable may take it by value, as the forward's does, or
                // by const reference, as the swap's does.
                if (!value) return std::unexpected(failure(std::move(value.error())));
                return *value;
            });
    }();
    // unwrap runs first, as the argument, so a failed valuation raises its own error and
    // finite_frame is reached just with a completed frame. `subject` is the method's name for
    // messages, worked out when the class was bound.
    return finite_frame(context, subject, unwrap(std::move(frame)));
}

}  // namespace

void bind_BondForward(nb::module_& m) {
    nb::class_<BondForward> cls(
        m, "BondForward",
        "A long or short position in a fixed-coupon bond for forward settlement against a locked strike: the bond, "
        "priced as it prices itself in the context (its discount curve with the security spread held for it), "
        "is carried to the forward date on its repo curve, the strike paid against it and the difference "
        "discounted from the settlement date on the bond currency's cash curve. `with_knockout` scales the payoff "
        "by the issuer's survival to the forward date (no recovery).");
    // nanobind passes `self` as raw storage, and the object is built in it by placement new on the
    // last line. Conversions and checks therefore come first: if one of them raises, no half-built
    // forward exists.
    cls.def(
        "__init__",
        [](BondForward* self, nb::handle bond, nb::handle notional, nb::handle strike, nb::handle fwd_date,
           nb::handle settle_date, nb::handle long_, nb::handle dirty_strike) {
            if (!holds_instance<FixedRateBond>(bond)) raise_not_convertible(bond, "bond", "FixedRateBond");
            // A reference into the Python bond, good for the length of this call. The forward is
            // documented to hold its own copy, so the caller's bond need not outlive it.
            const FixedRateBond& b = nb::cast<const FixedRateBond&>(bond);
            const double n = float_arg(notional, "notional");
            const double k = float_arg(strike, "strike");
            const Date fwd = date_arg(fwd_date, "fwd_date");
            // The default is the forward date itself: with `fwd_date` 2026-09-15 and no
            // `settle_date`, both are 2026-09-15. This has to follow the conversion of `fwd_date`.
            // Testing for None is enough, since the binding's default is None and not a null
            // handle.
            const Date settle = settle_date.is_none() ? fwd : date_arg(settle_date, "settle_date");
            const bool is_long = extract_bool(long_, "long");
            const bool dirty = extract_bool(dirty_strike, "dirty_strike");
            // create returns an expected, so its refusals, such as a forward date on or after the
            // redemption, are raised by unwrap before placement new touches the storage.
            new (self) BondForward(unwrap(BondForward::create(b, n, k, fwd, settle, is_long, dirty)));
        },
        "bond"_a.none(), "notional"_a.none(), "strike"_a.none(), "fwd_date"_a.none(),
        "settle_date"_a.none() = nb::none(), "long"_a.none() = true, "dirty_strike"_a.none() = false,
        nb::sig("def __init__(self, bond: FixedRateBond, notional: float, strike: float, fwd_date: datetime.date, "
                "settle_date: datetime.date | None = None, long: bool = True, dirty_strike: bool = False) -> None"),
        "A forward on a copy of `bond` for `notional` face at `strike` per 100 (clean unless `dirty_strike`); "
        "`settle_date` defaults to the forward date. A forward date on or after the day the bond's redemption is "
        "due is refused. That is its maturity, or, where a holiday moves the payment (a stated maturity paid on the "
        "Monday after a Sunday cycle date), the cycle date it is due on, and the refusal then names both days (`the "
        "forward date 2033-05-15 is on or after the bond's redemption due 2033-05-15 (paid 2033-05-16)`). So is "
        "a forward date before the bond's issue date, naming it (`the forward date 2026-06-12 is before the bond's "
        "issue date 2026-06-18`); a delivery on the issue date itself is priced.");
    // The forward is taken by const reference and a new one is returned, so the original keeps its
    // payoff and its `issuer`; a caller who drops the result has changed nothing. The issuer's
    // name is turned into an owned std::string before it is passed on.
    cls.def(
           "with_knockout",
           [](const BondForward& f, nb::handle issuer) {
               return f.with_knockout(std::string(extract_str(issuer, "issuer")));
           },
           "issuer"_a.none(), nb::sig("def with_knockout(self, issuer: str) -> BondForward"),
           "A copy whose payoff is scaled by `issuer`'s survival to the forward date.")
        .def(
            "npv",
            [subject = method_subject(cls, "npv")](const BondForward& f, nb::handle ctx) {
                // The context is read from its Python handle before the lock is released below;
                // doing it inside the released block would touch a Python object without the lock.
                const market::MarketContext context = context_arg(ctx);
                // Declared outside the block so that the result outlives the release guard and can
                // be examined once the lock is held again.
                std::expected<ActiveReal, market::PricingError> value;
                {
                    // The braces limit this guard to the pricing call. raise_korvane and finite_in
                    // below may raise into Python and need the lock back.
                    nb::gil_scoped_release release;
                    value = f.npv(context);
                }
                // The prefix belongs to this method. The same pricing failure met through
                // `risk_in` travels as a PositionError and reads "trade pricing failed: ...", so
                // code that matches on the message must allow for both.
                if (!value) raise_korvane("bond forward pricing failed: " + value.error().display());
                // The arrow opens the expected and the second `value()` takes the plain number out
                // of the ActiveReal. By the docstring's formula, a long forward on 1,000,000 face
                // with a forward dirty price of 101.5 against a dirty strike of 100 is worth
                // 15,000 before discounting, and a short one -15,000.
                return finite_in(context, subject, value->value());
            },
            "ctx"_a.none(), nb::sig("def npv(self, ctx: MarketContext) -> float"),
            "The value in bond currency: sign × (notional-scaled forward dirty price − dirty strike) discounted "
            "from the settlement date (× survival under the knockout). A forward settled on or before the "
            "valuation date is worth 0. Releases the interpreter lock.")
        .def(
            "risk_in",
            [subject = method_subject(cls, "risk_in")](const BondForward& f, nb::handle ctx) {
                // Shares the recorded pass with the total-return swap; what differs is how the
                // error is wrapped. The PricingError is taken by value so that it can be moved
                // into the PositionError.
                return risk_frame(f, ctx, subject,
                                  [](market::PricingError e) { return PositionError::pricing(std::move(e)); });
            },
            "ctx"_a.none(), nb::sig("def risk_in(self, ctx: MarketContext) -> RiskFrame"),
            "The value and its risk in one recorded pass: discount-pillar risk, repo-pillar risk on the repo axis "
            "keyed by the bond id, the security spread's risk when one is held for the bond and, under the knockout, the issuer's hazard-pillar risk. Refused inside a tape "
            "block or another recording; pricing failures read \"trade pricing failed: ...\".")
        .def(
            "forward_price_with",
            [](const BondForward& f, nb::handle disc, nb::handle repo) {
                // Both curves come straight from the caller, so no context, pinned curve or
                // fallback is involved, and passing them in the wrong order raises nothing, since
                // both have the same type. They are references into the Python arguments, which
                // stay alive during the call.
                const curves::YieldCurve& d = curve_arg(disc, "disc");
                const curves::YieldCurve& r = curve_arg(repo, "repo");
                // The result is scaled to the notional and is not a price per 100: a forward dirty
                // price of 101.25 on a notional of 1,000,000 gives 1,012,500. The strike, the side
                // and the knockout do not enter the documented figure.
                return unwrap(f.forward_price(d, r)).value();
            },
            "disc"_a.none(), "repo"_a.none(),
            nb::sig("def forward_price_with(self, disc: DiscountCurve, repo: DiscountCurve) -> float"),
            "notional / 100 × the bond's forward dirty price per 100 at the forward date, priced off `disc` (the "
            "bond's own spread overlaid) and carried on `repo`.")
        .def_prop_ro("issuer", [](const BondForward& f) { return f.issuer; }, "The knockout issuer, or None.")
        .def_prop_ro("strike", [](const BondForward& f) { return f.strike; }, "The locked strike per 100.")
        .def_prop_ro("bond_id", [](const BondForward& f) { return bond_id(f.bond); },
                     "The reference bond's id (the repo pin key), or None.")
        .def_prop_ro("is_long", [](const BondForward& f) { return f.is_long; }, "True when long the forward.")
        .def_prop_ro("fwd_date", [](const BondForward& f) { return f.fwd_date; }, "The forward date.")
        .def_prop_ro("notional", [](const BondForward& f) { return f.notional; }, "The face traded.")
        .def_prop_ro("settle_date", [](const BondForward& f) { return f.settle_date; }, "The payoff's settlement date.")
        .def_prop_ro("dirty_strike", [](const BondForward& f) { return f.dirty_strike; },
                     "True when the strike includes accrued interest.");
    finish_public_class(cls);
}

void bind_BondTotalReturnSwap(nb::module_& m) {
    nb::class_<BondTotalReturnSwap> cls(
        m, "BondTotalReturnSwap",
        "A bond total-return swap: the change in the reference bond's dirty value over each period plus its "
        "coupons against a floating funding leg plus a margin, each period funding the bond's dirty value at its "
        "start. The bond is priced as it prices itself in the context (its discount curve with the security spread "
        "held for it, carried on its repo curve); the swap's own flows discount on the funding curve. The first "
        "period holds the bond bought for settlement on the swap's start: it starts at that day's dirty price and "
        "receives only the coupons that settlement is entitled to (none when the swap starts in a coupon's ex "
        "period). A bond in another currency than the funding converts each amount at the pair's FX fixing of "
        "its date: the one stored for the day, under the pair's market key (`FX-USDJPY`, `FX-EURUSD`) or the "
        "reversed one (on a day a roll covered, the print `MarketContext.roll_to` wrote: the spot the roll held); "
        "else, for a reset not yet printed, the pair's forward for the fixing's value date under the funding's "
        "collateral, as `FxForward.fair_forward_rate` reads it. Its start, resets and end fall on days the bond "
        "settles, the funding index fixes and, for a bond in another currency, the pair fixes (each moved to the "
        "next such day). A swap starting before its bond's issue date is refused when built, naming the issue "
        "date: the bond does not yet exist to hold. Built with `Product(trs_template, tenor)` "
        "`.with_underlying(isin).with_funding_spread(m).build_in(ctx)`.");
    // There is no `__init__` for this class: a swap needs dates, fixings and curves resolved from
    // a template, so a direct call from Python is refused with a message that points to the maker.
    refuse_construction(cls, "BondTotalReturnSwap", "build one with Product.build_in",
                        ConstructorRefusal::NameAndMakers);
    // The lambda at the end is the whole valuation and receives a C++ context. As the call
    // releases the interpreter lock, the lambda must stay free of Python objects. It returns the
    // library's result unopened, leaving the error handling to def_npv_in.
    def_npv_in(cls,
               "Total-return leg minus funding leg for the receiver of the total return, negated for its payer, in "
               "the funding currency. A required curve that is not pinned (the repo curve for the bond id in "
               "particular) raises a typed error. A period that reset before the context's date starts at the "
               "bond's clean price stored for that date under the security id the swap was built on (the "
               "master's key given to `with_underlying`) with `set_fixing(id, date, price)`, and is refused "
               "without it, unless the context allows projected past resets (`allow_projected_past_resets()`): "
               "such a period then starts at the bond's forward clean price for the context's date, off its "
               "curves. Releases the interpreter lock.",
               [](const BondTotalReturnSwap& s, const market::MarketContext& c) { return s.npv(c); });
    cls.def(
            "risk_in",
            [subject = method_subject(cls, "risk_in")](const BondTotalReturnSwap& s, nb::handle ctx) {
                // The swap reports its failures as BondTrsError and not as PricingError, so it
                // needs its own PositionError factory; passing the forward's callable here would
                // not compile.
                return risk_frame(s, ctx, subject,
                                  [](const instruments::BondTrsError& e) { return PositionError::bond_trs(e); });
            },
            "ctx"_a.none(), nb::sig("def risk_in(self, ctx: MarketContext) -> RiskFrame"),
            "The value and its risk in one recorded pass: tenor-bucketed risk on the funding discount and "
            "projection curves, the bond's discount and security spread curves and, on its own repo axis keyed by "
            "the bond id, the repo carry curve. Refused inside "
            "a tape block or another recording.")
        .def(
            "fair_margin",
            [](const BondTotalReturnSwap& s, nb::handle ctx) {
                // Runs with the interpreter lock held throughout, unlike `npv` and `risk_in`, so
                // other Python threads wait until the margin is found.
                const market::MarketContext context = context_arg(ctx);
                // With a return leg worth 30,000, a funding leg without margin worth 20,000 and a
                // funding annuity of 4,000,000, the margin is 10,000 / 4,000,000 = 0.0025, a
                // decimal rather than basis points.
                return unwrap(s.fair_margin(context)).value();
            },
            "ctx"_a.none(), nb::sig("def fair_margin(self, ctx: MarketContext) -> float"),
            "The funding margin at which the package is worth zero: (return leg − unmargined funding leg) / funding "
            "annuity; the same for either side and any agreed margin.")
        .def_prop_ro("bond_id", [](const BondTotalReturnSwap& s) { return bond_id(s.bond()); },
                     "The reference bond's id (the repo pin key), or None.")
        .def_prop_ro("bond_ccy", [](const BondTotalReturnSwap& s) { return s.bond_ccy(); }, "The bond's currency.")
        .def_prop_ro("funding_ccy", [](const BondTotalReturnSwap& s) { return std::string(s.funding_ccy()); },
                     "The funding currency, in which `npv` reports.")
        .def_prop_ro("funded_notional", [](const BondTotalReturnSwap& s) { return s.funded_notional(); },
                     "The first period's funding notional in the funding currency: bond notional × (initial clean "
                     "price + accrued at the start) / 100, the dirty price of the bond bought for settlement on "
                     "the start, converted at the "
                     "start's FX fixing when the bond's currency is another; None for a swap built without the "
                     "curves (or FX) that price its start, whose start is priced by the valuation context.")
        .def_prop_ro("pay_total_return", [](const BondTotalReturnSwap& s) { return s.terms().pay_total_return; },
                     "True when this side pays the total return.")
        .def_prop_ro("initial_price", [](const BondTotalReturnSwap& s) { return s.terms().initial_price; },
                     nb::sig("def initial_price(self) -> float | None"),
                     "The clean price per 100 the first period starts at: the agreed one, or the bond's own forward "
                     "clean price for settlement on the start (its security spread included) off the curves the "
                     "swap was built with; None for a swap built without them, whose "
                     "start price is the valuation context's.")
        .def("__repr__", [](const BondTotalReturnSwap& s) {
            // Kept by value because bond_id returns a temporary, whereas `price` below can be a
            // reference, since the terms belong to the swap being printed.
            const std::optional<std::string> id = bond_id(s.bond());
            const std::optional<double>& price = s.terms().initial_price;
            // Optional fields print as `Some(...)` or `None`, so an agreed price of 99.5 reads
            // `initial_price=Some(99.5)`. fmt writes the flag as `true` or `false`, not Python's
            // `True` or `False`, so the text is for reading and cannot be evaluated back into an
            // object.
            return fmt::format("BondTotalReturnSwap(bond={}, notional={}, initial_price={}, funding={}, maturity={}, "
                               "pay_total_return={})",
                               id ? fmt::format("Some({})", core::debug_quote(*id)) : std::string("None"),
                               core::plain_decimal(s.terms().notional),
                               price ? fmt::format("Some({})", core::plain_decimal(*price)) : std::string("None"),
                               s.funding_ccy(), s.maturity_date().to_string(), s.terms().pay_total_return);
        });
    finish_public_class(cls);
}

void bind_BondFuture(nb::module_& m) {
    nb::class_<BondFuture> cls(
        m, "BondFuture",
        "A bond future by its delivery date and its deliverable basket of (ISIN, conversion factor) pairs, the "
        "factors being the exchange's published data.");
    // Python data is copied into owned C++ values before the future is built in `self`, so later
    // changes to the caller's list do not reach it, and a bad row raises before any object exists.
    cls.def(
        "__init__",
        [](BondFuture* self, nb::handle delivery, nb::handle basket) {
            const Date d = date_arg(delivery, "delivery");
            // A Python string is itself a sequence, so it has to be excluded by name. Without that
            // test a basket given as "AB" would be walked letter by letter and the error would
            // complain of a bad row instead of a bad basket.
            if (!nb::isinstance<nb::sequence>(basket) || nb::isinstance<nb::str>(basket)) {
                raise_not_convertible(basket, "basket", "Sequence[tuple[str, float]]");
            }
            std::vector<std::pair<std::string, double>> rows;
            for (const nb::object& entry : sequence_arg(basket, "basket")) {
                // Rows must be tuples of two items: a list such as ["A", 0.9] is refused, as is a
                // tuple of three. The length is checked before the items are read, so entry[0] and
                // entry[1] exist below.
                if (!nb::isinstance<nb::tuple>(entry) || nb::len(entry) != 2) {
                    raise_not_convertible(entry, "basket", "tuple[str, float]");
                }
                // Both items are reported under the name "basket", so the message does not say
                // which row was at fault. The ISIN is copied into a std::string, and the rows keep
                // the caller's order, which the analysis documents for its own rows.
                rows.emplace_back(std::string(extract_str(entry[0], "basket")), float_arg(entry[1], "basket"));
            }
            // Plain aggregate initialisation with no create step and no unwrap, unlike the
            // forward. An empty basket or a repeated ISIN is stored as given, and problems with
            // the contents surface when `analyze` is called.
            new (self) BondFuture{d, std::move(rows)};
        },
        "delivery"_a.none(), "basket"_a.none(),
        nb::sig("def __init__(self, delivery: datetime.date, basket: Sequence[tuple[str, float]]) -> None"),
        "The future; nothing is checked until `analyze`.");
    cls.def_prop_ro("delivery", [](const BondFuture& f) { return f.delivery; }, "The delivery date.")
        .def(
            "analyze",
            [](const BondFuture& f, nb::handle ctx, nb::handle futures_price) {
                // The context and price are converted anew at each call and not stored, so one
                // future can be analysed against several markets and prices without being rebuilt.
                const market::MarketContext context = context_arg(ctx);
                const double price = float_arg(futures_price, "futures_price");
                // Returned by value and handed to Python as a BondFutureAnalysis, so
                // bind_BondFutureAnalysis must have registered that class before this is called.
                // For the gross basis, a futures price of 110 with a factor of 0.9 gives 99, so a
                // spot clean price of 100.5 has a basis of 1.5.
                return unwrap(f.analyze(context, price));
            },
            "ctx"_a.none(), "futures_price"_a.none(),
            nb::sig("def analyze(self, ctx: MarketContext, futures_price: float) -> BondFutureAnalysis"),
            "Every deliverable resolved in the context's security master, priced as the bond prices itself (its "
            "discount curve with the security spread held for it) spot at the valuation date and forward at delivery on its repo curve (else its discount curve): clean prices, gross and net basis "
            "against futures price × conversion factor, and the implied repo (coupons paid before delivery "
            "counted); the cheapest to deliver has the lowest net basis. A deliverable whose redemption is due on or "
            "before delivery, or issued after it, is refused, naming it; where a holiday moves the redemption's "
            "payment, the refusal names the day it is due and the day it is paid (`\"A\" has its redemption "
            "due on 2033-05-15 (paid 2033-05-16), on or before delivery on 2033-05-15`).");
    finish_public_class(cls);
}

void bind_BondFutureAnalysis(nb::module_& m) {
    nb::class_<BondFutureAnalysis> cls(m, "BondFutureAnalysis",
                                       "The basket's rows, the cheapest to deliver and the theoretical price.");
    // An analysis makes sense just as the outcome of a valuation, so Python cannot build one; the
    // message sends the caller to `BondFuture.analyze`.
    refuse_construction(cls, "BondFutureAnalysis", "BondFuture.analyze returns one");
    cls.def_prop_ro(
           "rows",
           [](const BondFutureAnalysis& a) {
               // A fresh list is built at each access, so a caller who sorts or edits it leaves
               // the analysis unchanged. Code that reads `rows` in a loop does better to keep the
               // list in a variable.
               nb::list rows;
               for (const auto& r : a.rows) {
                   // The position of each item is the interface: the tuple has no field names, so
                   // this order must stay in step with the signature and the docstring below. All
                   // but the ISIN are numbers, so swapping two of them would raise no error and
                   // would mislabel the figures for callers.
                   rows.append(nb::make_tuple(r.isin, r.conversion_factor, r.spot_clean, r.forward_clean,
                                              r.gross_basis, r.net_basis, r.implied_repo));
               }
               return rows;
           },
           nb::sig("def rows(self) -> list[tuple[str, float, float, float, float, float, float]]"),
           "(isin, conversion_factor, spot_clean, forward_clean, gross_basis, net_basis, implied_repo) per "
           "deliverable, in basket order.")
        .def_prop_ro("ctd", [](const BondFutureAnalysis& a) { return a.ctd; }, "The cheapest to deliver's ISIN.")
        .def_prop_ro("theoretical_price", [](const BondFutureAnalysis& a) { return a.theoretical_price; },
                     "The cheapest to deliver's forward clean price over its conversion factor.");
    finish_public_class(cls);
}

}  // namespace zadezozad::py
