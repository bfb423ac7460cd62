#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "curves/calibration_core/curve_role.hpp"
#include "curves/derived_curve.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "statics/recipes/curve_recipe.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/knots.hpp"

namespace zadezozad::curves {

// One solved curve of a calibration with the role it plays.
struct CurveSlot {
    PiecewiseDiscountCurve curve;
    CurveRole role;
    std::string label;  // "discount", or the index name of a forward slot
};

// A recipe pillar left out of a calibration because a later-declared pillar
// of the same curve falls on its date: the later pillar won.
struct DroppedPillar {
    std::string curve;  // "discount", or the index whose forward curve it belonged to
    recipes::RecipePillar dropped;
    recipes::RecipePillar covering;
    Date date;  // the pillar date both share

    // "pillar OIS USD-SOFR-OIS 2Y of the discount curve was dropped: ..."
    std::string display() const;
};

// The curves one calibration solved: the discount slot first when there is
// one, then one forward slot per index. A self-discounting index has no slot
// of its own: `telescoping` names it and its projection is the discount curve.
struct CalibratedCurves {
    std::vector<CurveSlot> slots;
    std::vector<std::string> telescoping;
    // The discount curve's knot dates, when a step short end was calibrated.
    std::optional<std::vector<time::KnottedDate>> knots;
    // The recipe pillars that did not enter the solve, in declaration order.
    std::vector<DroppedPillar> dropped;
    // The discount slot was handed to the calibration and held fixed there:
    // none of this calibration's quotes moves its pillars.
    bool discount_held_fixed = false;
    // The cash-flow currency the curves were calibrated for, where the
    // calibration knew it: they discount that currency's flows, and no other's.
    std::optional<time::Currency> currency;

    // The first Discount slot, else the only slot of a single self-discounting
    // curve; a bundle with neither is a broken invariant.
    const PiecewiseDiscountCurve& discount() const;
    // The forward slot of that index (byte-wise), else the discount curve
    // when the index is telescoping, else none.
    const PiecewiseDiscountCurve* forward(std::string_view index) const;
    // One more forward slot at the end; an earlier slot of the same index wins lookups.
    CalibratedCurves with_forward_slot(std::string_view index, PiecewiseDiscountCurve curve) &&;
};

// Curves of an earlier calibration that the helpers of a later one read:
// discount curves by currency and forward curves by index name.
class PeerCurves {
public:
    PeerCurves() = default;
    static PeerCurves from_calibrated(time::Currency currency, const CalibratedCurves& curves);

    PeerCurves with_forward(std::string_view index, PiecewiseDiscountCurve curve) &&;
    PeerCurves with_discount(time::Currency currency, PiecewiseDiscountCurve curve) &&;

    const PiecewiseDiscountCurve* forward(std::string_view index) const;
    const PiecewiseDiscountCurve* discount(time::Currency currency) const;

    const std::map<time::Currency, PiecewiseDiscountCurve>& discounts() const { return discounts_; }
    const std::map<std::string, PiecewiseDiscountCurve, std::less<>>& forwards() const { return forwards_; }

private:
    std::map<time::Currency, PiecewiseDiscountCurve> discounts_;
    std::map<std::string, PiecewiseDiscountCurve, std::less<>> forwards_;
};

// A solved layer over a base curve: discount = base x layer. Lives only for
// one helper evaluation and borrows both curves; the base is a constant of the
// solve and never registers on the tape.
class BaseComposed final : public DerivedCurve {
public:
    BaseComposed(const YieldCurve& base, const YieldCurve& layer) : base_(&base), layer_(&layer) {}

    std::string debug() const override { return "BaseComposed { .. }"; }
    Date reference_date() const override { return layer_->reference_date(); }
    Date earliest_readable_date() const override {
        return latest_of({layer_->earliest_readable_date(), base_->earliest_readable_date()});
    }
    ActiveReal discount(Date date) const override { return base_->discount(date) * layer_->discount(date); }
    std::vector<ActiveReal> register_pillars_as_inputs() override;
    RiskRows risk_contributions(const Tape&) const override { return std::nullopt; }
    std::vector<Date> node_dates() const override {
        return union_of_dates({base_->node_dates(), layer_->node_dates()});
    }
    bool log_linear_between_nodes() const override { return all_log_linear({base_, layer_}); }
    void time_kinks(Date from, Date to, std::vector<Date>& out) const override {
        union_of_time_kinks({base_, layer_}, from, to, out);
    }
    bool log_linear_between_kinks() const override { return all_log_linear_between_kinks({base_, layer_}); }
    CurveBox clone_box() const override;

private:
    const YieldCurve* base_;
    const YieldCurve* layer_;
};

}  // namespace zadezozad::curves
