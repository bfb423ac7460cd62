#include "cashflows/floating_leg_report.hpp"

#include "cashflows/projection.hpp"

namespace zadezozad::cashflows {

std::vector<Cashflow> projected_coupons(const FloatingRateLeg& leg, const curves::YieldCurve& curve) {
    const std::size_t periods = leg.period_count();
    std::vector<Cashflow> flows;
    flows.reserve(periods);
    std::optional<Carry> carry;
    for (std::size_t i = 0; i < periods; ++i) {
        // A unit tau leaves the ratio minus one: the spread then accrues over the whole period.
        const ProjectedForward projected = project_forward(curve, leg.schedule[i], leg.schedule[i + 1], 1.0, carry);
        carry = projected.carry;
        const ActiveReal amount = leg.notionals()[i] * (leg.gearings()[i] * projected.forward +
                                                        leg.spreads()[i] * ActiveReal(leg.taus()[i]));
        flows.push_back({leg.pay_dates()[i], amount});
    }
    return flows;
}

std::expected<std::vector<CashflowDetail>, LegError> floating_leg_report(
    const FloatingRateLeg& leg, const curves::YieldCurve& projection, const curves::YieldCurve& discount,
    const FixingSpec& spec, std::span<const std::optional<double>> realized, double gearing, double spread) {
    auto resolved = leg.resolve(spec);
    if (!resolved) return std::unexpected(resolved.error());
    const auto& [periods, notional] = *resolved;
    std::vector<CashflowDetail> rows;
    rows.reserve(periods.size());
    for (std::size_t k = 0; k < periods.size(); ++k) {
        const ResolvedPeriod& p = periods[k];
        double index_rate = 0.0;
        if (k < realized.size() && realized[k]) {
            index_rate = *realized[k];
        } else if (p.year_fraction > 0.0) {
            index_rate = project_forward(projection, p.accrual_start, p.accrual_end, p.year_fraction, std::nullopt)
                             .forward.value();
        }
        CashflowDetail row;
        row.leg = DetailLeg::Float;
        row.accrual_start = p.accrual_start;
        row.accrual_end = p.accrual_end;
        row.pay_date = p.pay_date;
        row.fixing_date = p.fixing_date;
        row.notional = notional;
        row.year_fraction = p.year_fraction;
        row.rate = spread + gearing * index_rate;
        row.amount = p.year_fraction * notional * row.rate;
        if (p.pay_date >= discount.reference_date()) {
            const double df = discount.discount(p.pay_date).value();
            row.discount_factor = df;
            row.pv = row.amount * df;
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace zadezozad::cashflows
