#pragma once

#include <array>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "curves/inflation/inflation_curve.hpp"
#include "curves/inflation/inflation_curve_error.hpp"
#include "curves/inflation/level_interpolation.hpp"
#include "statics/time/tau_anchor.hpp"

namespace zadezozad::curves {

// Index levels at node dates, interpolated in time (whole days over 365 from
// the reference date), held flat before the first node, grown at the last
// segment's rate beyond the last one, and optionally scaled by a
// monthly seasonality factor. Levels are active reals, so an armed copy
// reports the sensitivity of a price to each node level.
class PiecewiseInflationCurve final : public InflationCurve {
public:
    using Seasonality = std::array<double, 12>;

    // Nodes are (date, level) in the caller's order: dates strictly ascending
    // (a node before the reference date is allowed), levels finite and > 0.
    static std::expected<PiecewiseInflationCurve, InflationCurveError> create(
        Date reference_date, const std::vector<std::pair<Date, double>>& nodes, LevelInterpolation interp);

    // A copy with one multiplicative factor per calendar month, January first.
    std::expected<PiecewiseInflationCurve, InflationCurveError> with_seasonality(
        const std::vector<double>& factors) const;

    std::string debug() const override;
    Date reference_date() const override { return reference_date_; }
    ActiveReal index_level(Date date) const override;
    Date base_date() const override { return dates_.front(); }
    std::unique_ptr<InflationCurve> clone_box() const override;

    // Gives every node level a fresh input slot on the thread's active tape and
    // returns the registered levels in node order. Only for a private copy
    // inside one recording.
    std::vector<ActiveReal> register_nodes_as_inputs();

    const std::vector<Date>& dates() const { return dates_; }
    const std::vector<double>& taus() const { return taus_; }
    const std::vector<ActiveReal>& levels() const { return levels_; }
    const time::TauAnchor& tau_anchor() const { return tau_anchor_; }
    LevelInterpolation interp() const { return interp_; }
    const std::optional<Seasonality>& seasonality() const { return seasonality_; }

private:
    PiecewiseInflationCurve(Date reference_date, LevelInterpolation interp);

    Date reference_date_;
    std::vector<Date> dates_;
    std::vector<double> taus_;
    std::vector<ActiveReal> levels_;
    time::TauAnchor tau_anchor_;
    LevelInterpolation interp_;
    std::optional<Seasonality> seasonality_;
};

}  // namespace zadezozad::curves
