// The fully customised legs: CustomLeg, a list of cashflow items under one
// currency and side, and MultiLeg, several of them valued together, with the
// per-curve risk of their total from one recording.

#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "enumeration_classes.hpp"
#include "binders.hpp"
#include "cashflow_columns.hpp"
#include "cashflow_items.hpp"
#include "cashflows/any_cashflow.hpp"
#include "cashflows/custom_leg.hpp"
#include "cashflows/custom_leg_flows.hpp"
#include "cashflows/direction.hpp"
#include "convert.hpp"
#include "errors.hpp"
#include "curve_arc.hpp"
#include "leg_args.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {
namespace {

using cashflows::Ccy;
using cashflows::CustomLeg;
using curves::PiecewiseDiscountCurve;

// Holds the leg by value, so the Python object owns its items outright. The MultiLeg constructor
// copies this member, which leaves a MultiLeg independent of the CustomLeg objects it was built
// from.
struct PyCustomLeg {
    CustomLeg leg;
};

// Owns copies of its legs, each with its own direction. Dropping the source CustomLeg objects in
// Python does not affect it.
struct PyMultiLeg {
    cashflows::MultiLeg legs;
};

// "multi" in any case is the multi-currency marker; any other text its first
// three bytes, ASCII letters upper-cased, blank-padded.
Ccy leg_currency(std::string_view text) {
    // Lower-cases the whole text only for the marker test; the code below is cut from the original
    // text. The casts to unsigned char matter because std::tolower and std::toupper are undefined
    // for negative values, which a plain char can hold for non-ASCII bytes.
    std::string lowered;
    for (char c : text) lowered.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lowered == "multi") return Ccy::multi();
    // Starting from three blanks gives a code of fixed width whatever the input length: "usd"
    // becomes "USD", "eu" becomes "EU ", and "eurx" becomes "EUR" because the loop stops at the
    // third byte.
    std::string code = "   ";
    for (std::size_t i = 0; i < 3 && i < text.size(); ++i) {
        code[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    }
    return Ccy::single(code);
}

// Returns borrowed handles to the elements of a Python sequence. The references behind them belong
// to `keep`, so the caller must hold `keep` for as long as it uses the result.
std::vector<nb::handle> sequence_items(nb::handle obj, std::string_view name, std::string_view expected,
                                       nb::object& keep) {
    // Text and bytes satisfy PySequence_Check too and would be split into characters, so they are
    // refused first. None and other non-sequences fail the last test and raise the same error.
    if (PyUnicode_Check(obj.ptr()) || PyBytes_Check(obj.ptr()) || !PySequence_Check(obj.ptr())) {
        raise_not_convertible(obj, name, expected);
    }
    // PySequence_Fast returns a new reference, either to the same list or tuple or to a new list
    // holding the elements, and steal takes it over without another increment. On failure it
    // returns null with a Python error set, which python_error then carries to the caller.
    keep = nb::steal(PySequence_Fast(obj.ptr(), "expected a sequence"));
    if (!keep.is_valid()) throw nb::python_error();
    std::vector<nb::handle> out;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(keep.ptr()); ++i) {
        out.push_back(PySequence_Fast_GET_ITEM(keep.ptr(), i));
    }
    return out;
}

