#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "core/debug_f64.hpp"
#include "core/debug_quote.hpp"
#include "core/gen_cache.hpp"
#include "core/inline_str.hpp"
#include "core/message_cut.hpp"
#include "core/number_text.hpp"
#include "core/refusal_hint.hpp"
#include "core/utf8.hpp"
#include "core/vocabulary.hpp"

namespace zadezozad::core {
namespace {

TEST(Normalize, DropsBlanksDashesUnderscoresAndFoldsAsciiCase) {
    EXPECT_EQ(vocabulary::normalize("loglinear"), "LOGLINEAR");
    EXPECT_EQ(vocabulary::normalize("LOG-LINEAR"), "LOGLINEAR");
    EXPECT_EQ(vocabulary::normalize("log_linear"), "LOGLINEAR");
    EXPECT_EQ(vocabulary::normalize(" Semi-Annual\t\n\r\f"), "SEMIANNUAL");
    EXPECT_EQ(vocabulary::normalize("log.linear"), "LOG.LINEAR");
    EXPECT_EQ(vocabulary::normalize("a\vb"), "A\vB");
    EXPECT_EQ(vocabulary::normalize("é-x"), "éX");
    EXPECT_EQ(vocabulary::normalize(""), "");
}

enum class Extrapolation { Flat, Continue };
constexpr std::array<vocabulary::Word<Extrapolation>, 2> kExtrapolationWords{{
    {"Flat", Extrapolation::Flat},
    {"Continue", Extrapolation::Continue},
}};

TEST(VocabularyParser, MatchesNormalisedSpellingsAndReportsTheAcceptedOnes) {
    auto flat = vocabulary::parse_word<Extrapolation>(" f-l_a t ", "extrapolation", kExtrapolationWords);
    ASSERT_TRUE(flat);
    EXPECT_EQ(*flat, Extrapolation::Flat);

    auto bad = vocabulary::parse_word<Extrapolation>("cubic", "extrapolation", kExtrapolationWords);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(), "unknown extrapolation \"cubic\"; expected one of: Flat, Continue");

