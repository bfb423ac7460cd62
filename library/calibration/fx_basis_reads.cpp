/*
 * Gathers the curves and the FX spot that basis helpers value from, and combines them into
 * discount and growth factors. A read starts in from, which panics on a missing input, so the
 * later date functions need no checks. The curve pointers are borrowed: a set of reads must not
 * outlive the curves it came from.
 */
#include "calibration/fx_basis_reads.hpp"

#include <fmt/format.h>

#include "core/panic.hpp"
#include "curves/calibration_core/calibrated_curves.hpp"
#include "statics/fx/exchange_rate_manager.hpp"

namespace zadezozad::calibration {

FxBasisReads FxBasisReads::from(const curves::HelperCurves& curves, std::string_view helper, time::Currency foreign,
                                time::Currency collateral, bool foreign_peer, Date spot_date) {
    if (!curves.peers) panic(fmt::format("{} requires peers (validated)", helper));
    FxBasisReads reads;
    reads.solved = curves.discount;
    reads.spot_date = spot_date;
    if (foreign_peer) {
        reads.foreign_own = curves.peers->discount(foreign);
        if (!reads.foreign_own) panic(fmt::format("{} foreign peer (validated)", helper));
    }
    reads.collateral = curves.peers->discount(collateral);
    if (!reads.collateral) panic(fmt::format("{} collateral peer (validated)", helper));
    if (!curves.fx) panic(fmt::format("{} requires fx (validated)", helper));
    auto spot = curves.fx->spot(foreign, collateral);
    // The calibration checks the book converts the pair before it solves.
    if (!spot) panic(fmt::format("{} reads an FX pair its book converts (validated)", helper));
    reads.spot = *spot;
    return reads;
}

ActiveReal FxBasisReads::foreign_discount(Date date) const {
    return foreign_own ? foreign_own->discount(date) * solved->discount(date) : solved->discount(date);
}

// A foreign factor of 0.98 over a collateral factor of 0.96 gives about 1.0208, a forward above
// spot.
ActiveReal FxBasisReads::growth(Date date) const { return foreign_discount(date) / collateral_discount(date); }

}  // namespace zadezozad::calibration
