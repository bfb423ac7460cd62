#include "analytics/scenarios/gamma.hpp"

#include <cmath>

#include <fmt/format.h>
#include <tbb/parallel_invoke.h>

#include "analytics/scenarios/definition.hpp"
#include "core/recording_tape.hpp"
#include "core/tape_suspension.hpp"
#include "core/worker_pool.hpp"
#include "curves/flat_spread_curve.hpp"
#include "market/curve_map.hpp"

namespace zadezozad::analytics {

namespace {

using Valued = std::expected<ValuationResult, ValuationError>;

constexpr double kBasisPoint = 1e-4;

GammaError valuation_error(const ValuationError& error) { return {GammaError::Kind::Valuation, error.display()}; }

// The report, or the first figure in it that is not a finite number.
std::expected<GammaReport, GammaError> finite_report(GammaReport report, double bump) {
    const auto refused = [bump](std::string_view figure, double value) {
        return std::unexpected(GammaError{
            GammaError::Kind::NotFinite,
            fmt::format("gamma {} under bump {} is {}, not a finite number: the shifted valuations overflow; use a "
                        "smaller bump",
                        figure, bump, value),
            bump});
    };
    if (report.parallel && !std::isfinite(*report.parallel)) return refused("PARALLEL_GAMMA", *report.parallel);
    if (report.bucketed) {
        for (const auto& [label, value] : *report.bucketed) {
            if (!std::isfinite(value)) return refused(fmt::format("GAMMA_BUCKETED {}", label), value);
        }
    }
    return report;
}

// Bucket DV01s of every curve the bump moves, per basis point: the rates
// curves, and the repo curves pinned outright (a repo spread rides on its
// moved discount curve, so its own pillars are not moved).
std::vector<std::pair<std::string, double>> dv01s(const ValuationResult& result, const TenorBucketSchema& schema,
                                                  const market::MarketContext& ctx) {
    const RiskFrame frame = result.risk_frame();
    auto rows = frame.tenor_buckets_on_axis(schema, RiskAxis::Rates);
    for (const auto& [curve, buckets] : frame.tenor_buckets_by_curve(schema)) {
        if (curve.kind != market::CurveId::Kind::Repo) continue;
        const auto entry = ctx.repo.find(curve.name);
        if (entry == ctx.repo.end() || entry->second.base) continue;
        for (std::size_t i = 0; i < std::min(rows.size(), buckets.size()); ++i) rows[i].second += buckets[i].second;
    }
    for (auto& row : rows) row.second *= kBasisPoint;
    return rows;
}

std::vector<std::pair<std::string, double>> differences(const std::vector<std::pair<std::string, double>>& up,
                                                        const std::vector<std::pair<std::string, double>>& other,
                                                        double divisor) {
    std::vector<std::pair<std::string, double>> rows;
    for (std::size_t i = 0; i < std::min(up.size(), other.size()); ++i) {
        rows.emplace_back(up[i].first, (up[i].second - other[i].second) / divisor);
    }
    return rows;
}

}  // namespace

std::string GammaError::display() const { return text; }

namespace gamma {

market::MarketContext shifted_context(const market::MarketContext& ctx, double spread) {
    market::MarketContext shifted(ctx);
    // The spread is finite (checked by the caller), so the wrap cannot fail.
    (void)market::map_curves(shifted, market::CurveSelection::outright(),
                             [spread](const curves::SharedCurve& curve)
                                 -> std::expected<curves::SharedCurve, curves::CurveError> {
                                 auto spreaded = curves::FlatSpreadCurve::create(curve->clone_box(), spread);
                                 if (!spreaded) return std::unexpected(std::move(spreaded.error()));
                                 return std::make_shared<const curves::FlatSpreadCurve>(std::move(*spreaded));
                             });
    return shifted;
}

std::optional<TenorBucketSchema> resolve_schema(const RiskFrame& frame,
                                                const std::optional<std::vector<std::string>>& tenors) {
    if (!tenors) return TenorBucketSchema::per_pillar(frame.pillar_dates());
    auto schema = TenorBucketSchema::from_tenors(frame.valuation_date, *tenors);
    if (!schema) return std::nullopt;
    return std::move(*schema);
}

std::expected<GammaReport, GammaError> run_gamma(const Valuable& container, const market::MarketContext& base,
                                                 const GammaConfig& config) {
    const double bump = config.bump;
    if (auto refused = bump_refusal("gamma bump", bump)) {
        return std::unexpected(GammaError{GammaError::Kind::Bump, std::move(*refused), bump});
    }
    if (config.tenors) {
        auto schema = TenorBucketSchema::from_tenors(base.valuation_date, *config.tenors);
        if (!schema) return std::unexpected(GammaError{GammaError::Kind::Tenor, schema.error().display()});
    }
    GammaReport report;
    if (config.scheme == DiffScheme::OneSided) {
        if (auto refused = recording_refusal()) return std::unexpected(GammaError{GammaError::Kind::Valuation, refused->display()});
        auto at_base = value(container, base);
        if (!at_base) return std::unexpected(valuation_error(at_base.error()));
        const auto schema = resolve_schema(at_base->risk_frame(), config.tenors);
        auto up = value(container, shifted_context(base, bump));
        if (!up) return std::unexpected(valuation_error(up.error()));
        // With no rate pillar to bucket on, the parallel gamma is the empty sum
        // of bucket changes, as for a book that holds nothing.
        if (!schema) {
            report.parallel = -0.0;
            return report;
        }
        auto rows = differences(dv01s(*up, *schema, base), dv01s(*at_base, *schema, base), bump / kBasisPoint);
        double total = -0.0;
        for (const auto& row : rows) total += row.second;
        report.parallel = total;
        report.bucketed = std::move(rows);
        return finite_report(std::move(report), bump);
    }
    std::optional<Valued> at_base, up, down;
    {
        const TapeSuspension aside;
        const auto valued = [&](const market::MarketContext& ctx) { return value(container, ctx); };
        core::run_in_pool([&] {
            tbb::parallel_invoke([&] { at_base = valued(base); },
                                 [&] {
                                     tbb::parallel_invoke([&] { up = valued(shifted_context(base, bump)); },
                                                          [&] { down = valued(shifted_context(base, -bump)); });
                                 });
        });
    }
    for (const auto* outcome : {&at_base, &up, &down}) {
        if (!**outcome) return std::unexpected(valuation_error((**outcome).error()));
    }
    const double v_base = (*at_base)->npv;
    const double v_up = (*up)->npv;
    const double v_down = (*down)->npv;
    report.parallel = ((v_up - (v_base + v_base)) + v_down) * kBasisPoint * kBasisPoint / (bump * bump);
    if (const auto schema = resolve_schema((*at_base)->risk_frame(), config.tenors)) {
        report.bucketed = differences(dv01s(**up, *schema, base), dv01s(**down, *schema, base),
                                      (bump + bump) / kBasisPoint);
    }
    return finite_report(std::move(report), bump);
}

}  // namespace gamma

}  // namespace zadezozad::analytics
