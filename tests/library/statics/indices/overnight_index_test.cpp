#include <gtest/gtest.h>

#include <cstdint>

#include "statics/calendars/lookup.hpp"
#include "statics/indices/overnight_index.hpp"

namespace zadezozad::indices {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

// The first day whose rate is still to come at a close, on SOFR's own
// calendar (closed on Veterans Day and on Good Friday).
TEST(OvernightIndex, FirstUnpublishedDayFollowsThePublicationLagOnTheFixingCalendar) {
    const auto sofr = calendars::lookup::center("USNY.SOFR");
    struct Case {
        std::uint16_t lag;
        Date close;
        Date first_unpublished;
    };
    for (const Case& c : {
             Case{0, ymd(2026, 11, 11), ymd(2026, 11, 11)},  // a lag-zero index: only today's is to come
             Case{1, ymd(2026, 11, 10), ymd(2026, 11, 10)},  // an open day: today's comes tomorrow
             Case{1, ymd(2026, 11, 11), ymd(2026, 11, 10)},  // Veterans Day: Tuesday's comes on Thursday
             Case{1, ymd(2026, 11, 12), ymd(2026, 11, 11)},  // Thursday: Tuesday's is out (Wednesday has none)
             Case{1, ymd(2026, 4, 3), ymd(2026, 4, 2)},      // Good Friday: Thursday's comes on Monday
             Case{1, ymd(2026, 4, 4), ymd(2026, 4, 2)},      // and on the Saturday after it
             Case{2, ymd(2026, 11, 9), ymd(2026, 11, 6)},    // lag two on a Monday: Friday's comes on Tuesday
         }) {
        EXPECT_EQ(first_unpublished_day(*sofr, c.lag, c.close), c.first_unpublished)
            << "lag " << c.lag << " at " << c.close.to_string();
    }
}

}  // namespace
}  // namespace zadezozad::indices
