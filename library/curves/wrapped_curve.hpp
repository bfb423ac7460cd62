#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "curves/derived_curve.hpp"

namespace zadezozad::curves {

// A curve laid over another (a scenario's shift, a gamma bump, a roll or a
// translation) that answers as the curve it wraps does for everything but its
// own move: where it can be read from, where it bends, and which inputs carry
// its risk. A wrapper that moves the curve along the calendar (a roll in time
// to maturity) moves those dates with it.
class WrappedCurve : public DerivedCurve {
public:
    const YieldCurve& base() const { return *base_; }
    // The base's date moved along with the curve.
    std::int64_t date_shift_days() const { return date_shift_days_; }

    Date earliest_readable_date() const override;
    std::vector<Date> node_dates() const override;
    bool log_linear_between_nodes() const override { return keeps_base_pieces() && base_->log_linear_between_nodes(); }
    // The base's, moved with the curve.
    void time_kinks(Date from, Date to, std::vector<Date>& out) const override;
    bool log_linear_between_kinks() const override { return keeps_base_pieces() && base_->log_linear_between_kinks(); }
    std::vector<ActiveReal> register_pillars_as_inputs() override { return base_->register_pillars_as_inputs(); }
    RiskRows risk_contributions(const Tape& tape) const override { return base_->risk_contributions(tape); }
    std::optional<std::string_view> adjoint_refusal() const override { return base_->adjoint_refusal(); }
    std::optional<std::vector<time::KnotKind>> pillar_knot_kinds() const override {
        return base_->pillar_knot_kinds();
    }
    std::optional<std::vector<ScenarioShockRow>> scenario_shock_contributions(const Tape& tape) const override {
        return base_->scenario_shock_contributions(tape);
    }

protected:
    WrappedCurve() = default;
    explicit WrappedCurve(CurveBox base, std::int64_t date_shift_days = 0)
        : base_(std::move(base)), date_shift_days_(date_shift_days) {}

    // A date of the base as the wrapper reads it.
    Date moved(Date base_date) const;
    // Whether the wrapper's own move is log-linear in days wherever the base
    // is (a roll, a translation, a parallel shift in days): then the curve is
    // as the base between the base's nodes and kinks, moved.
    virtual bool keeps_base_pieces() const { return true; }

    CurveBox base_;
    std::int64_t date_shift_days_ = 0;
};

}  // namespace zadezozad::curves
