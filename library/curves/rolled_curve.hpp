#pragma once

#include <cstdint>

#include "curves/wrapped_curve.hpp"

namespace zadezozad::curves {

// A curve moved to a later valuation date keeping its shape in time to
// maturity: DF(d) = DF_base(d - shift_days). Its pillars and the first date
// it reads move by the shift too.
class RolledCurve final : public WrappedCurve {
public:
    RolledCurve(CurveBox base, std::int64_t shift_days, Date reference_date)
        : WrappedCurve(std::move(base), shift_days), reference_date_(reference_date) {}
    // The roll of the market context: the shift is the days from the base's
    // reference date to the new one.
    static RolledCurve roll_to(CurveBox base, Date new_reference_date);
    // The roll by `shift_days` to `reference_date`; a roll of a roll is one
    // roll by the two shifts, reading the first one's base, and shocks laid
    // between rolls are carried down into one layer (roll_layers.hpp).
    static CurveBox compose(const YieldCurve& base, std::int64_t shift_days, Date reference_date);

    std::int64_t shift_days() const { return date_shift_days_; }

    std::string debug() const override;
    Date reference_date() const override { return reference_date_; }
    ActiveReal discount(Date date) const override;
    ActiveReal log_discount(Date date) const override;
    // The base curve's run over the shifted days, as `discount` reads them.
    void discount_run(Date first, std::span<double> out) const override;
    CurveBox clone_box() const override {
        return std::make_unique<RolledCurve>(base_->clone_box(), date_shift_days_, reference_date_);
    }

private:
    Date reference_date_;
};

}  // namespace zadezozad::curves
