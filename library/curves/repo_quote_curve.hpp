#pragma once

#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "core/gen_cache.hpp"
#include "curves/interpolation.hpp"
#include "curves/derived_curve.hpp"

namespace zadezozad::curves {

// The space in which a repo-quote curve interpolates: continuously
// compounded zero rates, or log simple-rate discount factors.
enum class RepoQuoteInterp : std::uint8_t { Continuous, SimpleAct360 };

// Discount factors implied by simple ACT/360 repo quotes at dates: at a
// quote's own date 1 / (1 + q x days / 360) in both modes, and before the
// first quote its zero rate held from the reference date (a factor of 1 there).
class RepoQuoteCurve final : public DerivedCurve {
public:
    // At least one quote; dates strictly ascending after the reference date;
    // finite quotes with 1 + q x days / 360 > 0; a value-interpolating scheme.
    static std::expected<RepoQuoteCurve, CurveError> create(Date reference_date,
                                                            std::span<const std::pair<Date, double>> quotes,
                                                            RepoQuoteInterp mode,
                                                            Interpolation interp = Interpolation::LogLinear);

    const std::vector<Date>& dates() const { return dates_; }
    const std::vector<ActiveReal>& quotes() const { return quotes_; }
    RepoQuoteInterp mode() const { return mode_; }
    Interpolation interp() const { return interp_; }

    std::string debug() const override;
    Date reference_date() const override { return reference_date_; }
    ActiveReal discount(Date date) const override;
    std::vector<ActiveReal> register_pillars_as_inputs() override;
    // One row per quote, per unit of quoted rate.
    RiskRows risk_contributions(const Tape& tape) const override;
    // The quote dates, with a step scheme's jump days (step_day_nodes).
    // Interpolated zero rates bend the log discount factor between them; log
    // simple-rate factors interpolated log-linearly do not, nor does either
    // encoding held in steps.
    std::vector<Date> node_dates() const override;
    bool log_linear_between_nodes() const override;
    CurveBox clone_box() const override { return std::make_unique<RepoQuoteCurve>(*this); }

private:
    RepoQuoteCurve() = default;
    CachedOrdinates ordinates() const;

    std::vector<Date> dates_;
    std::vector<double> tau_curve_;
    std::vector<double> tau_simple_;
    std::vector<ActiveReal> quotes_;
    RepoQuoteInterp mode_ = RepoQuoteInterp::Continuous;
    Interpolation interp_ = Interpolation::LogLinear;
    SharedMoments cubic_moments_;
    core::GenCache<CachedOrdinates> derived_cache_;
    Date reference_date_;
};

}  // namespace zadezozad::curves
