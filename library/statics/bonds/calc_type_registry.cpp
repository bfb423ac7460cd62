#include "statics/bonds/calc_type_registry.hpp"

#include <algorithm>
#include <array>

namespace zadezozad::bonds {
namespace {

using SK = StaticKind;
using YC = YieldConvention;
using DC = time::DayCountFraction;
using LC = LinkerConvention;

constexpr std::optional<ExDivRule> kNoExDiv;
constexpr std::optional<DC> kNoDayCount;
constexpr std::optional<LC> kNoLinker;
constexpr ExDivDayType Business = ExDivDayType::Business;
constexpr ExDivDayType Calendar = ExDivDayType::Calendar;

constexpr std::optional<ExDivRule> ex_div(std::uint16_t days, ExDivDayType type) { return ExDivRule{days, type}; }

// code, description, kind, ex-dividend rule, yield convention, day count,
// accrued day count, linker convention; ascending by code.
constexpr VendorCalcMethod kCurated[] = {
    {1, "Notes and Bonds, Street Convention", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {26, "UK Domestic Notes and Bonds (DMO Method)", SK::FixedBullet, ex_div(7, Business), YC::UkGilt, DC::ActActIcma, kNoDayCount, kNoLinker},
    {44, "Index-Linked Gilts and UK RPI Corporate Bonds", SK::InflationLinked, ex_div(7, Business), YC::Default, kNoDayCount, kNoDayCount, LC::UkDmo},
    {46, "Municipal Bonds", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {48, "Canadian Bonds", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, DC::Act365Fixed, kNoLinker},
    {49, "USD Convertible Bonds", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {51, "Japanese Government Bonds", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, DC::Nl365, kNoLinker},
    {52, "Japanese Government Strips and When-Issued JGBs", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {60, "German Fixed Rate Bonds (ISMA Method)", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {71, "Austrian Fixed Rate Bonds (ISMA Method)", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {89, "French Fixed Rate Bonds", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {99, "Special No-Calculation (Fixed Rate)", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {101, "U.S. Government When Issued Yield", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {102, "Street Convention", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {108, "French Discount T-Bills (BTF)", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {113, "Czech Domestic Bonds", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {119, "Belgian Government Bonds", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {127, "Japanese Government Treasury Discount Bills", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {129, "ISMA Convention", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {130, "Defaulted Bonds", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {135, "Italian BTEs - 12.5% Withholding Tax", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {144, "New Zealand Government Bonds", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {147, "New South Wales Treasury Corp, Ex-Dividend Australians", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {150, "Swedish Government Bonds, 15-Days Ex-Dividend", SK::FixedBullet, ex_div(15, Calendar), YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {153, "Swedish Government Bonds, 5-Days Ex-Dividend", SK::FixedBullet, ex_div(5, Calendar), YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {164, "Municipal Notes", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {175, "Australian Index-Linked, 7-Days Ex-Dividend", SK::InflationLinked, ex_div(7, Calendar), YC::Default, kNoDayCount, kNoDayCount, LC::AustralianCapitalIndexed},
    {180, "Spanish Domestic Bonds (Conventional Method)", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {183, "Norway Fixed", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {186, "Irish Gilts (ISMA Method)", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {190, "Moosmuller Method", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {195, "New Zealand Index-Linked", SK::InflationLinked, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {197, "Bank of Canada Method", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, DC::Act365Fixed, kNoLinker},
    {198, "Special No-Calculation (FRNs)", SK::FloatingRate, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {216, "Special Canadian Accrued (ACT/365 & ACT/366)", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {219, "German Schuldscheindarlehen", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {223, "German Schuldscheindarlehen/Isma", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {227, "US Treasury Floater", SK::FloatingRate, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {228, "German Corporates/Moosmueller", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {233, "Italian CCT", SK::FloatingRate, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {269, "Coupon Rate Paid at Maturity", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {273, "Norwegian Government Treasury Bills", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {280, "Corporate PO (Principal Only) Coupon = 0", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {284, "Australian$ Global Bonds", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {287, "Medium Term CD APY", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {299, "Yen Global Bonds: Extra Day at End of 1st Coupon (Simple)", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {300, "Yen Global Bonds: Extra Day at End of 1st Coupon (Compound)", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {311, "Australian Government Bonds, 14-Days Ex-Dividend", SK::FixedBullet, ex_div(14, Calendar), YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {314, "Australian Index-Linked, 14-Days Ex-Dividend", SK::InflationLinked, ex_div(14, Calendar), YC::Default, kNoDayCount, kNoDayCount, LC::AustralianCapitalIndexed},
    {317, "Mexican Cetes RV = 10 (Price/CD Yield)", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {324, "Japanese Fixed Rate Bonds - Simple Yield", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {334, "French BTANs - ECU", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {335, "Portuguese Domestic Bonds", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {343, "Special Issue Canadian", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, DC::Act365Fixed, kNoLinker},
    {348, "Hong Kong Domestic Bonds", SK::FixedBullet, kNoExDiv, YC::DeGovt, kNoDayCount, kNoDayCount, kNoLinker},
    {352, "Hong Kong T-Bills", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {356, "Greek Government Bonds", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {364, "Sweden Government", SK::FixedBullet, ex_div(4, Business), YC::DeGovt, kNoDayCount, kNoDayCount, kNoLinker},
    {368, "S Africa Ex-Div BD", SK::FixedBullet, ex_div(10, Calendar), YC::Default, DC::ActActIcma, DC::Act365Fixed, kNoLinker},
    {377, "French Domestics Super Brut", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {393, "Japan Simple Interest Method (Calc 51, No Rounding)", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {394, "Japan Compound Method (Calc 52, No Rounding)", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {397, "Japan Simple Interest (Calc 299, No Rounding)", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {712, "Brazil: BBCs/LTNs", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {716, "Indonesian Fixed-Rate Bonds", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {730, "Spanish Letras", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {738, "Indonesian Floaters", SK::FloatingRate, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {751, "Accrued Only", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {752, "UK Strips (Coupon and Residual)", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {760, "Polish Government Bonds", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {764, "South Korean Compound Bonds", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {768, "South Korean Fixed-Rate Bonds", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {776, "South Korean Simple Interest Bonds", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {990, "Interest at Maturity", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {994, "Indonesian T-Bills", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {999, "Street Convention", SK::AnyStructure, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {1014, "Turkey:Fixed Bonds", SK::FixedBullet, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {1018, "Turkey:Floating Rate", SK::FloatingRate, kNoExDiv, YC::Default, DC::ActActIcma, kNoDayCount, kNoLinker},
    {1193, "Brazilian NTN-B (ANDIMA Standard)", SK::InflationLinked, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, LC::AnbimaBus252},
    {1195, "Brazilian NTN-C (ANDIMA Standard)", SK::InflationLinked, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, LC::AnbimaBus252},
    {1199, "Taiwan Certificate of Deposits", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {1401, "Brazil Percent DI", SK::FloatingRate, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {1405, "Brazilian I/L Debentures (IGPM)", SK::InflationLinked, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {1407, "Accrued-Only Fixed-Rate ISDA (962/1297)", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {1418, "Brazilian I/L Debentures (IPCA)", SK::InflationLinked, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {1421, "Daily Refix Floating-Rate Notes", SK::FloatingRate, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {1431, "India MIBOR Floaters, Business Day Compounding", SK::FloatingRate, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {1432, "India MIBOR Floaters, Seven Day Compounding", SK::FloatingRate, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {1435, "India MIBOR Floaters, Business Day Compounding Spread Only", SK::FloatingRate, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {1449, "Argentine Floaters", SK::FloatingRate, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {1453, "Brazil International I/L Bonds", SK::InflationLinked, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {1455, "Current Coupon Floater", SK::FloatingRate, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {1543, "BRL International I/L, All-In Price", SK::InflationLinked, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {1545, "New Zealand Floater", SK::FloatingRate, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {1547, "Thailand Index-Linked", SK::InflationLinked, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {1551, "BRL International I/L, Dirty Price", SK::InflationLinked, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {1553, "Egypt Floater", SK::FloatingRate, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {1555, "Fixed Rate CDB", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {1556, "CDB DI + Spread", SK::FloatingRate, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {1591, "Colombia Floating Rate", SK::FloatingRate, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {5593, "Interest Bearing Commercial Paper", SK::FixedBullet, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, kNoLinker},
    {65001, "US TIPS (Reserved Internal Code)", SK::InflationLinked, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, LC::UsTipsRealYield},
    {65002, "Canadian Real Return Bonds (Reserved Internal Code)", SK::InflationLinked, kNoExDiv, YC::Default, kNoDayCount, kNoDayCount, LC::CanadianRrb},
};

constexpr std::array<std::uint16_t, 12> kRetired = {54, 177, 235, 238, 325, 328, 347, 359, 360, 714, 787, 1441};

constexpr bool ascending() {
    for (std::size_t i = 1; i < std::size(kCurated); ++i) {
        if (kCurated[i - 1].code >= kCurated[i].code) return false;
    }
    return std::is_sorted(kRetired.begin(), kRetired.end());
}
static_assert(ascending(), "the registry is looked up by binary search");

}  // namespace

std::expected<VendorCalcMethod, CalcMethodError> VendorCalcMethod::from_code(std::uint16_t code) {
    const auto* entry = std::lower_bound(std::begin(kCurated), std::end(kCurated), code,
                                         [](const VendorCalcMethod& m, std::uint16_t c) { return m.code < c; });
    if (entry != std::end(kCurated) && entry->code == code) return *entry;
    if (std::binary_search(kRetired.begin(), kRetired.end(), code)) {
        return std::unexpected(CalcMethodError::retired(code));
    }
    return std::unexpected(CalcMethodError::not_curated(code));
}

std::expected<void, CalcMethodError> VendorCalcMethod::check_static_kind(StaticKind booked) const {
    if (static_kind == booked || static_kind == StaticKind::AnyStructure) return {};
    return std::unexpected(CalcMethodError::wrong_static_type(code, static_kind, booked));
}

std::span<const std::uint16_t> retired_calc_types() { return kRetired; }

}  // namespace zadezozad::bonds
