#pragma once

#include "curves/carried_shocks.hpp"
#include "curves/wrapped_curve.hpp"

namespace zadezozad::curves {

// A base curve under the scenario shocks a roll carried down to it:
// DF = DF_base x exp(shift), the shift summed as CarriedShocks keeps it. It
// answers as the shocked curves it stands for: the last shock is a tape
// input reported under its labels, and the shocks bend it where they did.
class CarriedShockCurve final : public WrappedCurve {
public:
    CarriedShockCurve(CurveBox base, CarriedShocks shocks) : WrappedCurve(std::move(base)), shocks_(std::move(shocks)) {}

    const CarriedShocks& shocks() const { return shocks_; }

    std::string debug() const override;
    Date reference_date() const override { return base_->reference_date(); }
    ActiveReal discount(Date date) const override;
    ActiveReal log_discount(Date date) const override;
    void discount_run(Date first, std::span<double> out) const override;
    // The last shock's magnitudes, then the base's inputs.
    std::vector<ActiveReal> register_pillars_as_inputs() override;
    std::optional<std::vector<ScenarioShockRow>> scenario_shock_contributions(const Tape& tape) const override;
    std::vector<Date> node_dates() const override;
    CurveBox clone_box() const override {
        return std::make_unique<CarriedShockCurve>(base_->clone_box(), shocks_.passive_copy());
    }

private:
    // Shocks even in time keep the base's log-linear pieces.
    bool keeps_base_pieces() const override { return shocks_.even(); }

    CarriedShocks shocks_;
};

}  // namespace zadezozad::curves
