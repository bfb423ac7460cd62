#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytics/diff_scheme.hpp"
#include "analytics/tenor_bucket_schema.hpp"
#include "analytics/valuation_result.hpp"

namespace zadezozad::analytics {

struct GammaConfig {
    std::optional<std::vector<std::string>> tenors;  // none: one bucket per dated risk row
    double bump = 1e-4;                               // parallel shift of zero rates, 1e-4 = 1bp
    DiffScheme scheme = DiffScheme::Central;
};

// "PARALLEL_GAMMA" and "GAMMA_BUCKETED", every figure per basis point of shift
// (per squared basis point for the central parallel gamma).
struct GammaReport {
    std::optional<double> parallel;
    std::optional<std::vector<std::pair<std::string, double>>> bucketed;
};

// Why a gamma did not run: a bump outside the usable magnitudes, a tenor that
// does not date from the valuation date, a failed valuation, or a figure that
// came out not finite (the shifted values overflow).
struct GammaError {
    enum class Kind : std::uint8_t { Bump, Tenor, Valuation, NotFinite };
    Kind kind;
    // Bump: the refusal naming the bump and its bounds; Tenor: the period
    // error's text; Valuation: the valuation error's; NotFinite: the refusal
    // naming the figure.
    std::string text;
    double bump = 0.0;
    std::string display() const;
};

namespace gamma {

// The context with every outright rate curve (discount, projection and repo)
// under a flat spread (DF exp(-spread t)), one spread curve per pinned curve
// so a curve keeps its roles; spread curves compose over the moved curves.
market::MarketContext shifted_context(const market::MarketContext& ctx, double spread);

// The buckets of the profile: from the tenors at the frame's valuation date,
// else one per date of the frame's dated rows; none when the tenors fail.
std::optional<TenorBucketSchema> resolve_schema(const RiskFrame& frame,
                                                const std::optional<std::vector<std::string>>& tenors);

// Bump-and-revalue gamma of the container: the change of each bucket's rates
// DV01 under a parallel shift. Central values base, up and down concurrently on
// the worker pool (the caller's active tape set aside); one-sided values base
// and up on the calling thread. Bump and tenors are checked before any
// valuation; the first failed valuation in the order base, up, down is returned.
// A figure that is not finite is refused, naming it and the bump.
std::expected<GammaReport, GammaError> run_gamma(const Valuable& container, const market::MarketContext& base,
                                                 const GammaConfig& config);

}  // namespace gamma

}  // namespace zadezozad::analytics
