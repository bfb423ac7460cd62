/*
 * Turns a fixed-rate bond and its market quote into a calibration target expressed as a yield.
 * Creation converts the quote once and stores the result; each later evaluation prices the bond on
 * the trial curve and converts that price by the same street convention, so the two can be
 * compared directly. Creation reports failures as errors, whereas evaluation signals them with a
 * NaN.
 */
#include "calibration/bond_helper.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "calibration/instrument_terms.hpp"
#include "core/tape_suspension.hpp"
#include "instruments/rates/bonds/bond_functions.hpp"

namespace zadezozad::calibration {

namespace bf = instruments::bond_functions;

std::expected<BondHelper, RateHelperError> BondHelper::create(Date reference, const bonds::BondStatic& bond,
                                                              const bonds::BondQuote& quote) {
    auto materialised = instruments::FixedRateBond::try_from_static(bond);
    if (!materialised) return std::unexpected(RateHelperError::of(materialised.error().display()));
    BondHelper helper(std::move(*materialised));
    auto settlement = helper.bond_.settlement_date(reference);
    if (!settlement) return std::unexpected(RateHelperError::of(settlement.error().display()));
    // Checked before the yield conversion, which needs at least one remaining flow to work from.
    if (helper.bond_.future_flows_per_100(*settlement)->empty()) {
        return std::unexpected(RateHelperError::of(
            instruments::nothing_received(helper.bond_, "bond helper", *settlement).display()));
    }
    auto yield = bf::street_yield_of_quote(helper.bond_, *settlement, quote);
    if (!yield) return std::unexpected(RateHelperError::of(yield.error().display()));
    // A conversion can succeed and still carry a NaN or infinity; stopping it here keeps the
    // stored target finite.
    if (!std::isfinite(*yield)) {
        return std::unexpected(RateHelperError::non_finite("quote", *yield));
    }
    helper.yield_ = *yield;
    helper.given_ = quote.value;
    helper.reference_ = reference;
    return helper;
}

ActiveReal BondHelper::implied_quote(const curves::HelperCurves& curves) const {
    const curves::YieldCurve& discount = curves.discount_curve();
    // Settlement counts from the curve's reference date, while create counted from its own
    // argument, so the two yields share a settlement only if those dates agree.
    auto settlement = bond_.settlement_date(discount.reference_date());
    if (!settlement) return std::numeric_limits<double>::quiet_NaN();
    auto dirty = bond_.dirty_price_with_carry_ad(discount, nullptr, *settlement);
    if (!dirty) return std::numeric_limits<double>::quiet_NaN();
    double slope = 0.0;
    std::expected<double, instruments::BondError> yield;
    {
        // The yield search and the bumped prices need values only, so they run with the tape
        // suspended. The scope must close before the result is built, or its link to the dirty
        // price would go unrecorded.
        TapeSuspension plain;
        yield = bf::street_yield(bond_, *settlement, dirty->value());
        if (yield) {
            const double m = bf::street_periods_per_year(bond_);
            const auto& flows = *bond_.future_flows_per_100(*settlement);
            constexpr double h = 1e-6;
            // Central difference of price in yield. A slope of -450 gives a derivative of about
            // -0.00222: one point more on the price lowers the yield by some 22 basis points.
            slope = (bf::price_at(flows, *yield + h, time::Compounding::Compounded, m) -
                     bf::price_at(flows, *yield - h, time::Compounding::Compounded, m)) /
                    (2.0 * h);
        }
    }
    // A zero slope has no reciprocal to use as the derivative below.
    if (!yield || slope == 0.0) return std::numeric_limits<double>::quiet_NaN();
    // Implicit function: d yield / d pillar = (d price / d pillar) / slope.
    return ActiveReal::unary(*dirty, *yield, 1.0 / slope);
}

std::string BondHelper::instrument() const {
    return fmt::format("the helper on {}", bond_.name());
}

// The reference date is part of the text, so one bond created for two dates yields two different
// terms.
std::string BondHelper::instrument_terms() const {
    std::vector<Date> dates;
    std::vector<double> amounts;
    for (const auto& flow : bond_.compiled_cashflows()) {
        dates.push_back(flow.date);
        amounts.push_back(flow.amount.value());
    }
    // The bond is the flows it pays, not the name it was listed under: one
    // bond under its ticker and its ISIN is one instrument.
    return fmt::format("bond {} {}", reference_.to_string(), schedule_terms(dates, amounts));
}

}  // namespace zadezozad::calibration
