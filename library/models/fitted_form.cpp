/*
 * Translates between a fitted form and its text with two tables: one holds a single name per
 * alternative for writing, the other accepts several spellings for reading.
 */
#include "models/fitted_form.hpp"

#include <array>

namespace zadezozad::models {

namespace {
using core::vocabulary::Word;
// Looked up by the variant's index, so the order must follow FittedForm's alternatives; swapped
// entries would still compile.
constexpr std::array<std::string_view, std::variant_size_v<FittedForm>> kFamilies{
    "NelsonSiegel", "Svensson", "ExponentialSplines",
};
// Every spline spelling gives the default basis count.
constexpr std::array<Word<FittedForm>, 7> kWords{{
    {"NelsonSiegel", fitted::NelsonSiegel{}},
    {"ns", fitted::NelsonSiegel{}},
    {"Svensson", fitted::Svensson{}},
    {"sv", fitted::Svensson{}},
    {"ExponentialSplines", fitted::ExponentialSplines{}},
    {"exp_splines", fitted::ExponentialSplines{}},
    {"es", fitted::ExponentialSplines{}},
}};
}  // namespace

std::string_view family(const FittedForm& form) { return kFamilies[form.index()]; }

std::expected<FittedForm, core::VocabularyParseError> parse_fitted_form(std::string_view text) {
    return core::vocabulary::parse_word<FittedForm>(text, "fitted form", kWords);
}

}  // namespace zadezozad::models
