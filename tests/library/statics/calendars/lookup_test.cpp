#include <gtest/gtest.h>

#include <cctype>
#include <span>
#include <sstream>
#include <thread>

#include "calendar_test_support.hpp"
#include "statics/calendars/joint_calendar.hpp"
#include "statics/calendars/jurisdictions.hpp"
#include "statics/calendars/lookup.hpp"
#include "core/panic.hpp"

namespace zadezozad::calendars {
namespace {

using testing::D;
using Kind = CalendarParseError::Kind;

CalendarHandle ok(std::string_view code) {
    auto r = lookup::lookup(code);
    EXPECT_TRUE(r) << code << ": " << (r ? "" : r.error().display());
    return r ? *r : nullptr;
}

void fails(std::string_view code, Kind kind, std::string_view text) {
    auto r = lookup::lookup(code);
    ASSERT_FALSE(r) << code;
    EXPECT_EQ(r.error().kind, kind) << code;
    EXPECT_EQ(r.error().text, text) << code;
}

TEST(CalendarLookup, PlainCodesAndAliases) {
    const auto usny = jurisdictions::calendar_for("USNY");
    for (auto code : {"usny", "  USNY\t", "nyc", "us-settlement", "US", "\u00a0usny\u3000"}) EXPECT_EQ(ok(code), usny) << code;
    EXPECT_EQ(ok("tokyo")->name(), "JPTO");
    EXPECT_EQ(ok("libor-impact")->name(), "USNY.LIBOR");
    EXPECT_EQ(ok("FRA")->name(), "DEFR");
    EXPECT_EQ(ok("FR")->name(), "FRPA");
    EXPECT_EQ(ok("BA")->name(), "ARBA");
    EXPECT_EQ(ok("IS")->name(), "ISRE");
    EXPECT_EQ(ok("kyiv")->name(), "UAKI");
    EXPECT_EQ(ok("metals")->name(), "GBLO.LME");
    for (auto code : jurisdictions::codes()) EXPECT_EQ(ok(code)->name(), code);
}

// The alias tables as published: each line a canonical code and its further keys.
constexpr const char* kCentreAliases[] = {
    "EUTA EU TGT EUTG TARGET", "GBLO UK GB LDN LON", "USNY US NYC US-SETTLEMENT", "DEFR DE FRA GER",
    "JPTO JP TOK JPN TOKYO", "CHZU CH ZUR SWI ZURICH", "AUSY AU SYD AUS", "CATO CA TOR CAN", "FRPA FR PAR PARIS",
    "SGSI SG SGP SING", "HKHK HK HKG", "KRSE KR SEL SEOUL", "BRBD BR BRA", "BRSP B3 SAO BOVESPA",
    "CNSH CN SSE SHANGHAI", "MXMC MX MEX", "INMU IN BOM IND MUMBAI", "NZAU NZ AKL NZL WLG", "ZAJO ZA JNB JHB ZAF",
    "SEST SE STO SWE STOCKHOLM", "NOOS NO OSL NOR OSLO", "DKCO DK CPH DEN COPENHAGEN", "CZPR CZ PRG PRAGUE",
    "HUBU HU BUD BUDAPEST", "PLWA PL WAW WARSAW", "THBA TH BKK BANGKOK", "ARBA BA AR BUE", "ATVI AT VIE VIENNA",
    "BWGA BW GABORONE", "CLSA CL SCL SANTIAGO", "FIHE FI HEL HELSINKI", "ISRE IS REK REYKJAVIK",
    "IDJA ID JKT JAKARTA", "ILTA IL TLV TELAVIV", "ITMI IT MIL MILAN", "ROBU RO BUH BUCHAREST", "SARI SA RUH RIYADH",
    "SKBR SK BTS BRATISLAVA", "TWTA TW TPE TAIPEI", "TRIS TR IST ISTANBUL", "UAKI UA IEV KIEV KYIV",
};
constexpr const char* kMarketAliases[] = {
    "USNY.NYSE XNYS NYSE", "USNY.SOFR SOFR", "USNY.FED FED FRB", "USNY.GOVBOND USGOV GOVBOND", "USNY.NERC NERC",
    "USNY.LIBOR LIBOR LIBOR-IMPACT", "GBLO.LME LME METALS", "DEFR.XETRA XETRA", "DEFR.EUREX EUREX",
    "CATO.TSX TSX", "KRSE.KRX KRX", "PLWA.WSE WSE", "CNSH.IB IB",
};

std::size_t check_aliases(std::span<const char* const> lines) {
    std::size_t keys = 0;
    for (const char* line : lines) {
        std::istringstream words(line);
        std::string canonical, key;
        words >> canonical;
        const auto expected = jurisdictions::calendar_for(canonical);
        for (words.seekg(0); words >> key; ++keys) {
            EXPECT_EQ(ok(key), expected) << key;
            std::string lower = key;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(ok(lower), expected) << lower;
        }
    }
    return keys;
}

TEST(CalendarLookup, EveryAliasNamesItsCalendar) {
    EXPECT_EQ(check_aliases(kCentreAliases), 171u);
    EXPECT_EQ(check_aliases(kMarketAliases), 31u);
}

TEST(CalendarLookup, Errors) {
    fails("XXXX", Kind::UnknownCenter, "XXXX");
    fails("  xxxx ", Kind::UnknownCenter, "xxxx");
    fails("USNY-SETTLEMENT-X", Kind::UnknownCenter, "USNY-SETTLEMENT-X");
    fails("", Kind::Malformed, "");
    fails("   ", Kind::Malformed, "   ");
    fails("USNY,", Kind::Malformed, "USNY,");
    fails(",USNY", Kind::Malformed, ",USNY");
    fails("GBLO,EUTA|", Kind::Malformed, "GBLO,EUTA|");
    fails("|USNY", Kind::Malformed, "|USNY");
    fails("GBLO|EUTA|USNY", Kind::Malformed, "GBLO|EUTA|USNY");
    fails("GBLO,|USNY", Kind::Malformed, "GBLO,");
    fails("GBLO, xxxx", Kind::UnknownCenter, "xxxx");
    fails("GBLO|XXXX", Kind::UnknownCenter, "XXXX");
    EXPECT_EQ(lookup::lookup("XXXX").error().display(), "unknown business center: XXXX");
    EXPECT_EQ(lookup::lookup("USNY,").error().display(), "malformed calendar lookup: USNY,");
    std::string list = "USNY";
    for (int i = 1; i < 64; ++i) list += ",USNY";
    EXPECT_TRUE(lookup::lookup(list).has_value());
    fails(list + ",GBLO", Kind::TooManyMembers, "65");
    fails("EUTA|" + list + ",,", Kind::TooManyMembers, "66");
    EXPECT_EQ(lookup::lookup(list + ",GBLO").error().display(), "a joint calendar takes at most 64 members; got 65");
}

// The cache is keyed by the code text as written: the same text returns the
// same handle, another spelling of the same list is an entry of its own that
// shares that handle, and errors are never entered.
TEST(CalendarLookup, SpellingsOfOneCompositeShareOneCalendar) {
    const auto joint = ok("GBLO,EUTA");
    EXPECT_EQ(joint->name(), "Joint");
    EXPECT_EQ(ok("GBLO,EUTA"), joint);
    for (auto spelling : {"GBLO, EUTA", "gblo,euta", " LDN , TARGET "}) EXPECT_EQ(ok(spelling), joint) << spelling;
    EXPECT_NE(ok("EUTA,GBLO"), joint);  // another order is another list
    EXPECT_EQ(ok(" gblo,target | nyc "), ok("GBLO,EUTA|USNY"));
    EXPECT_FALSE(joint->is_business_day(D("2024-08-26")));
    EXPECT_FALSE(joint->is_business_day(D("2024-05-01")));

    const auto linked = ok("GBLO,EUTA|USNY");
    EXPECT_EQ(linked->name(), "Linked");
    EXPECT_EQ(ok("GBLO,EUTA|USNY"), linked);
    const auto& l = dynamic_cast<const LinkedCalendar&>(*linked);
    EXPECT_EQ(l.business()->name(), "Joint");
    EXPECT_FALSE(l.business()->is_business_day(D("2024-05-01")));
    EXPECT_EQ(l.settlement(), jurisdictions::calendar_for("USNY"));
    EXPECT_EQ(ok(" gblo,target | nyc ")->name(), "Linked");
    EXPECT_EQ(ok("USNY|GBLO")->name(), "Linked");

    const std::size_t before = lookup::cached_composites();
    EXPECT_FALSE(lookup::lookup("GBLO,XXXX"));
    EXPECT_FALSE(lookup::lookup("GBLO|XXXX"));
    EXPECT_EQ(lookup::cached_composites(), before);
    EXPECT_LE(lookup::cached_composites(), lookup::kMaxCachedComposites);
}

TEST(CalendarLookup, ConcurrentFirstLookupsShareOneCalendar) {
    std::vector<CalendarHandle> got(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i) {
        threads.emplace_back([&got, i] { got[i] = *lookup::lookup("JPTO,HKHK,SGSI"); });
    }
    for (auto& t : threads) t.join();
    for (const auto& c : got) EXPECT_EQ(c, got.front());
}

TEST(CalendarLookup, JoinAndCenter) {
    EXPECT_EQ(*lookup::join("USNY"), jurisdictions::calendar_for("USNY"));
    EXPECT_EQ((*lookup::join("USNY,USNY"))->name(), "Joint");
    EXPECT_EQ(lookup::center("GBLO")->name(), "GBLO");
    try {
        lookup::center("NOPE\n");
        ADD_FAILURE() << "center accepted an unknown code";
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "unknown calendar center \"NOPE\\n\": unknown business center: NOPE");
    }
}

}  // namespace
}  // namespace zadezozad::calendars
