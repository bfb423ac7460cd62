#include "cashflows/coupon_leg_terms.hpp"

#include <algorithm>

#include "cashflows/any_cashflow.hpp"
#include "cashflows/leg_valuation.hpp"
#include "cashflows/scratch_lists.hpp"
#include "cashflows/tape_statements.hpp"
#include "core/decimal_rate.hpp"

namespace zadezozad::cashflows {

std::expected<CompiledTerms, LegError> compile_terms(const CouponLegTerms& terms) {
    if (auto ok = check_boundaries(terms.schedule); !ok) return std::unexpected(ok.error());
    auto notionals = compile_notionals(terms.notional, terms.schedule);
    if (!notionals) return std::unexpected(notionals.error());
    auto gearings = compile_per_period(terms.gearing, terms.schedule, "gearing");
    if (!gearings) return std::unexpected(gearings.error());
    auto spreads = compile_per_period(terms.spread, terms.schedule, "spread");
    if (!spreads) return std::unexpected(spreads.error());
    for (const ActiveReal& spread : *spreads) {
        if (auto refusal = core::percent_rate_refusal("spread", spread.value())) {
            return std::unexpected(LegError::invalid(std::move(*refusal)));
        }
    }
    if (terms.ex_div_lag) {
        if (auto ok = check_lag(*terms.ex_div_lag); !ok) return std::unexpected(ok.error());
    }
    CompiledTerms out;
    const std::size_t periods = terms.schedule.size() - 1;
    out.periods.reserve(periods);
    for (std::size_t i = 0; i < periods; ++i) {
        CompiledPeriod p;
        p.start = terms.schedule[i];
        p.end = terms.schedule[i + 1];
        auto pay = lagged_pay_date(p.end, terms.payment_lag);
        if (!pay) return std::unexpected(pay.error());
        p.pay = *pay;
        if (terms.ex_div_lag) {
            auto ex = ex_dividend_date(p.pay, *terms.ex_div_lag);
            if (!ex) return std::unexpected(ex.error());
            p.ex_div = ExDividend{*ex, p.pay};
        }
        p.notional = (*notionals)[i];
        p.gearing = (*gearings)[i];
        p.spread = (*spreads)[i];
        out.periods.push_back(p);
    }
    out.notionals = std::move(*notionals);
    return out;
}

Currency coupon_currency(std::string_view index_currency) {
    return Currency::from_str(index_currency).value_or(Currency::of("USD"));
}

ActiveReal CouponLeg::npv(const curves::YieldCurve& discount, const curves::YieldCurve* projection,
                          const market::FixingSource* fixings, DiscountMemo* memo) const {
    return legs::leg_npv(items_, terms.notional, discount, projection, fixings, sign(terms.direction), memo);
}

std::expected<ActiveReal, LegError> CouponLeg::par_spread(const ActiveReal& target,
                                                          const curves::YieldCurve& discount,
                                                          const curves::YieldCurve* projection,
                                                          const market::FixingSource* fixings) const {
    return product_surface::par_spread(items_, npv(discount, projection, fixings), target, discount);
}

ActiveReal CouponLeg::bpv(const curves::YieldCurve& discount) const {
    const Date reference = discount.reference_date();
    ScratchLease<WeightedLists> lists;
    for (std::size_t i = 0; i < items_.size() && i < notionals_.size(); ++i) {
        // A coupon paid before the reference date has been paid; one whose
        // accrual ended before it but pays later discounts with DF 1.
        if (payment_date(items_[i]) < reference) continue;
        const Date pay = payment_date(items_[i]);
        const auto [start, end] = accrual_period(items_[i]).value_or(std::pair{pay, pay});
        lists->weights.push_back(terms.day_count.year_fraction(start, end));
        lists->rates.push_back(notionals_[i]);
        lists->factors.push_back(discount.discount(std::max(end, reference)));
    }
    const ActiveReal annuity = statements::weighted_dot(lists->weights, lists->rates, lists->factors);
    return ActiveReal(sign(terms.direction)) * (annuity / ActiveReal(10000.0));
}

std::vector<CashflowDetail> CouponLeg::cashflow_details(const curves::YieldCurve* discount,
                                                        const curves::YieldCurve* projection,
                                                        const market::FixingSource* fixings) const {
    return product_surface::cashflow_details(items_, discount, projection != nullptr ? projection : discount,
                                             fixings, std::nullopt);
}

}  // namespace zadezozad::cashflows
