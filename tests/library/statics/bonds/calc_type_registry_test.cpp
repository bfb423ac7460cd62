#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>

#include "statics/bonds/calc_type_registry.hpp"

namespace zadezozad::bonds {
namespace {

using DC = time::DayCountFraction;

// The vendor's descriptions of every curated code.
const std::map<std::uint16_t, std::string_view> kDescriptions = {
    {1, "Notes and Bonds, Street Convention"},
    {26, "UK Domestic Notes and Bonds (DMO Method)"},
    {44, "Index-Linked Gilts and UK RPI Corporate Bonds"},
    {46, "Municipal Bonds"},
    {48, "Canadian Bonds"},
    {49, "USD Convertible Bonds"},
    {51, "Japanese Government Bonds"},
    {52, "Japanese Government Strips and When-Issued JGBs"},
    {60, "German Fixed Rate Bonds (ISMA Method)"},
    {71, "Austrian Fixed Rate Bonds (ISMA Method)"},
    {89, "French Fixed Rate Bonds"},
    {99, "Special No-Calculation (Fixed Rate)"},
    {101, "U.S. Government When Issued Yield"},
    {102, "Street Convention"},
    {108, "French Discount T-Bills (BTF)"},
    {113, "Czech Domestic Bonds"},
    {119, "Belgian Government Bonds"},
    {127, "Japanese Government Treasury Discount Bills"},
    {129, "ISMA Convention"},
    {130, "Defaulted Bonds"},
    {135, "Italian BTEs - 12.5% Withholding Tax"},
    {144, "New Zealand Government Bonds"},
    {147, "New South Wales Treasury Corp, Ex-Dividend Australians"},
    {150, "Swedish Government Bonds, 15-Days Ex-Dividend"},
    {153, "Swedish Government Bonds, 5-Days Ex-Dividend"},
    {164, "Municipal Notes"},
    {175, "Australian Index-Linked, 7-Days Ex-Dividend"},
    {180, "Spanish Domestic Bonds (Conventional Method)"},
    {183, "Norway Fixed"},
    {186, "Irish Gilts (ISMA Method)"},
    {190, "Moosmuller Method"},
    {195, "New Zealand Index-Linked"},
    {197, "Bank of Canada Method"},
    {198, "Special No-Calculation (FRNs)"},
    {216, "Special Canadian Accrued (ACT/365 & ACT/366)"},
    {219, "German Schuldscheindarlehen"},
    {223, "German Schuldscheindarlehen/Isma"},
    {227, "US Treasury Floater"},
    {228, "German Corporates/Moosmueller"},
    {233, "Italian CCT"},
    {269, "Coupon Rate Paid at Maturity"},
    {273, "Norwegian Government Treasury Bills"},
    {280, "Corporate PO (Principal Only) Coupon = 0"},
    {284, "Australian$ Global Bonds"},
    {287, "Medium Term CD APY"},
    {299, "Yen Global Bonds: Extra Day at End of 1st Coupon (Simple)"},
    {300, "Yen Global Bonds: Extra Day at End of 1st Coupon (Compound)"},
    {311, "Australian Government Bonds, 14-Days Ex-Dividend"},
    {314, "Australian Index-Linked, 14-Days Ex-Dividend"},
    {317, "Mexican Cetes RV = 10 (Price/CD Yield)"},
    {324, "Japanese Fixed Rate Bonds - Simple Yield"},
    {334, "French BTANs - ECU"},
    {335, "Portuguese Domestic Bonds"},
    {343, "Special Issue Canadian"},
    {348, "Hong Kong Domestic Bonds"},
    {352, "Hong Kong T-Bills"},
    {356, "Greek Government Bonds"},
    {364, "Sweden Government"},
    {368, "S Africa Ex-Div BD"},
    {377, "French Domestics Super Brut"},
    {393, "Japan Simple Interest Method (Calc 51, No Rounding)"},
    {394, "Japan Compound Method (Calc 52, No Rounding)"},
    {397, "Japan Simple Interest (Calc 299, No Rounding)"},
    {712, "Brazil: BBCs/LTNs"},
    {716, "Indonesian Fixed-Rate Bonds"},
    {730, "Spanish Letras"},
    {738, "Indonesian Floaters"},
    {751, "Accrued Only"},
    {752, "UK Strips (Coupon and Residual)"},
    {760, "Polish Government Bonds"},
    {764, "South Korean Compound Bonds"},
    {768, "South Korean Fixed-Rate Bonds"},
    {776, "South Korean Simple Interest Bonds"},
    {990, "Interest at Maturity"},
    {994, "Indonesian T-Bills"},
    {999, "Street Convention"},
    {1014, "Turkey:Fixed Bonds"},
    {1018, "Turkey:Floating Rate"},
    {1193, "Brazilian NTN-B (ANDIMA Standard)"},
    {1195, "Brazilian NTN-C (ANDIMA Standard)"},
    {1199, "Taiwan Certificate of Deposits"},
    {1401, "Brazil Percent DI"},
    {1405, "Brazilian I/L Debentures (IGPM)"},
    {1407, "Accrued-Only Fixed-Rate ISDA (962/1297)"},
    {1418, "Brazilian I/L Debentures (IPCA)"},
    {1421, "Daily Refix Floating-Rate Notes"},
    {1431, "India MIBOR Floaters, Business Day Compounding"},
    {1432, "India MIBOR Floaters, Seven Day Compounding"},
    {1435, "India MIBOR Floaters, Business Day Compounding Spread Only"},
    {1449, "Argentine Floaters"},
    {1453, "Brazil International I/L Bonds"},
    {1455, "Current Coupon Floater"},
    {1543, "BRL International I/L, All-In Price"},
    {1545, "New Zealand Floater"},
    {1547, "Thailand Index-Linked"},
    {1551, "BRL International I/L, Dirty Price"},
    {1553, "Egypt Floater"},
    {1555, "Fixed Rate CDB"},
    {1556, "CDB DI + Spread"},
    {1591, "Colombia Floating Rate"},
    {5593, "Interest Bearing Commercial Paper"},
    {65001, "US TIPS (Reserved Internal Code)"},
    {65002, "Canadian Real Return Bonds (Reserved Internal Code)"},
};

// The columns that differ from the default entry (fixed bullet, no rules).
const std::set<std::uint16_t> kFloating = {198,  227,  233,  738,  1018, 1401, 1421, 1431,
                                           1432, 1435, 1449, 1455, 1545, 1553, 1556, 1591};
const std::set<std::uint16_t> kInflation = {44,   175,  195,  314,  1193, 1195,  1405,
                                            1418, 1453, 1543, 1547, 1551, 65001, 65002};
const std::set<std::uint16_t> kIcma = {1,   26,  48,  49,  51,  60,  71,  89,  102, 113, 119,
                                       129, 144, 147, 150, 153, 186, 197, 284, 311, 334, 335,
                                       343, 356, 368, 377, 752, 760, 999, 1014, 1018};
const std::map<std::uint16_t, DC> kAccrued = {
    {48, DC::Act365Fixed}, {197, DC::Act365Fixed}, {343, DC::Act365Fixed}, {368, DC::Act365Fixed}, {51, DC::Nl365}};
const std::map<std::uint16_t, YieldConvention> kYield = {
    {26, YieldConvention::UkGilt}, {348, YieldConvention::DeGovt}, {364, YieldConvention::DeGovt}};
const std::map<std::uint16_t, ExDivRule> kExDiv = {
    {26, {7, ExDivDayType::Business}},   {44, {7, ExDivDayType::Business}},  {150, {15, ExDivDayType::Calendar}},
    {153, {5, ExDivDayType::Calendar}},  {175, {7, ExDivDayType::Calendar}}, {311, {14, ExDivDayType::Calendar}},
    {314, {14, ExDivDayType::Calendar}}, {364, {4, ExDivDayType::Business}}, {368, {10, ExDivDayType::Calendar}}};
const std::map<std::uint16_t, LinkerConvention> kLinker = {
    {44, LinkerConvention::UkDmo},
    {175, LinkerConvention::AustralianCapitalIndexed},
    {314, LinkerConvention::AustralianCapitalIndexed},
    {1193, LinkerConvention::AnbimaBus252},
    {1195, LinkerConvention::AnbimaBus252},
    {65001, LinkerConvention::UsTipsRealYield},
    {65002, LinkerConvention::CanadianRrb}};
const std::set<std::uint16_t> kRetired = {54, 177, 235, 238, 325, 328, 347, 359, 360, 714, 787, 1441};

template <class Map>
auto lookup(const Map& map, std::uint16_t code) -> std::optional<typename Map::mapped_type> {
    const auto it = map.find(code);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

VendorCalcMethod expected_entry(std::uint16_t code, std::string_view description) {
    VendorCalcMethod m;
    m.code = code;
    m.description = description;
    m.static_kind = kFloating.contains(code)    ? StaticKind::FloatingRate
                    : kInflation.contains(code) ? StaticKind::InflationLinked
                    : code == 999               ? StaticKind::AnyStructure
                                                : StaticKind::FixedBullet;
    m.ex_div = lookup(kExDiv, code);
    m.yield_convention = lookup(kYield, code).value_or(YieldConvention::Default);
    if (kIcma.contains(code)) m.day_count = DC::ActActIcma;
    m.accrued_day_count = lookup(kAccrued, code);
    m.linker_convention = lookup(kLinker, code);
    return m;
}

TEST(CalcTypeRegistry, EveryCuratedEntryMatchesItsIndependentTranscription) {
    for (const auto& [code, description] : kDescriptions) {
        const auto entry = VendorCalcMethod::from_code(code);
        ASSERT_TRUE(entry.has_value()) << code;
        EXPECT_EQ(*entry, expected_entry(code, description)) << code;
    }
}

TEST(CalcTypeRegistry, EveryCodeAnswersCuratedRetiredOrNotCurated) {
    for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
        const auto code = static_cast<std::uint16_t>(c);
        const auto entry = VendorCalcMethod::from_code(code);
        if (kDescriptions.contains(code)) {
            EXPECT_TRUE(entry.has_value()) << code;
        } else if (kRetired.contains(code)) {
            ASSERT_FALSE(entry.has_value()) << code;
            EXPECT_EQ(entry.error(), CalcMethodError::retired(code));
        } else {
            ASSERT_FALSE(entry.has_value()) << code;
            EXPECT_EQ(entry.error(), CalcMethodError::not_curated(code));
        }
    }
    const auto retired = retired_calc_types();
    EXPECT_TRUE(std::equal(retired.begin(), retired.end(), kRetired.begin(), kRetired.end()));
}

TEST(CalcTypeRegistry, ErrorTexts) {
    EXPECT_EQ(VendorCalcMethod::from_code(54).error().display(),
              "vendor calc type 54 is retired (\"no longer in use\" per the vendor)");
    for (std::uint16_t code : {0, 2, 65535}) {
        EXPECT_EQ(VendorCalcMethod::from_code(code).error().display(),
                  "vendor calc type " + std::to_string(code) +
                      " is not in the curated registry (see the calc-type registry for known, retired, deferred, "
                      "and excluded codes)");
    }
    EXPECT_EQ(CalcMethodError::floor_with_interest_indexed("GB00B128DH60").display(),
              "linker GB00B128DH60: a redemption floor cannot combine with the interest-indexed style \u2014 "
              "interest-indexed linkers redeem unindexed par");
    EXPECT_EQ(CalcMethodError::unsupported_declaration("XS0000000001", "payment in kind").display(),
              "bond XS0000000001: the static declares payment in kind, which the pricing layer does not "
              "implement \u2014 refusing rather than pricing the cash-coupon instrument in its place. The "
              "declaration itself remains valid data and round-trips; wiring the capability is a separate "
              "change");
}

TEST(CalcTypeRegistry, KindMatrix) {
    const StaticKind booked_kinds[] = {StaticKind::FixedBullet, StaticKind::FloatingRate, StaticKind::InflationLinked};
    // code of an entry of each kind: fixed 1, floating 227, inflation 65002, any 999.
    const std::pair<std::uint16_t, StaticKind> entries[] = {{1, StaticKind::FixedBullet},
                                                            {227, StaticKind::FloatingRate},
                                                            {65002, StaticKind::InflationLinked},
                                                            {999, StaticKind::AnyStructure}};
    for (const auto& [code, kind] : entries) {
        const auto entry = VendorCalcMethod::from_code(code).value();
        for (StaticKind booked : booked_kinds) {
            const auto fit = entry.check_static_kind(booked);
            const bool fits = kind == booked || kind == StaticKind::AnyStructure;
            ASSERT_EQ(fit.has_value(), fits) << code << " on " << static_kind_text(booked);
            if (!fits) EXPECT_EQ(fit.error(), CalcMethodError::wrong_static_type(code, kind, booked));
        }
    }
    EXPECT_EQ(VendorCalcMethod::from_code(227)->check_static_kind(StaticKind::FixedBullet).error().display(),
              "vendor calc type 227 is a floating-rate convention; this static books a fixed-bullet bond \u2014 "
              "use the matching static type");
    EXPECT_EQ(VendorCalcMethod::from_code(1)->check_static_kind(StaticKind::InflationLinked).error().display(),
              "vendor calc type 1 is a fixed-bullet convention; this static books a inflation-linked bond \u2014 "
              "use the matching static type");
}

TEST(CalcTypeRegistry, LinkerLabels) {
    EXPECT_EQ(linker_convention_label(LinkerConvention::UsTipsRealYield), "US TIPS real-yield");
    EXPECT_EQ(linker_convention_label(LinkerConvention::CanadianRrb), "Canadian RRB");
    EXPECT_EQ(linker_convention_label(LinkerConvention::UkDmo), "UK DMO");
    EXPECT_EQ(linker_convention_label(LinkerConvention::AustralianCapitalIndexed), "Australian capital-indexed");
    EXPECT_EQ(linker_convention_label(LinkerConvention::AnbimaBus252), "ANBIMA BUS/252");
    EXPECT_EQ(static_kind_text(StaticKind::AnyStructure), "any-structure");
}

}  // namespace
}  // namespace zadezozad::bonds
