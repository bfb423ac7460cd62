#include <gtest/gtest.h>

#include "calendar_test_support.hpp"
#include "statics/calendars/data_calendar.hpp"
#include "statics/calendars/joint_calendar.hpp"
#include "statics/calendars/jurisdictions.hpp"
#include "statics/calendars/null_calendar.hpp"

namespace zadezozad::calendars {
namespace {

using testing::D;
using testing::Ds;
using BDC = BusinessDayConvention;

TEST(JointCalendar, JoinsTheMembersClosures) {
    const auto joint = JointCalendar::create({jurisdictions::calendar_for("USNY"), jurisdictions::calendar_for("GBLO")}).value();
    EXPECT_EQ(joint.name(), "Joint");
    EXPECT_FALSE(joint.is_business_day(D("2024-07-04")));
    EXPECT_FALSE(joint.is_business_day(D("2024-08-26")));
    EXPECT_TRUE(joint.is_business_day(D("2024-07-05")));
    EXPECT_EQ(joint.holiday_list(D("2024-07-01"), D("2024-08-31"), false), Ds({"2024-07-04", "2024-08-26"}));
    EXPECT_FALSE(joint.is_business_day(D("2024-07-06")));
    EXPECT_TRUE(joint.is_weekend(D("2024-07-06")));
    EXPECT_FALSE(joint.is_holiday(D("2024-07-06")));
    EXPECT_TRUE(joint.is_holiday(D("2024-07-04")));
    EXPECT_TRUE(joint.is_business_day(D("2101-07-04")));
    // Counting across both horizon ends asks the members day by day there.
    EXPECT_EQ(joint.business_days_between(D("1999-12-20"), D("2000-01-10")), 5 + 5 + 4);  // GBLO closes 3 Jan 2000
    EXPECT_EQ(joint.business_days_between(D("2100-12-27"), D("2101-01-10")),
              joint.business_days_between(D("2100-12-27"), D("2101-01-01")) + 5);
    EXPECT_EQ(joint.business_days_between_inc(D("2024-07-08"), D("2024-07-01"), true, true), -5);
}

// Outside its horizon the joint asks its members, so a caller's holiday there
// still closes the day, in tests and in counts of either direction.
TEST(JointCalendar, CountsOutsideTheHorizonSeeCallerHolidays) {
    const auto custom = std::make_shared<const DataCalendar>(
        DataCalendar::create("custom", Ds({"1999-12-28", "2101-01-04"}), kSaturdaySunday).value());
    const auto joint = JointCalendar::create({custom, std::make_shared<const NullCalendar>()}).value();
    EXPECT_FALSE(joint.is_business_day(D("1999-12-28")));
    EXPECT_FALSE(joint.is_business_day(D("2101-01-04")));
    EXPECT_EQ(joint.business_days_between(D("1999-12-27"), D("2000-01-03")), 4);
    EXPECT_EQ(joint.business_days_between_inc(D("2000-01-03"), D("1999-12-27"), true, true), -5);
    EXPECT_EQ(joint.business_days_between(D("2100-12-27"), D("2101-01-08")), 9);
    EXPECT_EQ(joint.business_days_between_inc(D("2101-01-07"), D("2100-12-27"), false, true), -8);
}

TEST(JointCalendar, WeekendsAndEdgeMembers) {
    const JointCalendar none = JointCalendar::create({}).value();
    EXPECT_TRUE(none.is_business_day(D("2024-07-06")));
    EXPECT_FALSE(none.is_weekend(D("2024-07-06")));
    EXPECT_TRUE(none.is_business_day(D("2200-07-06")));

    const auto tris_ilta = JointCalendar::create({jurisdictions::calendar_for("TRIS"), jurisdictions::calendar_for("ILTA")}).value();
    for (auto d : {"2024-05-03", "2024-05-04", "2024-05-05"}) {
        EXPECT_TRUE(tris_ilta.is_weekend(D(d))) << d;
        EXPECT_FALSE(tris_ilta.is_business_day(D(d))) << d;
    }
    EXPECT_TRUE(tris_ilta.is_business_day(D("2024-05-06")));

    // Weekends that together close every day would leave no search an answer.
    const auto mon_wed = std::make_shared<const DataCalendar>(
        DataCalendar::create("a", {}, {true, true, true, false, false, false, false}).value());
    const auto thu_sun = std::make_shared<const DataCalendar>(
        DataCalendar::create("b", {}, {false, false, false, true, true, true, true}).value());
    auto closed = JointCalendar::create({mon_wed, thu_sun});
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().kind, CalendarError::Kind::AllDaysClosed);
    EXPECT_FALSE(LinkedCalendar::create(mon_wed, thu_sun));

