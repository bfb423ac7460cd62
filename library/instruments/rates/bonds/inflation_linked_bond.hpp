#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cashflows/cashflow.hpp"
#include "curves/inflation/inflation_curve.hpp"
#include "curves/yield_curve.hpp"
#include "instruments/rates/bonds/accretion.hpp"
#include "instruments/rates/bonds/bond_error.hpp"
#include "instruments/rates/bonds/fixed_rate_bond.hpp"
#include "market/fixing_store.hpp"
#include "market/market_context.hpp"
#include "market/pricing_error.hpp"
#include "statics/bonds/bond_static.hpp"
#include "statics/bonds/linker_convention.hpp"

namespace zadezozad::instruments {

// A bond paying a fixed real coupon on a face indexed to a price index: every
// flow is scaled by the reference index at its date over the base index. The
// reference index reads month-first prints, else the inflation curve, and
// interpolates by day of month where the market does (TIPS, RRB, gilts on a
// lag under 8 months). Its real twin, a fixed-rate bond on the real coupon with
// face 100 and the street yield convention, carries the schedule, the real
// accrued and the ex-dividend rule (business days on the settlement centre).
class InflationLinkedBond {
public:
    static std::expected<InflationLinkedBond, BondError> try_from_static(const bonds::InflationBondStatic& bond);

    const std::optional<std::string>& instrument_id() const { return instrument_id_; }
    const std::string& currency() const { return currency_; }
    const std::string& index() const { return index_; }
    double base_index() const { return base_index_; }
    double real_coupon() const { return real_coupon_; }
    double face_amount() const { return face_amount_; }
    Date issue() const { return issue_; }
    Date maturity() const { return maturity_; }
    std::uint32_t indexation_lag_months() const { return lag_months_; }
    bonds::IndexationStyle indexation_style() const { return style_; }
    bool redemption_floor() const { return floor_; }
    const std::optional<std::uint16_t>& calc_type() const { return calc_type_; }
    const std::optional<bonds::LinkerConvention>& linker_convention() const { return convention_; }
    const std::optional<std::string>& credit_entity() const { return credit_entity_; }
    const std::optional<bonds::ExDivRule>& ex_div() const { return ex_div_; }
    const std::vector<Date>& schedule() const { return twin_.schedule(); }
    time::DayCountFraction day_count() const { return twin_.day_count(); }
    time::Frequency frequency() const { return twin_.payment_frequency(); }

    // Coupons of every period from issue on the face, then the face at maturity.
    const std::vector<cashflows::Cashflow>& compiled_real_cashflows() const { return real_flows_; }
    const FixedRateBond& real_twin() const { return twin_; }
    // A copy with another face (a booked position's size).
    InflationLinkedBond with_face(double face) const;
    // The position of a trade settling on `settlement`: the flows a buyer
    // settling that day receives, kept by every later copy.
    InflationLinkedBond held_from(Date settlement) const;

    std::optional<Date> forgone_coupon_date(Date settlement) const;
    bool is_ex_div(Date settlement) const { return forgone_coupon_date(settlement).has_value(); }
    // Real accrued per 100 of face, unindexed; negative inside the ex window.
    double real_accrued(Date settlement) const;

    // The series the index's prints are stored under (its canonical key).
    const std::string& fixing_key() const { return fixing_key_; }
    // Whether the reference index interpolates by day of month.
    bool interpolates() const;
    // The index months (month-first dates) that begin before `as_of` and
    // that a valuation on it, or on a later date, may read, in ascending
    // order: those the flows still to be paid observe and, where the face is
    // indexed on default, those it observes on `as_of` and the later months
    // that have ended by then.
    std::vector<Date> observed_months(Date as_of) const;
    // Whether a default loses the face indexed as a flow paid that day (a
    // credit-risky capital-indexed bond): a valuation then reads the months
    // the valuation date observes.
    bool indexes_face_on_default() const;
    // The index level observed for `date`, unrounded: the lagged month's
    // print (stored on its first day) else the curve, interpolated or not
    // by `interpolate`.
    ActiveReal reference_index(Date date, bool interpolate, const curves::InflationCurve& curve,
                               const market::FixingStore* fixings) const;
    // The first month the observation of `date` reads whose print is due
    // (before the curve's base month, or inside the published history) and
    // not stored: a valuation refuses it unless past resets may be projected.
    std::optional<Date> unpublished_month(Date date, bool interpolate, const curves::InflationCurve& curve,
                                          const market::FixingStore* fixings) const;
    // The refusal of a valuation as of `as_of` that reads such a month: a
    // past reset the store lacks, or a month still to come that the curve
    // does not reach.
    market::PricingError unpublished_error(Date month, const curves::InflationCurve& curve,
                                           const market::FixingStore* fixings, Date as_of) const;
    // The index ratio of every compiled real flow, in flow order.
    std::vector<ActiveReal> flow_ratios(const curves::InflationCurve& curve, const market::FixingStore* fixings) const;

