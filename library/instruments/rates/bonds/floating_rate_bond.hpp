#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cashflows/cashflow.hpp"
#include "cashflows/floating_rate_leg.hpp"
#include "curves/yield_curve.hpp"
#include "instruments/rates/bonds/bond_error.hpp"
#include "market/fixing_source.hpp"
#include "market/pricing_error.hpp"
#include "market/pricing_inputs.hpp"
#include "market/risk_factors.hpp"
#include "statics/bonds/bond_static.hpp"

namespace zadezozad::instruments {

// A floating-rate note on a term index: geared index coupons plus a quoted
// margin, then the redemption of the face amount. Coupons whose fixings are
// known (set by the builder, or read from a fixing source) pay them; the
// others are projected. Fixings are keyed by the index's canonical key.
class FloatingRateBond {
public:
    static std::expected<FloatingRateBond, BondError> try_from_static(const bonds::FloatingBondStatic& bond);

    // A copy whose periods carry these fixings (one entry per period).
    std::expected<FloatingRateBond, BondError> with_realized_fixings(
        std::vector<std::optional<double>> fixings) const;

    // A booked position's size: any finite non-zero face (negative when paid).
    std::expected<FloatingRateBond, BondError> with_face_amount(double face) const;

    std::string name() const { return "bond " + instrument_id_; }
    const std::string& currency() const { return currency_; }
    const std::string& instrument_id() const { return instrument_id_; }
    const indices::IborIndex& index() const { return index_; }
    // The series this note's fixings are stored under.
    const std::string& fixing_key() const { return index_.fixing_key; }
    const std::vector<Date>& schedule() const { return schedule_; }
    const std::vector<std::optional<double>>& realized_fixings() const { return realized_; }
    const std::optional<std::string>& credit_entity() const { return credit_entity_; }
    const std::optional<std::uint16_t>& coupon_step_days() const { return coupon_step_days_; }
    Date issue() const { return issue_; }
    Date maturity() const { return maturity_; }
    double face_amount() const { return face_amount_; }
    double quoted_margin() const { return quoted_margin_; }
    double gearing() const { return gearing_; }
    std::uint16_t fixing_lag() const { return fixing_lag_; }
    const cashflows::FloatingRateLeg& compiled_leg() const { return *leg_; }
    // Each period's fixing date: `fixing_lag` business days before its start
    // on the index's fixing calendar.
    const std::vector<Date>& fixing_dates() const { return fixing_dates_; }

    // The coupons paid after `paid_after` (the projection curve's date when
    // absent), each on its stored fixing, then the redemption.
    std::vector<cashflows::Cashflow> cashflows(const curves::YieldCurve& projection,
                                               const market::FixingSource* source,
                                               std::optional<Date> paid_after = std::nullopt) const;

    // The exchange analytics of day-chain notes: accrued at the current rate,
    // and the yield of the assumed flows (current coupon, then `assumed_rate`).
    std::expected<double, BondError> turkish_accrued(Date settlement, double current_coupon_rate) const;
    std::expected<double, BondError> turkish_simple_yield(double clean_price, Date settlement,
                                                          double current_coupon_rate, double assumed_rate) const;

    // The cash the note pays in (from, to]: its coupons paid then, on the
    // fixings in `source` (else projected), and the redemption if it falls
    // then. A sum past the doubles is refused naming its cause.
    std::expected<double, BondError> cash_paid(const curves::YieldCurve& projection,
                                               const market::FixingSource* source, Date from, Date to) const;

    std::expected<market::RiskFactors, market::PricingError> risk_factors() const;
    // The note's value; one past the doubles is refused naming its cause.
    std::expected<ActiveReal, market::PricingError> npv_with(const market::PricingInputs& inputs) const;

private:
    FloatingRateBond() = default;
    // Each period's fixing: set by the builder, else stored, for the coupons
    // paid after `cut`.
    std::vector<std::optional<double>> fixings_read(const market::FixingSource* source, Date reference,
                                                    Date cut) const;
    // Why `flows` (the cashflows paid after `cut`, in order) leave the
    // doubles: a fixing whose coupon overflows, else the gearing, else the
    // terms. `what` names the figure their sum is ("the npv").
    BondError valuation_overflow(std::span<const cashflows::Cashflow> flows, const market::FixingSource* source,
                                 Date reference, Date cut, std::string_view what = "the npv") const;
    std::expected<void, BondError> compile();
    std::expected<double, BondError> turkish_frequency() const;

    indices::IborIndex index_;
    std::vector<Date> schedule_;
    std::vector<std::optional<double>> realized_;
    std::vector<Date> fixing_dates_;
    std::string instrument_id_;
    std::string currency_;
    std::optional<std::string> credit_entity_;
    double quoted_margin_ = 0.0;
    double gearing_ = 1.0;
    double face_amount_ = 100.0;
    std::optional<std::uint16_t> coupon_step_days_;
    Date issue_;
    Date maturity_;
    std::uint16_t fixing_lag_ = 0;
    std::optional<bonds::Seniority> seniority_;
    // Always built by try_from_static; optional only because a leg has no empty state.
    std::optional<cashflows::FloatingRateLeg> leg_;
};

}  // namespace zadezozad::instruments
