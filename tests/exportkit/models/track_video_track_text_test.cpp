/*
 * Exercises the track texts and the track clock that an overlay shows. The texts are read part by
 * part and taken unchanged. The clock holds one label per second from firstSecond on, and looks up
 * a time by flooring it to seconds and clamping the result to the list.
 */
#include "exportkit/models/track_video_track_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane::exportkit {
namespace {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;

std::optional<TrackVideoTrackText> trackTextOf(ChannelValue value) { return TrackVideoTrackText::parse(&value); }

TEST(TrackVideoTrackText, NeedsAtLeastOnePart) {
  EXPECT_FALSE(trackTextOf(ChannelMap{}));
  EXPECT_FALSE(trackTextOf(ChannelMap{{"trackDate", "Monza"}, {"introTitle", 3}}));
  EXPECT_FALSE(trackTextOf(ChannelList{}));

  // An empty map still counts as a part, with its texts unset; a missing part or one that is no
  // map does not.
  const auto dateOnly = trackTextOf(ChannelMap{{"trackDate", ChannelMap{}}});
  ASSERT_TRUE(dateOnly && dateOnly->trackDate);
  EXPECT_EQ(*dateOnly->trackDate, TrackVideoTrackDateText{});
  EXPECT_FALSE(dateOnly->introTitle);

  const auto intro = trackTextOf(ChannelMap{{"introTitle", ChannelMap{{"subtitle", "GP"}, {"dateLine", ""}}}});
  ASSERT_TRUE(intro && intro->introTitle);
  // Intro texts that are missing become empty strings, whereas missing date texts stay nullopt.
  EXPECT_EQ(*intro->introTitle, (TrackVideoIntroTitleText{"", "GP", ""}));
}

TEST(TrackVideoTrackText, TakesTextsAsTheyStand) {
  const auto text = trackTextOf(ChannelMap{{"trackDate", ChannelMap{{"track", " Spa "}, {"layout", "GP"}, {"car", 7},
                                                                     {"date", ""}, {"time", "14:03"}}}});
  EXPECT_EQ(*text->trackDate, (TrackVideoTrackDateText{" Spa ", "GP", std::nullopt, "", "14:03", std::nullopt}));
}

TEST(TrackVideoTrackClock, KeepsEveryLabelInItsSecond) {
  // The 5 is no text but leaves an empty label. Dropping it would move "10:00:02" from second 102
  // to 101.
  const ChannelValue labels(ChannelMap{{"firstSecond", 100}, {"labels", ChannelList{"10:00:00", 5, "10:00:02"}}});
  const auto clock = TrackVideoTrackClock::parse(&labels);
  ASSERT_TRUE(clock);
  EXPECT_EQ(clock->labels, (std::vector<std::string>{"10:00:00", "", "10:00:02"}));

  const ChannelValue empty(ChannelMap{{"firstSecond", 100}, {"labels", ChannelList{}}});
  EXPECT_FALSE(TrackVideoTrackClock::parse(&empty));
  const ChannelValue noLabels(ChannelMap{{"firstSecond", 100}});
  EXPECT_FALSE(TrackVideoTrackClock::parse(&noLabels));
  const ChannelValue textSecond(ChannelMap{{"firstSecond", "9"}, {"labels", ChannelList{"a"}}});
  // A first second given as text reads as 0 and does not reject the clock, while missing or empty
  // labels do.
  EXPECT_EQ(TrackVideoTrackClock::parse(&textSecond)->firstSecond, 0);
}

TEST(TrackVideoTrackClock, LabelsByFlooredSecondClampedToTheList) {
  const TrackVideoTrackClock clock{100, {"a", "b", "c"}};
  struct Case {
    std::int64_t ms;
    const char* label;
  };
  // 101'500 ms floors to second 101, which is index 1 and label b. Times before the list give a,
  // times after it c.
  for (const Case c : {Case{99'999, "a"}, Case{100'000, "a"}, Case{101'500, "b"}, Case{102'999, "c"}, Case{250'000, "c"},
                       Case{std::numeric_limits<std::int64_t>::min(), "a"}, Case{std::numeric_limits<std::int64_t>::max(), "c"}}) {
    EXPECT_EQ(clock.label(c.ms), c.label) << c.ms;
  }
  const TrackVideoTrackClock beforeZero{-1, {"minus one", "zero"}};
  // Division that truncates would turn -1 ms into second 0 and pick "zero"; flooring gives second
  // -1. At -1001 ms the second is -2, clamped to the first label.
  EXPECT_EQ(beforeZero.label(-1), "minus one");
  EXPECT_EQ(beforeZero.label(0), "zero");
  EXPECT_EQ(beforeZero.label(-1000), "minus one");
  EXPECT_EQ(beforeZero.label(-1001), "minus one");
  // The distance between these two seconds does not fit in 64 signed bits, and a wrapped result
  // would turn negative and pick "first".
  const TrackVideoTrackClock farAway{std::numeric_limits<std::int64_t>::min(), {"first", "last"}};
  EXPECT_EQ(farAway.label(std::numeric_limits<std::int64_t>::max()), "last") << "the difference saturates";
  EXPECT_EQ(TrackVideoTrackClock{}.label(0), std::nullopt);
}

}  // namespace
}  // namespace quorvane::exportkit
