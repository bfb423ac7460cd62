#pragma once

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "cashflows/cashflow_detail.hpp"
#include "cashflows/cashflow_items.hpp"
#include "cashflows/date_lag.hpp"
#include "cashflows/direction.hpp"
#include "cashflows/discount_memo.hpp"
#include "cashflows/leg_error.hpp"
#include "cashflows/period_schedules.hpp"
#include "curves/yield_curve.hpp"
#include "market/fixing_source.hpp"
#include "market/pricing_inputs.hpp"

namespace zadezozad::cashflows {

// What the index-wired legs share: the schedule, the per-period schedules,
// the side, the lags and the day counts, and the compiled rows every coupon
// is built from.
struct CouponLegTerms {
    std::vector<Date> schedule;
    NotionalSchedule notional = NotionalSchedule::constant(0.0);
    GearingSchedule gearing = GearingSchedule::constant(1.0);
    SpreadSchedule spread = SpreadSchedule::constant(0.0);
    std::optional<ExDivLag> ex_div_lag;
    std::optional<DateLag> payment_lag;
    Direction direction = Direction::Receive;
    DayCountFraction day_count = DayCountFraction::Act360;
    std::optional<DayCountFraction> day_count_override;
};

// One period as the coupons see it.
struct CompiledPeriod {
    Date start;
    Date end;
    Date pay;
    std::optional<ExDividend> ex_div;
    ActiveReal notional;
    ActiveReal gearing;
    ActiveReal spread;
};

struct CompiledTerms {
    std::vector<ActiveReal> notionals;
    std::vector<CompiledPeriod> periods;
};

// Compiles notional, gearing and spread in that order and dates every period;
// the first failure is returned.
std::expected<CompiledTerms, LegError> compile_terms(const CouponLegTerms& terms);

// The index's currency, "USD" when its text is not a currency code.
Currency coupon_currency(std::string_view index_currency);

// What the Ibor and overnight legs share once their coupons are built: the
// valuation paths, the par spread, the basis-point value and the report rows.
class CouponLeg {
public:
    // Inputs: a builder sets them and calls the leg's `rebuild`.
    CouponLegTerms terms;

    const std::vector<ActiveReal>& notionals() const { return notionals_; }
    const std::vector<AnyCashflow>& items() const { return items_; }

    // The signed value of the coupons paid strictly after the discount
    // curve's reference date; projection defaults to the discount curve. The
    // calling thread's tape chooses the plain or the recorded path; the
    // plain one keeps its payment discount factors in `memo` when given.
    ActiveReal npv(const curves::YieldCurve& discount, const curves::YieldCurve* projection,
                   const market::FixingSource* fixings, DiscountMemo* memo = nullptr) const;
    // The same on a context's resolved inputs: projection off the discount
    // curve when the context resolves none, past resets from its fixings.
    ActiveReal npv_with(const market::PricingInputs& inputs) const {
        return npv(inputs.discount, inputs.projection, &inputs.fixings);
    }
    // (target - value) over the annuity of the coupons the value counts;
    // refused when no coupon is left.
    std::expected<ActiveReal, LegError> par_spread(const ActiveReal& target, const curves::YieldCurve& discount,
                                                        const curves::YieldCurve* projection,
                                                        const market::FixingSource* fixings) const;
    // sign x 1e-4 x Σ tau(day count, accrual) x notional x DF(accrual end)
    // over the coupons not yet paid, the accrual end clamped to the reference date.
    ActiveReal bpv(const curves::YieldCurve& discount) const;
    std::vector<CashflowDetail> cashflow_details(const curves::YieldCurve* discount,
                                                 const curves::YieldCurve* projection,
                                                 const market::FixingSource* fixings) const;

protected:
    CouponLeg() = default;

    std::vector<ActiveReal> notionals_;
    std::vector<AnyCashflow> items_;
};

}  // namespace zadezozad::cashflows
