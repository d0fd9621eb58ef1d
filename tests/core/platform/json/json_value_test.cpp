#include "core/platform/json/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/platform/json/json_text.h"

namespace quorvane {
namespace {

Json parsed(const char* text) { return parseJsonText(text).value(); }

TEST(JsonValueTest, JsonIntReadsLooseIntegers) {
  struct Case {
    Json value;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {Json(42), 42},
      {Json(-42), -42},
      {Json(2.5), 3},
      {Json(-2.5), -3},
      {Json(2.4999), 2},
      {Json(7500.0), 7500},
      {Json("42"), 42},
      {Json("-42"), -42},
      {Json("0x1F"), 31},
      {Json("4.2"), std::nullopt},
      {Json("forty"), std::nullopt},
      {Json(""), std::nullopt},
      {Json(true), std::nullopt},
      {Json(nullptr), std::nullopt},
      {Json::array({1}), std::nullopt},
      {Json::object(), std::nullopt},
      {Json(std::numeric_limits<double>::infinity()), std::nullopt},
      {Json(std::nan("")), std::nullopt},
      {Json(1e300), std::nullopt},
      {parsed("18446744073709551615"), std::nullopt},
      {parsed("9223372036854775807"), std::numeric_limits<std::int64_t>::max()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jsonInt(c.value), c.expected) << c.value.dump();
  }
}

TEST(JsonValueTest, StrictReadersTellIntegersFromOtherNumbers) {
  EXPECT_EQ(jsonInteger(parsed("7500")), 7500);
  EXPECT_FALSE(jsonInteger(parsed("7500.0")).has_value());
  EXPECT_FALSE(jsonInteger(parsed("75000.5")).has_value());
  EXPECT_FALSE(jsonInteger(Json("7500")).has_value());
  EXPECT_EQ(jsonNumber(parsed("7500")), 7500.0);
  EXPECT_EQ(jsonNumber(parsed("-0.25")), -0.25);
  EXPECT_FALSE(jsonNumber(Json("1")).has_value());
  EXPECT_EQ(jsonRoundedNumber(parsed("-2.5")), -3);
  EXPECT_FALSE(jsonRoundedNumber(Json("7")).has_value());
  EXPECT_FALSE(jsonRoundedNumber(parsed("1e300")).has_value());
  EXPECT_EQ(jsonBool(Json(false)), false);
  EXPECT_FALSE(jsonBool(Json(0)).has_value());
  EXPECT_EQ(jsonNonEmptyText(Json("x")), "x");
  EXPECT_FALSE(jsonNonEmptyText(Json("")).has_value());
  EXPECT_FALSE(jsonNonEmptyText(Json(1)).has_value());
  ASSERT_NE(jsonText(Json("")), nullptr);
  EXPECT_EQ(jsonText(Json(nullptr)), nullptr);
}

TEST(JsonValueTest, IndexReaderTakesWholeNumbersAndDecimalText) {
  struct Case {
    Json value;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {Json(3), 3},         {parsed("3.0"), 3},         {Json("3"), 3},
      {Json("01"), 1},      {Json("-1"), -1},           {Json(3.5), std::nullopt},
      {Json("3.5"), std::nullopt}, {Json("2.0"), std::nullopt}, {Json("three"), std::nullopt},
      {Json(true), std::nullopt},  {Json::array(), std::nullopt}, {Json(nullptr), std::nullopt},
      {Json(std::nan("")), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jsonIndex(c.value), c.expected) << c.value.dump();
  }
}

TEST(JsonValueTest, TruncatedNumberCutsTowardZeroWithinSixtyFourBits) {
  struct Case {
    Json value;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {Json(7), 7},
      {Json(2.9), 2},
      {Json(-2.9), -2},
      {parsed("18446744073709551615"), std::nullopt},
      {Json(9223372036854775807LL), 9223372036854775807LL},
      {Json(9.3e18), std::nullopt},
      {Json(-9.2233720368547758e18), std::numeric_limits<std::int64_t>::min()},
      {Json(std::nan("")), std::nullopt},
      {Json(std::numeric_limits<double>::infinity()), std::nullopt},
      {Json("3"), std::nullopt},
      {Json(true), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jsonTruncatedNumber(c.value), c.expected) << c.value.dump();
  }
}

TEST(JsonValueTest, MembersOfObjectsOnly) {
  const Json object = parsed(R"({"a": 1, "b": null})");
  ASSERT_NE(jsonMember(object, "a"), nullptr);
  EXPECT_EQ(*jsonMember(object, "a"), 1);
  EXPECT_NE(jsonMember(object, "b"), nullptr);
  EXPECT_EQ(jsonMember(object, "c"), nullptr);
  EXPECT_EQ(jsonMember(Json::array({1}), "a"), nullptr);
  EXPECT_TRUE(jsonMemberOrNull(object, "c").is_null());
}

TEST(JsonTextTest, CompactTextKeepsKeyOrderAndNumberKinds) {
  Json value = Json::object();
  value["z"] = 1;
  value["a"] = 2.0;
  value["m"] = Json::array({0.1, 1e-7, 1e21, -0.0, 7500, nullptr, true, "x"});
  value["s"] = "quote\" back\\ tab\t nl\n cr\r bell\x07 ü /";
  EXPECT_EQ(jsonCompactText(value),
            R"({"z":1,"a":2.0,"m":[0.1,1e-7,1e+21,-0.0,7500,null,true,"x"],)"
            R"("s":"quote\" back\\ tab\t nl\n cr\r bell\u0007 ü /"})");
  EXPECT_EQ(jsonCompactText(Json(std::nan(""))), "null");
  EXPECT_EQ(jsonCompactText(Json::object()), "{}");
}

TEST(JsonTextTest, StringsEscapeWhereverTheEscapedByteSitsAndIntegersKeepTheirFullRange) {
  struct Case {
    std::string text;
    const char* expected;
  };
  const Case strings[] = {
      {"", R"("")"},
      {"\"", R"("\"")"},
      {"\"lead", R"("\"lead")"},
      {"trail\\", R"("trail\\")"},
      {"a\n\n\tb", R"("a\n\n\tb")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x1f\x7f", "\"\\u001f\x7f\""},
      {"Zolder \xc3\xbc 1:23.4", "\"Zolder \xc3\xbc 1:23.4\""},
  };
  for (const Case& c : strings) {
    EXPECT_EQ(jsonCompactText(Json(c.text)), c.expected) << c.expected;
    std::string appended = "x";
    appendJsonString(c.text, appended);
    EXPECT_EQ(appended, std::string("x") + c.expected);
  }
  EXPECT_EQ(jsonCompactText(Json::array({std::numeric_limits<std::int64_t>::min(), 0, -1,
                                         std::numeric_limits<std::uint64_t>::max()})),
            "[-9223372036854775808,0,-1,18446744073709551615]");
}

TEST(JsonTextTest, ParsingKeepsIntegersApartFromDoublesAndRefusesBadText) {
  const auto value = parseJsonText(R"({"b": 1, "a": 1.0, "b": 2})");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(jsonCompactText(*value), R"({"b":2,"a":1.0})");
  EXPECT_TRUE((*value)["b"].is_number_integer());
  EXPECT_TRUE((*value)["a"].is_number_float());
  EXPECT_FALSE(parseJsonText("{").has_value());
  EXPECT_FALSE(parseJsonText("").has_value());
  EXPECT_FALSE(parseJsonText("[1,]").has_value());
}

TEST(JsonTextTest, ABoundedParseRefusesNestingPastItsDepth) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parseJsonText(nested(3), 3).has_value());
  EXPECT_FALSE(parseJsonText(nested(4), 3).has_value());
  EXPECT_TRUE(parseJsonText(R"({"a":[1],"b":{"c":2}})", 2).has_value());
  EXPECT_FALSE(parseJsonText(R"({"a":[1],"b":{"c":[2]}})", 2).has_value());
  EXPECT_FALSE(parseJsonText(nested(100000), 64).has_value());
  EXPECT_FALSE(parseJsonText("[1,", 64).has_value());
}

}  // namespace
}  // namespace quorvane
