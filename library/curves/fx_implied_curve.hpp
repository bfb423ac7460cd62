#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/gen_cache.hpp"
#include "curves/interpolation.hpp"
#include "curves/derived_curve.hpp"
#include "statics/time/currency.hpp"

namespace zadezozad::curves {

// The discount curve of a second currency implied by covered interest parity
// from a base currency's curve, the FX spot and outright forwards:
// DF(d) = [DF_base(d) / DF_base(ref)] x spot / F(d), F interpolated over
// [spot, forwards...] in time from the spot date and, before it, the first
// outright's carry run back.
class FxImpliedCurve final : public DerivedCurve {
public:
    // `reference_date` is the spot date, on or after the base's reference date;
    // forward dates strictly ascending after it; spot and forwards finite and
    // positive; a scheme that interpolates the FX rates themselves.
    static std::expected<FxImpliedCurve, CurveError> create(CurveBox base, ActiveReal spot, Date reference_date,
                                                            std::span<const std::pair<Date, ActiveReal>> forwards,
                                                            Interpolation interp = Interpolation::LogLinear);

    FxImpliedCurve deep_clone() const;

    // The pair whose spot date anchors the curve: the funding currency, then
    // the curve's own. A roll that holds the curve's shape moves its anchor
    // with the pair's spot date.
    struct Pair {
        time::Currency base;
        time::Currency quote;
    };
    FxImpliedCurve with_pair(time::Currency base, time::Currency quote) &&;
    const std::optional<Pair>& pair() const { return pair_; }
    // The same outrights from `reference_date`, a later anchor, over `base`,
    // the funding curve moved to the same day: every outright keeps its days
    // from the anchor, so the forward curve keeps its shape from the spot date.
    FxImpliedCurve reanchored(CurveBox base, Date reference_date) const;

    const YieldCurve& base() const { return *base_; }
    const ActiveReal& spot() const { return spot_; }
    const std::vector<double>& fwd_taus() const { return fwd_taus_; }
    const std::vector<ActiveReal>& forwards() const { return forwards_; }
    Interpolation interp() const { return interp_; }
    // The interpolated outright at a date (the spot at the reference date;
    // before it, the spot carried back at the first outright's rate).
    ActiveReal fx_forward(Date date) const;
    std::uint64_t cache_generation() const { return ordinates_cache_.generation(); }

    std::string debug() const override;
    Date reference_date() const override { return reference_date_; }
    // Readable wherever its funding curve is, before the spot date included.
    Date earliest_readable_date() const override { return base_->earliest_readable_date(); }
    ActiveReal discount(Date date) const override;
    // The base's inputs, then the spot (the forwards are never registered here).
    std::vector<ActiveReal> register_pillars_as_inputs() override;
    // The base's rows only: the spot's sensitivity is read from its own slot.
    // The funding curve is held as it was when the outrights were laid on it.
    RiskRows risk_contributions(const Tape& tape) const override {
        return without_origin(base_->risk_contributions(tape));
    }
    // The base's nodes, the spot date and the outrights' dates, with a step
    // scheme's jump days (step_day_nodes). The outrights interpolate as
    // rates, not as logs, so the curve bends between them, unless stepped.
    std::vector<Date> node_dates() const override;
    bool log_linear_between_nodes() const override;
    // The outrights run in days over 365 from the spot date: the funding curve's kinks.
    void time_kinks(Date from, Date to, std::vector<Date>& out) const override { base_->time_kinks(from, to, out); }
    bool log_linear_between_kinks() const override;
    CurveBox clone_box() const override { return std::make_unique<FxImpliedCurve>(deep_clone()); }

    // Copies are deep: the base is cloned, the cache copied with its stamp.
    FxImpliedCurve(const FxImpliedCurve& other);
    FxImpliedCurve(FxImpliedCurve&&) = default;

private:
    FxImpliedCurve() = default;
    CachedOrdinates ordinates() const;
    // Outrights that bend nowhere between their nodes: none, or stepped.
    bool forwards_keep_base_pieces() const;

    CurveBox base_;
    ActiveReal spot_;
    std::vector<double> fwd_taus_;
    std::vector<ActiveReal> forwards_;
    Interpolation interp_ = Interpolation::LogLinear;
    SharedMoments cubic_moments_;
    core::GenCache<CachedOrdinates> ordinates_cache_;
    Date reference_date_;
    std::optional<Pair> pair_;
};

}  // namespace zadezozad::curves