// `npv(disc, fwd=None, fixings=None, forwards=None)` of a custom or multi
// leg: `by_index(legs, disc, forwards, source)` with `forwards`, else
// `on_one(legs, disc, fwd, source)`, without the interpreter lock.
template <class Py, class ByIndex, class OnOne>
void def_leg_npv(nb::class_<Py>& cls, const char* doc, ByIndex by_index, OnOne on_one) {
    // Shared by CustomLeg and MultiLeg, so both read their arguments, pick the as-of date and
    // report refused reads alike. Arguments arrive as plain handles, which lets the converters
    // raise errors that name the argument.
    cls.def(
        "npv",
        [by_index, on_one](const Py& self, nb::handle disc, nb::handle fwd, nb::handle fixings, nb::handle forwards) {
            // All arguments are converted before the calculation starts, because reading Python
            // objects needs the interpreter lock that the calculation gives up.
            const GuardedRateCurve d = rate_curve_arg(disc, "disc");
            const std::optional<GuardedRateCurve> f = optional_rate_curve_arg(fwd, "fwd");
            const PyFixings* store = optional_fixings_arg(fixings, "fixings");
            const auto entries = optional_rate_forwards_arg(forwards, "forwards");
            // Per-index curves cut at the discount curve's date, as a context does.
            const Date as_of = (f && !entries ? *f : d).reference_date();
            // With `forwards` the table is built around `d`, and `fwd` plays no part in either the
            // date or the value. by_index returns an active number, so value() is taken here,
            // whereas on_one has to return a plain double already.
            const double value = released_on_explicit_curves(store, as_of, market::FixingDoors::Store, [&](const market::FixingSource* source) {
                if (entries) return by_index(self, d, build_forwards(d, *entries), source).value();
                return on_one(self, d, curve_or_null(f), source);
            });
            // Checked after the calculation, so that a read refused while it ran surfaces as a
            // Python error in place of the computed value. The curves in `entries` are not in the
            // first list and need their own check.
            raise_refused_reads({&d, curve_or_null(f)});
            if (entries) raise_refused_reads(*entries);
            return value;
        },
        "disc"_a.none(), "fwd"_a.none() = nb::none(), "fixings"_a.none() = nb::none(),
        "forwards"_a.none() = nb::none(),
        nb::sig(rate_curve_sig("def npv(self, disc: DiscountCurve, fwd: DiscountCurve | None = None, fixings: "
                               "Fixings | None = None, forwards: dict[str, DiscountCurve] | None = None) -> float")
                    .c_str()),
        doc);
}

}  // namespace

