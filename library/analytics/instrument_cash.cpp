/*
 * Works out the cash an instrument pays over a date window, with the rule picked by its concrete
 * type. instrument_cash visits the instrument's variant: types that need resolved curves and
 * fixings run inside with_inputs, the credit types combine premiums with a pending settlement, and
 * the rest supply flows or an amount themselves. A type without a rule gives an empty optional,
 * which callers must keep apart from a cash amount of zero.
 */
#include "analytics/instrument_cash.hpp"

#include <span>
#include <type_traits>
#include <variant>

#include "analytics/instrument_risk.hpp"
#include "analytics/valuable.hpp"
#include "cashflows/any_cashflow.hpp"
#include "instruments/credit/cds/cds_legs.hpp"
#include "market/recording_fixing_source.hpp"

namespace zadezozad::analytics {

namespace {

using Cash = std::expected<std::optional<double>, PositionError>;

// Open at the start and closed at the end, so adjoining windows count a flow once: a flow on 2
// March belongs to the window from 1 to 2 March, not to the one from 2 to 3 March.
struct Window {
    Date from;
    Date to;
    bool holds(Date d) const { return from < d && d <= to; }
    double sum(std::span<const cashflows::Cashflow> flows) const {
        double cash = 0.0;
        for (const auto& flow : flows) {
            if (holds(flow.date)) cash += flow.amount.value();
        }
        return cash;
    }
};

// The inputs the context's own valuation hands the instrument, with a
// recording fixing source: a reset already past without a stored fixing is
// refused, never projected off a curve that starts after it.
template <class Instrument, class Fn>
Cash with_inputs(const Instrument& instrument, const market::MarketContext& ctx, Fn&& fn) {
    auto factors = instrument.risk_factors();
    if (!factors) return std::unexpected(PositionError::pricing(std::move(factors.error())));
    auto resolved = ctx.resolve_inputs(*factors);
    if (!resolved) return std::unexpected(PositionError::pricing(std::move(resolved.error())));
    // The discount curve's reference date, not the window's start, is what the source is given to
    // tell past resets from future ones.
    market::RecordingFixingSource source(*ctx.fixings, resolved->discount->reference_date());
    std::expected<double, PositionError> cash = fn(resolved->inputs(source));
    if (!cash) return std::unexpected(std::move(cash.error()));
    // This has to follow the call to fn, because the source notes misses only while the cash is
    // being computed. An error from fn itself is returned ahead of a miss.
    if (!ctx.allow_projected_past_resets) {
        if (auto miss = source.take_first_past_miss()) {
            return std::unexpected(PositionError::pricing(miss->error()));
        }
    }
    return std::optional<double>{*cash};
}

// Fixed flows at the struck rate and floating coupons on their fixings.
template <class Swap>
std::expected<double, PositionError> swap_cash(const Swap& swap, const market::PricingInputs& in, Window w) {
    const auto& legs = swap.legs;
    const double s = instruments::sign(legs.side());
    double rate = 0.0;
    // A swap without a struck rate takes the par rate of the same curves and fixings, so its fixed
    // cash moves with the market; a par rate that cannot be solved fails the whole amount.
    if (legs.fixed_rate()) {
        rate = *legs.fixed_rate();
    } else {
        auto par = legs.par_rate(in.discount, in.projection, &in.fixings);
        if (!par) return std::unexpected(PositionError::pricing(instruments::pricing_error(par.error())));
        rate = par->value();
    }
    // Without a projection curve of its own the swap projects off the discount curve.
    const curves::YieldCurve* projection = in.projection != nullptr ? in.projection : &in.discount;
    double cash = 0.0;
    for (const auto& flow : legs.fixed().cashflows()) {
        // The fixed flows are stored per unit of rate: with s = 1, a rate of 0.03 and a flow of
        // 500,000, the cash is -15,000. Floating coupons below carry the opposite sign.
        if (w.holds(flow.date)) cash += -s * rate * flow.amount.value();
    }
    for (const auto& item : legs.floating().coupons().items()) {
        if (w.holds(cashflows::payment_date(item))) cash += s * cashflows::amount(item, projection, &in.fixings).value();
    }
    return cash;
}

// Premiums as the value stops counting them, and the upfront with the
// accrued rebate on the cash settlement date, per unit of `scale` notional,
// from the buyer's side.
double cds_buyer_cash(const instruments::credit::CdsStatic& cds, Window w, double premium_scale,
                      double upfront_scale, double upfront) {
    // Premiums are negative because the buyer pays them. The premium and upfront scales are
    // separate factors on the notional, so a tranche can pass its width for both.
    double cash = -cds.spread.value() * cds.notional * premium_scale *
                  instruments::credit::premium_fraction_paid(cds, w.from, w.to);
    // The settlement is looked up as of the window's start, so only the upper end is tested here.
    if (const auto settlement = instruments::credit::pending_settlement(cds, w.from);
        settlement && settlement->date <= w.to) {
        // On a notional of 10,000,000 with spread 0.01, rebate 0.1, upfront 0.02 and both scales
        // 1, the buyer gets 10,000 back and pays 200,000, a net -190,000.
        cash += cds.spread.value() * settlement->rebate * cds.notional * premium_scale -
                upfront * cds.notional * upfront_scale;
    }
    return cash;
}

// Turns an amount seen by the buyer into the holder's: a payer keeps its sign and the other side
// has it reversed.
double buyer_sign(const instruments::credit::CdsStatic& cds) {
    return cds.side == instruments::SwapSide::Payer ? 1.0 : -1.0;
}

// The swap works from the whole context instead of one resolved set of inputs, so it does not go
// through with_inputs; its error is translated by position_error.
Cash xccy_cash(const instruments::CrossCurrencySwap& swap, const market::MarketContext& ctx, Window w) {
    auto cash = swap.cash_paid(ctx, w.from, w.to);
    if (!cash) return std::unexpected(position_error(cash.error()));
    return std::optional<double>{cash->value()};
}

}  // namespace

Cash instrument_cash(const products::AnyInstrument& instrument, const market::MarketContext& ctx, Date from,
                     Date to) {
    const Window w{from, to};
    using namespace instruments;
    using namespace instruments::credit;
    return std::visit(
        [&](const auto& member) -> Cash {
            using M = std::decay_t<decltype(member)>;
            if constexpr (std::is_same_v<M, OvernightIndexedSwap> || std::is_same_v<M, VanillaSwap>) {
                return with_inputs(member, ctx, [&](const market::PricingInputs& in) { return swap_cash(member, in, w); });
            } else if constexpr (std::is_same_v<M, ZeroCouponSwap>) {
                return with_inputs(member, ctx, [&](const market::PricingInputs& in) -> std::expected<double, PositionError> {
                    auto flows = member.cashflows(in.discount, in.projection, &in.fixings);
                    if (!flows) return std::unexpected(PositionError::pricing(pricing_error(flows.error())));
                    return w.sum(*flows);
                });
            } else if constexpr (std::is_same_v<M, ForwardRateAgreement>) {
                // Tested before any inputs are resolved, so an agreement that settles outside the
                // window returns zero even when its curves or fixings are unavailable. The
                // settlement amount falls on the start date.
                if (!w.holds(member.start)) return std::optional<double>{0.0};
                return with_inputs(member, ctx, [&](const market::PricingInputs& in) -> std::expected<double, PositionError> {
                    const curves::YieldCurve* projection = in.projection != nullptr ? in.projection : &in.discount;
                    return member.settlement_with(projection, &in.fixings).value();
                });
            } else if constexpr (std::is_same_v<M, CrossCurrencySwap>) {
                return xccy_cash(member, ctx, w);
            } else if constexpr (std::is_same_v<M, CdsStatic>) {
                return std::optional<double>{buyer_sign(member) * cds_buyer_cash(member, w, 1.0, 1.0, member.upfront)};
            } else if constexpr (std::is_same_v<M, IndexCdsStatic>) {
                // The index factor scales premiums, rebate and upfront alike: a factor of 0.96
                // turns 100,000 into 96,000.
                return std::optional<double>{member.index_factor * buyer_sign(member.cds) *
                                             cds_buyer_cash(member.cds, w, 1.0, 1.0, member.cds.upfront)};
            } else if constexpr (std::is_same_v<M, CdoTranche>) {
                // Premiums on the whole tranche: no default has been realised.
                return std::optional<double>{buyer_sign(member.cds) * cds_buyer_cash(member.cds, w, member.width(),
                                                                                     member.width(), member.upfront)};
            } else if constexpr (std::is_same_v<M, CreditLinkedNote>) {
                // The investor's coupons, and par at the close of maturity.
                const CdsStatic& cds = member.cds;
                double cash = cds.spread.value() * cds.notional * premium_fraction_paid(cds, from, to);
                // Par is added to the coupons only when maturity lies inside the window, so a
                // window that starts on the maturity date leaves it out.
                if (w.holds(cds.maturity_date)) cash += cds.notional;
                return std::optional<double>{cds.side == SwapSide::Receiver ? cash : -cash};
            } else if constexpr (std::is_same_v<M, BondForward>) {
                // Only the settlement date carries cash, and outside the window the amount is
                // never computed, so its errors cannot surface.
                if (!w.holds(member.settle_date)) return std::optional<double>{0.0};
                auto amount = member.settlement_amount(ctx);
                if (!amount) return std::unexpected(PositionError::pricing(std::move(amount.error())));
                return std::optional<double>{amount->value()};
            } else if constexpr (std::is_same_v<M, BondTotalReturnSwap>) {
                auto cash = member.cash_paid(ctx, from, to);
                if (!cash) return std::unexpected(PositionError::bond_trs(cash.error()));
                return std::optional<double>{cash->value()};
            } else if constexpr (std::is_same_v<M, CallableBond>) {
                return std::optional<double>{w.sum(member.bond().compiled_cashflows())};
            } else if constexpr (std::is_same_v<M, FloatingRateBond>) {
                return with_inputs(member, ctx, [&](const market::PricingInputs& in) -> std::expected<double, PositionError> {
                    const curves::YieldCurve& projection = in.projection != nullptr ? *in.projection : in.discount;
                    auto cash = member.cash_paid(projection, &in.fixings, from, to);
                    if (!cash) {
                        // The bond's error is carried over as its display text, wrapped as a
                        // pricing error so that this branch fails in the same type as the others.
                        return std::unexpected(PositionError::pricing(
                            market::PricingError::instrument_undefined(cash.error().display())));
                    }
                    return *cash;
                });
            } else if constexpr (std::is_same_v<M, PaymentInKindBond>) {
                return std::optional<double>{w.sum(member.dated_flows())};
            } else if constexpr (std::is_same_v<M, InflationLinkedBond>) {
                // The flows are requested as of the window's start, then filtered by date in sum.
                auto flows = member.dated_flows(ctx, from);
                if (!flows) return std::unexpected(PositionError::pricing(std::move(flows.error())));
                return std::optional<double>{w.sum(*flows)};
            } else {
                // Empty means that no cash rule exists for this type, whereas the branches above
                // return 0.0 when nothing is paid.
                return std::optional<double>{};
            }
        },
        instrument.member());
}

}  // namespace zadezozad::analytics
