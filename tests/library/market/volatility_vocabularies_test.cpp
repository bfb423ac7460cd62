#include <gtest/gtest.h>

#include <string_view>

#include "market/delta_convention.hpp"
#include "market/vol_convention.hpp"

namespace zadezozad::market {
namespace {

TEST(DeltaConventionVocabulary, CodesAndPremiumAdjustedAliases) {
    for (DeltaConvention c : {DeltaConvention::Spot, DeltaConvention::Forward, DeltaConvention::SpotPremiumAdjusted,
                              DeltaConvention::ForwardPremiumAdjusted}) {
        EXPECT_EQ(parse_delta_convention(code(c)), c);
    }
    EXPECT_EQ(code(DeltaConvention::SpotPremiumAdjusted), "spot_pa");
    EXPECT_EQ(parse_delta_convention("Spot Premium Adjusted"), DeltaConvention::SpotPremiumAdjusted);
    EXPECT_EQ(parse_delta_convention("FORWARD-PA"), DeltaConvention::ForwardPremiumAdjusted);
    EXPECT_EQ(parse_delta_convention("pa").error().display(),
              R"(unknown delta convention "pa"; expected one of: spot, forward, spot_pa, spot_premium_adjusted, )"
              R"(forward_pa, forward_premium_adjusted)");
}

TEST(VolConventionVocabulary, ModelNamesAreAliases) {
    EXPECT_EQ(parse_vol_convention("bachelier"), VolConvention::Normal);
    EXPECT_EQ(parse_vol_convention("BLACK"), VolConvention::Lognormal);
    EXPECT_EQ(parse_vol_convention(code(VolConvention::Lognormal)), VolConvention::Lognormal);
    EXPECT_EQ(parse_vol_convention("sabr").error().display(),
              R"(unknown vol convention "sabr"; expected one of: Normal, bachelier, Lognormal, black)");
}

}  // namespace
}  // namespace zadezozad::market