// Binds the single leg. The constructor turns Python items into C++ cashflows once, and the later
// methods work on that stored leg without going back to the Python item objects.
void bind_CustomLeg(nb::module_& m) {
    nb::class_<PyCustomLeg> cls(
        m, "CustomLeg",
        "CustomLeg(items, currency, side=None)\n--\n\n"
        "A leg of explicit cashflow items (copied, kept in payment-date order) under one reported currency "
        "(\"MULTI\" for several; amounts are never converted) and a side (receive, the default, or pay).");
    cls.def(
        "__init__",
        [](PyCustomLeg* self, nb::handle items, nb::handle currency, nb::handle side) {
            // Must outlive the item loop below, since the handles in `objects` borrow their
            // references from it.
            nb::object keep;
            const auto objects = sequence_items(items, "items", "list", keep);
            const Ccy ccy = leg_currency(extract_str(currency, "currency"));
            const auto direction =
                optional_vocab_arg<cashflows::Direction>(side).value_or(cashflows::Direction::Receive);
            std::vector<cashflows::AnyCashflow> flows;
            flows.reserve(objects.size());
            for (nb::handle obj : objects) {
                // An object that is not a cashflow item gives an empty result, and a single one
                // rejects the whole list. Nothing has been constructed in `self` at that point, so
                // the failure leaves no partly built leg; the flows collected so far are freed as
                // the exception unwinds.
                auto flow = item_cashflow(obj);
                if (!flow) {
                    throw nb::value_error(
                        "CustomLeg items must be cashflow-item objects (FixedRateCoupon, IborCoupon, "
                        "OvernightCompoundedCoupon, ZeroFixedRateCoupon, ZeroIborCoupon, Redemption, SimpleCashFlow, "
                        "CpiCoupon, IndexedCashFlow, YoYCoupon)");
                }
                flows.push_back(std::move(*flow));
            }
            // nanobind passes `__init__` raw storage, so the object has to be created with
            // placement new; assigning to *self would use an object that does not exist yet. It
            // comes last so that earlier errors leave the storage untouched.
            new (self) PyCustomLeg{CustomLeg(std::move(flows), ccy, direction)};
        },
        "items"_a.none(), "currency"_a.none(), "side"_a.none() = nb::none(),
        nb::sig("def __init__(self, items: collections.abc.Sequence[zadezozad._CashflowItem], currency: str, side: "
                "Direction | str | "
                "None = None) -> None"));
    def_leg_npv(
        cls,
        "The signed sum of the items' values on `disc` (flows paid before its reference date count nothing), "
        "projected on `fwd` (else `disc`); with `forwards`, each term or overnight coupon projects on the curve "
        "keyed by its index (any spelling of the index's code or unique name) and everything else on `disc` "
        "(`fwd` is then ignored).",
        [](const PyCustomLeg& self, const auto& d, const auto& table, const market::FixingSource* source) {
            // Returned without value(), as def_leg_npv extracts the plain number from this branch
            // itself.
            return self.leg.npv_multi(d, table, source);
        },
        [](const PyCustomLeg& self, const auto& d, const auto* f, const market::FixingSource* source) {
            // `f` is null when no `fwd` was given, and the leg then projects on `d`.
            return self.leg.npv(d, f, source).value();
        });
    cls.def(
        "cashflows",
        [](const PyCustomLeg& self, nb::handle fwd, nb::handle fixings, nb::handle forwards, nb::handle disc) {
            const std::optional<GuardedRateCurve> f = optional_rate_curve_arg(fwd, "fwd");
            const PyFixings* store = optional_fixings_arg(fixings, "fixings");
            const auto entries = optional_rate_forwards_arg(forwards, "forwards");
            const std::optional<GuardedRateCurve> d = optional_rate_curve_arg(disc, "disc");
            // One callable computes the rows for both ways of running it below. It returns plain
            // C++ rows, as Python objects cannot be made while the interpreter lock is released.
            const auto amounts = [&](const market::FixingSource* source) {
                // Both are required because build_forwards needs a discount curve beside the
                // entries. With `forwards` but no `disc`, the amounts come from the `fwd` branch,
                // or from no curve at all when `fwd` is absent too.
                if (entries && d) {
                    return plain_flows(cashflows::item_amounts(self.leg.items(), build_forwards(*d, *entries), source));
                }
                return plain_flows(cashflows::item_amounts(self.leg.items(), curve_or_null(f), source));
            };
            // Without a curve no rate is projected; with one, a past reset
            // needs its fixing, and so does a past index month on an
            // inflation item's own curve either way.
            const curves::YieldCurve* cut = entries && d ? curve_or_null(d) : curve_or_null(f);
            // The reference date comes from `disc` when the per-index table is in use, else from
            // `fwd`, else from the inflation items. This order mirrors the choice made in
            // `amounts`, so the date belongs to the curve that projects; change the two together.
            std::optional<Date> as_of;
            if (cut != nullptr) as_of = cut->reference_date();
            else as_of = cashflows::inflation_reference_date(self.leg.items());
            // Explicit-curve rules need a date to tell past resets from future ones. When neither
            // a curve nor an inflation item supplies one, the same callable runs with the fixing
            // store alone.
            auto rows = as_of ? released_on_explicit_curves(store, *as_of, market::FixingDoors::Store, amounts) : released(store, amounts);
            raise_refused_reads({curve_or_null(f), curve_or_null(d)});
            if (entries) raise_refused_reads(*entries);
            // The Python list is built last, after the refused-read checks, so a refused read
            // gives an error and no rows.
            return dated_amounts(rows);
        },
        "fwd"_a.none() = nb::none(), "fixings"_a.none() = nb::none(), "forwards"_a.none() = nb::none(),
        "disc"_a.none() = nb::none(),
        nb::sig(rate_curve_sig("def cashflows(self, fwd: DiscountCurve | None = None, fixings: Fixings | None = None, "
                               "forwards: dict[str, DiscountCurve] | None = None, disc: DiscountCurve | None = None) "
                               "-> list[tuple[datetime.date, float]]")
                    .c_str()),
        "(payment date, amount) per item in payment-date order, unsigned and undiscounted: projected on `fwd` "
        "(without it a floating coupon pays its spread alone), or per index through `forwards` when `disc` is "
        "given too.");
    cls.def(
        "currency", [](const PyCustomLeg& self) { return self.leg.currency().code(); },
        nb::sig("def currency(self) -> str"), "The three-letter code, or \"MULTI\".");
    finish_public_class(cls);
}

