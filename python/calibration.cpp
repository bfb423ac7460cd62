// The calibrator and its results: CurveCalibrator, PeerCurves,
// CalibratedCurves, CalibrationJacobian and the one-shot calibrate_curve and
// calibrate_spread_curve. Arguments are converted and helpers taken (shared,
// immutable) while the interpreter lock is held; the solve runs without it
// on values nothing else can reach, and the results become Python objects
// once the lock is back.

#include "calibration.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "enumeration_classes.hpp"
#include "binders.hpp"
#include "summary_binder.hpp"
#include "calibration/context_calibration.hpp"
#include "convert.hpp"
#include "core/debug_quote.hpp"
#include "core/number_text.hpp"
#include "curves.hpp"
#include "curves/calibration_core/calibration_system.hpp"
#include "curves/calibration_core/one_curve_calibration.hpp"
#include "curves/composed_discount_curve.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "curves/step_forward_curve.hpp"
#include "errors.hpp"
#include "leg_args.hpp"
#include "market/fixing_store.hpp"
#include "statics/fx/exchange_rate_manager.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/recipes/pillar_quote.hpp"
#include "statics/time/currency.hpp"
#include "static_args.hpp"
#include "value_args.hpp"
#include "curves/curve_summary.hpp"

namespace nb = nanobind;

namespace zadezozad::py {

using curves::BootstrapError;
using curves::CalibratedCurves;
using curves::CalibrationJacobian;
using curves::CalibrationSystem;
using curves::CurveRole;
using curves::CurveSlot;
using curves::PeerCurves;
using curves::PiecewiseDiscountCurve;
using curves::SharedHelper;

namespace {

// Raised by extract_helper when no wrapper class matches. The classes are listed in the same order
// as the kinds tried there, so a new helper kind has to be added both to this text and to the
// template list, or the message will no longer agree with what is accepted.
constexpr const char* kNotAHelper =
    "expected a rate helper (Deposit/Ois/Swap/RateForward/BasisSwap/FxSwap/Bond/Leg/Turn/Futures/XccyBasis/"
    "FixedFloatXccy)";

// The fold expands to one ternary per kind, joined by `||`. A match assigns `found` inside a comma
// expression that yields true, and this short-circuits the remaining tests; a miss yields false
// and lets the next kind be tried. If an object matches the third kind, the first two tests run
// and fail, the third assigns, and the rest are not evaluated. With no match at all the result
// stays empty, which the caller must test.
template <HelperKind... Kinds>
SharedHelper first_helper(nb::handle obj) {
    SharedHelper found;
    // Tested in the order of the kinds; the first class that matches wins.
    (void)((holds_instance<PyHelper<Kinds>>(obj) ? (found = nb::cast<const PyHelper<Kinds>&>(obj).helper, true)
                                                  : false) ||
           ...);
    return found;
}

}  // namespace

// The one gate from a Python object to a shared helper: add_helper calls it directly, and the
// list-taking doors reach it through helpers_of. What comes back is the helper held by the
// wrapper, not the wrapper, so the solve has no Python object to touch afterwards.
SharedHelper extract_helper(nb::handle obj) {
    using enum HelperKind;
    SharedHelper helper = first_helper<Deposit, Ois, Swap, RateForward, BasisSwap, FxSwap, Bond, Leg, Turn, Futures,
                                       XccyBasis, FixedFloatXccy>(obj);
    // An empty result is the only sign of failure first_helper gives, so this test is what turns a
    // foreign object into a Python TypeError instead of a null helper that a later
    // `h->index_name()` would dereference.
    if (!helper) throw nb::type_error(kNotAHelper);
    return helper;
}

// Forward curves use their bare index name and the other named roles get a prefix, so one name in
// two roles gives two labels: a forward curve `X` is "X" while a credit curve `X` is "credit:X".
// The labels become dictionary keys in to_dict and row labels in par_rate_sensitivities, so
// changing a spelling here changes what Python callers look up.
std::string role_label(const CurveRole& role) {
    switch (role.kind) {
        case CurveRole::Kind::Discount: return "discount";
        case CurveRole::Kind::Forward: return role.name;
        case CurveRole::Kind::Credit: return "credit:" + role.name;
        case CurveRole::Kind::Repo: return "repo:" + role.name;
        case CurveRole::Kind::SecuritySpread: return "sec_spread:" + role.name;
        case CurveRole::Kind::Inflation: return "inflation:" + role.name;
    }
    // Reached only if `kind` holds a value outside the cases above. Leaving the switch without a
    // default lets a compiler warn when an enumerator is added and not handled, while this line
    // still gives the function a value on that path.
    return "discount";
}

// Turns user text into the key that identifies an index, so that lookups and declarations compare
// the same spelling. The conversion is shared by `forward`, `with_forward` and the
// self-discounting names; one of them comparing raw text instead would miss a curve stored under
// its key.
std::string index_key_arg(nb::handle obj, std::string_view name) {
    return unwrap(indices::registry::unambiguous_fixing_key(extract_str(obj, name)));
}

// Missing or None gives an empty list, a string gives one name and a sequence gives one name per
// item in the given order. The objects are collected first, then checked, then keyed, so a failure
// at any stage leaves no partial list behind.
std::vector<std::string> self_discounting_names(nb::handle obj) {
    constexpr const char* kShape = "self_discounting= takes an index name or a sequence of index names";
    std::vector<std::string> names;
    if (!obj.is_valid() || obj.is_none()) return names;
    std::vector<nb::object> items;
    // A Python string is itself a sequence, so it has to be recognised before the sequence branch.
    // Otherwise "ABC" would be iterated and read as the three names "A", "B" and "C".
    if (PyUnicode_Check(obj.ptr())) {
        items.push_back(nb::borrow(obj));
    } else {
        // Bytes pass PySequence_Check although their items are integers, so they are refused by
        // type. Sets are refused as well, since they give the names no defined order. Generators
        // fail PySequence_Check itself and get the same message.
        if (PyBytes_Check(obj.ptr()) || PyAnySet_Check(obj.ptr()) || !PySequence_Check(obj.ptr())) {
            raise_korvane(kShape);
        }
        // The iterator lets go of an item when it advances, so nb::borrow takes a reference of its
        // own to keep the object alive for the two loops below.
        for (nb::handle item : nb::iter(obj)) items.push_back(nb::borrow(item));
    }
    // The types of all items are checked before any name is keyed, so the shape error takes
    // precedence. For ["NOPE", 3] the caller is told about the shape, whether or not "NOPE" is an
    // index the registry can key.
    for (const auto& item : items) {
        if (!PyUnicode_Check(item.ptr())) raise_korvane(kShape);
    }
    // Every name is keyed as helpers key their index, so a code and the
    // index's own name declare one curve.
    for (const auto& item : items) names.push_back(index_key_arg(item, "self_discounting"));
    return names;
}

// The declared names are a set, as the helpers are: the first in sorted order
// that no helper reads is named, whatever the order either was given in.
void validate_declared_indices(const std::vector<std::string>& declared, const std::vector<SharedHelper>& helpers) {
    // The sort works on a copy because the caller goes on to hand its own list, in the order
    // given, to the solver. Sorting makes the reported name independent of that order: with B and
    // A both unread, A is named either way.
    std::vector<std::string> names = declared;
    std::ranges::sort(names);
    for (const auto& name : names) {
        // A name is satisfied by either side of a helper: the index it quotes or the peer index it
        // reads. A helper without an index yields an empty optional, which compares unequal to the
        // engaged one built from `name`, so it cannot satisfy a declaration by accident. With no
        // helpers at all, the first declared name is refused.
        const bool satisfied = std::ranges::any_of(helpers, [&](const SharedHelper& h) {
            return h->index_name() == std::optional<std::string_view>(name) ||
                   h->peer_index() == std::optional<std::string_view>(name);
        });
        if (satisfied) continue;
        // From here on the loop body runs only for a name nobody reads. It gathers the indices the
        // helpers do reference, to show the caller which names would have been accepted.
        std::vector<std::string> reference;
        for (const auto& h : helpers) {
            if (auto index = h->index_name()) reference.emplace_back(*index);
        }
        for (const auto& h : helpers) {
            if (auto index = h->peer_index()) reference.emplace_back(*index);
        }
        // std::unique drops only neighbouring duplicates, so the sort has to come first: [B, A, B]
        // becomes [A, B, B] and then [A, B]. It also makes the listing independent of the order
        // the helpers were added in.
        std::ranges::sort(reference);
        reference.erase(std::unique(reference.begin(), reference.end()), reference.end());
        std::string listed;
        for (const auto& entry : reference) {
            if (!listed.empty()) listed += ", ";
            listed += core::debug_quote(entry);
        }
        // This throws, so the check ends at the first unread name in sorted order and later ones
        // are not reported in the same message. If the helpers reference no index, the bracketed
        // list is empty.
        raise_korvane(fmt::format(
            "self_discounting={} names an index no supplied helper quotes or reads (helpers reference: [{}])",
            core::debug_quote(name), listed));
    }
}

namespace {
// One curve solved through two currencies' quotes would price neither: every
// door solving from a helper list refuses them by the calibrator's rule.
std::optional<time::Currency> helpers_currency(std::span<const SharedHelper> helpers) {
    // Two layers come back. The outer one fails when the helpers' currencies conflict and carries
    // the text to show; the inner optional may be empty without that being an error, and is passed
    // on as it is. The one-curve doors discard the value and call this just for its refusal, while
    // the calibrator stamps it on the result.
    auto currency = calibration::calibration_currency(helpers);
    if (!currency) raise_korvane(currency.error().display());
    return *currency;
}

// Keeps the order of the items and stops at the first one that is not a helper, so the caller gets
// a complete list or an exception. It is separate from helpers_arg so that the one-curve doors can
// check the sequence at once and convert its items after their other keywords.
std::vector<SharedHelper> helpers_of(const std::vector<nb::object>& items) {
    std::vector<SharedHelper> helpers;
    helpers.reserve(items.size());
    for (const auto& item : items) helpers.push_back(extract_helper(item));
    return helpers;
}
}  // namespace

// Sequence check and item conversion in one step, for bindings that have no need to place other
// argument checks between the two.
std::vector<SharedHelper> helpers_arg(nb::handle obj) { return helpers_of(sequence_arg(obj, "helpers")); }

// An argument that was not supplied and an explicit None both mean absent. Nothing about the range
// is checked here, so NaN or a negative number can come through; callers follow up with
// checked_smoothing or a test of their own.
std::optional<double> optional_float_arg(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || obj.is_none()) return std::nullopt;
    return float_arg(obj, name);
}

