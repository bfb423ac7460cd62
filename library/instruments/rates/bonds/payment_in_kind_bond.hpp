#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "cashflows/cashflow.hpp"
#include "instruments/rates/bonds/accretion.hpp"
#include "instruments/rates/bonds/bond_error.hpp"
#include "instruments/rates/bonds/fixed_rate_bond.hpp"
#include "market/pricing_error.hpp"
#include "market/pricing_inputs.hpp"
#include "market/risk_factors.hpp"
#include "statics/bonds/bond_static.hpp"
#include "statics/time/compounding.hpp"

namespace zadezozad::instruments {

// One capitalisation of a payment-in-kind bond.
struct CapitalisationEvent {
    double rate = 0.0;
    double year_fraction = 0.0;
    double face_before = 0.0;
    double face_after = 0.0;
    Date date;
};

// A bond whose coupons capitalise into principal on their coupon dates: the
// holder receives one accreted flow at maturity. Prices name their basis,
// per 100 of par (issue) face or of accreted (current) face; the two differ
// by the accretion factor A(settlement).
class PaymentInKindBond {
public:
    static std::expected<PaymentInKindBond, BondError> try_from_static(const bonds::BondStatic& bond);

    const std::string& instrument_id() const { return instrument_id_; }
    const std::string& currency() const { return currency_; }
    const std::vector<Date>& schedule() const { return schedule_; }
    const ContractualAccretion& accretion() const { return accretion_; }
    double coupon_rate() const { return accretion_.rate; }
    double face_amount() const { return face_amount_; }
    Date issue() const { return issue_; }
    Date maturity() const { return maturity_; }
    time::Frequency frequency() const { return frequency_; }
    time::DayCountFraction day_count() const { return day_count_; }
    const std::optional<bonds::Seniority>& seniority() const { return seniority_; }

    // The par face as one flow at maturity.
    const std::vector<cashflows::Cashflow>& par_cashflows() const { return par_cashflows_; }
    // The par flows accreted, each paid with the redemption: what the value
    // discounts and the cash a holder receives.
    std::vector<cashflows::Cashflow> dated_flows() const;
    // A `copy` of the bond with another par face (a booked position's size).
    PaymentInKindBond with_face(double face) const;

    double accretion_factor(Date date) const { return accretion_.factor_at(date); }
    double current_face(Date date) const { return face_amount_ * accretion_factor(date); }
    std::vector<CapitalisationEvent> capitalisations() const;

    // Per 100 of par face: 100 x A(maturity) discounted at the yield; a yield
    // whose discount factor is not a positive finite number is refused.
    std::expected<double, BondError> dirty_price_on_par_face(Date settlement, time::Compounding compounding,
                                                             double yield) const;
    // Closed form; 0 on or after maturity. The price must be positive and finite.
    std::expected<double, BondError> ytm_from_par_face(Date settlement, time::Compounding compounding,
                                                       double dirty_price) const;
    // Accrued since the last capitalisation per 100 of accreted face; no ex rule.
    double accrued_on_accreted_face(Date settlement) const;

    // A price re-expressed on the other face: a price that is not finite, or
    // one the accretion factor carries past the doubles, is refused by name.
    std::expected<double, BondError> to_par_basis(double on_accreted_face, Date settlement) const;
    std::expected<double, BondError> to_accreted_basis(double on_par_face, Date settlement) const;
    double accrued_on_par_face(Date settlement) const {
        return accrued_on_accreted_face(settlement) * accretion_factor(settlement);
    }
    std::expected<double, BondError> clean_price_on_par_face(double yield, Date settlement,
                                                             time::Compounding compounding) const;
    std::expected<double, BondError> dirty_price_on_accreted_face(double yield, Date settlement,
                                                                  time::Compounding compounding) const;
    std::expected<double, BondError> clean_price_on_accreted_face(double yield, Date settlement,
                                                                  time::Compounding compounding) const;
    std::expected<double, BondError> ytm_from_accreted_face(double dirty_price, Date settlement,
                                                            time::Compounding compounding) const;

    std::expected<market::RiskFactors, market::PricingError> risk_factors() const;
    // face x A(maturity), discounted; nothing once maturity is on or before the curve date.
    std::expected<ActiveReal, market::PricingError> npv_with(const market::PricingInputs& inputs) const;

private:
    PaymentInKindBond(FixedRateBond host) : host_(std::move(host)) {}

    // The coupon schedule and its accrued interest (the bond's coupon on a
    // face of 100, no ex rule) come from a fixed-rate host.
    FixedRateBond host_;
    std::string instrument_id_;
    std::string currency_;
    std::vector<Date> schedule_;
    ContractualAccretion accretion_;
    double face_amount_ = 100.0;
    Date issue_;
    Date maturity_;
    Date redemption_paid_;  // the maturity, else the next business day
    time::Frequency frequency_ = time::Frequency::Annual;
    time::DayCountFraction day_count_ = time::DayCountFraction::Act360;
    std::optional<bonds::Seniority> seniority_;
    std::vector<cashflows::Cashflow> par_cashflows_;
};

}  // namespace zadezozad::instruments
