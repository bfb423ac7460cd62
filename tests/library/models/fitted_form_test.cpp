#include <gtest/gtest.h>

#include <string_view>

#include "models/fit_weights.hpp"
#include "models/fitted_form.hpp"

namespace zadezozad::models {
namespace {

TEST(FittedFormVocabulary, EverySplineSpellingTakesTheDefaultBasis) {
    for (std::string_view text : {"ExponentialSplines", "exp_splines", "es", "exponential_splines", "ES"}) {
        EXPECT_EQ(parse_fitted_form(text), FittedForm(fitted::ExponentialSplines{9})) << text;
    }
    EXPECT_EQ(parse_fitted_form("NS"), FittedForm(fitted::NelsonSiegel{}));
    EXPECT_EQ(parse_fitted_form("nelson_siegel"), FittedForm(fitted::NelsonSiegel{}));
    EXPECT_EQ(parse_fitted_form("sv"), FittedForm(fitted::Svensson{}));
    EXPECT_NE(FittedForm(fitted::ExponentialSplines{8}), FittedForm(fitted::ExponentialSplines{}));
    EXPECT_EQ(family(fitted::ExponentialSplines{12}), "ExponentialSplines");
    EXPECT_EQ(parse_fitted_form("spline").error().display(),
              R"(unknown fitted form "spline"; expected one of: NelsonSiegel, ns, Svensson, sv, )"
              R"(ExponentialSplines, exp_splines, es)");
}

TEST(FitWeightsVocabulary, TwoCodesNoAliases) {
    EXPECT_EQ(parse_fit_weights("inverse-duration"), FitWeights::InverseDuration);
    EXPECT_EQ(parse_fit_weights(code(FitWeights::Equal)), FitWeights::Equal);
    EXPECT_EQ(parse_fit_weights("duration").error().display(),
              R"(unknown fit weights "duration"; expected one of: InverseDuration, Equal)");
}

}  // namespace
}  // namespace zadezozad::models
