#include "analytics/measures.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analytics/jacobian_join.hpp"
#include "core/debug_quote.hpp"

namespace zadezozad::analytics {

namespace {

constexpr double kBasisPoint = 1e-4;
constexpr double kVolPoint = 0.01;
constexpr std::string_view kPerQuote = "per bp of quote";
constexpr std::string_view kPerHazard = "per bp of hazard";

using Id = market::MarketInputId;

double sum(const auto& rows) {
    double total = 0.0;
    for (const auto& row : rows) total += row.second;
    return total;
}

std::vector<std::pair<std::string, double>> scaled(std::vector<std::pair<std::string, double>> rows, double unit) {
    for (auto& row : rows) row.second *= unit;
    return rows;
}

// Rates risk per quote (credit's reads credit_rows below).
MeasureValue par_ladder(const RiskFrame& frame, const Measure& measure, const MeasureInputs& inputs) {
    if (measure.axis != RiskAxis::Rates) return NoValue{};
    auto rows = inputs.jacobian ? frame.par_rate_sensitivities(*inputs.jacobian) : frame.par_rate_sensitivities_auto();
    if (!rows) return NoValue{};
    std::erase_if(*rows, [](const ParRow& row) { return row.quote.role.kind == curves::CurveRole::Kind::Credit; });
    if (rows->empty()) return NoValue{};
    for (auto& row : *rows) row.value *= kBasisPoint;
    return Par{std::move(*rows)};
}

// Credit risk per unit of each quote where a calibration Jacobian covers the
// survival curve, and per unit of each hazard pillar (labelled by the curve's
// role and the pillar date) where none does: CS01 is the sum of these rows and
// CS01_BUCKETED the rows, so the total is always the sum of its buckets.
// The rows per quote come first; `per_quote` counts them.
struct CreditRows {
    std::vector<ParRow> rows;
    std::size_t per_quote = 0;
    // Rows in both units: per quote and per hazard pillar.
    bool mixed() const { return per_quote > 0 && per_quote < rows.size(); }
};

std::optional<CreditRows> credit_rows(const RiskFrame& frame, const MeasureInputs& inputs) {
    auto flipped = inputs.jacobian ? frame.par_rate_sensitivities(*inputs.jacobian) : frame.par_rate_sensitivities_auto();
    if (!flipped) return std::nullopt;
    CreditRows out;
    std::vector<curves::CurveRole> covered;
    for (const auto& row : *flipped) {
        if (row.quote.role.kind != curves::CurveRole::Kind::Credit) continue;
        out.rows.push_back(row);
        if (std::find(covered.begin(), covered.end(), row.quote.role) == covered.end()) covered.push_back(row.quote.role);
    }
    out.per_quote = out.rows.size();
    for (const auto& row : frame.risk) {
        const auto* pillar = std::get_if<Id::CurvePillar>(&row.id.value);
        if (!pillar || axis_of(pillar->curve.kind) != RiskAxis::Credit) continue;
        const curves::CurveRole role = curve_role_of(pillar->curve);
        if (std::find(covered.begin(), covered.end(), role) != covered.end()) continue;
        out.rows.push_back(ParRow{MarketQuoteId{role, pillar->date}, row.value});
    }
    return out;
}

// A figure per bp of quote and one per bp of hazard do not add: where a frame
// holds both, CS01 has no value and each bucket's label ends with its unit.
MeasureValue credit_measure(const RiskFrame& frame, const Measure& measure, const MeasureInputs& inputs) {
    auto credit = credit_rows(frame, inputs);
    if (!credit || credit->rows.empty()) return NoValue{};
    std::vector<ParRow>& rows = credit->rows;
    if (!measure.by_quote && measure.grouping == Grouping::Total) {
        if (credit->mixed()) return NoValue{};
        double total = 0.0;
        for (const auto& row : rows) total += row.value;
        return total * kBasisPoint;
    }
    const bool mixed = credit->mixed();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ParRow& row = rows[i];
        row.value *= kBasisPoint;
        if (!mixed) continue;
        const std::string label = row.label ? *row.label : row.quote.label();
        row.label = std::make_shared<const std::string>(
            fmt::format("{} ({})", label, i < credit->per_quote ? kPerQuote : kPerHazard));
    }
    return Par{std::move(rows)};
}

// Credit, inflation, spread and repo: pillars labelled key:date.
MeasureValue keyed_pillars(const RiskFrame& frame, const Measure& measure) {
    std::vector<std::pair<std::string, double>> rows;
    for (const auto& row : frame.risk) {
        const auto* pillar = std::get_if<Id::CurvePillar>(&row.id.value);
        if (!pillar || axis_of(pillar->curve.kind) != measure.axis) continue;
        rows.emplace_back(fmt::format("{}:{}", pillar->curve.name, pillar->date.to_string()), row.value);
    }
    if (rows.empty()) return NoValue{};
    if (measure.grouping == Grouping::Total) return sum(rows) * kBasisPoint;
    return Labelled{scaled(std::move(rows), kBasisPoint)};
}

MeasureValue rates(const RiskFrame& frame, const Measure& measure) {
    switch (measure.grouping) {
        case Grouping::Total: {
            bool any = false;
            double total = 0.0;
            for (const auto& row : frame.risk) {
                const auto* pillar = std::get_if<Id::CurvePillar>(&row.id.value);
                const bool on_axis = pillar ? axis_of(pillar->curve.kind) == RiskAxis::Rates
                                            : std::holds_alternative<Id::MeetingKnot>(row.id.value) ||
                                                  std::holds_alternative<Id::TurnKnot>(row.id.value);
                if (!on_axis) continue;
                any = true;
                total += row.value;
            }
            if (!any) return NoValue{};
            return total * kBasisPoint;
        }
        case Grouping::Buckets: {
            std::optional<TenorBucketSchema> schema;
            if (measure.tenors) {
                auto parsed = TenorBucketSchema::from_tenors(frame.valuation_date, *measure.tenors);
                if (!parsed) return NoValue{};
                schema = std::move(*parsed);
            } else {
                schema = TenorBucketSchema::per_pillar(frame.pillar_dates());
            }
            return Labelled{scaled(frame.tenor_buckets_on_axis(*schema, RiskAxis::Rates), kBasisPoint)};
        }
        case Grouping::ByCurve:
        case Grouping::ByRole: {
            auto rows = frame.by_curve_on_axis(RiskAxis::Rates);
            for (auto& row : rows) row.second *= kBasisPoint;
            return ByCurve{std::move(rows)};
        }
    }
    return NoValue{};
}

MeasureValue risk_measure(const RiskFrame& frame, const Measure& measure, const MeasureInputs& inputs) {
    if (measure.grouping == Grouping::ByRole && !measure.by_quote) {
        auto rows = frame.by_role();
        for (auto& row : rows) row.second *= kBasisPoint;
        return ByRole{std::move(rows)};
    }
    if (measure.axis == RiskAxis::Credit && (measure.by_quote || measure.grouping == Grouping::Total)) {
        return credit_measure(frame, measure, inputs);
    }
    if (measure.by_quote) return par_ladder(frame, measure, inputs);
    switch (measure.axis) {
        case RiskAxis::Fx: {
            const auto deltas = frame.fx_deltas();
            if (deltas.empty()) return NoValue{};
            if (measure.grouping == Grouping::Total) return sum(deltas) * kBasisPoint;
            Labelled out;
            for (const auto& [pair, value] : deltas) {
                out.rows.emplace_back(fmt::format("{}/{}", pair.base, pair.quote), value * kBasisPoint);
            }
            return out;
        }
        case RiskAxis::Vega: {
            auto nodes = frame.vol_nodes();
            if (nodes.empty()) return NoValue{};
            if (measure.grouping == Grouping::Total) return sum(nodes) * kVolPoint;
            return Labelled{scaled(std::move(nodes), kVolPoint)};
        }
        case RiskAxis::Rates: return rates(frame, measure);
        case RiskAxis::Credit:
        case RiskAxis::Inflation:
        case RiskAxis::Spread:
        case RiskAxis::Repo: return keyed_pillars(frame, measure);
    }
    return NoValue{};
}

// A covariance already checked serves a frame whose ladder it is sized to.
bool sized_to(const Matrix& q, std::size_t buckets) { return q.size() == buckets; }

std::expected<MeasureValue, LensError> var_measure(const RiskFrame& frame, const Measure& measure,
                                                   const MeasureInputs& inputs) {
    if (!inputs.covariance) return NoValue{};
    const auto ladder = frame.node_ladder();
    if (!sized_to(*inputs.covariance, ladder.size())) return NoValue{};
    auto var = lenses::var_of_checked(ladder, *inputs.covariance, measure.confidence);
    if (!var) return std::unexpected(std::move(var.error()));
    return var->var;
}

// The loadings when given, else the covariance's eigenvectors.
MeasureValue pca_measure(const RiskFrame& frame, const MeasureInputs& inputs) {
    if (!inputs.loadings && !inputs.covariance) return NoValue{};
    const auto ladder = frame.node_ladder();
    if (!inputs.loadings && !sized_to(*inputs.covariance, ladder.size())) return NoValue{};
    auto rows = inputs.loadings ? lenses::pca_from_loadings(ladder, *inputs.loadings)
                                : lenses::pca_of_checked(ladder, *inputs.covariance);
    if (!rows) return NoValue{};
    return Pca{std::move(*rows)};
}

// The refusals that hold on any frame, before a measure is evaluated: each
// VAR's confidence, then the covariance when a measure reads it.
std::expected<void, LensError> check_inputs(const std::vector<Measure>& list, const MeasureInputs& inputs) {
    bool reads_covariance = false;
    for (const auto& measure : list) {
        if (measure.kind == Measure::Kind::Var) {
            if (auto ok = lenses::check_confidence(measure.confidence); !ok) return ok;
            reads_covariance = true;
        }
        if (measure.kind == Measure::Kind::PcaRisk && !inputs.loadings) reads_covariance = true;
    }
    if (reads_covariance && inputs.covariance) return lenses::check_covariance(*inputs.covariance);
    return {};
}

std::string_view grouped(Grouping grouping, std::string_view total, std::string_view other) {
    return grouping == Grouping::Total ? total : other;
}

}  // namespace

