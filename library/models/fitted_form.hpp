#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <variant>

#include "core/vocabulary.hpp"

namespace zadezozad::models {

// The parametric forms a bond discount curve can be fitted in.
namespace fitted {

// Nelson-Siegel: level, slope, curvature and one decay (four parameters).
struct NelsonSiegel {
    friend bool operator==(const NelsonSiegel&, const NelsonSiegel&) = default;
};
// Svensson: Nelson-Siegel with a second hump and decay (six parameters).
struct Svensson {
    friend bool operator==(const Svensson&, const Svensson&) = default;
};
// Exponential splines with `basis` basis functions (basis + 1 parameters). The
// count is passed on as given; whether the fit can use it is the fit's call.
struct ExponentialSplines {
    static constexpr std::uint64_t kDefaultBasis = 9;
    std::uint64_t basis = kDefaultBasis;
    friend bool operator==(const ExponentialSplines&, const ExponentialSplines&) = default;
};

}  // namespace fitted

using FittedForm = std::variant<fitted::NelsonSiegel, fitted::Svensson, fitted::ExponentialSplines>;

// The variant's name ("NelsonSiegel", "Svensson", "ExponentialSplines"); it
// does not show the basis count.
std::string_view family(const FittedForm& form);

// Every exponential-splines spelling gives the default basis count.
std::expected<FittedForm, core::VocabularyParseError> parse_fitted_form(std::string_view text);

}  // namespace zadezozad::models
