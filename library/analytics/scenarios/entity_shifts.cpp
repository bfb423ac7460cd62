#include "analytics/scenarios/entity_shifts.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/debug_f64.hpp"
#include "core/debug_quote.hpp"
#include "core/number_text.hpp"
#include "curves/credit/shocked_survival_curve.hpp"
#include "curves/flat_forward_curve.hpp"
#include "curves/shocked_curve.hpp"

namespace zadezozad::analytics {

namespace {

// A hazard below zero is a survival probability that rises with time: a
// downward shift is refused at the first pillar (in curve order) it would
// take there. An upward one never is: a calibration may pass through a
// negative segment, and raising it makes nothing worse. A curve without
// pillars (a flat hazard) is read at its reference date.
std::expected<void, ScenarioError> check_hazard_floor(const curves::DefaultTermStructure& curve,
                                                      const std::string& entity, double amount,
                                                      const std::string& step) {
    if (!(amount < 0.0)) return {};
    std::vector<Date> pillars;
    for (const auto& [date, value] : curve.nodes()) {
        if (date >= curve.reference_date()) pillars.push_back(date);
    }
    if (pillars.empty()) pillars.push_back(curve.reference_date());
    for (const Date pillar : pillars) {
        auto hazard = curve.hazard_rate(pillar);
        if (!hazard) return std::unexpected(ScenarioError::invalid(hazard.error().display()));
        const double shifted = hazard->value() + amount;
        if (shifted < 0.0) {
            return std::unexpected(ScenarioError::invalid(
                fmt::format("{}: the hazard rate of {} at pillar {} would be {}, below zero", step, entity,
                            pillar.to_string(), core::plain_decimal(shifted))));
        }
    }
    // Between its pillars a bending curve's hazard may run below their
    // average, and a stepping one holds its survival while the shift lifts
    // it: the shifted survival is read where it peaks, under every shift and
    // roll the curve already carries.
    const auto peak = curve.highest_log_survival(amount, curve.reference_date());
    if (const double read = peak ? std::exp(peak->value) : 1.0; read > 1.0) {
        return std::unexpected(ScenarioError::invalid(
            fmt::format("{}: the survival probability of {} would read {} between {} and {}, above 1", step, entity,
                        read, peak->from.to_string(), peak->to.to_string())));
    }
    return {};
}

}  // namespace

std::string HazardShift::label() const { return parallel_label(entity_ + " hazard", amount_); }

std::string HazardShift::debug() const {
    return fmt::format("Parallel {{ entity: {}, shift_type: {}, amount: {} }}", core::debug_quote(entity_),
                       code(type_), core::debug_f64(amount_));
}

std::expected<market::MarketContext, ScenarioError> HazardShift::apply_owned(market::MarketContext ctx) const {
    if (auto ok = check_parallel_shift(type_, amount_, entity_ + " hazard"); !ok) return std::unexpected(ok.error());
    const std::string step = label();
    auto found = ctx.credit.curves.find(entity_);
    if (found == ctx.credit.curves.end()) return std::unexpected(ScenarioError::unpinned(entity_));
    if (auto ok = check_hazard_floor(*found->second, entity_, amount_, step); !ok) return std::unexpected(ok.error());
    auto shocked = curves::ShockedSurvivalCurve::create(found->second->clone_box(), amount_, step);
    if (!shocked) return std::unexpected(ScenarioError::invalid(shocked.error().display()));
    found->second = std::make_shared<const curves::ShockedSurvivalCurve>(std::move(*shocked));
    return ctx;
}

std::string SecuritySpreadShift::label() const {
    return parallel_label(security_id_ + " spread", amount_);
}

std::string SecuritySpreadShift::debug() const {
    return fmt::format("Parallel {{ security_id: {}, shift_type: {}, amount: {} }}", core::debug_quote(security_id_),
                       code(type_), core::debug_f64(amount_));
}

std::expected<market::MarketContext, ScenarioError> SecuritySpreadShift::apply_owned(market::MarketContext ctx) const {
    if (auto ok = check_parallel_shift(type_, amount_, security_id_ + " spread"); !ok) return std::unexpected(ok.error());
    const std::string step = label();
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