// Binds the group of legs. Apart from the derivative method, its results are built leg by leg from
// the same calls CustomLeg uses, so a change in how one leg is valued or projected carries over.
void bind_MultiLeg(nb::module_& m) {
    nb::class_<PyMultiLeg> cls(
        m, "MultiLeg",
        "MultiLeg(legs)\n--\n\n"
        "Several CustomLeg objects (copied) valued together, each with its own side; the currency is their "
        "common one, else \"MULTI\". Amounts in different currencies are summed as they stand.");
    cls.def(
        "__init__",
        [](PyMultiLeg* self, nb::handle legs) {
            nb::object keep;
            const auto objects = sequence_items(legs, "legs", "list[CustomLeg]", keep);
            std::vector<CustomLeg> copies;
            copies.reserve(objects.size());
            for (nb::handle obj : objects) {
                // The type is tested before the cast so that a wrong element raises the error for
                // the whole `legs` argument, with the expected list type, and not a bare cast
                // failure.
                if (!holds_instance<PyCustomLeg>(obj)) raise_not_convertible(legs, "legs", "list[CustomLeg]");
                copies.push_back(nb::cast<const PyCustomLeg&>(obj).leg);
            }
            // Placement new again, reached only once every element has passed the type test and
            // been copied.
            new (self) PyMultiLeg{cashflows::MultiLeg(std::move(copies))};
        },
        "legs"_a.none(), nb::sig("def __init__(self, legs: collections.abc.Sequence[CustomLeg]) -> None"));
    def_leg_npv(
        cls, "The sum of the legs' values, as CustomLeg.npv values each.",
        [](const PyMultiLeg& self, const auto& d, const auto& table, const market::FixingSource* source) {
            return self.legs.npv_multi(d, table, source);
        },
        [](const PyMultiLeg& self, const auto& d, const auto* f, const market::FixingSource* source) {
            // Each leg already carries its side in its sign, so a plain sum nets them: a receive
            // leg worth 105 and a pay leg worth -100 give 5. With no legs the total stays 0.
            double total = 0.0;
            for (const CustomLeg& leg : self.legs.legs()) total += leg.npv(d, f, source).value();
            return total;
        });
    cls.def(
        "cashflows",
        [](const PyMultiLeg& self, nb::handle fwd, nb::handle fixings) {
            const std::optional<GuardedRateCurve> f = optional_rate_curve_arg(fwd, "fwd");
            const PyFixings* store = optional_fixings_arg(fixings, "fixings");
            // Gathers the flows of all legs before sorting, since each leg is ordered by date only
            // within itself.
            const auto all_flows = [&](const market::FixingSource* source) {
                std::vector<cashflows::Cashflow> flows;
                for (const CustomLeg& leg : self.legs.legs()) {
                    auto amounts = cashflows::item_amounts(leg.items(), curve_or_null(f), source);
                    flows.insert(flows.end(), amounts.begin(), amounts.end());
                }
                // The sort must be stable to keep leg order on equal dates. If leg 1 pays in March
                // and June and leg 2 in March, the rows go in as March(1), June(1), March(2) and
                // come out as March(1), March(2), June(1); std::sort could swap the two March
                // rows.
                std::stable_sort(flows.begin(), flows.end(),
                                 [](const auto& a, const auto& b) { return a.date < b.date; });
                return plain_flows(flows);
            };
            auto rows = f ? released_on_explicit_curves(store, f->reference_date(), market::FixingDoors::Store, all_flows) : released(store, all_flows);
            raise_refused_reads({curve_or_null(f)});
            return dated_amounts(rows);
        },
        "fwd"_a.none() = nb::none(), "fixings"_a.none() = nb::none(),
        nb::sig(rate_curve_sig("def cashflows(self, fwd: DiscountCurve | None = None, fixings: Fixings | None = None) "
                               "-> list[tuple[datetime.date, float]]")
                    .c_str()),
        "Every item of every leg as (payment date, amount), unsigned and undiscounted, in payment-date order "
        "(leg order, then item order, on equal dates).");
    cls.def(
        "npv_curve_sensitivities",
        [](const PyMultiLeg& self, nb::handle disc, nb::handle forwards, nb::handle fixings) {
            const PiecewiseDiscountCurve& d = curve_arg(disc, "disc");
            // None has to be refused here because the next line dereferences an optional, which is
            // only valid when it holds a value.
            if (forwards.is_none()) raise_not_convertible(forwards, "forwards", "dict[str, DiscountCurve]");
            const ForwardEntries entries = *optional_forwards_arg(forwards, "forwards");
            const PyFixings* store = optional_fixings_arg(fixings, "fixings");
            using Rows = std::vector<std::pair<std::string, std::vector<std::pair<Date, double>>>>;
            // The risk of the value npv gives: a past reset it refuses is refused here too.
            auto rows = released_on_explicit_curves(store, d.reference_date(), market::FixingDoors::Store,
                                                    [&](const market::FixingSource* source) {
                // The steps inside follow a fixed order: copy the curves, register their pillars,
                // value the legs, sweep, then read the contributions. Pillars registered after the
                // valuation would not be part of the recorded calculation, and contributions read
                // before the sweep would hold no derivatives.
                return with_recording_tape([&](Tape& tape) {
                    // Registration changes a curve in place, so it is done on a copy and the
                    // caller's curve stays free of tape state.
                    PiecewiseDiscountCurve discount(d);
                    discount.register_pillars_in_place();
                    // Every key gets a registered copy of its own, in the dict's order.
                    std::vector<std::pair<std::string, std::shared_ptr<PiecewiseDiscountCurve>>> copies;
                    cashflows::ForwardCurves table;
                    // Points at the local copy, which therefore must live until the valuation
                    // ends. Coupons whose index has no entry project on it, so their projection
                    // risk adds to the discount rows.
                    table.fallback = &discount;
                    for (const ForwardEntry& entry : entries) {
                        // optional_forwards_arg admits DiscountCurves only.
                        auto copy = std::make_shared<PiecewiseDiscountCurve>(
                            static_cast<const PiecewiseDiscountCurve&>(*entry.curve));
                        copy->register_pillars_in_place();
                        // The table takes its shared pointer before the next line moves `copy`
                        // away; in the reverse order it would store a null curve. The table looks
                        // curves up by fixing_key, while `copies` keeps the caller's own key for
                        // labelling the result.
                        table.curves.insert_or_assign(entry.fixing_key, copy);
                        copies.emplace_back(entry.key, std::move(copy));
                    }
                    ActiveReal value = self.legs.npv_multi(discount, table, source);
                    // One backward sweep from the total fills the derivatives for the discount
                    // curve and all forward copies together, so the legs are not revalued per
                    // curve.
                    seed_and_sweep(tape, value);
                    Rows out;
                    // Goes in first, and the forward rows follow in `copies` order; the Python
                    // dict built below keeps that insertion order.
                    out.emplace_back("__discount__",
                                     curves::discount::contributions_by_date(discount.risk_contributions(tape)));
                    for (const auto& [key, copy] : copies) {
                        out.emplace_back(key, curves::discount::contributions_by_date(copy->risk_contributions(tape)));
                    }
                    return out;
                });
            });
            // A tape failure comes back as an error value and is turned into a Python exception
            // here, before the rows are dereferenced.
            if (!rows) throw_tape_error(rows.error());
            nb::dict out;
            for (auto& [key, values] : *rows) {
                // The key is passed with its length, so the text does not depend on a terminating
                // null. The loop binds by non-const reference so that the values can be moved out.
                out[nb::str(key.data(), key.size())] = sensitivities_to_dict(std::move(values));
            }
            return out;
        },
        "disc"_a.none(), "forwards"_a.none(), "fixings"_a.none() = nb::none(),
        nb::sig("def npv_curve_sensitivities(self, disc: DiscountCurve, forwards: dict[str, DiscountCurve], fixings: "
                "Fixings | None = None) -> dict[str, dict[datetime.date, float]]"),
        "The change of npv(disc, fixings=fixings, forwards=forwards) per unit change of each pillar's zero rate: "
        "\"__discount__\" for `disc` (discounting, and projection of coupons whose index has no key), then each "
        "key of `forwards` in its order. One recording and one sweep on the calling thread's tape; refused "
        "(KorvaneError) inside a tape block or another recording.");
    cls.def(
        "currency", [](const PyMultiLeg& self) { return self.legs.currency().code(); },
        nb::sig("def currency(self) -> str"), "The legs' common three-letter code, or \"MULTI\".");
    finish_public_class(cls);
}

}  // namespace zadezozad::py
