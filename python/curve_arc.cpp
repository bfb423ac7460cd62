// The single door between the Python rate-curve classes and the library's
// shared curve handles, and the date guard of the queries on those classes.

#include "curve_arc.hpp"

#include <fmt/format.h>

#include <cctype>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "enumeration_classes.hpp"
#include "curves/composed_discount_curve.hpp"
#include "curves/discount_ratio_curve.hpp"
#include "curves/flat_forward_curve.hpp"
#include "curves/flat_spread_curve.hpp"
#include "curves/fx_implied_curve.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "curves/piecewise_spread_curve.hpp"
#include "curves/rate_laws.hpp"
#include "curves/step_forward_curve.hpp"
#include "argument_converters.hpp"
#include "errors.hpp"
#include "models/fitted_curve.hpp"
#include "repo_spread_curve.hpp"

namespace nb = nanobind;

namespace zadezozad::py {

namespace {

// Fills `out` with an independent copy of the library curve when `obj` holds a `Curve`. On a
// mismatch it returns false and leaves `out` as it was, which is what lets callers chain several
// calls with `||`. The type test comes first because the reference cast is valid only for a
// matching object.
template <class Curve>
bool boxed_copy(nb::handle obj, curves::SharedCurve& out) {
    if (!holds_instance<Curve>(obj)) return false;
    out = curves::SharedCurve(nb::cast<const Curve&>(obj).clone_box());
    return true;
}

}  // namespace

curves::SharedCurve curve_arc(nb::handle obj) {
    // A null handle is the only sign that no class matched, so the condition serves as both the
    // lookup and the test.
    if (curves::SharedCurve handle = try_curve_arc(obj)) return handle;
    raise_korvane(
        "expected a DiscountCurve, FlatForwardCurve, FlatSpreadCurve, PiecewiseSpreadCurve, RepoSpreadCurve, "
        "ComposedDiscountCurve, DiscountRatioCurve, FxImpliedCurve, StepForwardCurve, or FittedBondCurve");
}

curves::SharedCurve try_curve_arc(nb::handle obj) {
    curves::SharedCurve handle;
    // The classes in their try order.
    if (holds_instance<curves::PiecewiseDiscountCurve>(obj)) {
        // This class is copied by its own copy constructor into a const shared object, not through
        // clone_box.
        return std::make_shared<const curves::PiecewiseDiscountCurve>(
            nb::cast<const curves::PiecewiseDiscountCurve&>(obj));
    }
    // The `||` chain stops at the first class that matches, so `handle` is written at most once
    // and no later type test runs after a match.
    if (boxed_copy<curves::FlatForwardCurve>(obj, handle) || boxed_copy<curves::FlatSpreadCurve>(obj, handle) ||
        boxed_copy<curves::PiecewiseSpreadCurve>(obj, handle)) {
        return handle;
    }
    // A repo spread curve hands out its own handle: every pin shares it.
    if (holds_instance<PyRepoSpreadCurve>(obj)) return nb::cast<const PyRepoSpreadCurve&>(obj).handle;
    if (boxed_copy<curves::ComposedDiscountCurve>(obj, handle) ||
        boxed_copy<curves::DiscountRatioCurve>(obj, handle) || boxed_copy<curves::FxImpliedCurve>(obj, handle) ||
        boxed_copy<curves::StepForwardCurve>(obj, handle) || boxed_copy<models::FittedCurve>(obj, handle)) {
        return handle;
    }
    return nullptr;
}

// Works in two passes: dict values first, then parameters. The second pass looks for a colon
// before the class name. A widened dict value follows a comma, so it is not widened twice, and a
// plain `-> DiscountCurve` return type stays as written.
std::string rate_curve_sig(std::string_view signature) {
    // A dict of curves by key takes the same classes as its values.
    constexpr std::string_view keyed = "dict[str, DiscountCurve]";
    std::string widened(signature);
    // Restarting one character on is enough to end the loop: the inserted text has ` | ` after its
    // first DiscountCurve where `keyed` has `]`, so it can't match again.
    for (std::size_t at = widened.find(keyed); at != std::string::npos; at = widened.find(keyed, at + 1)) {
        widened.replace(at, keyed.size(), fmt::format("dict[str, {}]", kRateCurveTypes));
    }
    // The view points into `widened`, which must not be changed from here on.
    const std::string_view text = widened;
    constexpr std::string_view typed = ": DiscountCurve";
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(typed); at != std::string_view::npos; at = text.find(typed, from)) {
        const std::size_t end = at + typed.size();
        // Only a whole class name counts: a longer identifier that merely begins with
        // DiscountCurve is copied unchanged. The size test must come first, since it keeps
        // `text[end]` in range, and the cast is needed because isalnum is undefined for negative
        // char values.
        const bool whole =
            end == text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_');
        out.append(text.substr(from, end - from));
        // The piece just copied already ends in DiscountCurve, so only the rest of the list is
        // added: `c: DiscountCurve, n: int` becomes `c: DiscountCurve | FlatForwardCurve | ... |
        // FittedBondCurve, n: int`. This relies on kRateCurveTypes starting with DiscountCurve.
        if (whole) out.append(kRateCurveTypes.substr(std::string_view("DiscountCurve").size()));
        from = end;
    }
    // Copies the tail after the last match, or the whole signature when nothing matched and `from`
    // is still 0.
    out.append(text.substr(from));
    return out;
}

