// The fixed-rate bond class: materialised from a BondStatic, priced in curve
// space, with its yield analytics, z-spread and repo-resolved settlement
// price. Every computation is a library call; methods convert and delegate.

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binders.hpp"
#include "bond_statics.hpp"
#include "calendars.hpp"
#include "cashflow_columns.hpp"
#include "convert.hpp"
#include "curve_arc.hpp"
#include "core/debug_f64.hpp"
#include "core/debug_quote.hpp"
#include "core/number_text.hpp"
#include "core/tape_suspension.hpp"
#include "curves/spread_overlay.hpp"
#include "enumeration_classes.hpp"
#include "errors.hpp"
#include "instrument_binders.hpp"
#include "instruments/rates/bonds/bond_repo.hpp"
#include "instruments/rates/bonds/bond_functions.hpp"
#include "instruments/rates/bonds/duration_kind.hpp"
#include "instruments/rates/bonds/fixed_rate_bond.hpp"
#include "leg_args.hpp"
#include "market.hpp"
#include "market/measure_in_context.hpp"
#include "products/market_data/bond_market_data.hpp"
#include "recipes.hpp"
#include "statics/bonds/counterparties.hpp"
#include "statics/bonds/price_basis.hpp"
#include "statics/recipes/curve_recipes.hpp"
#include "statics/time/compounding.hpp"
#include "value_args.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {
namespace {

using instruments::FixedRateBond;
using instruments::PriceBasis;
namespace bf = instruments::bond_functions;

// Shared rule for the optional `settlement` argument: None means the bond's issue date. No
// valuation date is available at this point, so a caller who wants today's settlement has to
// obtain it from `settlement_date` and pass it in.
Date settlement_or_issue(const FixedRateBond& b, nb::handle settlement) {
    if (!settlement.is_valid() || settlement.is_none()) return b.issue();
    return date_arg(settlement, "settlement");
}

// None gives Compounded. The membership test comes before `vocab_arg`, so whatever it turns down
// is reported as not being a Compounding. The Python signatures follow this by listing only
// `Compounding | None`, whereas `price_type` and `kind` also list str.
time::Compounding compounding_or_default(nb::handle obj) {
    if (!obj.is_valid() || obj.is_none()) return time::Compounding::Compounded;
    if (!is_vocab_member<time::Compounding>(obj)) raise_not_convertible(obj, "compounding", "Compounding");
    return vocab_arg<time::Compounding>(obj, "compounding");
}

// An omitted price type means clean, for both directions of the price and yield conversion. The
// street functions do not pass through here: they work on dirty prices only.
PriceBasis price_basis_or_clean(nb::handle obj) {
    return optional_vocab_arg<PriceBasis>(obj, "price_type").value_or(PriceBasis::Clean);
}

// The discount curve the cashflow records read: `disc` with the bond's spread,
// as the price methods discount on it.
template <class Body>
auto on_overlaid(const FixedRateBond& b, const curves::YieldCurve& disc, Body&& body) {
    // Exactly zero is the one case where the overlay would change nothing, so the base curve is
    // handed on directly. Any other spread, however small or negative, goes through the overlay.
    if (b.spread() == 0.0) return body(disc);
    const curves::SpreadOverlay overlaid(disc, b.spread());
    // The overlay is a local of this function, so `body` must finish with the reference before it
    // returns and must not store it. The cast gives both branches the same argument type, which
    // the single deduced return type depends on.
    return body(static_cast<const curves::YieldCurve&>(overlaid));
}

// The one route by which the dirty and clean price methods and `settlement_price_in` reach the
// pricer. `carry` may be null, which is how a caller says that it has no separate carry curve; a
// non-null one must stay alive for the length of the call.
double dirty_on(const FixedRateBond& b, const curves::YieldCurve& disc, const curves::YieldCurve* carry,
                Date settlement) {
    // The suspension lasts as long as this named object, so it covers the whole return expression.
    // An unnamed temporary would end at its semicolon, before the price is computed.
    TapeSuspension plain;
    // `unwrap` deals with a failed pricing first; `value()` then takes the plain double out of the
    // differentiable result, so no derivative information leaves this function.
    return unwrap(b.dirty_price_with_carry_ad(disc, carry, settlement)).value();
}

// Builds the rows natively and converts them to columns once at the end. `fill` runs exactly once
// per successful call, either without a curve or with the curve that already carries the bond's
// spread, so the dates and amounts come from the same code in both cases.
nb::dict cashflow_records(const FixedRateBond& b, nb::handle disc_obj) {
    // Any pinnable curve: the rows read discount factors only.
    const curves::SharedCurve disc = disc_obj.is_none() ? nullptr : curve_arc(disc_obj);
    std::vector<cashflows::CashflowDetail> rows;
    // A null `view` means that no curve was given: dates, rates and amounts are still filled in,
    // while the discount factor and present value keep their initial state.
    auto fill = [&](const curves::YieldCurve* view) {
        const std::vector<Date>& schedule = b.schedule();
        // Appends one row and takes the accrual period as given by the caller. Coupons and the
        // redemption both pass through it, so the payment-date and discounting rules are the same
        // for the two kinds.
        const auto row = [&](cashflows::DetailLeg leg, Date start, Date end, double tau, double rate,
                             double amount) {
            cashflows::CashflowDetail detail;
            detail.leg = leg;
            detail.accrual_start = start;
            detail.accrual_end = end;
            // The payment date, not the accrual end, decides whether a flow is still due and where
            // it is discounted. If a period ends on a Saturday, pays on the Monday and the curve
            // is dated the Sunday between, the coupon still gets a present value.
            const Date paid = b.payment_date(end);
            detail.pay_date = paid;
            detail.notional = b.face_amount();
            detail.year_fraction = tau;
            detail.rate = rate;
            detail.amount = amount;
            // Paid on or before the curve's date: nothing left to discount.
            if (view != nullptr && paid > view->reference_date()) {
                // The refusal is asked of the base curve, since the view may be the spread
                // overlay. `disc` can be dereferenced here because a non-null view is passed only
                // from the branch that has checked it.
                if (auto refusal = query_refusal(*disc, paid)) raise_korvane(refusal->display());
                // The factor is read from the view and so includes the bond's spread. An amount of
                // 2.5 with a factor of 0.98 gives a present value of 2.45.
                detail.discount_factor = view->discount(paid).value();
                detail.pv = amount * *detail.discount_factor;
                // The bond's spread can carry a factor past the largest double.
                unwrap(instruments::check_finite_value(
                    b.name(), "present value of the flow on " + paid.to_string() + " at spread " +
                                  core::debug_f64(b.spread()),
                    *detail.pv));
            }
            // A flow that has already been paid keeps its row, just without a factor or present
            // value. The number of rows is therefore the same with and without a curve.
            rows.push_back(detail);
        };
        // A bond with a zero coupon gets no coupon rows at all, instead of a series of rows with
        // amount zero; its table is the redemption alone.
        if (b.coupon_rate() != 0.0) {
            // Neighbouring boundaries form a period, so 5 dates give 4 coupon rows, with i running
            // from 0 to 3. Writing the test as i + 1 < size avoids the unsigned wrap that size - 1
            // would give on an empty schedule. `coupon_fractions` is indexed in step and needs one
            // entry per period.
            for (std::size_t i = 0; i + 1 < schedule.size(); ++i) {
                const double tau = b.coupon_fractions()[i];
                // The amount is in face units, not per 100: a face of 1,000,000 at a rate of 0.04
                // over a fraction of 0.5 pays 20,000.
                row(cashflows::DetailLeg::Fixed, schedule[i], schedule[i + 1], tau, b.coupon_rate(),
                    b.face_amount() * b.coupon_rate() * tau);
            }
        }
        // The redemption is a period of no length, with both ends on the final coupon date and
        // zero rate and fraction. Its payment date is thus derived from the same function as a
        // coupon's, and it is always the last row.
        row(cashflows::DetailLeg::Redemption, b.final_coupon_date(), b.final_coupon_date(), 0.0, 0.0, b.face_amount());
        return 0;
    };
    // Declared before the branch so that the suspension is in force for all the curve reads made
    // by `fill`, whichever way it is called.
    TapeSuspension plain;
    if (disc == nullptr) {
        fill(nullptr);
    } else {
        // The view exists only during this call. That is enough, because `fill` copies plain
        // numbers into the rows and keeps no reference to the curve.
        on_overlaid(b, *disc, [&](const curves::YieldCurve& view) { return fill(&view); });
    }
    return details_to_columns(std::move(rows));
}

// Resolves both curves from the market context, prices with them and reports which source supplied
// the carry. A missing discount curve is an error, while a missing repo curve is an accepted case
// with its own label.
nb::tuple settlement_price_in(const FixedRateBond& b, nb::handle ctx, nb::handle settlement, nb::handle clean) {
    const market::MarketContext context = context_arg(ctx);
    const Date s = settlement_or_issue(b, settlement);
    // An explicit None counts as false, the same as leaving the argument out, so the dirty price
    // is the default result.
    const bool want_clean = clean.is_valid() && !clean.is_none() ? extract_bool(clean, "clean") : false;
    const curves::SharedCurve discount = unwrap(instruments::resolve_bond_discount(context, b));
    // Kept as an unopened result, unlike the discount curve above, because one kind of failure is
    // allowed to pass. Any other error still has to be raised before the fallback below is
    // considered.
    auto repo = instruments::resolve_bond_repo(context, b);
    // Only a repo curve missing under every tier falls back to discounting.
    if (!repo && repo.error().kind != market::PricingError::Kind::MissingRepo) unwrap(std::move(repo));
    // Indexed by the tier number that `resolve_bond_repo` returns, so the order of the names must
    // follow the order of its tiers: 0 is "isin", 1 is "group" and 2 is "currency-gc". A tier
    // added there needs an entry here as well.
    static constexpr const char* kLabels[] = {"isin", "group", "currency-gc"};
    // A borrowed pointer: the curve is kept alive by `repo`, which must therefore stay in scope
    // until the price is computed. It is null when no repo curve was found, the same convention
    // `dirty_price` uses.
    const curves::YieldCurve* carry = repo ? repo->first.get() : nullptr;
    const std::string label = repo ? kLabels[repo->second] : "discount";
    double price = dirty_on(b, *discount, carry, s);
    // Accrued interest is taken at the same date as the price. It can be negative in an
    // ex-dividend period, and then the clean price is the higher one: 99.5 less -0.3 is 99.8.
    if (want_clean) price -= b.accrued_amount(s);
    return nb::make_tuple(price, label);
}

}  // namespace