// Keeps an explicit zero distinct from no value: nullopt passes through as nullopt and 0.0 stays
// an engaged 0.0. The difference matters further on, because giving `smoothing`, even as 0,
// selects the least-squares route. Collapsing the two would change which solver runs.
std::optional<double> checked_smoothing(std::optional<double> smoothing) {
    // The finiteness test is needed beside the sign test because NaN < 0.0 is false, so NaN would
    // otherwise be accepted. Infinity is caught by the same test, -0.5 by the second, and 0.0
    // passes both.
    if (smoothing && (!std::isfinite(*smoothing) || *smoothing < 0.0)) {
        raise_korvane(
            fmt::format("smoothing must be a non-negative finite number; got {}", core::plain_decimal(*smoothing)));
    }
    return smoothing;
}

// nullopt means the curve takes its nodes from the helpers' own pillar dates. An empty sequence is
// not None, so it goes on to dates_arg as a list that was given. Whether the dates ascend, differ
// or follow the reference date is not examined here.
std::optional<std::vector<Date>> pillar_dates_arg(nb::handle obj) {
    if (!obj.is_valid() || obj.is_none()) return std::nullopt;
    return dates_arg(obj, "pillars");
}

// With `optional` set, a missing or None argument gives a null pointer, meaning no fixings.
// Without it, None falls through to the class test and is refused by name, which is how
// `with_fixings` insists on a real Fixings object.
std::shared_ptr<const market::FixingSource> fixings_arg(nb::handle obj, std::string_view name, bool optional) {
    if (optional && (!obj.is_valid() || obj.is_none())) return nullptr;
    if (!holds_instance<PyFixings>(obj)) raise_not_convertible(obj, name, "Fixings");
    const auto& fixings = nb::cast<const PyFixings&>(obj);
    // The shared lock is held while the store is copied, so a writer taking the same mutex
    // exclusively cannot change it halfway. The lock ends with this function and the solve then
    // reads the copy, so it neither blocks writers nor sees fixings added after this call.
    std::shared_lock lock(fixings.mutex);
    return std::make_shared<const market::FixingStore>(fixings.store);
}

// Writes the settings that the CalibrationSystem constructor does not take; the scheme and the
// extrapolation are passed in `system()`. A system needs both calls, as in
// PyCurveCalibrator::build. The split is set just for a mixed interpolation: `interp.scheme` is
// then the constructor's scheme, with the boundary and the long scheme added here.
void CalibrationSettings::apply(CalibrationSystem& system) const {
    system.pillars = pillars;
    system.smoothing = smoothing;
    if (interp.mixed) system.split = curves::SplitSpec{interp.mixed->boundary, interp.mixed->long_scheme};
}

// Gives a system that knows its date, scheme and extrapolation and nothing else. Pillars,
// smoothing and the split are still unset until `apply` is called on it.
CalibrationSystem CalibrationSettings::system(Date reference_date) const {
    return CalibrationSystem(reference_date, interp.scheme, extrapolation);
}

// The same settings in the form calibrate_one_curve takes. Fixings, base and self-discounting
// names are not part of the settings, so callers fill those in on the returned value. A new
// setting has to be carried here as well as in `apply` or `system`, or the one-curve doors and the
// calibrator would treat the same keyword differently.
curves::OneCurveSettings CalibrationSettings::one_curve() const {
    curves::OneCurveSettings one;
    one.interpolation = interp.scheme;
    one.extrapolation = extrapolation;
    one.pillars = pillars;
    one.smoothing = smoothing;
    if (interp.mixed) one.split = curves::SplitSpec{interp.mixed->boundary, interp.mixed->long_scheme};
    return one;
}

// Returns a reference into `curves`, so it is valid only while the bundle lives and its slots are
// unchanged. The first slot with the discount role wins, whatever its position.
const CurveSlot& discount_slot(const CalibratedCurves& curves) {
    for (const auto& slot : curves.slots) {
        if (slot.role.is_discount()) return slot;
    }
    // A bundle that solved one curve has no ambiguity even if that curve carries a forward role,
    // so it serves as the discount curve. With slots {forward A} the result is A; with {forward A,
    // forward B} there is no ground for choosing, and the call is refused.
    if (curves.slots.size() == 1) return curves.slots.front();
    raise_korvane("the calibrated bundle has neither a discount curve nor a single self-discounting curve");
}

nb::tuple calibration_result(CalibratedCurves curves, CalibrationJacobian jacobian) {
    // The bundle and the separate Python handle share one immutable Jacobian, so either can
    // outlive the other without a second matrix. The bundle has to copy the pointer first: the
    // next line but one moves it into the handle and leaves `shared` null.
    auto shared = std::make_shared<const CalibrationJacobian>(std::move(jacobian));
    nb::object bundle = nb::cast(PyCalibratedCurves{std::move(curves), shared});
    nb::object handle = nb::cast(PyCalibrationJacobian{std::move(shared)});
    return nb::make_tuple(bundle, handle);
}

namespace {

// The calibrator's state; every solve builds a fresh system from it.
struct PyCurveCalibrator {
    // The first three members are filled by position in `__init__`'s brace initialiser and the
    // rest start empty, so reordering them or inserting one among them changes what the
    // constructor sets.
    Date reference_date;
    CalibrationSettings settings;
    std::vector<std::string> self_discounting;
    // Runs in parallel with `weights`: entry i of one belongs to entry i of the other. add_helper
    // appends to both after all its checks have passed.
    std::vector<SharedHelper> helpers;
    std::vector<double> weights;
    // Unset means no peers were attached, which is not the same state as an attached but empty
    // PeerCurves. The members from here down are each replaced as a whole by their `with_` method.
    std::optional<PeerCurves> peers;
    std::shared_ptr<const fx::ExchangeRateManager> fx;
    std::shared_ptr<const market::FixingSource> fixings;
    // With a base set, what is solved is a layer to be multiplied onto this curve. It is held by
    // value, so the calibrator does not depend on the Python object it was given.
    std::optional<PiecewiseDiscountCurve> base;
    // A discount curve taken as given while the forward curves are solved. It is a different thing
    // from `base`: this one stands as the discount curve itself, while a base is combined with a
    // solved layer.
    std::optional<PiecewiseDiscountCurve> fixed_discount;