    auto empty = vocabulary::parse_word<Extrapolation>("", "extrapolation", kExtrapolationWords);
    EXPECT_FALSE(empty);
}

TEST(RefusalHint, ListsFewCodesAndNamesTheNearestOfMany) {
    constexpr std::string_view kSides[] = {"payer", "receiver"};
    constexpr std::string_view kDayCounts[] = {"ACT/360",      "ACT/365.FIXED", "NL/365",       "30/360",
                                               "30E/360",      "30E/360.ISDA",  "ACT/ACT.ISDA", "ACT/ACT.ICMA",
                                               "ACT/ACT.AFB",  "BUS/252"};
    const std::pair<std::string_view, std::string> many[] = {
        {"ACT/365F", "did you mean 'ACT/365.FIXED'?"},  // an abbreviation beats a nearer edit
        {"act365", "did you mean 'ACT/365.FIXED'?"},
        {"ACT/361", "did you mean 'ACT/360'?"},
        {"30E360ISDA", "did you mean '30E/360.ISDA'?"},
        {"BUS252", "did you mean 'BUS/252'?"},
        {"XYZ", ""},  // nothing near
        {"", ""},
        {std::string_view("ACT/360 but a great deal longer than any code could ever be, with more"), ""},
    };
    for (const auto& [given, hint] : many) EXPECT_EQ(vocabulary::refusal_hint(given, kDayCounts), hint) << given;
    EXPECT_EQ(vocabulary::refusal_hint("pay", kSides), "expected one of: payer, receiver");
    EXPECT_EQ(vocabulary::with_refusal_hint("unknown side: pay", "pay", kSides),
              "unknown side: pay; expected one of: payer, receiver");
    EXPECT_EQ(vocabulary::with_refusal_hint("unknown day-count code: XYZ", "XYZ", kDayCounts),
              "unknown day-count code: XYZ");
    // A code typed whole with a stray character after it, or short of its last
    // one, beats an abbreviation of a longer code and a nearer edit.
    constexpr std::string_view kCenters[] = {"USNY", "USNY.NERC", "GBLO", "TARGET", "JPTO",
                                             "AUSY", "CATO",      "CHZU", "HKHK"};
    const std::pair<std::string_view, std::string> centers[] = {
        {"USNYC", "did you mean 'USNY'?"},
        {"USN", "did you mean 'USNY'?"},
        {"TARGE", "did you mean 'TARGET'?"},
        {"USNY.NERCX", "did you mean 'USNY.NERC'?"},
        {"USNYNER", "did you mean 'USNY.NERC'?"},
    };
    for (const auto& [given, hint] : centers) EXPECT_EQ(vocabulary::refusal_hint(given, kCenters), hint) << given;
}

TEST(CutLongMessage, KeepsHeadAndTailOfAMessageOverAThousandCharacters) {
    EXPECT_EQ(cut_long_message(std::string(1000, 'a')), std::string(1000, 'a'));
    // 1,000 two-byte characters are 2,000 bytes but not a long message.
    std::string accented;
    for (int i = 0; i < 1000; ++i) accented += "\u00e9";
    EXPECT_EQ(cut_long_message(accented), accented);
    const std::string text = std::string(600, 'h') + std::string(400, 'm') + "\u00e9" + std::string(99, 't');
    EXPECT_EQ(cut_long_message(text),
              std::string(400, 'h') + "\u2026 (1100 characters)" + "\u00e9" + std::string(99, 't'));
}

TEST(DebugQuote, EscapesLikeAQuotedDebugForm) {
    EXPECT_EQ(debug_quote("USNY"), "\"USNY\"");
    EXPECT_EQ(debug_quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(debug_quote(std::string("\t\r\n\0", 4)), "\"\\t\\r\\n\\0\"");
    EXPECT_EQ(debug_quote("\x01\x7f"), "\"\\u{1}\\u{7f}\"");
    EXPECT_EQ(debug_quote("zürich"), "\"zürich\"");
}

TEST(InlineStr, TwentyTwoBytesInlineTwentyThreeOnTheHeap) {
    const std::string s22(22, 'a');
    const std::string s23(23, 'b');
    InlineStr inline22(s22);
    InlineStr heap23(s23);
    EXPECT_TRUE(inline22.is_inline());
    EXPECT_FALSE(heap23.is_inline());
    EXPECT_EQ(inline22.view(), s22);
    EXPECT_EQ(heap23.view(), s23);
    EXPECT_EQ(heap23.debug(), "\"" + s23 + "\"");
    InlineStr copy = heap23;
    EXPECT_EQ(copy, heap23);
    EXPECT_NE(inline22, heap23);
    EXPECT_EQ(InlineStr("USD"), InlineStr(std::string_view("USD")));
}

TEST(GenCache, ServesAStampedValueUntilTheGenerationMoves) {
    GenCache<std::vector<double>> cache;
    int computed = 0;
    auto compute = [&] {
        ++computed;
        return std::vector<double>{1.0, 2.0};
    };
    EXPECT_EQ(cache.get_or_compute(compute).size(), 2u);
    GenCache<std::vector<double>> copy = cache;
    EXPECT_EQ(copy.get_or_compute(compute).size(), 2u);
    EXPECT_EQ(computed, 1);
    copy.bump();
    (void)copy.get_or_compute(compute);
    EXPECT_EQ(computed, 2);
    (void)cache.get_or_compute(compute);
    EXPECT_EQ(computed, 2);
    EXPECT_EQ(cache.debug().rfind("GenCache { generation: 0", 0), 0u);
}

// Unicode white space goes from both ends, whatever its encoded length;
// malformed bytes are text, never white space.
TEST(Utf8Trim, TrimsUnicodeWhiteSpaceAndKeepsMalformedBytes) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {" \t6M\n", "6M"},
        {"\u00a0\u3000GBLO\u2028\u0085", "GBLO"},
        {"\u200bX\u200b", "\u200bX\u200b"},          // zero-width space is not White_Space
        {"\xC2", "\xC2"},                                // truncated sequence
        {" x\x80\x80\x80\x80 ", "x\x80\x80\x80\x80"},  // stray continuation bytes
        {"\xE3\x80 x", "\xE3\x80 x"},                  // broken ideographic space
        {"\u3000 \u3000", ""},
    };
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(utf8::trim_white_space(text), trimmed) << text;
}

