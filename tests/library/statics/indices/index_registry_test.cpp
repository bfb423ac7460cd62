#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "core/debug_quote.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/indices/price_index.hpp"
#include "statics/time/ascii_case.hpp"

namespace zadezozad::indices {
namespace {

using time::detail::ascii_upper;

std::string ascii_lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Built-in indices as the reference tables list them, one line per row:
// kind | entry | code | name | currency | tenor | calendar | day count | lag | eom | fixing key.
// Price rows: kind | entry | code | name | region | currency | lag months | interpolation.
const std::vector<std::string> kBuiltinRows = {
    "Overnight|usd_sofr|USD-SOFR|SOFR|USD|-|USNY.SOFR|ACT/360|1|false|SOFR",
    "Overnight|gbp_sonia|GBP-SONIA|SONIA|GBP|-|GBLO|ACT/365.FIXED|1|false|SONIA",
    "Overnight|eur_estr|EUR-ESTR|ESTR|EUR|-|EUTA|ACT/360|1|false|ESTR",
    "Overnight|usd_effr|USD-EFFR|EFFR|USD|-|USNY.FED|ACT/360|1|false|EFFR",
    "Overnight|jpy_tona|JPY-TONA|TONA|JPY|-|JPTO|ACT/365.FIXED|1|false|TONA",
    "Overnight|chf_saron|CHF-SARON|SARON|CHF|-|CHZU|ACT/360|0|false|SARON",
    "Overnight|cad_corra|CAD-CORRA|CORRA|CAD|-|CATO|ACT/365.FIXED|1|false|CORRA",
    "Overnight|aud_aonia|AUD-AONIA|AONIA|AUD|-|AUSY|ACT/365.FIXED|0|false|AONIA",
    "Overnight|nzd_nziona|NZD-NZIONA|NZIONA|NZD|-|NZAU|ACT/365.FIXED|0|false|NZIONA",
    "Overnight|try_tlref|TRY-TLREF|TLREF|TRY|-|TRIS|ACT/365.FIXED|0|false|TRY-TLREF",
    "Overnight|zar_zaronia|ZAR-ZARONIA|ZARONIA|ZAR|-|ZAJO|ACT/365.FIXED|1|false|ZARONIA",
    "Overnight|ils_shir|ILS-SHIR|SHIR|ILS|-|ILTA|ACT/365.FIXED|0|false|SHIR",
    "Overnight|inr_mibor|INR-MIBOR|MIBOR|INR|-|INMU|ACT/365.FIXED|0|false|MIBOR",
    "Overnight|cny_shifon|CNY-SHIFON|SHIFON|CNY|-|CNSH.IB|ACT/360|0|false|SHIFON",
    "Overnight|nok_nowa|NOK-NOWA|NOWA|NOK|-|NOOS|ACT/365.FIXED|1|false|NOWA",
    "Overnight|sek_swestr|SEK-SWESTR|SWESTR|SEK|-|SEST|ACT/360|1|false|SWESTR",
    "Overnight|mxn_f_tiie|MXN-F-TIIE|F-TIIE|MXN|-|MXMC|ACT/360|1|false|F-TIIE",
    "Ibor|eur_euribor_3m|EUR-EURIBOR-3M|EURIBOR|EUR|3M|EUTA|ACT/360|2|true|EUR-EURIBOR-3M",
    "Ibor|eur_euribor_1m|EUR-EURIBOR-1M|EURIBOR|EUR|1M|EUTA|ACT/360|2|true|EUR-EURIBOR-1M",
    "Ibor|eur_euribor_6m|EUR-EURIBOR-6M|EURIBOR|EUR|6M|EUTA|ACT/360|2|true|EUR-EURIBOR-6M",
    "Ibor|try_tlref_6m|TRY-TLREF-6M|TLREF|TRY|6M|TRIS|ACT/ACT.ICMA|0|false|TRY-TLREF-6M",
    "Ibor|usd_libor_3m|USD-LIBOR-3M|LIBOR|USD|3M|USNY|ACT/360|2|false|USD-LIBOR-3M",
    "Ibor|gbp_libor_3m|GBP-LIBOR-3M|LIBOR|GBP|3M|GBLO|ACT/365.FIXED|0|false|GBP-LIBOR-3M",
    "Ibor|jpy_tibor_6m|JPY-TIBOR-6M|TIBOR|JPY|6M|JPTO|ACT/365.FIXED|2|false|TIBOR",
    "Ibor|cny_shibor_3m|CNY-SHIBOR-3M|SHIBOR|CNY|3M|CNSH.IB|ACT/360|1|false|SHIBOR",
    "Ibor|cnh_hibor_3m|CNH-HIBOR-3M|HIBOR|CNH|3M|CNSH.IB,HKHK|ACT/360|2|false|CNH-HIBOR-3M",
    "Ibor|zar_jibar_3m|ZAR-JIBAR-3M|JIBAR|ZAR|3M|ZAJO|ACT/365.FIXED|0|false|JIBAR",
    "Ibor|aud_bbsw_6m|AUD-BBSW-6M|BBSW|AUD|6M|AUSY|ACT/365.FIXED|1|false|BBSW",
    "Ibor|sar_saibor_3m|SAR-SAIBOR-3M|SAIBOR|SAR|3M|SARI|ACT/360|2|false|SAIBOR",
    "Ibor|czk_pribor_3m|CZK-PRIBOR-3M|PRIBOR|CZK|3M|CZPR|ACT/360|2|false|PRIBOR",
    "Ibor|dkk_cibor_3m|DKK-CIBOR-3M|CIBOR|DKK|3M|DKCO|ACT/360|2|false|CIBOR",
    "Ibor|hkd_hibor_3m|HKD-HIBOR-3M|HIBOR|HKD|3M|HKHK|ACT/365.FIXED|0|false|HKD-HIBOR-3M",
    "Ibor|sek_stibor_3m|SEK-STIBOR-3M|STIBOR|SEK|3M|SEST|ACT/360|2|false|STIBOR",
    "Price|us_cpi_u|US-CPI-U|CPURNSA|US|USD|3|Interpolated",
    "Price|uk_rpi|UK-RPI|UKRPI|UK|GBP|2|Month",
    "Price|eur_hicpx|EUR-HICPXT|HICPXT|EU|EUR|3|Interpolated",
    "Price|fr_cpi|FR-CPI|FRCPI|FR|EUR|3|Interpolated",
};

std::vector<std::string> split(const std::string& row) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t bar; (bar = row.find('|', start)) != std::string::npos; start = bar + 1) {
        parts.push_back(row.substr(start, bar - start));
    }
    parts.push_back(row.substr(start));
    return parts;
}

