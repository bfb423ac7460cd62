#include "analytics/scenarios/entity_shifts.hpp"

#include <fmt/format.h>

#include "core/debug_f64.hpp"
#include "core/debug_quote.hpp"
#include "curves/credit/shocked_survival_curve.hpp"
#include "curves/flat_forward_curve.hpp"
#include "curves/shocked_curve.hpp"

namespace zadezozad::analytics {

std::string HazardShift::label() const { return fmt::format("{} hazard {}bp", entity_, signed_bp(amount_)); }

std::string HazardShift::debug() const {
    return fmt::format("Parallel {{ entity: {}, shift_type: {}, amount: {} }}", core::debug_quote(entity_),
                       code(type_), core::debug_f64(amount_));
}

std::expected<market::MarketContext, ScenarioError> HazardShift::apply_owned(market::MarketContext ctx) const {
    const std::string step = label();
    if (auto ok = check_parallel_shift(type_, amount_, step); !ok) return std::unexpected(ok.error());
    auto found = ctx.credit.curves.find(entity_);
    if (found == ctx.credit.curves.end()) return std::unexpected(ScenarioError::unpinned(entity_));
    auto shocked = curves::ShockedSurvivalCurve::create(found->second->clone_box(), amount_, step);
    if (!shocked) return std::unexpected(ScenarioError::invalid(shocked.error().display()));
    found->second = std::make_shared<const curves::ShockedSurvivalCurve>(std::move(*shocked));
    return ctx;
}

std::string SecuritySpreadShift::label() const {
    return fmt::format("{} spread {}bp", security_id_, signed_bp(amount_));
}

std::string SecuritySpreadShift::debug() const {
    return fmt::format("Parallel {{ security_id: {}, shift_type: {}, amount: {} }}", core::debug_quote(security_id_),
                       code(type_), core::debug_f64(amount_));
}

std::expected<market::MarketContext, ScenarioError> SecuritySpreadShift::apply_owned(market::MarketContext ctx) const {
    const std::string step = label();
    if (auto ok = check_parallel_shift(type_, amount_, step); !ok) return std::unexpected(ok.error());
    curves::CurveBox base;
    if (auto found = ctx.security_spreads.find(security_id_); found != ctx.security_spreads.end()) {
        base = found->second->clone_box();
    } else {
        auto flat = curves::FlatForwardCurve::continuous(ctx.valuation_date, 0.0);
        if (!flat) return std::unexpected(ScenarioError::invalid(flat.error().display()));
        base = std::make_unique<curves::FlatForwardCurve>(std::move(*flat));
    }
    auto shocked = curves::ShockedCurve::parallel(std::move(base), step, amount_);
    if (!shocked) return std::unexpected(ScenarioError::invalid(shocked.error().display()));
    ctx.security_spreads.insert_or_assign(security_id_, std::make_shared<const curves::ShockedCurve>(std::move(*shocked)));
    return ctx;
}

}  // namespace zadezozad::analytics
