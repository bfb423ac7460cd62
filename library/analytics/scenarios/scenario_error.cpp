#include "analytics/scenarios/scenario_error.hpp"

#include <fmt/format.h>

#include "core/number_text.hpp"

namespace zadezozad::analytics {

std::string ScenarioError::display() const {
    switch (kind) {
        case Kind::UnsupportedShiftType: return fmt::format("{}: only absolute curve shifts are supported", text);
        case Kind::UnpinnedTarget: return fmt::format("scenario targets an unpinned curve: {}", text);
        case Kind::RollFailed: return fmt::format("scenario roll failed: {}", roll.display());
        case Kind::InvalidPerturbation: return fmt::format("invalid perturbation: {}", text);
        case Kind::ValuationFailed: return fmt::format("scenario '{}' valuation failed: {}", text, detail);
        case Kind::Tape:
        case Kind::TargetFixing: return text;
        case Kind::DuplicateName:
            return fmt::format("scenario name '{}' is used more than once in the run; each scenario needs its own name",
                               text);
    }
    return {};
}

std::string signed_bp(double amount) {
    std::string text = core::plain_decimal(amount * 10000.0);
    if (!text.starts_with('-')) text.insert(text.begin(), '+');
    return text;
}

}  // namespace zadezozad::analytics