// Whole numbers, huge ones included, read as floats; the rest keep their
// shortest round-trip form.
TEST(DebugF64, WholeNumbersKeepAFractionPart) {
    const std::pair<double, const char*> cases[] = {
        {365.0, "365.0"}, {0.25, "0.25"}, {-2.0, "-2.0"}, {-0.0, "-0.0"},
        {1e300, "1e+300"}, {0.1 + 0.2, "0.30000000000000004"}, {1.0 / 0.0, "inf"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(debug_f64(value), text) << text;
}

TEST(PlainDecimal, ShortestDigitsWithAnExponentOnlyFarFromOne) {
    const std::vector<std::pair<double, std::string>> cases = {
        {100.0, "100"},         {0.05, "0.05"},     {1e-7, "0.0000001"},     {-2.5, "-2.5"},
        {-0.0, "-0"},           {1e20, "1" + std::string(20, '0')},          {123456.789, "123456.789"},
        {1e21, "1e+21"},        {1e23, "1e+23"},    {-1e308, "-1e+308"},     {1.5e-8, "1.5e-08"},
        {5e-324, "5e-324"},     {1.0 / 0.0, "inf"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(plain_decimal(value), text) << value;
    EXPECT_EQ(full_decimal(1e23), "1" + std::string(23, '0'));
    EXPECT_EQ(full_decimal(-5e-324), "-0." + std::string(323, '0') + "5");
}

TEST(NumberText, SignificantDigitsRoundTheValueWithoutReadingTextBack) {
    const std::vector<std::pair<double, std::string>> cases = {
        {100.0 - 95.7, "4.3"},        {9.99999999999, "10"},   {-0.043, "-0.043"}, {1234567.891, "1234567.891"},
        {100.0 * 1e-310, "1e-308"},   {1e-310, "1e-310"},      {-1e-310, "-1e-310"}, {5e-324, "5e-324"},
        {2.3e-310, "2.3e-310"},       {100.0 * 5e-324, "4.94e-322"},       {1e22 / 3.0, "3.333333333e+21"}, {0.0, "0"}, {-1.0 / 0.0, "-inf"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(significant_decimal(value, 10), text) << value;
}

TEST(InlineStr, MovedFromValueIsEmptyInEitherForm) {
    for (const std::string text : {std::string("USD"), std::string(40, 'x')}) {
        InlineStr source(text);
        InlineStr target(std::move(source));
        EXPECT_EQ(target.view(), text);
        EXPECT_EQ(source.view(), "");  // NOLINT: reading a moved-from value is part of its contract
        InlineStr assigned;
        assigned = std::move(target);
        EXPECT_EQ(assigned.view(), text);
        EXPECT_EQ(target.view(), "");  // NOLINT
    }
}

TEST(DebugQuote, EscapesCombiningPrivateUseAndUnassignedCharacters) {
    EXPECT_EQ(debug_quote("e\xCC\x81"), "\"e\\u{301}\"");          // combining acute
    EXPECT_EQ(debug_quote("\xE2\x83\x9D"), "\"\\u{20dd}\"");      // enclosing circle
    EXPECT_EQ(debug_quote("\xEE\x80\x80"), "\"\\u{e000}\"");      // private use
    EXPECT_EQ(debug_quote("\xC2\xA0"), "\"\\u{a0}\"");            // no-break space
    EXPECT_EQ(debug_quote("\xE2\x80\xA8"), "\"\\u{2028}\"");      // line separator
    EXPECT_EQ(debug_quote("\xF0\x9F\x98\x80"), "\"\xF0\x9F\x98\x80\"");  // printable emoji stays
}

}  // namespace
}  // namespace zadezozad::core
