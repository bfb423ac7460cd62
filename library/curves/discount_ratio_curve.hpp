#pragma once

#include <expected>

#include "curves/derived_curve.hpp"

namespace zadezozad::curves {

// base x numerator / denominator: the discount curve of one collateral
// obtained through another (collateral triangulation).
class DiscountRatioCurve final : public DerivedCurve {
public:
    // The numerator and denominator must share the base's reference date.
    static std::expected<DiscountRatioCurve, CurveError> create(CurveBox base, CurveBox num, CurveBox den);

    const YieldCurve& base() const { return *base_; }
    const YieldCurve& numerator() const { return *num_; }
    const YieldCurve& denominator() const { return *den_; }

    std::string debug() const override;
    Date reference_date() const override { return reference_date_; }
    Date earliest_readable_date() const override {
        return latest_of({reference_date_, base_->earliest_readable_date(), num_->earliest_readable_date(),
                          den_->earliest_readable_date()});
    }
    ActiveReal discount(Date date) const override;
    std::vector<ActiveReal> register_pillars_as_inputs() override;
    RiskRows risk_contributions(const Tape& tape) const override;
    // A component's refusal, as for the composed curve.
    std::optional<std::string_view> adjoint_refusal() const override;
    std::vector<Date> node_dates() const override {
        return union_of_dates({base_->node_dates(), num_->node_dates(), den_->node_dates()});
    }
    bool log_linear_between_nodes() const override { return all_log_linear({base_.get(), num_.get(), den_.get()}); }
    void time_kinks(Date from, Date to, std::vector<Date>& out) const override {
        union_of_time_kinks({base_.get(), num_.get(), den_.get()}, from, to, out);
    }
    bool log_linear_between_kinks() const override {
        return all_log_linear_between_kinks({base_.get(), num_.get(), den_.get()});
    }
    CurveBox clone_box() const override;

private:
    DiscountRatioCurve(CurveBox base, CurveBox num, CurveBox den, Date reference_date)
        : base_(std::move(base)), num_(std::move(num)), den_(std::move(den)), reference_date_(reference_date) {}

    CurveBox base_;
    CurveBox num_;
    CurveBox den_;
    Date reference_date_;
};

}  // namespace zadezozad::curves
