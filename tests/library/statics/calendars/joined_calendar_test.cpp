#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <vector>

#include "calendar_test_support.hpp"
#include "statics/calendars/data_calendar.hpp"
#include "statics/calendars/joined_calendar.hpp"
#include "statics/calendars/lookup.hpp"

namespace zadezozad::calendars {
namespace {

using testing::D;

TEST(ClosedAlsoOn, ClosesTheOtherCalendarsDaysOnceAPair) {
    const CalendarHandle usny = lookup::center("USNY");
    const CalendarHandle sofr = lookup::center("USNY.SOFR");
    const CalendarHandle joined = closed_also_on(usny, sofr);
    EXPECT_NE(joined, usny);
    EXPECT_TRUE(usny->is_business_day(D("2027-03-26")));  // Good Friday: New York's banks open, no SOFR
    EXPECT_FALSE(joined->is_business_day(D("2027-03-26")));
    EXPECT_FALSE(joined->is_business_day(D("2027-12-31")));  // New York's own holiday stays closed
    EXPECT_TRUE(joined->is_business_day(D("2027-03-29")));
    EXPECT_EQ(closed_also_on(usny, sofr), joined);  // built once, shared
}

TEST(ClosedAlsoOn, IsTheCalendarItselfWhereTheOtherClosesNothingMore) {
    const CalendarHandle usny = lookup::center("USNY");
    EXPECT_EQ(closed_also_on(usny, lookup::center("USNY.FED")), usny);  // the Fed publishes on every New York day
    EXPECT_EQ(closed_also_on(usny, usny), usny);
    EXPECT_EQ(closed_also_on(usny, nullptr), usny);
    const CalendarHandle target = lookup::center("EUTA");
    EXPECT_EQ(closed_also_on(target, lookup::center("EUTA")), target);
}

TEST(ClosedAlsoOn, KeepsJoiningOnceAPairAfterManyPairsCameAndWent) {
    // Calendars built and dropped by the hundred, as a caller building its own per trade does, fill the cache.
    const std::vector<Date> first_tuesday{D("1900-01-02")};
    const auto calendar = [](std::span<const Date> holidays) -> CalendarHandle {
        return std::make_shared<const DataCalendar>(DataCalendar::create("custom", holidays, kSaturdaySunday).value());
    };
    const CalendarHandle plain = calendar({});
    const auto custom = [&] { return calendar(first_tuesday); };
    for (int i = 0; i < 600; ++i) (void)closed_also_on(plain, custom());
    const CalendarHandle other = custom();
    const CalendarHandle joined = closed_also_on(plain, other);
    EXPECT_NE(joined, plain);
    EXPECT_FALSE(joined->is_business_day(D("1900-01-02")));
    EXPECT_EQ(closed_also_on(plain, other), joined);  // still built once, not per swap
}

}  // namespace
}  // namespace zadezozad::calendars
