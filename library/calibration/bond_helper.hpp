#pragma once

#include <expected>

#include "calibration/rate_helper_error.hpp"
#include "curves/calibration_core/rate_helper.hpp"
#include "instruments/rates/bonds/fixed_rate_bond.hpp"
#include "statics/bonds/bond_quote.hpp"
#include "statics/bonds/bond_static.hpp"

namespace zadezozad::calibration {

// A fixed-coupon bond as a calibration instrument of the discount curve: it
// pins the curve where the bond's redemption is paid, with residuals in street-yield space
// so that a price quote and a yield quote calibrate alike.
class BondHelper final : public curves::RateHelper {
public:
    // The bond materialised from its static; the quote (clean or dirty price
    // per 100, or a yield in basis points) turned into a street yield at the
    // settlement of `reference`. A bond with nothing paid after that
    // settlement, or a price no street yield reaches, is refused.
    static std::expected<BondHelper, RateHelperError> create(Date reference, const bonds::BondStatic& bond,
                                                             const bonds::BondQuote& quote);

    // The day the redemption is paid: the maturity, else its next business day.
    Date pillar_date() const override { return bond_.compiled_cashflows().back().date; }
    curves::CurveRole pillar_curve() const override { return curves::CurveRole::discount(); }
    ActiveReal quote() const override { return ActiveReal(yield_); }
    // The price or yield as the caller quoted it, in its own measure.
    double quote_as_given() const override { return given_; }
    // The street yield of the model dirty price on the discount curve,
    // linearised on the price so that its pillar derivatives are those of the
    // price over the price-yield slope. Not a number when no street yield
    // reaches the model price: the solve reports it as not converged.
    ActiveReal implied_quote(const curves::HelperCurves& curves) const override;
    // Every date its valuation reads (every flow its dirty price discounts): none cancels.
    curves::CurveReads curve_reads(const curves::HelperCurves& view) const override {
        return curves::valued_reads(*this, view);
    }

    // The date whose settlement turned the quote into a street yield.
    std::optional<Date> reference_date() const override { return reference_; }
    std::string instrument() const override;
    std::string instrument_terms() const override;
    const instruments::FixedRateBond& bond() const { return bond_; }

private:
    explicit BondHelper(instruments::FixedRateBond bond) : bond_(std::move(bond)) {}

    instruments::FixedRateBond bond_;
    double yield_ = 0.0;
    double given_ = 0.0;
    Date reference_;
};

}  // namespace zadezozad::calibration