bool same_calendar(const calendars::CalendarHandle& held, const std::string& code) {
    return held && held.get() == calendars::lookup::lookup(code)->get();
}

// The record in the row format above; the calendar is checked by identity.
std::string describe(const std::string& entry, const std::string& code, const AnyIndex& index,
                     const std::string& calendar) {
    if (const auto* o = std::get_if<OvernightIndex>(&index)) {
        EXPECT_TRUE(same_calendar(o->fixing_calendar, calendar)) << code;
        EXPECT_EQ(o->business_day_convention, time::BusinessDayConvention::ModifiedFollowing) << code;
        return fmt::format("Overnight|{}|{}|{}|{}|-|{}|{}|{}|{}|{}", entry, code, o->name,
                           o->currency, calendar, o->day_count.code(), o->publication_lag,
                           o->end_of_month, o->fixing_key);
    }
    if (const auto* t = std::get_if<IborIndex>(&index)) {
        EXPECT_TRUE(same_calendar(t->fixing_calendar, calendar)) << code;
        EXPECT_EQ(t->business_day_convention, time::BusinessDayConvention::ModifiedFollowing) << code;
        return fmt::format("Ibor|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", entry, code, t->name, t->currency,
                           t->tenor.to_string(), calendar, t->day_count.code(), t->fixing_lag,
                           t->end_of_month, t->fixing_key);
    }
    const auto& p = std::get<PriceIndex>(index);
    EXPECT_EQ(p.frequency, time::Frequency::Monthly) << code;
    return fmt::format("Price|{}|{}|{}|{}|{}|{}|{}", entry, code, p.name, p.region, p.currency,
                       p.observation_lag_months, debug_name(p.interpolation));
}

