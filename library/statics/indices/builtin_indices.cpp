/*
 * Keeps the built-in overnight, term and price indices as compile-time tables and turns a row into
 * a full index only on request. Each row yields an IndexEntry with its kind, entry name, code, a
 * build function and the row number. The entry lists are handed out as spans, so listing them
 * constructs no index. Calling a build function with a row number reads that row again, resolves
 * its currency and passes the fields to the matching factory. An overnight or term row with a
 * fixing key of its own then replaces the key on the finished index.
 */
#include <array>
#include <cstdint>
#include <string_view>

#include "core/panic.hpp"
#include "statics/indices/index_entry.hpp"
#include "statics/time/currency.hpp"

namespace zadezozad::indices {

namespace {

using time::DayCountFraction;
constexpr DayCountFraction ACT_360 = DayCountFraction::Act360;
constexpr DayCountFraction ACT_365F = DayCountFraction::Act365Fixed;
constexpr DayCountFraction ACT_ACT_ICMA = DayCountFraction::ActActIcma;

// Where several built-in indices share a name (EURIBOR, LIBOR, HIBOR, TLREF)
// they are still different rates, so each keeps its fixings under its own
// code; every other index keeps them under its name.
struct OvernightRow {
    std::string_view entry;
    std::string_view code;
    std::string_view name;
    std::string_view currency;
    std::string_view calendar;
    DayCountFraction day_count;
    std::uint16_t publication_lag;
    // TRY-TLREF and TRY-TLREF-6M both carry the name TLREF, so without separate keys the overnight
    // and the six-month rate would share one series.
    std::string_view fixing_key;  // empty: the name
};

struct TermRow {
    std::string_view entry;
    std::string_view code;
    // The family name, not a unique one: the three EURIBOR rows differ in entry, code, tenor and
    // key but agree here.
    std::string_view name;
    std::string_view currency;
    std::int32_t tenor_months;
    // May join centres with a comma, as CNH-HIBOR-3M does with "CNSH.IB,HKHK".
    std::string_view calendar;
    DayCountFraction day_count;
    std::uint16_t fixing_lag;
    bool end_of_month;
    // Can stay empty only while no other row uses the same name. TIBOR has a single row; a second
    // tenor that also left this empty would share the series "TIBOR" with the first.
    std::string_view fixing_key;  // empty: the name
};

// There is no fixing key column because the four names differ from one another, so build_price has
// nothing to override.
struct PriceRow {
    std::string_view entry;
    std::string_view code;
    std::string_view name;
    // Kept apart from the currency because one currency can cover several regions: HICPXT is "EU"
    // and FRCPI is "FR", both in EUR.
    std::string_view region;
    std::string_view currency;
    std::uint32_t observation_lag_months;
    IndexInterpolation interpolation;
};

// clang-format off
constexpr std::array<OvernightRow, 17> OVERNIGHT{{
    {"usd_sofr",    "USD-SOFR",    "SOFR",    "USD", "USNY.SOFR", ACT_360, 1, ""},
    {"gbp_sonia",   "GBP-SONIA",   "SONIA",   "GBP", "GBLO",    ACT_365F, 1, ""},
    {"eur_estr",    "EUR-ESTR",    "ESTR",    "EUR", "EUTA",    ACT_360,  1, ""},
    {"usd_effr",    "USD-EFFR",    "EFFR",    "USD", "USNY.FED", ACT_360,  1, ""},
    {"jpy_tona",    "JPY-TONA",    "TONA",    "JPY", "JPTO",    ACT_365F, 1, ""},
    {"chf_saron",   "CHF-SARON",   "SARON",   "CHF", "CHZU",    ACT_360,  0, ""},
    {"cad_corra",   "CAD-CORRA",   "CORRA",   "CAD", "CATO",    ACT_365F, 1, ""},
    {"aud_aonia",   "AUD-AONIA",   "AONIA",   "AUD", "AUSY",    ACT_365F, 0, ""},
    {"nzd_nziona",  "NZD-NZIONA",  "NZIONA",  "NZD", "NZAU",    ACT_365F, 0, ""},
    {"try_tlref",   "TRY-TLREF",   "TLREF",   "TRY", "TRIS",    ACT_365F, 0, "TRY-TLREF"},
    {"zar_zaronia", "ZAR-ZARONIA", "ZARONIA", "ZAR", "ZAJO",    ACT_365F, 1, ""},
    {"ils_shir",    "ILS-SHIR",    "SHIR",    "ILS", "ILTA",    ACT_365F, 0, ""},
    {"inr_mibor",   "INR-MIBOR",   "MIBOR",   "INR", "INMU",    ACT_365F, 0, ""},
    {"cny_shifon",  "CNY-SHIFON",  "SHIFON",  "CNY", "CNSH.IB", ACT_360,  0, ""},
    {"nok_nowa",    "NOK-NOWA",    "NOWA",    "NOK", "NOOS",    ACT_365F, 1, ""},
    {"sek_swestr",  "SEK-SWESTR",  "SWESTR",  "SEK", "SEST",    ACT_360,  1, ""},
    {"mxn_f_tiie",  "MXN-F-TIIE",  "F-TIIE",  "MXN", "MXMC",    ACT_360,  1, ""},
}};

// The array size must change together with the rows. Too many rows fail to compile, but too few
// leave trailing rows with empty strings, which would still become entries and reach the panic in
// table_currency when built.
constexpr std::array<TermRow, 16> TERM{{
    {"eur_euribor_3m", "EUR-EURIBOR-3M", "EURIBOR", "EUR", 3, "EUTA",         ACT_360,      2, true,  "EUR-EURIBOR-3M"},
    {"eur_euribor_1m", "EUR-EURIBOR-1M", "EURIBOR", "EUR", 1, "EUTA",         ACT_360,      2, true,  "EUR-EURIBOR-1M"},
    {"eur_euribor_6m", "EUR-EURIBOR-6M", "EURIBOR", "EUR", 6, "EUTA",         ACT_360,      2, true,  "EUR-EURIBOR-6M"},
    {"try_tlref_6m",   "TRY-TLREF-6M",   "TLREF",   "TRY", 6, "TRIS",         ACT_ACT_ICMA, 0, false, "TRY-TLREF-6M"},
    {"usd_libor_3m",   "USD-LIBOR-3M",   "LIBOR",   "USD", 3, "USNY",         ACT_360,      2, false, "USD-LIBOR-3M"},
    {"gbp_libor_3m",   "GBP-LIBOR-3M",   "LIBOR",   "GBP", 3, "GBLO",         ACT_365F,     0, false, "GBP-LIBOR-3M"},
    {"jpy_tibor_6m",   "JPY-TIBOR-6M",   "TIBOR",   "JPY", 6, "JPTO",         ACT_365F,     2, false, ""},
    {"cny_shibor_3m",  "CNY-SHIBOR-3M",  "SHIBOR",  "CNY", 3, "CNSH.IB",      ACT_360,      1, false, ""},
    {"cnh_hibor_3m",   "CNH-HIBOR-3M",   "HIBOR",   "CNH", 3, "CNSH.IB,HKHK", ACT_360,      2, false, "CNH-HIBOR-3M"},
    {"zar_jibar_3m",   "ZAR-JIBAR-3M",   "JIBAR",   "ZAR", 3, "ZAJO",         ACT_365F,     0, false, ""},
    {"aud_bbsw_6m",    "AUD-BBSW-6M",    "BBSW",    "AUD", 6, "AUSY",         ACT_365F,     1, false, ""},
    {"sar_saibor_3m",  "SAR-SAIBOR-3M",  "SAIBOR",  "SAR", 3, "SARI",         ACT_360,      2, false, ""},
    {"czk_pribor_3m",  "CZK-PRIBOR-3M",  "PRIBOR",  "CZK", 3, "CZPR",         ACT_360,      2, false, ""},
    {"dkk_cibor_3m",   "DKK-CIBOR-3M",   "CIBOR",   "DKK", 3, "DKCO",         ACT_360,      2, false, ""},
    {"hkd_hibor_3m",   "HKD-HIBOR-3M",   "HIBOR",   "HKD", 3, "HKHK",         ACT_365F,     0, false, "HKD-HIBOR-3M"},
    {"sek_stibor_3m",  "SEK-STIBOR-3M",  "STIBOR",  "SEK", 3, "SEST",         ACT_360,      2, false, ""},
}};

// The entry name of EUR-HICPXT really is "eur_hicpx".
constexpr std::array<PriceRow, 4> PRICE{{
    {"us_cpi_u",  "US-CPI-U",   "CPURNSA", "US", "USD", 3, IndexInterpolation::Interpolated},
    {"uk_rpi",    "UK-RPI",     "UKRPI",   "UK", "GBP", 2, IndexInterpolation::Month},
    {"eur_hicpx", "EUR-HICPXT", "HICPXT",  "EU", "EUR", 3, IndexInterpolation::Interpolated},
    {"fr_cpi",    "FR-CPI",     "FRCPI",   "FR", "EUR", 3, IndexInterpolation::Interpolated},
}};
// clang-format on

time::Currency table_currency(std::string_view code) {
    // The codes are compiled in, so a bad one is a mistake in a table and not a runtime input;
    // hence a panic and no error result. It shows only when the affected row is built, not at
    // start-up.
    auto currency = time::Currency::from_str(code);
    if (!currency) panic("built-in index table holds an invalid currency code");
    return *currency;
}

// The row number must be below the size of OVERNIGHT, since operator[] does no bounds check;
// make_entries hands out only such numbers.
AnyIndex build_overnight(std::size_t i) {
    const OvernightRow& row = OVERNIGHT[i];
    OvernightIndex index = overnight::rfr(row.name, table_currency(row.currency), row.day_count,
                                          row.calendar, row.publication_lag);
    if (!row.fixing_key.empty()) index.fixing_key = row.fixing_key;
    return index;
}

AnyIndex build_term(std::size_t i) {
    const TermRow& row = TERM[i];
    IborIndex index = term::ibor(row.name, table_currency(row.currency), row.tenor_months,
                                 row.day_count, row.calendar, row.fixing_lag, row.end_of_month);
    // Must follow the factory call, because term::ibor sets the key to the bare name. For
    // EUR-EURIBOR-3M the key goes from "EURIBOR" to "EUR-EURIBOR-3M"; for JPY-TIBOR-6M it stays
    // "TIBOR".
    if (!row.fixing_key.empty()) index.fixing_key = row.fixing_key;
    return index;
}

AnyIndex build_price(std::size_t i) {
    const PriceRow& row = PRICE[i];
    return price::cpi(row.name, row.region, table_currency(row.currency),
                      row.observation_lag_months, row.interpolation);
}

// The rows and the build function must belong to the same table, and the compiler can't check it
// because all three builders have one signature. OVERNIGHT has 17 rows and TERM 16, so pairing
// OVERNIGHT with build_term would give wrong indices and, for row 16, read past the end.
template <class Row, std::size_t N>
constexpr std::array<IndexEntry, N> make_entries(const std::array<Row, N>& rows,
                                                 std::string_view kind,
                                                 AnyIndex (*build)(std::size_t)) {
    std::array<IndexEntry, N> entries{};
    for (std::size_t i = 0; i < N; ++i) {
        // The row number is stored beside the function pointer because a plain pointer can't
        // capture i; the two together identify the index to build.
        entries[i] = IndexEntry{kind, rows[i].entry, rows[i].code, build, i};
    }
    return entries;
}

// The kind texts are spelled as any_index.hpp lists them for kind_text, so an entry and the index
// built from it agree on the kind. Being constexpr, the lists are ready before any dynamic
// initialization runs.
constexpr auto OVERNIGHT_ENTRIES = make_entries(OVERNIGHT, "Overnight", &build_overnight);
constexpr auto TERM_ENTRIES = make_entries(TERM, "Ibor", &build_term);
constexpr auto PRICE_ENTRIES = make_entries(PRICE, "Price", &build_price);

}  // namespace

// The spans view arrays of static storage duration, so callers may keep them for the life of the
// process. Entries come in table order.
std::span<const IndexEntry> overnight_entries() { return OVERNIGHT_ENTRIES; }
std::span<const IndexEntry> term_entries() { return TERM_ENTRIES; }
std::span<const IndexEntry> price_entries() { return PRICE_ENTRIES; }

}  // namespace zadezozad::indices
