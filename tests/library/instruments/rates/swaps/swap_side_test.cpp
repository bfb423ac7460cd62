#include <gtest/gtest.h>

#include <string>

#include "instruments/rates/swaps/swap_side.hpp"
#include "../../../designed_text.hpp"

namespace zadezozad::instruments {
namespace {

TEST(SwapSide, CodesParseBackUpToAsciiCase) {
    EXPECT_EQ(static_cast<int>(SwapSide::Payer), 0);
    EXPECT_EQ(static_cast<int>(SwapSide::Receiver), 1);
    EXPECT_EQ(parse_swap_side(code(SwapSide::Payer)), SwapSide::Payer);
    EXPECT_EQ(parse_swap_side(code(SwapSide::Receiver)), SwapSide::Receiver);
    EXPECT_EQ(parse_swap_side("PAYER"), SwapSide::Payer);
    EXPECT_EQ(parse_swap_side("ReCeIvEr"), SwapSide::Receiver);
    EXPECT_EQ(sign(SwapSide::Payer), 1.0);
    EXPECT_EQ(sign(SwapSide::Receiver), -1.0);
}

// Nothing is trimmed or normalised, and the message repeats the text as given.
TEST(SwapSide, RefusalsKeepTheTextUnchanged) {
    const std::string texts[] = {" payer", "payer ", "pay", "receiver_", "re-ceiver", "", std::string("payer\0", 6),
                                 "PAYÉR"};
    for (const std::string& text : texts) {
        const auto parsed = parse_swap_side(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_TRUE(testing_support::shows_designed_text(parsed.error().display(), "unknown payer/receiver code: " + text));
    }
}

}  // namespace
}  // namespace zadezozad::instruments
