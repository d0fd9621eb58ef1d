/*
 * Checks how loosely or strictly each reader turns a Json value into a C++ one, how values are
 * written as compact text, and what the parsers accept. Most tests walk a table of inputs, where
 * an empty optional means the reader refuses the value. The parsers are held against the JSON
 * library's own results, both for the values and for the order of keys. The remaining tests push
 * size and depth: very deep values must be destroyed, nesting past a given bound refused, and
 * large inputs parsed in linear time.
 */
#include "core/platform/json/json_value.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "core/platform/json/json_text.h"

namespace quorvane {
namespace {

// Bad text makes value() throw, so a mistyped literal fails the test instead of passing for a
// value the reader refused.
Json parsed(const char* text) { return parseJsonText(text).value(); }

TEST(JsonValueTest, JsonIntReadsLooseIntegers) {
  struct Case {
    Json value;
    std::optional<std::int64_t> expected;
  };
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, while 2.4999 gives 2. Text must be
  // a whole integer, decimal or hexadecimal ("0x1F" is 31), so "4.2" is refused although a
  // fractional number is rounded. 18446744073709551615 is 2^64 - 1, past the signed range, whereas
  // 9223372036854775807 is its very top and is kept.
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
    // The dump names the failing row, though NaN and infinity both print as null.
    EXPECT_EQ(jsonInt(c.value), c.expected) << c.value.dump();
  }
}

TEST(JsonValueTest, StrictReadersTellIntegersFromOtherNumbers) {
  // jsonInteger goes by how the number is stored, not by its value: 7500.0 is whole but parsed as
  // a double, so it is refused.
  EXPECT_EQ(jsonInteger(parsed("7500")), 7500);
  EXPECT_FALSE(jsonInteger(parsed("7500.0")).has_value());
  EXPECT_FALSE(jsonInteger(parsed("75000.5")).has_value());
  EXPECT_FALSE(jsonInteger(Json("7500")).has_value());
  EXPECT_EQ(jsonNumber(parsed("7500")), 7500.0);
  EXPECT_EQ(jsonNumber(parsed("-0.25")), -0.25);
  EXPECT_FALSE(jsonNumber(Json("1")).has_value());
  // Rounds like jsonInt, but takes numbers only: the text "7" is refused.
  EXPECT_EQ(jsonRoundedNumber(parsed("-2.5")), -3);
  EXPECT_FALSE(jsonRoundedNumber(Json("7")).has_value());
  EXPECT_FALSE(jsonRoundedNumber(parsed("1e300")).has_value());
  EXPECT_EQ(jsonBool(Json(false)), false);
  EXPECT_FALSE(jsonBool(Json(0)).has_value());
  EXPECT_EQ(jsonNonEmptyText(Json("x")), "x");
  EXPECT_FALSE(jsonNonEmptyText(Json("")).has_value());
  EXPECT_FALSE(jsonNonEmptyText(Json(1)).has_value());
  // A pointer lets callers tell an empty string (not null) from a value that is no string (null);
  // jsonNonEmptyText refuses both alike.
  ASSERT_NE(jsonText(Json("")), nullptr);
  EXPECT_EQ(jsonText(Json(nullptr)), nullptr);
}

TEST(JsonValueTest, IndexReaderTakesWholeNumbersAndDecimalText) {
  struct Case {
    Json value;
    std::optional<std::int64_t> expected;
  };
  // A fraction is refused here, not rounded: 3.0 is taken as 3 but 3.5 is not. Text must be plain
  // digits with an optional minus, so "01" is 1 and "2.0" is refused. "-1" passes, so a caller
  // still has to check the index against its own bounds.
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
  // The edges are those of the signed 64-bit range. 9.3e18 lies above 2^63, about 9.22e18, and is
  // refused; -9.2233720368547758e18 is exactly -2^63 and fits. The largest integer must not pass
  // through a double, which would round it up to 2^63.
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
  // ASSERT, not EXPECT, because the next line dereferences the pointer. A member holding null
  // still gives a pointer, so "b" differs from the absent "c"; jsonMemberOrNull reads an absent
  // member as null.
  ASSERT_NE(jsonMember(object, "a"), nullptr);
  EXPECT_EQ(*jsonMember(object, "a"), 1);
  EXPECT_NE(jsonMember(object, "b"), nullptr);
  EXPECT_EQ(jsonMember(object, "c"), nullptr);
  EXPECT_EQ(jsonMember(Json::array({1}), "a"), nullptr);
  EXPECT_TRUE(jsonMemberOrNull(object, "c").is_null());
}

// A Json value empties its containers in its own destructor only to 1,024 levels: one nested far deeper (arrays and
// objects in turn) is still destroyed whole, past those levels by the library's own loop, on any thread's stack.
TEST(JsonValueTest, AValueNestedFarPastTheLevelsItsDestructorEmptiesIsDestroyedWhole) {
  for (const int levels : {1'023, 1'024, 1'025, 200'000}) {
    SCOPED_TRACE(levels);
    auto value = std::make_unique<Json>(Json::array({"leaf"}));
    // The starting array is level one, so levels - 1 wraps reach the wanted depth. Odd levels add
    // an object and even ones an array.
    for (int level = 1; level < levels; ++level) {
      Json outer = level % 2 == 0 ? Json::array() : Json::object();
      if (outer.is_array()) {
        // Moved, not copied: a copy at each level would walk the whole nest again, making the
        // build quadratic and deeply recursive.
        outer.push_back(std::move(*value));
        outer.push_back(level);
      } else {
        outer["next"] = std::move(*value);
      }
      *value = std::move(outer);
    }
    // Destroys the nest inside the loop, so each depth is tried separately.
    value.reset();
  }
}

TEST(JsonTextTest, CompactTextKeepsKeyOrderAndNumberKinds) {
  Json value = Json::object();
  value["z"] = 1;
  value["a"] = 2.0;
  // Doubles must stay recognisable as doubles when read back: 2.0 keeps its ".0" and -0.0 its
  // sign, while the integer 7500 gets no fraction.
  value["m"] = Json::array({0.1, 1e-7, 1e21, -0.0, 7500, nullptr, true, "x"});
  value["s"] = "quote\" back\\ tab\t nl\n cr\r bell\x07 ü /";
  EXPECT_EQ(jsonCompactText(value),
            R"({"z":1,"a":2.0,"m":[0.1,1e-7,1e+21,-0.0,7500,null,true,"x"],)"
            R"("s":"quote\" back\\ tab\t nl\n cr\r bell\u0007 ü /"})");
  // JSON has no notation for NaN, so null is written.
  EXPECT_EQ(jsonCompactText(Json(std::nan(""))), "null");
  EXPECT_EQ(jsonCompactText(Json::object()), "{}");
}