    // A system owning copies of everything it reads, so the solve can run
    // while other threads change the calibrator.
    CalibrationSystem build() const {
        CalibrationSystem system = settings.system(reference_date);
        system.peers = peers;
        system.fx = fx;
        // with_fixings and with_self_discounting are called on an rvalue and hand the system back,
        // so their result has to be assigned again; after the move the old value is not to be
        // read.
        if (fixings) system = std::move(system).with_fixings(fixings);
        settings.apply(system);
        for (const auto& name : self_discounting) system = std::move(system).with_self_discounting(name);
        system.fixed_discount = fixed_discount;
        // The curve is copied into a new shared object for every build. A later `with_base` then
        // replaces the calibrator's own curve and leaves a system that is already being solved
        // with the one it started from.
        if (base) system.base = std::make_shared<const PiecewiseDiscountCurve>(*base);
        // Taking the smaller size keeps both subscripts in range if the vectors ever differ in
        // length. add_helper appends the helper before the weight, so an allocation failure
        // between the two would leave one helper without a weight, and this loop would leave that
        // helper out.
        for (std::size_t i = 0; i < std::min(helpers.size(), weights.size()); ++i) {
            system.add_weighted_helper(helpers[i], weights[i]);
        }
        return system;
    }
};

// The reference points into the Python object, so it lasts only as long as the argument does. Code
// that needs the curve beyond the call, or while the interpreter lock is released, has to copy it,
// as calibrate_spread_curve, `with_base` and `with_fixed_discount` do.
const PiecewiseDiscountCurve& discount_curve_arg(nb::handle obj, std::string_view name) {
    if (!holds_instance<PiecewiseDiscountCurve>(obj)) raise_not_convertible(obj, name, "DiscountCurve");
    return nb::cast<const PiecewiseDiscountCurve&>(obj);
}

// Takes a Currency object and nothing else: a code given as text is refused with an error naming
// the argument, not looked up.
time::Currency currency_object_arg(nb::handle obj, std::string_view name) {
    if (!holds_instance<time::Currency>(obj)) raise_not_convertible(obj, name, "Currency");
    return nb::cast<time::Currency>(obj);
}

// As with discount_curve_arg, the reference borrows from the Python object and must not be kept
// past the call.
const PyCalibratedCurves& calibrated_arg(nb::handle obj, std::string_view name) {
    if (!holds_instance<PyCalibratedCurves>(obj)) raise_not_convertible(obj, name, "CalibratedCurves");
    return nb::cast<const PyCalibratedCurves&>(obj);
}

std::string tenor_text(const time::Period& period) { return period.to_string(); }

// Builds a dictionary of dictionaries: the outer key is a solved pillar (matrix row i), the inner
// key a quote (matrix column j). Python dictionaries keep insertion order, so filling them by
// ascending i and j is what preserves the stored order.
nb::object to_dict(const CalibrationJacobian& jacobian) {
    nb::dict out;
    std::vector<nb::object> columns;
    columns.reserve(jacobian.col_labels().size());
    for (std::size_t j = 0; j < jacobian.col_labels().size(); ++j) {
        const auto& [role, date] = jacobian.col_labels()[j];
        // `quoted()` is read with the same index as `col_labels()`, so entry j of each describes
        // the same quote. A quote without a tenor gets None in the third place, which keeps every
        // column key a tuple of three.
        const auto& tenor = jacobian.quoted()[j];
        columns.push_back(nb::make_tuple(role_label(role), date,
                                         tenor ? nb::cast(tenor_text(*tenor)) : nb::none()));
    }
    for (std::size_t i = 0; i < jacobian.row_labels().size(); ++i) {
        nb::dict row;
        // The column tuples were built once above and serve as keys in all the rows, so a matrix
        // of 30 pillars by 30 quotes makes 30 column keys rather than 900.
        for (std::size_t j = 0; j < columns.size(); ++j) row[columns[j]] = jacobian.matrix()[i][j];
        const auto& [role, date] = jacobian.row_labels()[i];
        out[nb::make_tuple(role_label(role), date)] = row;
    }
    return out;
}

// Applies the chain rule in two steps. The curve gives the derivative of the discount factor at
// `date` to its own pillar zero rates, and the retained Jacobian gives the derivative of those
// zero rates to the quotes. With pillar sensitivities -0.4 and -0.6 and a quote moving the two
// zero rates by 1.0 and 0.5 per unit, that quote's figure is -0.4 x 1.0 - 0.6 x 0.5 = -0.7.
nb::list par_rate_sensitivities(const PyCalibratedCurves& self, Date date) {
    // `calibrate()` stores a null Jacobian in its bundle, so this is an ordinary state rather than
    // a damaged object. The message therefore names the calls that do retain one.
    if (!self.jacobian) {
        raise_korvane(
            "this CalibratedCurves carries no calibration Jacobian, so par-rate sensitivities are unavailable; obtain "
            "a bundle that retains one from a Jacobian-returning calibration — CurveCalibrator.calibrate_lm(), "
            "calibrate_curves(..., jacobian=True), or CurveRecipe.calibrate(..., jacobian=True)");
    }
    const CalibrationJacobian& jacobian = *self.jacobian;
    // The same choice as the `discount` method makes, so the figures belong to the curve the
    // caller sees there. For a bundle of one self-discounting curve the slot's role is that
    // curve's own, and the row lookup below depends on it.
    const CurveSlot& slot = discount_slot(self.curves);
    const auto pillars = unwrap(slot.curve.zero_rate_sensitivities(date));
    // One entry per Jacobian row, across all the solved curves, starting at zero. Rows the
    // discount curve does not touch keep their zero and add nothing: if five rows exist and the
    // curve's pillars are rows 0 and 1, entries 2 to 4 stay 0.
    std::vector<double> risk(jacobian.row_labels().size(), 0.0);
    for (const auto& [pillar, s] : pillars) {
        // The rows at the pillar's date, then the one of the curve read.
        const auto* rows = jacobian.rows_at(pillar);
        // A date alone does not identify a row, because a discount curve and a forward curve may
        // both have a pillar on it. The role decides among the rows at that date; taking the first
        // one could put the risk on another curve's zero rate.
        const std::pair<CurveRole, std::size_t>* found = nullptr;
        if (rows) {
            for (const auto& entry : *rows) {
                if (entry.first == slot.role) {
                    found = &entry;
                    break;
                }
            }
        }
        // A pillar without a row is refused instead of skipped. Leaving it out would return
        // plausible numbers with part of the sensitivity missing, and the caller could not tell.
        if (!found) {
            raise_korvane(fmt::format(
                "the retained calibration Jacobian does not cover discount pillar {}:{} — the Jacobian does not match "
                "this curve",
                role_label(slot.role), pillar.to_string()));
        }
        // `found->second` is the row index in the matrix, not a position within the curve. Adding
        // rather than assigning keeps the total right if two sensitivities fall on the same row.
        risk[found->second] += s;
    }
    // Takes the vector indexed by pillar rows to one indexed by quote columns, which is why the
    // loop below pairs `g[j]` with `col_labels()[j]` and not with a row label.
    const std::vector<double> g = jacobian.quote_risk(risk);
    nb::list out;
    for (std::size_t j = 0; j < g.size(); ++j) {
        const auto& [role, maturity] = jacobian.col_labels()[j];
        out.append(nb::make_tuple(fmt::format("{}:{}", role_label(role), maturity.to_string()), g[j]));
    }
    return out;
}

// Converts all arguments with the interpreter lock held, runs the solve without it, and converts
// the result or raises the error after. The order of the conversions decides which error a caller
// sees when several arguments are wrong, so moving one is a visible change.
nb::object calibrate_curve(Date reference_date, nb::handle helpers_obj, nb::handle interp, nb::handle fixings,
                           nb::handle extrapolation, nb::handle pillars, nb::handle smoothing,
                           nb::handle self_discounting) {
    // This checks that `helpers` is a sequence before anything else is looked at; the items are
    // not converted until the keywords have been read. A wrong `interp` is therefore reported
    // ahead of a wrong object inside the list.
    const auto items = sequence_arg(helpers_obj, "helpers");
    CalibrationSettings settings;
    settings.interp = interp_choice_arg(interp, "interp");
    const auto store = fixings_arg(fixings, "fixings", true);
    settings.extrapolation =
        optional_vocab_arg<curves::Extrapolation>(extrapolation).value_or(curves::Extrapolation::Flat);
    settings.pillars = pillar_dates_arg(pillars);
    // Conversion to a number happens here and the range check two lines further on. A smoothing of
    // the wrong type is thus reported before a bad self-discounting name, and one that is negative
    // or not finite after it.
    const auto smoothing_value = optional_float_arg(smoothing, "smoothing");
    const auto names = self_discounting_names(self_discounting);
    settings.smoothing = checked_smoothing(smoothing_value);
    const auto helpers = helpers_of(items);
    (void)helpers_currency(helpers);
    // Both refusals, this and the currency check above it, are made while the lock is still held
    // and before any numerical work starts.
    validate_declared_indices(names, helpers);

    curves::OneCurveSettings one = settings.one_curve();
    one.fixings = store;
    one.self_discounting = names;
    // The lambda captures by reference, which works because solve_unlocked returns only when the
    // solve is done, so `helpers` and `one` are still alive. Nothing inside it may touch a Python
    // object, since the interpreter lock is not held there.
    auto curve = solve_unlocked([&] { return curves::calibrate_one_curve(reference_date, helpers, one); });
    // The solver's outcome is unwrapped out here, after the lock is back, because raising a Python
    // exception and creating the result object both need it.
    return nb::cast(unwrap(std::move(curve)));
}

// Follows the path of calibrate_curve with a base added to the settings, and returns two objects:
// the composition to price with and the solved layer alone. There is no `fixings` argument, so the
// fixings field of the one-curve settings stays at its default.
nb::tuple calibrate_spread_curve(Date reference_date, nb::handle base_obj, nb::handle helpers_obj, nb::handle interp,
                                 nb::handle pillars, nb::handle smoothing, nb::handle extrapolation,
                                 nb::handle self_discounting) {
    // Taken by value although discount_curve_arg returns a reference: the curve is read again
    // after the unlocked solve, and this copy cannot be affected by what other threads do with the
    // Python object meanwhile.
    const PiecewiseDiscountCurve base = discount_curve_arg(base_obj, "base");
    const auto items = sequence_arg(helpers_obj, "helpers");
    CalibrationSettings settings;
    settings.interp = interp_choice_arg(interp, "interp");
    settings.pillars = pillar_dates_arg(pillars);
    const auto smoothing_value = optional_float_arg(smoothing, "smoothing");
    settings.extrapolation =
        optional_vocab_arg<curves::Extrapolation>(extrapolation).value_or(curves::Extrapolation::Flat);
    // The range check runs before the helpers are converted here, so a negative smoothing is
    // reported ahead of an item that is not a helper. The self-discounting names come after the
    // helpers, the reverse of calibrate_curve.
    settings.smoothing = checked_smoothing(smoothing_value);
    const auto helpers = helpers_of(items);
    const auto names = self_discounting_names(self_discounting);
    (void)helpers_currency(helpers);
    validate_declared_indices(names, helpers);

    curves::OneCurveSettings one = settings.one_curve();
    one.base = std::make_shared<const PiecewiseDiscountCurve>(base);
    one.self_discounting = names;
    PiecewiseDiscountCurve layer =
        unwrap(solve_unlocked([&] { return curves::calibrate_one_curve(reference_date, helpers, one); }));
    // The composition is made while `layer` still holds the curve; the return statement then moves
    // `layer` out. Building it any later would read a moved-from object.
    auto composed = curves::ComposedDiscountCurve::make(base, layer);
    return nb::make_tuple(nb::cast(std::move(composed)), nb::cast(std::move(layer)));
}

// Absent gives nullopt, so the solver's own default stands. Zero is let through as a number and
// refused by calibrate_lm, which has the better message for it.
std::optional<std::uint64_t> max_iterations_arg(nb::handle obj) {
    if (!obj.is_valid() || obj.is_none()) return std::nullopt;
    // bool is a subclass of int in Python, so True would otherwise be read as 1 iteration.
    // PyIndex_Check admits any object with `__index__`, including integer types of other
    // libraries, and turns away floats such as 10.0.
    if (PyBool_Check(obj.ptr()) || !PyIndex_Check(obj.ptr())) raise_not_convertible(obj, "max_iterations", "int");
    // PyNumber_Index returns a new reference, so it is stolen rather than borrowed. It may run
    // Python code in a user's `__index__`; if that fails the pointer is null, and the Python
    // exception already set is passed on.
    const nb::object index = nb::steal(PyNumber_Index(obj.ptr()));
    if (!index.is_valid()) throw nb::python_error();
    const unsigned long long value = PyLong_AsUnsignedLongLong(index.ptr());
    // All bits set is both the error mark of this call and the legitimate value 2^64 - 1, so the
    // error indicator has to be asked as well. Negative numbers and 2^64 upwards arrive here as
    // errors; the original exception is cleared so that both cases carry the same text.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
        throw nb::python_error();
    }
    return value;
}