TEST(IndexRegistry, EveryBuiltinRowRoundTripsInTableOrder) {
    const auto rows = registry::codes();
    ASSERT_EQ(rows.size(), kBuiltinRows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto expected = split(kBuiltinRows[i]);
        const std::string code(rows[i].code);
        EXPECT_EQ(rows[i].kind, expected[0]);
        EXPECT_EQ(rows[i].name, expected[1]);
        EXPECT_EQ(code, expected[2]);
        const auto index = registry::lookup(code);
        ASSERT_TRUE(index.has_value()) << code;
        EXPECT_EQ(kind_text(*index), expected[0]);
        const std::string calendar = expected[0] == "Price" ? "" : expected[6];
        EXPECT_EQ(describe(std::string(rows[i].name), code, *index, calendar), kBuiltinRows[i]);
    }
}

TEST(IndexRegistry, EveryBuiltinRateHasItsOwnFixingSeries) {
    std::vector<std::string> keys;
    for (const auto& row : registry::codes()) {
        const auto index = registry::lookup(row.code);
        const std::string key(fixing_key(*index));
        for (const auto& seen : keys) EXPECT_NE(key, seen) << row.code;
        keys.push_back(key);
        // Reading a code, its key or its name back gives the same series.
        EXPECT_EQ(registry::canonical_fixing_key(row.code), key);
        EXPECT_EQ(registry::canonical_fixing_key(key), key);
    }
}

TEST(IndexRegistry, LookupByCodeIgnoresCaseAndSurroundingSpaceOnly) {
    for (const char* code : {"usd-sofr", " USD-SOFR\t", "\u3000Usd-Sofr"}) {
        const auto sofr = registry::lookup(code);
        ASSERT_TRUE(sofr.has_value()) << code;
        EXPECT_EQ(index_name(*sofr), "SOFR");
    }
    for (const char* code : {"USD SOFR", "usd_sofr", "SOFR", "USD-\x01SOFR", "", "  "}) {
        EXPECT_FALSE(registry::lookup(code).has_value()) << code;
    }
}

