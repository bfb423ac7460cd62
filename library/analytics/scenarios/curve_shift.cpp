/*
 * Shifts one curve of a market context, either by one amount along its whole length or by separate
 * amounts at dated pillars. The named shapes turn basis points into decimal pillar amounts, refuse
 * bad numbers or dates when they are built, and end in the plain term shift. The two plain
 * factories only store what they are given, so type, pillar count and order are checked when the
 * shift is applied. Applying it finds the target curve in the context, wraps a private copy in a
 * shocked curve and puts that back in place of the original.
 */
#include "analytics/scenarios/curve_shift.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/debug_f64.hpp"
#include "core/debug_quote.hpp"
#include "core/number_text.hpp"
#include "curves/shocked_curve.hpp"
#include "market/curve_map.hpp"
#include "statics/indices/index_registry.hpp"

namespace zadezozad::analytics {

namespace {

std::string target_debug(const ShockTarget& target) {
    switch (target.kind) {
        case ShockTarget::Kind::Discount: return fmt::format("Discount({})", target.collateral.debug());
        case ShockTarget::Kind::Projection: return fmt::format("Projection({})", core::debug_quote(target.name));
        case ShockTarget::Kind::Repo: return fmt::format("Repo({})", core::debug_quote(target.name));
    }
    return {};
}

// Equal neighbours fail as well as reversed ones. An empty or single-date list passes. The pointer
// refers into the caller's list, which outlives the loop.
std::expected<void, ScenarioError> ascending(const std::string& label, std::initializer_list<Date> dates) {
    const Date* previous = nullptr;
    for (const Date& d : dates) {
        if (previous && !(*previous < d)) {
            return std::unexpected(ScenarioError::invalid(fmt::format(
                "{}: profile dates must be strictly ascending, got {} then {}", label, previous->to_string(), d.to_string())));
        }
        previous = &d;
    }
    return {};
}

// Rejects NaN and both infinities. The values are expected in basis points, because the message
// prints them with that unit.
std::expected<void, ScenarioError> finite(std::string_view label, std::initializer_list<double> bps) {
    for (double bp : bps) {
        if (!std::isfinite(bp)) {
            return std::unexpected(ScenarioError::invalid(fmt::format("{}: a shift of {} bp is not finite", label, core::plain_decimal(bp))));
        }
    }
    return {};
}

// Replaces the curve pinned under the target by `make(private copy)`, in
// every discount and projection role that curve plays.
template <class Make>
std::expected<market::MarketContext, ScenarioError> replace_curve(market::MarketContext ctx, const ShockTarget& target,
                                                                  Make&& make) {
    // Points at a slot inside ctx itself, so writing through it changes the context that is
    // returned. It stays null when nothing is pinned under the target.
    curves::SharedCurve* pinned = nullptr;
    switch (target.kind) {
        case ShockTarget::Kind::Discount:
            if (auto found = ctx.discount.find(target.collateral); found != ctx.discount.end()) pinned = &found->second;
            break;
        case ShockTarget::Kind::Projection:
            if (auto found = ctx.projection.find(target.name); found != ctx.projection.end()) pinned = &found->second;
            break;
        case ShockTarget::Kind::Repo:
            // The entry keeps its base key: a spread repo curve still composes over its discount curve.
            if (auto found = ctx.repo.find(target.name); found != ctx.repo.end()) pinned = &found->second.curve;
            break;
    }
    if (pinned == nullptr) {
        // A bare index code reads as a collateral key; the index's curve is
        // its projection.
        std::string text = target.text();
        if (target.kind == ShockTarget::Kind::Discount && target.collateral.is_cash() &&
            indices::registry::lookup(target.collateral.cashflow_ccy.view())) {
            text += fmt::format("; did you mean 'projection:{}'?", target.collateral.cashflow_ccy.view());
        }
        return std::unexpected(ScenarioError::unpinned(std::move(text)));
    }
    // The curve object may be shared with other contexts, so the shock goes on a clone and the
    // result is a new shared object; the pinned original is never altered.
    const auto shock = [&](const curves::SharedCurve& curve) -> std::expected<curves::SharedCurve, ScenarioError> {
        auto shocked = make(curve->clone_box());
        if (!shocked) return std::unexpected(ScenarioError::invalid(shocked.error().display()));
        return std::make_shared<const curves::ShockedCurve>(std::move(*shocked));
    };
    // A repo shift ends here and changes this one entry alone. The mapping below covers discount
    // and projection roles only, so a repo entry holding the same curve keeps it unshifted when
    // those are shocked.
    if (target.kind == ShockTarget::Kind::Repo) {
        auto shocked = shock(*pinned);
        if (!shocked) return std::unexpected(std::move(shocked.error()));
        *pinned = std::move(*shocked);
        return ctx;
    }
    // Held by value because pinned refers to a slot the mapping replaces. Comparing against that
    // slot would stop matching the remaining roles once it held the shocked curve.
    const curves::SharedCurve source = *pinned;
    auto moved = market::map_curves(ctx, market::CurveSelection::discount_and_projection(),
                                    [&](const curves::SharedCurve& curve) {
                                        // Matches the very object that was pinned, not its rates:
                                        // a separate curve with equal numbers is left alone, and
                                        // every curve that does not match is handed back as it is.
                                        return curve == source ? shock(curve)
                                                               : std::expected<curves::SharedCurve, ScenarioError>(curve);
                                    });
    if (!moved) return std::unexpected(std::move(moved.error()));
    return ctx;
}

}  // namespace

std::string_view code(ShiftType type) {
    switch (type) {
        case ShiftType::Absolute: return "Absolute";
        case ShiftType::Relative: return "Relative";
        case ShiftType::Scaled: return "Scaled";
    }
    // Reached only for a value outside the three cases above.
    return "Absolute";
}

// The amount is a decimal, not basis points: a 25 bp shift arrives as 0.0025.
std::string parallel_label(std::string_view subject, double amount) {
    return fmt::format("{} {}bp", subject, signed_bp(amount));
}

// Finiteness is tested after scaling to basis points, so an amount such as 1e305, finite by
// itself, is refused because the product overflows. It runs before the type check, whose message
// formats the amount. Absolute is the only type that passes.
std::expected<void, ScenarioError> check_parallel_shift(ShiftType type, double amount, std::string_view subject) {
    if (auto ok = finite(subject, {amount * 10000.0}); !ok) return ok;
    if (type != ShiftType::Absolute) {
        return std::unexpected(ScenarioError::unsupported_shift_type(parallel_label(subject, amount)));
    }
    return {};
}

std::string ShockTarget::text() const {
    switch (kind) {
        case Kind::Discount: return collateral.debug();
        case Kind::Projection: return name;
        case Kind::Repo: return fmt::format("repo:{}", name);
    }
    return name;
}

// Unlike text(), this prefixes a projection with its role, so an index name cannot be taken for a
// discount key, and it shortens cash collateral to its currency code.
std::string ShockTarget::spelling() const {
    switch (kind) {
        case Kind::Discount:
            return collateral.is_cash() ? std::string(collateral.cashflow_ccy.view()) : collateral.to_string();
        case Kind::Projection: return fmt::format("projection:{}", name);
        case Kind::Repo: return fmt::format("repo:{}", name);
    }
    return name;
}

CurveShift CurveShift::parallel(ShockTarget target, double amount, ShiftType type) {
    CurveShift shift;
    shift.target_ = std::move(target);
    shift.type_ = type;
    shift.amount_ = amount;
    return shift;
}

CurveShift CurveShift::term(ShockTarget target, std::vector<Pillar> pillars, std::string label, ShiftType type) {
    CurveShift shift;
    shift.target_ = std::move(target);
    shift.type_ = type;
    shift.is_term_ = true;
    shift.pillars_ = std::move(pillars);
    shift.term_label_ = std::move(label);
    return shift;
}

// Builds a peak at the pillar with a zero wing on each side. With pillar 2030-06-15, half width
// 365 and 25 bp, the pillars are 2029-06-15 at 0, 2030-06-15 at 0.0025 and 2031-06-15 at 0. A half
// width of 0 is accepted and puts all three on one date.
std::expected<CurveShift, ScenarioError> CurveShift::key_rate(ShockTarget target, Date pillar,
                                                              std::int64_t half_width_days, double bp) {
    const std::string subject = fmt::format("key-rate {}", pillar.to_string());
    if (auto ok = finite(subject, {bp}); !ok) return std::unexpected(ok.error());
    std::string label = parallel_label(subject, bp / 10000.0);
    if (half_width_days < 0) {
        return std::unexpected(ScenarioError::invalid(
            fmt::format("{}: half width {} days is negative, which puts the wings out of order", label, half_width_days)));
    }
    const auto wing = [&](std::int64_t days) { return pillar.add_days(days); };
    // Negating is sound only after the sign check above: the lowest 64-bit integer has no positive
    // counterpart.
    const auto before = wing(-half_width_days);
    const auto after = wing(half_width_days);
    if (!before || !after) {
        return std::unexpected(ScenarioError::invalid(fmt::format(
            "{}: half width {} days takes a wing outside the supported date range", label, half_width_days)));
    }
    return term(std::move(target), {{*before, 0.0}, {pillar, bp / 10000.0}, {*after, 0.0}}, std::move(label));
}

// Both wings take the same amount: wing -5 and belly 10 give -0.0005, 0.001 and -0.0005. Since the
// three dates must differ, no pillar is dropped as a duplicate when the shift is applied.
std::expected<CurveShift, ScenarioError> CurveShift::butterfly(ShockTarget target, Date short_date, Date belly,
                                                               Date long_date, double wing_bp, double belly_bp) {
    std::string label = fmt::format("butterfly {}", belly.to_string());
    if (auto ok = finite(label, {wing_bp, belly_bp}); !ok) return std::unexpected(ok.error());
    if (auto ok = ascending(label, {short_date, belly, long_date}); !ok) return std::unexpected(ok.error());
    return term(std::move(target), {{short_date, wing_bp / 10000.0}, {belly, belly_bp / 10000.0}, {long_date, wing_bp / 10000.0}},
                std::move(label));
}

// The pivot is held at zero while the ends move by their own amounts: short -10 and long 10 give
// -0.001, 0 and 0.001. The two ends need not have opposite signs.
std::expected<CurveShift, ScenarioError> CurveShift::pivot_tilt(ShockTarget target, Date short_date, Date pivot,
                                                                Date long_date, double short_bp, double long_bp) {
    std::string label = fmt::format("pivot-tilt {}/{}", short_date.to_string(), long_date.to_string());
    if (auto ok = finite(label, {short_bp, long_bp}); !ok) return std::unexpected(ok.error());
    if (auto ok = ascending(label, {short_date, pivot, long_date}); !ok) return std::unexpected(ok.error());
    return term(std::move(target), {{short_date, short_bp / 10000.0}, {pivot, 0.0}, {long_date, long_bp / 10000.0}},
                std::move(label));
}

// The target is added here, so the labels made by the factories leave it out. apply_owned builds
// its knot names from this text, so changing the wording renames them.
std::string CurveShift::label() const {
    if (is_term_) return fmt::format("{} ({})", term_label_, target_.text());
    return parallel_label(target_.text() + " parallel", amount_);
}

std::string CurveShift::shock_text() const {
    if (is_term_) return fmt::format("{} ({})", term_label_, target_.spelling());
    return parallel_label(target_.spelling() + " parallel", amount_);
}

std::string CurveShift::debug() const {
    if (!is_term_) {
        return fmt::format("Parallel {{ target: {}, shift_type: {}, amount: {} }}", target_debug(target_),
                           code(type_), core::debug_f64(amount_));
    }
    std::string pillars;
    for (const auto& p : pillars_) {
        if (!pillars.empty()) pillars += ", ";
        pillars += fmt::format("({}, {})", p.date.to_string(), core::debug_f64(p.amount));
    }
    return fmt::format("Term {{ target: {}, shift_type: {}, pillars: [{}], label: {} }}", target_debug(target_),
                       code(type_), pillars, core::debug_quote(term_label_));
}

std::expected<market::MarketContext, ScenarioError> CurveShift::apply_owned(market::MarketContext ctx) const {
    // The lambdas below capture this by reference, which holds because replace_curve runs them
    // before it returns.
    const std::string step = label();
    if (!is_term_) {
        if (auto ok = check_parallel_shift(type_, amount_, target_.text() + " parallel"); !ok) {
            return std::unexpected(ok.error());
        }
        return replace_curve(std::move(ctx), target_, [&](curves::CurveBox copy) {
            return curves::ShockedCurve::parallel(std::move(copy), step, amount_);
        });
    }
    if (type_ != ShiftType::Absolute) return std::unexpected(ScenarioError::unsupported_shift_type(step));
    if (pillars_.empty()) return std::unexpected(ScenarioError::invalid(fmt::format("{}: term shift has no pillars", step)));
    // Only a step backwards fails. Equal dates must pass, since a key rate of half width 0
    // produces them; they are merged when the nodes are built.
    for (std::size_t k = 1; k < pillars_.size(); ++k) {
        if (pillars_[k].date < pillars_[k - 1].date) {
            return std::unexpected(ScenarioError::invalid(
                fmt::format("{}: profile dates must be strictly ascending, got {} then {}", step,
                            pillars_[k - 1].date.to_string(), pillars_[k].date.to_string())));
        }
    }
    return replace_curve(std::move(ctx), target_, [&](curves::CurveBox copy) {
        // Read from each curve being shocked, and before the copy is moved away at the end. Node
        // times count from it in years of 365 days: a pillar 730 days later sits at 2.0, and one
        // 73 days earlier at -0.2.
        const Date reference = copy->reference_date();
        std::vector<curves::ShockNode> nodes;
        // Starts empty, so the first pillar is always kept. Comparing with just the last kept date
        // is enough because the order was checked above.
        std::optional<Date> last;
        for (const auto& p : pillars_) {
            // Pillars on one date (a key rate of half width 0) collapse onto
            // the first: the shift then holds that zero wing everywhere.
            if (last == p.date) continue;
            last = p.date;
            // Each knot is named after the whole step, its target included, so
            // the same shape laid on two curves keeps two sets of risk rows.
            nodes.push_back({static_cast<double>(p.date - reference) / 365.0,
                             fmt::format("{}.{}", step, p.date.to_string()), p.amount});
        }
        return curves::ShockedCurve::term(std::move(copy), std::move(nodes));
    });
}

}  // namespace zadezozad::analytics
