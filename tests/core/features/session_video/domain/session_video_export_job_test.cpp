/*
 * Exercises the values that describe an export job: which camera source feeds which widget, which
 * laps are covered, the target with its shape, and the metadata stored with the job. Assignments
 * and lap ranges turn into pieces of a text key, which the metadata carries and later compares to
 * tell whether two jobs render the same scope. Lap ranges and segments also pass through JSON, and
 * metadata through platform maps, each with its own error type for values of the wrong kind.
 */
#include "core/features/session_video/domain/session_video_export_job.h"

#include <gtest/gtest.h>

#include "core/features/session_video/domain/export_platform_map_reader.h"
#include "core/features/session_video/domain/video_json_type_error.h"

namespace quorvane::session_video {
namespace {

using channels::ChannelMap;
using channels::ChannelValue;
using Target = SessionVideoExportTargetType;

// Derives the duration from start and end, so equal times make a lap without length, which several
// tests below rely on.
SessionLapSummary lap(std::int64_t number, std::int64_t start, std::int64_t end,
                      SessionLapType type = SessionLapType::timed) {
  return SessionLapSummary{number, start, end, end - start, type};
}

TEST(SessionVideoExportJobTest, AssignmentKeySortsWidgetsAndTagsClipChoices) {
  struct Case {
    const char* name;
    SessionVideoExportSourceAssignments assignments;
    const char* key;
  };
  // Widgets are sorted by number, so the same choices give the same key in whatever order they
  // were made: 2 then 0 is written as 0:b,2:off. The clip flag swaps cam for clips only when there
  // are assignments to tag; without them the key stays in the cam form.
  const Case cases[] = {
      {"sorted, off for none", {"a", {{2, std::nullopt}, {0, "b"}}, false}, "bg:a|cam:0:b,2:off"},
      {"clip choices", {"a", {{2, std::nullopt}, {0, "b"}}, true}, "bg:a|clips:0:b,2:off"},
      {"clip choices without assignments", {"a", {}, true}, "bg:a|cam:"},
      {"nothing", {"", {}, false}, "bg:|cam:"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.assignments.assignmentKey(), c.key) << c.name;

  // Widget 0 is listed twice, and the lookup below answers with the first entry, b.
  const SessionVideoExportSourceAssignments assignments{"a", {{2, std::nullopt}, {0, "b"}, {0, "c"}}, false};
  EXPECT_EQ(assignments.assignedCameraSourceCount(), 2u);
  EXPECT_EQ(assignments.sourceIdForCameraWidget("d", 0), "b");
  // A widget explicitly set to no source stays empty. Only a widget without an entry, like 5,
  // falls back to the given default, so the two cases must not be merged.
  EXPECT_EQ(assignments.sourceIdForCameraWidget("d", 2), std::nullopt);
  EXPECT_EQ(assignments.sourceIdForCameraWidget("d", 5), "d");
  // True even though widget 2 is switched off: the question is whether an entry exists, not
  // whether it names a source.
  EXPECT_TRUE(assignments.hasSourceForCameraWidget(2));
  EXPECT_FALSE(assignments.hasSourceForCameraWidget(5));
}

TEST(SessionVideoExportJobTest, SpanningCoversTheChosenLapsInAnyOrder) {
  const auto range3to5 = SessionVideoExportLapRange::of(3, 5, 1000, 9000);
  struct Case {
    const char* name;
    std::vector<SessionLapSummary> laps;
    std::optional<SessionVideoExportLapRange> expected;
  };
  // Laps are ordered by time, not by list position: 5 then 3 still gives laps 3 to 5 from 1000 to
  // 9000, and the absent lap 4 does not matter. If the earliest lap has the higher number no range
  // can be formed. One lap without length voids the whole choice and is not merely skipped.
  const Case cases[] = {
      {"one lap", {lap(3, 1000, 5000)}, std::nullopt},
      {"laps 3 and 5", {lap(3, 1000, 5000), lap(5, 6000, 9000)}, range3to5},
      {"listed 5 then 3", {lap(5, 6000, 9000), lap(3, 1000, 5000)}, range3to5},
      {"earliest has the higher number", {lap(5, 1000, 5000), lap(3, 6000, 9000)}, std::nullopt},
      {"a lap without length", {lap(3, 1000, 5000), lap(4, 5000, 5000), lap(5, 6000, 9000)}, std::nullopt},
      {"none", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SessionVideoExportLapRange::spanning(c.laps), c.expected) << c.name;

  // Only lap 1 can be offered: 0 is an out lap, 2 has no length and 3 is an in lap.
  const std::vector<SessionLapSummary> session{lap(0, 0, 1000, SessionLapType::out), lap(1, 1000, 2000),
                                               lap(2, 2000, 2000), lap(3, 2000, 3000, SessionLapType::inLap)};
  EXPECT_EQ(SessionVideoExportLapRange::candidates(session), (std::vector<SessionLapSummary>{lap(1, 1000, 2000)}));
}

TEST(SessionVideoExportJobTest, LapRangeJsonKeepsTheInvariant) {
  EXPECT_EQ(SessionVideoExportLapRange::fromJson(SessionVideoExportLapRange{3, 5, 1000, 9000}.toJson()),
            SessionVideoExportLapRange::of(3, 5, 1000, 9000));
  // JSON numbers may be fractional and are cut toward zero, 3.9 to 3 and 1000.5 to 1000, before
  // the range is checked.
  EXPECT_EQ(SessionVideoExportLapRange::fromJson(
                Json::parse(R"({"firstLapNumber":3.9,"lastLapNumber":5,"startedAtMs":1000.5,"endedAtMs":9000})")),
            SessionVideoExportLapRange::of(3, 5, 1000, 9000));
  // Well-typed values that break the order give no range, and so do missing ones. Only a value of
  // the wrong kind, such as the text "3", throws.
  EXPECT_EQ(SessionVideoExportLapRange::fromJson(
                Json::parse(R"({"firstLapNumber":5,"lastLapNumber":3,"startedAtMs":1000,"endedAtMs":9000})")),
            std::nullopt);
  EXPECT_EQ(SessionVideoExportLapRange::fromJson(Json::parse(R"({"firstLapNumber":3,"lastLapNumber":5})")),
            std::nullopt);
  EXPECT_THROW(SessionVideoExportLapRange::fromJson(Json::parse(R"({"firstLapNumber":"3"})")), VideoJsonTypeError);
  // A missing start reads as 0, and 12.7 is cut to 12.
  EXPECT_EQ(SessionVideoExportSegment::fromJson(Json::parse(R"({"telemetryEndMs":12.7})")),
            (SessionVideoExportSegment{0, 12, std::nullopt}));
  // An absent optional is left out of the JSON instead of being written as null. The comparison is
  // on text, so the order of the entries counts as well.
  EXPECT_EQ((SessionVideoExportSegment{1, 2, std::nullopt}.toJson().dump()), R"({"telemetryStartMs":1,"telemetryEndMs":2})");
}

TEST(SessionVideoExportJobTest, TargetsKeepTheirShape) {
  // Neither lap is a timed lap with length: one is an out lap, the other starts and ends at 1000.
  const std::vector<SessionLapSummary> noTimedLap{lap(0, 0, 1000, SessionLapType::out), lap(1, 1000, 1000)};
  // The caller asks to leave in and out laps out, but without a usable timed lap nothing would
  // remain, so they are included after all. With one real timed lap the request is honoured.
  EXPECT_TRUE(SessionVideoExportTarget::wholeSession(false, noTimedLap).includeInAndOutLaps);
  EXPECT_FALSE(SessionVideoExportTarget::wholeSession(false, {lap(1, 1000, 2000)}).includeInAndOutLaps);
  // The window runs from the earliest start to the latest end of the timed laps, whatever their
  // order. The out lap from 0 to 9000 would widen it and is ignored.
  EXPECT_EQ(timedLapsExportWindow({lap(2, 3000, 4000), lap(1, 1000, 2000), lap(9, 0, 9000, SessionLapType::out)}),
            (std::pair<std::int64_t, std::int64_t>{1000, 4000}));

  SessionVideoExportTarget range;
  range.lapRange = SessionVideoExportLapRange::of(3, 5, 1000, 9000);
  range.includeInAndOutLaps = false;
  // The copy is rebuilt for the kind of target, not cloned field by field. For a lap range that
  // brings includeInAndOutLaps back to true although it was false before.
  const auto withIntro = range.withStartWithIntroTitle(true);
  EXPECT_EQ(withIntro.lapRange, range.lapRange);
  EXPECT_TRUE(withIntro.includeInAndOutLaps);
  EXPECT_EQ(withIntro.startWithIntroTitle, true);

  SessionVideoExportTarget optimal;
  optimal.type = Target::optimalLap;
  optimal.segments = {{1000, 2000, 4}};
  optimal.leadInMs = 500;
  optimal.lapNumber = 7;  // not part of the shape: dropped by the copy
  // Segments and lead-in belong to a stitched lap and have to survive the copy.
  const auto copy = optimal.withStartWithIntroTitle(false);
  EXPECT_TRUE(copy.isStitched());
  EXPECT_EQ(copy.leadInMs, 500);
  EXPECT_EQ(copy.lapNumber, std::nullopt);
}

TEST(SessionVideoExportJobTest, MetadataMapsRoundTripAndReadTolerantly) {
  SessionVideoExportJobMetadata metadata;
  metadata.sessionId = "s1";
  metadata.sessionTrackName = "Spa";
  // The odd 123 milliseconds show whether the round trip keeps times finer than a second.
  metadata.sessionStartedAt = DateTime::fromEpochMilliseconds(1'700'000'000'123, true);
  metadata.targetType = Target::lap;
  metadata.lapNumber = 4;
  // An absent key is left out of the map altogether, while the lap number and start time further
  // down are written as explicit nulls. Host code reading the map sees these as different things.
  const ChannelMap withoutKey = metadata.toPlatformMap();
  EXPECT_FALSE(withoutKey.contains("sourceAssignmentKey"));
  EXPECT_EQ(SessionVideoExportJobMetadata::fromPlatformMap(withoutKey), metadata);
  metadata.sourceAssignmentKey = "bg:|cam:";
  EXPECT_EQ(SessionVideoExportJobMetadata::fromPlatformMap(metadata.toPlatformMap()), metadata);

  SessionVideoExportJobMetadata unknown;
  unknown.lapNumber = std::nullopt;
  const ChannelMap blank = unknown.toPlatformMap();
  EXPECT_TRUE(blank.find("lapNumber")->isNull());
  EXPECT_TRUE(blank.find("sessionStartedAtMillis")->isNull());
  EXPECT_EQ(SessionVideoExportJobMetadata::fromPlatformMap({}), SessionVideoExportJobMetadata{});

  // Fractional numbers are cut, 4.8 to 4 and 1000.9 to 1000, as in the JSON reader.
  const auto read = SessionVideoExportJobMetadata::fromPlatformMap(
      {{"targetType", "optimalLap"}, {"lapNumber", 4.8}, {"sessionStartedAtMillis", 1000.9}});
  EXPECT_EQ(read.targetType, Target::optimalLap);
  EXPECT_EQ(read.lapNumber, 4);
  EXPECT_EQ(read.sessionStartedAt, DateTime::fromEpochMilliseconds(1000, true));
  // An unknown target text falls back to the whole video, and case matters.
  EXPECT_EQ(SessionVideoExportJobMetadata::fromPlatformMap({{"targetType", "LAP"}}).targetType, Target::wholeVideo);

  // The last row is a number, but 1e300 lies far outside the 64-bit range, so it is refused like a
  // wrong kind instead of being converted.
  const ChannelMap wrongKinds[] = {{{"sessionId", 5}},
                                   {{"lapNumber", "4"}},
                                   {{"sourceAssignmentKey", true}},
                                   {{"sessionStartedAtMillis", 1e300}}};
  for (const ChannelMap& map : wrongKinds) {
    EXPECT_THROW(SessionVideoExportJobMetadata::fromPlatformMap(map), ExportPlatformMapTypeError);
  }
}

TEST(SessionVideoExportJobTest, SameScopeIgnoresAudioFramingPictureAndCameras) {
  auto metadata = [](std::string key) {
    SessionVideoExportJobMetadata m;
    m.sessionId = "s1";
    m.sourceAssignmentKey = std::move(key);
    return m;
  };
  // The scope here is the session plus the range and intro markers; the background and camera part
  // behind them is not compared.
  const auto base = metadata("laps-3-5@1000-9000|intro|bg:a|cam:");
  // Extra audio and framing pieces in front and other cameras behind leave the scope unchanged, so
  // they must be stripped before the comparison.
  EXPECT_TRUE(base.rendersSameScopeAs(metadata("audio-" + std::string(64, 'b') + ":framing-2_0_0:laps-3-5@1000-9000|intro|bg:z|cam:0:x")));
  // A missing intro, a range ending at lap 6 instead of 5 or a timed-laps marker on one side
  // changes what is rendered, so these jobs differ.
  EXPECT_FALSE(base.rendersSameScopeAs(metadata("laps-3-5@1000-9000|bg:a|cam:")));
  EXPECT_FALSE(base.rendersSameScopeAs(metadata("laps-3-6@1000-9000|intro|bg:a|cam:")));
  EXPECT_FALSE(metadata("timed-laps|bg:a|cam:").rendersSameScopeAs(metadata("bg:a|cam:")));
  auto otherSession = base;
  otherSession.sessionId = "s2";
  // Equal keys are not enough, since the same laps can be chosen in two sessions.
  EXPECT_FALSE(base.rendersSameScopeAs(otherSession));
}

}  // namespace
}  // namespace quorvane::session_video
