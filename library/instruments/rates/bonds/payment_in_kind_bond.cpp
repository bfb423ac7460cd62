#include "instruments/rates/bonds/payment_in_kind_bond.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "cashflows/leg_valuation.hpp"
#include "core/debug_f64.hpp"
#include "core/number_text.hpp"
#include "instruments/rates/bonds/bond_functions.hpp"
#include "instruments/rates/bonds/discounting_overflow.hpp"
#include "statics/bonds/calc_method_error.hpp"
#include "statics/bonds/coupon_schedule.hpp"

namespace zadezozad::instruments {

namespace {

BondError refusal(const std::string& id, std::string_view declaration) {
    return BondError::calc_method(
        bonds::CalcMethodError::unsupported_declaration(id, std::string(declaration)).display());
}

}  // namespace

std::expected<PaymentInKindBond, BondError> PaymentInKindBond::try_from_static(const bonds::BondStatic& s) {
    if (!s.pays_in_kind) return std::unexpected(refusal(s.instrument_id, "cash-coupon static routed to the PIK materialiser"));
    if (s.credit_entity) {
        return std::unexpected(refusal(s.instrument_id,
                                       "payment-in-kind with a credit entity (the defaulted claim is the accreted "
                                       "face, which recovery cannot yet express)"));
    }
    if (!s.call_put_schedule.empty()) {
        return std::unexpected(refusal(s.instrument_id, "payment-in-kind with a call/put schedule"));
    }
    // The face capitalises on dates generated from the frequency; a stated
    // schedule or a day-step chain would be another instrument's dates.
    if (s.schedule_override) {
        return std::unexpected(refusal(s.instrument_id, "payment-in-kind with an explicit schedule (schedule_override)"));
    }
    if (s.coupon_step_days) {
        return std::unexpected(refusal(s.instrument_id, "payment-in-kind with a day-step coupon chain (coupon_step_days)"));
    }
    if (auto face = check_face_amount("bond " + s.instrument_id, s.face_amount, true); !face) {
        return std::unexpected(face.error());
    }
    // Capitalisation dates on the calendar where every day is a business day,
    // on the static's own cycle: a note rolling on month ends capitalises on
    // them, and its stub is measured against them, as a cash-coupon bond's.
    auto host = FixedRateBond::create(s.currency, s.issue, s.maturity, s.coupon_rate, s.payment_frequency,
                                      s.day_count, 100.0);
    if (host && s.end_of_month) host = host->with_end_of_month(true);
    if (!host) return std::unexpected(host.error());
    PaymentInKindBond bond(std::move(*host));
    bond.instrument_id_ = s.instrument_id;
    bond.currency_ = s.currency;
    bond.schedule_ = bond.host_.schedule();
    bond.face_amount_ = s.face_amount;
    bond.issue_ = s.issue;
    bond.maturity_ = s.maturity;
    bond.frequency_ = s.payment_frequency;
    bond.day_count_ = s.day_count;
    bond.seniority_ = s.seniority;
    bond.accretion_.rate = s.coupon_rate;
    const std::vector<double>& taus = bond.host_.coupon_fractions();
    double accreted = s.face_amount;
    for (std::size_t i = 0; i + 1 < bond.schedule_.size(); ++i) {
        const double factor = 1.0 + s.coupon_rate * taus[i];
        accreted *= factor;
        // Every price divides by the accretion factor and every value scales
        // the face by it, so a step that zeroes the face or an accretion that
        // leaves the doubles is refused here, naming the coupon that drove it.
        if (!(factor > 0.0) || !std::isfinite(accreted) || !std::isfinite(factor)) {
            return std::unexpected(BondError::invalid(
                "bond " + s.instrument_id,
                fmt::format("coupon rate {} accretes the face {} to {} by {}: the PIK accretion must stay positive "
                            "and finite",
                            core::debug_f64(s.coupon_rate), core::debug_f64(s.face_amount),
                            core::debug_f64(accreted), bond.schedule_[i + 1].to_string())));
        }
        bond.accretion_.dates.push_back(bond.schedule_[i + 1]);
        bond.accretion_.factors.push_back(factor);
        bond.accretion_.year_fractions.push_back(taus[i]);
    }
    bond.par_cashflows_ = {{s.maturity, ActiveReal(s.face_amount)}};
    // Capitalised on nominal dates; the accreted face is paid on a business
    // day of the currency's settlement centre.
    bond.redemption_paid_ = bonds::settlement_centre_calendar(s.currency)
                                ->adjust(s.maturity, time::BusinessDayConvention::Following)
                                .value_or(s.maturity);
    return bond;
}

PaymentInKindBond PaymentInKindBond::with_face(double face) const {
    PaymentInKindBond copy(*this);
    copy.face_amount_ = face;
    copy.par_cashflows_ = {{maturity_, ActiveReal(face)}};
    return copy;
}

std::vector<CapitalisationEvent> PaymentInKindBond::capitalisations() const {
    const std::size_t n =
        std::min({accretion_.dates.size(), accretion_.factors.size(), accretion_.year_fractions.size()});
    std::vector<CapitalisationEvent> events;
    events.reserve(n);
    double face = face_amount_;
    for (std::size_t i = 0; i < n; ++i) {
        const double after = face * accretion_.factors[i];
        events.push_back({accretion_.rate, accretion_.year_fractions[i], face, after, accretion_.dates[i]});
        face = after;
    }
    return events;
}

std::expected<double, BondError> PaymentInKindBond::dirty_price_on_par_face(Date settlement,
                                                                            time::Compounding compounding,
                                                                            double y) const {
    const double t = day_count_.year_fraction(settlement, maturity_);
    const double terminal = accretion_factor(maturity_);
    // One flow, the accreted face at maturity, priced as every bond's yield flows are.
    const std::vector<YieldFlow> flow{{t, 1.0}};
    const double df = t > 0.0 ? bond_functions::price_at(flow, y, compounding, frequency_.periods_per_year()) : 1.0;
    if (!std::isfinite(y) || !std::isfinite(df) || df <= 0.0) {
        return std::unexpected(BondError::invalid(
            "bond " + instrument_id_,
            fmt::format("yield {} gives no positive discount factor to maturity under {} compounding",
                        core::plain_decimal(y), compounding.code())));
    }
    const double dirty = 100.0 * terminal * df;
    if (auto checked = check_finite_value("bond " + instrument_id_,
                                          fmt::format("dirty price at yield {}", core::debug_f64(y)), dirty);
        !checked) {
        return std::unexpected(checked.error());
    }
    return dirty;
}

std::expected<double, BondError> PaymentInKindBond::ytm_from_par_face(Date settlement, time::Compounding compounding,
                                                                      double dirty) const {
    const double t = day_count_.year_fraction(settlement, maturity_);
    if (t <= 0.0) return 0.0;
    if (!std::isfinite(dirty) || dirty <= 0.0) {
        return std::unexpected(BondError::invalid(
            "bond " + instrument_id_, fmt::format("dirty price {} must be positive and finite to have a yield",
                                                  core::plain_decimal(dirty))));
    }
    const double x = (dirty / 100.0) / accretion_factor(maturity_);
    double y = 0.0;
    if (compounding == time::Compounding::Simple) {
        y = (1.0 / x - 1.0) / t;
    } else if (compounding == time::Compounding::Continuous) {
        y = -std::log(x) / t;
    } else {
        const double m = frequency_.periods_per_year();
        y = m * (std::exp(std::log(x) * (-1.0 / (t * m))) - 1.0);
    }
    if (!std::isfinite(y)) {
        return std::unexpected(BondError::invalid(
            "bond " + instrument_id_,
            fmt::format("dirty price {} has no finite yield", core::plain_decimal(dirty))));
    }
    return y;
}

double PaymentInKindBond::accrued_on_accreted_face(Date settlement) const {
    if (schedule_.size() < 2 || settlement < schedule_.front() || settlement >= schedule_.back()) return 0.0;
    // The host carries the coupon on a face of 100 and no ex-dividend rule.
    return host_.accrued_amount(settlement);
}

namespace {

// A price on one face carried to the other by the accretion factor `factor`
// (multiplied when `to_par`, divided otherwise).
std::expected<double, BondError> rebased(std::string_view bond, std::string_view given, double price, double factor,
                                         bool to_par) {
    if (!std::isfinite(price)) {
        return std::unexpected(
            BondError::invalid(bond, fmt::format("{} {} is not finite", given, core::debug_f64(price))));
    }
    const double result = to_par ? price * factor : price / factor;
    if (auto checked = check_finite_value(bond, to_par ? "price on par face" : "price on accreted face", result);
        !checked) {
        return std::unexpected(checked.error());
    }
    return result;
}

}  // namespace

std::expected<double, BondError> PaymentInKindBond::to_par_basis(double on_accreted_face, Date settlement) const {
    return rebased("bond " + instrument_id_, "on_accreted_face", on_accreted_face, accretion_factor(settlement), true);
}

std::expected<double, BondError> PaymentInKindBond::to_accreted_basis(double on_par_face, Date settlement) const {
    return rebased("bond " + instrument_id_, "on_par_face", on_par_face, accretion_factor(settlement), false);
}

std::expected<double, BondError> PaymentInKindBond::clean_price_on_par_face(double y, Date settlement,
                                                                            time::Compounding compounding) const {
    auto dirty = dirty_price_on_par_face(settlement, compounding, y);
    if (!dirty) return dirty;
    return *dirty - accrued_on_accreted_face(settlement) * accretion_factor(settlement);
}

std::expected<double, BondError> PaymentInKindBond::dirty_price_on_accreted_face(double y, Date settlement,
                                                                                 time::Compounding compounding) const {
    auto dirty = dirty_price_on_par_face(settlement, compounding, y);
    if (!dirty) return dirty;
    return *dirty / accretion_factor(settlement);
}

std::expected<double, BondError> PaymentInKindBond::clean_price_on_accreted_face(double y, Date settlement,
                                                                                 time::Compounding compounding) const {
    auto dirty = dirty_price_on_par_face(settlement, compounding, y);
    if (!dirty) return dirty;
    return *dirty / accretion_factor(settlement) - accrued_on_accreted_face(settlement);
}

std::expected<double, BondError> PaymentInKindBond::ytm_from_accreted_face(double dirty, Date settlement,
                                                                           time::Compounding compounding) const {
    return ytm_from_par_face(settlement, compounding, dirty * accretion_factor(settlement));
}

std::expected<market::RiskFactors, market::PricingError> PaymentInKindBond::risk_factors() const {
    market::RiskFactors factors{recipes::CollateralSpec::cash(currency_), std::nullopt, std::nullopt, std::nullopt};
    if (!instrument_id_.empty()) factors.security_id = instrument_id_;
    return factors;
}

std::vector<cashflows::Cashflow> PaymentInKindBond::dated_flows() const {
    auto accreted = accretion::accrete_flows(std::span<const cashflows::Cashflow>(par_cashflows_), accretion_,
                                             FinalFlowRule::Accrete);
    for (cashflows::Cashflow& flow : accreted) flow.date = redemption_paid_;
    return accreted;
}

std::expected<ActiveReal, market::PricingError> PaymentInKindBond::npv_with(const market::PricingInputs& inputs) const {
    const std::vector<cashflows::Cashflow> accreted = dated_flows();
    const Date as_of = inputs.discount.reference_date();
    const ActiveReal value = cashflows::primitives::discounted_sum_as_of(accreted, inputs.discount, as_of);
    if (std::isfinite(value.value())) return value;
    // A booked face times the accretion can still pass the largest double.
    if (auto checked = check_discounted_value("bond " + instrument_id_,
                                              fmt::format("npv of the accreted face {} x {}",
                                                          core::debug_f64(face_amount_),
                                                          core::debug_f64(accretion_factor(maturity_))),
                                              value.value(), accreted, inputs.discount, as_of);
        !checked) {
        return std::unexpected(market::PricingError::instrument_undefined(checked.error().display()));
    }
    return value;
}

}  // namespace zadezozad::instruments
