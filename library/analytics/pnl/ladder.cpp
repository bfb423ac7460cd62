#include "analytics/pnl/ladder.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>

#include <fmt/format.h>

#include "analytics/scenarios/curve_roll.hpp"
#include "analytics/scenarios/definition.hpp"
#include "core/tape_suspension.hpp"
#include "market/curve_roles.hpp"
#include "market/finite_valuation.hpp"
#include "market/security_prices.hpp"
#include "statics/indices/index_registry.hpp"

namespace zadezozad::analytics::ladder {

namespace {

using Tag = Replace::Kind::Tag;

// The lists of reads a rung remembers the check of (see unmoved_rows).
constexpr std::size_t kCheckedLists = 64;

template <class Map>
std::vector<std::string> sorted_names(const Map& map) {
    std::vector<std::string> names;
    for (const auto& [name, value] : map) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

using Pass = std::pair<double, std::vector<std::pair<TradeId, double>>>;

// The pass of a container over a roll's groups: each group's trades on its
// context, the rows in booking order and the total the groups' sum.
std::expected<Pass, ExplainError> reprice_in_groups(const GroupParts& parts, const RolledGroups& groups) {
    auto pass = forward_in_groups(parts, groups);
    if (!pass) return std::unexpected(ExplainError{ExplainError::Kind::Reprice, {}, {}, {}, {}, pass.error().display()});
    return plain_values(std::move(*pass));
}

// A plain pass on a copy of `ctx` that notes the curve keys the container
// reads; the keys are noted even when the pass fails (the first missing curve
// among them).
std::pair<std::expected<Pass, ExplainError>, std::set<std::string>> reprice_reading(const Valuable& container,
                                                                                    const market::MarketContext& ctx) {
    auto [pass, read] = forward_values_reading(container, ctx);
    if (!pass) {
        return {std::unexpected(ExplainError{ExplainError::Kind::Reprice, {}, {}, {}, {}, pass.error().display()}),
                std::move(read)};
    }
    return {std::move(*pass), std::move(read)};
}

// The context's curve keys (key_set) that the container reads.
std::set<std::string> read_keys(const market::MarketContext& ctx, const std::set<std::string>& read) {
    std::set<std::string> keys;
    std::ranges::set_intersection(key_set(ctx), read, std::inserter(keys, keys.end()));
    return keys;
}

// Whether two maps of market data hold other keys or other values.
template <class Map>
bool entries_differ(const Map& before, const Map& after) {
    if (before.size() != after.size()) return true;
    for (const auto& [key, value] : after) {
        const auto found = before.find(key);
        if (found == before.end() || !(found->second == value)) return true;
    }
    return false;
}

// Whether a rung moved market data that no curve key names: the rungs of
// today replace curves, FX and prints alone, so this holds only for a rung
// added later, which then revalues every trade rather than pass over one
// reading what it moved. Hull-White models and base correlations, held by
// value with nothing to compare them by, are told by their count.
bool moved_beyond_curve_keys(const market::MarketContext& before, const market::MarketContext& after) {
    return entries_differ(before.inflation, after.inflation) ||
           entries_differ(before.swaption_vols, after.swaption_vols) ||
           entries_differ(before.bond_yield_vols, after.bond_yield_vols) ||
           entries_differ(before.fx_vols, after.fx_vols) ||
           entries_differ(before.security_spreads, after.security_spreads) || before.exogenous != after.exogenous ||
           entries_differ(before.credit.recoveries, after.credit.recoveries) ||
           before.credit.default_recovery != after.credit.default_recovery ||
           before.hull_white.size() != after.hull_white.size() ||
           before.credit.base_correlations.size() != after.credit.base_correlations.size();
}

// The curve keys (key_set texts) whose curve differs between `before` and
// `after`, a rung's context before and after it; none when they differ in
// anything a trade may read that no curve key names (the date, the flags,
// the rates, the fixings, the masters). A move of any discount or
// projection curve also moves which roles the pinned curves play.
std::optional<std::set<std::string>> moved_curves(const market::MarketContext& before,
                                                  const market::MarketContext& after) {
    if (before.valuation_date != after.valuation_date || before.single_curve != after.single_curve ||
        before.allow_projected_past_resets != after.allow_projected_past_resets ||
        before.fixings != after.fixings || !before.fx.same_rates(after.fx) ||
        before.securities != after.securities || before.counterparties != after.counterparties ||
        before.recipes != after.recipes || moved_beyond_curve_keys(before, after)) {
        return std::nullopt;
    }
    std::set<std::string> moved;
    const auto compare = [&](const auto& was, const auto& now, std::string_view role, const auto& text,
                             const auto& same) {
        for (const auto& [key, value] : now) {
            const auto found = was.find(key);
            if (found == was.end() || !same(found->second, value)) {
                moved.insert(market::CurveKeysRead::key(role, text(key)));
            }
        }
        for (const auto& [key, value] : was) {
            if (!now.contains(key)) moved.insert(market::CurveKeysRead::key(role, text(key)));
        }
    };
    const auto identical = [](const auto& a, const auto& b) { return a == b; };
    const auto name = [](const std::string& key) -> const std::string& { return key; };
    const auto collateral = [](const market::CollateralSpec& key) { return key.to_string(); };
    compare(before.discount, after.discount, "discount", collateral, identical);
    compare(before.projection, after.projection, "projection", name, identical);
    if (!moved.empty()) moved.insert(market::CurveKeysRead::roles_key());
    compare(before.credit.curves, after.credit.curves, "credit", name, identical);
    compare(before.repo, after.repo, "repo", name, [](const market::RepoEntry& a, const market::RepoEntry& b) {
        return a.curve == b.curve && a.base == b.base;
    });
    return moved;
}

// Which trades of `previous`, a group's last pass, keep their rows on the
// pass after a rung: those whose reads are known and hold no curve the rung
// moved. None when the rung moved what no key names. Each list of reads is
// checked once: the swaps of a route share theirs.
std::vector<std::uint8_t> unmoved_rows(const ForwardPass& previous, const std::vector<CurveKeys>& reads,
                                       const std::optional<std::set<std::string>>& moved) {
    std::vector<std::uint8_t> keep;
    if (!moved || reads.size() != previous.rows.size()) return keep;
    keep.resize(previous.rows.size(), 0);
    std::vector<std::pair<const std::vector<std::string>*, bool>> checked;
    const auto none_moved = [&](const std::vector<std::string>& keys) {
        return std::ranges::none_of(keys, [&](const std::string& key) { return moved->contains(key); });
    };
    // A trade valued one by one holds a list of its own: only the shared
    // lists are worth remembering, and a few of those cover a book.
    const auto unmoved = [&](const CurveKeys& keys) {
        if (keys.use_count() == 1) return none_moved(*keys);
        const auto seen = std::ranges::find(checked, keys.get(), &std::pair<const std::vector<std::string>*, bool>::first);
        if (seen != checked.end()) return seen->second;
        const bool none = none_moved(*keys);
        if (checked.size() < kCheckedLists) checked.emplace_back(keys.get(), none);
        return none;
    };
    for (std::size_t t = 0; t < keep.size(); ++t) keep[t] = reads[t] && unmoved(reads[t]) ? 1 : 0;
    return keep;
}

// The currency of a rate index's projection key, if it names one.
std::optional<std::string> index_currency(std::string_view key) {
    const auto index = indices::registry::index_of_key(key);
    if (!index) return std::nullopt;
    if (const auto* overnight = std::get_if<indices::OvernightIndex>(&*index)) return overnight->currency;
    if (const auto* term = std::get_if<indices::IborIndex>(&*index)) return term->currency;
    return std::nullopt;
}

// The discount key whose RATES rung carries the index `name` the base
// projects off `curve`: its own currency's cash key where that key holds the
// curve, else the first key holding it in the explain's order; none where no
// discount key holds it. Only what the base holds decides it, never which
// calibration pinned the curve or how the keys are spelled.
std::optional<market::CollateralSpec> riding_key(const market::MarketContext& base, std::string_view name,
                                                 const curves::YieldCurve* curve) {
    if (const auto currency = index_currency(name)) {
        const auto own = market::CollateralSpec::cash(*currency);
        const auto held = base.discount.find(own);
        if (held != base.discount.end() && held->second.get() == curve) return own;
    }
    std::optional<std::pair<std::string, market::CollateralSpec>> first;
    for (const auto& [key, pinned] : base.discount) {
        if (pinned.get() != curve) continue;
        std::string text = key.to_string();
        if (!first || text < first->first) first.emplace(std::move(text), key);
    }
    if (first) return first->second;
    return std::nullopt;
}

ExplainError rung_failed(const ScenarioError& error) {
    return {ExplainError::Kind::Rung, {}, {}, {}, {}, error.display()};
}

// The explain hands out its figures as a valuation hands out a value: one
// out of the doubles is refused naming what it is, never reported.
ExplainError not_finite(const market::MarketContext& ctx, std::string_view subject, double value,
                        std::string_view cause = {}) {
    const auto refused = market::finite_valuation(ctx, subject, value, cause);
    return {ExplainError::Kind::Reprice, {}, {}, {}, {}, refused.error().display()};
}

// Every value the explain reads is finite (each pass refuses one that is
// not), but its figures are differences and sums of them: a rung between
// values of either sign near the top of the doubles, a delivery at a price
// near it, or cash and a change in value of one sign each near it, leave
// them. The first such figure, in the order the report reads, is refused.
std::optional<ExplainError> outside_doubles(const ExplainReport& report, const market::MarketContext& ctx) {
    constexpr std::string_view across_rung =
        "the values either side of the rung are finite and their difference leaves the doubles";
    for (const auto& leg : report.legs) {
        for (const auto& [trade, amount] : leg.by_trade) {
            if (!std::isfinite(amount)) {
                return not_finite(ctx, fmt::format("trade {}'s {} leg", trade, leg.id), amount, across_rung);
            }
        }
        if (!std::isfinite(leg.amount)) {
            return not_finite(ctx, fmt::format("the explain's {} leg", leg.id), leg.amount, across_rung);
        }
    }
    if (report.rolldown_memo && !std::isfinite(*report.rolldown_memo)) {
        return not_finite(ctx, "the explain's roll-down memo", *report.rolldown_memo,
                          "the rolled-down and carried values are finite and their difference leaves the doubles");
    }
    for (const auto& [trade, amount] : report.cash_by_trade) {
        if (!std::isfinite(amount)) return not_finite(ctx, fmt::format("trade {}'s cash", trade), amount);
    }
    if (!std::isfinite(report.cash_amount)) {
        return not_finite(ctx, "the explain's cash", report.cash_amount,
                          "each trade's cash is finite and their sum leaves the doubles");
    }
    if (!std::isfinite(report.total_pnl())) {
        return not_finite(ctx, "the explain's total P&L", report.total_pnl(),
                          "npv target - npv base + cash leaves the doubles");
    }
    if (!std::isfinite(report.tie_out_residual)) {
        return not_finite(ctx, "the explain's tie-out residual", report.tie_out_residual,
                          "each leg is finite and their sum less (npv target - npv base) leaves the doubles");
    }
    return std::nullopt;
}

// The market the window's cash is realised on: the base carried to the
// target date, so the resets of the window are past, with every fixing the
// target publishes in place of the one the carry synthesized. Only a reset the
// target does not hold keeps the base's forward. An amount the market sets on
// the day it pays is valued on that day's close: the target's for its own
// date, the prices published for an earlier one. Foreign amounts convert at
// the target's FX rates (a balance held to the close is worth its amount at
// the close's rate).
std::expected<market::MarketContext, ExplainError> realised_market(const Valuable& container, Date from,
                                                                   market::MarketContext carried,
                                                                   const market::MarketContext& target) {
    if (!target.fixings->empty()) carried.fixings_mut().insert_unsynthesized(*target.fixings);
    carried.fx = target.fx;
    if (auto ok = container.ready_realised_prices(from, target, carried); !ok) {
        return std::unexpected(ExplainError{ExplainError::Kind::Reprice, {}, {}, {}, {}, ok.error().display()});
    }
    return carried;
}

}  // namespace

std::set<std::string> key_set(const market::MarketContext& ctx) {
    std::set<std::string> keys;
    for (const auto& [key, curve] : ctx.discount) keys.insert(market::CurveKeysRead::key("discount", key.to_string()));
    for (const auto& [name, curve] : ctx.projection) keys.insert(market::CurveKeysRead::key("projection", name));
    for (const auto& [name, curve] : ctx.credit.curves) keys.insert(market::CurveKeysRead::key("credit", name));
    for (const auto& [name, entry] : ctx.repo) keys.insert(market::CurveKeysRead::key("repo", name));
    return keys;
}

std::vector<std::pair<std::string, std::unique_ptr<ScenarioPerturbation>>> rungs(
    const market::MarketContext& base, std::shared_ptr<const market::MarketContext> donor, Date target_date,
    const std::set<std::string>& read) {
    const auto reads = [&](std::string_view role, std::string_view name) {
        return read.contains(market::CurveKeysRead::key(role, name));
    };
    std::vector<std::pair<std::string, std::unique_ptr<ScenarioPerturbation>>> out;
    // The carry leaves out what no trade reads and cannot roll, so data the
    // trades do not read never refuses their explain.
    out.emplace_back("CARRY", std::make_unique<CurveRoll>(CurveRoll::Mode::Translate, target_date,
                                                          std::make_shared<const std::set<std::string>>(read)));
    // Where the base holds one curve under several discount keys, each key's
    // rung moves that key's role alone. An index projected off such a curve
    // rides on one key's rung, and its own BASIS rung carries only a split
    // the close makes. Which rungs there are and what each moves follow from
    // the two contexts alone, so a trade's rows are the same in any container.
    std::map<std::string, market::CollateralSpec> riding;  // index -> key
    for (const auto& [name, curve] : base.projection) {
        auto key = riding_key(base, name, curve.get());
        if (key && donor->discount.contains(*key)) riding.emplace(name, std::move(*key));
    }
    // The rung an index rides on is in the ladder whenever a trade reads its
    // curve in any role, so the index moves on that rung in any container.
    const auto read_in_any_role = [&](const curves::YieldCurve* curve) {
        const auto roles = market::roles_of(base, curve);
        return std::ranges::any_of(roles.discount,
                                   [&](const market::CollateralSpec& key) { return reads("discount", key.to_string()); }) ||
               std::ranges::any_of(roles.projection, [&](const std::string& name) { return reads("projection", name); });
    };
    std::vector<std::tuple<std::string, market::CollateralSpec, std::vector<std::string>>> discount;
    for (const auto& [key, curve] : base.discount) {
        std::vector<std::string> riders;
        for (const auto& [name, on] : riding) {
            if (on == key) riders.push_back(name);
        }
        std::string text = key.to_string();
        if (reads("discount", text) || (!riders.empty() && read_in_any_role(curve.get()))) {
            discount.emplace_back(std::move(text), key, std::move(riders));
        }
    }
    std::sort(discount.begin(), discount.end(),
              [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    for (auto& [text, key, riders] : discount) {
        out.emplace_back("RATES:" + text, std::make_unique<Replace>(donor, Replace::Kind{Tag::Discount, key, {}, {},
                                                                                         std::move(riders)}));
    }
    // A riding index the close still projects off the key's curve has moved
    // in full on the key's rung.
    const auto moved_under_rates = [&](const std::string& name) {
        const auto on = riding.find(name);
        if (on == riding.end()) return false;
        const auto donor_curve = donor->projection.find(name);
        return donor_curve != donor->projection.end() && donor_curve->second == donor->discount.find(on->second)->second;
    };
    std::set<std::string> projections;
    for (const auto& name : sorted_names(base.projection)) projections.insert(name);
    for (const auto& name : sorted_names(donor->projection)) projections.insert(name);
    for (const auto& name : projections) {
        if (!reads("projection", name)) continue;
        if (moved_under_rates(name)) continue;
        out.emplace_back("BASIS:" + name, std::make_unique<Replace>(donor, Replace::Kind{Tag::Projection, {}, name, {}, {}}));
    }
    for (const auto& name : sorted_names(base.credit.curves)) {
        if (!reads("credit", name)) continue;
        out.emplace_back("CREDIT:" + name, std::make_unique<Replace>(donor, Replace::Kind{Tag::Hazard, {}, name, {}, {}}));
    }
    // The prints replaced are those of every index a trade projects, pinned
    // or not (a single-curve context projects off the discount curve), and
    // the fixings a trade reads under their own key (a bond's reset prices,
    // an FX pair's fixings, a price index's months: no rung moves an
    // inflation curve, but a month the target publishes is a print).
    const std::string fixing_read = market::fixing_read_key("");
    const std::string projection_read = market::CurveKeysRead::key("projection", "");
    std::set<std::string> fixing_keys;
    for (const auto& key : read) {
        if (key.starts_with(fixing_read)) fixing_keys.insert(key.substr(fixing_read.size()));
        if (key.starts_with(projection_read)) fixing_keys.insert(key.substr(projection_read.size()));
    }
    for (const auto& name : sorted_names(base.repo)) {
        if (!reads("repo", name)) continue;
        out.emplace_back("REPO:" + name, std::make_unique<Replace>(donor, Replace::Kind{Tag::Repo, {}, name, {}, {}}));
    }
    out.emplace_back("FX", std::make_unique<Replace>(donor, Replace::Kind{Tag::Fx, {}, {}, {}, {}}));
    out.emplace_back("FIXING_SURPRISE", std::make_unique<Replace>(
                                            donor, Replace::Kind{Tag::PublishedFixings, {}, {}, std::move(fixing_keys), {}}));
    return out;
}

std::expected<ExplainReport, ExplainError> explain(const Valuable& container, const market::MarketContext& base,
                                                   const market::MarketContext& target, bool rolldown_memo) {
    if (!(base.valuation_date < target.valuation_date)) {
        return std::unexpected(
            ExplainError{ExplainError::Kind::TargetNotAfterBase, target.valuation_date, base.valuation_date, {}, {}, {}});
    }
    // Both ends are priced first, each watched for the curves it reads: the
    // contexts are compared, and the ladder walks, over those curves only, so
    // data no trade reads (another currency's curves or fixings) neither
    // refuses the explain nor gets a rung.
    const TapeSuspension aside;
    auto [at_base, base_read] = reprice_reading(container, base);
    auto [at_target, target_read] = reprice_reading(container, target);
    std::set<std::string> read = std::move(base_read);
    read.merge(target_read);
    const auto base_keys = read_keys(base, read);
    const auto target_keys = read_keys(target, read);
    if (base_keys != target_keys) {
        ExplainError error{ExplainError::Kind::CurveKeyMismatch, {}, {}, {}, {}, {}};
        std::set_difference(base_keys.begin(), base_keys.end(), target_keys.begin(), target_keys.end(),
                            std::back_inserter(error.missing_in_target));
        std::set_difference(target_keys.begin(), target_keys.end(), base_keys.begin(), base_keys.end(),
                            std::back_inserter(error.missing_in_base));
        return std::unexpected(std::move(error));
    }
    if (!at_base) return std::unexpected(std::move(at_base.error()));
    if (!at_target) return std::unexpected(std::move(at_target.error()));
    const auto steps = rungs(base, std::make_shared<const market::MarketContext>(target), target.valuation_date, read);
    Pass previous = std::move(*at_base);
    ExplainReport report;
    report.npv_base = previous.first;
    double after_carry = 0.0;
    // The rungs walk one chain per group of trades whose prints the carry
    // stores agree, each group's trades valued on its own chain.
    RolledGroups working;
    GroupParts parts;
    std::optional<RolledGroups> carried;
    // Each group's last pass and, per trade of it, the curve keys its
    // valuation read (none: not known): a rung values again only the trades
    // that read a curve it moves, the others keep their rows, so their
    // change on it is 0 by construction and no trade is rebuilt for a
    // context that does not change it.
    std::vector<ForwardPass> group_passes;
    std::vector<std::vector<CurveKeys>> group_reads;
    // Each rung holds some of either end's market, so a value it carries out
    // of the doubles names the scenario shocks of both ends.
    market::ShockRecord shocks = base.scenario_shocks;
    for (const std::string_view shock : target.scenario_shocks.labels()) {
        if (!shocks.contains(shock)) shocks.push_back(std::string(shock));
    }
    for (const auto& [id, step] : steps) {
        std::vector<std::optional<std::set<std::string>>> moved;  // by group; none on the first rung
        if (working.contexts.empty()) {
            auto next = step->apply(base);
            if (!next) return std::unexpected(rung_failed(next.error()));
            if (next->valuation_date != base.valuation_date) {
                // The carry (the first rung, the only one that moves the date)
                // carries the fixings the trades read that the curves cannot give,
                // at the base's values. A print the target has yet to publish, or
                // lacks where it projects past resets, keeps the base's value on
                // every rung until the fixing surprise moves it to the target's, so
                // the carry is the theta to the target's date.
                auto groups = container.roll_groups(base, std::move(*next));
                if (!groups) {
                    return std::unexpected(
                        ExplainError{ExplainError::Kind::Reprice, {}, {}, {}, {}, groups.error().display()});
                }
                working = std::move(*groups);
            } else {
                working.contexts.push_back(std::move(*next));
            }
            parts = group_parts(container, working);
        } else {
            for (std::size_t g = 0; g < working.contexts.size(); ++g) {
                auto& ctx = working.contexts[g];
                // Shares its maps until the rung writes one.
                const std::optional<market::MarketContext> before =
                    group_passes[g].rows.empty() ? std::nullopt : std::optional(ctx);
                auto next = step->apply_owned(std::move(ctx));
                if (!next) return std::unexpected(rung_failed(next.error()));
                ctx = std::move(*next);
                moved.push_back(before ? moved_curves(*before, ctx) : std::nullopt);
            }
        }
        for (auto& ctx : working.contexts) {
            ctx.scenario_shocks = shocks;
            // The carry rolls fixings for every reset of the window; the passes
            // from here on note which of them the trades read, and the fixing
            // surprise replaces just those.
            if (!carried) ctx.fixings_mut().watch_synthesized_reads();
        }
        group_reads.resize(parts.parts.size());
        group_passes.resize(parts.parts.size());
        std::vector<ForwardPass> passes;
        passes.reserve(parts.parts.size());
        for (std::size_t g = 0; g < parts.parts.size(); ++g) {
            const auto keep = moved.empty() ? std::vector<std::uint8_t>()
                                            : unmoved_rows(group_passes[g], group_reads[g], moved[g]);
            auto part = parts.parts[g]->forward_reusing(working.contexts[g],
                                                        PassReuse{keep, &group_passes[g].rows, &group_reads[g]});
            if (!part) {
                return std::unexpected(
                    ExplainError{ExplainError::Kind::Reprice, {}, {}, {}, {}, part.error().display()});
            }
            passes.push_back(std::move(*part));
        }
        auto pass = plain_values(passes, working.group_of);
        for (std::size_t g = 0; g < passes.size(); ++g) {
            // Kept for the next rung only where a trade's reads are known:
            // single-name CDS, valued name by name, are valued on every rung.
            const bool known = std::ranges::any_of(group_reads[g], [](const auto& reads) { return reads != nullptr; });
            group_passes[g] = known ? std::move(passes[g]) : ForwardPass{};
        }
        ExplainLeg leg{id, step->label(), {}, pass.first - previous.first};
        const auto& before_rows = previous.second;
        auto& after_rows = pass.second;
        leg.by_trade.reserve(std::min(before_rows.size(), after_rows.size()));
        // The leg takes the trade ids: a pass kept as the one before the
        // next rung is read for its values alone.
        for (std::size_t i = 0; i < std::min(before_rows.size(), after_rows.size()); ++i) {
            leg.by_trade.emplace_back(std::move(after_rows[i].first), after_rows[i].second - before_rows[i].second);
        }
        if (report.legs.empty()) {
            after_carry = pass.first;
            carried = working;
        }
        report.legs.push_back(std::move(leg));
        previous = std::move(pass);
    }
    report.npv_target = at_target->first;
    // The memo is set against the carry, so its roll keeps the base's prints
    // as the carry does.
    if (rolldown_memo) {
        auto rolled = CurveRoll(CurveRoll::Mode::StaticShape, target.valuation_date,
                                std::make_shared<const std::set<std::string>>(read))
                          .apply(base);
        if (!rolled) return std::unexpected(rung_failed(rolled.error()));
        auto groups = container.roll_groups(base, std::move(*rolled));
        if (!groups) {
            return std::unexpected(ExplainError{ExplainError::Kind::Reprice, {}, {}, {}, {}, groups.error().display()});
        }
        auto pass = reprice_in_groups(group_parts(container, *groups), *groups);
        if (!pass) return std::unexpected(std::move(pass.error()));
        report.rolldown_memo = pass->first - after_carry;
    }
    // Each group's cash is realised on its own carried market.
    std::optional<market::MarketContext> realised;
    std::vector<std::vector<IntervalCash>> cash_by_group;
    for (std::size_t g = 0; g < carried->contexts.size(); ++g) {
        auto market = realised_market(*parts.parts[g], base.valuation_date, std::move(carried->contexts[g]), target);
        if (!market) return std::unexpected(std::move(market.error()));
        auto cash = parts.parts[g]->interval_cash(*market, base.valuation_date, target.valuation_date);
        if (!cash) {
            return std::unexpected(ExplainError{ExplainError::Kind::Reprice, {}, {}, {}, {}, cash.error().display()});
        }
        cash_by_group.push_back(std::move(*cash));
        if (!realised) realised = std::move(*market);
    }
    for (const auto& row : in_booking_order(carried->group_of, std::move(cash_by_group))) {
        if (row.amount) {
            report.cash_by_trade.emplace_back(row.trade_id, *row.amount);
            report.cash_amount += *row.amount;
        } else {
            report.cash_uncovered.push_back(row.trade_id);
        }
    }
    double legs = 0.0;
    for (const auto& leg : report.legs) legs += leg.amount;
    report.tie_out_residual = legs - (report.npv_target - report.npv_base);
    // The realised market carries the shocks of both ends, as every rung does.
    if (auto refused = outside_doubles(report, *realised)) return std::unexpected(std::move(*refused));
    return report;
}

}  // namespace zadezozad::analytics::ladder