// What the keywords of every calibration door do; each door's own text says
// where they send the list and which curves they shape.
#define ZZ_MIXED_INTERPOLATION "or a `MixedInterpolation`: one scheme up to a boundary pillar, another after it"
// These macros expand to string literals, which the compiler joins with their neighbours. A rule
// is thereby worded once and reads the same in the function, class and method texts that use it;
// an edit here reaches all of them.
#define ZZ_PILLAR_RULES                                                                                               \
    "after the reference date, ascending and distinct, and holding the end date of every turn helper (a turn must " \
    "end on a pillar)"
// A worked case of the rule: zero rates 0.02, 0.03 and 0.05 at three consecutive pillars have the
// second difference 0.02 - 2 x 0.03 + 0.05 = 0.01. With `smoothing` 10 that adds (10 x 0.01)^2 =
// 0.01 to the sum being minimised, whereas a straight line of rates adds nothing.
#define ZZ_SMOOTHING_WEIGHT                                                                                            \
    "a non-negative weight. The fit minimises the sum of the squared helper residuals (implied quote less quote, in " \
    "the quote's units) plus the squares of `smoothing` times each second difference of the continuously "          \
    "compounded zero rates at three consecutive pillars. A positive weight trades repricing for smoothness, the "     \
    "more the larger it is, so the quotes no longer reprice exactly; 0 adds nothing, and an exactly determined list " \
    "then reprices every quote. Every positive weight converges to the optimum at that weight, however small: "      \
    "where no quote fixes a pillar's share of the curve, the smoothing alone fixes it, as it does at any small "     \
    "weight; a pillar neither fixes is refused, named. A weight so large beside the helpers' (past some 1e9 times " \
    "the largest) holds the curve on the straight line of zero rates by index that its rows leave, placed there by " \
    "the quotes, and is fitted as that line once a smaller weight shows the fit has reached it."
#define ZZ_EXTRAPOLATION_CHOICE "(`Extrapolation`: \"flat\", the default, or \"continue\")"
// An example of the condition: a deposit at -3.0 over half a year gives 1 - 3.0 x 0.5 = -0.5. The
// ratio of two discount factors would have to be negative, which no curve can provide.
#define ZZ_UNREACHABLE_QUOTE                                                                                           \
    "a quote no curve can reach, named with its quote as given (a deposit, rate forward or turn whose 1 + rate x "   \
    "year fraction is not positive, an OIS or swap whose last fixed period's is not)"
#define ZZ_LISTED_TWICE                                                                                                \
    "A least-squares solve refuses one instrument listed twice and fits different instruments on one pillar."
// Shared by the spread-curve, one-curve and calibrator texts. It describes the outcome for fits
// that are not exact, so it should change together with the solver's refusals rather than with the
// bindings.
#define ZZ_NOT_EXACT_REFUSALS                                                                                          \
    "A fit that is not exact (fewer pillars than helpers, weights, or a positive `smoothing`) returns its curves "    \
    "only at its objective's optimum, on every interpolation scheme: it is refused where a pillar is fixed by "      \
    "neither a quote whose value depends on it nor the smoothing, naming that pillar; and where the optimum cannot " \
    "be placed in double precision (a Gauss-Newton step from the best point reached still moves a pillar beyond "   \
    "round-off, and no step lowers the objective beyond round-off), naming the pillar whose discount factor that "   \
    "step moves most."