TEST(IndexRegistry, LookupByNameTakesTheFirstEntryOfASharedName) {
    struct Case {
        const char* name;
        const char* expected_key;  // none: not found
    };
    const Case cases[] = {
        {"euribor", "EUR-EURIBOR-3M"}, {"HIBOR", "CNH-HIBOR-3M"}, {"Libor", "USD-LIBOR-3M"},
        {"TLREF", "TRY-TLREF"},        {"cpurnsa", "CPURNSA"},    {"EUR-EURIBOR-6M", nullptr},
        {"usd_sofr", nullptr},
    };
    for (const Case& c : cases) {
        const auto index = registry::lookup_by_name(c.name);
        if (!c.expected_key) {
            EXPECT_FALSE(index.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(index.has_value()) << c.name;
        EXPECT_EQ(fixing_key(*index), c.expected_key) << c.name;
    }
}

TEST(IndexRegistry, CanonicalFixingKeys) {
    const std::pair<const char*, const char*> cases[] = {
        {"SOFR", "SOFR"},
        {"USD-SOFR", "SOFR"},
        {"sofr", "SOFR"},
        {"usd-sofr", "SOFR"},
        {" SOFR ", "SOFR"},
        {"US-CPI-U", "CPURNSA"},
        // Tenors and currencies of one family are different series.
        {"EUR-EURIBOR-6M", "EUR-EURIBOR-6M"},
        {"eur-euribor-1m", "EUR-EURIBOR-1M"},
        {"GBP-LIBOR-3M", "GBP-LIBOR-3M"},
        {"HKD-HIBOR-3M", "HKD-HIBOR-3M"},
        {"TRY-TLREF", "TRY-TLREF"},
        {"TRY-TLREF-6M", "TRY-TLREF-6M"},
        // A name several indices share belongs to none of them.
        {"EURIBOR", "EURIBOR"},
        {"libor", "libor"},
        {"TLREF", "TLREF"},
        // An FX pair's key in any case is that pair's.
        {"FX-EURUSD", "FX-EURUSD"},
        {" fx-eurgbp", "FX-EURGBP"},
        {"cpurnsa", "CPURNSA"},
        // Unknown texts are their own key, exactly as given.
        {"usd_sofr", "usd_sofr"},
        {"FX-EURUS", "FX-EURUS"},
        {" \x01", " \x01"},
    };
    for (const auto& [input, key] : cases) EXPECT_EQ(registry::canonical_fixing_key(input), key) << input;
}

TEST(IndexRegistry, SharedNamesListTheirCodes) {
    using Codes = std::vector<std::string>;
    const std::pair<const char*, Codes> cases[] = {
        {"EURIBOR", {"EUR-EURIBOR-3M", "EUR-EURIBOR-1M", "EUR-EURIBOR-6M"}},
        {" euribor", {"EUR-EURIBOR-3M", "EUR-EURIBOR-1M", "EUR-EURIBOR-6M"}},
        {"LIBOR", {"USD-LIBOR-3M", "GBP-LIBOR-3M"}},
        {"Hibor", {"CNH-HIBOR-3M", "HKD-HIBOR-3M"}},
        {"TLREF", {"TRY-TLREF", "TRY-TLREF-6M"}},
        // Codes, unique names and unknown texts are not shared names.
        {"EUR-EURIBOR-3M", {}},
        {"SOFR", {}},
        {"TIBOR", {}},
        {"nothing", {}},
        {"", {}},
    };
    for (const auto& [text, codes] : cases) {
        EXPECT_EQ(registry::codes_sharing_name(text), codes) << text;
        const auto key = registry::unambiguous_fixing_key(text);
        EXPECT_EQ(key.has_value(), codes.empty()) << text;
        if (key) EXPECT_EQ(*key, registry::canonical_fixing_key(text)) << text;
    }
    EXPECT_EQ(registry::unambiguous_fixing_key("libor").error().display(),
              "index name \"libor\" is shared by several indices; name one by its code: "
              "USD-LIBOR-3M, GBP-LIBOR-3M");
}

// Registrations last for the process, so each run of a test (--gtest_repeat)
// registers under codes of its own.
int next_run() {
    static int run = 0;
    return run++;
}

OvernightIndex user_overnight(std::string name) {
    OvernightIndex index = std::get<OvernightIndex>(*registry::lookup("USD-SOFR"));
    index.name = name;
    index.fixing_key = std::move(name);
    return index;
}

TEST(IndexRegistry, UserRegistrationIsFoundInAnyCase) {
    const int run = next_run();
    const std::string lower = fmt::format("test-reg-a-{}", run);
    const std::string upper = fmt::format("TEST-REG-A-{}", run);
    const std::string mixed = fmt::format("Test-Reg-A-{}", run);
    ASSERT_TRUE(registry::register_index(lower, user_overnight("MyRate"), false).has_value());
    const auto found = registry::lookup(upper);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(index_name(*found), "MyRate");
    // A registered index keeps its fixings under its code as registered,
    // reached by the code in any case and by its name while no other index
    // carries it.
    EXPECT_EQ(fixing_key(*found), lower);
    EXPECT_EQ(registry::canonical_fixing_key(mixed), lower);
    EXPECT_EQ(registry::canonical_fixing_key("MYRATE"), lower);
    EXPECT_EQ(index_name(*registry::lookup_by_name("myrate")), "MyRate");

    const auto again = registry::register_index(upper, user_overnight("Other"), false);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().display(),
              fmt::format("index code \"{}\" is already registered; pass replace=true to replace it",
                          upper));
    EXPECT_EQ(index_name(*registry::lookup(lower)), "MyRate");

    // Replaced under another spelling, it keeps the key it was first given,
    // so the prints stored for it stay its own.
    ASSERT_TRUE(registry::register_index(upper, user_overnight("Other"), true).has_value());
    EXPECT_EQ(index_name(*registry::lookup(lower)), "Other");
    EXPECT_EQ(registry::canonical_fixing_key(upper), lower);
    EXPECT_EQ(fixing_key(*registry::lookup(mixed)), lower);
    EXPECT_EQ(registry::canonical_fixing_key("MyRate"), "MyRate");  // no index carries it now
    // Registrations are not listed with the built-ins.
    EXPECT_EQ(registry::codes().size(), 37u);
}

TEST(IndexRegistry, BuiltinCodeRefusedWithoutReplaceQuotingTheCode) {
    const auto builtin = registry::register_index("usd-sofr", user_overnight("X"), false);
    ASSERT_FALSE(builtin.has_value());
    EXPECT_EQ(builtin.error().display(),
              "index code \"usd-sofr\" already names a built-in index; pass replace=true to shadow it");
    EXPECT_EQ(index_name(*registry::lookup("USD-SOFR")), "SOFR");
    // A built-in name as a code would take over that index's series or name.
    for (const char* name : {"SOFR", "sofr", " Euribor ", "CPURNSA"}) {
        for (bool replace : {false, true}) {
            const auto taken = registry::register_index(name, user_overnight("X"), replace);
            ASSERT_FALSE(taken.has_value()) << name;
            EXPECT_EQ(taken.error().display(),
                      fmt::format("index code {} is the name of a built-in index; register the index under "
                                  "another code",
                                  core::debug_quote(name)));
        }
    }
    EXPECT_EQ(registry::canonical_fixing_key("sofr"), "SOFR");
}

TEST(IndexRegistry, CodesAreTrimmedAndImpossibleCodesRefused) {
    const int run = next_run();
    const std::string padded = fmt::format("  Test-Trim-{}\u00a0", run);
    const std::string code = fmt::format("Test-Trim-{}", run);
    ASSERT_TRUE(registry::register_index(padded, user_overnight("Trimmed"), false).has_value());
    EXPECT_EQ(fixing_key(*registry::lookup(code)), code);
    EXPECT_EQ(registry::canonical_fixing_key(ascii_upper(code)), code);
    // The padded and the bare spelling are one code.
    const auto twice = registry::register_index(code, user_overnight("Again"), false);
    ASSERT_FALSE(twice.has_value());
    EXPECT_NE(twice.error().text.find("already registered"), std::string::npos);

    const std::string megabyte(1 << 20, 'A');
    const std::pair<std::string, std::string> refused[] = {
        {"", "index code \"\" is empty"},
        {" \t\n", "index code \" \\t\\n\" is empty"},
        {"MY\x01" "CODE", "index code \"MY\\u{1}CODE\" contains a control character"},
        {"MY\x7f", "index code \"MY\\u{7f}\" contains a control character"},
        {std::string("MY\0CODE", 7), "index code \"MY\\0CODE\" contains a control character"},
        {std::string(65, 'A'), fmt::format("index code \"{}\" is longer than 64 characters",
                                           std::string(65, 'A'))},
        {megabyte, "index code of 1048576 bytes is longer than 64 characters"},
    };
    for (const auto& [text, message] : refused) {
        const auto registered = registry::register_index(text, user_overnight("X"), true);
        ASSERT_FALSE(registered.has_value()) << message;
        EXPECT_EQ(registered.error().display(), message);
        EXPECT_EQ(registry::checked_code(text).error().display(), message);
        EXPECT_FALSE(registry::lookup(text).has_value()) << message;
    }
    // Sixty-four characters, counted as characters, not bytes, are a code.
    std::string longest;
    for (int i = 0; i < 64; ++i) longest += "\u00e9";
    EXPECT_TRUE(registry::checked_code(longest).has_value());
}

std::string key_of(const std::optional<AnyIndex>& index) {
    return index ? std::string(fixing_key(*index)) : std::string("<none>");
}

// Shadowing a built-in or reusing a built-in name changes the process for
// good, so these run in a child.
int shadowing_child() {
    if (!registry::register_index("USD-SOFR", user_overnight("MySofr"), true)) return 1;
    if (index_name(*registry::lookup("usd-sofr")) != "MySofr") return 2;
    // An overnight index standing in for an overnight built-in keeps the
    // built-in's series, so the prints held for the code stay readable.
    if (registry::canonical_fixing_key("USD-SOFR") != "SOFR") return 3;
    if (registry::codes().front().code != "USD-SOFR") return 4;
    // A later plain registration gets the built-in refusal, not the
    // already-registered one.
    auto again = registry::register_index("USD-SOFR", user_overnight("Y"), false);
    if (again || again.error().text.find("built-in") == std::string::npos) return 5;
    // A term index under a term code typed in lower case keeps the built-in's
    // key in its canonical spelling; it no longer counts as a carrier of the
    // family name under the built-in's code.
    IborIndex six = std::get<IborIndex>(*registry::lookup("EUR-EURIBOR-6M"));
    if (!registry::register_index("eur-euribor-6m", six, true)) return 6;
    if (registry::canonical_fixing_key("EUR-EURIBOR-6M") != "EUR-EURIBOR-6M") return 7;
    if (registry::canonical_fixing_key("eur-euribor-6m") != "EUR-EURIBOR-6M") return 8;
    if (registry::canonical_fixing_key("EUR-EURIBOR-3M") != "EUR-EURIBOR-3M") return 9;
    const std::vector<std::string> euribor = {"EUR-EURIBOR-3M", "EUR-EURIBOR-1M", "eur-euribor-6m"};
    if (registry::codes_sharing_name("EURIBOR") != euribor) return 10;
    // The shadowed SOFR name now belongs to no index; the user's name to one.
    if (!registry::codes_sharing_name("SOFR").empty()) return 11;
    if (registry::canonical_fixing_key("SOFR") != "SOFR") return 12;
    if (registry::canonical_fixing_key("mysofr") != "SOFR") return 13;
    // The keys map back to the shadows, never to the built-ins they hide.
    if (index_name(*registry::index_of_key("SOFR")) != "MySofr") return 14;
    if (key_of(registry::index_of_key("EUR-EURIBOR-6M")) != "EUR-EURIBOR-6M") return 15;
    if (!registry::is_fixing_key("EUR-EURIBOR-6M") || registry::is_fixing_key("eur-euribor-6m")) return 16;
    // A code keying its built-in's prints takes no index of another kind, in
    // any spelling, shadowed or not: that index would read them as its own.
    for (const char* code : {"eur-euribor-1m", "EUR-EURIBOR-1M", " Eur-Euribor-1m ", "EUR-EURIBOR-6M"}) {
        const auto refused = registry::register_index(code, user_overnight("OneMonth"), true);
        if (refused || refused.error().text !=
                           fmt::format("index code \"{}\" keys the fixings of the built-in term index {}, which an "
                                       "index of another kind cannot take over; register the index under another code",
                                       code, ascii_upper(registry::checked_code(code).value()))) {
            return 17;
        }
    }
    if (registry::canonical_fixing_key("EUR-EURIBOR-1M") != "EUR-EURIBOR-1M") return 18;
    if (!std::holds_alternative<IborIndex>(*registry::index_of_key("EUR-EURIBOR-1M"))) return 19;
    if (key_of(registry::index_of_key("EUR-EURIBOR-6M")) != "EUR-EURIBOR-6M") return 23;
    // A shadow of another kind under a code no index keys its prints by
    // keys them by its code.
    if (!registry::register_index("us-cpi-u", user_overnight("NotAPrice"), true)) return 20;
    if (registry::canonical_fixing_key("US-CPI-U") != "us-cpi-u") return 21;
    if (key_of(registry::index_of_key("CPURNSA")) != "CPURNSA") return 22;
    return 0;
}

TEST(IndexRegistry, ReplacingABuiltinShadowsItButKeepsItListed) {
    EXPECT_EXIT(std::exit(shadowing_child()), ::testing::ExitedWithCode(0), "");
}

// Every built-in rate index after a copy of its convention and a shadow of
// its own kind under another name: its key still reads as itself and maps to
// the index answering its code. A shadow of another kind takes the code only
// where the built-in keys its prints by its name.
int every_builtin_child() {
    // Taken first: the loop shadows these codes too.
    const AnyIndex term = std::get<IborIndex>(*registry::lookup("USD-LIBOR-3M"));
    const AnyIndex overnight = user_overnight("Another");
    for (const registry::CodeRow& row : registry::codes()) {
        if (row.kind == "Price") continue;
        const std::string code(row.code);
        const AnyIndex builtin = *registry::lookup(code);
        const std::string key(fixing_key(builtin));
        const std::string copy = "MY-" + code;
        if (!registry::register_index(copy, builtin, false)) return 1;
        AnyIndex renamed = builtin;
        std::visit([&](auto& index) { index.name = "Other " + code; }, renamed);
        const std::string lower = ascii_lower(code);
        if (!registry::register_index(lower, renamed, true)) return 2;
        const auto keys_read_exactly = [&](std::string_view owner) {
            return registry::canonical_fixing_key(key) == key && registry::unambiguous_fixing_key(key) == key &&
                   registry::unambiguous_fixing_key(ascii_lower(key)) == key &&
                   key_of(registry::index_of_key(key)) == key && index_name(*registry::index_of_key(key)) == owner &&
                   key_of(registry::index_of_key(copy)) == copy;
        };
        if (!keys_read_exactly("Other " + code)) return 3;
        AnyIndex another = std::holds_alternative<OvernightIndex>(builtin) ? term : overnight;
        std::visit([&](auto& index) { index.name = "Another " + code; }, another);
        const bool keyed_by_code = key == code;
        for (const std::string& spelling : {code, lower, " " + code.substr(0, 3) + lower.substr(3) + " "}) {
            if (registry::register_index(spelling, another, true).has_value() == keyed_by_code) return 4;
        }
        // Refused, the shadow stands; accepted, the built-in's prints stay its own.
        if (!keys_read_exactly(keyed_by_code ? "Other " + code : index_name(builtin))) return 5;
    }
    return 0;
}

TEST(IndexRegistry, EveryBuiltinKeyReadsAsItselfAfterCopiesAndShadows) {
    EXPECT_EXIT(std::exit(every_builtin_child()), ::testing::ExitedWithCode(0), "");
}

int shared_name_child() {
    // Named like SOFR's key: the text reads as the key in every case, and the
    // copy is reached by its code.
    if (!registry::register_index(" my-sofr ", user_overnight("sofr"), false)) return 1;
    for (const char* text : {"SOFR", "Sofr", " sofr"}) {
        if (!registry::codes_sharing_name(text).empty() || *registry::unambiguous_fixing_key(text) != "SOFR") return 2;
    }
    if (registry::canonical_fixing_key("USD-SOFR") != "SOFR") return 3;
    if (registry::canonical_fixing_key("MY-SOFR") != "my-sofr") return 4;
    // Named like a name no key spells, it shares that name.
    if (!registry::register_index("MY-TLREF", user_overnight("Tlref"), false)) return 5;
    const std::vector<std::string> codes = {"TRY-TLREF", "TRY-TLREF-6M", "MY-TLREF"};
    if (registry::codes_sharing_name("tlref") != codes || registry::unambiguous_fixing_key("TLREF")) return 6;
    // Renaming the user index ends the sharing; its name then reaches it.
    if (!registry::register_index("MY-TLREF", user_overnight("Mine"), true)) return 7;
    if (registry::codes_sharing_name("TLREF").size() != 2 || *registry::unambiguous_fixing_key("mine") != "MY-TLREF") {
        return 8;
    }
    // A name spelling an FX pair's key never reaches the index carrying it.
    if (!registry::register_index("MY-FX", user_overnight("FX-EURGBP"), false)) return 9;
    if (*registry::unambiguous_fixing_key("FX-EURGBP") != "FX-EURGBP") return 10;
    if (*registry::unambiguous_fixing_key("fx-eurgbp") != "FX-EURGBP") return 11;
    return 0;
}

TEST(IndexRegistry, KeysComeBeforeNamesAUserIndexCarries) {
    EXPECT_EXIT(std::exit(shared_name_child()), ::testing::ExitedWithCode(0), "");
}

TEST(IndexRegistry, AnFxPairsFixingKeyIsNoCode) {
    for (const char* code : {"FX-EURUSD", "fx-eurusd", " Fx-UsdTry "}) {
        const auto refused = registry::register_index(code, user_overnight("Pair"), true);
        ASSERT_FALSE(refused.has_value()) << code;
        const std::string pair = ascii_upper(registry::checked_code(code).value());
        EXPECT_EQ(refused.error().text,
                  fmt::format("index code \"{}\" is the key of the {}/{} FX fixings; register the index under another "
                              "code",
                              code, pair.substr(3, 3), pair.substr(6, 3)));
        EXPECT_FALSE(registry::lookup(code).has_value()) << code;
    }
}

TEST(IndexRegistry, EveryBuiltinKeyMapsBackToItsOwnIndex) {
    for (const registry::CodeRow& row : registry::codes()) {
        const auto index = registry::lookup(row.code);
        ASSERT_TRUE(index) << row.code;
        const std::string key(fixing_key(*index));
        EXPECT_EQ(key_of(registry::index_of_key(key)), key) << row.code;
        EXPECT_TRUE(registry::is_fixing_key(key)) << row.code;
        EXPECT_EQ(index_name(*registry::index_of_key(key)), index_name(*index)) << row.code;
    }
    // A code, a name keyed elsewhere and a spelling no index stores under
    // are no keys.
    for (const char* text : {"USD-SOFR", "EURIBOR", "sofr", "eur-euribor-3m", "fx-eurusd", ""}) {
        EXPECT_FALSE(registry::index_of_key(text).has_value()) << text;
        EXPECT_FALSE(registry::is_fixing_key(text)) << text;
    }
    // An FX pair's key is a key, of a pair rather than a registered index.
    EXPECT_TRUE(registry::is_fixing_key("FX-EURUSD"));
    EXPECT_FALSE(registry::index_of_key("FX-EURUSD").has_value());
}

// Keys map to their index whatever is registered after, and in whatever
// order: a copy of a built-in reusing its name, and user indices sharing a
// name, one re-registered.
int keys_child() {
    const OvernightIndex sofr = std::get<OvernightIndex>(*registry::lookup("USD-SOFR"));
    if (!registry::register_index("MY-SOFR", sofr, false)) return 1;
    if (key_of(registry::index_of_key("SOFR")) != "SOFR") return 2;
    if (key_of(registry::index_of_key("MY-SOFR")) != "MY-SOFR") return 3;
    if (key_of(registry::index_of_key("my-sofr")) != "MY-SOFR" || registry::is_fixing_key("my-sofr")) return 4;
    OvernightIndex abc = user_overnight("ABC");
    abc.publication_lag = 0;
    OvernightIndex later = abc;
    later.publication_lag = 1;
    if (!registry::register_index("ABC", abc, false) || !registry::register_index("ABC-T1", later, false)) return 5;
    if (!registry::register_index("ABC", abc, true)) return 6;
    // Registered again in another spelling, an index keeps its first key.
    if (!registry::register_index(" my-sofr", sofr, true)) return 10;
    if (key_of(registry::lookup("My-Sofr")) != "MY-SOFR" || !registry::is_fixing_key("MY-SOFR")) return 11;
    if (registry::canonical_fixing_key("my-sofr") != "MY-SOFR") return 12;
    for (int round = 0; round < 2; ++round) {
        const auto own = registry::index_of_key("ABC");
        if (key_of(own) != "ABC" || std::get<OvernightIndex>(*own).publication_lag != 0) return 7;
        if (std::get<OvernightIndex>(*registry::index_of_key("ABC-T1")).publication_lag != 1) return 8;
        if (!registry::register_index("ABC-T1", later, true)) return 9;
    }
    return 0;
}

TEST(IndexRegistry, KeysMapBackExactlyWhateverIsRegisteredAfter) {
    EXPECT_EXIT(std::exit(keys_child()), ::testing::ExitedWithCode(0), "");
}

TEST(IndexRegistry, ConcurrentRegistrationsAndLookupsAllLand) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 50;
    const int run = next_run();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, run] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::string code = fmt::format("TEST-CONC-{}-{}-{}", run, t, i);
                EXPECT_TRUE(registry::register_index(code, user_overnight(code), false).has_value());
                EXPECT_TRUE(registry::lookup(code).has_value());
                EXPECT_TRUE(registry::lookup("EUR-EURIBOR-3M").has_value());
                EXPECT_EQ(registry::canonical_fixing_key("SOFR"), "SOFR");
                EXPECT_TRUE(registry::codes_sharing_name("SOFR").empty());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            const std::string code = fmt::format("test-conc-{}-{}-{}", run, t, i);
            ASSERT_TRUE(registry::lookup(code).has_value()) << code;
            EXPECT_EQ(registry::canonical_fixing_key(code), fmt::format("TEST-CONC-{}-{}-{}", run, t, i));
        }
    }
}

}  // namespace
}  // namespace zadezozad::indices
