#include "analytics/lenses/lens_error.hpp"

#include <fmt/format.h>

#include "core/number_text.hpp"

namespace zadezozad::analytics {

std::string LensError::display() const {
    switch (kind) {
        case Kind::UnmatchedLadderEntry:
            return fmt::format("ladder entry '{}' matches no lens input label \u2014 wrong or misordered ladder", text);
        case Kind::ShapeMismatch: return fmt::format("{}: expected {}, got {}", text, expected, got);
        case Kind::RaggedMatrix: return fmt::format("ragged matrix: row {} has {} entries, expected {}", row, got, expected);
        case Kind::IncompatibleComposition:
            return fmt::format("incompatible composition: output label '{}' matches no input label of the next lens",
                               text);
        case Kind::RankDeficient:
            return fmt::format("lens matrix ({}\u00d7{}) is numerically rank-deficient \u2014 no well-posed inverse", row,
                               expected);
        case Kind::NotSymmetric:
            return fmt::format("covariance is not symmetric: |Q[{}][{}] \u2212 Q[{}][{}]| = {} exceeds tolerance", row,
                               column, column, row, core::exponent_decimal(value));
        case Kind::InvalidConfidence:
            return fmt::format("invalid VaR confidence level {} \u2014 must be finite and in (0.5, 1)",
                               core::plain_decimal(value));
        case Kind::NotFinite:
            return fmt::format("{} is not finite: {}", text, core::plain_decimal(value));
        case Kind::NotConverged:
            return fmt::format("Jacobi eigen-decomposition did not converge in 64 sweeps: off-diagonal norm {} above "
                               "tolerance {}",
                               core::exponent_decimal(value), core::exponent_decimal(tolerance));
        case Kind::NegativeVariance:
            return fmt::format("covariance Q[{}][{}] = {} is a negative variance", row, row, core::plain_decimal(value));
        case Kind::NotSemiDefinite:
            return fmt::format("covariance is not positive semi-definite: eigenvalue {} is below −1e-12 × the "
                               "largest eigenvalue {}",
                               core::plain_decimal(value), core::plain_decimal(tolerance));
    }
    return {};
}

}  // namespace zadezozad::analytics
