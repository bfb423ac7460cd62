/*
 * Turns an FX forward outright into a calibration pillar for a basis curve. Market conventions
 * first fix the pair's spot date and, for a tenor, the far date; create then refuses bad input and
 * stores the dates, so implied_quote can run repeatedly during a solve without resolving
 * conventions again.
 */
#include "calibration/fx_swap_helper.hpp"

#include <fmt/format.h>

#include "calibration/fx_basis_reads.hpp"
#include "calibration/instrument_terms.hpp"
#include "statics/indices/fx_spot_conventions.hpp"

namespace zadezozad::calibration {

std::expected<Date, RateHelperError> fx_pair_spot_date(time::Currency foreign, time::Currency collateral,
                                                       Date reference) {
    auto spot = indices::fx_conventions::resolve_spot(foreign, collateral, reference);
    if (!spot) return std::unexpected(RateHelperError::of(spot.error().display()));
    return *spot;
}

// A quoted date passes through unchanged and unchecked; create later tests the pillar's window
// against the reference date.
std::expected<Date, RateHelperError> fx_swap_pillar(time::Currency foreign, time::Currency collateral,
                                                    Date reference, const curves::QuotedMaturity& maturity) {
    const auto tenor = maturity.as_tenor();
    if (!tenor) return std::get<Date>(maturity.value);
    // The FX swap a tenor builds ends after its near leg; a swap of no
    // length quotes nothing a curve could be solved from.
    if (tenor->multiplier() <= 0) {
        return std::unexpected(
            RateHelperError::of(fmt::format("the FX swap's tenor must be positive, got {}", tenor->to_string())));
    }
    auto far = indices::fx_conventions::forward_value_date(foreign, collateral, reference, *tenor);
    if (!far) return std::unexpected(RateHelperError::of(far.error().display()));
    return *far;
}

std::expected<void, RateHelperError> distinct_currencies(time::Currency foreign, time::Currency collateral) {
    if (foreign == collateral) {
        return std::unexpected(RateHelperError::of(fmt::format(
            "foreign and collateral currency must differ; both are {}", foreign.code())));
    }
    return {};
}

// Currencies, outright and window are tested before the conventions are consulted, so the first
// failing test decides the error. The caller resolves the pillar beforehand; maturity is stored as
// quoted and is not compared with it.
std::expected<FxSwapHelper, RateHelperError> FxSwapHelper::create(time::Currency foreign, time::Currency collateral,
                                                                  Date reference, Date pillar,
                                                                  curves::QuotedMaturity maturity, double outright) {
    if (auto distinct = distinct_currencies(foreign, collateral); !distinct) return std::unexpected(distinct.error());
    if (auto q = finite_input("outright", outright); !q) return std::unexpected(q.error());
    if (!(outright > 0.0)) {
        return std::unexpected(RateHelperError::of(fmt::format("outright must be positive, got {}", outright)));
    }
    if (auto open = open_window("FX swap", reference, pillar); !open) return std::unexpected(open.error());
    auto spot = fx_pair_spot_date(foreign, collateral, reference);
    if (!spot) return std::unexpected(spot.error());
    return FxSwapHelper(maturity, outright, pillar, *spot, foreign, collateral, reference);
}

// The true argument demands the foreign currency's own curve, so the solved curve acts as a factor
// on it. With spot 1.10, growth 1.00 at the spot date and 1.02 at the pillar, the implied outright
// is 1.122.
ActiveReal FxSwapHelper::implied_quote(const curves::HelperCurves& curves) const {
    const auto reads = FxBasisReads::from(curves, "FxSwapHelper", foreign_, collateral_, true, spot_date_);
    return reads.forward(pillar_, reads.growth(spot_date_));
}

std::string FxSwapHelper::instrument() const {
    return fmt::format("the FX swap helper on {}/{} {}", foreign_.to_string(), collateral_.to_string(),
                       maturity_.to_string());
}

// Carries the resolved dates but neither the quote nor the maturity as written, so a tenor and a
// date that land on the same pillar give the same terms.
std::string FxSwapHelper::instrument_terms() const {
    return fmt::format("fx swap {} {} {} {} {}", foreign_.to_string(), collateral_.to_string(),
                       reference_.to_string(), spot_date_.to_string(), pillar_.to_string());
}

}  // namespace zadezozad::calibration
