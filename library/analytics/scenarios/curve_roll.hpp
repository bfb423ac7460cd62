#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analytics/scenarios/perturbation.hpp"

namespace zadezozad::analytics {

// Moves the whole context to a later valuation date: Translate keeps forward
// rates (the carry move), StaticShape keeps the curves' shape in tenor space
// (the roll-down move). Resets rolled over get synthesized fixings. A roll
// made for one call (the explain's carry) may carry what its trades read: it
// then leaves out data none of them reads that cannot roll (see
// MarketContext::roll_to).
class CurveRoll final : public ScenarioPerturbation {
public:
    enum class Mode : std::uint8_t { Translate, StaticShape };

    CurveRoll(Mode mode, Date to, std::shared_ptr<const std::set<std::string>> read = nullptr)
        : mode_(mode), to_(to), read_(std::move(read)) {}

    std::string debug() const override;
    std::expected<market::MarketContext, ScenarioError> apply_owned(market::MarketContext ctx) const override;
    std::string label() const override;

private:
    Mode mode_;
    Date to_;
    std::shared_ptr<const std::set<std::string>> read_;
};

// Copies one piece of market data from a donor context (the explain's target
// market) into the working context, sharing the donor's objects. A curve
// pinned in several roles moves in the role named (and, for a discount key,
// the indices riding on it) alone.
class Replace final : public ScenarioPerturbation {
public:
    struct Kind {
        enum class Tag : std::uint8_t { Discount, Projection, Hazard, Repo, Fx, PublishedFixings };
        Tag tag;
        market::CollateralSpec collateral;  // Discount
        std::string name;                   // Projection, Hazard, Repo
        // PublishedFixings: only the fixings filed under these index keys
        // (what a book reads); none: every synthesized fixing.
        std::optional<std::set<std::string>> fixing_keys;
        // Discount: the indices projected off the key's curve that move with
        // it to the donor's curve under the key. Every other role the curve
        // plays (another discount key, another index) keeps its curve.
        std::vector<std::string> riders;
    };

    Replace(std::shared_ptr<const market::MarketContext> donor, Kind kind) : donor_(std::move(donor)), kind_(std::move(kind)) {}

    std::string debug() const override;
    std::expected<market::MarketContext, ScenarioError> apply_owned(market::MarketContext ctx) const override;
    std::string label() const override;

private:
    std::expected<void, ScenarioError> replace_fixings(market::MarketContext& ctx) const;

    std::shared_ptr<const market::MarketContext> donor_;
    Kind kind_;
};

}  // namespace zadezozad::analytics
