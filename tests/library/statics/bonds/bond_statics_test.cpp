#include <gtest/gtest.h>

#include "statics/bonds/bond_calc_mode.hpp"
#include "statics/bonds/bond_static.hpp"
#include "statics/bonds/counterparties.hpp"
#include "statics/bonds/securities.hpp"
#include "statics/bonds/static_calc_method.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/indices/index_registry.hpp"

namespace zadezozad::bonds {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return *Date::from_ymd(y, m, d); }

TEST(BondCalcMode, NamesResolveAfterCaseAndSeparatorFolding) {
    for (const char* name : {"Street", "DEFAULT", "street"}) {
        EXPECT_EQ(BondCalcMode::from_code(name), BondCalcMode::street()) << name;
    }
    for (const char* name : {"Thai BMA", "THAI-BMA", "thaibma", "THB_GB"}) {
        EXPECT_EQ(BondCalcMode::from_code(name), BondCalcMode::thai_bma()) << name;
    }
    for (const char* name : {"thai  bma", "thai.bma", ""}) EXPECT_FALSE(BondCalcMode::from_code(name)) << name;
    EXPECT_EQ(BondCalcMode::from_code("Foo").error().text, "unknown bond calc mode: Foo (known: default, thai_bma)");
    EXPECT_NE(BondCalcMode::thai_bma(), BondCalcMode::street());
    EXPECT_TRUE(BondCalcMode::street().is_default());
    EXPECT_EQ(BondCalcMode::thai_bma().registry_name(), "thai_bma");
    EXPECT_EQ(BondCalcMode::street().debug(),
              "BondCalcMode { accrual: PeriodFraction, first_exponent: RegularFraction, final_exponent: "
              "RegularFraction, first_cashflow: Prorated, mid_cashflow: Prorated }");
}

TEST(BondCalcMode, AxisWordsAndTheirRefusals) {
    EXPECT_EQ(parse_accrual("Linear_Days"), AccrualMeasure::LinearDays);
    EXPECT_EQ(parse_accrual("linear-days").error().text,
              "unknown accrual measure: linear-days (known: period_fraction, linear_days)");
    EXPECT_EQ(parse_exponent_word("LINEAR"), PeriodExponent(LinearInPeriod{}));
    EXPECT_EQ(parse_exponent_word("Linear_In_Period"), PeriodExponent(LinearInPeriod{}));
    EXPECT_EQ(parse_exponent_word("365").error().text,
              "unknown period exponent: 365" + std::string(34, ' ') +
                  "(known: regular, linear, or a day-count basis such as 365)");
    EXPECT_EQ(exponent_type_message().size(), 112u);
    EXPECT_EQ(parse_cashflow_shape("fullcoupon", "mid").error().text,
              "unknown mid cashflow shape: fullcoupon (known: prorated, full_coupon)");
    for (double basis : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_FALSE(exponent_from_basis(basis)) << basis;
    }
}

TEST(BondStatic, EqualityComparesEveryFieldIncludingAbsentVersusEmpty) {
    BondStatic a;
    a.instrument_id = "X";
    a.call_put_schedule.push_back(Callability{CallabilityType::Call, ymd(2030, 6, 15), MakeWhole{"UST", 25.0}});
    BondStatic b = a;
    EXPECT_EQ(a, b);
    std::get<MakeWhole>(b.call_put_schedule[0].price).benchmark = "BUND";
    EXPECT_NE(a, b);
    BondStatic c = a;
    c.schedule_override = std::vector<Date>{};
    EXPECT_NE(a, c);
    BondStatic nan = a;
    nan.coupon_rate = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(nan, nan);
    EXPECT_EQ(a.call_put_schedule[0].debug(),
              "Callability(kind=\"Call\", date=2030-06-15, price=MakeWhole { benchmark: \"UST\", spread_bp: 25.0 })");
}

TEST(FloatingBondStatic, EqualityComparesTheWholeIndexDefinition) {
    const auto euribor = std::get<indices::IborIndex>(*indices::registry::lookup("EUR-EURIBOR-3M"));
    FloatingBondStatic a;
    a.index = euribor;
    FloatingBondStatic b = a;
    EXPECT_EQ(a, b);
    b.index.fixing_calendar = calendars::lookup::center("USNY");
    EXPECT_NE(a, b);
    b = a;
    b.index.tenor = time::Period(1, time::PeriodEnum::Year);
    a.index.tenor = time::Period(12, time::PeriodEnum::Month);
    EXPECT_NE(a, b);
}

TEST(Securities, MapsAreIndependentAndKeysExact) {
    Securities master;
    BondStatic first;
    first.instrument_id = "A";
    BondStatic second;
    second.instrument_id = "B";
    master.insert("XS1", first);
    master.insert("XS1", second);
    EXPECT_EQ(master.resolve("XS1"), second);
    EXPECT_FALSE(master.resolve("xs1"));
    master.insert_floating("FL", FloatingBondStatic{});
    EXPECT_FALSE(master.resolve("FL"));
    EXPECT_FALSE(master.resolve_inflation("FL"));
    EXPECT_TRUE(master.resolve_floating("FL"));

    auto copy = master.resolve("XS1");
    copy->instrument_id = "changed";
    EXPECT_EQ(master.resolve("XS1")->instrument_id, "B");
    EXPECT_EQ(Counterparties{}.resolve("ANY"), std::nullopt);
    EXPECT_EQ(Securities{}.debug(), "Securities { fixed: [], floating: [] }");
}

TEST(StaticCalcMethod, TheEntryMustFitTheKindOfStatic) {
    BondStatic fixed;
    EXPECT_EQ(calc_method_of(fixed), std::nullopt);
    fixed.calc_type = 227;
    EXPECT_EQ(calc_method_of(fixed).error().display(),
              "vendor calc type 227 is a floating-rate convention; this static books a fixed-bullet bond \u2014 use "
              "the matching static type");
    FloatingBondStatic floating;
    floating.calc_type = 227;
    EXPECT_EQ(calc_method_of(floating).value()->code, 227);
    InflationBondStatic linker;
    fixed.calc_type = floating.calc_type = linker.calc_type = 999;  // fits every kind
    EXPECT_TRUE(calc_method_of(fixed).has_value());
    EXPECT_TRUE(calc_method_of(floating).has_value());
    EXPECT_TRUE(calc_method_of(linker).has_value());
    linker.calc_type = 54;
    EXPECT_FALSE(calc_method_of(linker).has_value());
}

}  // namespace
}  // namespace zadezozad::bonds