TEST(JsonTextTest, StringsEscapeWhereverTheEscapedByteSitsAndIntegersKeepTheirFullRange) {
  struct Case {
    std::string text;
    const char* expected;
  };
  // The escaped byte sits alone, first, last and in a run, as a writer that copies plain stretches
  // whole could lose text at those joins. The length 5 is given because the string would otherwise
  // end at its zero byte. 0x1f is the last control byte that needs an escape; 0x7f and UTF-8 bytes
  // pass through unchanged.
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
    // The starting "x" shows that the function adds to the string and does not replace it.
    appendJsonString(c.text, appended);
    EXPECT_EQ(appended, std::string("x") + c.expected);
  }
  // Both extremes need more digits than a double holds exactly, so writing them through one would
  // change them.
  EXPECT_EQ(jsonCompactText(Json::array({std::numeric_limits<std::int64_t>::min(), 0, -1,
                                         std::numeric_limits<std::uint64_t>::max()})),
            "[-9223372036854775808,0,-1,18446744073709551615]");
}

TEST(JsonTextTest, ParsingKeepsIntegersApartFromDoublesAndRefusesBadText) {
  // A repeated key takes the later value but keeps its first place: "b" becomes 2 and still
  // precedes "a".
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
  // nested(3) is "[[[]]]", which a bound of 3 still admits; a fourth level is refused.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parseJsonText(nested(3), 3).has_value());
  EXPECT_FALSE(parseJsonText(nested(4), 3).has_value());
  // Objects and arrays count alike: the outer object is level one and its members' containers
  // level two, so the [2] inside "b" on the next line is level three.
  EXPECT_TRUE(parseJsonText(R"({"a":[1],"b":{"c":2}})", 2).has_value());
  EXPECT_FALSE(parseJsonText(R"({"a":[1],"b":{"c":[2]}})", 2).has_value());
  EXPECT_FALSE(parseJsonText(nested(100000), 64).has_value());
  EXPECT_FALSE(parseJsonText("[1,", 64).has_value());
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(parseJsonText(R"({"a":"[[{{\"]]"})", 1).has_value());
  EXPECT_FALSE(parseSortedKeyJsonText(nested(4), 3).has_value());
  EXPECT_TRUE(parseSortedKeyJsonText(nested(3), 3).has_value());
}

// A large object's members: the keys in order, some repeated once it has many.
std::string manyKeys(int count) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // With 40 keys, all four names here are repeats. With 3, only k0 is, and the others are new
  // members. The inner "k20" belongs to another object and must not be taken for a repeat of the
  // outer one.
  return text + R"("k3":"again","k20":[1,{"k20":2}],"k0":null,"k39":{}})";
}

TEST(JsonTextTest, EveryParseBuildsWhatTheLibraryBuilds) {
  const std::string cases[] = {
      "null", "true", "-0", "1.5e3", "18446744073709551615", "-9223372036854775808", R"("\u00e9\ud83d\ude00\n")",
      "[]", "{}", R"([1,[2,[3,{"a":[]}]],{"b":{"c":"d"}}])", R"({"b":1,"a":2,"b":{"x":1},"a":[3]})",
      R"({"":1,"":2})", manyKeys(40), manyKeys(3), R"([{"a":1,"a":2},{},{"z":0,"y":1}])",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    const Json expected = Json::parse(text);
    for (const auto& value : {parseJsonText(text), parseJsonText(text, 64)}) {
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(*value, expected);
      // Comparing text also catches a changed number kind, since 1 and 1.0 compare equal as
      // values.
      EXPECT_EQ(value->dump(), expected.dump());  // keys in the same order
    }
    const auto sorted = parseSortedKeyJsonText(text, 64);
    ASSERT_TRUE(sorted.has_value());
    // The library's default object type sorts its keys, so it is the reference for the sorted
    // parser.
    EXPECT_EQ(sorted->dump(), nlohmann::json::parse(text).dump());
  }
  // Among these, "[1] 2" has text after a complete value, 1e999 overflows a double, and the byte
  // 0xC3 needs a UTF-8 continuation byte that 0x28 is not.
  for (const char* bad : {"", "[1,]", "{\"a\"}", "[1] 2", "1e999", "\"\xC3\x28\"", "{\"a\":1,}", "[", "nul"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseJsonText(bad).has_value());
    EXPECT_FALSE(parseJsonText(bad, 64).has_value());
    EXPECT_FALSE(parseSortedKeyJsonText(bad, 64).has_value());
  }
}

// Shapes whose cost once grew with the square of their size: a mebibyte of empty objects in an array (each
// end of an object walked its whole parent) and an object of a mebibyte of distinct keys (each key was looked
// for among all before it). Linear, each takes a few milliseconds; the bound only tells that from the tens of
// seconds they took, on a loaded machine or under a sanitiser.
TEST(JsonTextTest, ArraysOfObjectsAndObjectsOfManyKeysParseInLinearTime) {
  // Each element takes three bytes, so the loop stops at 1,048,575 and the closing bracket makes
  // it exactly 1,048,576.
  std::string objects = "[{}";
  while (objects.size() < 1'048'576 - 1) objects += ",{}";
  objects += "]";
  std::string keys = "{";
  int keyCount = 0;
  while (keys.size() < 1'048'576) keys += "\"" + std::to_string(keyCount++) + "\":0,";
  // The last member follows the comma left by the loop, which would otherwise make the text
  // invalid.
  keys += "\"end\":1}";
  const auto started = std::chrono::steady_clock::now();
  const auto array = parseJsonText(objects, 64);
  const auto object = parseJsonText(keys, 64);
  const auto plainArray = parseJsonText(objects);
  const auto sortedObject = parseSortedKeyJsonText(keys, 64);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(array && object && plainArray && sortedObject);
  // The text is 3n + 1 bytes for n elements: "[{},{}]" has 7, and (7 - 1) / 3 is 2.
  EXPECT_EQ(array->size(), (objects.size() - 1) / 3);
  EXPECT_EQ(plainArray->size(), array->size());
  EXPECT_EQ(object->size(), static_cast<std::size_t>(keyCount) + 1);
  // First and last members are checked by position, so the unsorted parser must keep the order of
  // the text.
  EXPECT_EQ(object->front(), 0);
  EXPECT_EQ(object->back(), 1);
  EXPECT_EQ(sortedObject->size(), object->size());
  // One bound covers the four parses together.
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

}  // namespace
}  // namespace quorvane
