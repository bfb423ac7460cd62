/*
 * Turns a credit curve error into the message a user reads. Kinds about the curve's inputs have
 * fixed texts, while the last three fill in the fields that their factory functions set.
 */
#include "curves/credit/credit_curve_error.hpp"

#include <fmt/format.h>

namespace zadezozad::curves {

std::string CreditCurveError::display() const {
    // The switch has no default, so a compiler that checks enum switches can point out a new kind
    // that has no text here.
    switch (kind) {
        case Kind::NoPillars: return "credit curve has no pillars";
        case Kind::NotAscending: return "pillar dates must be strictly ascending";
        case Kind::PrecedesReference: return "a pillar date precedes the reference date";
        case Kind::ProbabilityOutOfRange: return "survival probabilities must lie in (0, 1]";
        case Kind::NegativeHazard: return "hazard rates must be non-negative";
        case Kind::LengthMismatch: return "hazard-rate and pillar-date vectors must have equal length";
        case Kind::NonFiniteHazard: return "hazard rates must be finite";
        case Kind::NotAscendingTimes:
            return "pillar dates must have strictly ascending year fractions under the curve's day count";
        case Kind::BeforeReference:
            return fmt::format("{}: date {} is before reference date {}", operation, date.to_string(),
                               reference.to_string());
        case Kind::SurvivalUnderflow:
            // Here `operation` holds the curve's name, not a method's.
            return fmt::format("the survival probability of {} to {} underflows to zero and the curve holds no log "
                               "survival: a survival conditional on it cannot be taken",
                               operation, date.to_string());
        // `operation` is the scheme, and `date` and `until` are the ends of the span.
        case Kind::ReadsAboveOne:
            return fmt::format("survival probabilities must lie in (0, 1]: the {} scheme reads {} between {} and {}",
                               operation, read, date.to_string(), until.to_string());
    }
    // Reached only when `kind` holds a value outside the enumerators.
    return "unknown credit curve error";
}

}  // namespace zadezozad::curves