// Keywords that calibrate_curve and calibrate_spread_curve have in common. `fixings` is left out
// because only the former takes it, and its text adds that entry itself just before this block.
#define ZZ_ONE_CURVE_KEYWORDS                                                                                          \
    "- `interp`: the curve's interpolation, " ZZ_MIXED_INTERPOLATION ".\n"                                            \
    "- `pillars`: the curve's node dates in place of the helpers' pillar dates: " ZZ_PILLAR_RULES ". Fewer pillars "  \
    "than helpers fits the helpers by least squares, so their quotes are no longer all repriced; more pillars than "  \
    "helpers is refused as under-determined unless `smoothing` is given, and so is a pillar neither the quotes nor " \
    "the smoothing fix (one between two payment dates without smoothing, or beyond quotes that read too few "        \
    "pillars to fix the smoothing's straight line), named in the refusal. Under \"ConvexMonotone\" a quote fixes "    \
    "only the pillars of the segments its dates fall in: it reads a neighbouring segment's pillar only through a "    \
    "knot forward the positivity bound holds still at some quotes.\n"                                                 \
    "- `smoothing`: " ZZ_SMOOTHING_WEIGHT "\n"                                                                         \
    "- `extrapolation`: what the curve does beyond its last pillar " ZZ_EXTRAPOLATION_CHOICE ".\n"                    \
    "- `self_discounting`: indices (each one a helper quotes or reads) declared to discount on this curve; every "    \
    "index a helper quotes reads this curve already, so the declaration changes no figure.\n"

// Refusals every one-curve route makes before it solves.
#define ZZ_ONE_CURVE_REFUSALS                                                                                          \
    "Refused before any solve: a helper dated from another reference date; " ZZ_UNREACHABLE_QUOTE "; a helper "       \
    "reading another curve. " ZZ_LISTED_TWICE " Every helper weighs 1 (weights are `CurveCalibrator.add_helper`'s)."

// None of the routes described here is chosen in the binding, which just fills OneCurveSettings
// and leaves the choice to calibrate_one_curve. The text relies on absent and given values staying
// distinguishable: no `smoothing` keeps the bootstrap, while `smoothing=0.0` selects least
// squares.
constexpr const char* kCalibrateCurveDoc =
    "Calibrates one discount curve from `helpers`, every helper priced on it: a helper tagged with its index (a "
    "future, a swap) is priced on this curve as if the index were declared self-discounting, and a helper reading "
    "another curve (a basis swap's other index, a cross-currency helper's peer) is refused naming it. Every helper "
    "naming a currency must name the same one, as for CurveCalibrator; turns name none.\n\n"
    "Routes: with none of the keywords below (or only a single-scheme `interp` or `extrapolation=\"flat\"`), the "
    "single-curve bootstrap solves one pillar at each helper's pillar date and reprices every quote. `fixings`, "
    "`self_discounting` and `extrapolation=\"continue\"` send the list to the full calibration system, which still "
    "bootstraps it one pillar per helper and reprices every quote. `pillars`, `smoothing` (0 included) and a "
    "`MixedInterpolation` send it there to be solved by least squares: with as many pillars as helpers and no "
    "positive smoothing the fit is exact and reprices every quote as the bootstrap does. A bootstrap refuses two "
    "helpers on one pillar.\n\n"
    "- `fixings`: the realised fixings that price a helper's resets on or before the reference date (a contract in "
    "its period).\n" ZZ_ONE_CURVE_KEYWORDS "\n" ZZ_ONE_CURVE_REFUSALS " " ZZ_NOT_EXACT_REFUSALS;

// The counterpart for a layer over a base. Its route does not vary with the keywords, so it states
// the one route and reuses the shared keyword and refusal texts.
constexpr const char* kCalibrateSpreadCurveDoc =
    "Calibrates a spread layer over `base` and returns the composition base × layer and the layer. Every helper is "
    "priced on base × layer, a helper's own index read there too, and a helper reading another curve is refused "
    "naming it. Every helper naming a currency must name the same one, as for CurveCalibrator; turns name none.\n\n"
    "Route: the base is a constant of the solve, so every list goes to the full calibration system, which solves "
    "the layer's pillars by least squares starting from the helpers' own curve less the base (so over a base of "
    "discount factor 1 the layer is the curve `calibrate_curve` gives, bit for bit), whatever the keywords; with as "
    "many pillars as helpers and no positive smoothing the fit is exact and reprices every quote. A base that can be "
    "read only after `reference_date` is refused.\n\n" ZZ_ONE_CURVE_KEYWORDS "\n" ZZ_ONE_CURVE_REFUSALS " "
    ZZ_NOT_EXACT_REFUSALS;

// The calibrator's keywords shape every curve it solves; its routes are the
// system's own, which the one-curve doors reach through their keywords.
#define ZZ_CALIBRATOR_KEYWORDS                                                                                         \
    "- `interp`: every solved curve's interpolation (log-linear when None), " ZZ_MIXED_INTERPOLATION ".\n"           \
    "- `extrapolation`: what every solved curve does beyond its last pillar " ZZ_EXTRAPOLATION_CHOICE ".\n"          \
    "- `pillars`: every solved curve's node dates in place of its helpers' pillar dates: " ZZ_PILLAR_RULES ".\n"     \
    "- `smoothing`: " ZZ_SMOOTHING_WEIGHT " Each residual counts times its helper's weight (`add_helper`).\n"      \
    "- `self_discounting`: indices (each one a helper quotes or reads) projected off the discount curve: the "        \
    "helpers tagged with such an index pin the discount curve beside the discount helpers, and no forward curve of "  \
    "its own is solved for it.\n"

// The opening signature followed by a line of two dashes is the form from which CPython takes
// `__text_signature__`, leaving the remainder as the docstring. It is written by hand, so a change
// to the constructor's keywords or defaults has to be made here, in the nb::arg list and in the
// nb::sig text of `__init__`.
constexpr const char* kCalibratorDoc =
    "CurveCalibrator(reference_date, interp=None, extrapolation=None, pillars=None, smoothing=None, "
    "self_discounting=None)\n--\n\n"
    "Multi-curve calibration from hand-built rate helpers: add helpers (with weights) and the peers, FX rates, "
    "fixings, base or fixed discount curve that basis, cross-currency and spread calibrations need, then "
    "`calibrate()` or `calibrate_lm()`. Every solve builds a fresh system and leaves the calibrator as it was. "
    "Every helper naming a currency (an OIS, swap, FRA or future by its index; an FX-swap or cross-currency helper "
    "by the currency of the curve it solves) must name the same one, and the result carries it: `pin_calibrated` "
    "places it under keys of that currency's cash flows alone. Turns name none. Each helper pins the curve its "
    "quote solves: the discount curve, or the forward curve of the index it is tagged with (a future, a swap on a "
    "term index) unless that index is declared self-discounting.\n\n"
    "Routes, the same for `calibrate()` and `calibrate_lm()`: with every weight 1 and none of `pillars`, "
    "`smoothing` (0 included), a `MixedInterpolation`, `with_base` or a helper reading a curve solved beside it (a "
    "basis swap whose two indices are both solved here), the staged bootstrap solves the curves one after another, "
    "one pillar at each helper's pillar date, and reprices every quote; it refuses two helpers on one pillar. "
    "`extrapolation`, `self_discounting` and the fixings, FX rates, peers and fixed discount curve attached keep that "
    "route. Any of the former sends every curve to one least-squares solve: with as many pillars in all as helpers "
    "and no positive smoothing the fit is exact and reprices every quote, whatever the weights; otherwise it stops "
    "at its weighted least-squares optimum and the quotes no longer all reprice. More pillars in all than helpers is "
    "refused as under-determined unless `smoothing` is given, as is any fit leaving a pillar that neither the quotes "
    "nor the smoothing fix (named in the refusal), and a fixed discount curve (`with_fixed_discount`) is refused on "
    "that route. " ZZ_NOT_EXACT_REFUSALS "\n\n" ZZ_CALIBRATOR_KEYWORDS
    "\nRefused before any solve: a declared self-discounting index no helper quotes or reads; " ZZ_UNREACHABLE_QUOTE
    ". " ZZ_LISTED_TWICE;

constexpr const char* kCalibratorInitDoc =
    "The keywords, each shaping every curve the calibrator solves:\n\n" ZZ_CALIBRATOR_KEYWORDS;

// Shown for `calibrate` alone; calibrate_lm has its own text because it adds the two stopping
// controls and the Jacobian.
constexpr const char* kCalibratorCalibrateDoc =
    "Solves the curves on the route the class describes and returns them, with no Jacobian. On the staged "
    "bootstrap, and in an exactly determined least-squares fit, each helper reprices its quote; with fewer pillars "
    "in all than helpers or a positive `smoothing`, the fit stops at its weighted least-squares optimum and the "
    "quotes no longer all reprice. " ZZ_NOT_EXACT_REFUSALS;