std::string_view Measure::name() const {
    switch (kind) {
        case Kind::Pv: return "PV";
        case Kind::Gamma: return "GAMMA";
        case Kind::Theta: return "THETA";
        case Kind::Var: return "VAR";
        case Kind::PcaRisk: return "PCA_RISK";
        case Kind::Risk: break;
    }
    switch (axis) {
        case RiskAxis::Rates:
            if (by_quote) return "PAR_DV01_BUCKETED";
            switch (grouping) {
                case Grouping::Total: return "ZERO_DV01";
                case Grouping::Buckets: return "ZERO_DV01_BUCKETED";
                case Grouping::ByCurve: return "ZERO_DV01_BY_CURVE";
                case Grouping::ByRole: return "ZERO_DV01_BY_ROLE";
            }
            break;
        case RiskAxis::Credit: return by_quote ? "CS01_BUCKETED" : "CS01";
        case RiskAxis::Fx: return "FX_DELTA";
        case RiskAxis::Inflation: return grouped(grouping, "INFLATION_DV01", "INFLATION_DV01_BUCKETED");
        case RiskAxis::Spread: return grouped(grouping, "SPREAD_DV01", "SPREAD_DV01_BUCKETED");
        case RiskAxis::Repo: return grouped(grouping, "REPO_DV01", "REPO_DV01_BUCKETED");
        case RiskAxis::Vega: return grouped(grouping, "VEGA", "VEGA_BY_SURFACE");
    }
    return "ZERO_DV01";
}