    // Every flow indexed on the context's inflation curve of the index,
    // prints first, dated when it is paid: what the value discounts and an
    // explain window receives. A flow paid after `paid_after` whose month is
    // neither printed nor on the curve is refused.
    std::expected<std::vector<cashflows::Cashflow>, market::PricingError> dated_flows(
        const market::MarketContext& ctx, Date paid_after) const;
    // Value in currency units: discount (with the security's spread), the
    // dated flows, survival weighting with a credit entity. Flows paid on or
    // before the curve date are paid and count nothing.
    std::expected<ActiveReal, market::PricingError> npv(const market::MarketContext& ctx) const;

private:
    explicit InflationLinkedBond(FixedRateBond twin) : twin_(std::move(twin)) {}
    // The value of `flows` discounted on `discount` from `from`, refused once
    // it leaves the doubles: naming the discount factor that overflows when
    // the flows sum to a finite amount, else the terms.
    std::expected<ActiveReal, market::PricingError> finite_npv(ActiveReal value,
                                                               std::span<const cashflows::Cashflow> flows,
                                                               const curves::YieldCurve& discount, Date from) const;
    // Drops the real flows (and their observations) the holder does not receive.
    void keep_held_flows();

    // Where a date observes the index: its lagged month, the month after and
    // the day-of-month weight between them. Compiled once per real flow.
    struct Observation {
        Date first;
        Date second;
        double weight = 0.0;
    };
    Observation observation_of(Date date, bool interpolate) const;
    ActiveReal level_at(const Observation& observed, const curves::InflationCurve& curve,
                        const market::FixingStore* fixings) const;
    template <class Prints>
    ActiveReal level_with(const Observation& observed, const curves::InflationCurve& curve,
                          const Prints& prints) const;
    template <class Prints>
    std::optional<Date> unpublished_with(const Observation& observed, const curves::InflationCurve& curve,
                                         const Prints& prints) const;

    FixedRateBond twin_;
    std::optional<std::string> instrument_id_;
    std::string currency_;
    std::string index_;
    std::optional<std::string> credit_entity_;
    double base_index_ = 0.0;
    double real_coupon_ = 0.0;
    double face_amount_ = 100.0;
    std::optional<std::uint16_t> calc_type_;
    std::optional<bonds::ExDivRule> ex_div_;
    Date issue_;
    Date maturity_;
    std::uint32_t lag_months_ = 0;
    bonds::IndexationStyle style_ = bonds::IndexationStyle::CapitalIndexed;
    bool floor_ = false;
    std::optional<bonds::LinkerConvention> convention_;
    std::optional<bonds::Seniority> seniority_;
    std::string fixing_key_;
    std::vector<cashflows::Cashflow> real_flows_;
    std::vector<Observation> observations_;  // one per real flow
    std::optional<Date> holder_settlement_;
};

// The accretion ratio of a linker: reference index over base index.
struct IndexRatio {
    const InflationLinkedBond& bond;
    const curves::InflationCurve& curve;
    const market::FixingStore* fixings;

    ActiveReal ratio_at(Date date) const {
        return bond.reference_index(date, bond.interpolates(), curve, fixings) * ActiveReal(1.0 / bond.base_index());
    }
};

}  // namespace zadezozad::instruments
