#include <gtest/gtest.h>

#include "instruments/rates/swaps/spread_leg.hpp"

namespace zadezozad::instruments {
namespace {

// The same words as a leg's Direction, in the other order, and no "recv".
TEST(SpreadLegVocabulary, PayFirstAndNoAbbreviation) {
    EXPECT_EQ(static_cast<int>(SpreadLeg::Pay), 0);
    EXPECT_EQ(parse_spread_leg(code(SpreadLeg::Pay)), SpreadLeg::Pay);
    EXPECT_EQ(parse_spread_leg("RECEIVE"), SpreadLeg::Receive);
    EXPECT_EQ(parse_spread_leg("recv").error().display(),
              R"(unknown spread leg "recv"; expected one of: pay, receive)");
}

}  // namespace
}  // namespace zadezozad::instruments
