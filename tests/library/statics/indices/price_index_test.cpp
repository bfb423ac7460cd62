#include <gtest/gtest.h>

#include "statics/indices/index_interpolation.hpp"
#include "statics/indices/price_index.hpp"

namespace zadezozad::indices {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return *Date::from_ymd(y, m, d); }

TEST(PriceIndex, DaysInMonth) {
    EXPECT_EQ(price::days_in_month(ymd(2024, 2, 1)), 29);
    EXPECT_EQ(price::days_in_month(ymd(2024, 2, 29)), 29);
    EXPECT_EQ(price::days_in_month(ymd(2023, 2, 14)), 28);
    EXPECT_EQ(price::days_in_month(ymd(2023, 12, 15)), 31);
    // The first and last months of the date range have answers too.
    EXPECT_EQ(price::days_in_month(Date::max()), 31);
    EXPECT_EQ(price::days_in_month(Date::min()), 31);
}

TEST(PriceIndex, InterpolationWordsAndTheirError) {
    EXPECT_EQ(index_interpolation_from_str("INTERP"), IndexInterpolation::Interpolated);
    EXPECT_EQ(index_interpolation_from_str("interpolated"), IndexInterpolation::Interpolated);
    EXPECT_EQ(index_interpolation_from_str("  month \t"), IndexInterpolation::Month);
    const auto refused = index_interpolation_from_str("linear");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(),
              "unknown index interpolation \"linear\"; expected one of: Month, Interpolated, interp");
}

}  // namespace
}  // namespace zadezozad::indices
