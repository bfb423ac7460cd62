#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "analytics/scenarios/perturbation.hpp"

namespace zadezozad::analytics {

// How a shift amount applies; only Absolute (added to zero rates) is applied.
enum class ShiftType : std::uint8_t { Absolute, Relative, Scaled };
std::string_view code(ShiftType type);  // "Absolute", ...
// The label of a parallel shift of `subject` ("USD parallel", "ACME hazard"):
// the subject, then the amount in signed basis points ("ACME hazard +10bp").
std::string parallel_label(std::string_view subject, double amount);
// A parallel shift's refusals, where it is built and again where it is
// applied: an amount that is not finite (named by its subject, since no label
// can print it), then a shift type other than Absolute (named by its label).
std::expected<void, ScenarioError> check_parallel_shift(ShiftType type, double amount, std::string_view subject);

// The pinned rate curve a shift moves: a discount curve by collateral key, a
// projection curve by its (canonical) index key, or a repo curve.
struct ShockTarget {
    enum class Kind : std::uint8_t { Discount, Projection, Repo };
    Kind kind;
    market::CollateralSpec collateral;  // Discount
    std::string name;                   // Projection, Repo

    static ShockTarget discount(market::CollateralSpec key) { return {Kind::Discount, std::move(key), {}}; }
    static ShockTarget projection(std::string index) { return {Kind::Projection, {}, std::move(index)}; }
    static ShockTarget repo(std::string key) { return {Kind::Repo, {}, std::move(key)}; }

    // What labels and unpinned errors name: the key's structural form for a
    // discount curve, the index name, "repo:{}".
    std::string text() const;
    // The target as a caller spells it: "USD", "EUR-in-USD", "projection:<INDEX>", "repo:<key>".
    std::string spelling() const;
};

// A zero-rate shift of one pinned curve, parallel or along dated pillars
// (linear in time between them, flat outside), laid over a private copy of
// the curve. Each amount becomes a labelled scenario-shock risk input.
class CurveShift final : public ScenarioPerturbation {
public:
    struct Pillar {
        Date date;
        double amount;
    };

    static CurveShift parallel(ShockTarget target, double amount, ShiftType type = ShiftType::Absolute);
    static CurveShift term(ShockTarget target, std::vector<Pillar> pillars, std::string label,
                           ShiftType type = ShiftType::Absolute);

    // A tent from zero at pillar - half width to bp at the pillar and back to
    // zero at pillar + half width. A negative half width, or wings off the
    // date range, is refused; a half width of 0 leaves the curve unchanged.
    static std::expected<CurveShift, ScenarioError> key_rate(ShockTarget target, Date pillar,
                                                             std::int64_t half_width_days, double bp);
    // Wings at short and long, the belly between; dates strictly ascending.
    static std::expected<CurveShift, ScenarioError> butterfly(ShockTarget target, Date short_date, Date belly,
                                                              Date long_date, double wing_bp, double belly_bp);
    // Zero at the pivot, short bp before it, long bp after; dates strictly ascending.
    static std::expected<CurveShift, ScenarioError> pivot_tilt(ShockTarget target, Date short_date, Date pivot,
                                                               Date long_date, double short_bp, double long_bp);

    std::string debug() const override;
    std::expected<market::MarketContext, ScenarioError> apply_owned(market::MarketContext ctx) const override;
    std::string label() const override;
    std::string shock_text() const override;

    const ShockTarget& target() const { return target_; }
    bool is_term() const { return is_term_; }
    const std::vector<Pillar>& pillars() const { return pillars_; }

private:
    CurveShift() = default;

    ShockTarget target_;
    ShiftType type_ = ShiftType::Absolute;
    bool is_term_ = false;
    double amount_ = 0.0;          // parallel
    std::vector<Pillar> pillars_;  // term
    std::string term_label_;       // term
};

}  // namespace zadezozad::analytics
