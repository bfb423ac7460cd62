/*
 * Checks that bond and counterparty records survive the trip from record to DTO, to document tree,
 * to JSON text and back, and that bad input is refused with an exact message. Small helpers run
 * that path in one direction each, so most tests only build a record or a text and compare the
 * outcome. Errors can arise in three stages: parsing the text, reading the tree into a DTO, and
 * converting the DTO into a record. The tests build their own masters, but index codes are looked
 * up in a process-wide registry, so the one test that registers an index does so in a child
 * process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "statics/bonds/counterparty_document.hpp"
#include "statics/bonds/security_conversions.hpp"
#include "statics/bonds/security_document.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/indices/index_registry.hpp"

namespace zadezozad::bonds {
namespace {

using namespace securities;

// The result of from_ymd is dereferenced unchecked, so pass only dates that exist.
Date ymd(int y, unsigned m, unsigned d) { return *Date::from_ymd(y, m, d); }

// The baseline for the other tests: it sets just the plain fields and leaves alone what
// optional_fields() covers. Setting another field here can change the key count and key positions
// that MinimalFixedRecordWritesTenKeys expects.
BondStatic minimal_bond() {
    BondStatic b;
    b.instrument_id = "US0001";
    b.currency = "USD";
    b.coupon_rate = 0.05;
    b.day_count = time::DayCountFraction::Thirty360;
    b.payment_frequency = time::Frequency::SemiAnnual;
    b.face_amount = 100.0;
    b.issue = ymd(2020, 1, 15);
    b.maturity = ymd(2030, 1, 15);
    return b;
}

// Each row sets one optional field; the last row sets them all.
std::vector<std::function<void(BondStatic&)>> optional_fields() {
    // The rows are also applied one after another to a single bond, so when several set the same
    // field the last one wins. The combined bond therefore ends up with the one-pair ex_div_dates
    // and not the empty list. The fields also have to agree with each other: the ex-dividend pair
    // is keyed to the maturity, which is the last date of schedule_override too.
    return {
        [](BondStatic& b) { b.seniority = Seniority::SubTier2; },
        [](BondStatic& b) {
            // Covers the three price forms, two of them on puts that share a date, so a reader
            // that merged entries by date would lose one. The quotes inside the make-whole
            // benchmark name force the writer to escape and the reader to unescape.
            b.call_put_schedule = {Callability{CallabilityType::Call, ymd(2025, 1, 15), CleanPrice{101.0}},
                                   Callability{CallabilityType::Put, ymd(2026, 1, 15), DirtyPrice{99.5}},
                                   Callability{CallabilityType::Put, ymd(2026, 1, 15), MakeWhole{"UST \"10\"", 25.0}}};
        },
        [](BondStatic& b) { b.credit_entity = "ACME"; },
        [](BondStatic& b) { b.yield_convention = YieldConvention::UkGilt; },
        [](BondStatic& b) { b.ex_div = ExDivRule{7, ExDivDayType::Business}; },
        [](BondStatic& b) { b.calc_type = 999; },
        [](BondStatic& b) { b.coupon_step_days = 182; },
        [](BondStatic& b) { b.repo_group = "GC"; },
        [](BondStatic& b) { b.ex_div_dates = std::vector<std::pair<Date, Date>>{}; },
        // The maturity is a coupon date of every schedule the rows give.
        [](BondStatic& b) { b.ex_div_dates = {{{ymd(2030, 1, 15), ymd(2030, 1, 8)}}}; },
        [](BondStatic& b) { b.settlement_days = 2; },
        [](BondStatic& b) { b.pays_in_kind = true; },
        [](BondStatic& b) { b.calc_mode = BondCalcMode::thai_bma(); },
        [](BondStatic& b) { b.calc_mode = BondCalcMode::street(); },
        [](BondStatic& b) {
            // A mode put together part by part, unlike the two ready-made ones above. As the last
            // row to set calc_mode, it is the one the combined bond keeps.
            b.calc_mode = BondCalcMode{AccrualMeasure::LinearDays, DayCountPerYear{360.0}, LinearInPeriod{},
                                       CashflowShape::FullCoupon, CashflowShape::Prorated};
        },
        [](BondStatic& b) { b.end_of_month = true; },
        [](BondStatic& b) { b.schedule_override = std::vector<Date>{ymd(2020, 1, 15), ymd(2030, 1, 15)}; },
    };
}

// Two steps: the DTO becomes a document tree, and the tree becomes text.
std::string json_of(const SecurityDto& dto) { return core::write_json(write_security(dto)); }

// The inverse of json_of followed by the conversion to a record. It is for fixed bonds only,
// because std::get throws when the DTO holds another kind. The error texts are streamed after the
// checks, and gtest evaluates them only when a check fails, so error() is not called on a good
// result.
BondStatic read_back(const std::string& text) {
    auto tree = core::read_json(text);
    EXPECT_TRUE(tree.has_value());
    auto dto = read_security(*tree, Source::Json);
    EXPECT_TRUE(dto.has_value()) << dto.error().message;
    auto bond = bond_from_dto(std::get<BondStaticDto>(*dto));
    EXPECT_TRUE(bond.has_value()) << bond.error().text;
    return *bond;
}

TEST(SecurityDocument, EveryOptionalFieldSurvivesARoundTrip) {
    auto rows = optional_fields();
    BondStatic all = minimal_bond();
    // The bound is inclusive on purpose: the passes below rows.size() test one field at a time,
    // and the extra last pass tests the bond that has collected them all.
    for (std::size_t i = 0; i <= rows.size(); ++i) {
        BondStatic bond = minimal_bond();
        if (i < rows.size()) {
            rows[i](bond);
            // Builds up the combined bond as a side effect of the single-field passes, so it is
            // complete only once every row has run.
            rows[i](all);
        } else {
            bond = all;
        }
        const std::string text = json_of(bond_to_dto(bond));
        const BondStatic back = read_back(text);
        EXPECT_EQ(back, bond) << text;
        // Writing the bond again and comparing text backs up the record comparison: it would show
        // a difference that operator== on the record does not look at.
        EXPECT_EQ(json_of(bond_to_dto(back)), text);
    }
}

TEST(SecurityDocument, MinimalFixedRecordWritesTenKeys) {
    const DocValue tree = write_security(bond_to_dto(minimal_bond()));
    // Unset optional fields must leave no key behind, not even one holding null. If they did, the
    // count would rise above ten.
    EXPECT_EQ(tree.members.size(), 10u);
    EXPECT_EQ(tree.members[0].first, "kind");
    // Key order is part of the format: kind comes first and the payment frequency sits at index 6.
    // Frequencies are written as a number of months, so semi-annual becomes 6M.
    EXPECT_EQ(tree.members[6].second.text, "6M");
    BondStatic annual = minimal_bond();
    annual.payment_frequency = time::Frequency::Annual;
    // Writing gives 12M although the reader also takes the word Annual, as kFixed shows. A text
    // that uses the word is therefore not reproduced letter for letter.
    EXPECT_EQ(bond_to_dto(annual).payment_frequency, "12M");
}

// Runs a text through the three stages and returns the first error, or "ok". Parse and read errors
// pass through json_error_text, which adds the line and column. Conversion errors come back as
// bare text, since the DTO no longer knows where a value stood. An expected message without a
// position thus shows that reading succeeded.
std::string security_error(std::string_view json) {
    auto tree = core::read_json(json);
    if (!tree) return core::json_error_text(json, tree.error());
    auto dto = read_security(*tree, Source::Json);
    if (!dto) return core::json_error_text(json, dto.error());
    if (auto* fixed = std::get_if<BondStaticDto>(&*dto)) {
        auto b = bond_from_dto(*fixed);
        return b ? "ok" : b.error().text;
    }
    if (auto* floating = std::get_if<FloatingBondStaticDto>(&*dto)) {
        auto b = floating_from_dto(*floating);
        return b ? "ok" : b.error().text;
    }
    // The third alternative is what remains after the two get_if checks, so std::get is enough
    // here.
    auto b = inflation_from_dto(std::get<InflationBondStaticDto>(*dto));
    return b ? "ok" : b.error().text;
}

// The fields of a valid fixed bond without braces and without kind, so a case can add keys or
// spoil one. The expected columns depend on its exact layout. Its second line is 105 characters
// long; adding the 18 characters of `, "Kind": "fixed"}` puts the closing brace at column 123,
// where the missing kind is reported. Any change to spacing or values here shifts those columns.
const std::string kFixed =
    R"("instrument_id": "X", "currency": "USD", "coupon_rate": 0.05, "coupon_type": "Fixed", "day_count": "ACT/360",
       "payment_frequency": "Annual", "face_amount": 100, "issue": "2020-01-01", "maturity": "2030-01-01")";

TEST(SecurityDocument, ReadingRulesAndTheirMessages) {
    // Some rules these cases pin down: key names are case-sensitive, and kind may come last. A
    // duplicate is reported at the end of the second key, before its value is looked at. Null is
    // accepted for seniority but not for call_put_schedule. Records may be given as lists in field
    // order, and a price type may be given by index, so 1 passes where 5 is out of range. A u16
    // field refuses both 5.0 and 70000, with different messages.
    const struct {
        std::string json;
        std::string expected;
    } cases[] = {
        {"{" + kFixed + R"(, "kind": "fixed"})", "ok"},
        {"{" + kFixed + R"(, "Kind": "fixed"})", "missing field `kind` at line 2 column 123"},
        {R"({"kind": "fixd"})", "unknown variant `fixd`, expected one of `fixed`, `floating`, `inflation` at line 1 column 15"},
        {R"({"kind": 3})", "invalid type: integer `3`, expected variant identifier at line 1 column 10"},
        {R"({"kind": "fixed", "currency": "USD"})", "missing field `instrument_id` at line 1 column 36"},
        {R"({"kind": "fixed", "issue": 5})", "invalid type: integer `5`, expected a string at line 1 column 28"},
        {"{" + kFixed + R"(, "kind": "fixed", "settlement_days": 5.0})",
         "invalid type: floating point `5.0`, expected u16 at line 2 column 146"},
        {"{" + kFixed + R"(, "kind": "fixed", "coupon_step_days": 70000})",
         "invalid value: integer `70000`, expected u16 at line 2 column 149"},
        {"{" + kFixed + R"(, "kind": "fixed", "coupon_rate": null})",
         "duplicate field `coupon_rate` at line 2 column 137"},
        {"{" + kFixed + R"(, "kind": "fixed", "seniority": null, "calc_mode": "zzz"})",
         "unknown bond calc mode: zzz (known: default, thai_bma)"},
        {"{" + kFixed + R"(, "kind": "fixed", "calc_mode": {"first_exponent": -1}})",
         "a day-count basis must be positive and finite, got -1.0"},
        {"{" + kFixed + R"(, "kind": "fixed", "coupon_step_days": 0})",
         "coupon_step_days must be positive, got 0 (a chain that never advances)"},
        {"{" + kFixed + R"(, "kind": "fixed", "call_put_schedule": [{"kind": "call", "date": "x", "price": {"type": "clean", "price": 1}}]})",
         "unknown callability kind \"call\""},
        {"{" + kFixed + R"(, "kind": "fixed", "call_put_schedule": [["Call", "2025-01-01", ["make_whole", "UST", 5]], {"kind": "Put", "date": "2025-1-1", "price": {"price": 1, "type": 1}}]})",
         "unparseable date \"2025-1-1\" (expected YYYY-MM-DD)"},
        {"{" + kFixed + R"(, "kind": "fixed", "call_put_schedule": [{"kind": "Call", "date": "2025-01-01", "price": {"type": "Clean", "price": 1}}]})",
         "unknown variant `Clean`, expected one of `clean`, `dirty`, `make_whole` at line 2 column 210"},
        {"{" + kFixed + R"(, "kind": "fixed", "call_put_schedule": [{"kind": "Call", "date": "2025-01-01", "price": {"type": 5}}]})",
         "invalid value: integer `5`, expected variant index 0 <= i < 3 at line 2 column 204"},
        {"{" + kFixed + R"(, "kind": "fixed", "ex_div": {"days": 3, "day_type": "Business "}})",
         "unknown ex-div day type \"Business \"; expected one of: Business, Calendar"},
        {"{" + kFixed + R"(, "kind": "fixed", "call_put_schedule": null})",
         "invalid type: null, expected a sequence at line 2 column 149"},
        {R"(["fixed", "X", "USD", 0.05])", "invalid length 3, expected struct BondStaticDto with 23 elements at line 1 column 27"},
        {R"({"kind": "floating", "instrument_id": "F", "index": "usd-sofr", "quoted_margin": 0, "gearing": 1,
            "fixing_lag": 2, "face_amount": 100, "issue": "2020-01-01", "maturity": "2030-01-01"})",
         "index \"usd-sofr\" is not a term (IBOR) index"},
        {R"({"kind": "floating", "instrument_id": "F", "index": "NOPE", "quoted_margin": 0, "gearing": 1,
            "fixing_lag": 2, "face_amount": 100, "issue": "2020-01-01", "maturity": "2030-01-01"})",
         "unknown index code \"NOPE\""},
        {R"({"kind": "inflation", "instrument_id": "I", "currency": "USD", "index": "US-CPI", "base_index": 100,
            "real_coupon": 0.01, "indexation_lag_months": 3, "day_count": "ACT/ACT.ICMA", "payment_frequency": "6M",
            "face_amount": 100, "issue": "2020-01-01", "maturity": "2030-01-01", "indexation_style": "Interest"})",
         "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(security_error(c.json), c.expected) << c.json;
}

TEST(SecurityDocument, MasterRoundTripIsByteIdenticalAndSorted) {
    Securities master;
    // Inserted in reverse of the expected order, so the sorted output cannot come from insertion
    // order.
    master.insert("b", minimal_bond());
    master.insert("B", minimal_bond());
    FloatingBondStatic frn;
    frn.instrument_id = "F";
    frn.index = std::get<indices::IborIndex>(*indices::registry::lookup("EUR-EURIBOR-6M"));
    frn.issue = ymd(2020, 1, 1);
    frn.maturity = ymd(2025, 1, 1);
    // Uses the same key as a fixed bond above. Both must survive, so the kinds may not share one
    // key space.
    master.insert_floating("B", frn);
    InflationBondStatic linker;
    linker.instrument_id = "I";
    linker.index = "US-CPI";
    linker.base_index = 250.0;
    linker.issue = ymd(2020, 1, 1);
    linker.maturity = ymd(2030, 1, 1);
    linker.redemption_floor = false;
    master.insert_inflation("A", linker);

    auto text = master_to_json(master);
    ASSERT_TRUE(text.has_value()) << text.error().text;
    auto back = master_from_json(*text);
    ASSERT_TRUE(back.has_value()) << back.error().text;
    // Comparing the second text with the first checks order and number formatting as well as the
    // values.
    EXPECT_EQ(master_to_json(*back).value(), *text);
    EXPECT_EQ(back->resolve_floating("B"), frn);
    const auto dto = master_to_dto(*back).value();
    // Four entries from three distinct keys. They sort by byte value, so upper case precedes lower
    // case: A, B, B, b. For the shared key B the fixed bond comes before the floating one. The
    // check is an ASSERT because the elements are indexed next.
    ASSERT_EQ(dto.securities.size(), 4u);
    EXPECT_EQ(dto.securities[0].isin, "A");
    EXPECT_EQ(dto.securities[1].isin, "B");
    EXPECT_TRUE(std::holds_alternative<BondStaticDto>(dto.securities[1].security));
    EXPECT_TRUE(std::holds_alternative<FloatingBondStaticDto>(dto.securities[2].security));

    EXPECT_EQ(master_to_json(Securities{}).value(), "{\n  \"securities\": []\n}");
    // Column 31 is the end of the second key, so the repeat is refused even though both lists are
    // empty.
    EXPECT_EQ(master_from_json("{\"securities\": [], \"securities\": []}").error().text,
              "duplicate field `securities` at line 1 column 31");
    EXPECT_EQ(master_from_json("{}").error().text, "missing field `securities` at line 1 column 2");
    EXPECT_EQ(master_from_json("[[], 1]").error().text, "trailing characters at line 1 column 6");
    // The master may also be written as a list holding its single field, so the inner list is the
    // securities. A second element, as in the check above, is an error.
    EXPECT_EQ(master_from_json("[[]]").value().fixed().size(), 0u);
}

TEST(SecurityDocument, ConversionErrorsNameTheEntry) {
    // kFixed already holds a coupon_type, so the one added to the second entry is a repeat and the
    // text fails while being read, before conversion. Only the first 16 characters of the message
    // are compared, which leaves the position open.
    const std::string text = R"({"securities": [{"isin": "OK", "security": {"kind": "fixed", )" + kFixed +
                             R"(}}, {"isin": "BAD\"", "security": {"kind": "fixed", )" + kFixed +
                             R"(, "coupon_type": "x"}}]})";
    EXPECT_EQ(master_from_json(text).error().text.substr(0, 16), "duplicate field ");
    // Cutting kFixed just before day_count and supplying the rest by hand replaces the value
    // without repeating the key. The text then reads well and fails only in conversion, where the
    // message gains the entry. Entries count from zero, so the second is entry 1, and the quote in
    // its key is shown escaped.
    const std::string bad = R"({"securities": [{"isin": "OK", "security": {"kind": "fixed", )" + kFixed +
                            R"(}}, {"isin": "BAD\"", "security": {"kind": "fixed", )" +
                            kFixed.substr(0, kFixed.find("\"day_count\"")) + R"("day_count": "ACT/999",
       "payment_frequency": "Annual", "face_amount": 100, "issue": "2020-01-01", "maturity": "2030-01-01"}}]})";
    EXPECT_EQ(master_from_json(bad).error().text, "unknown day count \"ACT/999\" (entry 1: \"BAD\\\"\")");
}

// A user index that reuses the EURIBOR name, currency and tenor but fixes on
// another calendar must not come back as the built-in index. Registering it
// changes the process-wide registry (EURIBOR would list one more code in every
// later test), so the check runs in a child process.
int off_registry_index_child() {
    // A copy of the built-in index, so the calendar change below does not touch the registry's own
    // entry.
    auto user = std::get<indices::IborIndex>(*indices::registry::lookup("EUR-EURIBOR-3M"));
    user.fixing_calendar = calendars::lookup::center("USNY");
    if (!indices::registry::register_index("TEST-DOC-EURIBOR-3M", user, false).has_value()) return 1;
    FloatingBondStatic frn;
    frn.instrument_id = "F";
    // Fetched back through the registry, so the refusal below concerns an index that really is
    // registered under a code.
    frn.index = std::get<indices::IborIndex>(*indices::registry::lookup("TEST-DOC-EURIBOR-3M"));
    const auto refused = floating_to_dto(frn);
    if (refused.has_value() ||
        refused.error().text != "floating bond \"F\" carries an off-registry index \"EURIBOR\" that cannot be "
                                "serialized (no registry code)") {
        return 2;
    }
    // Same bond with only the index swapped, which shows that the index alone caused the refusal.
    frn.index = std::get<indices::IborIndex>(*indices::registry::lookup("EUR-EURIBOR-3M"));
    const auto written = floating_to_dto(frn);
    return written.has_value() && written->index == "EUR-EURIBOR-3M" ? 0 : 3;
}

TEST(SecurityDocument, AFloatingIndexIsWrittenOnlyForAnEqualBuiltInDefinition) {
    // The return value becomes the exit status, so a failure tells which step went wrong: 1 for
    // registration, 2 for the refusal, 3 for the built-in index. The empty pattern accepts
    // whatever the child prints to stderr.
    EXPECT_EXIT(std::exit(off_registry_index_child()), ::testing::ExitedWithCode(0), "");
}

TEST(CounterpartyDocument, RoundTripAndRefusals) {
    namespace cp = counterparties;
    Counterparties master;
    // The parent is present but empty here and absent in the next record. The two must stay
    // distinct, which the check on the parent after the round trip confirms.
    master.insert("key", CounterpartyStatic{"OWN", std::string(""), "US", "A", CounterpartyType::Corporate,
                                            *csa_from_code("usd-sofr")});
    master.insert("KEY", CounterpartyStatic{"K2", std::nullopt, "", "", CounterpartyType::Bank,
                                            *csa_from_code("EUR-ESTR")});
    const auto dto = cp::master_to_dto(master).value();
    ASSERT_EQ(dto.counterparties.size(), 2u);
    // The acronym is the key used at insertion, not the K2 inside the record. Upper case sorts
    // first, so the record inserted second is listed first.
    EXPECT_EQ(dto.counterparties[0].acronym, "KEY");
    // The code was given in lower case and is written in the registry's spelling.
    EXPECT_EQ(dto.counterparties[1].counterparty.csa, "USD-SOFR");
    const std::string text = core::write_json(cp::write_master(dto));
    auto tree = core::read_json(text).value();
    auto back = cp::master_from_dto(cp::read_master(tree, Source::Json).value()).value();
    EXPECT_EQ(core::write_json(cp::write_master(cp::master_to_dto(back).value())), text);
    EXPECT_EQ(back.resolve("key")->parent, "");

    EXPECT_EQ(csa_from_code("NOPE").error().text, "unknown index code \"NOPE\"");
    EXPECT_EQ(csa_from_code("EUR-EURIBOR-3M").error().text, "index \"EUR-EURIBOR-3M\" is not an overnight index");
    // Both the type and the CSA code are wrong; the error names the type, so that is checked
    // first.
    cp::CounterpartyDto wrong{"A", std::nullopt, "", "", "nope", "NOPE"};
    EXPECT_EQ(cp::cpty_from_dto(wrong).error().text, "unknown counterparty type \"nope\"");
    EXPECT_EQ(cp::single_dto(master, "none").error().text, "no counterparty registered for \"none\"");

    auto missing = core::read_json(R"({"acronym": "A", "internal_rating": ""})").value();
    EXPECT_EQ(cp::read_record(missing, Source::Json).error().message, "missing field `country`");
    auto short_list = core::read_json(R"(["A"])").value();
    // The list has one element, yet the message says 2: position 1 is the parent, which may be
    // absent, and position 2 is the first required value not found.
    EXPECT_EQ(cp::read_record(short_list, Source::Json).error().message,
              "invalid length 2, expected struct CounterpartyDto with 6 elements");
}

}  // namespace
}  // namespace zadezozad::bonds