// The defaults quoted here are not set in this binding: when an argument is None the matching
// LmSettings member keeps its own initial value. Changing those initial values makes this text
// wrong without any compile error.
constexpr const char* kCalibratorCalibrateLmDoc =
    "Solves as `calibrate()` does, on the same route, and also returns the Jacobian of the pillar zero rates with "
    "respect to the quotes, which the curves retain (`par_rate_sensitivities`). `max_iterations` (100 when None) "
    "caps the least-squares iterations, and a fit that has not stopped within them is refused; `tolerance` (1e-12 "
    "when None) is the residual norm below which an exact least-squares fit stops; a fit that is not exact (fewer "
    "pillars than helpers, weights, or a positive `smoothing`) stops only at its optimum, where a Gauss-Newton step "
    "would move no parameter beyond round-off. On the staged bootstrap's route the "
    "curves come back as bootstrapped, every quote repriced within 1e-12, unless `tolerance` is below 1e-12: they "
    "are then polished by least squares to it, and refused where that is not reached within `max_iterations`. "
    ZZ_NOT_EXACT_REFUSALS " For such a fit the Jacobian is the matrix `CalibrationJacobian` describes, not the fit's "
    "own derivative.";

#undef ZZ_CALIBRATOR_KEYWORDS
#undef ZZ_ONE_CURVE_KEYWORDS
#undef ZZ_ONE_CURVE_REFUSALS
#undef ZZ_MIXED_INTERPOLATION
#undef ZZ_PILLAR_RULES
#undef ZZ_SMOOTHING_WEIGHT
#undef ZZ_EXTRAPOLATION_CHOICE
#undef ZZ_UNREACHABLE_QUOTE
#undef ZZ_LISTED_TWICE
#undef ZZ_NOT_EXACT_REFUSALS

}  // namespace

// The methods read the stored bundle and hand out values, so a Python caller cannot alter a
// calibration through them. Everything that needs the discount curve goes through discount_slot,
// which keeps `discount`, `step_discount` and `par_rate_sensitivities` on the same curve.
void bind_CalibratedCurves(nb::module_& m) {
    nb::class_<PyCalibratedCurves> cls(
        m, "CalibratedCurves",
        "The curves of one calibration: the discount curve, the forward curves by index and the indices that "
        "telescope onto the discount curve, with the calibration Jacobian when the solve produced one.");
    refuse_construction(cls, "CalibratedCurves", "calibrate_curves, CurveRecipe.calibrate, MarketContext.calibrate "
                             "and CurveCalibrator.calibrate return one");
    // The lambda has no declared return type, so the reference obtained from discount_slot decays
    // to a value. The Python object owns its curve and stays usable after the bundle is gone.
    cls.def(
        "discount", [](const PyCalibratedCurves& self) { return discount_slot(self.curves).curve; },
        nb::sig("def discount(self) -> DiscountCurve"), "A copy of the solved discount curve.");
    // The name is keyed before the lookup, so a name that cannot be keyed raises, and None is left
    // to mean a valid index that this calibration has no curve for. Marking the argument `.none()`
    // lets a Python None reach index_key_arg, which reports it under the argument's name.
    cls.def(
        "forward",
        [](const PyCalibratedCurves& self, nb::handle index_name) -> std::optional<PiecewiseDiscountCurve> {
            const std::string key = index_key_arg(index_name, "index_name");
            if (const auto* curve = self.curves.forward(key)) return *curve;
            return std::nullopt;
        },
        nb::arg("index_name").none(), nb::sig("def forward(self, index_name: str) -> DiscountCurve | None"),
        "The forward curve of `index_name` (a code or the index's own name); the discount curve for a telescoping "
        "index; None for an index this calibration did not cover.");
    cls.def(
        "step_discount",
        [](const PyCalibratedCurves& self) -> nb::object {
            // A calibration without knots has no step curve; knots that do not line up with the solved
            // pillars are a broken bundle and are refused rather than read as "no knots".
            if (!self.curves.knots || self.curves.knots->empty()) return nb::none();
            // Pairing the knots with the curve can fail, and unwrap raises in that case. The curve
            // is the one discount_slot picks, so a bundle with several curves and no discount role
            // is refused here too.
            return nb::cast(unwrap(
                curves::StepForwardCurve::from_calibrated(discount_slot(self.curves).curve, *self.curves.knots)));
        },
        nb::sig("def step_discount(self) -> StepForwardCurve | None"),
        "The discount curve with its meeting and turn knots, or None when the calibration carried none.");
    // Each row names the curve, then the pillar left out, then the one that took its date. The
    // local lambda gives both pillars the same three-part shape, with the locator turned into
    // text.
    cls.def(
        "dropped_pillars",
        [](const PyCalibratedCurves& self) {
            nb::list rows;
            const auto pillar = [](const recipes::RecipePillar& p) {
                return nb::make_tuple(p.kind, p.curve_id, recipes::locator_str(p.locator));
            };
            for (const curves::DroppedPillar& d : self.curves.dropped) {
                rows.append(nb::make_tuple(d.curve, pillar(d.dropped), pillar(d.covering)));
            }
            return rows;
        },
        nb::sig("def dropped_pillars(self) -> list[tuple[str, tuple[str, str, str], tuple[str, str, str]]]"),
        "The recipe pillars left out because a later-declared pillar of the same curve falls on the same date "
        "(the later pillar wins; pillars on different dates are all calibrated, in date order), as (curve, "
        "(kind, curve_id, locator), covering (kind, curve_id, locator)) "
        "rows in declaration order; the curve is \"discount\" or an index. Calibration warns of each.");
    cls.def(
        "telescoping_indices", [](const PyCalibratedCurves& self) { return self.curves.telescoping; },
        nb::sig("def telescoping_indices(self) -> list[str]"),
        "The indices whose projection is the discount curve itself, in declaration order.");
    // The date is converted by date_arg inside the lambda, which allows the argument to be
    // accepted as any object and refused under its own name.
    cls.def(
        "par_rate_sensitivities",
        [](const PyCalibratedCurves& self, nb::handle date) {
            return par_rate_sensitivities(self, date_arg(date, "date"));
        },
        nb::arg("date").none(), nb::sig("def par_rate_sensitivities(self, date: datetime.date) -> list[tuple[str, float]]"),
        "The sensitivity of the discount factor at `date` to each calibrating quote, per unit of quote (quotes are "
        "decimals; multiply by 1e-4 for per bp), one `(label, value)` row per quote in Jacobian column order, "
        "labelled \"role:maturity\" with the date of the pillar the quote solves: its maturity, but for a turn ending "
        "on another helper's pillar date the turn's start (or that of the turns running into it back to back). Needs "
        "a bundle that retains its Jacobian; refused inside an open recording or an active tape block.");
    // The explicit reference return type matters: without it the lambda would return by value and
    // copy all the curves each time a summary is asked for.
    bind_summary(cls, [](const PyCalibratedCurves& c) -> const curves::CalibratedCurves& { return c.curves; });
    // Called once the last method has been defined on the class, as in the other binders here. A
    // new `def` belongs above it.
    finish_public_class(cls);
}

// The wrapper holds the same shared matrix as the bundle it was returned with, so the two agree by
// construction, and keeping just this object does not keep the curves alive.
void bind_CalibrationJacobian(nb::module_& m) {
    nb::class_<PyCalibrationJacobian> cls(
        m, "CalibrationJacobian",
        "The derivative of every solved pillar zero rate with respect to every calibrating quote. For an exact "
        "fit (every quote repriced) it is the fit's own derivative, equal to bumping a quote and calibrating "
        "again. For a fit that is not exact (fewer pillars than helpers, weights, or a positive smoothing) it is "
        "the matrix N^-1 J^T W^2, with N = J^T W^2 J + s^2 B^T B at the solution (J the helpers' residual rows, W "
        "their weights, B the smoothing rows at weight s): the derivative with the residuals' curvature left out, "
        "not the fit's own derivative, from which it differs by about the residuals' size.");
    refuse_construction(cls, "CalibrationJacobian", "calibrate_curves(..., jacobian=True) and the other "
                             "calibrations asked for a Jacobian return one");
    cls.def(
        "to_dict", [](const PyCalibrationJacobian& self) { return to_dict(*self.value); },
        nb::sig("def to_dict(self) -> dict[tuple[str, datetime.date], dict[tuple[str, datetime.date, str | None], "
                "float]]"),
        "The matrix as {(role, pillar date): {(role, maturity, tenor or None): dz/dq}}, rows and columns in stored "
        "order.");
    // The plural is chosen separately for each count: one pillar and two quotes print as
    // "CalibrationJacobian(1 pillar x 2 quotes)", and a count of zero takes the plural.
    cls.def("__repr__", [](const PyCalibrationJacobian& self) {
        const std::size_t rows = self.value->row_labels().size();
        const std::size_t quotes = self.value->col_labels().size();
        return fmt::format("CalibrationJacobian({} pillar{} x {} quote{})", rows, rows == 1 ? "" : "s", quotes,
                           quotes == 1 ? "" : "s");
    });
    finish_public_class(cls);
    add_context_calibration(m);
}

