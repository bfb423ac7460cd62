#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/recording_tape.hpp"
#include "curves/yield_curve.hpp"
#include "statics/time/knots.hpp"

namespace zadezozad::market {

// Failures of the market context's risk collection after a reverse sweep.
// Only the two that concern pinned yield curves live here so far.
struct RiskError {
    enum class Kind : std::uint8_t { UnregisteredPillars, PillarRiskRefused };
    Kind kind;
    std::string curve;   // the pinned curve's name
    std::string reason;  // PillarRiskRefused: the curve's own refusal text

    std::string display() const;
};

// What a curve risk row stands for: a plain pillar, a central-bank meeting
// knot, or a turn knot.
struct CurveRiskRow {
    enum class Kind : std::uint8_t { Pillar, MeetingKnot, TurnKnot };
    Kind kind;
    std::string curve;
    std::uint64_t pillar;
    Date date;
    std::optional<time::MeetingId> meeting;  // MeetingKnot only
    double value;
};

// Reads one armed curve after the sweep: its pillar rows, labelled as
// meeting or turn knots where the curve reports knot kinds. A curve that
// refuses pillar risk, or whose pillars were never registered, is an error
// rather than a silent zero.
std::expected<std::vector<CurveRiskRow>, RiskError> collect_curve(const std::string& name,
                                                                  const curves::YieldCurve& curve, const Tape& tape);

}  // namespace zadezozad::market
