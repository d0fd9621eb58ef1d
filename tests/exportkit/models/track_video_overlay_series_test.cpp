/*
 * Exercises the readers of the overlay's point series, which turn a list of channel maps into
 * plain vectors. Entries that lack a needed value are skipped and the rest keep their list order;
 * an input that is no list gives an empty series.
 */
#include "exportkit/models/track_video_overlay_series.h"

#include <gtest/gtest.h>

namespace quorvane::exportkit {
namespace {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;

TEST(TrackVideoOverlaySeries, RoutePointsNeedTimeAndBothCoordinates) {
  // The first point has no time, the second has a text as x, and "point" is no map, so two of five
  // remain. The time 1500.7 is cut to 1500.
  const ChannelValue route(ChannelList{ChannelMap{{"x", 0.1}, {"y", 0.2}},
                                       ChannelMap{{"telemetryMs", 1}, {"x", "0.1"}, {"y", 0.2}},
                                       ChannelMap{{"telemetryMs", 1500.7}, {"x", 1}, {"y", 0.5}}, "point",
                                       ChannelMap{{"telemetryMs", 900}, {"x", 0.3}, {"y", 0.4}}});
  EXPECT_EQ(readTrackVideoRoutePoints(&route),
            (std::vector<TrackVideoRoutePoint>{{1500, 1.0, 0.5}, {900, 0.3, 0.4}}))
      << "kept in list order, unsorted";
}

TEST(TrackVideoOverlaySeries, OutlineAndPreRollSeries) {
  const ChannelValue outline(ChannelList{ChannelMap{{"x", 0}, {"y", 1}}, ChannelMap{{"x", 0}}});
  EXPECT_EQ(readTrackVideoOutlinePoints(&outline), (std::vector<TrackVideoOutlinePoint>{{0, 1}}));

  // A heart rate point without a rate is dropped, and 151.9 is cut to 151.
  const ChannelValue heartRate(ChannelList{ChannelMap{{"videoMs", -500}}, ChannelMap{{"videoMs", -400}, {"heartRateBpm", 151.9}}});
  EXPECT_EQ(readTrackVideoHeartRatePreRoll(&heartRate), (std::vector<TrackVideoHeartRatePreRollPoint>{{-400, 151}}));

  // Input points are more lenient: a time alone is enough, and the missing throttle or the text
  // "0" for the brake becomes nullopt.
  const ChannelValue inputs(ChannelList{ChannelMap{{"videoMs", -200}}, ChannelMap{{"videoMs", -100}, {"throttlePercent", 80},
                                                                                  {"brakePercent", "0"}}});
  EXPECT_EQ(readTrackVideoInputPreRoll(&inputs), (std::vector<TrackVideoInputPreRollPoint>{
                                                     {-200, std::nullopt, std::nullopt}, {-100, 80.0, std::nullopt}}));
}

TEST(TrackVideoOverlaySeries, ChaseFramesNeedAPath) {
  // An empty path counts as no path, just like the number 5.
  const ChannelValue frames(ChannelList{ChannelMap{{"telemetryMs", 1}, {"imagePath", ""}},
                                        ChannelMap{{"telemetryMs", 2}, {"imagePath", 5}},
                                        ChannelMap{{"telemetryMs", 3}, {"imagePath", "/tmp/chase/3.png"}}});
  EXPECT_EQ(readTrackVideoMapboxChaseFrames(&frames), (std::vector<TrackVideoMapboxChaseFrame>{{3, "/tmp/chase/3.png"}}));
}

TEST(TrackVideoOverlaySeries, ASeriesThatIsNoListIsEmpty) {
  // The map would be a valid route point inside a list, but it is not taken as a list of one.
  const ChannelValue map(ChannelMap{{"telemetryMs", 1}, {"x", 0}, {"y", 0}});
  EXPECT_TRUE(readTrackVideoRoutePoints(&map).empty());
  EXPECT_TRUE(readTrackVideoOutlinePoints(nullptr).empty());
}

}  // namespace
}  // namespace quorvane::exportkit
