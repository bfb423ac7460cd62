#include <gtest/gtest.h>

#include <limits>

#include "calendar_test_support.hpp"
#include "statics/calendars/jurisdictions.hpp"
#include "statics/calendars/settlement_lag.hpp"
#include "statics/calendars/weekends_only.hpp"

namespace zadezozad::calendars {
namespace {

using testing::D;
using BDC = BusinessDayConvention;

struct LagCase {
    const char* calendar;
    const char* settlement;  // null: none
    std::int32_t days;
    bool calendar_days;
    BDC::Kind convention;
    const char* trade;
    const char* expected;
};

TEST(SettlementLag, Apply) {
    const LagCase cases[] = {
        {"USNY", nullptr, 2, false, BDC::Following, "2024-07-05", "2024-07-09"},
        {"GBLO", "USNY", 2, false, BDC::Following, "2024-07-02", "2024-07-05"},
        {"GBLO", nullptr, 2, false, BDC::Following, "2024-07-02", "2024-07-04"},
        {"USNY", nullptr, 3, true, BDC::Following, "2024-07-05", "2024-07-08"},
        {"USNY", nullptr, 3, true, BDC::Following, "2024-07-04", "2024-07-08"},
        {"USNY", nullptr, 3, true, BDC::ModifiedPreceding, "2024-07-04", "2024-07-05"},
        {"USNY", nullptr, 3, true, BDC::None, "2024-07-04", "2024-07-05"},
        {"USNY", nullptr, -1, false, BDC::Following, "2024-07-08", "2024-07-05"},
        {"USNY", nullptr, 0, false, BDC::Following, "2024-07-04", "2024-07-05"},
    };
    for (const auto& c : cases) {
        SettlementLag lag{c.settlement ? jurisdictions::calendar_for(c.settlement) : nullptr,
                          jurisdictions::calendar_for(c.calendar), c.days, c.convention, c.calendar_days};
        EXPECT_EQ(lag.apply(D(c.trade)).value(), D(c.expected)) << c.calendar << " " << c.trade << " " << c.days;
    }
    const auto we = std::make_shared<const WeekendsOnly>();
    EXPECT_EQ((SettlementLag{nullptr, we, 0, BDC::Following, false}.apply(D("2024-07-06")).value()), D("2024-07-08"));
    EXPECT_EQ((SettlementLag{nullptr, we, 0, BDC::Preceding, false}.apply(D("2024-07-06")).value()), D("2024-07-05"));
}

TEST(SettlementLag, CalendarDayOverflowIsAnError) {
    const auto we = std::make_shared<const WeekendsOnly>();
    for (std::int32_t days : {std::numeric_limits<std::int32_t>::min(), 10}) {
        auto r = SettlementLag{nullptr, we, days, BDC::Following, true}.apply(D("9999-12-25"));
        ASSERT_FALSE(r) << days;
        EXPECT_EQ(r.error().display(), "date arithmetic overflow in settlement lag");
    }
}

}  // namespace
}  // namespace zadezozad::calendars