// Registers the bond class in groups: construction and copies, static data, curve pricing, yield
// analytics and context-based pricing. The lambdas take the bond by const reference and the
// `with_` methods return a new bond, so Python code holding a bond does not see it change through
// them.
void bind_FixedRateBond(nb::module_& m) {
    nb::class_<FixedRateBond> cls(
        m, "FixedRateBond",
        "A fixed-coupon bond materialised from a `BondStatic`, priced in curve space: its own continuously "
        "compounded `spread` is overlaid on the base discount curve, and it prices through the same "
        "`MarketContext` seam as a swap. Prices and accrued interest are per 100 of face.");
    // Blocks the plain constructor, so a bond starts from a static, and further variants come from
    // the `with_` methods on an existing bond.
    refuse_construction(cls, "FixedRateBond", "use FixedRateBond.from_static");
    cls.def("__repr__", [](const FixedRateBond& b) {
        // The callable bond's form, with the coupon and maturity a bullet is known by.
        const std::optional<std::string>& id = b.instrument_id();
        // The two identifier forms stay distinguishable: a bond with one shows its quoted text
        // inside Some(...), and a bond without one shows a bare None with no quotes.
        return fmt::format("FixedRateBond(isin={}, coupon={}, maturity={})",
                           id ? fmt::format("Some({})", core::debug_quote(*id)) : std::string("None"),
                           core::plain_decimal(b.coupon_rate()), b.maturity().to_string());
    });
    def_from_static<bonds::BondStatic>(
        cls, "BondStatic",
        "Materialise a bond from its static: the vendor calc type resolved through the registry, business days "
        "counted on the currency's settlement centre, coupon dates nominal. An ex-dividend rule (the static's or its "
        "calc type's) reaching back past the previous coupon date is refused, naming the coupon.");
    // The new spread replaces the old one and does not add to it: applying 0.01 and then 0.02
    // leaves 0.02. Setting it to zero brings the bond back to pricing on the bare discount curve.
    cls.def(
           "with_spread",
           [](const FixedRateBond& b, nb::handle spread) { return unwrap(b.with_spread(float_arg(spread, "spread"))); },
           "spread"_a.none(), nb::sig("def with_spread(self, spread: float) -> FixedRateBond"),
           "A copy with the continuously compounded spread over the discount curve replaced.")
        .def(
            "with_calendar",
            [](const FixedRateBond& b, nb::handle calendar) {
                return unwrap(b.with_calendar(calendar_arg(calendar, "calendar")));
            },
            "calendar"_a.none(), nb::sig("def with_calendar(self, calendar: Calendar) -> FixedRateBond"),
            "A copy on another business-day calendar; the schedule is rebuilt. Refused when the ex-dividend rule, "
            "counted on that calendar, reaches back past the previous coupon date.")
        .def(
            "with_schedule",
            [](const FixedRateBond& b, nb::handle dates) {
                // A str is itself a sequence and needs its own test; otherwise its characters
                // would be tried as dates one after another.
                if (!nb::isinstance<nb::sequence>(dates) || nb::isinstance<nb::str>(dates)) {
                    raise_not_convertible(dates, "dates", "Sequence[datetime.date]");
                }
                std::vector<Date> list;
                // A bad element is reported under the argument name "dates". Only the conversion
                // happens here: the minimum count, the ascending order and the match with the
                // maturity are left to `with_schedule`.
                for (nb::handle d : nb::borrow<nb::sequence>(dates)) list.push_back(date_arg(d, "dates"));
                return unwrap(b.with_schedule(std::move(list)));
            },
            "dates"_a.none(), nb::sig("def with_schedule(self, dates: Sequence[datetime.date]) -> FixedRateBond"),
            "A copy whose coupon boundaries are `dates` (at least two, strictly ascending, the last the maturity). "
            "They are read on the cycle and roll that leave the fewest of them unexplained, as `BondStatic` says, so "
            "a date off its roll can change the reading where another then leaves as few unexplained and wins the "
            "ties. A coupon date or the maturity rolled either way from a cycle date accrues, goes ex and is timed "
            "as that cycle date and is paid on the date as given, so the dates a bond pays on give its generated "
            "schedule's figures; a coupon date no roll reaches is a boundary as given (accrued runs to it, its "
            "holder receives the coupon) and within a week of its cycle date the periods it bounds pay what the "
            "cycle's own pay there, a stub measured to that cycle date. The start accrues from its date as given; "
            "a maturity off every roll ends a stub. Under ACT/ACT.ICMA a first or last period that is not one "
            "regular period on that cycle is measured as a stub. Refused as the static with those dates is: "
            "middle periods off the frequency under ACT/ACT.ICMA, or an ex-dividend rule reaching back past the "
            "previous coupon date.")
        .def(
            "with_end_of_month",
            [](const FixedRateBond& b, nb::handle flag) {
                // The flag is converted explicitly by `extract_bool`, as `clean` is in
                // `settlement_price_in`. The library call can fail, because changing the roll
                // regenerates dates that the ex-dividend rule is then checked against.
                return unwrap(b.with_end_of_month(extract_bool(flag, "end_of_month")));
            },
            "end_of_month"_a.none() = true,
            nb::sig("def with_end_of_month(self, end_of_month: bool = True) -> FixedRateBond"),
            "A copy whose generated schedule rolls on month ends; explicit dates are kept. Refused, as the static "
            "is, when the ex-dividend rule then reaches back past the previous coupon date.")
        .def(
            "with_calc_mode",
            [](const FixedRateBond& b, nb::handle mode) { return b.with_calc_mode(calc_mode_arg(mode, "mode")); },
            "mode"_a.none(), nb::sig("def with_calc_mode(self, mode: BondCalcMode | str) -> FixedRateBond"),
            "A copy with the yield-calculation mode replaced (a `BondCalcMode` or a registry name).");
    // The properties have getters only, so assigning to one from Python fails. An empty optional
    // becomes None through nanobind's optional conversion, which the include of stl/optional.h
    // provides.
    cls.def_prop_ro("instrument_id", [](const FixedRateBond& b) { return b.instrument_id(); },
                    "The security identifier, or None.")
        .def_prop_ro("currency", [](const FixedRateBond& b) { return b.currency(); }, "The currency code.")
        .def_prop_ro("coupon_rate", [](const FixedRateBond& b) { return b.coupon_rate(); },
                     "The annual coupon rate as a decimal.")
        .def_prop_ro("maturity", [](const FixedRateBond& b) { return b.maturity(); }, "The maturity date.")
        .def_prop_ro(
            "accrued_day_count",
            [](const FixedRateBond& b) -> std::optional<std::string> {
                // An empty optional means that accrued interest uses the coupon's own day count.
                // The lambda spells out its return type because its two return statements have
                // different types, nullopt and a string, from which none could be deduced.
                if (!b.accrued_day_count()) return std::nullopt;
                return std::string(b.accrued_day_count()->code());
            },
            "The code of the accrued-interest day count when it differs from the coupon's, else None.");
    // The lambda returns by value, so Python gets its own list, and editing that list leaves the
    // bond's schedule alone. These are the same boundaries that `cashflow_records` walks, hence
    // accrual dates and not payment dates.
    cls.def("schedule", [](const FixedRateBond& b) { return b.schedule(); },
            "The coupon-period boundaries, issue to maturity, that the coupons accrue over: a stated date rolled "
            "off a holiday on the bond's cycle appears as the cycle date it stands for (it is still paid on the "
            "date as stated).")
        .def(
            "settlement_date",
            [](const FixedRateBond& b, nb::handle v) {
                // This is the date to pass as `settlement` to the pricing and yield methods when
                // valuing as of a given day, since they do not apply the settlement lag themselves
                // and fall back to the issue date.
                return unwrap(b.settlement_date(date_arg(v, "valuation_date")));
            },
            "valuation_date"_a.none(), nb::sig("def settlement_date(self, valuation_date: datetime.date) -> datetime.date"),
            "The valuation date advanced by the settlement lag in business days of the bond's calendar, or the issue "
            "date where that falls before it: a bond settles no earlier than it is issued.")
        .def(
            "accrued_amount",
            [](const FixedRateBond& b, nb::handle s) { return b.accrued_amount(date_arg(s, "settlement")); },
            "settlement"_a.none(), nb::sig("def accrued_amount(self, settlement: datetime.date) -> float"),
            "Accrued interest per 100 of face; negative when the bond trades ex-dividend.")
        .def(
            "is_ex_div", [](const FixedRateBond& b, nb::handle s) { return b.is_ex_div(date_arg(s, "settlement")); },
            "settlement"_a.none(), nb::sig("def is_ex_div(self, settlement: datetime.date) -> bool"),
            "Whether a buyer settling on `settlement` forgoes the current coupon (ex on the ex date itself).")
        .def("cashflow_records", &cashflow_records, "disc"_a.none() = nb::none(),
             nb::sig(rate_curve_sig("def cashflow_records(self, disc: DiscountCurve | None = None) -> _CashflowColumns")
                         .c_str()),
             "Coupon rows and the redemption row as columns, each paid on the next business day of the bond's "
             "calendar when its accrual end is not one; with `disc`, discount factors and present values of the "
             "flows still to be paid (the bond's spread overlaid).");
    def_npv_in(cls,
               "The value in face units in a market context: discounted on the currency's cash curve (a pinned "
               "security spread on top), credit-risky when the bond names a reference entity. Releases the "
               "interpreter lock.");
    cls.def(
            "npv_with",
            [](const FixedRateBond& b, nb::handle disc) {
                // Covers both the conversion of the curve and the valuation in the next statement;
                // the result is then reduced to a plain double, as in `dirty_on`.
                TapeSuspension plain;
                return unwrap(b.npv_with(curve_arg(disc, "disc"))).value();
            },
            "disc"_a.none(), nb::sig("def npv_with(self, disc: DiscountCurve) -> float"),
            "The value in face units of the flows paid after the curve's date, the bond's spread overlaid.")
        .def(
            "dirty_price",
            [](const FixedRateBond& b, nb::handle disc, nb::handle s) {
                // The null carry argument is the only difference from `dirty_price_with_carry`;
                // both otherwise follow the same route through `dirty_on`.
                return dirty_on(b, curve_arg(disc, "disc"), nullptr, settlement_or_issue(b, s));
            },
            "disc"_a.none(), "settlement"_a.none() = nb::none(),
            nb::sig("def dirty_price(self, disc: DiscountCurve, settlement: datetime.date | None = None) -> float"),
            "Dirty price per 100 at settlement (the issue date by default) on `disc` plus the bond's spread.")
        .def(
            "clean_price",
            [](const FixedRateBond& b, nb::handle disc, nb::handle s) {
                // The date is resolved once and used for both the price and the accrued interest.
                // The two must agree, or the difference would not be a clean price: a dirty 101.25
                // with 1.25 accrued on that date gives 100.
                const Date settlement = settlement_or_issue(b, s);
                return dirty_on(b, curve_arg(disc, "disc"), nullptr, settlement) - b.accrued_amount(settlement);
            },
            "disc"_a.none(), "settlement"_a.none() = nb::none(),
            nb::sig("def clean_price(self, disc: DiscountCurve, settlement: datetime.date | None = None) -> float"),
            "The dirty price less accrued interest."
            " Without `settlement`, the bond settles on its issue date, not on the valuation date.")
        .def(
            "dirty_price_with_carry",
            [](const FixedRateBond& b, nb::handle disc, nb::handle carry, nb::handle s) {
                // Converting the curves in separate statements fixes the order of errors: a bad
                // `disc` is reported before a bad `carry`. Within a single call expression C++
                // would leave that order open.
                const curves::PiecewiseDiscountCurve& d = curve_arg(disc, "disc");
                const curves::PiecewiseDiscountCurve& c = curve_arg(carry, "carry");
                return dirty_on(b, d, &c, settlement_or_issue(b, s));
            },
            "disc"_a.none(), "carry"_a.none(), "settlement"_a.none() = nb::none(),
            nb::sig("def dirty_price_with_carry(self, disc: DiscountCurve, carry: DiscountCurve, settlement: "
                    "datetime.date | None = None) -> float"),
            "Dirty price per 100: flows discount on `disc` plus the bond's spread, the rebase from valuation to "
            "settlement uses `carry`, and so does a coupon the buyer does not receive, whether settlement falls in "
            "its ex-dividend period or after its payment. To have the carry curve resolved as a book would, use "
            "`settlement_price_in`."
            " Without `settlement`, the bond settles on its issue date, not on the valuation date.")
        .def(
            "clean_price_with_carry",
            [](const FixedRateBond& b, nb::handle disc, nb::handle carry, nb::handle s) {
                const curves::PiecewiseDiscountCurve& d = curve_arg(disc, "disc");
                const curves::PiecewiseDiscountCurve& c = curve_arg(carry, "carry");
                const Date settlement = settlement_or_issue(b, s);
                // The carry curve affects only the dirty price. Accrued interest comes from the
                // bond and the date alone, so it is the same amount that `clean_price` subtracts.
                return dirty_on(b, d, &c, settlement) - b.accrued_amount(settlement);
            },
            "disc"_a.none(), "carry"_a.none(), "settlement"_a.none() = nb::none(),
            nb::sig("def clean_price_with_carry(self, disc: DiscountCurve, carry: DiscountCurve, settlement: "
                    "datetime.date | None = None) -> float"),
            "The carry dirty price less accrued interest."
            " Without `settlement`, the bond settles on its issue date, not on the valuation date.");

    // Yield analytics.
    cls.def(
           "price_from_yield",
           [](const FixedRateBond& b, nb::handle y, nb::handle s, nb::handle c, nb::handle pt) {
               // Yields are decimals throughout this group, so 5 percent is passed as 0.05.
               // Passing 5 would mean 500 percent.
               const double yield = float_arg(y, "y");
               // With the compounding and price type left out, this takes a yield at the bond's
               // own frequency and returns a clean price. The unwrap turns a failure of the
               // library call into a Python exception.
               return unwrap(bf::price_from_yield(b, yield, settlement_or_issue(b, s), compounding_or_default(c),
                                                  price_basis_or_clean(pt)));
           },
           "y"_a.none(), "settlement"_a.none() = nb::none(), "compounding"_a.none() = nb::none(),
           "price_type"_a.none() = nb::none(),
           nb::sig("def price_from_yield(self, y: float, settlement: datetime.date | None = None, compounding: "
                   "Compounding | None = None, price_type: PriceBasis | str | None = None) -> float"),
           "The price per 100 at yield `y` (clean by default, compounded at the bond's frequency by default)."
           " Without `settlement`, the bond settles on its issue date, not on the valuation date.")
        .def(
            "yield_from_price",
            [](const FixedRateBond& b, nb::handle p, nb::handle s, nb::handle c, nb::handle pt) {
                // The inverse of `price_from_yield`. A round trip recovers the price only when
                // settlement, compounding and price type are the same in both calls, since each of
                // them changes what the yield means.
                const double price = float_arg(p, "price");
                return unwrap(bf::yield_from_price(b, price, settlement_or_issue(b, s), compounding_or_default(c),
                                                   price_basis_or_clean(pt)));
            },
            "price"_a.none(), "settlement"_a.none() = nb::none(), "compounding"_a.none() = nb::none(),
            "price_type"_a.none() = nb::none(),
            nb::sig("def yield_from_price(self, price: float, settlement: datetime.date | None = None, compounding: "
                    "Compounding | None = None, price_type: PriceBasis | str | None = None) -> float"),
            "The yield that reprices the bond to `price` (clean by default). A price no yield in [-0.9, 5] "
            "reaches raises KorvaneError naming the reachable range."
            " Without `settlement`, the bond settles on its issue date, not on the valuation date.")
        .def(
            "duration",
            [](const FixedRateBond& b, nb::handle y, nb::handle s, nb::handle c, nb::handle kind) {
                const double yield = float_arg(y, "y");
                const Date settlement = settlement_or_issue(b, s);
                const time::Compounding compounding = compounding_or_default(c);
                // An omitted kind selects Modified. Unlike `compounding`, this argument goes
                // through the optional vocabulary converter, so its signature also lists a string.
                const auto k = optional_vocab_arg<instruments::DurationKind>(kind, "kind")
                                   .value_or(instruments::DurationKind::Modified);
                // Only Macaulay is tested for, so any other kind, including one added to the
                // enumeration later, takes the modified branch. The two differ by one period's
                // yield: a Macaulay duration of 5 at 0.04 compounded semi-annually is 5 / 1.02,
                // about 4.90, when modified.
                return unwrap(k == instruments::DurationKind::Macaulay
                                  ? bf::macaulay_duration(b, settlement, compounding, yield)
                                  : bf::modified_duration(b, settlement, compounding, yield));
            },
            "y"_a.none(), "settlement"_a.none() = nb::none(), "compounding"_a.none() = nb::none(),
            "kind"_a.none() = nb::none(),
            nb::sig("def duration(self, y: float, settlement: datetime.date | None = None, compounding: Compounding "
                    "| None = None, kind: DurationKind | str | None = None) -> float"),
            "Modified (default) or Macaulay duration in years at yield `y`."
            " Without `settlement`, the bond settles on its issue date, not on the valuation date.")
        .def(
            "convexity",
            [](const FixedRateBond& b, nb::handle y, nb::handle s, nb::handle c) {
                const double yield = float_arg(y, "y");
                // The second derivative of price divided by price, so it needs a factor of one
                // half when used in an estimate. With a convexity of 50, a yield move of 0.01
                // contributes 0.5 x 50 x 0.0001, or 0.25 percent of the price.
                return unwrap(bf::convexity(b, settlement_or_issue(b, s), compounding_or_default(c), yield));
            },
            "y"_a.none(), "settlement"_a.none() = nb::none(), "compounding"_a.none() = nb::none(),
            nb::sig("def convexity(self, y: float, settlement: datetime.date | None = None, compounding: "
                    "Compounding | None = None) -> float"),
            "P'' / P at yield `y`."
            " Without `settlement`, the bond settles on its issue date, not on the valuation date.")
        .def(
            "bps",
            [](const FixedRateBond& b, nb::handle y, nb::handle s, nb::handle c) {
                const double yield = float_arg(y, "y");
                // The result is in price points per 100 of face, not a fraction of the price: a
                // modified duration of 5 and a dirty price of 100 give 5 x 100 x 1e-4 = 0.05. To
                // get money, scale it by the face amount over 100.
                return unwrap(bf::bps(b, settlement_or_issue(b, s), compounding_or_default(c), yield));
            },
            "y"_a.none(), "settlement"_a.none() = nb::none(), "compounding"_a.none() = nb::none(),
            nb::sig("def bps(self, y: float, settlement: datetime.date | None = None, compounding: Compounding | "
                    "None = None) -> float"),
            "The price change per basis point of yield, per 100 of face: modified duration x dirty price x 1e-4."
            " Without `settlement`, the bond settles on its issue date, not on the valuation date.")
        .def(
            "street_yield",
            [](const FixedRateBond& b, nb::handle p, nb::handle s) {
                // Takes a dirty price, where `yield_from_price` takes a clean one by default.
                // There is no compounding argument because the bond's yield convention fixes it. A
                // caller with a clean quote has to add `accrued_amount` at the same settlement
                // first.
                const double dirty = float_arg(p, "dirty_price");
                return unwrap(bf::street_yield(b, settlement_or_issue(b, s), dirty));
            },
            "dirty_price"_a.none(), "settlement"_a.none() = nb::none(),
            nb::sig("def street_yield(self, dirty_price: float, settlement: datetime.date | None = None) -> float"),
            "The yield compounded at the street basis of the bond's yield convention (UsStreet and UkGilt "
            "semi-annual, DeGovt annual, Default the bond's own frequency)."
            " Without `settlement`, the bond settles on its issue date, not on the valuation date.")
        .def(
            "street_dirty_price",
            [](const FixedRateBond& b, nb::handle y, nb::handle s) {
                const double yield = float_arg(y, "street_yield");
                // The inverse of `street_yield` at the same settlement. The price that comes back
                // includes accrued interest, so subtract `accrued_amount` before comparing it with
                // a clean quote.
                return unwrap(bf::street_dirty_price(b, settlement_or_issue(b, s), yield));
            },
            "street_yield"_a.none(), "settlement"_a.none() = nb::none(),
            nb::sig("def street_dirty_price(self, street_yield: float, settlement: datetime.date | None = None) -> "
                    "float"),
            "The dirty price per 100 at a street yield."
            " Without `settlement`, the bond settles on its issue date, not on the valuation date.")
        .def(
            "simple_yield",
            [](const FixedRateBond& b, nb::handle p, nb::handle s) {
                const double clean = float_arg(p, "clean_price");
                // No compounding enters this figure, so it is not interchangeable with the other
                // yields. For a clean price of 95, 10 years to maturity and a coupon of 0.03, it
                // is (5 / 10 + 3) / 95, about 0.0368.
                return unwrap(bf::simple_yield(b, clean, settlement_or_issue(b, s)));
            },
            "clean_price"_a.none(), "settlement"_a.none() = nb::none(),
            nb::sig("def simple_yield(self, clean_price: float, settlement: datetime.date | None = None) -> float"),
            "The Japanese simple yield: ((100 - clean) / years to maturity + coupon x 100) / clean."
            " Without `settlement`, the bond settles on its issue date, not on the valuation date.")
        .def(
            "turkish_simple_yield",
            [](const FixedRateBond& b, nb::handle p, nb::handle s) {
                const double clean = float_arg(p, "clean_price");
                // Takes a clean price like `simple_yield`, but the formula depends on where
                // settlement falls: results on either side of the start of the final coupon period
                // come from different rules.
                return unwrap(bf::turkish_simple_yield(b, clean, settlement_or_issue(b, s)));
            },
            "clean_price"_a.none(), "settlement"_a.none() = nb::none(),
            nb::sig("def turkish_simple_yield(self, clean_price: float, settlement: datetime.date | None = None) -> "
                    "float"),
            "Simple 365-day interest inside the final coupon period, the compound yield before it."
            " Without `settlement`, the bond settles on its issue date, not on the valuation date.");

    // Curves and context.
    cls.def(
           "z_spread",
           [](const FixedRateBond& b, nb::handle p, nb::handle disc, nb::handle s) {
               // The price is clean, in line with the other quoting methods here, and it is
               // converted before the curve, so a bad price is reported first.
               const double clean = float_arg(p, "clean_price");
               const curves::PiecewiseDiscountCurve& d = curve_arg(disc, "disc");
               // The returned spread is the total over `disc`, not an addition to the spread the
               // bond already has. It can therefore go straight into `with_spread` or
               // `npv_with_z_spread`, both of which replace the existing one.
               return unwrap(bf::z_spread(b, clean, d, settlement_or_issue(b, s)));
           },
           "clean_price"_a.none(), "disc"_a.none(), "settlement"_a.none() = nb::none(),
           nb::sig("def z_spread(self, clean_price: float, disc: DiscountCurve, settlement: datetime.date | None = "
                   "None) -> float"),
           "The flat continuously compounded spread over `disc` (Act/365 from its reference date) that reprices "
           "the bond to `clean_price`; the bond's own spread is ignored."
           " Without `settlement`, the bond settles on its issue date, not on the valuation date.")
        .def(
            "npv_with_z_spread",
            [](const FixedRateBond& b, nb::handle disc, nb::handle z) {
                const curves::PiecewiseDiscountCurve& d = curve_arg(disc, "disc");
                // Values a temporary copy and leaves the caller's bond as it was. A bond with its
                // own spread of 0.01 and a `z` of 0.02 is valued at 0.02, not 0.03.
                const FixedRateBond shifted = unwrap(b.with_spread(float_arg(z, "z")));
                // Starts after the copy is made, so it covers the valuation only. The copy is an
                // ordinary local and lives until the value has been read out.
                TapeSuspension plain;
                return unwrap(shifted.npv_with(d)).value();
            },
            "disc"_a.none(), "z"_a.none(), nb::sig("def npv_with_z_spread(self, disc: DiscountCurve, z: float) -> float"),
            "The value in face units on `disc` plus the spread `z`, which replaces the bond's own.")
        .def("settlement_price_in", &settlement_price_in, "ctx"_a.none(), "settlement"_a.none() = nb::none(),
             "clean"_a.none() = false,
             nb::sig("def settlement_price_in(self, ctx: MarketContext, settlement: datetime.date | None = None, "
                     "clean: bool = False) -> tuple[float, str]"),
             "The settlement price per 100 with the discount curve and the repo (carry) curve resolved from the "
             "context, and the repo tier that answered: \"isin\", \"group\", \"currency-gc\", or \"discount\" when "
             "no repo curve is pinned."
             " Without `settlement`, the bond settles on its issue date, not on the valuation date.");
    // The shared binder handles the Python arguments and passes them on as `MarketDataArgs`; the
    // lambda supplies only the part specific to bonds.
    def_market_data_request(
        cls,
        "The quotes and FX pairs the bond needs: its discount key's pillars, its security-spread quote and the FX "
        "pair to the reporting currency.",
        [](const FixedRateBond& b, const MarketDataArgs& args) {
            // Forwards the reporting currency, recipes and collateral unchanged. A failure to work
            // out the bond's requirements is raised instead of giving a partial list.
            return unwrap(products::bond_market_data(b, args.reporting, args.recipes, args.collateral));
        });
    // Called last in this binder, as in the one for the fitted curve, once the class has its full
    // set of members. A new method or property belongs above this line.
    finish_public_class(cls);
}

}  // namespace zadezozad::py
