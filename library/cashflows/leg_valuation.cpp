#include "cashflows/leg_valuation.hpp"

#include <cmath>
#include <tuple>

#include "cashflows/any_cashflow.hpp"
#include "cashflows/date_lag.hpp"
#include "cashflows/overnight_coupon_rate.hpp"
#include "cashflows/scratch_lists.hpp"
#include "cashflows/tape_statements.hpp"
#include "cashflows/term_coupon_rates.hpp"

namespace zadezozad::cashflows {

namespace primitives {

ActiveReal discounted_sum_as_of(std::span<const Cashflow> cashflows, const curves::YieldCurve& discount,
                                Date as_of) {
    if (active_tape_or_null() == nullptr) {
        double total = 0.0;
        for (const Cashflow& flow : cashflows) {
            if (flow.date > as_of) total += flow.amount.value() * discount.discount(flow.date).value();
        }
        return ActiveReal(total);
    }
    ScratchLease<AmountLists> lists;
    for (const Cashflow& flow : cashflows) {
        if (flow.date <= as_of) continue;
        lists->amounts.push_back(flow.amount);
        lists->factors.push_back(discount.discount(flow.date));
    }
    return statements::dot(lists->amounts, lists->factors);
}

ActiveReal period_annuity(std::span<const double> taus, std::span<const ActiveReal> notionals,
                          std::span<const Date> pay_dates, std::size_t periods, const curves::YieldCurve& discount) {
    const Date reference = discount.reference_date();
    ScratchLease<WeightedLists> lists;
    for (std::size_t i = 0; i < periods; ++i) {
        // A period paid before the reference date has been paid.
        if (pay_dates[i] < reference) continue;
        lists->weights.push_back(taus[i]);
        lists->rates.push_back(notionals[i]);
        lists->factors.push_back(discount.discount(pay_dates[i]));
    }
    return statements::weighted_dot(lists->weights, lists->rates, lists->factors);
}

}  // namespace primitives

namespace legs {

namespace {

// One step of the common walk: a coupon's rate, accrual fraction, own
// notional and discount factor, or a finished present value for any other item.
struct Step {
    bool coupon = false;
    Date pay;
    ActiveReal rate;
    double tau = 0.0;
    ActiveReal notional;
    ActiveReal factor;
    ActiveReal pv;
};

void prefetch(const AnyCashflow& item) {
    const char* bytes = reinterpret_cast<const char*>(&item);
    for (std::size_t offset = 0; offset < sizeof(AnyCashflow); offset += 64) __builtin_prefetch(bytes + offset);
}

// Walks the items paid after the reference date in list order with the carry
// slot, calling `use(step)` for each.
// Unrecorded, a coupon paid on the date its projection ends on the discount
// curve itself takes the factor the projection just read: the same query
// gives the same value. Recorded, each read stays its own statement, so the
// adjoints accumulate as they always have.
template <class Use>
void walk(std::span<const AnyCashflow> items, const curves::YieldCurve& discount,
          const curves::YieldCurve* projection, const market::FixingSource* fixings, Use&& use) {
    const Date reference = discount.reference_date();
    const bool reuse_factor = projection == &discount && active_tape_or_null() == nullptr;
    const auto pay_factor = [&](const std::optional<Carry>& c, Date pay) {
        return reuse_factor && c && c->date == pay ? c->factor : discount.discount(pay);
    };
    std::optional<Carry> carry;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Items are large and a book's legs far exceed the caches: the next
        // item is fetched while this one is valued.
        if (i + 1 < items.size()) prefetch(items[i + 1]);
        const AnyCashflow& item = items[i];
        const Date pay = payment_date(item);
        if (pay <= reference) continue;
        Step step;
        if (const auto* ibor = std::get_if<IborCoupon>(&item)) {
            RateWithCarry r = rate_with_carry(*ibor, projection, fixings, carry);
            carry = r.carry;
            step = {true, pay, r.rate, accrual_fraction(*ibor), ibor->notional, pay_factor(carry, pay), {}};
        } else if (const auto* on = std::get_if<OvernightCompoundedCoupon>(&item)) {
            RateWithCarry r = rate_with_carry(*on, projection, fixings, carry);
            carry = r.carry;
            step = {true, pay, r.rate, accrual_fraction(*on), on->notional, pay_factor(carry, pay), {}};
        } else {
            carry.reset();
            step.pv = npv(item, discount, projection, fixings);
        }
        use(step);
    }
}

}  // namespace

ActiveReal unarmed_leg_npv(std::span<const AnyCashflow> items, const NotionalSchedule& notionals,
                           const curves::YieldCurve& discount, const curves::YieldCurve* projection,
                           const market::FixingSource* fixings, double sign, DiscountMemo* memo) {
    const ActiveReal* constant = notionals.constant_value();
    // Sums in the recorded path's order, so both paths agree to the last bit.
    double coupons = 0.0;
    double others = 0.0;
    double running = 0.0;
    walk(items, discount, projection, fixings, [&](const Step& s) {
        if (memo != nullptr && s.coupon) memo->record(s.pay, s.factor.value());
        if (constant != nullptr) {
            if (s.coupon) {
                coupons += s.rate.value() * s.tau * s.factor.value();
            } else {
                others += s.pv.value();
            }
        } else {
            running += s.coupon ? (s.rate.value() * s.notional.value()) * s.tau * s.factor.value() : s.pv.value();
        }
    });
    const double total = constant != nullptr ? constant->value() * coupons + others : running;
    return ActiveReal(sign * total);
}

ActiveReal armed_leg_npv(std::span<const AnyCashflow> items, const NotionalSchedule& notionals,
                         const curves::YieldCurve& discount, const curves::YieldCurve* projection,
                         const market::FixingSource* fixings, double sign) {
    if (const ActiveReal* constant = notionals.constant_value()) {
        ScratchLease<WeightedLists> lists;
        std::optional<ActiveReal> others;
        walk(items, discount, projection, fixings, [&](const Step& s) {
            if (s.coupon) {
                lists->weights.push_back(s.tau);
                lists->rates.push_back(s.rate);
                lists->factors.push_back(s.factor);
            } else {
                others = others ? *others + s.pv : s.pv;
            }
        });
        const ActiveReal weighted = statements::weighted_dot(lists->weights, lists->rates, lists->factors);
        ActiveReal total = *constant * weighted;
        if (others) total = total + *others;
        return ActiveReal(sign) * total;
    }
    ScratchLease<AmountLists> lists;
    walk(items, discount, projection, fixings, [&](const Step& s) {
        lists->amounts.push_back(s.coupon ? ((s.rate * s.notional) * ActiveReal(s.tau)) * s.factor : s.pv);
    });
    return ActiveReal(sign) * statements::sum(lists->amounts);
}

ActiveReal leg_npv(std::span<const AnyCashflow> items, const NotionalSchedule& notionals,
                   const curves::YieldCurve& discount, const curves::YieldCurve* projection,
                   const market::FixingSource* fixings, double sign, DiscountMemo* memo) {
    const curves::YieldCurve* proj = projection != nullptr ? projection : &discount;
    if (active_tape_or_null() != nullptr) return armed_leg_npv(items, notionals, discount, proj, fixings, sign);
    return unarmed_leg_npv(items, notionals, discount, proj, fixings, sign, memo);
}

}  // namespace legs

