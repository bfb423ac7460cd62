#include <gtest/gtest.h>
#include <fmt/format.h>

#include <array>
#include <string>

#include "statics/templates/imm_contract.hpp"
#include "statics/templates/template_registry.hpp"

namespace zadezozad::templates {
namespace {

struct YearDays {
    int year;
    std::array<unsigned, 12> days;
};

// QuantLib's IMM dates, January to December, 2000 to 2099.
constexpr YearDays kQuantLibImm[] = {
#include "imm_third_wednesdays.inc"
};

constexpr std::array<const char*, 12> kMonths{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                              "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

FutureTemplate future_with_period(time::Period period) {
    auto found = registry::lookup("USD-SOFR-3M-FUT");
    FutureTemplate future = std::get<FutureTemplate>(**found);
    future.contract_tenor = period;
    return future;
}

std::string error_of(const std::expected<Date, ImmContractError>& result) {
    return result ? "no error" : result.error().display();
}

TEST(ImmContractDate, EveryLabelOfBothCyclesIsQuantLibsImmDate) {
    const FutureTemplate monthly = future_with_period(time::Period(1, time::PeriodEnum::Month));
    ASSERT_EQ(std::size(kQuantLibImm), 100u);
    for (const YearDays& row : kQuantLibImm) {
        for (unsigned m = 0; m < 12; ++m) {
            const std::string label = fmt::format("{}{:02}", kMonths[m], row.year % 100);
            const Date expected = *Date::from_ymd(row.year, m + 1, row.days[m]);
            EXPECT_EQ(imm_contract_date(monthly, "M", label), expected) << label;
            const auto quarterly = imm_contract_date("USD-SOFR-3M-FUT", label);
            if ((m + 1) % 3 == 0) {
                EXPECT_EQ(quarterly, expected) << label;
            } else {
                EXPECT_EQ(error_of(quarterly),
                          fmt::format("unrecognised IMM code: {} (futures template USD-SOFR-3M-FUT)", label));
            }
        }
    }
}

TEST(ImmContractDate, LabelsAreReadUpToCase) {
    EXPECT_EQ(imm_contract_date("usd-sofr-3m-fut", "mar28"), *Date::from_ymd(2028, 3, 15));
    EXPECT_EQ(imm_contract_date("EUR-EURIBOR-3M-FUT", "Dec27"), *Date::from_ymd(2027, 12, 15));
    EXPECT_EQ(imm_contract_date(future_with_period(time::Period(1, time::PeriodEnum::Month)), "M", "JAN27"),
              *Date::from_ymd(2027, 1, 20));
    EXPECT_TRUE(is_imm_label("dec27"));
    EXPECT_TRUE(is_imm_label("XYZ00"));  // shape only: the month is checked later
    EXPECT_FALSE(is_imm_label("DEC2027"));
    EXPECT_FALSE(is_imm_label("DE127"));
    EXPECT_FALSE(is_imm_label("DÉC27"));
}

TEST(ImmContractDate, RefusalsInTheirOrder) {
    struct Case {
        const char* code;
        std::string label;
        const char* message;
    };
    const Case cases[] = {
        {"NOPE", "DEC2027", "unknown template code: NOPE"},
        {"USD-SOFR-OIS", "DEC27", "IMM contract labels locate rate-future pillars only, and USD-SOFR-OIS is not a "
                                  "futures template"},
        {"USD-SOFR-3M-FUT", "DEC2027", "malformed IMM contract label \"DEC2027\" (expected MMMYY, e.g. \"DEC27\")"},
        {"USD-SOFR-3M-FUT", "de\"27", "malformed IMM contract label \"de\\\"27\" (expected MMMYY, e.g. \"DEC27\")"},
        {"USD-SOFR-3M-FUT", "", "malformed IMM contract label \"\" (expected MMMYY, e.g. \"DEC27\")"},
        {"USD-SOFR-3M-FUT", "jan27", "unrecognised IMM code: JAN27 (futures template USD-SOFR-3M-FUT)"},
        {"USD-SOFR-3M-FUT", "XYZ27", "unrecognised IMM code: XYZ27 (futures template USD-SOFR-3M-FUT)"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(imm_contract_date(c.code, c.label)), c.message) << c.label;
    // A strip without a one- or three-month contract has no cycle, whatever the label.
    using time::Period;
    using time::PeriodEnum;
    for (const Period period : {Period(6, PeriodEnum::Month), Period(1, PeriodEnum::Year), Period(28, PeriodEnum::Day),
                                Period(-3, PeriodEnum::Month)}) {
        EXPECT_EQ(error_of(imm_contract_date(future_with_period(period), "F", "bad")),
                  fmt::format("futures template F has contract period {} — no IMM cycle (expected 1M or 3M)",
                              period.to_string()));
    }
}

}  // namespace
}  // namespace zadezozad::templates
