#include "analytics/valuation_result.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "core/tape_suspension.hpp"

namespace zadezozad::analytics {

std::string ValuationError::display() const {
    return std::visit([](const auto& e) { return e.display(); }, error);
}

std::string ThetaError::display() const {
    switch (kind) {
        case Kind::Roll: return fmt::format("theta roll failed: {}", text);
        case Kind::OutOfRange:
            return fmt::format("theta roll failed: {} weekdays from {} leave the supported date range", text,
                               from.to_string());
        case Kind::Reprice: return fmt::format("theta reprice failed: {}", text);
    }
    return {};
}

RiskFrame ValuationResult::risk_frame() const { return RiskFrame{risk, jacobians, npv, valuation_date}; }

std::expected<MeasureReport, LensError> ValuationResult::measures(const std::vector<Measure>& list,
                                                                  const MeasureInputs& inputs) const {
    return measures::evaluate(*this, list, inputs);
}

std::optional<Date> add_weekdays(Date date, std::int64_t days) {
    if (days == 0) return date;
    // Every seven consecutive days hold five weekdays, so whole weeks are
    // skipped at once and at most five weekdays are stepped; counts beyond the
    // date range are refused before any step.
    const std::int64_t span = Date::max() - Date::min();
    if (days > span || days < -span) return std::nullopt;
    const int dir = days > 0 ? 1 : -1;
    const std::int64_t n = days > 0 ? days : -days;
    const std::int64_t weeks = (n - 1) / 5;
    std::int64_t left = n - 5 * weeks;
    auto d = date.add_days(dir * 7 * weeks);
    if (!d) return std::nullopt;
    Date current = *d;
    while (left > 0) {
        auto next = current.add_days(dir);
        if (!next) return std::nullopt;
        current = *next;
        if (!current.is_weekend()) --left;
    }
    return current;
}

std::expected<double, ThetaError> ValuationResult::theta(const market::MarketContext& ctx, std::int64_t days,
                                                         market::RollMode mode) const {
    const auto target = add_weekdays(ctx.valuation_date, days);
    if (!target) return std::unexpected(ThetaError{ThetaError::Kind::OutOfRange, std::to_string(days), ctx.valuation_date});
    auto rolled = ctx.roll_to(*target, mode);
    if (!rolled) {
        // Data no trade reads must not stop their theta: the roll is made
        // again knowing what they read, leaving out what they do not read
        // and cannot roll.
        const TapeSuspension aside;
        const std::set<std::string> read = forward_values_reading(*valued, ctx).second;
        rolled = ctx.roll_to(*target, mode, &read);
    }
    if (!rolled) return std::unexpected(ThetaError{ThetaError::Kind::Roll, rolled.error().display(), {}});
    auto groups = valued->roll_groups(ctx, std::move(*rolled));
    if (!groups) return std::unexpected(ThetaError{ThetaError::Kind::Roll, groups.error().display(), {}});
    auto pass = forward_in_groups(*valued, *groups);
    if (!pass) return std::unexpected(ThetaError{ThetaError::Kind::Reprice, pass.error().display(), {}});
    return (pass->total.value() - npv) / static_cast<double>(days);
}

namespace {

// One recording over the context `arm()` hands back armed, once the thread's
// tape is secured: the pass, one reverse sweep, the risk collected. With
// `rows`, a valuation: the pass's rows, and a snapshot of what it valued.
template <class Arm>
std::expected<ValuationResult, ValuationError> recorded(const Valuable& container, bool rows,
                                                       const market::MarketContext& ctx, Arm&& arm) {
    std::optional<market::RiskRow> not_finite;
    auto outcome = with_recording_tape([&](Tape& tape) -> std::expected<ValuationResult, PositionError> {
        const market::MarketContext& armed = arm();
        ForwardPass pass{ActiveReal(0.0), {}};
        if (rows) {
            auto forward = container.forward(armed);
            if (!forward) return std::unexpected(std::move(forward.error()));
            pass = std::move(*forward);
        } else {
            auto total = container.forward_total(armed);
            if (!total) return std::unexpected(std::move(total.error()));
            pass.total = *total;
        }
        ValuationResult result;
        result.jacobians = armed.jacobians;
        result.valuation_date = armed.valuation_date;
        seed_and_sweep(tape, pass.total);
        auto risk = armed.collect_risk(tape);
        if (!risk) return std::unexpected(PositionError::risk(std::move(risk.error())));
        if (auto kept = armed.keep_cancelled_rows(tape, pass.total.slot(), *risk); !kept) {
            return std::unexpected(PositionError::risk(std::move(kept.error())));
        }
        // One scan of the finished rows, whichever pass made them; the
        // container names the trade behind a row once the tape is free.
        const auto row = std::ranges::find_if(*risk, [](const market::RiskRow& r) { return !std::isfinite(r.value); });
        if (row != risk->end()) {
            not_finite = *row;
            return result;
        }
        result.npv = pass.total.value();
        result.risk = std::move(*risk);
        result.by_trade = std::move(pass.rows);
        return result;
    });
    if (!outcome) return std::unexpected(ValuationError{outcome.error()});
    if (!*outcome) return std::unexpected(ValuationError{std::move(outcome->error())});
    if (not_finite) return std::unexpected(ValuationError{container.refused_risk(ctx, *not_finite)});
    if (rows) (*outcome)->valued = container.snapshot();
    return std::move(**outcome);
}

// The caller's context stays as it was: an armed copy of it is recorded over.
std::expected<ValuationResult, ValuationError> recorded_copy(const Valuable& container, bool rows,
                                                             const market::MarketContext& ctx) {
    std::optional<market::MarketContext> armed;
    return recorded(container, rows, ctx, [&]() -> const market::MarketContext& { return armed.emplace(ctx.arm()); });
}

// A context given up by its caller is armed itself, not copied again.
std::expected<ValuationResult, ValuationError> recorded_in_place(const Valuable& container, bool rows,
                                                                 market::MarketContext& ctx) {
    return recorded(container, rows, ctx, [&]() -> const market::MarketContext& {
        ctx.arm_in_place();
        return ctx;
    });
}

std::expected<RiskFrame, ValuationError> frame_of(std::expected<ValuationResult, ValuationError> result) {
    if (!result) return std::unexpected(std::move(result.error()));
    return RiskFrame{std::move(result->risk), std::move(result->jacobians), result->npv, result->valuation_date};
}

}  // namespace

std::expected<ValuationResult, ValuationError> value(const Valuable& container, const market::MarketContext& ctx) {
    return recorded_copy(container, true, ctx);
}

std::expected<ValuationResult, ValuationError> value(const Valuable& container, market::MarketContext&& ctx) {
    return recorded_in_place(container, true, ctx);
}

std::expected<ValuationResult, ValuationError> value(const Valuable& container, RolledGroups groups) {
    if (groups.contexts.size() == 1) return value(container, std::move(groups.contexts.front()));
    const GroupParts parts = group_parts(container, groups);
    ValuationResult out;
    std::vector<std::vector<TradeAttribution>> rows;
    // A risk row of an input several groups read is the sum of theirs.
    std::unordered_map<std::string, std::size_t> row_of;
    for (std::size_t g = 0; g < parts.parts.size(); ++g) {
        auto part = value(*parts.parts[g], std::move(groups.contexts[g]));
        if (!part) return std::unexpected(std::move(part.error()));
        if (g == 0) {
            out.jacobians = part->jacobians;
            out.valuation_date = part->valuation_date;
        }
        out.npv += part->npv;
        rows.push_back(std::move(part->by_trade));
        for (market::RiskRow& row : part->risk) {
            const auto [at, fresh] = row_of.try_emplace(row.id.debug(), out.risk.size());
            if (fresh) {
                out.risk.push_back(std::move(row));
            } else {
                out.risk[at->second].value += row.value;
            }
        }
    }
    std::stable_sort(out.risk.begin(), out.risk.end(),
                     [](const market::RiskRow& a, const market::RiskRow& b) { return a.id.rank() < b.id.rank(); });
    out.by_trade = in_booking_order(groups.group_of, std::move(rows));
    out.valued = container.snapshot();
    return out;
}

std::expected<RiskFrame, ValuationError> risk(const Valuable& container, const market::MarketContext& ctx) {
    return frame_of(recorded_copy(container, false, ctx));
}

std::expected<RiskFrame, ValuationError> risk(const Valuable& container, market::MarketContext&& ctx) {
    return frame_of(recorded_in_place(container, false, ctx));
}

}  // namespace zadezozad::analytics
