#include "exportkit/models/track_video_camera_sources.h"

#include <gtest/gtest.h>

#include <limits>

#include "exportkit/models/track_video_export_failure.h"

namespace quorvane::exportkit {
namespace {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;

ChannelMap cutMap(ChannelMap extra = {}) {
  ChannelMap cut{{"path", "/v/a.mp4"}, {"timelineStartMs", 0}, {"timelineEndMs", 1000}, {"sourceStartMs", 500},
                 {"sourceEndMs", 1500}};
  for (const auto& [key, value] : extra) cut.set(key, value);
  return cut;
}

ChannelMap transitionMap(ChannelMap extra = {}) {
  ChannelMap transition{{"outputStartMs", 1000}, {"durationMs", 120}, {"fromPath", "/v/a.mp4"}, {"fromSourceStartMs", 1500}};
  for (const auto& [key, value] : extra) transition.set(key, value);
  return transition;
}

TEST(TrackVideoCameraSources, SourcesNeedAnIdAndAPath) {
  const ChannelValue sources(ChannelList{
      ChannelMap{{"sourceId", ""}, {"path", "/v/b.mp4"}},
      ChannelMap{{"sourceId", "rear"}, {"path", 4}},
      ChannelMap{{"sourceId", "rear"}, {"path", "/v/rear.mp4"}, {"timingOffsetMs", 1200.8}, {"chapters", "none"}},
      ChannelMap{{"sourceId", "side"}, {"path", "/v/s1.mp4"}, {"visibleEndMs", "9"},
                 {"chapters", ChannelList{ChannelMap{{"path", "/v/s1.mp4"}}, ChannelMap{{"timingOffsetMs", 3}},
                                          ChannelMap{{"path", "/v/s3.mp4"}, {"timingOffsetMs", -60'000}, {"visibleStartMs", 0}}}}},
      ChannelMap{{"sourceId", "rear"}, {"path", "/v/rear2.mp4"}}});
  const auto read = readTrackVideoExportSources(&sources);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0], (TrackVideoExportSource{"rear", "/v/rear.mp4", 1200, std::nullopt, std::nullopt, {}}));
  EXPECT_EQ(read[1].chapters, (std::vector<TrackVideoExportSourceChapter>{{"/v/s1.mp4", 0, std::nullopt, std::nullopt},
                                                                          {"/v/s3.mp4", -60'000, 0, std::nullopt}}));
  EXPECT_EQ(read[1].visibleEndMs, std::nullopt);
  EXPECT_EQ(read[2].path, "/v/rear2.mp4") << "a repeated id is kept";
}

TEST(TrackVideoCameraSources, CutPicturesFromRotationAndMirror) {
  struct Case {
    ChannelMap keys;
    std::optional<TrackVideoCutPicture> picture;
  };
  const Case cases[] = {
      {{{"rotationQuarterTurns", 5}}, TrackVideoCutPicture{1, false}},
      {{{"rotationQuarterTurns", -1}}, TrackVideoCutPicture{3, false}},
      {{{"mirrorImage", true}}, TrackVideoCutPicture{0, true}},
      {{{"mirrorImage", 1}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(TrackVideoPrimarySource::parse(cutMap(c.keys))->picture, c.picture);
  EXPECT_EQ(TrackVideoJoinTransition::parse(transitionMap({{"fromRotationQuarterTurns", 2}, {"fromMirrorImage", true}}))->fromPicture,
            (TrackVideoCutPicture{2, true}));
}

TEST(TrackVideoCameraSources, TheMainVideoPlanFailsOnItsFirstBrokenCut) {
  struct Case {
    ChannelValue plan;
    const char* message;  // none: the plan reads
    std::size_t cuts;
  };
  const ChannelMap noEnd{{"path", "/v/b.mp4"}, {"timelineStartMs", 1000}, {"sourceStartMs", 0}, {"sourceEndMs", 10}};
  const Case cases[] = {
      {ChannelList{cutMap(), noEnd}, "primaryVideoSources[1] is invalid.", 0},
      {ChannelList{"cut", cutMap()}, "primaryVideoSources[0] is invalid.", 0},
      {ChannelList{cutMap({{"path", ""}})}, "primaryVideoSources[0] is invalid.", 0},
      {ChannelList{cutMap({{"sourceEndMs", "1500"}})}, "primaryVideoSources[0] is invalid.", 0},
      {ChannelMap{{"0", cutMap()}}, nullptr, 0},
      {ChannelValue(), nullptr, 0},
      {ChannelList{cutMap(), cutMap({{"timelineStartMs", 1000.9}})}, nullptr, 2},
  };
  for (const Case& c : cases) {
    if (c.message == nullptr) {
      EXPECT_EQ(readTrackVideoPrimarySources(&c.plan).size(), c.cuts);
      continue;
    }
    try {
      readTrackVideoPrimarySources(&c.plan);
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const TrackVideoExportFailure& failure) {
      EXPECT_EQ(failure.code(), "video-export-failed");
      EXPECT_EQ(failure.message(), c.message);
    }
  }
}

TEST(TrackVideoCameraSources, TransitionsNeedAPositiveDurationAndASource) {
  const ChannelValue transitions(ChannelList{transitionMap({{"durationMs", 0}}), transitionMap({{"durationMs", -40}}),
                                             transitionMap({{"fromPath", ""}}), transitionMap({{"outputStartMs", "1000"}}),
                                             transitionMap({{"durationMs", 80.6}})});
  const auto read = readTrackVideoJoinTransitions(&transitions);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0], (TrackVideoJoinTransition{1000, 80, "/v/a.mp4", 1500, std::nullopt}));
  const TrackVideoJoinTransition atTheEnd{std::numeric_limits<std::int64_t>::max() - 10, 120, "/v/a.mp4", 0, std::nullopt};
  EXPECT_EQ(atTheEnd.outputEndMs(), std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace quorvane::exportkit
