#include "instruments/credit/tranche/cdo_tranche.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/number_text.hpp"
#include "instruments/credit/cds/cds_legs.hpp"
#include "instruments/credit/index/index_cds.hpp"
#include "market/gaussian_lhp_model.hpp"

namespace zadezozad::instruments::credit {

namespace {

using market::PricingError;

std::expected<ActiveReal, PricingError> default_probability_at(const curves::DefaultTermStructure& curve, Date date) {
    auto p = curve.default_probability(std::max(date, curve.reference_date()));
    if (!p) return std::unexpected(PricingError::curve_query(p.error().display()));
    return *p;
}

}  // namespace

std::expected<void, CreditError> check_tranche_bounds(double attach, double detach) {
    if (attach >= 0.0 && attach < detach && detach <= 1.0) return {};
    return std::unexpected(CreditError::of(fmt::format("invalid tranche bounds: need 0 ≤ attach < detach ≤ 1, got [{}, {}]",
                                                       core::plain_decimal(attach), core::plain_decimal(detach))));
}

std::expected<CdoTranche, CreditError> CdoTranche::standard(const templates::CreditIndexTemplate& t, Date valuation,
                                                           std::uint32_t series, SwapSide side,
                                                           std::uint32_t tenor_years, double pool_notional,
                                                           double attach, double detach, double spread) {
    if (auto ok = check_tranche_bounds(attach, detach); !ok) return std::unexpected(ok.error());
    auto maturity = index_series_maturity(t, series, tenor_years);
    if (!maturity) return std::unexpected(maturity.error());
    auto cds = CdsStatic::standard_isda_maturing(valuation, index_id(t.family, series), t.currency, side, *maturity,
                                                 pool_notional, spread, std::nullopt);
    if (!cds) return std::unexpected(cds.error());
    if (auto settled = cds->settle_on(t.cds.calendar); !settled) return std::unexpected(settled.error());
    return CdoTranche{std::move(*cds), attach, detach, 0.0};
}

std::expected<TrancheLegs, PricingError> tranche_legs(const CdsStatic& cds, double attach, double detach,
                                                      const curves::YieldCurve& discount,
                                                      const curves::DefaultTermStructure& survival, double recovery,
                                                      const ActiveReal& detach_correlation,
                                                      const ActiveReal& attach_correlation) {
    if (auto readable = check_discount_from_reference(discount); !readable) {
        return std::unexpected(std::move(readable.error()));
    }
    const Date valuation = discount.reference_date();
    if (auto dated = check_survival_dated(survival, valuation); !dated) return std::unexpected(std::move(dated.error()));
    // Losses count from the start of the step-in date, as the CDS legs do.
    const Date loss_start = step_in_date(cds, valuation).add_days(-1).value_or(valuation);
    const ActiveReal lgd(1.0 - recovery);
    const auto expected_loss = [&](Date date) -> std::expected<ActiveReal, PricingError> {
        auto pd = default_probability_at(survival, std::max(date, loss_start));
        if (!pd) return pd;
        ActiveReal loss = market::GaussianLhpModel::expected_tranche_loss(detach_correlation, *pd, lgd, detach);
        if (attach > 0.0) {
            loss = loss - market::GaussianLhpModel::expected_tranche_loss(attach_correlation, *pd, lgd, attach);
        }
        return loss;
    };
    auto first = expected_loss(loss_start);
    if (!first) return std::unexpected(first.error());
    ActiveReal previous_loss = *first;
    ActiveReal protection(0.0);
    ActiveReal premium(0.0);
    const double width = detach - attach;
    std::optional<PricingError> failure;
    for_each_counted_period(cds, valuation, [&](const PremiumPeriod& p) {
        if (failure) return;
        auto loss = expected_loss(p.end);
        if (!loss) {
            failure = loss.error();
            return;
        }
        const Date mid = p.start.add_days((p.end - p.start) / 2).value();
        const ActiveReal p_mid = discount.discount(std::max(mid, valuation));
        protection = protection + (*loss - previous_loss) * p_mid;
        const ActiveReal p_pay = discount.discount(std::max(p.payment, valuation));
        premium = premium + (ActiveReal(width) - (previous_loss + *loss) * ActiveReal(0.5)) * ActiveReal(p.fraction) * p_pay;
        previous_loss = *loss;
    });
    if (failure) return std::unexpected(*failure);
    return TrancheLegs{ActiveReal(cds.notional) * cds.spread * premium, ActiveReal(cds.notional) * protection};
}

std::expected<TrancheLegs, PricingError> CdoTranche::decompose(const curves::YieldCurve& discount,
                                                               const curves::DefaultTermStructure& survival,
                                                               std::optional<double> market_recovery,
                                                               const curves::BaseCorrelationCurve& correlation) const {
    auto r = cds.resolve_recovery(market_recovery);
    if (!r) return std::unexpected(r.error());
    return tranche_legs(cds, attach, detach, discount, survival, *r, ActiveReal(correlation.correlation(detach)),
                        ActiveReal(attach > 0.0 ? correlation.correlation(attach) : 0.0));
}

std::expected<ActiveReal, PricingError> CdoTranche::buyer_pv(const curves::YieldCurve& discount,
                                                             const curves::DefaultTermStructure& survival,
                                                             std::optional<double> market_recovery,
                                                             const curves::BaseCorrelationCurve& correlation) const {
    auto legs = decompose(discount, survival, market_recovery, correlation);
    if (!legs) return std::unexpected(legs.error());
    return legs->protection - legs->premium;
}

std::expected<ActiveReal, PricingError> CdoTranche::npv_with(const curves::YieldCurve& discount,
                                                             const curves::DefaultTermStructure& survival,
                                                             std::optional<double> market_recovery,
                                                             const curves::BaseCorrelationCurve& correlation) const {
    auto pv = buyer_pv(discount, survival, market_recovery, correlation);
    if (!pv) return pv;
    ActiveReal value = *pv;
    // Upfront and rebate count until they are paid, as for a single-name CDS.
    if (const auto settlement = pending_settlement(cds, discount.reference_date())) {
        const ActiveReal cash = cds.spread * ActiveReal(settlement->rebate * cds.notional * width()) -
                                ActiveReal(upfront * tranche_notional());
        value = value + cash * settlement_discount(discount, settlement->date);
    }
    return cds.side == SwapSide::Payer ? value : -value;
}

std::expected<ActiveReal, PricingError> CdoTranche::fair_spread_with(
    const curves::YieldCurve& discount, const curves::DefaultTermStructure& survival,
    std::optional<double> market_recovery, const curves::BaseCorrelationCurve& correlation) const {
    // A zero coupon prices its premium leg at a unit coupon instead of 0 / 0.
    CdoTranche unit = *this;
    if (cds.spread.value() == 0.0) unit.cds.spread = ActiveReal(1.0);
    auto legs = unit.decompose(discount, survival, market_recovery, correlation);
    if (!legs) return std::unexpected(legs.error());
    auto settlement = quote_settlement(cds, discount.reference_date());
    if (!settlement) return std::unexpected(settlement.error());
    const ActiveReal rebate = ActiveReal(settlement->rebate * cds.notional * width()) *
                              settlement_discount(discount, settlement->date);
    return fair_spread_ratio(legs->protection, legs->premium / unit.cds.spread - rebate, "tranche",
                             discount.reference_date(), cds.maturity_date);
}

std::expected<market::RiskFactors, PricingError> CdoTranche::risk_factors() const {
    auto factors = cds.risk_factors();
    if (factors) factors->correlation_required = true;
    return factors;
}

std::expected<ActiveReal, PricingError> CdoTranche::npv_with(const market::PricingInputs& inputs) const {
    if (!inputs.credit) return std::unexpected(PricingError::keyed(PricingError::Kind::MissingCredit, cds.reference_entity));
    if (inputs.base_correlation == nullptr) {
        return std::unexpected(PricingError::keyed(PricingError::Kind::MissingCorrelation, cds.reference_entity));
    }
    return npv_with(inputs.discount, inputs.credit->curve, inputs.credit->recovery, *inputs.base_correlation);
}

}  // namespace zadezozad::instruments::credit
