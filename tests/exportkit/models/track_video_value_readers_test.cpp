#include "exportkit/models/track_video_value_readers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane::exportkit {
namespace {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(TrackVideoValueReaders, IntegersTruncateRealsAndRefuseEverythingElse) {
  struct Case {
    ChannelValue value;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {ChannelValue(1500), 1500},
      {ChannelValue(1500.9), 1500},
      {ChannelValue(-2.5), -2},
      {ChannelValue(std::numeric_limits<std::int64_t>::min()), std::numeric_limits<std::int64_t>::min()},
      {ChannelValue(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min()},
      {ChannelValue(9223372036854775808.0), std::nullopt},
      {ChannelValue(1e300), std::nullopt},
      {ChannelValue(-1e300), std::nullopt},
      {ChannelValue(kNaN), std::nullopt},
      {ChannelValue(kInfinity), std::nullopt},
      {ChannelValue(true), std::nullopt},
      {ChannelValue("1500"), std::nullopt},
      {ChannelValue(), std::nullopt},
      {ChannelValue(ChannelList{1}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(trackVideoInt(&c.value), c.expected) << ::testing::PrintToString(c.expected);
  EXPECT_EQ(trackVideoInt(nullptr), std::nullopt);
}

TEST(TrackVideoValueReaders, RealsTakeIntegersButNoBooleansOrTexts) {
  const ChannelValue integer(3), real(0.25), flag(false), text("0.25");
  EXPECT_EQ(trackVideoDouble(&integer), 3.0);
  EXPECT_EQ(trackVideoDouble(&real), 0.25);
  EXPECT_EQ(trackVideoDouble(&flag), std::nullopt);
  EXPECT_EQ(trackVideoDouble(&text), std::nullopt);
  const ChannelValue nan(kNaN);
  EXPECT_TRUE(std::isnan(*trackVideoDouble(&nan))) << "the reader passes the real on; models judge it";
}

TEST(TrackVideoValueReaders, BooleansTakeNumbersButNoTexts) {
  struct Case {
    ChannelValue value;
    std::optional<bool> expected;
  };
  const Case cases[] = {
      {ChannelValue(true), true},     {ChannelValue(false), false},     {ChannelValue(0), false},
      {ChannelValue(2), true},        {ChannelValue(0.0), false},       {ChannelValue(-0.5), true},
      {ChannelValue(kNaN), std::nullopt}, {ChannelValue("true"), std::nullopt}, {ChannelValue(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(trackVideoBool(&c.value), c.expected) << ::testing::PrintToString(c.value.kind());
  const ChannelValue one(1);
  EXPECT_EQ(trackVideoStrictBool(&one), std::nullopt) << "the layout's flags are booleans only";
}

TEST(TrackVideoValueReaders, TextsAreTakenAsTheyStand) {
  const ChannelValue empty(""), number(12), blank(" a ");
  EXPECT_EQ(trackVideoString(&empty), "");
  EXPECT_EQ(trackVideoString(&number), std::nullopt);
  EXPECT_EQ(trackVideoString(&blank), " a ");
  EXPECT_EQ(trackVideoNonEmptyString(&empty), std::nullopt);
}

TEST(TrackVideoValueReaders, MapsKeepOnlyTheMapsOfAList) {
  const ChannelMap first{{"a", 1}}, second{{"b", 2}};
  const ChannelValue list(ChannelList{first, "text", 3, second, ChannelList{}});
  const auto maps = trackVideoMaps(&list);
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(*maps[0], first);
  EXPECT_EQ(*maps[1], second);

  const ChannelValue single(first);
  EXPECT_TRUE(trackVideoMaps(&single).empty()) << "a map alone is no list";
  EXPECT_TRUE(trackVideoMaps(nullptr).empty());
  EXPECT_NE(trackVideoDictionary(&single), nullptr);
  EXPECT_EQ(trackVideoDictionary(&list), nullptr);
}

}  // namespace
}  // namespace quorvane::exportkit
