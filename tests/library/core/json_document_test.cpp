#include <gtest/gtest.h>

#include <string>

#include "core/json_reader.hpp"
#include "core/json_writer.hpp"

namespace zadezozad::core {
namespace {

std::string number(double v) {
    std::string out;
    append_json_number(out, v);
    return out;
}

TEST(JsonWriter, NumbersTakeTheShortestFormInPlainOrExponentNotation) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {100.0, "100.0"},   {0.05, "0.05"},           {0.00001, "0.00001"},   {0.000001, "1e-6"},
        {1e16, "1e+16"},    {1e15, "1000000000000000.0"}, {0.0000025, "2.5e-6"}, {-0.0, "-0.0"},
        {0.0, "0.0"},       {-12.5, "-12.5"},         {1.0 / 3.0, "0.3333333333333333"},
        {123456789012345680000.0, "1.2345678901234568e+20"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(number(c.value), c.text) << c.text;
}

TEST(JsonWriter, PrettyLayoutWithEmptyContainersOnTheKeyLine) {
    DocValue doc = DocValue::object();
    doc.add("securities", DocValue::array());
    EXPECT_EQ(write_json(doc), "{\n  \"securities\": []\n}");

    DocValue nested = DocValue::object();
    DocValue& list = nested.add("a", DocValue::array());
    DocValue item = DocValue::object();
    item.add("s", DocValue::string("q\"\\/\t\x01é"));
    item.add("e", DocValue::object());
    list.items.push_back(std::move(item));
    list.items.push_back(DocValue::whole(7));
    EXPECT_EQ(write_json(nested),
              "{\n  \"a\": [\n    {\n      \"s\": \"q\\\"\\\\/\\t\\u0001é\",\n      \"e\": {}\n    },\n    7\n  ]\n}");
}

TEST(JsonReader, ReadsBackWhatTheWriterWrote) {
    DocValue doc = DocValue::object();
    doc.add("x", DocValue::real(1e-7));
    doc.add("n", DocValue::whole(-3));
    doc.add("b", DocValue::flag(true));
    doc.add("z", DocValue{});
    const std::string text = write_json(doc);
    auto back = read_json(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(write_json(*back), text);
    EXPECT_EQ(back->members[1].second.kind, DocValue::Kind::Int);
    EXPECT_EQ(back->members[0].second.kind, DocValue::Kind::Double);
}

std::string error_of(std::string_view text) {
    auto r = read_json(text);
    if (r) return "ok";
    return json_error_text(text, r.error());
}

TEST(JsonReader, ErrorsCarryLineAndColumn) {
    EXPECT_EQ(error_of(""), "EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(error_of("{}x"), "trailing characters at line 1 column 3");
    EXPECT_EQ(error_of("{\n  \"a\": 1,\n  \"a\": 2\n}"), "duplicate field `a` at line 3 column 5");
    EXPECT_EQ(error_of("[1, 2"), "EOF while parsing a list at line 1 column 5");
    EXPECT_EQ(error_of("{\"a\" 1}"), "expected `:` at line 1 column 6");
    EXPECT_EQ(error_of("[1,]"), "trailing comma at line 1 column 4");
    EXPECT_EQ(error_of("[tru]"), "expected ident at line 1 column 5");
}

TEST(JsonReader, NestingStopsAtTheLimitAlsoUnderIgnoredKeys) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_EQ(error_of(nested(127)), "ok");
    EXPECT_EQ(error_of(nested(128)), "recursion limit exceeded at line 1 column 128");
    const std::string under_key = "{\"ignored\": " + nested(127) + "}";
    EXPECT_NE(error_of(under_key).find("recursion limit exceeded"), std::string::npos);
}

}  // namespace
}  // namespace zadezozad::core
