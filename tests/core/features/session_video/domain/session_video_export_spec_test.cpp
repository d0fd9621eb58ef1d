/*
 * Turns export specs into the nested ordered map that is handed to the platform, then reads that
 * map back by key, index and key order. Small helpers build a spec with few fields set, and each
 * test fills in just the fields whose effect it checks. The first argument of toPlatformMap
 * decides whether lap logs go out on every frame or only where they change. The layout inside the
 * spec decides whether frames carry sector data. The last tests cover copying a spec and the job
 * request, which appends its own keys after those of the spec.
 */
#include "core/features/session_video/domain/session_video_export_spec.h"

#include <gtest/gtest.h>

#include "core/features/session_video/domain/session_video_export_job.h"

namespace quorvane::session_video {
namespace {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;
using video_overlay::SessionVideoLapLogEntry;
using video_overlay::SessionVideoOverlayFrame;
using video_overlay::SessionVideoSectorComparison;
using lap_timing::SessionVideoSectorStatus;

// Returns the keys in iteration order. The lists compared with it are not alphabetical, so these
// checks fix the order in which keys are written as well as which keys exist.
std::vector<std::string> keysOf(const ChannelMap& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

// Dereferences each lookup unchecked, so the map must hold a "frames" list of maps and i must be
// in range. The result refers into wire, which has to outlive it.
const ChannelMap& frameAt(const ChannelMap& wire, size_t i) { return *(*wire.find("frames")->asList())[i].asMap(); }

ChannelMap layoutWith(std::vector<ChannelMap> widgets) {
  ChannelList list(widgets.begin(), widgets.end());
  return ChannelMap{{"schemaVersion", 1}, {"widgets", std::move(list)}};
}

// Leaves every optional field at its default, so a test sees only the keys caused by what it sets
// itself. The frames sit behind a shared pointer to const, which lets copies of the spec share one
// vector.
SessionVideoExportSpec specWith(std::vector<SessionVideoOverlayFrame> frames, ChannelMap layout = {}) {
  SessionVideoExportSpec spec;
  spec.sourceVideoPath = "/footage/GX010042.MP4";
  spec.outputFileName = "session.mp4";
  spec.clipStartMs = 1000;
  spec.frames = std::make_shared<const std::vector<SessionVideoOverlayFrame>>(std::move(frames));
  spec.layout = std::move(layout);
  spec.revLightsMaxRpm = 7000;
  return spec;
}

SessionVideoOverlayFrame frameWithLog(std::int64_t videoMs, std::vector<SessionVideoLapLogEntry> log) {
  SessionVideoOverlayFrame frame;
  frame.videoMs = videoMs;
  frame.telemetryMs = videoMs + 500;
  frame.lapLog = std::move(log);
  return frame;
}

// Compares a bare spec with a full one. The exact key list of the bare spec catches both an
// optional key that leaks in and a mandatory one that goes missing.
TEST(SessionVideoExportSpecTest, OptionalKeysAreLeftOutWhileRouteOutlineAndClipEndAreAlwaysWritten) {
  const ChannelMap wire = specWith({}).toPlatformMap(false, "/exports/out.mp4");
  EXPECT_EQ(keysOf(wire), (std::vector<std::string>{"sourceVideoPath", "outputPath", "outputFileName", "clipStartMs",
                                                    "clipEndMs", "telemetryOffsetMs", "frames", "route", "outline",
                                                    "layout", "inputTelemetryLabel", "heartRateLabel",
                                                    "peakHeartRateLabel", "lapTimeLogLabel", "revLightsMaxRpm"}));
  // A spec without a clip end still writes the key, with null as its value; a missing key would
  // make this find fail.
  EXPECT_TRUE(wire.find("clipEndMs")->isNull());
  EXPECT_EQ(*wire.find("route"), ChannelValue(ChannelList{}));
  EXPECT_EQ(*wire.find("outputPath"), ChannelValue("/exports/out.mp4"));

  SessionVideoExportSpec full = specWith({});
  full.audioMixPath = "/mix.m4a";
  full.preferHevc = true;
  full.clipEndMs = 9000;
  full.heartRatePreRoll = {{-100, 120}};
  // Both readings of this sample are absent. The expected wire entry further down holds videoMs
  // alone, so absent readings lose their keys and are not sent as null.
  full.inputPreRoll = {{-100, std::nullopt, std::nullopt}};
  full.mapboxChaseFrames = {{1500, "/chase/1.png"}};
  // The first source has no orientation and must not get a rotation key. The second has one, so
  // its mirror flag is written.
  full.primaryVideoSources = {{"/a.mp4", 0, 100, 5, 105, std::nullopt}, {"/b.mp4", 100, 200, 0, 100, {{1, true}}}};
  // The trailing braces leave the orientation at its defaults, yet both "from" orientation keys
  // are expected below. Transitions therefore write them unconditionally here, unlike the primary
  // sources.
  full.joinTransitions = {{100, 500, "/a.mp4", 100, {}}};
  full.trackText = video_overlay::SessionVideoTrackOverlayText{video_overlay::SessionVideoTrackDateText{"Spa"}, std::nullopt};
  const ChannelMap fullWire = full.toPlatformMap(false, "/o.mp4");
  const auto keys = keysOf(fullWire);
  // The two optional keys sit at opposite ends: the audio mix path comes before the mandatory keys
  // and preferHevc after everything else.
  EXPECT_EQ(keys.front(), "audioMixPath");
  EXPECT_EQ(keys.back(), "preferHevc");
  EXPECT_EQ(*fullWire.find("preferHevc"), ChannelValue(true));
  EXPECT_EQ(*fullWire.find("clipEndMs"), ChannelValue(std::int64_t{9000}));
  EXPECT_EQ(*fullWire.find("inputPreRoll"), ChannelValue(ChannelList{ChannelMap{{"videoMs", -100}}}));
  const ChannelList& primary = *fullWire.find("primaryVideoSources")->asList();
  EXPECT_FALSE(primary[0].asMap()->contains("rotationQuarterTurns"));
  EXPECT_EQ(*primary[1].asMap()->find("mirrorImage"), ChannelValue(true));
  EXPECT_EQ(keysOf(*(*fullWire.find("joinTransitions")->asList())[0].asMap()),
            (std::vector<std::string>{"outputStartMs", "durationMs", "fromPath", "fromSourceStartMs",
                                      "fromRotationQuarterTurns", "fromMirrorImage"}));
  EXPECT_EQ(*fullWire.find("trackText"), ChannelValue(ChannelMap{{"trackDate", ChannelMap{{"track", "Spa"}}}}));
}

// The first source has one chapter equal to the source itself, so its five keys say everything and
// no "chapters" key appears. The second is split in two files and lists both, each with its own
// offset and visible range.
TEST(SessionVideoExportSpecTest, SourcesListTheirChaptersOnlyWhenSplitInSeveralFiles) {
  SessionVideoExportSpec spec = specWith({});
  spec.videoSources = {{"gopro", "/c1.mp4", -20, 0, std::nullopt, {{"/c1.mp4", -20, 0, 5000}}},
                       {"dji", "/d1.mp4", 10, 0, 9000, {{"/d1.mp4", 10, 0, 5000}, {"/d2.mp4", 5010, 5000, std::nullopt}}}};
  const ChannelMap wire = spec.toPlatformMap(false, "/o.mp4");
  const ChannelList& sources = *wire.find("videoSources")->asList();
  EXPECT_EQ(keysOf(*sources[0].asMap()),
            (std::vector<std::string>{"sourceId", "path", "timingOffsetMs", "visibleStartMs", "visibleEndMs"}));
  EXPECT_TRUE(sources[0].asMap()->find("visibleEndMs")->isNull());
  const ChannelList& chapters = *sources[1].asMap()->find("chapters")->asList();
  // Stops the test here on a wrong count, because the next check indexes the second chapter.
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(*chapters[1].asMap(), (ChannelMap{{"path", "/d2.mp4"},
                                              {"timingOffsetMs", 5010},
                                              {"visibleStartMs", 5000},
                                              {"visibleEndMs", nullptr}}));
}

TEST(SessionVideoExportSpecTest, LapLogTravelsOnEveryFrameOrOnlyWhereItChanges) {
  const std::vector<SessionVideoLapLogEntry> a{{"1", "1:40.00", "--"}};
  const std::vector<SessionVideoLapLogEntry> b{{"2", "1:39.00", "-1.00"}, {"1", "1:40.00", "--"}};
  // Frames 0 and 1 carry equal logs and frame 2 a longer one, so in change-point mode the log is
  // expected on frames 0 and 2 only.
  const SessionVideoExportSpec spec = specWith({frameWithLog(0, a), frameWithLog(33, a), frameWithLog(67, b)});

  const ChannelMap changePoints = spec.toPlatformMap(true, "/o.mp4");
  EXPECT_TRUE(frameAt(changePoints, 0).contains("lapLog"));
  EXPECT_FALSE(frameAt(changePoints, 1).contains("lapLog"));
  ASSERT_TRUE(frameAt(changePoints, 2).contains("lapLog"));
  // A change sends the whole new log, both laps, and not just the lap that was added.
  EXPECT_EQ(frameAt(changePoints, 2).find("lapLog")->asList()->size(), 2u);

  const ChannelMap everyFrame = spec.toPlatformMap(false, "/o.mp4");
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(frameAt(everyFrame, i).contains("lapLog")) << i;
  // Frames with the same log hold one list, not copies of it.
  EXPECT_EQ(frameAt(everyFrame, 0).find("lapLog")->asList(), frameAt(everyFrame, 1).find("lapLog")->asList());
  EXPECT_EQ(*frameAt(everyFrame, 0).find("lapLog"),
            ChannelValue(ChannelList{ChannelMap{{"lap", "1"}, {"lapTime", "1:40.00"}, {"delta", "--"}}}));
}

// Sector data depends on two things: whether the layout's first sector widget is shown, and, for
// the comparison, whether it differs from the previous frame's.
TEST(SessionVideoExportSpecTest, SectorDataFollowsTheLayoutsFirstSectorStatusWidget) {
  SessionVideoSectorComparison first{"vs best", {SessionVideoSectorStatus::sessionBest}, "S1", "-0.100", {}, {}};
  SessionVideoSectorComparison second = first;
  second.states.push_back(SessionVideoSectorStatus::offTarget);
  std::vector<SessionVideoOverlayFrame> frames(4);
  // The session-best comparison runs first, first, second, second, which gives the update pattern
  // true, false, true, false in the cases below.
  frames[0].sectorComparisons.sessionBestSlot = first;
  frames[1].sectorComparisons.sessionBestSlot = first;
  frames[2].sectorComparisons.sessionBestSlot = second;
  frames[3].sectorComparisons.sessionBestSlot = second;
  // Only the session-best slot counts.
  frames[3].sectorComparisons.optimalSlot = first;

  struct Case {
    const char* name;
    ChannelMap layout;
    std::vector<bool> updates;  // per frame; empty: no sector data at all
  };
  // The search ends at the first sectorStatus widget: when that one is hidden, a visible one after
  // it does not bring the data back. Only a boolean false hides a widget, so a missing "visible"
  // or the number 0 still counts as shown.
  const Case cases[] = {
      {"no widgets list", ChannelMap{}, {}},
      {"no sector widget", layoutWith({ChannelMap{{"type", "speed"}}}), {}},
      {"first sector widget hidden",
       layoutWith({ChannelMap{{"type", "sectorStatus"}, {"visible", false}}, ChannelMap{{"type", "sectorStatus"}}}),
       {}},
      {"visible by default", layoutWith({ChannelMap{{"type", "sectorStatus"}}}), {true, false, true, false}},
      {"visible not exactly false", layoutWith({ChannelMap{{"type", "sectorStatus"}, {"visible", 0}}}),
       {true, false, true, false}},
  };
  for (const Case& c : cases) {
    const ChannelMap wire = specWith(frames, c.layout).toPlatformMap(false, "/o.mp4");
    for (size_t i = 0; i < frames.size(); ++i) {
      const ChannelMap& frame = frameAt(wire, i);
      // Progress goes on every frame once sector data is on, while the comparison goes only on
      // frames where it changed.
      EXPECT_EQ(frame.contains("sectorProgress"), !c.updates.empty()) << c.name << " frame " << i;
      EXPECT_EQ(frame.contains("sectorComparisonUpdate"), !c.updates.empty() && c.updates[i]) << c.name << " frame " << i;
    }
  }
  const ChannelMap wire = specWith(frames, layoutWith({ChannelMap{{"type", "sectorStatus"}}})).toPlatformMap(false, "/o");
  // The comparison travels as a positional list, not a map. States become integers in their
  // original order, here 2 for sessionBest and 1 for offTarget, and the two empty trailing fields
  // add no elements.
  EXPECT_EQ(*frameAt(wire, 2).find("sectorComparisonUpdate"),
            ChannelValue(ChannelList{0, ChannelList{"vs best", ChannelList{2, 1}, "S1", "-0.100"}}));
  // Progress is positional too, so unset values keep their place as null; dropping them would
  // shift the later ones.
  EXPECT_EQ(*frameAt(wire, 0).find("sectorProgress"), ChannelValue(ChannelList{nullptr, nullptr, nullptr, false, nullptr}));
}

TEST(SessionVideoExportSpecTest, CopyWithReplacesOnlyWhatItIsGivenAndSharesTheFrames) {
  const SessionVideoExportSpec spec = specWith({frameWithLog(0, {})});
  const SessionVideoExportSpec hevc = spec.copyWith({.preferHevc = true});
  EXPECT_TRUE(hevc.preferHevc);
  // Compares the shared pointers, so it holds only if both specs point at the very same vector,
  // not at equal copies.
  EXPECT_EQ(hevc.frames, spec.frames);
  const SessionVideoExportSpec mixed = hevc.copyWith({.audioMixPath = "/mix.m4a"});
  // Setting the audio path on the copy must keep the flag set by the earlier copy. An empty change
  // set, checked last, resets nothing either.
  EXPECT_TRUE(mixed.preferHevc);
  EXPECT_EQ(mixed.audioMixPath, "/mix.m4a");
  EXPECT_EQ(mixed.copyWith({}).audioMixPath, "/mix.m4a");
}

TEST(SessionVideoExportSpecTest, JobRequestMapEndsWithTheServiceKeysInOrder) {
  SessionVideoExportJobRequest request;
  request.spec = specWith({});
  request.destination = SessionVideoExportDestination::photos;
  request.text.title = "Spa";
  request.metadata.sessionId = "s1";
  const ChannelMap map = request.toPlatformMap(false, "/o.mp4", "op-1", "video-export-1-0");
  const auto keys = keysOf(map);
  // Looks at the last five keys only, so new spec keys can be added ahead of them without touching
  // this check.
  EXPECT_EQ(std::vector<std::string>(keys.end() - 5, keys.end()),
            (std::vector<std::string>{"operationId", "jobId", "destination", "text", "metadata"}));
  EXPECT_EQ(*map.find("destination"), ChannelValue("photos"));
  // All ten text entries are written although only the title was set.
  EXPECT_EQ(map.find("text")->asMap()->size(), 10u);
}

}  // namespace
}  // namespace quorvane::session_video