    std::vector<CalendarHandle> many(65, std::make_shared<const NullCalendar>());
    auto too_many = JointCalendar::create(many);
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().display(),
              "a joint calendar takes at most 64 members, the members of joint members counted one by one; got 65");
    many.pop_back();
    EXPECT_TRUE(JointCalendar::create(many));
}

// Joints of joints: a nested joint contributes its members, so a test outside
// the horizon asks each plain calendar once, not members^depth times, and the
// member limit counts the plain calendars.
TEST(JointCalendar, NestedJointsContributeTheirMembers) {
    const auto usny = jurisdictions::calendar_for("USNY");
    const auto gblo = jurisdictions::calendar_for("GBLO");
    const auto ilta = jurisdictions::calendar_for("ILTA");
    const auto inner = std::make_shared<const JointCalendar>(JointCalendar::create({usny, gblo}).value());
    const auto outer = JointCalendar::create({inner, ilta, inner}).value();
    EXPECT_EQ(outer.members(), (std::vector<CalendarHandle>{usny, gblo, ilta, usny, gblo}));
    for (auto d : {"2024-07-04", "2024-08-26", "2024-05-03", "2024-05-05", "2024-05-06", "2101-07-04", "2101-07-08",
                   "1999-12-31", "2101-07-10"}) {
        const bool open = usny->is_business_day(D(d)) && gblo->is_business_day(D(d)) && ilta->is_business_day(D(d));
        EXPECT_EQ(outer.is_business_day(D(d)), open) << d;
        EXPECT_EQ(outer.is_weekend(D(d)), inner->is_weekend(D(d)) || ilta->is_weekend(D(d))) << d;
    }

    // Copies of a joint multiply its plain members, which the limit bounds:
    // without it, each level of 64 copies would multiply the cost of a test
    // outside the horizon by 64.
    const auto eight = std::make_shared<const JointCalendar>(
        JointCalendar::create(std::vector<CalendarHandle>(8, std::make_shared<const NullCalendar>())).value());
    const auto sixty_four = std::make_shared<const JointCalendar>(
        JointCalendar::create(std::vector<CalendarHandle>(8, eight)).value());
    EXPECT_EQ(sixty_four->members().size(), 64u);
    EXPECT_EQ(JointCalendar::create({sixty_four, sixty_four}).error().detail, "128");

    const auto forty = std::make_shared<const JointCalendar>(
        JointCalendar::create(std::vector<CalendarHandle>(40, usny)).value());
    auto too_many = JointCalendar::create({forty, forty});
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().kind, CalendarError::Kind::TooManyMembers);
    EXPECT_EQ(too_many.error().detail, "80");
}

TEST(LinkedCalendar, SettlesOnTheSettlementCalendar) {
    const auto linked = LinkedCalendar::create(jurisdictions::calendar_for("GBLO"), jurisdictions::calendar_for("USNY")).value();
    EXPECT_EQ(linked.name(), "Linked");
    EXPECT_TRUE(linked.is_business_day(D("2024-07-04")));
    EXPECT_FALSE(linked.is_settlement(D("2024-07-04")));
    EXPECT_EQ(linked.adjust(D("2024-07-04"), BDC::Following).value(), D("2024-07-04"));
    EXPECT_EQ(linked.adjust_settlement(D("2024-07-04"), BDC::Following).value(), D("2024-07-05"));
    EXPECT_EQ(linked.business_days_between(D("2024-07-01"), D("2024-09-01")),
              jurisdictions::calendar_for("GBLO")->business_days_between(D("2024-07-01"), D("2024-09-01")));
    EXPECT_FALSE(linked.is_business_day(D("2024-08-26")));
}

}  // namespace
}  // namespace zadezozad::calendars