std::optional<curves::CurveError> query_refusal(const curves::YieldCurve& curve, Date date) {
    // A flat forward curve answers 1.0 on or before its reference date.
    if (dynamic_cast<const curves::FlatForwardCurve*>(&curve)) return std::nullopt;
    // Before the reference date, or before a composite's later-starting factor.
    if (auto readable = curve.check_readable(date); !readable) return readable.error();
    return std::nullopt;
}

namespace {

void guard(const curves::YieldCurve& curve, Date date) {
    if (auto refusal = query_refusal(curve, date)) raise_korvane(refusal->display());
}

// A law can leave the range of its inputs (a simple rate below −1/τ has no
// positive compound factor, a huge spread underflows): such a query is
// refused as a DiscountCurve refuses it, never answered with a number that
// is not one.
double finite_rate(double rate, std::string what) {
    if (!std::isfinite(rate)) raise_korvane(curves::CurveError::non_finite_result(std::move(what)).display());
    return rate;
}

// Why `df`, read at `date`, is no discount factor to price with; none when
// it is one.
std::optional<curves::CurveError> unusable_discount(Date date, double df) {
    // Negative factors are caught first so that they get their own error. A NaN compares false
    // here and goes on to check_discount_factor.
    if (df < 0.0) return curves::CurveError::abnormal_discount(date, df);
    if (auto usable = curves::check_discount_factor(date, df); !usable) return usable.error();
    return std::nullopt;
}

}  // namespace

double guarded_discount(const curves::YieldCurve& curve, Date date) {
    // The guard has to run before the read, because the curve may assume a readable date. The
    // factor that comes back is then checked separately.
    guard(curve, date);
    const double df = curve.discount(date).value();
    if (auto unusable = unusable_discount(date, df)) raise_korvane(unusable->display());
    return df;
}

double guarded_zero_rate(const curves::YieldCurve& curve, Date date) {
    // No discount factor is read on or before the reference date: the rate is 0.
    if (curves::days_over_365(curve.reference_date(), date) > 0.0) guard(curve, date);
    return finite_rate(curves::zero_rate_from_discount(curve, date).value(),
                       fmt::format("zero rate at {}", date.to_string()));
}

double guarded_forward_rate(const curves::YieldCurve& curve, Date start, Date end) {
    const Date reference = curve.reference_date();
    // The dates are guarded only when `end` lies after `start`. `start` is checked first, so if
    // both are refused the error is about `start`.
    if (curves::days_over_365(reference, end) > curves::days_over_365(reference, start)) {
        guard(curve, start);
        guard(curve, end);
    }
    return finite_rate(curves::forward_rate_from_discount(curve, start, end).value(),
                       fmt::format("forward rate from {} to {}", start.to_string(), end.to_string()));
}

// Each wrapper built here starts with its own empty record. Copies and clone_box results share
// that record through the shared_ptr, so a refusal met on a clone is also raised by the original.
GuardedRateCurve::GuardedRateCurve(curves::SharedCurve curve) : curve_(std::move(curve)) {}

void GuardedRateCurve::keep(curves::CurveError error) const {
    std::lock_guard lock(refusal_->mutex);
    // Only the first error is stored and later ones are dropped. With several threads, first means
    // the first to take the lock.
    if (!refusal_->first) refusal_->first = std::move(error);
}