// The immutability promised to Python comes from the pattern in the two `with_` methods: `self` is
// const, a temporary copy is made from it, and the change is applied to the copy. Calling them
// without using the result therefore changes nothing.
void bind_PeerCurves(nb::module_& m) {
    nb::class_<PeerCurves> cls(m, "PeerCurves",
                               "PeerCurves()\n--\n\nAlready calibrated curves that basis and cross-currency helpers "
                               "read while another curve is solved: discount curves by currency, forward curves by "
                               "index. Immutable: each method returns a new set.");
    cls.def(nb::init<>());
    cls.def(
        "with_discount",
        [](const PeerCurves& self, nb::handle ccy, nb::handle curve) {
            const time::Currency currency = currency_object_arg(ccy, "ccy");
            // PeerCurves(self) is the copy being modified. The curve argument is converted in this
            // same statement, after the currency, so with both wrong the currency is reported
            // first.
            return PeerCurves(self).with_discount(currency, discount_curve_arg(curve, "curve"));
        },
        nb::arg("ccy").none(), nb::arg("curve").none(),
        nb::sig("def with_discount(self, ccy: Currency, curve: DiscountCurve) -> PeerCurves"),
        "A copy with `curve` as the discount peer of `ccy`, replacing any there.");
    cls.def(
        "with_forward",
        [](const PeerCurves& self, nb::handle index_name, nb::handle curve) {
            // Keyed like the helpers' own indices. A peer stored under the user's raw spelling
            // would not be found when a basis helper looks for its other index.
            const std::string key = index_key_arg(index_name, "index_name");
            return PeerCurves(self).with_forward(key, discount_curve_arg(curve, "curve"));
        },
        nb::arg("index_name").none(), nb::arg("curve").none(),
        nb::sig("def with_forward(self, index_name: str, curve: DiscountCurve) -> PeerCurves"),
        "A copy with `curve` as the forward peer of `index_name` (a code or the index's own name), replacing any "
        "there.");
    // Takes the curves out of the Python bundle and leaves its Jacobian behind, since peers are
    // constants of the next solve. The currency comes from the caller and is not compared here
    // with any currency stamped on the bundle.
    cls.def_static(
        "from_calibrated",
        [](nb::handle ccy, nb::handle curves) {
            const time::Currency currency = currency_object_arg(ccy, "ccy");
            return PeerCurves::from_calibrated(currency, calibrated_arg(curves, "curves").curves);
        },
        nb::arg("ccy").none(), nb::arg("curves").none(),
        nb::sig("def from_calibrated(ccy: Currency, curves: CalibratedCurves) -> PeerCurves"),
        "Peers from a calibration: its discount curve under `ccy` and every forward curve under its index.");
    finish_public_class(cls);
}

