/*
 * Pins how text becomes a difference scheme, with case and separators ignored, and the canonical
 * code printed back.
 */
#include <gtest/gtest.h>

#include "analytics/diff_scheme.hpp"

namespace zadezozad::analytics {
namespace {

TEST(DiffSchemeVocabulary, SeparatorsAndCaseAreIgnored) {
    EXPECT_EQ(parse_diff_scheme("central"), DiffScheme::Central);
    EXPECT_EQ(parse_diff_scheme("one_sided"), DiffScheme::OneSided);
    EXPECT_EQ(parse_diff_scheme("one-sided"), DiffScheme::OneSided);
    EXPECT_EQ(code(DiffScheme::OneSided), "OneSided");
    // The refusal quotes the input and lists the codes, so adding a scheme changes this text.
    EXPECT_EQ(parse_diff_scheme("forward").error().display(),
              R"(unknown difference scheme "forward"; expected one of: Central, OneSided)");
}

}  // namespace
}  // namespace zadezozad::analytics