// Has a side effect: a true answer has already been recorded, so call it only for a read that is
// really going to happen.
bool GuardedRateCurve::refused(Date date) const {
    if (auto refusal = query_refusal(*curve_, date)) {
        keep(std::move(*refusal));
        return true;
    }
    return false;
}

void GuardedRateCurve::raise_if_refused() const {
    std::optional<curves::CurveError> first;
    {
        // The error is copied under the lock and raised after its release. The record is not
        // cleared, so a later call raises the same error again.
        std::lock_guard lock(refusal_->mutex);
        first = refusal_->first;
    }
    if (first) raise_korvane(first->display());
}

ActiveReal GuardedRateCurve::discount(Date date) const {
    if (refused(date)) return 1.0;
    ActiveReal df = curve_->discount(date);
    if (auto unusable = unusable_discount(date, df.value())) {
        keep(std::move(*unusable));
        return 1.0;
    }
    return df;
}

ActiveReal GuardedRateCurve::zero_rate(Date date) const {
    // The date comparison must stay on the left of `&&`: it keeps a query on or before the
    // reference date from being recorded as a refusal.
    if (curves::days_over_365(curve_->reference_date(), date) > 0.0 && refused(date)) return 0.0;
    ActiveReal rate = curve_->zero_rate(date);
    if (!std::isfinite(rate.value())) {
        keep(curves::CurveError::non_finite_result(fmt::format("zero rate at {}", date.to_string())));
        return 0.0;
    }
    return rate;
}

ActiveReal GuardedRateCurve::forward_rate(Date start, Date end) const {
    const Date reference = curve_->reference_date();
    // When `end` is not after `start`, neither date is checked or recorded, and the curve's own
    // forward_rate answers.
    if (curves::days_over_365(reference, end) > curves::days_over_365(reference, start) &&
        (refused(start) || refused(end))) {
        return 0.0;
    }
    ActiveReal rate = curve_->forward_rate(start, end);
    if (!std::isfinite(rate.value())) {
        keep(curves::CurveError::non_finite_result(
            fmt::format("forward rate from {} to {}", start.to_string(), end.to_string())));
        return 0.0;
    }
    return rate;
}

void GuardedRateCurve::discount_run(Date first, std::span<double> out) const {
    // Readability only grows with the date: the first day decides the run.
    if (!out.empty() && refused(first)) {
        std::fill(out.begin(), out.end(), 1.0);
        return;
    }
    curve_->discount_run(first, out);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // `out[i]` belongs to the day `i` days after `first`. If that day can't be formed, `first`
        // stands in for it in the check.
        const Date day = first.add_days(static_cast<std::int64_t>(i)).value_or(first);
        if (auto unusable = unusable_discount(day, out[i])) {
            keep(std::move(*unusable));
            // One unusable factor neutralises the whole run, earlier days included: {0.99, -0.2,
            // 0.97} becomes {1, 1, 1}, with the error of the second day kept.
            std::fill(out.begin(), out.end(), 1.0);
            return;
        }
    }
}

GuardedRateCurve rate_curve_arg(nb::handle obj, std::string_view name) {
    curves::SharedCurve curve = obj.is_valid() ? try_curve_arc(obj) : nullptr;
    // An invalid handle, meaning an omitted argument, is reported as if None had been passed.
    if (!curve) raise_not_convertible(obj.is_valid() ? obj : nb::none(), name, kRateCurveTypes);
    return GuardedRateCurve(std::move(curve));
}

std::optional<GuardedRateCurve> optional_rate_curve_arg(nb::handle obj, std::string_view name) {
    // Only a missing argument or None gives an empty result. An object of a wrong class still
    // raises through rate_curve_arg.
    if (!obj.is_valid() || obj.is_none()) return std::nullopt;
    return rate_curve_arg(obj, name);
}

void raise_refused_reads(std::initializer_list<const GuardedRateCurve*> curves) {
    // List order decides which error surfaces: if the first and third curves both hold a refusal,
    // the first one's is raised, even if the third was refused earlier in time.
    for (const GuardedRateCurve* curve : curves) {
        if (curve != nullptr) curve->raise_if_refused();
    }
}

}  // namespace zadezozad::py