namespace measures {

std::expected<std::vector<Measure>, BucketsRefusal> with_buckets(std::vector<Measure> list,
                                                                 const std::vector<std::string>& buckets) {
    const auto quoted = [](const std::vector<std::string>& texts) {
        std::vector<std::string> out;
        out.reserve(texts.size());
        for (const auto& text : texts) out.push_back(core::debug_quote(text));
        return fmt::format("[{}]", fmt::join(out, ", "));
    };
    bool taken = false;
    for (Measure& measure : list) {
        if (!measure.buckets_by_tenor()) continue;
        if (measure.tenors && *measure.tenors != buckets) {
            return std::unexpected(BucketsRefusal{fmt::format(
                "measure {} carries its own buckets {} and `buckets` gives {}: build it without buckets to take "
                "`buckets`, or give it the same",
                measure.name(), quoted(*measure.tenors), quoted(buckets))});
        }
        measure.tenors = buckets;
        taken = true;
    }
    if (!taken) {
        return std::unexpected(BucketsRefusal{fmt::format(
            "`buckets` {} bucket the measures that sum by tenor (Measure.zero_dv01_bucketed()), and the list holds "
            "none",
            quoted(buckets))});
    }
    return list;
}

std::expected<MeasureReport, LensError> evaluate(const RiskFrame& frame, const std::vector<Measure>& list,
                                                 const MeasureInputs& inputs) {
    if (auto ok = check_inputs(list, inputs); !ok) return std::unexpected(std::move(ok.error()));
    MeasureReport report;
    report.reserve(list.size());
    for (const auto& measure : list) {
        MeasureValue value = NoValue{};
        switch (measure.kind) {
            case Measure::Kind::Pv: value = frame.npv; break;
            case Measure::Kind::Theta:
                if (inputs.theta) value = *inputs.theta;
                break;
            case Measure::Kind::Gamma:
                if (inputs.gamma && inputs.gamma->second == measure.gamma_tag) value = inputs.gamma->first;
                break;
            case Measure::Kind::Var: {
                auto var = var_measure(frame, measure, inputs);
                if (!var) return std::unexpected(std::move(var.error()));
                value = std::move(*var);
                break;
            }
            case Measure::Kind::PcaRisk: value = pca_measure(frame, inputs); break;
            case Measure::Kind::Risk: value = risk_measure(frame, measure, inputs); break;
        }
        report.emplace_back(measure, std::move(value));
    }
    return report;
}

bool reads_risk(const std::vector<Measure>& list, const MeasureInputs& inputs) {
    return std::any_of(list.begin(), list.end(), [&](const Measure& measure) {
        switch (measure.kind) {
            case Measure::Kind::Pv:
            case Measure::Kind::Theta:
            case Measure::Kind::Gamma: return false;
            case Measure::Kind::Var: return inputs.covariance.has_value();
            case Measure::Kind::PcaRisk: return inputs.loadings.has_value() || inputs.covariance.has_value();
            case Measure::Kind::Risk: return true;
        }
        return true;
    });
}

}  // namespace measures

}  // namespace zadezozad::analytics
