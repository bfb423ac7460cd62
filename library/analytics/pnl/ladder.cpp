#include "analytics/pnl/ladder.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "analytics/scenarios/curve_roll.hpp"
#include "analytics/scenarios/definition.hpp"
#include "core/tape_suspension.hpp"
#include "market/curve_roles.hpp"

namespace zadezozad::analytics::ladder {

namespace {

using Tag = Replace::Kind::Tag;

template <class Map>
std::vector<std::string> sorted_names(const Map& map) {
    std::vector<std::string> names;
    for (const auto& [name, value] : map) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

using Pass = std::pair<double, std::vector<std::pair<TradeId, double>>>;

std::expected<Pass, ExplainError> reprice(const Valuable& container, const market::MarketContext& ctx) {
    auto pass = forward_values(container, ctx);
    if (!pass) return std::unexpected(ExplainError{ExplainError::Kind::Reprice, {}, {}, {}, {}, pass.error().display()});
    return std::move(*pass);
}

ExplainError rung_failed(const ScenarioError& error) {
    return {ExplainError::Kind::Rung, {}, {}, {}, {}, error.display()};
}

// The market the window's cash is realised on: the base carried to the
// target date, so the resets of the window are past, with every fixing the
// target publishes in place of the one the carry synthesized. Only a reset the
// target does not hold keeps the base's forward.
market::MarketContext realised_market(market::MarketContext carried, const market::MarketContext& target) {
    for (const auto& [index, dates] : target.fixings->fixings()) {
        for (const auto& [date, stored] : dates) {
            if (stored.provenance == market::FixingProvenance::Synthesized) continue;
            carried.fixings_mut().insert(index, date, stored.value, stored.provenance);
        }
    }
    return carried;
}

}  // namespace

std::set<std::string> key_set(const market::MarketContext& ctx) {
    std::set<std::string> keys;
    for (const auto& [key, curve] : ctx.discount) keys.insert("discount " + key.to_string());
    for (const auto& [name, curve] : ctx.projection) keys.insert("projection " + name);
    for (const auto& [name, curve] : ctx.credit.curves) keys.insert("credit " + name);
    for (const auto& [name, entry] : ctx.repo) keys.insert("repo " + name);
    return keys;
}

std::vector<std::pair<std::string, std::unique_ptr<ScenarioPerturbation>>> rungs(
    const market::MarketContext& base, std::shared_ptr<const market::MarketContext> donor, Date target_date) {
    std::vector<std::pair<std::string, std::unique_ptr<ScenarioPerturbation>>> out;
    out.emplace_back("CARRY", std::make_unique<CurveRoll>(CurveRoll::Mode::Translate, target_date));
    std::vector<std::pair<std::string, market::CollateralSpec>> discount;
    for (const auto& [key, curve] : base.discount) discount.emplace_back(key.to_string(), key);
    std::sort(discount.begin(), discount.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [text, key] : discount) {
        out.emplace_back("RATES:" + text, std::make_unique<Replace>(donor, Replace::Kind{Tag::Discount, key, {}}));
    }
    // A self-discounting index's projection is its discount curve: its move
    // is booked under RATES, which replaces it with the discount curve, and
    // BASIS carries only the indices calibrated on their own pillars.
    for (const auto& name : sorted_names(base.projection)) {
        if (!market::roles_of(base, base.projection.find(name)->second.get()).discount.empty()) continue;
        out.emplace_back("BASIS:" + name, std::make_unique<Replace>(donor, Replace::Kind{Tag::Projection, {}, name}));
    }
    for (const auto& name : sorted_names(base.credit.curves)) {
        out.emplace_back("CREDIT:" + name, std::make_unique<Replace>(donor, Replace::Kind{Tag::Hazard, {}, name}));
    }
    for (const auto& name : sorted_names(base.repo)) {
        out.emplace_back("REPO:" + name, std::make_unique<Replace>(donor, Replace::Kind{Tag::Repo, {}, name}));
    }
    out.emplace_back("FX", std::make_unique<Replace>(donor, Replace::Kind{Tag::Fx, {}, {}}));
    out.emplace_back("FIXING_SURPRISE", std::make_unique<Replace>(donor, Replace::Kind{Tag::PublishedFixings, {}, {}}));
    return out;
}

std::expected<ExplainReport, ExplainError> explain(const Valuable& container, const market::MarketContext& base,
                                                   const market::MarketContext& target, bool rolldown_memo) {
    if (!(base.valuation_date < target.valuation_date)) {
        return std::unexpected(
            ExplainError{ExplainError::Kind::TargetNotAfterBase, target.valuation_date, base.valuation_date, {}, {}, {}});
    }
    const auto base_keys = key_set(base);
    const auto target_keys = key_set(target);
    if (base_keys != target_keys) {
        ExplainError error{ExplainError::Kind::CurveKeyMismatch, {}, {}, {}, {}, {}};
        std::set_difference(base_keys.begin(), base_keys.end(), target_keys.begin(), target_keys.end(),
                            std::back_inserter(error.missing_in_target));
        std::set_difference(target_keys.begin(), target_keys.end(), base_keys.begin(), base_keys.end(),
                            std::back_inserter(error.missing_in_base));
        return std::unexpected(std::move(error));
    }
    // Every revaluation is plain, and a large book fans out over the pool.
    const TapeSuspension aside;
    const auto steps = rungs(base, std::make_shared<const market::MarketContext>(target), target.valuation_date);
    auto previous = reprice(container, base);
    if (!previous) return std::unexpected(std::move(previous.error()));
    ExplainReport report;
    report.npv_base = previous->first;
    double after_carry = 0.0;
    std::optional<market::MarketContext> working;
    std::optional<market::MarketContext> carried;
    for (const auto& [id, step] : steps) {
        auto next = working ? step->apply_owned(std::move(*working)) : step->apply(base);
        if (!next) return std::unexpected(rung_failed(next.error()));
        working = std::move(*next);
        auto pass = reprice(container, *working);
        if (!pass) return std::unexpected(std::move(pass.error()));
        ExplainLeg leg{id, step->label(), {}, pass->first - previous->first};
        const auto& before_rows = previous->second;
        const auto& after_rows = pass->second;
        for (std::size_t i = 0; i < std::min(before_rows.size(), after_rows.size()); ++i) {
            leg.by_trade.emplace_back(after_rows[i].first, after_rows[i].second - before_rows[i].second);
        }
        if (report.legs.empty()) {
            after_carry = pass->first;
            carried = *working;
        }
        report.legs.push_back(std::move(leg));
        previous = std::move(pass);
    }
    auto at_target = reprice(container, target);
    if (!at_target) return std::unexpected(std::move(at_target.error()));
    report.npv_target = at_target->first;
    if (rolldown_memo) {
        auto rolled = CurveRoll(CurveRoll::Mode::StaticShape, target.valuation_date).apply(base);
        if (!rolled) return std::unexpected(rung_failed(rolled.error()));
        auto pass = reprice(container, *rolled);
        if (!pass) return std::unexpected(std::move(pass.error()));
        report.rolldown_memo = pass->first - after_carry;
    }
    auto cash = container.interval_cash(realised_market(std::move(*carried), target), base.valuation_date,
                                        target.valuation_date);
    if (!cash) return std::unexpected(ExplainError{ExplainError::Kind::Reprice, {}, {}, {}, {}, cash.error().display()});
    for (const auto& row : *cash) {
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
    return report;
}

}  // namespace zadezozad::analytics::ladder
