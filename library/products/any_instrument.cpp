#include "products/any_instrument.hpp"

#include "cashflows/overloaded.hpp"

namespace zadezozad::products {

namespace {

using instruments::BondForward;
using instruments::BondTotalReturnSwap;
using instruments::CallableBond;
using instruments::FloatingRateBond;
using instruments::ForwardRateAgreement;
using instruments::InflationLinkedBond;
using instruments::PaymentInKindBond;
using instruments::OvernightIndexedSwap;
using instruments::RateFuture;
using instruments::VanillaSwap;
using instruments::ZeroCouponSwap;

struct Refusal {
    std::string_view product;
    std::string_view use_instead;
};

// The members that are never single-curve priceable, and the call that prices them (the class's own
// method, as a caller holding the built instrument names it).
constexpr Refusal refusal(std::size_t position) {
    switch (position) {
        case 6: return {"cross-currency swap is not single-curve priceable", "CrossCurrencySwap.npv(ctx)"};
        case 11: return {"bond TRS is not single-curve priceable", "BondTotalReturnSwap.npv(ctx)"};
        case 12: return {"bond forward is not single-curve priceable", "BondForward.npv(ctx)"};
        case 16:
            return {"an inflation-linked bond is not single-curve priceable",
                    "InflationLinkedBond.npv(ctx) with an inflation curve pinned via pin_inflation"};
        case 17:
            return {"a bond option is not single-curve priceable",
                    "BondOption.npv(ctx) with a surface pinned via pin_bond_yield_vols"};
        case 18:
            return {"a swaption is not single-curve priceable",
                    "EuropeanSwaption.npv(ctx) with a pinned swaption vol surface"};
        case 19:
            return {"a bermudan swaption is not single-curve priceable",
                    "BermudanSwaption.npv(ctx, steps_per_year) with pinned Hull-White parameters"};
        default:
            return {"this instrument has not joined the instrument family", "its own pricing"};
    }
}

market::PricingError refused_at(std::size_t position) {
    const Refusal r = refusal(position);
    return market::PricingError::unsupported(r.product, r.use_instead);
}

template <std::size_t Position>
market::PricingError refused(const PendingMember<Position>&) {
    return refused_at(Position);
}
// Cross-currency swaps and swaptions price in the whole context, never on
// single-curve inputs.
market::PricingError refused(const instruments::CrossCurrencySwap&) { return refused_at(6); }
market::PricingError refused(const instruments::EuropeanSwaption&) { return refused_at(18); }
market::PricingError refused(const instruments::BermudanSwaption&) { return refused_at(19); }
// Bond TRS and forwards price by their own context valuation.
market::PricingError refused(const instruments::BondTotalReturnSwap&) { return refused_at(11); }
market::PricingError refused(const instruments::BondForward&) { return refused_at(12); }
// A linker needs its inflation curve: it values in the whole context.
market::PricingError refused(const InflationLinkedBond&) { return refused_at(16); }
// A bond option reads the bond yield-vol surface: it values in the whole context.
market::PricingError refused(const instruments::BondOption&) { return refused_at(17); }

}  // namespace

std::string_view AnyInstrument::currency() const {
    return std::visit(cashflows::Overloaded{
                          [](const OvernightIndexedSwap& s) -> std::string_view { return s.currency; },
                          [](const VanillaSwap& s) -> std::string_view { return s.currency; },
                          [](const ZeroCouponSwap& s) -> std::string_view { return s.currency; },
                          [](const ForwardRateAgreement& f) -> std::string_view { return f.currency; },
                          [](const RateFuture& f) -> std::string_view { return f.currency; },
                          [](const instruments::EuropeanSwaption& o) { return o.underlying().currency(); },
                          [](const instruments::BermudanSwaption& o) { return o.underlying().currency(); },
                          [](const instruments::CrossCurrencySwap& s) -> std::string_view { return s.pay_ccy(); },
                          [](const CallableBond& b) -> std::string_view { return b.bond().currency(); },
                          [](const FloatingRateBond& b) -> std::string_view { return b.currency(); },
                          [](const PaymentInKindBond& b) -> std::string_view { return b.currency(); },
                          [](const InflationLinkedBond& b) -> std::string_view { return b.currency(); },
                          [](const instruments::BondOption& o) -> std::string_view { return o.bond().currency(); },
                          [](const BondTotalReturnSwap& t) -> std::string_view { return t.funding_ccy(); },
                          [](const BondForward& f) -> std::string_view { return f.bond.currency(); },
                          [](const auto& m) -> std::string_view {
                              if constexpr (requires { m.contract(); }) return m.contract().currency;  // credit
                              return {};
                          },
                      },
                      member_);
}

Date AnyInstrument::maturity_date() const {
    return std::visit(cashflows::Overloaded{
                          [](const OvernightIndexedSwap& s) { return s.maturity; },
                          [](const VanillaSwap& s) { return s.maturity; },
                          [](const ZeroCouponSwap& s) { return s.end(); },
                          [](const ForwardRateAgreement& f) { return f.end; },
                          [](const RateFuture& f) { return f.end; },
                          [](const instruments::EuropeanSwaption& o) { return instruments::maturity_of(o.underlying()); },
                          [](const instruments::BermudanSwaption& o) { return instruments::maturity_of(o.underlying()); },
                          [](const instruments::CrossCurrencySwap& s) { return s.maturity_date(); },
                          [](const CallableBond& b) { return b.bond().maturity(); },
                          [](const FloatingRateBond& b) { return b.maturity(); },
                          [](const PaymentInKindBond& b) { return b.maturity(); },
                          [](const InflationLinkedBond& b) { return b.maturity(); },
                          [](const instruments::BondOption& o) { return o.expiry(); },
                          [](const BondTotalReturnSwap& t) { return t.maturity_date(); },
                          [](const BondForward& f) { return f.fwd_date; },
                          [](const auto& m) {
                              if constexpr (requires { m.contract(); }) return m.contract().maturity_date;  // credit
                              return Date();
                          },
                      },
                      member_);
}

std::span<const Date> AnyInstrument::float_schedule() const {
    return std::visit(cashflows::Overloaded{
                          [](const OvernightIndexedSwap& s) { return std::span<const Date>(s.legs.float_dates()); },
                          [](const VanillaSwap& s) { return std::span<const Date>(s.legs.float_dates()); },
                          [](const instruments::CrossCurrencySwap& s) { return std::span<const Date>(s.pay_schedule()); },
                          [](const FloatingRateBond& b) { return std::span<const Date>(b.schedule()); },
                          [](const PaymentInKindBond& b) { return std::span<const Date>(b.schedule()); },
                          [](const BondTotalReturnSwap& t) { return std::span<const Date>(t.terms().schedule); },
                          [](const auto&) { return std::span<const Date>(); },
                      },
                      member_);
}

std::expected<market::RiskFactors, market::PricingError> AnyInstrument::risk_factors() const {
    return std::visit(
        [](const auto& member) -> std::expected<market::RiskFactors, market::PricingError> {
            if constexpr (requires { member.risk_factors(); }) {
                return member.risk_factors();
            } else {
                return std::unexpected(refused(member));
            }
        },
        member_);
}

std::expected<ActiveReal, market::PricingError> AnyInstrument::npv_with(const market::PricingInputs& inputs) const {
    return std::visit(
        [&](const auto& member) -> std::expected<ActiveReal, market::PricingError> {
            if constexpr (requires { member.npv_with(inputs); }) {
                return member.npv_with(inputs);
            } else {
                return std::unexpected(refused(member));
            }
        },
        member_);
}

}  // namespace zadezozad::products
