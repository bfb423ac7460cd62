#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cashflows/fixed_rate_leg.hpp"
#include "curves/yield_curve.hpp"
#include "instruments/rates/bonds/asset_swap_kind.hpp"
#include "instruments/rates/bonds/fixed_rate_bond.hpp"
#include "market/market_context.hpp"
#include "statics/bonds/bond_quote.hpp"
#include "statics/time/compounding.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "statics/time/frequency.hpp"

namespace zadezozad::instruments {

struct AssetSwapError {
    enum class Kind : std::uint8_t {
        NoDiscount,
        NonPositiveNotional,
        ZeroAnnuity,
        QuoteResolution,
        NegativeNotional,
        // An annuity notional that is not positive, or so large the annuity
        // leaves the doubles: the notional, not the schedule, is the cause.
        AnnuityNotional,
    };
    Kind kind = Kind::ZeroAnnuity;
    std::string payload;  // the currency, the quote error's text, or the notional

    std::string display() const;
};

// A fixed-rate bond packaged with a floating leg paying a spread over the
// risk-free rate: par-par (the floating leg on the notional) or proceeds (on
// the dirty proceeds). s = (PV_riskfree · N / face − P_dirty · N / 100) / A_float,
// PV at the risk-free curve's date, the price at the bond's settlement.
class AssetSwap {
public:
    // The floating schedule runs from the bond's issue to its maturity at
    // `float_frequency` on the bond's calendar (Once: the two dates). N
    // defaults to the bond's face; a negative N is refused.
    static std::expected<AssetSwap, AssetSwapError> build(FixedRateBond bond, AssetSwapKind kind, bool buyer,
                                                          time::Frequency float_frequency,
                                                          time::DayCountFraction float_day_count,
                                                          std::optional<double> notional);

    const std::string& id() const { return id_; }
    const FixedRateBond& bond() const { return *bond_; }
    double notional() const { return notional_; }
    const std::vector<Date>& float_schedule() const { return float_schedule_; }

    // The pinned discount curve under cash(bond currency), no security spread.
    std::expected<curves::SharedCurve, AssetSwapError> risk_free_disc(const market::MarketContext& ctx) const;
    // notional × Σ τ_j DF(t_j+1) over the floating periods paid after the
    // curve's date; a value that is not strictly positive is ZeroAnnuity.
    std::expected<ActiveReal, AssetSwapError> annuity_on(const curves::YieldCurve& curve, double notional) const;
    // The bond's own flows after the curve's date, per its face amount.
    ActiveReal pv_riskfree(const curves::YieldCurve& curve) const;
    // The dirty price per 100 a quote gives at `settlement`.
    std::expected<double, AssetSwapError> dirty_price(const bonds::BondQuote& quote, Date settlement,
                                                      const curves::YieldCurve& risk_free,
                                                      std::optional<time::Compounding> compounding) const;

    // The asset-swap spread of a quoted bond, negated for the seller.
    std::expected<ActiveReal, AssetSwapError> spread(const bonds::BondQuote& quote, const market::MarketContext& ctx,
                                                     std::optional<time::Compounding> compounding) const;
    std::expected<ActiveReal, AssetSwapError> annuity(const market::MarketContext& ctx, double notional) const;
    std::expected<ActiveReal, AssetSwapError> pv_riskfree(const market::MarketContext& ctx) const;

private:
    AssetSwap() = default;
    struct UnitLeg {
        std::once_flag once;
        std::optional<cashflows::FixedRateLeg> leg;
    };
    const std::optional<cashflows::FixedRateLeg>& unit_leg() const;

    std::string id_;
    std::shared_ptr<const FixedRateBond> bond_;
    std::vector<Date> float_schedule_;
    double notional_ = 0.0;
    AssetSwapKind kind_ = AssetSwapKind::ParPar;
    bool buyer_ = true;
    time::DayCountFraction float_day_count_ = time::DayCountFraction::Act360;
    std::shared_ptr<UnitLeg> unit_leg_ = std::make_shared<UnitLeg>();
};

// A continuously compounded spread in discrete compounding `periods` times a
// year: periods × (exp(spread / periods) − 1).
double continuous_to_compounded(double spread, double periods);

}  // namespace zadezozad::instruments
