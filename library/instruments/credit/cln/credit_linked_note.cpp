#include "instruments/credit/cln/credit_linked_note.hpp"

#include <algorithm>

#include "instruments/credit/cds/cds_legs.hpp"

namespace zadezozad::instruments::credit {

std::expected<CreditLinkedNote, CreditError> CreditLinkedNote::standard(Date valuation, std::string reference_entity,
                                                                        std::string currency,
                                                                        std::uint32_t tenor_years, double notional,
                                                                        double coupon) {
    auto cds = CdsStatic::standard_isda(valuation, std::move(reference_entity), std::move(currency), SwapSide::Receiver,
                                        tenor_years, notional, coupon, std::nullopt);
    if (!cds) return std::unexpected(cds.error());
    return CreditLinkedNote{std::move(*cds)};
}

std::expected<NoteComponents, market::PricingError> CreditLinkedNote::components(
    const curves::YieldCurve& discount, const curves::DefaultTermStructure& survival,
    std::optional<double> market_recovery) const {
    auto r = cds.resolve_recovery(market_recovery);
    if (!r) return std::unexpected(r.error());
    auto legs = cds_legs(cds, discount, survival, *r);
    if (!legs) return std::unexpected(legs.error());
    auto s = survival_at(survival, cds.maturity_date);
    if (!s) return std::unexpected(s.error());
    // Redemption is paid at the close of maturity; from then on nothing is
    // left to receive.
    const Date valuation = discount.reference_date();
    ActiveReal redemption(0.0);
    if (cds.maturity_date > valuation) {
        redemption = ActiveReal(cds.notional) * *s * discount.discount(cds.maturity_date);
    }
    // R x notional at default: the protection leg rescaled from 1 - R to R.
    const ActiveReal recovery_leg = *r == 0.0 ? ActiveReal(0.0) : legs->protection * ActiveReal(*r / (1.0 - *r));
    return NoteComponents{legs->premium, redemption, recovery_leg};
}

std::expected<ActiveReal, market::PricingError> CreditLinkedNote::investor_pv(
    const curves::YieldCurve& discount, const curves::DefaultTermStructure& survival,
    std::optional<double> market_recovery) const {
    auto c = components(discount, survival, market_recovery);
    if (!c) return std::unexpected(c.error());
    return c->coupons + c->redemption + c->recovery;
}

std::expected<ActiveReal, market::PricingError> CreditLinkedNote::npv_with(const market::PricingInputs& inputs) const {
    if (!inputs.credit) {
        return std::unexpected(market::PricingError::keyed(market::PricingError::Kind::MissingCredit, cds.reference_entity));
    }
    auto pv = investor_pv(inputs.discount, inputs.credit->curve, inputs.credit->recovery);
    if (!pv) return pv;
    return cds.side == SwapSide::Receiver ? *pv : -*pv;
}

}  // namespace zadezozad::instruments::credit