// Python first collects inputs on one mutable object, through add_helper and the `with_` methods
// in any order, and then solves. The inputs are checked against each other at the solve rather
// than when added, because a declared index may be satisfied by a helper that has yet to be added.
// The solving methods take the calibrator as const, so it can be extended and solved again.
void bind_CurveCalibrator(nb::module_& m) {
    nb::class_<PyCurveCalibrator> cls(m, "CurveCalibrator", kCalibratorDoc);
    // Defined as a raw `__init__` rather than through nb::init because the arguments need
    // converters of their own. `self` points to storage in which no object exists yet, so nothing
    // may read it before the placement new.
    cls.def(
        "__init__",
        [](PyCurveCalibrator* self, nb::handle reference_date, nb::handle interp, nb::handle extrapolation,
           nb::handle pillars, nb::handle smoothing, nb::handle self_discounting) {
            const Date reference = date_arg(reference_date, "reference_date");
            CalibrationSettings settings;
            settings.interp = interp_choice_arg(interp, "interp");
            settings.extrapolation =
                optional_vocab_arg<curves::Extrapolation>(extrapolation).value_or(curves::Extrapolation::Flat);
            settings.pillars = pillar_dates_arg(pillars);
            settings.smoothing = checked_smoothing(optional_float_arg(smoothing, "smoothing"));
            auto names = self_discounting_names(self_discounting);
            // Comes after every conversion that can throw, so a bad argument leaves no half-built
            // calibrator. The members not listed are value-initialised: no helpers, no weights,
            // and no peers, rates, fixings or curves.
            new (self) PyCurveCalibrator{reference, std::move(settings), std::move(names)};
        },
        nb::arg("reference_date").none(), nb::arg("interp").none() = nb::none(),
        nb::arg("extrapolation").none() = nb::none(), nb::arg("pillars").none() = nb::none(),
        nb::arg("smoothing").none() = nb::none(), nb::arg("self_discounting").none() = nb::none(),
        nb::sig("def __init__(self, reference_date: datetime.date, interp: Interpolation | MixedInterpolation | str | "
                "None = None, extrapolation: Extrapolation | str | None = None, pillars: "
                "collections.abc.Sequence[datetime.date] | None = None, smoothing: float | None = None, "
                "self_discounting: str | collections.abc.Sequence[str] | None = None) -> None"),
        kCalibratorInitDoc);
    cls.def(
        "add_helper",
        [](PyCurveCalibrator& self, nb::handle helper, nb::handle weight) {
            // None is not a way of asking for the default: it is a valid handle, so it goes to
            // float_arg like any other object. The 1.0 comes from the declared default of the
            // argument.
            const double w = weight.is_valid() ? float_arg(weight, "weight") : 1.0;
            // Zero is refused along with negative numbers, NaN and infinity, so a helper cannot be
            // listed and yet have no say in the fit. Written as `!(w > 0.0)`, the comparison would
            // reject NaN by itself too.
            if (!std::isfinite(w) || !(w > 0.0)) {
                raise_korvane(fmt::format("helper weight must be a positive finite number; got {}",
                                          core::plain_decimal(w)));
            }
            // The helper is converted into a local before either vector is touched, so an object
            // of the wrong class raises with `helpers` and `weights` still in step.
            SharedHelper h = extract_helper(helper);
            self.helpers.push_back(std::move(h));
            self.weights.push_back(w);
        },
        nb::arg("helper").none(), nb::arg("weight").none() = 1.0,
        nb::sig("def add_helper(self, helper: zadezozad._RateHelper, weight: float = 1.0) -> None"),
        "Adds a rate helper with its weight: its share of a least-squares objective and nothing else. A weight other "
        "than 1.0 sends the system to least squares, but never decides whether the fit converges or where: an exactly "
        "determined list reprices every quote whatever its weights, and scaling every weight by one factor leaves an "
        "unsmoothed fit as it was. With `smoothing`, the weights set the balance against it: every weight times c "
        "fits as every weight 1 with the smoothing divided by c, and every weight and the smoothing times one factor "
        "give the same curve and quote Jacobian. The weight must be positive and finite; a fit that is not exact "
        "refuses weights so far apart that a weight's share of the largest leaves double's normal range.");
    cls.def(
        "with_peers",
        [](PyCurveCalibrator& self, nb::handle peers) {
            if (!holds_instance<PeerCurves>(peers)) raise_not_convertible(peers, "peers", "PeerCurves");
            // Assigning to the optional copies the set and drops the one attached before, so two
            // calls do not merge their peers. To combine them, build one PeerCurves first.
            self.peers = nb::cast<const PeerCurves&>(peers);
        },
        nb::arg("peers").none(), nb::sig("def with_peers(self, peers: PeerCurves) -> None"),
        "Replaces the peer curves basis and cross-currency helpers read.");
    cls.def(
        "with_fx",
        [](PyCurveCalibrator& self, nb::handle fx) {
            if (!holds_instance<fx::ExchangeRateManager>(fx)) {
                raise_not_convertible(fx, "fx", "ExchangeRateManager");
            }
            // A copy shares the book's rate maps until either side writes.
            self.fx = std::make_shared<const fx::ExchangeRateManager>(nb::cast<const fx::ExchangeRateManager&>(fx));
        },
        nb::arg("fx").none(), nb::sig("def with_fx(self, fx: ExchangeRateManager) -> None"),
        "Replaces the FX rates cross-currency helpers read their spot from, as they stand now.");
    // Passing false makes the argument required, so None is refused and cannot be used to detach
    // fixings. What is stored is a snapshot: fixings recorded in the Python object later are not
    // seen until this is called again.
    cls.def(
        "with_fixings",
        [](PyCurveCalibrator& self, nb::handle fixings) { self.fixings = fixings_arg(fixings, "fixings", false); },
        nb::arg("fixings").none(), nb::sig("def with_fixings(self, fixings: Fixings) -> None"),
        "Replaces the realised fixings that price helpers' resets on or before the reference date.");
    // The curve is copied into the calibrator. None is refused by discount_curve_arg, so once a
    // base is attached it can be replaced through this method but not removed.
    cls.def(
        "with_base",
        [](PyCurveCalibrator& self, nb::handle base) { self.base = discount_curve_arg(base, "base"); },
        nb::arg("base").none(), nb::sig("def with_base(self, base: DiscountCurve) -> None"),
        "Solves a spread layer over `base`: every helper discounts through base × layer, only the layer's pillars "
        "are solved, and the result's discount curve is the layer, to compose with `base` for pricing. One curve's "
        "layer starts from the helpers' own curve less the base, so over a base of discount factor 1 it is the "
        "curve the calibrator solves without one, bit for bit. A base that can be read only after the reference "
        "date is refused when the calibrator solves. A layer is solved by least squares; where that fit is not "
        "exact it is refused as the class says: naming a pillar neither a quote whose value depends on it nor the "
        "smoothing fixes, or, where the optimum cannot be placed in double precision, the pillar whose discount "
        "factor the failing Gauss-Newton step moves most.");
    // As with `with_base`, the curve is copied and None is refused. The two settings are stored
    // separately and not compared here, so any objection to a combination is raised by the solve.
    cls.def(
        "with_fixed_discount",
        [](PyCurveCalibrator& self, nb::handle discount) {
            self.fixed_discount = discount_curve_arg(discount, "discount");
        },
        nb::arg("discount").none(), nb::sig("def with_fixed_discount(self, discount: DiscountCurve) -> None"),
        "Solves only the forward curves, their helpers discounting on `discount` held fixed; it comes back as the "
        "result's discount curve.");
    // Everything that reads the calibrator happens before the lock is released: the currency
    // check, the declared indices and the build. From then on the solve sees only the local
    // `system`, so another thread may add helpers to the same calibrator without affecting it.
    cls.def(
        "calibrate",
        [](const PyCurveCalibrator& self) {
            // Stamped on the bundle, so that pin_calibrated places it under
            // keys of that currency's cash flows alone.
            const auto currency = helpers_currency(self.helpers);
            validate_declared_indices(self.self_discounting, self.helpers);
            const CalibrationSystem system = self.build();
            auto solved = unwrap(solve_unlocked([&] { return system.calibrate(); }));
            solved.currency = currency;
            // The null Jacobian is what par_rate_sensitivities tests for when it refuses a bundle
            // from this method.
            return PyCalibratedCurves{std::move(solved), nullptr};
        },
        nb::sig("def calibrate(self) -> CalibratedCurves"), kCalibratorCalibrateDoc);
    // Differs from `calibrate` in the two stopping controls and in what it returns. Both controls
    // are checked before the helpers, so a bad tolerance is reported even when the helpers would
    // be refused as well.
    cls.def(
        "calibrate_lm",
        [](const PyCurveCalibrator& self, nb::handle max_iterations, nb::handle tolerance) {
            const auto iterations = max_iterations_arg(max_iterations);
            const auto tol = optional_float_arg(tolerance, "tolerance");
            // Starts from the solver's own defaults, and the two blocks below overwrite a member
            // only if the caller gave a value. A None argument and an omitted one thus have the
            // same effect.
            curves::LmSettings lm;
            if (iterations) {
                if (*iterations == 0) raise_korvane("max_iterations must be positive");
                lm.max_iterations = *iterations;
            }
            if (tol) {
                // NaN and infinity fail the first test, zero and negative values the second. A
                // tolerance of zero is refused rather than read as asking for the best fit
                // possible.
                if (!std::isfinite(*tol) || !(*tol > 0.0)) {
                    raise_korvane(fmt::format("tolerance must be a positive finite number; got {}",
                                              core::plain_decimal(*tol)));
                }
                lm.tolerance = *tol;
            }
            // Stamped on the bundle, so that pin_calibrated places it under
            // keys of that currency's cash flows alone.
            const auto currency = helpers_currency(self.helpers);
            validate_declared_indices(self.self_discounting, self.helpers);
            const CalibrationSystem system = self.build();
            auto solved = unwrap(solve_unlocked([&] { return system.calibrate_lm(lm); }));
            // The solve returns a pair: the curves first, then the Jacobian. The currency has to
            // be set on the curves before the next line moves them into the Python bundle.
            solved.first.currency = currency;
            return calibration_result(std::move(solved.first), std::move(solved.second));
        },
        nb::arg("max_iterations").none() = nb::none(), nb::arg("tolerance").none() = nb::none(),
        nb::sig("def calibrate_lm(self, max_iterations: int | None = None, tolerance: float | None = None) -> "
                "tuple[CalibratedCurves, CalibrationJacobian]"),
        kCalibratorCalibrateLmDoc);
    finish_public_class(cls);
}

// nanobind matches the nb::arg entries to the C++ parameters by position. All parameters after the
// date are plain handles, so two entries in the wrong order would compile and quietly swap two
// keywords. The date alone is converted by nanobind itself and does not accept None; the others
// pass None on to the function's own converters.
void bind_calibrate_curve(nb::module_& m) {
    m.def("calibrate_curve", &calibrate_curve, nb::arg("reference_date"), nb::arg("helpers").none(),
          nb::arg("interp").none() = nb::none(), nb::arg("fixings").none() = nb::none(),
          nb::arg("extrapolation").none() = nb::none(), nb::arg("pillars").none() = nb::none(),
          nb::arg("smoothing").none() = nb::none(), nb::arg("self_discounting").none() = nb::none(),
          nb::sig("def calibrate_curve(reference_date: datetime.date, helpers: "
                  "collections.abc.Sequence[zadezozad._RateHelper], "
                  "interp: Interpolation | MixedInterpolation | str | None = None, fixings: Fixings | None = None, "
                  "extrapolation: Extrapolation | str | None = None, pillars: collections.abc.Sequence[datetime.date] "
                  "| None = None, smoothing: float | None = None, self_discounting: str | "
                  "collections.abc.Sequence[str] | None = None) -> DiscountCurve"),
          kCalibrateCurveDoc);
}

// The order here is the spread function's own: `extrapolation` follows `smoothing`, while in
// calibrate_curve it comes before `pillars`. Copying the argument list from the other binding
// would cross those keywords for callers. The nb::sig text is hand-written and has to be kept in
// the same order.
void bind_calibrate_spread_curve(nb::module_& m) {
    m.def("calibrate_spread_curve", &calibrate_spread_curve, nb::arg("reference_date"), nb::arg("base").none(),
          nb::arg("helpers").none(), nb::arg("interp").none() = nb::none(), nb::arg("pillars").none() = nb::none(),
          nb::arg("smoothing").none() = nb::none(), nb::arg("extrapolation").none() = nb::none(),
          nb::arg("self_discounting").none() = nb::none(),
          nb::sig("def calibrate_spread_curve(reference_date: datetime.date, base: DiscountCurve, helpers: "
                  "collections.abc.Sequence[zadezozad._RateHelper], interp: Interpolation | MixedInterpolation | str | "
                  "None = None, "
                  "pillars: collections.abc.Sequence[datetime.date] | None = None, smoothing: float | None = None, "
                  "extrapolation: Extrapolation | str | None = None, self_discounting: str | "
                  "collections.abc.Sequence[str] | None = None) -> tuple[ComposedDiscountCurve, DiscountCurve]"),
          kCalibrateSpreadCurveDoc);
}

}  // namespace zadezozad::py