namespace product_surface {

namespace {

ActiveReal annuity_after(std::span<const AnyCashflow> items, const curves::YieldCurve& discount, bool include_reference) {
    const Date reference = discount.reference_date();
    ActiveReal total(0.0);
    for (const AnyCashflow& item : items) {
        const Date pay = payment_date(item);
        if (pay < reference || (pay == reference && !include_reference)) continue;
        if (auto nf = nominal_and_year_fraction(item)) {
            total = total + (nf->first * ActiveReal(nf->second)) * discount.discount(pay);
        }
    }
    return total;
}

}  // namespace

ActiveReal annuity(std::span<const AnyCashflow> items, const curves::YieldCurve& discount) {
    return annuity_after(items, discount, true);
}

ActiveReal counted_annuity(std::span<const AnyCashflow> items, const curves::YieldCurve& discount) {
    return annuity_after(items, discount, false);
}

std::expected<ActiveReal, LegError> par_spread(std::span<const AnyCashflow> items, const ActiveReal& value,
                                               const ActiveReal& target, const curves::YieldCurve& discount) {
    const ActiveReal annuity = counted_annuity(items, discount);
    if (annuity.value() == 0.0 || !std::isfinite(annuity.value())) {
        return std::unexpected(LegError::invalid(
            "par spread is undefined: no coupon of the leg accrues notional after the discount curve's reference date"));
    }
    return (target - value) / annuity;
}

std::vector<CashflowDetail> cashflow_details(std::span<const AnyCashflow> items, const curves::YieldCurve* discount,
                                             const curves::YieldCurve* projection,
                                             const market::FixingSource* fixings,
                                             const std::optional<FixingSpec>& spec) {
    std::vector<CashflowDetail> rows;
    for (const AnyCashflow& item : items) {
        const auto nf = nominal_and_year_fraction(item);
        if (!nf) continue;
        const auto ra = rate_and_amount(item, projection, fixings);
        if (!ra) continue;
        const Date pay = payment_date(item);
        CashflowDetail row;
        row.leg = DetailLeg::Float;
        if (auto period = accrual_period(item)) std::tie(row.accrual_start, row.accrual_end) = *period;
        row.pay_date = pay;
        if (spec) {
            // A lag beyond the bound dates nothing rather than stepping for ever.
            const bool bounded = spec->calendar && spec->lag <= kMaxLagBusinessDays && spec->lag >= -kMaxLagBusinessDays;
            const Date reset = spec->reset == ResetBasis::AccrualStart ? row.accrual_start : row.accrual_end;
            if (bounded) {
                if (auto fixing = spec->calendar->add_business_days(reset, spec->lag)) row.fixing_date = *fixing;
            }
        } else if (const auto* ibor = std::get_if<IborCoupon>(&item)) {
            row.fixing_date = ibor->fixing_date;
        }
        row.notional = nf->first.value();
        row.year_fraction = nf->second;
        row.rate = ra->first.value();
        row.amount = ra->second.value();
        if (discount != nullptr && discount->reference_date() < pay) {
            const double df = discount->discount(pay).value();
            row.discount_factor = df;
            row.pv = row.amount * df;
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace product_surface

}  // namespace zadezozad::cashflows
