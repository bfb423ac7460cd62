#include <gtest/gtest.h>

#include <fmt/format.h>

#include "statics/time/date.hpp"

namespace zadezozad {
namespace {

TEST(DateText, IsZeroPaddedIsoAcrossTheWholeRange) {
    EXPECT_EQ(Date::min().to_string(), "0001-01-01");
    EXPECT_EQ(Date::max().to_string(), "9999-12-31");
    EXPECT_EQ(Date::from_ymd(2024, 2, 29).value().to_string(), "2024-02-29");
    EXPECT_EQ(Date::from_ymd(987, 10, 5).value().to_string(), "0987-10-05");
    // Every 97th day from the first to the last, against the calendar fields
    // formatted independently and against parsing back.
    for (Date d = Date::min(); d < Date::max();) {
        const std::string text = d.to_string();
        ASSERT_EQ(text, fmt::format("{:04}-{:02}-{:02}", d.year(), d.month(), d.day()));
        ASSERT_EQ(Date::parse(text).value(), d) << text;
        const auto next = d.add_days(97);
        if (!next) break;
        d = *next;
    }
}

}  // namespace
}  // namespace zadezozad
