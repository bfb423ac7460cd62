#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "analytics/lenses/ladder_statistics.hpp"
#include "analytics/risk_frame.hpp"

namespace zadezozad::analytics {

// How a risk measure groups its rows.
enum class Grouping : std::uint8_t { Total, Buckets, ByCurve, ByRole };

// One column of a risk report: the NPV, a sensitivity family on an axis in
// one grouping (optionally flipped to quotes), theta, gamma, VaR or PCA risk.
struct Measure {
    enum class Kind : std::uint8_t { Pv, Risk, Gamma, Theta, Var, PcaRisk };

    Kind kind = Kind::Pv;
    RiskAxis axis = RiskAxis::Rates;
    Grouping grouping = Grouping::Total;
    std::optional<std::vector<std::string>> tenors;  // Buckets: none is the pillar grid
    bool by_quote = false;
    std::uint8_t gamma_tag = 0;
    double confidence = 0.0;  // Var

    static Measure pv() { return {}; }
    static Measure risk(RiskAxis axis, Grouping grouping, bool by_quote = false,
                        std::optional<std::vector<std::string>> tenors = std::nullopt) {
        Measure m = of(Kind::Risk);
        m.axis = axis;
        m.grouping = grouping;
        m.by_quote = by_quote;
        m.tenors = std::move(tenors);
        return m;
    }
    static Measure gamma(std::uint8_t tag) {
        Measure m = of(Kind::Gamma);
        m.gamma_tag = tag;
        return m;
    }
    static Measure theta() { return of(Kind::Theta); }
    static Measure var(double confidence) {
        Measure m = of(Kind::Var);
        m.confidence = confidence;
        return m;
    }
    // A VAR measure whose confidence is refused where it is made when it lies
    // outside (0.5, 1), rather than reporting nothing once evaluated.
    static std::expected<Measure, LensError> checked_var(double confidence) {
        if (auto ok = lenses::check_confidence(confidence); !ok) return std::unexpected(ok.error());
        return var(confidence);
    }
    static Measure pca_risk() { return of(Kind::PcaRisk); }
    static Measure of(Kind kind) {
        Measure m;
        m.kind = kind;
        return m;
    }

    // The report key: "PV", "ZERO_DV01", "PAR_DV01_BUCKETED", "VEGA_BY_SURFACE", ...
    std::string_view name() const;

    // Whether the measure sums its rows into tenor buckets
    // (ZERO_DV01_BUCKETED): the one that reads `tenors`.
    bool buckets_by_tenor() const {
        return kind == Kind::Risk && axis == RiskAxis::Rates && grouping == Grouping::Buckets && !by_quote;
    }

    friend bool operator==(const Measure&, const Measure&) = default;
};

struct NoValue {
    friend bool operator==(NoValue, NoValue) = default;
};
struct Labelled {
    std::vector<std::pair<std::string, double>> rows;
    friend bool operator==(const Labelled&, const Labelled&) = default;
};
struct ByCurve {
    std::vector<std::pair<market::CurveId, double>> rows;
    friend bool operator==(const ByCurve&, const ByCurve&) = default;
};
struct Par {
    std::vector<ParRow> rows;
    friend bool operator==(const Par&, const Par&) = default;
};
struct ByRole {
    std::vector<std::pair<DeskRole, double>> rows;
    friend bool operator==(const ByRole&, const ByRole&) = default;
};
using PcaRow = PcaComponent;
struct Pca {
    std::vector<PcaRow> rows;
    friend bool operator==(const Pca&, const Pca&) = default;
};

// The value of one measure; NoValue when its input is missing or it has
// nothing to report on this frame.
using MeasureValue = std::variant<NoValue, double, Labelled, ByCurve, Par, ByRole, Pca>;

using MeasureReport = std::vector<std::pair<Measure, MeasureValue>>;

using Matrix = std::vector<std::vector<double>>;

// What a report needs beyond the frame; each input is optional.
struct MeasureInputs {
    std::optional<double> theta;
    std::optional<std::pair<double, std::uint8_t>> gamma;  // value and the tag it answers
    const curves::CalibrationJacobian* jacobian = nullptr;  // overrides the frame's for the par basis
    std::optional<Matrix> covariance;
    std::optional<Matrix> loadings;
};

// Report-wide buckets that a measure list cannot take as they are.
struct BucketsRefusal {
    std::string text;
    std::string display() const { return text; }
};

namespace measures {

// `buckets` given to a whole list: each measure that buckets by tenor and
// carries no tenors of its own takes them, so the report buckets as asked.
// A measure carrying other tenors is refused naming both, and so is a list
// with no measure to take them: buckets given are never dropped unseen.
std::expected<std::vector<Measure>, BucketsRefusal> with_buckets(std::vector<Measure> list,
                                                                 const std::vector<std::string>& buckets);

// One value per measure, in request order. Rate-like families, by-role and
// par values per basis point (x 1e-4), vega per volatility point (x 0.01).
// Never prices; a measure it cannot serve reports NoValue, as VAR and PCA_RISK
// do without their matrices, with loadings they cannot use or with a
// covariance not sized to this frame's ladder. What would make them wrong on
// any frame is refused: a VaR confidence outside (0.5, 1), a covariance that
// is not one (checked once per call, before any measure reads it), a VaR
// that overflows.
std::expected<MeasureReport, LensError> evaluate(const RiskFrame& frame, const std::vector<Measure>& list,
                                                 const MeasureInputs& inputs);

// Whether `evaluate` with these inputs reads the frame's risk rows: every risk
// measure does, VAR and PCA_RISK only when given what they project onto; PV,
// THETA and GAMMA read the NPV or the inputs alone. A caller may skip the risk
// when this is false and get the same report from a frame holding the NPV.
bool reads_risk(const std::vector<Measure>& list, const MeasureInputs& inputs);

}  // namespace measures

}  // namespace zadezozad::analytics
