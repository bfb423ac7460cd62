#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analytics/lens_label.hpp"
#include "analytics/market_quote_id.hpp"
#include "analytics/tenor_bucket_schema.hpp"
#include "curves/calibration_core/calibration_jacobian.hpp"
#include "market/market_input_id.hpp"

namespace zadezozad::analytics {

using SharedJacobians = std::shared_ptr<const std::vector<curves::CalibrationJacobian>>;

// The families risk is reported in; the codes are shared with the measures.
enum class RiskAxis : std::uint8_t { Rates = 0, Credit = 1, Fx = 2, Inflation = 3, Spread = 4, Repo = 5, Vega = 6 };

// The desk roles risk is folded into, in report order.
enum class DeskRole : std::uint8_t { Projection, DiscountCollateral, Credit, Repo, SecuritySpread, Inflation, Fx };

std::string_view code(DeskRole role);  // "PROJECTION", ..., "FX"
RiskAxis axis_of(market::CurveId::Kind kind);
DeskRole role_of(market::CurveId::Kind kind);

// One quote's sensitivity, per unit of the quote. A row read through a
// Jacobian shares that Jacobian's label text for its quote (none otherwise);
// the label follows from the quote, so rows compare by quote and value.
struct ParRow {
    MarketQuoteId quote;
    double value;
    std::shared_ptr<const std::string> label = nullptr;

    friend bool operator==(const ParRow& a, const ParRow& b) { return a.quote == b.quote && a.value == b.value; }
};

// Why pillar risk could not be flipped into quote risk through a Jacobian.
struct ParFlipError {
    enum class Kind : std::uint8_t {
        MissingRow,  // the given Jacobian has no row for the pillar
        ShortRow,    // the pillar's row holds fewer entries than the Jacobian has quotes
    };
    Kind kind;
    curves::CurveRole role;
    Date date;
    std::size_t row = 0;       // ShortRow
    std::size_t length = 0;    // ShortRow
    std::size_t expected = 0;  // ShortRow

    std::string display() const;
};

// The read-side view of one valuation's risk vector: groupings of its rows,
// and the flip of zero-rate pillar risk into quote risk. Nothing here prices
// or records; frames are immutable and safe to read from many threads.
struct RiskFrame {
    market::RiskVector risk;
    SharedJacobians jacobians;  // may be null: no Jacobians
    double npv = 0.0;
    Date valuation_date;

    // Curve-pillar totals per curve, in order of first appearance.
    std::vector<std::pair<market::CurveId, double>> by_curve() const;
    std::vector<std::pair<market::CurveId, double>> by_curve_on_axis(RiskAxis axis) const;
    // Curve totals and FX deltas per desk role, in role order; roles that
    // received nothing are left out.
    std::vector<std::pair<DeskRole, double>> by_role() const;
    std::vector<std::pair<market::FxPair, double>> fx_deltas() const;
    // "USD swaption vol 2x3" per node, per unit of volatility.
    std::vector<std::pair<std::string, double>> vol_nodes() const;
    // One entry per curve pillar, unaggregated.
    std::vector<std::pair<LensLabel, double>> node_ladder() const;
    // Every dated row (pillars, knots, fixings) summed per bucket; every
    // bucket of the schema is reported, empty ones as 0.
    std::vector<std::pair<std::string, double>> tenor_buckets(const TenorBucketSchema& schema) const;
    // Pillars of curves on the axis, and knots when the axis is rates.
    std::vector<std::pair<std::string, double>> tenor_buckets_on_axis(const TenorBucketSchema& schema,
                                                                      RiskAxis axis) const;
    // Per curve (first appearance), its pillars per bucket; a curve with no
    // pillar in a bucket reports -0.0 there.
    std::vector<std::pair<market::CurveId, std::vector<std::pair<std::string, double>>>> tenor_buckets_by_curve(
        const TenorBucketSchema& schema) const;
    // The dates of every dated row, in row order.
    std::vector<Date> pillar_dates() const;

    // dV/dq = sum over pillars of dV/dz dz/dq, one row per quote of the
    // Jacobian in its order. A pillar without a row fails naming it; a
    // Jacobian that knows the curves it solved has rows for their pillars
    // only.
    std::expected<std::vector<ParRow>, ParFlipError> par_rate_sensitivities(
        const curves::CalibrationJacobian& jacobian) const;
    // Through the frame's own Jacobians: a pillar of a calibration's curve (a
    // copy, shock or roll of it, in any role) joins the first Jacobian solved
    // for that curve, keyed ones first; a pillar of a curve no calibration
    // solved goes to the first Jacobian that knows no curves and covers it by
    // role and date. Pillars none covers are dropped, and a Jacobian that
    // claimed nothing contributes no rows. Rows come per Jacobian, keyed ones
    // by key first. Only a malformed Jacobian fails.
    std::expected<std::vector<ParRow>, ParFlipError> par_rate_sensitivities_auto() const;
};

}  // namespace zadezozad::analytics
