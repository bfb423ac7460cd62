#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zadezozad::analytics {

// Why a lens could not be built, composed, applied or inverted, or why a
// VaR or PCA computation refused its inputs.
struct LensError {
    enum class Kind : std::uint8_t {
        UnmatchedLadderEntry,     // text: the entry's label
        ShapeMismatch,            // text: what, expected, got
        RaggedMatrix,             // row, got (its length), expected (row 0's length)
        IncompatibleComposition,  // text: the output label
        RankDeficient,            // row: outputs, expected: inputs
        NotSymmetric,             // row, column, value: |difference|
        InvalidConfidence,        // value
        NotFinite,                // text: the entry, value
        NotConverged,             // value: off-diagonal norm, tolerance
        NegativeVariance,         // row: the diagonal entry, value
        NotSemiDefinite,          // value: the most negative eigenvalue, tolerance: the largest
    };

    Kind kind;
    std::string text;
    std::size_t row = 0;
    std::size_t column = 0;
    std::size_t expected = 0;
    std::size_t got = 0;
    double value = 0.0;
    double tolerance = 0.0;

    static LensError unmatched(std::string label) { return {Kind::UnmatchedLadderEntry, std::move(label)}; }
    static LensError shape(std::string what, std::size_t expected, std::size_t got) {
        LensError e{Kind::ShapeMismatch, std::move(what)};
        e.expected = expected;
        e.got = got;
        return e;
    }
    static LensError ragged(std::size_t row, std::size_t got, std::size_t expected) {
        LensError e{Kind::RaggedMatrix, {}};
        e.row = row;
        e.got = got;
        e.expected = expected;
        return e;
    }
    static LensError incompatible(std::string label) { return {Kind::IncompatibleComposition, std::move(label)}; }
    static LensError rank_deficient(std::size_t outputs, std::size_t inputs) {
        LensError e{Kind::RankDeficient, {}};
        e.row = outputs;
        e.expected = inputs;
        return e;
    }
    static LensError not_symmetric(std::size_t i, std::size_t j, double difference) {
        LensError e{Kind::NotSymmetric, {}};
        e.row = i;
        e.column = j;
        e.value = difference;
        return e;
    }
    static LensError invalid_confidence(double level) {
        LensError e{Kind::InvalidConfidence, {}};
        e.value = level;
        return e;
    }
    // `what` names the entry: "covariance Q[0][1]", "ladder entry discount:2030-01-02".
    static LensError not_finite(std::string what, double value) {
        LensError e{Kind::NotFinite, std::move(what)};
        e.value = value;
        return e;
    }
    static LensError not_converged(double off, double tolerance) {
        LensError e{Kind::NotConverged, {}};
        e.value = off;
        e.tolerance = tolerance;
        return e;
    }

    static LensError negative_variance(std::size_t i, double value) {
        LensError e{Kind::NegativeVariance, {}};
        e.row = i;
        e.value = value;
        return e;
    }
    static LensError not_semi_definite(double eigenvalue, double largest) {
        LensError e{Kind::NotSemiDefinite, {}};
        e.value = eigenvalue;
        e.tolerance = largest;
        return e;
    }

    std::string display() const;
};

}  // namespace zadezozad::analytics
