#pragma once

#include <expected>
#include <optional>
#include <utility>

#include "curves/calibration_core/rate_helper.hpp"
#include "calibration/rate_helper_error.hpp"
#include "statics/time/currency.hpp"

namespace zadezozad::calibration {

// The spot date of a currency pair traded on `reference`, by the pair's
// market conventions.
std::expected<Date, RateHelperError> fx_pair_spot_date(time::Currency foreign, time::Currency collateral,
                                                       Date reference);

// The pillar of an FX-swap quote: a date as given, a tenor the far value
// date of the FX swap traded on `reference` for it (spot plus the tenor on
// the pair's settlement calendars), the very date `FxSwap` settles its far
// leg on, so a quote and its swap are one instrument.
std::expected<Date, RateHelperError> fx_swap_pillar(time::Currency foreign, time::Currency collateral,
                                                    Date reference, const curves::QuotedMaturity& maturity);

// Pins the discount curve of a foreign currency collateralised in another
// from an FX forward outright. The solved curve is the multiplicative basis
// over the foreign currency's own curve, so foreign flows discount on
// Pf x B; the outright grows from the pair's spot date:
//   F = S [Pf(T) B(T) / (Pf(s) B(s))] / [Pc(T) / Pc(s)].
class FxSwapHelper final : public curves::RateHelper {
public:
    // `outright`: collateral units per foreign unit for value on `pillar`;
    // finite and positive. The spot date comes from the pair's conventions
    // applied to `reference`.
    static std::expected<FxSwapHelper, RateHelperError> create(time::Currency foreign, time::Currency collateral,
                                                               Date reference, Date pillar, curves::QuotedMaturity maturity,
                                                               double outright);

    Date pillar_date() const override { return pillar_; }
    curves::QuotedMaturity quoted_maturity() const override { return maturity_; }
    curves::CurveRole pillar_curve() const override { return curves::CurveRole::discount(); }
    ActiveReal quote() const override { return ActiveReal(quote_); }
    ActiveReal implied_quote(const curves::HelperCurves& curves) const override;
    // Every date its valuation reads (its spot date and pillar on both currencies' curves): none cancels.
    curves::CurveReads curve_reads(const curves::HelperCurves& view) const override {
        return curves::valued_reads(*this, view);
    }
    // The quote is an FX rate, not a rate: every seed is a factor of 1.
    double seed_log_df(Date) const override { return 0.0; }
    std::vector<curves::PeerRequirement> required_peers() const override {
        return {curves::PeerRequirement::discount(foreign_), curves::PeerRequirement::discount(collateral_)};
    }
    bool requires_fx() const override { return true; }
    std::optional<std::pair<time::Currency, time::Currency>> fx_pair() const override {
        return std::pair{foreign_, collateral_};
    }

    time::Currency foreign() const { return foreign_; }
    time::Currency collateral() const { return collateral_; }
    Date spot_date() const { return spot_date_; }
    std::optional<Date> reference_date() const override { return reference_; }
    std::string instrument() const override;
    std::string instrument_terms() const override;

private:
    FxSwapHelper(curves::QuotedMaturity maturity, double quote, Date pillar, Date spot_date, time::Currency foreign,
                 time::Currency collateral, Date reference)
        : maturity_(maturity), quote_(quote), pillar_(pillar), spot_date_(spot_date), foreign_(foreign),
          collateral_(collateral), reference_(reference) {}
    curves::QuotedMaturity maturity_;
    double quote_;
    Date pillar_;
    Date spot_date_;
    time::Currency foreign_;
    time::Currency collateral_;
    Date reference_;
};

// Two currencies a cross-currency helper can stand on, else the refusal.
std::expected<void, RateHelperError> distinct_currencies(time::Currency foreign, time::Currency collateral);

}  // namespace zadezozad::calibration
