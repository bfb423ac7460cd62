#include <gtest/gtest.h>

#include "instruments/rates/bonds/asset_swap_kind.hpp"
#include "instruments/rates/bonds/duration_kind.hpp"
#include "instruments/rates/bonds/strike_basis.hpp"

namespace zadezozad::instruments {
namespace {

TEST(BondVocabularies, CodesParseBackAndAliasesMap) {
    EXPECT_EQ(parse_asset_swap_kind("par"), AssetSwapKind::ParPar);
    EXPECT_EQ(parse_asset_swap_kind("par-par"), AssetSwapKind::ParPar);
    EXPECT_EQ(parse_asset_swap_kind(code(AssetSwapKind::Proceeds)), AssetSwapKind::Proceeds);
    EXPECT_EQ(parse_duration_kind("ma_caulay"), DurationKind::Macaulay);
    EXPECT_EQ(parse_duration_kind("MACAULAY"), DurationKind::Macaulay);
    EXPECT_EQ(parse_duration_kind(code(DurationKind::Modified)), DurationKind::Modified);
    EXPECT_EQ(parse_strike_basis("YIELD"), StrikeBasis::Yield);
    EXPECT_EQ(parse_strike_basis(code(StrikeBasis::Dirty)), StrikeBasis::Dirty);
    EXPECT_EQ(code(StrikeBasis::Clean), "clean");
}

TEST(BondVocabularies, RefusalsNameKindAndAcceptedWords) {
    EXPECT_EQ(parse_asset_swap_kind("market").error().display(),
              R"(unknown asset swap kind "market"; expected one of: ParPar, par, Proceeds)");
    EXPECT_EQ(parse_duration_kind("mod").error().display(),
              R"(unknown duration kind "mod"; expected one of: modified, macaulay)");
    EXPECT_EQ(parse_strike_basis("price").error().display(),
              R"(unknown strike basis "price"; expected one of: clean, dirty, yield)");
}

}  // namespace
}  // namespace zadezozad::instruments
