#pragma once

// What the FX-swap and cross-currency helpers read from one evaluation: the
// collateral currency's discount curve, the foreign currency's curve (its own
// curve times the basis being solved, or the solved curve alone) and the FX
// spot. The spot settles on the pair's spot date, so forwards grow from there
// and today's rate is the spot carried back to the reference date.

#include <string_view>

#include "curves/calibration_core/rate_helper.hpp"
#include "statics/time/currency.hpp"

namespace zadezozad::calibration {

struct FxBasisReads {
    const curves::YieldCurve* foreign_own = nullptr;  // absent: the solved curve alone discounts foreign flows
    const curves::YieldCurve* solved = nullptr;
    const curves::YieldCurve* collateral = nullptr;
    ActiveReal spot;  // collateral units per foreign unit, for value on `spot_date`
    Date spot_date;

    // Reads the peers and the spot a helper declared; a missing one is a
    // broken invariant (the calibration validates them before solving), its
    // text "<helper> requires peers (validated)" and the like.
    static FxBasisReads from(const curves::HelperCurves& curves, std::string_view helper, time::Currency foreign,
                             time::Currency collateral, bool foreign_peer, Date spot_date);

    // The discount factor of a foreign flow: Pf(t) B(t), or B(t).
    ActiveReal foreign_discount(Date date) const;
    ActiveReal collateral_discount(Date date) const { return collateral->discount(date); }
    // Foreign over collateral discounting, Pf(t) B(t) / Pc(t).
    ActiveReal growth(Date date) const;
    // The outright for value on `date`: S g(t) / g(s).
    ActiveReal forward(Date date, const ActiveReal& spot_growth) const { return spot * growth(date) / spot_growth; }
    // The rate that converts a present value: S / g(s).
    ActiveReal today_rate(const ActiveReal& spot_growth) const { return spot / spot_growth; }
};

}  // namespace zadezozad::calibration
