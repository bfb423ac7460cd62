#pragma once

#include <memory>
#include <type_traits>

#include "curves/derived_curve.hpp"

namespace zadezozad::curves {

// The product of two curves' discount factors: a base curve and a layer on
// it (a security spread, a repo curve, a solved basis). The reference date is
// the base's; the layer's own is not consulted.
class ComposedDiscountCurve final : public DerivedCurve {
public:
    ComposedDiscountCurve(CurveBox a, CurveBox b);

    template <class A, class B>
        requires std::is_base_of_v<YieldCurve, A> && std::is_base_of_v<YieldCurve, B>
    static ComposedDiscountCurve make(A a, B b) {
        return ComposedDiscountCurve(std::make_unique<A>(std::move(a)), std::make_unique<B>(std::move(b)));
    }
    // Over shared curves: each handle is wrapped, nothing is copied.
    static ComposedDiscountCurve from_shared(SharedCurve a, SharedCurve b);

    const YieldCurve& a() const { return *a_; }
    const YieldCurve& b() const { return *b_; }

    std::string debug() const override;
    Date reference_date() const override { return reference_date_; }
    Date earliest_readable_date() const override {
        return latest_of({reference_date_, a_->earliest_readable_date(), b_->earliest_readable_date()});
    }
    ActiveReal discount(Date date) const override { return a_->discount(date) * b_->discount(date); }
    ActiveReal log_discount(Date date) const override { return a_->log_discount(date) + b_->log_discount(date); }
    std::vector<ActiveReal> register_pillars_as_inputs() override;
    RiskRows risk_contributions(const Tape& tape) const override;
    // A component's refusal, so that a refusing component is reported rather
    // than its rows silently left out of the merge.
    std::optional<std::string_view> adjoint_refusal() const override;
    std::vector<Date> node_dates() const override { return union_of_dates({a_->node_dates(), b_->node_dates()}); }
    bool log_linear_between_nodes() const override { return all_log_linear({a_.get(), b_.get()}); }
    void time_kinks(Date from, Date to, std::vector<Date>& out) const override {
        union_of_time_kinks({a_.get(), b_.get()}, from, to, out);
    }
    bool log_linear_between_kinks() const override { return all_log_linear_between_kinks({a_.get(), b_.get()}); }
    CurveBox clone_box() const override;

private:
    CurveBox a_;
    CurveBox b_;
    Date reference_date_;
};

}  // namespace zadezozad::curves
