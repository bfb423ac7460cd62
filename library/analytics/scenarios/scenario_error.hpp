#pragma once

#include <cstdint>
#include <string>

#include "market/roll_mode.hpp"

namespace zadezozad::analytics {

// Why a scenario step, or a scenario's valuation, failed.
struct ScenarioError {
    enum class Kind : std::uint8_t {
        UnsupportedShiftType,  // text: the step's label
        UnpinnedTarget,        // text: the target
        RollFailed,            // roll
        InvalidPerturbation,   // text: the message
        ValuationFailed,       // text: the scenario's name, detail: the valuation error's debug form
        Tape,                  // text: the tape error's own text (a run asked for inside a recording)
        DuplicateName,         // text: the scenario name used twice in one run
        TargetFixing,          // text: what the target context holds, or lacks, of a fixing
    };

    Kind kind;
    std::string text;
    std::string detail;
    market::RollError roll{};

    static ScenarioError unsupported_shift_type(std::string label) { return {Kind::UnsupportedShiftType, std::move(label), {}}; }
    static ScenarioError unpinned(std::string target) { return {Kind::UnpinnedTarget, std::move(target), {}}; }
    static ScenarioError roll_failed(market::RollError error) { return {Kind::RollFailed, {}, {}, std::move(error)}; }
    static ScenarioError invalid(std::string message) { return {Kind::InvalidPerturbation, std::move(message), {}}; }
    static ScenarioError valuation_failed(std::string name, std::string debug) {
        return {Kind::ValuationFailed, std::move(name), std::move(debug)};
    }
    static ScenarioError tape(std::string text) { return {Kind::Tape, std::move(text), {}}; }
    static ScenarioError duplicate_name(std::string name) { return {Kind::DuplicateName, std::move(name), {}}; }
    static ScenarioError target_fixing(std::string message) { return {Kind::TargetFixing, std::move(message), {}}; }

    std::string display() const;
};

// A scenario amount in basis points with its sign: +25, -10, +0, +2.9999999999999996.
std::string signed_bp(double amount);

}  // namespace zadezozad::analytics
